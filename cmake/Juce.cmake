# JUCE 7.0.5 as Debian ships it (package juce-modules-source).
find_package(JUCE 7.0.5 CONFIG REQUIRED)

# Debian strips JUCE's bundled codecs; the system ones are linked instead.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SORVANE_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)
