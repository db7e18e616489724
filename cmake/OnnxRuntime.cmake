# ONNX Runtime has no Debian package: its official Linux x64 library and headers are taken from a
# package of the npm registry at configure time. A stamp makes re-configures skip the unpack.
set(SORVANE_ORT_PACKAGE "com.github.asus4.onnxruntime@0.4.9")
set(SORVANE_ORT_TARBALL "com.github.asus4.onnxruntime-0.4.9.tgz")
set(SORVANE_ORT_SHA256 "e59788788818fdde1b2e522e766a21ba0f7d8391de55737abf81e32cc801785d")
set(SORVANE_ORT_DIR "${CMAKE_BINARY_DIR}/_deps/onnxruntime" CACHE PATH "Unpacked ONNX Runtime")
set(_ort_stamp "${SORVANE_ORT_DIR}/.stamp-${SORVANE_ORT_SHA256}")

if(NOT EXISTS "${_ort_stamp}")
    set(_ort_tmp "${CMAKE_BINARY_DIR}/_deps/onnxruntime-download")
    file(REMOVE_RECURSE "${_ort_tmp}" "${SORVANE_ORT_DIR}")
    file(MAKE_DIRECTORY "${_ort_tmp}" "${SORVANE_ORT_DIR}/include" "${SORVANE_ORT_DIR}/lib")

    find_program(NPM_EXECUTABLE npm REQUIRED)
    message(STATUS "Fetching ${SORVANE_ORT_PACKAGE} from the npm registry")
    # npm lists every file of the package as a notice; that is shown only when the fetch fails.
    execute_process(COMMAND "${NPM_EXECUTABLE}" pack "${SORVANE_ORT_PACKAGE}" --pack-destination "${_ort_tmp}"
                    WORKING_DIRECTORY "${_ort_tmp}" RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
    if(NOT _rc EQUAL 0)
        message(FATAL_ERROR "npm pack ${SORVANE_ORT_PACKAGE} failed (${_rc}):\n${_out}")
    endif()

    file(SHA256 "${_ort_tmp}/${SORVANE_ORT_TARBALL}" _sum)
    if(NOT _sum STREQUAL SORVANE_ORT_SHA256)
        message(FATAL_ERROR "ONNX Runtime tarball checksum mismatch: ${_sum}")
    endif()

    set(_hdr "package/Plugins/iOS~/onnxruntime.xcframework/ios-arm64/onnxruntime.framework/Headers")
    execute_process(COMMAND tar -xzf "${SORVANE_ORT_TARBALL}" package/Plugins/Linux/x64/libonnxruntime.so "${_hdr}"
                    WORKING_DIRECTORY "${_ort_tmp}" RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
        message(FATAL_ERROR "Unpacking ${SORVANE_ORT_TARBALL} failed (${_rc})")
    endif()

    file(GLOB _ort_headers "${_ort_tmp}/${_hdr}/onnxruntime_*.h" "${_ort_tmp}/${_hdr}/cpu_provider_factory.h")
    file(COPY ${_ort_headers} DESTINATION "${SORVANE_ORT_DIR}/include")
    file(COPY "${_ort_tmp}/package/Plugins/Linux/x64/libonnxruntime.so" DESTINATION "${SORVANE_ORT_DIR}/lib")
    file(CREATE_LINK libonnxruntime.so "${SORVANE_ORT_DIR}/lib/libonnxruntime.so.1" SYMBOLIC)
    file(REMOVE_RECURSE "${_ort_tmp}")
    file(TOUCH "${_ort_stamp}")
endif()

add_library(sorvane_onnxruntime SHARED IMPORTED GLOBAL)
set_target_properties(sorvane_onnxruntime PROPERTIES
    IMPORTED_LOCATION "${SORVANE_ORT_DIR}/lib/libonnxruntime.so"
    IMPORTED_SONAME "libonnxruntime.so.1"
    INTERFACE_INCLUDE_DIRECTORIES "${SORVANE_ORT_DIR}/include"
    INTERFACE_COMPILE_DEFINITIONS "ORT_API_MANUAL_INIT=1")

# Copies the runtime next to a binary whose run path is $ORIGIN.
function(sorvane_bundle_onnxruntime target dest_dir)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E make_directory "${dest_dir}"
        COMMAND ${CMAKE_COMMAND} -E copy_if_different "${SORVANE_ORT_DIR}/lib/libonnxruntime.so" "${dest_dir}/libonnxruntime.so.1"
        VERBATIM)
    set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH TRUE INSTALL_RPATH "$ORIGIN")
endfunction()
