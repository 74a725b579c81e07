# The HTTP benchmark measures against libcurl (benchmark only).
find_package(CURL QUIET)
set(bench_peer_http_FOUND FALSE)
if(CURL_FOUND)
  set(bench_peer_http_FOUND TRUE)
  set(bench_peer_http_INCLUDE ${CURL_INCLUDE_DIRS})
  set(bench_peer_http_LIBS ${CURL_LIBRARIES})
endif()
