// sTLSHashCtx: the running hash of a TLS 1.3 handshake, whose algorithm
// follows the chosen suite (SHA-256 for 275, SHA-384 for 531). Suites are
// named by their two wire bytes read as a little-endian number, as the
// transport records them. The states are zeroed at construction, at
// FinalAndWipe and in the destructor.
#ifndef KV_NET_TLS_HASHCTX_H
#define KV_NET_TLS_HASHCTX_H

#include "net/crypto/sha2.h"

// The offered suites, as their wire bytes read little-endian.
enum : u32 {
    kTLSAes128GcmSha256 = 275,         // 0x13 0x01
    kTLSAes256GcmSha384 = 531,         // 0x13 0x02
    kTLSEcdheRsaAes128CbcSha = 0x13C0, // 0xC0 0x13
    kTLSEcdheRsaAes256CbcSha = 0x14C0, // 0xC0 0x14
};

// The digest (and secret) size of a TLS 1.3 suite; 0 for any other id.
u32 TLS13DigestSize(u32 suite);

struct sTLSHashCtx {
    u32 suite;
    sSHA256Ctx sha256;
    sSHA384Ctx sha384;

    sTLSHashCtx();
    virtual ~sTLSHashCtx();
    sTLSHashCtx(const sTLSHashCtx&) = delete;
    sTLSHashCtx& operator=(const sTLSHashCtx&) = delete;

    // 275 starts SHA-256, 531 SHA-384; any other id: false, no suite.
    bool Init(u32 suiteId);
    // Adds bytes to the chosen hash; nothing without a suite.
    void Update(const void* data, u32 length);
    // The digest of everything added so far; the running hash goes on.
    void Finish(u8* digest) const;
    // Finishes the running hash itself and zeroes the state.
    void FinalAndWipe(u8* digest);
    u32 DigestSize() const { return TLS13DigestSize(suite); }
    // HMAC with the suite's hash; false without a suite.
    bool Hmac(const void* data, u32 length, const void* key, u32 keyLength, u8* out) const;
};

#endif
