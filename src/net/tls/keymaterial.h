// sTLSKeyMaterial: the working record of one handshake, on the caller's
// side: both X25519 key pairs' public halves, the client's private key,
// both randoms, the shared secret and the 48-byte secret (TLS 1.3
// handshake secret or TLS 1.2 master secret). Wiped when it goes.
#ifndef KV_NET_TLS_KEYMATERIAL_H
#define KV_NET_TLS_KEYMATERIAL_H

#include "net/crypto/wipe.h"
#include "net/crypto/x25519.h"

struct sTLSKeyMaterial {
    u8 clientPublic[kX25519KeySize];
    u8 clientPrivate[kX25519KeySize];
    u8 clientRandom[32];
    u8 serverRandom[32];
    u8 serverPublic[kX25519KeySize];
    u8 shared[kX25519KeySize];
    u8 secret[48];

    sTLSKeyMaterial() { CryptoWipe(this, sizeof *this); }
    ~sTLSKeyMaterial() { CryptoWipe(this, sizeof *this); }
    sTLSKeyMaterial(const sTLSKeyMaterial&) = delete;
    sTLSKeyMaterial& operator=(const sTLSKeyMaterial&) = delete;
};

#endif
