// sTLSGcmState: one direction of TLS 1.3 record protection, the AES-GCM
// key schedule and the 12-byte write IV whose XOR with the record sequence
// number is each record's nonce. Both are wiped when the state goes.
#ifndef KV_NET_TLS_GCMSTATE_H
#define KV_NET_TLS_GCMSTATE_H

#include "net/crypto/gcm.h"
#include "net/crypto/wipe.h"

enum { kTLSGcmIvLength = 12 };

struct sTLSGcmState {
    sGCMContext gcm;
    u8 iv[kTLSGcmIvLength];

    sTLSGcmState() : gcm(), iv() {}
    virtual ~sTLSGcmState() { CryptoWipe(iv, sizeof iv); }
    sTLSGcmState(const sTLSGcmState&) = delete;
    sTLSGcmState& operator=(const sTLSGcmState&) = delete;
};

#endif
