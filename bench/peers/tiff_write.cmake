# The TIFF writer benchmark measures against libtiff (libtiff-dev, benchmark only;
# not in a cross tree).
set(bench_peer_tiff_write_FOUND FALSE)
if(NOT CMAKE_CROSSCOMPILING)
  find_package(TIFF QUIET)
  if(TIFF_FOUND)
    set(bench_peer_tiff_write_FOUND TRUE)
    set(bench_peer_tiff_write_INCLUDE "")
    set(bench_peer_tiff_write_LIBS TIFF::TIFF)
  endif()
endif()
