# Sensor data of the makers' own RAW forms against LibRaw (libraw-dev,
# benchmark only; not in a cross tree).
set(bench_peer_raw_makers_FOUND FALSE)
if(NOT CMAKE_CROSSCOMPILING)
  find_library(bench_raw_makers_lib raw)
  find_path(bench_raw_makers_include libraw.h PATH_SUFFIXES libraw)
  if(bench_raw_makers_lib AND bench_raw_makers_include)
    set(bench_peer_raw_makers_FOUND TRUE)
    set(bench_peer_raw_makers_INCLUDE ${bench_raw_makers_include})
    set(bench_peer_raw_makers_LIBS ${bench_raw_makers_lib} ${CMAKE_DL_LIBS})
  endif()
endif()
