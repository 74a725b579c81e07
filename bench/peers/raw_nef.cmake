# Nikon raw unpacking against LibRaw (libraw-dev, benchmark only; not in a
# cross tree).
set(bench_peer_raw_nef_FOUND FALSE)
if(NOT CMAKE_CROSSCOMPILING)
  find_library(bench_raw_nef_lib raw)
  find_path(bench_raw_nef_include libraw.h PATH_SUFFIXES libraw)
  if(bench_raw_nef_lib AND bench_raw_nef_include)
    set(bench_peer_raw_nef_FOUND TRUE)
    set(bench_peer_raw_nef_INCLUDE ${bench_raw_nef_include})
    set(bench_peer_raw_nef_LIBS ${bench_raw_nef_lib} ${CMAKE_DL_LIBS})
  endif()
endif()
