// The one ClientHello this client sends: a fixed 192-byte template (TLS 1.3
// with TLS_AES_128_GCM_SHA256 and TLS_AES_256_GCM_SHA384, TLS 1.2 with
// ECDHE-RSA and AES-CBC, x25519 only, the six RSA signature schemes, an
// empty session ticket) in which only the lengths, the random, the session
// id and the key share are filled in, followed by the server name.
#ifndef KV_NET_TLS_CLIENTHELLO_H
#define KV_NET_TLS_CLIENTHELLO_H

#include "base/buffers"

enum {
    kTLSClientHelloFixed = 192,
    kTLSClientRandomAt = 11,
    kTLSSessionIdAt = 44,
    kTLSKeyShareAt = 151,
};

// The record for a host of hostLength bytes, T = 192 + hostLength bytes.
// The random and the session id take RandomByte in turn (random byte 0,
// session byte 0, random byte 1, ...); the random is also copied to
// clientRandom. False for an empty host or when T - 5 would exceed 65535.
bool TLSBuildClientHello(const char* host, u32 hostLength, const u8* publicKey, u8* clientRandom, _typebuf<u8>& record);

#endif
