# HTTPS against libcurl with a libssl server thread (benchmark only).
find_package(CURL QUIET)
find_package(OpenSSL QUIET COMPONENTS SSL Crypto)
set(bench_peer_tls_FOUND FALSE)
if(CURL_FOUND AND TARGET OpenSSL::SSL)
  set(bench_peer_tls_FOUND TRUE)
  set(bench_peer_tls_INCLUDE ${CURL_INCLUDE_DIRS})
  set(bench_peer_tls_LIBS ${CURL_LIBRARIES} OpenSSL::SSL OpenSSL::Crypto)
endif()
