/*
 * Computes SHA-1 and HMAC-SHA1. The byte-wise context feeds SHA1Transform one byte at a time,
 * padding included, while the word-wise one buffers only the ends of its input and sends whole
 * blocks to SHA1Blocks, which picks the processor's SHA instructions or SHA1FastTransform at run
 * time. Both start from kSHA1Init and expect Init, then updates, then Final, with a new Init
 * before reuse, since Final runs the padding through the state. Working copies of the message are
 * wiped in most paths, because under HMAC they hold key bytes.
 */
#include "sha1.h"

#include "byteorder.h"
#include "hwaccel.h"
#include "wipe.h"

#include <string.h>

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#define KV_SHA1_X86 1
#endif

namespace {

const u32 kSHA1Init[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
// One constant for each twenty rounds. Only SHA1Transform reads them; the SHA1_R macros carry the
// same values as literals.
const u32 kSHA1K[4] = {0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu, 0xCA62C1D6u};

// A length of kHashTextLength is a marker, so data of exactly that many bytes cannot be passed by
// count.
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
        // All five chaining words move down one place; only a is newly computed, and the old b is
        // rotated on its way to c.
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
    // The first sixteen words are the message block itself, which under HMACSHA1 can be the padded
    // key.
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
        // The slot comes from the count before it is raised. Filling slot 63 compresses at once,
        // so a full block never waits in the buffer.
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
    // The bit length is taken first because the padding goes through SHA1Update and raises total
    // too.
    StoreBE64(length, ctx->total * 8);
    static const u8 one = 0x80, zero = 0;
    SHA1Update(ctx, &one, 1);
    // Stops with eight bytes free for the length. After a 3-byte message and 0x80, 52 zeros reach
    // 56; after 60 bytes and 0x80, three zeros finish that block and 56 more lead up to the length
    // in the next.
    while (ctx->total % 64 != 56)
        SHA1Update(ctx, &zero, 1);
    SHA1Update(ctx, length, 8);
    for (int i = 0; i < 5; ++i)
        StoreBE32(digest + 4 * i, ctx->state[i]);
}

// Word-wise SHA-1, unrolled: the sixteen message words live in a ring and
// each round's schedule word is made in place.
// The round macros and their calls are laid out by hand, a group of rounds a row.
// clang-format off
#define SHA1_W(i) (w[(i) & 15] = Rotl32(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i) & 15], 1))
#define SHA1_R0(a, b, c, d, e, i) e += ((b & (c ^ d)) ^ d) + w[i] + 0x5A827999u + Rotl32(a, 5); b = Rotl32(b, 30);
// From round 16 on, SHA1_W overwrites slot i & 15, which still holds word i - 16; offsets 13, 8
// and 2 modulo 16 reach words i - 3, i - 8 and i - 14. It has a side effect, so a round must
// expand it exactly once and in order.
#define SHA1_R1(a, b, c, d, e, i) e += ((b & (c ^ d)) ^ d) + SHA1_W(i) + 0x5A827999u + Rotl32(a, 5); b = Rotl32(b, 30);
#define SHA1_R2(a, b, c, d, e, i) e += (b ^ c ^ d) + SHA1_W(i) + 0x6ED9EBA1u + Rotl32(a, 5); b = Rotl32(b, 30);
#define SHA1_R3(a, b, c, d, e, i) e += (((b | c) & d) | (b & c)) + SHA1_W(i) + 0x8F1BBCDCu + Rotl32(a, 5); b = Rotl32(b, 30);
#define SHA1_R4(a, b, c, d, e, i) e += (b ^ c ^ d) + SHA1_W(i) + 0xCA62C1D6u + Rotl32(a, 5); b = Rotl32(b, 30);
// Each round changes only e and b, and the next call shifts the names instead of moving values.
// After five rounds the names are back in place, so the groups can be chained.
#define SHA1_FIVE(R, i) \
    R(a, b, c, d, e, (i) + 0) R(e, a, b, c, d, (i) + 1) R(d, e, a, b, c, (i) + 2) R(c, d, e, a, b, (i) + 3) R(b, c, d, e, a, (i) + 4)

void SHA1FastTransform(u32* state, const u32* words)
{
    u32 w[16];
    // The ring is overwritten as the rounds go, so the caller's words are copied first.
    memcpy(w, words, sizeof w);
    u32 a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    // Rounds 0 to 15 read the loaded words. Round 16 is the first to make a new one, so the fourth
    // group of five is written out with both macros.
    SHA1_FIVE(SHA1_R0, 0) SHA1_FIVE(SHA1_R0, 5) SHA1_FIVE(SHA1_R0, 10)
    SHA1_R0(a, b, c, d, e, 15) SHA1_R1(e, a, b, c, d, 16) SHA1_R1(d, e, a, b, c, 17)
    SHA1_R1(c, d, e, a, b, 18) SHA1_R1(b, c, d, e, a, 19)
    SHA1_FIVE(SHA1_R2, 20) SHA1_FIVE(SHA1_R2, 25) SHA1_FIVE(SHA1_R2, 30) SHA1_FIVE(SHA1_R2, 35)
    SHA1_FIVE(SHA1_R3, 40) SHA1_FIVE(SHA1_R3, 45) SHA1_FIVE(SHA1_R3, 50) SHA1_FIVE(SHA1_R3, 55)
    SHA1_FIVE(SHA1_R4, 60) SHA1_FIVE(SHA1_R4, 65) SHA1_FIVE(SHA1_R4, 70) SHA1_FIVE(SHA1_R4, 75)
    state[0] += a;
    // clang-format on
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

#ifdef KV_SHA1_X86
// The same compression with the SHA extensions: the words A..D in one
// register (A in the top lane), E beside them in the top lane of another;
// each group of four rounds takes the next four schedule words, made from
// the four groups before with the message instructions.
__attribute__((target("sha,sse4.1,ssse3"))) void SHA1BlocksNI(u32* state, const u8* data, size_t blocks)
{
    // Reverses all sixteen bytes, which decodes the big-endian words and puts the earliest one in
    // the top lane, where the SHA-1 instructions expect it.
    const __m128i mask = _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)state), 0x1B);
    __m128i e0 = _mm_set_epi32((int)state[4], 0, 0, 0);
    for (; blocks; --blocks, data += 64) {
        const __m128i saveAbcd = abcd, saveE = e0;
        __m128i msg[4];
        __m128i e = e0, before = abcd;
#pragma GCC unroll 20
        for (int g = 0; g < 20; ++g) {
            // Groups 0 to 3 load the message. Each later group replaces the oldest four words:
            // group 4 makes words 16 to 19 over words 0 to 3.
            if (g < 4)
                msg[g] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(data + 16 * g)), mask);
            else
                msg[g & 3] = _mm_sha1msg2_epu32(
                    _mm_xor_si128(_mm_sha1msg1_epu32(msg[g & 3], msg[(g + 1) & 3]), msg[(g + 2) & 3]),
                    msg[(g + 3) & 3]);
            // E of this group: the saved E plus the words for the first
            // group, the rotated A of the group before for the others.
            e = g == 0 ? _mm_add_epi32(e, msg[0]) : _mm_sha1nexte_epu32(before, msg[g & 3]);
            // Kept from before the rounds, because the next group derives its E from this A.
            before = abcd;
            // The round function number must be a compile-time constant, hence one call for each
            // value. Five groups make twenty rounds: group 7 covers rounds 28 to 31 and takes
            // function 1.
            switch (g / 5) {
            case 0:
                abcd = _mm_sha1rnds4_epu32(abcd, e, 0);
                break;
            case 1:
                abcd = _mm_sha1rnds4_epu32(abcd, e, 1);
                break;
            case 2:
                abcd = _mm_sha1rnds4_epu32(abcd, e, 2);
                break;
            default:
                abcd = _mm_sha1rnds4_epu32(abcd, e, 3);
                break;
            }
        }
        // The last E is the rotated A from before the final group; the instruction adds the E
        // saved at the start of the block in the same step.
        e0 = _mm_sha1nexte_epu32(before, saveE);
        abcd = _mm_add_epi32(abcd, saveAbcd);
    }
    _mm_storeu_si128((__m128i*)state, _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = (u32)_mm_extract_epi32(e0, 3);
}
#endif

void SHA1Blocks(u32* state, const u8* data, size_t blocks)
{
#ifdef KV_SHA1_X86
    if (CryptoHardwareFeatures() & kCryptoHwSHA) {
        SHA1BlocksNI(state, data, blocks);
        return;
    }
#endif
    u32 w[16];
    for (; blocks; --blocks, data += 64) {
        for (int i = 0; i < 16; ++i)
            w[i] = LoadBE32(data + 4 * i);
        SHA1FastTransform(state, w);
    }
    CryptoWipe(w, sizeof w);
}

void SHA1FastInit(sSHA1FastCtx* ctx)
{
    memcpy(ctx->state, kSHA1Init, sizeof ctx->state);
    ctx->blocksLow = 0;
    ctx->blocksHigh = 0;
    memset(ctx->buffer, 0, sizeof ctx->buffer);
    ctx->buffered = 0;
}

// Counts the block but leaves the buffer alone, so bytes already waiting there would be hashed
// after this block.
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
    // Waiting bytes must be completed first to keep the input in order; if the block is still not
    // full, nothing is compressed.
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
    if (length >= 64) {
        const u32 blocks = length / 64;
        // A sum below the number added has wrapped: 0xFFFFFFFF + 2 gives 1, and the carry goes to
        // blocksHigh.
        if ((ctx->blocksLow += blocks) < blocks)
            ++ctx->blocksHigh;
        SHA1Blocks(ctx->state, p, blocks);
        p += 64 * blocks;
        length -= 64 * blocks;
    }
    if (length) {
        memcpy(ctx->buffer, p, length);
        ctx->buffered = length;
    }
}

void SHA1FastFinal(sSHA1FastCtx* ctx)
{
    // A block is 512 bits, hence the shift by 9. One block and 10 buffered bytes give 512 + 80 =
    // 592.
    u64 bits = (((u64)ctx->blocksHigh << 32 | ctx->blocksLow) << 9) + (u64)ctx->buffered * 8;
    u32 n = ctx->buffered;
    ctx->buffer[n++] = 0x80;
    // Zeros up to a word boundary let the buffer be read as whole words without picking up old
    // bytes.
    while (n % 4)
        ctx->buffer[n++] = 0;
    u32 w[16];
    u32 used = n / 4;
    for (u32 i = 0; i < used; ++i)
        w[i] = LoadBE32(ctx->buffer + 4 * i);
    for (u32 i = used; i < 16; ++i)
        w[i] = 0;
    // Words 14 and 15 belong to the length. With 55 buffered bytes 14 words are used and it fits;
    // with 56 the marker falls in word 14, so a second block is needed.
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
    // Only the waiting bytes are copied; whatever lies beyond buffered is overwritten before it is
    // read.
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
    // A key longer than a block is replaced by its 20-byte digest; one of exactly 64 bytes is used
    // as it is. The rest of k stays zero.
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
    // The first write to digest comes after the whole message was read, which is why the two may
    // overlap.
    SHA1Final(&ctx, digest);
    for (int i = 0; i < 64; ++i)
        block[i] = k[i] ^ 0x5C;
    SHA1Init(&ctx);
    SHA1Update(&ctx, block, 64);
    // The inner digest is absorbed here before SHA1Final overwrites it with the result.
    SHA1Update(&ctx, digest, 20);
    SHA1Final(&ctx, digest);
    CryptoWipe(&ctx, sizeof ctx);
    CryptoWipe(k, sizeof k);
    CryptoWipe(block, sizeof block);
}
