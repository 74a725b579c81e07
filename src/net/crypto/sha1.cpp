#include "sha1.h"

#include "byteorder.h"
#include "wipe.h"

#include <string.h>

namespace {

const u32 kSHA1Init[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
const u32 kSHA1K[4] = {0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu, 0xCA62C1D6u};

u32 TextLength(const void* data, u32 length)
{
    return length == kHashTextLength ? (u32)strlen((const char*)data) : length;
}

} // namespace

void SHA1Transform(u32* state, const u8* block)
{
    u32 w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = LoadBE32(block + 4 * i);
    for (int i = 16; i < 80; ++i)
        w[i] = Rotl32(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    u32 a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 80; ++i) {
        u32 f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = kSHA1K[0];
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = kSHA1K[1];
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = kSHA1K[2];
        } else {
            f = b ^ c ^ d;
            k = kSHA1K[3];
        }
        u32 t = Rotl32(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = Rotl32(b, 30);
        b = a;
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    CryptoWipe(w, sizeof w);
}

void SHA1Init(sSHA1Ctx* ctx)
{
    ctx->total = 0;
    memset(ctx->block, 0, sizeof ctx->block);
    memcpy(ctx->state, kSHA1Init, sizeof ctx->state);
}

void SHA1Update(sSHA1Ctx* ctx, const void* data, u32 length)
{
    const u8* p = (const u8*)data;
    for (u32 i = 0; i < length; ++i) {
        u32 at = (u32)(ctx->total % 64);
        ctx->block[at] = p[i];
        ++ctx->total;
        if (at == 63)
            SHA1Transform(ctx->state, ctx->block);
    }
}

void SHA1Final(sSHA1Ctx* ctx, u8* digest)
{
    u8 length[8];
    StoreBE64(length, ctx->total * 8);
    static const u8 one = 0x80, zero = 0;
    SHA1Update(ctx, &one, 1);
    while (ctx->total % 64 != 56)
        SHA1Update(ctx, &zero, 1);
    SHA1Update(ctx, length, 8);
    for (int i = 0; i < 5; ++i)
        StoreBE32(digest + 4 * i, ctx->state[i]);
}

// Word-wise SHA-1, unrolled: the sixteen message words live in a ring and
// each round's schedule word is made in place.
#define SHA1_W(i) (w[(i) & 15] = Rotl32(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i) & 15], 1))
#define SHA1_R0(a, b, c, d, e, i) e += ((b & (c ^ d)) ^ d) + w[i] + 0x5A827999u + Rotl32(a, 5); b = Rotl32(b, 30);
#define SHA1_R1(a, b, c, d, e, i) e += ((b & (c ^ d)) ^ d) + SHA1_W(i) + 0x5A827999u + Rotl32(a, 5); b = Rotl32(b, 30);
#define SHA1_R2(a, b, c, d, e, i) e += (b ^ c ^ d) + SHA1_W(i) + 0x6ED9EBA1u + Rotl32(a, 5); b = Rotl32(b, 30);
#define SHA1_R3(a, b, c, d, e, i) e += (((b | c) & d) | (b & c)) + SHA1_W(i) + 0x8F1BBCDCu + Rotl32(a, 5); b = Rotl32(b, 30);
#define SHA1_R4(a, b, c, d, e, i) e += (b ^ c ^ d) + SHA1_W(i) + 0xCA62C1D6u + Rotl32(a, 5); b = Rotl32(b, 30);
#define SHA1_FIVE(R, i) \
    R(a, b, c, d, e, (i) + 0) R(e, a, b, c, d, (i) + 1) R(d, e, a, b, c, (i) + 2) R(c, d, e, a, b, (i) + 3) R(b, c, d, e, a, (i) + 4)

void SHA1FastTransform(u32* state, const u32* words)
{
    u32 w[16];
    memcpy(w, words, sizeof w);
    u32 a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    SHA1_FIVE(SHA1_R0, 0) SHA1_FIVE(SHA1_R0, 5) SHA1_FIVE(SHA1_R0, 10)
    SHA1_R0(a, b, c, d, e, 15) SHA1_R1(e, a, b, c, d, 16) SHA1_R1(d, e, a, b, c, 17)
    SHA1_R1(c, d, e, a, b, 18) SHA1_R1(b, c, d, e, a, 19)
    SHA1_FIVE(SHA1_R2, 20) SHA1_FIVE(SHA1_R2, 25) SHA1_FIVE(SHA1_R2, 30) SHA1_FIVE(SHA1_R2, 35)
    SHA1_FIVE(SHA1_R3, 40) SHA1_FIVE(SHA1_R3, 45) SHA1_FIVE(SHA1_R3, 50) SHA1_FIVE(SHA1_R3, 55)
    SHA1_FIVE(SHA1_R4, 60) SHA1_FIVE(SHA1_R4, 65) SHA1_FIVE(SHA1_R4, 70) SHA1_FIVE(SHA1_R4, 75)
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    CryptoWipe(w, sizeof w);
}

#undef SHA1_W
#undef SHA1_R0
#undef SHA1_R1
#undef SHA1_R2
#undef SHA1_R3
#undef SHA1_R4
#undef SHA1_FIVE

void SHA1FastInit(sSHA1FastCtx* ctx)
{
    memcpy(ctx->state, kSHA1Init, sizeof ctx->state);
    ctx->blocksLow = 0;
    ctx->blocksHigh = 0;
    memset(ctx->buffer, 0, sizeof ctx->buffer);
    ctx->buffered = 0;
}

void SHA1FastBlock(sSHA1FastCtx* ctx, const u8* block)
{
    if (++ctx->blocksLow == 0)
        ++ctx->blocksHigh;
    u32 w[16];
    for (int i = 0; i < 16; ++i)
        w[i] = LoadBE32(block + 4 * i);
    SHA1FastTransform(ctx->state, w);
}

void SHA1FastUpdate(sSHA1FastCtx* ctx, const void* data, u32 length)
{
    if (!length)
        return;
    const u8* p = (const u8*)data;
    if (ctx->buffered) {
        u32 take = 64 - ctx->buffered;
        if (take > length)
            take = length;
        memcpy(ctx->buffer + ctx->buffered, p, take);
        ctx->buffered += take;
        p += take;
        length -= take;
        if (ctx->buffered < 64)
            return;
        SHA1FastBlock(ctx, ctx->buffer);
        ctx->buffered = 0;
    }
    while (length >= 64) {
        SHA1FastBlock(ctx, p);
        p += 64;
        length -= 64;
    }
    if (length) {
        memcpy(ctx->buffer, p, length);
        ctx->buffered = length;
    }
}

void SHA1FastFinal(sSHA1FastCtx* ctx)
{
    u64 bits = (((u64)ctx->blocksHigh << 32 | ctx->blocksLow) << 9) + (u64)ctx->buffered * 8;
    u32 n = ctx->buffered;
    ctx->buffer[n++] = 0x80;
    while (n % 4)
        ctx->buffer[n++] = 0;
    u32 w[16];
    u32 used = n / 4;
    for (u32 i = 0; i < used; ++i)
        w[i] = LoadBE32(ctx->buffer + 4 * i);
    for (u32 i = used; i < 16; ++i)
        w[i] = 0;
    if (used > 14) {
        SHA1FastTransform(ctx->state, w);
        memset(w, 0, sizeof w);
    }
    w[14] = (u32)(bits >> 32);
    w[15] = (u32)bits;
    SHA1FastTransform(ctx->state, w);
    CryptoWipe(w, sizeof w);
}

void SHA1FastDigest(const u32* state, u8* digest)
{
    if (!digest)
        return;
    for (int i = 0; i < 5; ++i)
        StoreBE32(digest + 4 * i, state[i]);
}

void SHA1FastCopy(sSHA1FastCtx* dst, const sSHA1FastCtx* src)
{
    memcpy(dst->state, src->state, sizeof dst->state);
    dst->blocksLow = src->blocksLow;
    dst->blocksHigh = src->blocksHigh;
    dst->buffered = src->buffered;
    memcpy(dst->buffer, src->buffer, src->buffered);
}

void SHA1Digest(const void* data, u8* digest, u32 length)
{
    sSHA1Ctx ctx;
    SHA1Init(&ctx);
    SHA1Update(&ctx, data, length);
    SHA1Final(&ctx, digest);
    CryptoWipe(&ctx, sizeof ctx);
}

void SHA1OneShot(const void* data, u8* digest, u32 length)
{
    sSHA1FastCtx ctx;
    SHA1FastInit(&ctx);
    SHA1FastUpdate(&ctx, data, TextLength(data, length));
    SHA1FastFinal(&ctx);
    SHA1FastDigest(ctx.state, digest);
    CryptoWipe(&ctx, sizeof ctx);
}

void HMACSHA1(const void* message, u64 messageLength, const void* key, i64 keyLength, u8* digest)
{
    u8 k[64] = {0};
    u8 block[64];
    if (keyLength > 64) {
        sSHA1Ctx kc;
        SHA1Init(&kc);
        const u8* kp = (const u8*)key;
        for (i64 left = keyLength; left > 0;) {
            u32 n = left > 0x40000000 ? 0x40000000u : (u32)left;
            SHA1Update(&kc, kp, n);
            kp += n;
            left -= n;
        }
        SHA1Final(&kc, k);
        CryptoWipe(&kc, sizeof kc);
    } else if (keyLength > 0) {
        memcpy(k, key, (size_t)keyLength);
    }
    sSHA1Ctx ctx;
    for (int i = 0; i < 64; ++i)
        block[i] = k[i] ^ 0x36;
    SHA1Init(&ctx);
    SHA1Update(&ctx, block, 64);
    const u8* mp = (const u8*)message;
    for (u64 left = messageLength; left > 0;) {
        u32 n = left > 0x40000000u ? 0x40000000u : (u32)left;
        SHA1Update(&ctx, mp, n);
        mp += n;
        left -= n;
    }
    SHA1Final(&ctx, digest);
    for (int i = 0; i < 64; ++i)
        block[i] = k[i] ^ 0x5C;
    SHA1Init(&ctx);
    SHA1Update(&ctx, block, 64);
    SHA1Update(&ctx, digest, 20);
    SHA1Final(&ctx, digest);
    CryptoWipe(&ctx, sizeof ctx);
    CryptoWipe(k, sizeof k);
    CryptoWipe(block, sizeof block);
}
