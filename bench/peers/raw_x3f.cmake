# X3F raw data unpacking against LibRaw (libraw-dev,
# benchmark only; not in a cross tree).
set(bench_peer_raw_x3f_FOUND FALSE)
if(NOT CMAKE_CROSSCOMPILING)
  find_library(bench_raw_x3f_lib raw)
  find_path(bench_raw_x3f_include libraw.h PATH_SUFFIXES libraw)
  if(bench_raw_x3f_lib AND bench_raw_x3f_include)
    set(bench_peer_raw_x3f_FOUND TRUE)
    set(bench_peer_raw_x3f_INCLUDE ${bench_raw_x3f_include})
    set(bench_peer_raw_x3f_LIBS ${bench_raw_x3f_lib} ${CMAKE_DL_LIBS})
  endif()
endif()
