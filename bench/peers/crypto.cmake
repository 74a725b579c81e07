# The cryptography benchmark measures against OpenSSL's libcrypto.
find_package(OpenSSL QUIET COMPONENTS Crypto)
set(bench_peer_crypto_FOUND FALSE)
if(TARGET OpenSSL::Crypto)
  set(bench_peer_crypto_FOUND TRUE)
  set(bench_peer_crypto_INCLUDE "")
  set(bench_peer_crypto_LIBS OpenSSL::Crypto)
endif()
