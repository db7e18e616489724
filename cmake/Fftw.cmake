# FFTW (single precision) from Debian's libfftw3-dev. The static library is linked into the shared
# code, so the plug-in needs no FFTW at run time, and its symbols stay private to each binary: a
# host's own FFTW never stands in for it.
find_path(SORVANE_FFTW_INCLUDE_DIR fftw3.h REQUIRED)
find_library(SORVANE_FFTW_LIBRARY NAMES libfftw3f.a fftw3f REQUIRED)
add_library(sorvane_fftw INTERFACE)
target_include_directories(sorvane_fftw SYSTEM INTERFACE ${SORVANE_FFTW_INCLUDE_DIR})
target_link_libraries(sorvane_fftw INTERFACE ${SORVANE_FFTW_LIBRARY})
target_link_options(sorvane_fftw INTERFACE "LINKER:--exclude-libs,libfftw3f.a")
