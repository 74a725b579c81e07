// CryptoWipe: zeroes memory that held key material in a way the compiler
// may not drop as a dead store, for buffers that are about to be freed or
// go out of scope.
#ifndef KV_NET_CRYPTO_WIPE_H
#define KV_NET_CRYPTO_WIPE_H

#include <stddef.h>

void CryptoWipe(void* data, size_t length);

#endif
