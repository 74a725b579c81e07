# 3FR sensor unpacking against LibRaw (libraw-dev,
# benchmark only; not in a cross tree).
set(bench_peer_raw_3fr_FOUND FALSE)
if(NOT CMAKE_CROSSCOMPILING)
  find_library(bench_raw_3fr_lib raw)
  find_path(bench_raw_3fr_include libraw.h PATH_SUFFIXES libraw)
  if(bench_raw_3fr_lib AND bench_raw_3fr_include)
    set(bench_peer_raw_3fr_FOUND TRUE)
    set(bench_peer_raw_3fr_INCLUDE ${bench_raw_3fr_include})
    set(bench_peer_raw_3fr_LIBS ${bench_raw_3fr_lib} ${CMAKE_DL_LIBS})
  endif()
endif()
