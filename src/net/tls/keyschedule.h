// The TLS 1.3 key schedule (RFC 8446 section 7.1) without pre-shared keys:
// from the X25519 shared secret and the transcript, the handshake traffic
// secrets with their keys and IVs, then from the handshake secret the
// application traffic keys and IVs. sTLS13HandshakeKeys holds what one
// derivation makes and zeroes itself when it goes.
#ifndef KV_NET_TLS_KEYSCHEDULE_H
#define KV_NET_TLS_KEYSCHEDULE_H

#include "hashctx.h"

enum {
    kTLS13MaxSecret = 48,
    kTLS13MaxKey = 32,
    kTLS13IvLength = 12,
};

struct sTLS13HandshakeKeys {
    u8 clientKey[kTLS13MaxKey]; // the first 16 bytes with 128-bit keys
    u8 serverKey[kTLS13MaxKey];
    u8 clientIv[kTLS13IvLength];
    u8 serverIv[kTLS13IvLength];
    u8 serverSecret[kTLS13MaxSecret]; // the first 32 bytes with SHA-256
    u8 clientSecret[kTLS13MaxSecret]; // kept by the handshake derivation only
    u32 keyBits;                      // 128 or 256

    sTLS13HandshakeKeys();
    virtual ~sTLS13HandshakeKeys();
    sTLS13HandshakeKeys(const sTLS13HandshakeKeys&) = delete;
    sTLS13HandshakeKeys& operator=(const sTLS13HandshakeKeys&) = delete;
    // Zeroes every key and secret.
    void Wipe();
};

// The handshake stage over a transcript holding the ClientHello and the
// ServerHello: both handshake traffic secrets, keys and IVs into keys, the
// handshake secret into handshakeSecret (48 bytes of room). False for an
// unknown suite or when any step fails.
bool TLS13DeriveHandshakeKeys(const sTLSHashCtx& transcript, sTLS13HandshakeKeys* keys, const u8* sharedSecret,
                              u8* handshakeSecret);
// The application stage over a transcript through the server's Finished:
// both application keys and IVs and the server's application traffic
// secret (the client's is wiped at once).
bool TLS13DeriveApplicationKeys(const sTLSHashCtx& transcript, sTLS13HandshakeKeys* keys, const u8* handshakeSecret);

// The two stages over a digest already taken, per hash.
bool TLS13HandshakeKeysSha256(sTLS13HandshakeKeys* keys, const u8* transcriptDigest, const u8* sharedSecret,
                              u8* handshakeSecret, u32 keyBits);
bool TLS13HandshakeKeysSha384(sTLS13HandshakeKeys* keys, const u8* transcriptDigest, const u8* sharedSecret,
                              u8* handshakeSecret, u32 keyBits);
bool TLS13ApplicationKeysSha256(sTLS13HandshakeKeys* keys, const u8* transcriptDigest, u32 keyBits,
                                const u8* handshakeSecret);
bool TLS13ApplicationKeysSha384(sTLS13HandshakeKeys* keys, const u8* transcriptDigest, u32 keyBits,
                                const u8* handshakeSecret);

#endif
