# The embedded resources: icons, logos, the Inter typefaces and the twelve factory preset documents,
# compiled by JUCE's binary-data generator into the table BinaryData (BinaryData.h) that the shared
# code target links. The factory skins are files, not embedded: the programs carry them beside
# their binaries (sorvane_bundle_factory_skins).
#
# juce_add_binary_data checks that its inputs exist when CMake runs, so the generated inputs (preset
# documents and logos) are made at configure time; editing a generator script re-runs CMake, which
# makes them again before the table is rebuilt.

set(SORVANE_RESOURCE_SRC ${CMAKE_CURRENT_SOURCE_DIR}/resources)
set(SORVANE_RESOURCE_GEN ${CMAKE_CURRENT_BINARY_DIR}/resources)
set(SORVANE_PYTHON /usr/bin/python3)
file(MAKE_DIRECTORY ${SORVANE_RESOURCE_GEN})

foreach(script make_factory_presets.py make_logos.py make_sample_skin.py)
    execute_process(COMMAND ${SORVANE_PYTHON} ${SORVANE_RESOURCE_SRC}/${script} ${SORVANE_RESOURCE_GEN}
                    RESULT_VARIABLE _result)
    if(NOT _result EQUAL 0)
        message(FATAL_ERROR "resources/${script} failed (${_result})")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SORVANE_RESOURCE_SRC}/${script})
endforeach()

# Debian's fonts-inter ships OpenType files; they keep the resource names the table gives them.
set(SORVANE_INTER_DIR /usr/share/fonts/opentype/inter CACHE PATH "Folder of the Inter OpenType files")
foreach(weight Regular Medium Bold)
    set(_font ${SORVANE_INTER_DIR}/Inter-${weight}.otf)
    if(NOT EXISTS ${_font})
        message(FATAL_ERROR "${_font} is missing: install Debian's fonts-inter")
    endif()
    configure_file(${_font} ${SORVANE_RESOURCE_GEN}/Inter-${weight}.ttf COPYONLY)
endforeach()

set(_icons power_on power_off power_hover close close_hover gear booster_slim amp_slim comp_slim cab_slim
    reverb_slim delay_slim modulation_slim gate_slim eq_slim nam_slim ir_slim)
set(SORVANE_RESOURCES)
foreach(icon IN LISTS _icons)
    list(APPEND SORVANE_RESOURCES ${SORVANE_RESOURCE_SRC}/icons/${icon}.svg)
endforeach()
foreach(logo halveksound_logo_black halveksound_logo_black_circle halveksound_logo_white
        halveksound_logo_white_circle)
    list(APPEND SORVANE_RESOURCES ${SORVANE_RESOURCE_GEN}/${logo}.png)
endforeach()
foreach(weight Regular Medium Bold)
    list(APPEND SORVANE_RESOURCES ${SORVANE_RESOURCE_GEN}/Inter-${weight}.ttf)
endforeach()
foreach(song 1 2 3)
    foreach(preset 1 2 3 4)
        list(APPEND SORVANE_RESOURCES ${SORVANE_RESOURCE_GEN}/s${song}_p${preset}.preset)
    endforeach()
endforeach()

juce_add_binary_data(SorvaneBinaryData HEADER_NAME BinaryData.h NAMESPACE BinaryData SOURCES ${SORVANE_RESOURCES})

# JUCE's generator only depends on its list of inputs; make it follow their content as well.
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_SorvaneBinaryData/JuceLibraryCode/BinaryData.h
                   APPEND DEPENDS ${SORVANE_RESOURCES})

target_link_libraries(Sorvane PUBLIC SorvaneBinaryData)

# Copies the factory skins where storage/Folders looks for a program's own: beside the standalone
# program's binary, or into the VST3 bundle's Resources folder.
function(sorvane_bundle_factory_skins target dest_dir)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_directory "${SORVANE_RESOURCE_GEN}/FactorySkins" "${dest_dir}/FactorySkins"
        VERBATIM)
endfunction()
