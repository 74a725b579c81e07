# The installer download against the curl program (benchmark only); the
# https server is python3's http.server with ssl, the test authority comes
# from openssl.
find_program(BENCH_CURL_PROGRAM curl)
find_program(BENCH_OPENSSL_PROGRAM openssl)
set(bench_peer_update_fetch_FOUND FALSE)
if(BENCH_CURL_PROGRAM AND BENCH_OPENSSL_PROGRAM AND EXISTS /usr/bin/python3)
  set(bench_peer_update_fetch_FOUND TRUE)
  set(bench_peer_update_fetch_INCLUDE "")
  set(bench_peer_update_fetch_LIBS "")
endif()
