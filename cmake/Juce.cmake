# JUCE 7.0.5 as Debian ships it (package juce-modules-source).
find_package(JUCE 7.0.5 CONFIG REQUIRED)

# Debian strips JUCE's bundled codecs; the system ones are linked instead.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SORVANE_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)

# JUCE's VST3 wrapper is built from a copy that carries the fixes in patches/juce-7.0.5 (each file
# says what it mends). At configure time the wrapper's module and the one header of
# juce_audio_processors it uses are copied into the build folder, their line ends made plain, and
# the patches applied in name order; the plug-in's wrapper target then compiles the copy. Nothing
# else of JUCE changes, so the shared code and the tests build from the installed modules.
set(SORVANE_JUCE_PATCH_DIR ${CMAKE_CURRENT_LIST_DIR}/../patches/juce-7.0.5)
get_filename_component(SORVANE_JUCE_PATCH_DIR ${SORVANE_JUCE_PATCH_DIR} ABSOLUTE)
set(SORVANE_PATCHED_JUCE_DIR ${CMAKE_BINARY_DIR}/juce-patched)

function(sorvane_patch_juce)
    file(GLOB patches ${SORVANE_JUCE_PATCH_DIR}/*.patch)
    list(SORT patches)
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${patches})

    # The copy is redone whenever a patch or the installed JUCE changes.
    set(fingerprint "${JUCE_MODULES_DIR}")
    foreach(p IN LISTS patches)
        file(SHA256 ${p} h)
        string(APPEND fingerprint ";${p}=${h}")
    endforeach()
    file(SHA256 ${JUCE_MODULES_DIR}/juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp h)
    string(APPEND fingerprint ";wrapper=${h}")
    set(stamp ${SORVANE_PATCHED_JUCE_DIR}/.patched)
    if(EXISTS ${stamp})
        file(READ ${stamp} previous)
        if(previous STREQUAL fingerprint)
            return()
        endif()
    endif()

    find_program(SORVANE_PATCH_PROGRAM patch REQUIRED)
    file(REMOVE_RECURSE ${SORVANE_PATCHED_JUCE_DIR})
    file(COPY ${JUCE_MODULES_DIR}/juce_audio_plugin_client DESTINATION ${SORVANE_PATCHED_JUCE_DIR})
    file(COPY ${JUCE_MODULES_DIR}/juce_audio_processors/format_types/juce_VST3Common.h
         DESTINATION ${SORVANE_PATCHED_JUCE_DIR}/juce_audio_processors/format_types)
    # JUCE's sources end their lines with CR LF; the patches are plain text.
    foreach(f juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp
              juce_audio_processors/format_types/juce_VST3Common.h)
        file(READ ${SORVANE_PATCHED_JUCE_DIR}/${f} text)
        string(REPLACE "\r\n" "\n" text "${text}")
        file(WRITE ${SORVANE_PATCHED_JUCE_DIR}/${f} "${text}")
    endforeach()
    foreach(p IN LISTS patches)
        execute_process(COMMAND ${SORVANE_PATCH_PROGRAM} -p1 --batch --forward --no-backup-if-mismatch -i ${p}
                        WORKING_DIRECTORY ${SORVANE_PATCHED_JUCE_DIR}
                        RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "JUCE patch ${p} does not apply to ${JUCE_MODULES_DIR}:\n${out}")
        endif()
    endforeach()
    file(WRITE ${stamp} "${fingerprint}")
endfunction()
sorvane_patch_juce()

# The VST3 wrapper target lists the module's wrapper source; point it at the patched copy.
get_target_property(_sorvane_vst3_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
list(TRANSFORM _sorvane_vst3_sources REPLACE "^${JUCE_MODULES_DIR}/juce_audio_plugin_client/"
     "${SORVANE_PATCHED_JUCE_DIR}/juce_audio_plugin_client/")
if(NOT _sorvane_vst3_sources MATCHES "${SORVANE_PATCHED_JUCE_DIR}")
    message(FATAL_ERROR "JUCE's VST3 wrapper target lists no wrapper source to replace: ${_sorvane_vst3_sources}")
endif()
set_target_properties(juce_audio_plugin_client_VST3 PROPERTIES INTERFACE_SOURCES "${_sorvane_vst3_sources}")
