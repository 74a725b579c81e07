# Camera RAW unpacking and development against LibRaw (libraw-dev,
# benchmark only; not in a cross tree).
set(bench_peer_raw_FOUND FALSE)
if(NOT CMAKE_CROSSCOMPILING)
  find_library(bench_raw_lib raw)
  find_path(bench_raw_include libraw.h PATH_SUFFIXES libraw)
  if(bench_raw_lib AND bench_raw_include)
    set(bench_peer_raw_FOUND TRUE)
    set(bench_peer_raw_INCLUDE ${bench_raw_include})
    set(bench_peer_raw_LIBS ${bench_raw_lib} ${CMAKE_DL_LIBS})
  endif()
endif()
