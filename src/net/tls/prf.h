// The TLS 1.2 pseudorandom function (RFC 5246 section 5) with HMAC-SHA256,
// and what the handshake draws from it: the master secret, the key block
// and the Finished verify data. Temporaries are zeroed after use.
#ifndef KV_NET_TLS_PRF_H
#define KV_NET_TLS_PRF_H

#include "base/types.h"

enum {
    kTLS12MasterSecret = 48,
    kTLS12KeyBlock = 128, // four HMAC-SHA256 blocks
    kTLS12VerifyData = 12,
    kTLS12MacKey = 20,
};

// P_SHA256(secret, label + seed), cut to outLength bytes. False for a null
// output, a null label, a null secret or seed with a non-zero length, or a
// label and seed together above 1024 bytes.
bool TLS12PRF(const u8* secret, u32 secretLength, const char* label, const u8* seed, u32 seedLength, u8* out,
              u32 outLength);

#endif
