# JPEG against libjpeg-turbo's library (libjpeg62-turbo-dev; not in a cross
# tree).
set(bench_peer_jpeg_FOUND FALSE)
if(NOT CMAKE_CROSSCOMPILING)
  find_package(JPEG QUIET)
  if(JPEG_FOUND)
    set(bench_peer_jpeg_FOUND TRUE)
    set(bench_peer_jpeg_INCLUDE ${JPEG_INCLUDE_DIRS})
    set(bench_peer_jpeg_LIBS ${JPEG_LIBRARIES})
  endif()
endif()
