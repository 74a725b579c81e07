// AES-GCM over the raw AES layer. A context is keyed
// once and is stateless between calls: each call takes its own IV.
#ifndef KV_NET_CRYPTO_GCM_H
#define KV_NET_CRYPTO_GCM_H

#include "aes.h"

enum {
    kGCMMinTagLength = 4,
    kGCMMaxTagLength = 16,
};

// The AES encryption schedule and the products of H with every 8-bit
// value (each 16-byte entry stored as four big-endian words). The
// destructor clears both.
struct sGCMContext {
    sAESKeySchedule schedule;
    u32 table[256][4];

    ~sGCMContext();
};

// 1 when keyed; 0 for key bits 0, a null key or a size AES does not take.
int GCMSetKey(sGCMContext* ctx, const u8* key, u32 keyBits);
// The 16-byte accumulator times H, in place.
void GCMMultiplyH(const sGCMContext* ctx, u8* accumulator);
// Input and output may be the same buffer. False for an IV shorter than 1
// byte or a tag length outside 4..16.
bool GCMEncrypt(const sGCMContext* ctx, const u8* iv, i64 ivLength, const u8* aad, u64 aadLength, const u8* in, u8* out,
                i64 length, u8* tag, i64 tagLength);
// As GCMEncrypt, with the received tag in `tag`; false also when the tag
// does not match (the output then holds plaintext the caller discards).
bool GCMDecrypt(const sGCMContext* ctx, const u8* iv, i64 ivLength, const u8* aad, u64 aadLength, const u8* in, u8* out,
                i64 length, const u8* tag, i64 tagLength);

#endif
