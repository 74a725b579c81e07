// sTLSGcmState: one direction of TLS 1.3 record protection, the AES-GCM
// key schedule and the 12-byte write IV whose XOR with the record sequence
// number is each record's nonce. Both are wiped when the state goes or is
// keyed again.
#ifndef KV_NET_TLS_GCMSTATE_H
#define KV_NET_TLS_GCMSTATE_H

#include "net/crypto/gcm.h"
#include "net/crypto/wipe.h"

enum {
    kTLSGcmIvLength = 12,
    kTLSGcmTagLength = 16,
    kTLSRecordHeader = 5,
};

struct sTLS13HandshakeKeys;

struct sTLSGcmState {
    sGCMContext gcm;
    u8 iv[kTLSGcmIvLength];

    sTLSGcmState() : gcm(), iv() {}
    virtual ~sTLSGcmState() { Wipe(); }
    sTLSGcmState(const sTLSGcmState&) = delete;
    sTLSGcmState& operator=(const sTLSGcmState&) = delete;
    void Wipe()
    {
        CryptoWipe(&gcm, sizeof gcm);
        CryptoWipe(iv, sizeof iv);
    }
};

// The per-record nonce: the write IV with its last 8 bytes XORed with the
// sequence number, most significant byte first.
void TLSGcmNonce(const sTLSGcmState* state, u64 sequence, u8* nonce);
// Keys the state with the client's (client set) or the server's key and
// IV; the result of GCMSetKey.
bool TLSGcmSetKey(sTLSGcmState* state, const sTLS13HandshakeKeys* keys, bool client);
// Keys the state from a key of keyBits and a 12-byte IV.
bool TLSGcmSetRawKey(sTLSGcmState* state, const u8* key, u32 keyBits, const u8* iv);
// AES-GCM under the record's nonce with the 5-byte header as additional
// data and a 16-byte tag; in and out may be the same buffer.
bool TLSGcmSeal(const sTLSGcmState* state, u64 sequence, const u8* header, const u8* in, u8* out, i64 length, u8* tag);
// True only when the tag matches; on a mismatch the output is zeroed, so
// no unauthenticated plaintext is left behind.
bool TLSGcmOpen(const sTLSGcmState* state, u64 sequence, const u8* header, const u8* in, u8* out, i64 length,
                const u8* tag);

#endif
