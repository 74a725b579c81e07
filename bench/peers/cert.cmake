# RSA verification against libcrypto's EVP_DigestVerify.
find_package(OpenSSL QUIET COMPONENTS Crypto)
set(bench_peer_cert_FOUND FALSE)
if(TARGET OpenSSL::Crypto)
  set(bench_peer_cert_FOUND TRUE)
  set(bench_peer_cert_INCLUDE "")
  set(bench_peer_cert_LIBS OpenSSL::Crypto)
endif()
