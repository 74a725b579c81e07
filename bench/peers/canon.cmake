# Canon CR2 and CRW sensor decoding against LibRaw (libraw-dev,
# benchmark only; not in a cross tree).
set(bench_peer_canon_FOUND FALSE)
if(NOT CMAKE_CROSSCOMPILING)
  find_library(bench_canon_lib raw)
  find_path(bench_canon_include libraw.h PATH_SUFFIXES libraw)
  if(bench_canon_lib AND bench_canon_include)
    set(bench_peer_canon_FOUND TRUE)
    set(bench_peer_canon_INCLUDE ${bench_canon_include})
    set(bench_peer_canon_LIBS ${bench_canon_lib} ${CMAKE_DL_LIBS})
  endif()
endif()
