# Fuji compressed sensor data against LibRaw (libraw-dev, benchmark only;
# not in a cross tree). The benchmark codes its data with the tests' Fuji
# encoder, which lives in the test support library.
set(bench_peer_raw_raf_FOUND FALSE)
if(NOT CMAKE_CROSSCOMPILING)
  find_library(bench_raw_raf_lib raw)
  find_path(bench_raw_raf_include libraw.h PATH_SUFFIXES libraw)
  if(bench_raw_raf_lib AND bench_raw_raf_include)
    set(bench_peer_raw_raf_FOUND TRUE)
    set(bench_peer_raw_raf_INCLUDE ${bench_raw_raf_include})
    set(bench_peer_raw_raf_LIBS ${bench_raw_raf_lib} ${CMAKE_DL_LIBS} kv_testsupport)
  endif()
endif()
