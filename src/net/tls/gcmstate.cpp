/*
 * Protects single records with AES-GCM: a state is keyed for one direction, then each seal or open
 * builds its nonce from the stored IV and the sequence number the caller passes. Nothing here
 * counts records, so the caller must raise the number for each record sealed under one key; a
 * repeated nonce breaks GCM.
 */
#include "gcmstate.h"

#include "base/byteorder.h"
#include "keyschedule.h"

#include <string.h>

void TLSGcmNonce(const sTLSGcmState* state, u64 sequence, u8* nonce)
{
    memcpy(nonce, state->iv, kTLSGcmIvLength);
    u8 s[8];
    StoreBE64(s, sequence);
    // The first 4 bytes of the IV stay as they are; sequence 1 changes only nonce[11], by XOR with
    // 1.
    for (int i = 0; i < 8; ++i)
        nonce[4 + i] ^= s[i];
}

bool TLSGcmSetRawKey(sTLSGcmState* state, const u8* key, u32 keyBits, const u8* iv)
{
    if (!state || !key || !iv)
        return false;
    // Wiped first, so a key that GCMSetKey turns down leaves nothing of the old one.
    state->Wipe();
    memcpy(state->iv, iv, kTLSGcmIvLength);
    return GCMSetKey(&state->gcm, key, keyBits) == 1;
}

bool TLSGcmSetKey(sTLSGcmState* state, const sTLS13HandshakeKeys* keys, bool client)
{
    if (!keys)
        return false;
    return TLSGcmSetRawKey(state, client ? keys->clientKey : keys->serverKey, keys->keyBits,
                           client ? keys->clientIv : keys->serverIv);
}

bool TLSGcmSeal(const sTLSGcmState* state, u64 sequence, const u8* header, const u8* in, u8* out, i64 length, u8* tag)
{
    if (!state || !header)
        return false;
    u8 nonce[kTLSGcmIvLength];
    TLSGcmNonce(state, sequence, nonce);
    return GCMEncrypt(&state->gcm, nonce, kTLSGcmIvLength, header, kTLSRecordHeader, in, out, length, tag,
                      kTLSGcmTagLength);
}

bool TLSGcmOpen(const sTLSGcmState* state, u64 sequence, const u8* header, const u8* in, u8* out, i64 length,
                const u8* tag)
{
    if (!state || !header)
        return false;
    u8 nonce[kTLSGcmIvLength];
    TLSGcmNonce(state, sequence, nonce);
    if (GCMDecrypt(&state->gcm, nonce, kTLSGcmIvLength, header, kTLSRecordHeader, in, out, length, tag,
                   kTLSGcmTagLength))
        return true;
    if (out && length > 0)
        CryptoWipe(out, (size_t)length);
    return false;
}
