/*
 * Computes SHA-256, SHA-384 and SHA-512 and their HMACs. Each context holds chaining words, a
 * partial block and a byte count; its update tops up the partial block, compresses whole blocks
 * straight from the input and keeps the rest, and its final pads through PadAndCompress. SHA-256
 * picks the SHA instructions or the portable rounds at run time. The wide context serves both
 * longer hashes with a 128-bit count. The order is Init, updates, Final, then Init again before
 * reuse, since Final changes both state and buffer.
 */
#include "sha2.h"

#include "byteorder.h"
#include "hwaccel.h"
#include "wipe.h"

#include <string.h>

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#define KV_SHA_X86 1
#endif

#include "sha2_tables.inc"

namespace {

// ---- SHA-256 compression, unrolled; the schedule lives in a ring of 16.

// The big sigmas as nested rotations: fewer register copies than three
// separate rotations of the same word.
#define S256_BS0(x) Rotr32((x) ^ Rotr32((x) ^ Rotr32(x, 9), 11), 2)
// The rotations add up from the inside out: 6, 6 + 5 = 11 and 11 + 14 = 25. In the same way
// S256_BS0 rotates by 2, 13 and 22.
#define S256_BS1(x) Rotr32((x) ^ Rotr32((x) ^ Rotr32(x, 14), 5), 6)
#define S256_SS0(x) (Rotr32(x, 7) ^ Rotr32(x, 18) ^ ((x) >> 3))
#define S256_SS1(x) (Rotr32(x, 17) ^ Rotr32(x, 19) ^ ((x) >> 10))
// Takes the bit of y where x is set and that of z elsewhere. It works on either word size, so the
// SHA-512 and SHA-384 rounds use it too.
#define S256_CH(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// Used by the 64-bit rounds; S256_R computes the same majority from ab and bc.
#define S256_MAJ(x, y, z) (((x) & (y)) | ((z) & ((x) | (y))))
// The round macros and their calls are laid out by hand, a group of rounds a row.
// clang-format off
#define S256_W(i)                                                                                          \
    ((i) < 16 ? w[(i) & 15]                                                                                \
              : (w[(i) & 15] += S256_SS1(w[((i) - 2) & 15]) + w[((i) - 7) & 15] + S256_SS0(w[((i) - 15) & 15])))
// Maj(a, b, c) = b ^ ((a ^ b) & (b ^ c)), and this round's a ^ b is the next
// round's b ^ c.
#define S256_R(a, b, c, d, e, f, g, h, i)                                        \
    t = h + S256_BS1(e) + S256_CH(e, f, g) + kSHA256K[i] + S256_W(i);            \
    d += t;                                                                      \
    ab = a ^ b;                                                                  \
    h = t + S256_BS0(a) + (b ^ (ab & bc));                                       \
    bc = ab;
// A round writes only d and h, which become the next round's e and a, so the names shift by one
// each time. After eight rounds they are back in place and the groups can be chained.
#define S256_R8(i)                              \
    S256_R(a, b, c, d, e, f, g, h, (i) + 0)     \
    S256_R(h, a, b, c, d, e, f, g, (i) + 1)     \
    S256_R(g, h, a, b, c, d, e, f, (i) + 2)     \
    S256_R(f, g, h, a, b, c, d, e, (i) + 3)     \
    S256_R(e, f, g, h, a, b, c, d, (i) + 4)     \
    S256_R(d, e, f, g, h, a, b, c, (i) + 5)     \
    S256_R(c, d, e, f, g, h, a, b, (i) + 6)     \
    S256_R(b, c, d, e, f, g, h, a, (i) + 7)

void SHA256BlocksPortable(u32* state, const u8* data, size_t blocks)
{
    // Holds the last sixteen schedule words. S256_W adds into slot i & 15, which still holds word
    // i - 16, so each round must expand it exactly once and in order.
    u32 w[16];
    for (; blocks; --blocks, data += 64) {
        for (int i = 0; i < 16; ++i)
            w[i] = LoadBE32(data + 4 * i);
        u32 a = state[0], b = state[1], c = state[2], d = state[3];
        // bc starts as b ^ c for the first round; after that each round hands on its own a ^ b.
        u32 e = state[4], f = state[5], g = state[6], h = state[7], t, ab, bc = b ^ c;
        S256_R8(0) S256_R8(8) S256_R8(16) S256_R8(24) S256_R8(32) S256_R8(40) S256_R8(48) S256_R8(56)
        state[0] += a;
        // clang-format on
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
    // The ring is derived from the message, which under HMAC includes key material.
    CryptoWipe(w, sizeof w);
}

#ifdef KV_SHA_X86
// The same compression with the SHA extensions: the state is kept as the
// halves ABEF and CDGH that the round instruction works on.
__attribute__((target("sha,sse4.1,ssse3"))) void SHA256BlocksNI(u32* state, const u8* data, size_t blocks)
{
    // Swaps the bytes within each 32-bit word and keeps the word order, turning big-endian input
    // into native words.
    const __m128i mask = _mm_set_epi64x(0x0C0D0E0F08090A0BLL, 0x0405060700010203LL);
    __m128i tmp = _mm_loadu_si128((const __m128i*)&state[0]);
    __m128i s1 = _mm_loadu_si128((const __m128i*)&state[4]);
    // The shuffles give B A D C and H G F E from the low lane up. Joining their halves makes s0
    // hold A B E F and s1 hold C D G H, read from the top lane down.
    tmp = _mm_shuffle_epi32(tmp, 0xB1);
    s1 = _mm_shuffle_epi32(s1, 0x1B);
    __m128i s0 = _mm_alignr_epi8(tmp, s1, 8);
    s1 = _mm_blend_epi16(s1, tmp, 0xF0);
    for (; blocks; --blocks, data += 64) {
        __m128i save0 = s0, save1 = s1;
        __m128i msg[4];
#pragma GCC unroll 16
        // Each pass does four rounds, two per instruction, with msg as a ring of the last sixteen
        // schedule words.
        for (int g = 0; g < 16; ++g) {
            if (g < 4)
                msg[g] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(data + 16 * g)), mask);
            __m128i m = _mm_add_epi32(msg[g & 3], _mm_loadu_si128((const __m128i*)&kSHA256K[4 * g]));
            // Two rounds turn the old ABEF into the new CDGH, so only one register is computed and
            // the two trade roles. The second call below trades them back.
            s1 = _mm_sha256rnds2_epu32(s1, s0, m);
            // Finishes the four words of group g + 1: the slot already went through the msg1 step,
            // the alignr adds the words seven places back, and msg2 adds the last term. g = 3
            // makes words 16 to 19 and g = 14 makes 60 to 63.
            if (g >= 3 && g < 15) {
                __m128i x = _mm_add_epi32(msg[(g + 1) & 3], _mm_alignr_epi8(msg[g & 3], msg[(g + 3) & 3], 4));
                msg[(g + 1) & 3] = _mm_sha256msg2_epu32(x, msg[g & 3]);
            }
            // The round instruction reads its two words from the low half, so the upper pair is
            // moved down.
            m = _mm_shuffle_epi32(m, 0x0E);
            s0 = _mm_sha256rnds2_epu32(s0, s1, m);
            // Starts the words of group g + 3 in the slot of group g - 1. It must come after the
            // schedule step above, which still reads that slot's original words.
            if (g >= 1 && g < 13)
                msg[(g + 3) & 3] = _mm_sha256msg1_epu32(msg[(g + 3) & 3], msg[g & 3]);
        }
        s0 = _mm_add_epi32(s0, save0);
        s1 = _mm_add_epi32(s1, save1);
    }
    // Undoes the arrangement made on entry, so that the words go back in the order A to D and E to
    // H.
    tmp = _mm_shuffle_epi32(s0, 0x1B);
    s1 = _mm_shuffle_epi32(s1, 0xB1);
    s0 = _mm_blend_epi16(tmp, s1, 0xF0);
    s1 = _mm_alignr_epi8(s1, tmp, 8);
    _mm_storeu_si128((__m128i*)&state[0], s0);
    _mm_storeu_si128((__m128i*)&state[4], s1);
}
#endif

// Every SHA-256 compression in the contexts passes through here. Both paths take and leave state
// in the same word order, so they can be mixed within one message.
void SHA256Blocks(u32* state, const u8* data, size_t blocks)
{
#ifdef KV_SHA_X86
    if (CryptoHardwareFeatures() & kCryptoHwSHA) {
        SHA256BlocksNI(state, data, blocks);
        return;
    }
#endif
    SHA256BlocksPortable(state, data, blocks);
}

// ---- SHA-512 compression: unrolled for SHA-512, a loop for SHA-384.

#define S512_BS0(x) (Rotr64(x, 28) ^ Rotr64(x, 34) ^ Rotr64(x, 39))
#define S512_BS1(x) (Rotr64(x, 14) ^ Rotr64(x, 18) ^ Rotr64(x, 41))
#define S512_SS0(x) (Rotr64(x, 1) ^ Rotr64(x, 8) ^ ((x) >> 7))
#define S512_SS1(x) (Rotr64(x, 19) ^ Rotr64(x, 61) ^ ((x) >> 6))
// The round macros and their calls are laid out by hand, a group of rounds a row.
// clang-format off
#define S512_W(i)                                                                                          \
    ((i) < 16 ? w[(i) & 15]                                                                                \
              : (w[(i) & 15] += S512_SS1(w[((i) - 2) & 15]) + w[((i) - 7) & 15] + S512_SS0(w[((i) - 15) & 15])))
// Same register scheme as S256_R, with 64-bit sigmas and the plain majority, so it needs no ab and
// bc carried between rounds.
#define S512_R(a, b, c, d, e, f, g, h, i)                                        \
    t = h + S512_BS1(e) + S256_CH(e, f, g) + kSHA512K[i] + S512_W(i);            \
    d += t;                                                                      \
    h = t + S512_BS0(a) + S256_MAJ(a, b, c);
#define S512_R8(i)                              \
    S512_R(a, b, c, d, e, f, g, h, (i) + 0)     \
    S512_R(h, a, b, c, d, e, f, g, (i) + 1)     \
    S512_R(g, h, a, b, c, d, e, f, (i) + 2)     \
    S512_R(f, g, h, a, b, c, d, e, (i) + 3)     \
    S512_R(e, f, g, h, a, b, c, d, (i) + 4)     \
    S512_R(d, e, f, g, h, a, b, c, (i) + 5)     \
    S512_R(c, d, e, f, g, h, a, b, (i) + 6)     \
    S512_R(b, c, d, e, f, g, h, a, (i) + 7)

void SHA512Transform(u64* state, const u8* block)
{
    u64 w[16];
    for (int i = 0; i < 16; ++i)
        w[i] = LoadBE64(block + 8 * i);
    u64 a = state[0], b = state[1], c = state[2], d = state[3];
    u64 e = state[4], f = state[5], g = state[6], h = state[7], t;
    // Ten groups of eight make the 80 rounds; the ring works as in SHA-256, with S512_W updating
    // it in place.
    S512_R8(0) S512_R8(8) S512_R8(16) S512_R8(24) S512_R8(32)
    S512_R8(40) S512_R8(48) S512_R8(56) S512_R8(64) S512_R8(72)
    state[0] += a;
    // clang-format on
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
    CryptoWipe(w, sizeof w);
}

// The same compression as SHA512Transform, written as a loop over a full 80-word schedule. Only
// the sSHA384Ctx functions use it; SHA-384 in the wide context runs on SHA512Transform.
void SHA384Transform(u64* state, const u8* block)
{
    u64 w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = LoadBE64(block + 8 * i);
    for (int i = 16; i < 80; ++i)
        w[i] = S512_SS1(w[i - 2]) + w[i - 7] + S512_SS0(w[i - 15]) + w[i - 16];
    u64 v[8];
    memcpy(v, state, sizeof v);
    for (int i = 0; i < 80; ++i) {
        u64 t1 = v[7] + S512_BS1(v[4]) + S256_CH(v[4], v[5], v[6]) + kSHA512K[i] + w[i];
        u64 t2 = S512_BS0(v[0]) + S256_MAJ(v[0], v[1], v[2]);
        // Moves a to g one place down, so v[4] now holds the old d and adding t1 makes the new e.
        // t1 and t2 must be computed before the move.
        memmove(v + 1, v, 7 * sizeof(u64));
        v[4] += t1;
        v[0] = t1 + t2;
    }
    for (int i = 0; i < 8; ++i)
        state[i] += v[i];
    CryptoWipe(w, sizeof w);
    CryptoWipe(v, sizeof v);
}

// Only SHA256OneShot resolves the text marker through this; the other one-call functions here take
// length as a plain count.
u32 TextLength(const void* data, u32 length)
{
    return length == kHashTextLength ? (u32)strlen((const char*)data) : length;
}

// Pads a block-wise buffer: 0x80, zeros up to the length field (the tail of
// the block, lenBytes long), the big-endian bit length in `bits` (already
// laid out as lenBytes bytes); compresses through `transform`.
template <class State, class Fn>
void PadAndCompress(State* state, u8* buffer, u32 blockSize, u32 used, const u8* bits, u32 lenBytes, Fn transform)
{
    // Callers pass used below blockSize, since their updates never leave a full block waiting, so
    // the marker always has room.
    buffer[used++] = 0x80;
    // If the marker leaves no room for the length, this block is finished with zeros and the
    // length goes into another. With 64-byte blocks and an 8-byte length, 55 waiting bytes fit in
    // one block and 56 need two.
    if (used > blockSize - lenBytes) {
        memset(buffer + used, 0, blockSize - used);
        transform(state, buffer);
        used = 0;
    }
    memset(buffer + used, 0, blockSize - lenBytes - used);
    memcpy(buffer + blockSize - lenBytes, bits, lenBytes);
    transform(state, buffer);
}

// Feeds a u64 length through an update that takes u32 lengths.
template <class Ctx, class Fn>
void UpdateLong(Ctx* ctx, const void* data, u64 length, Fn update)
{
    const u8* p = (const u8*)data;
    while (length) {
        // The pieces stay well within u32. A zero length makes no call at all, so data is not
        // looked at then.
        u32 n = length > 0x40000000u ? 0x40000000u : (u32)length;
        update(ctx, p, n);
        p += n;
        length -= n;
    }
}

} // namespace

// ---- SHA-256

void SHA256Init(sSHA256Ctx* ctx)
{
    ctx->totalLow = 0;
    ctx->totalHigh = 0;
    memcpy(ctx->state, kSHA256Init, sizeof ctx->state);
    memset(ctx->buffer, 0, sizeof ctx->buffer);
}

void SHA256UpdateCore(sSHA256Ctx* ctx, const void* data, u32 length)
{
    const u8* p = (const u8*)data;
    // Read before the count is raised, since the low six bits of the count are the only record of
    // how many bytes wait.
    u32 used = ctx->totalLow & 63;
    ctx->totalLow += length;
    // A sum below the number added has wrapped, so one is carried into the high word.
    if (ctx->totalLow < length)
        ++ctx->totalHigh;
    // For example, 50 waiting bytes and 100 new ones: 14 complete the block, 64 are compressed
    // straight from the input and 22 are kept, which matches 150 & 63.
    if (used) {
        u32 take = 64 - used;
        if (take > length) {
            memcpy(ctx->buffer + used, p, length);
            return;
        }
        memcpy(ctx->buffer + used, p, take);
        SHA256Blocks(ctx->state, ctx->buffer, 1);
        p += take;
        length -= take;
    }
    if (length >= 64) {
        SHA256Blocks(ctx->state, p, length / 64);
        p += length & ~63u;
        length &= 63;
    }
    if (length)
        memcpy(ctx->buffer, p, length);
}

// Handles an empty update here, so the core is not entered with nothing to hash.
void SHA256Update(sSHA256Ctx* ctx, const void* data, u32 length)
{
    if (length)
        SHA256UpdateCore(ctx, data, length);
}

void SHA256Final(sSHA256Ctx* ctx, u8* digest)
{
    u8 bits[8];
    // Turns the byte count into bits across two words. A count of 0x20000000 bytes shifts out of
    // the low word and leaves 1 in the high one.
    StoreBE32(bits, (ctx->totalHigh << 3) | (ctx->totalLow >> 29));
    StoreBE32(bits + 4, ctx->totalLow << 3);
    PadAndCompress(ctx->state, ctx->buffer, 64, ctx->totalLow & 63, bits, 8,
                   [](u32* s, const u8* b) { SHA256Blocks(s, b, 1); });
    for (int i = 0; i < 8; ++i)
        StoreBE32(digest + 4 * i, ctx->state[i]);
}

void SHA256Digest(const void* data, u8* digest, u32 length)
{
    sSHA256Ctx ctx;
    SHA256Init(&ctx);
    SHA256Update(&ctx, data, length);
    SHA256Final(&ctx, digest);
    // The context still holds chaining words and the last block of the message.
    CryptoWipe(&ctx, sizeof ctx);
}

void SHA256OneShot(const void* data, u8* digest, u32 length)
{
    SHA256Digest(data, digest, TextLength(data, length));
}

// ---- SHA-384

int SHA384Init(sSHA384Ctx* ctx)
{
    ctx->totalLow = 0;
    ctx->totalHigh = 0;
    memcpy(ctx->state, kSHA384Init, sizeof ctx->state);
    memset(ctx->buffer, 0, sizeof ctx->buffer);
    return 0;
}

int SHA384Update(sSHA384Ctx* ctx, const void* data, u32 length)
{
    // Returns 1 for null data even when length is 0, as this test comes first; 0 means success.
    // The SHA-256 and SHA-512 updates have no status to return.
    if (!data)
        return 1;
    if (!length)
        return 0;
    const u8* p = (const u8*)data;
    u32 used = (u32)(ctx->totalLow & 127);
    // The count is 128 bits in two halves, and its low seven bits tell how many bytes wait in the
    // 128-byte buffer.
    ctx->totalLow += length;
    if (ctx->totalLow < length)
        ++ctx->totalHigh;
    if (used) {
        u32 take = 128 - used;
        if (take > length) {
            memcpy(ctx->buffer + used, p, length);
            return 0;
        }
        memcpy(ctx->buffer + used, p, take);
        SHA384Transform(ctx->state, ctx->buffer);
        p += take;
        length -= take;
    }
    for (; length >= 128; p += 128, length -= 128)
        SHA384Transform(ctx->state, p);
    if (length)
        memcpy(ctx->buffer, p, length);
    return 0;
}

int SHA384Final(sSHA384Ctx* ctx, u8* digest)
{
    // Refused before the context is touched, so the caller can still finish it with a proper
    // output.
    if (!digest)
        return 1;
    u8 bits[16];
    // The three bits shifted out of the low half move into the high one, giving a 16-byte
    // big-endian bit length.
    StoreBE64(bits, (ctx->totalHigh << 3) | (ctx->totalLow >> 61));
    StoreBE64(bits + 8, ctx->totalLow << 3);
    PadAndCompress(ctx->state, ctx->buffer, 128, (u32)(ctx->totalLow & 127), bits, 16, SHA384Transform);
    // Only six of the eight chaining words are written, which makes the 48-byte digest.
    for (int i = 0; i < 6; ++i)
        StoreBE64(digest + 8 * i, ctx->state[i]);
    return 0;
}

int SHA384Compute(const void* data, u32 length, u8* digest)
{
    sSHA384Ctx ctx;
    SHA384Init(&ctx);
    int status = SHA384Update(&ctx, data, length);
    // Final runs only after a successful update, so on null data digest is left unwritten. The
    // wipe happens either way.
    if (status == 0)
        status = SHA384Final(&ctx, digest);
    CryptoWipe(&ctx, sizeof ctx);
    return status;
}

int SHA384OneShot(const void* data, u8* digest, u32 length)
{
    return SHA384Compute(data, length, digest);
}

// ---- SHA-512

void SHA512Init(sSHA512Ctx* ctx)
{
    memcpy(ctx->state, kSHA512Init, sizeof ctx->state);
    memset(ctx->buffer, 0, sizeof ctx->buffer);
    ctx->total = 0;
}

void SHA512Update(sSHA512Ctx* ctx, const void* data, u64 length)
{
    if (!length)
        return;
    const u8* p = (const u8*)data;
    u32 used = (u32)((u64)ctx->total & 127);
    // total is signed, so the sum is made in u64, where wrapping is well defined.
    ctx->total = (i64)((u64)ctx->total + length);
    if (used) {
        u32 take = 128 - used;
        if (take > length) {
            memcpy(ctx->buffer + used, p, (size_t)length);
            return;
        }
        memcpy(ctx->buffer + used, p, take);
        SHA512Transform(ctx->state, ctx->buffer);
        p += take;
        length -= take;
    }
    for (; length >= 128; p += 128, length -= 128)
        SHA512Transform(ctx->state, p);
    if (length)
        memcpy(ctx->buffer, p, (size_t)length);
}

void SHA512Final(sSHA512Ctx* ctx, u8* digest)
{
    u8 bits[16] = {0};
    // The length field has 16 bytes: the count in bits fills the last eight and the first eight
    // stay zero.
    StoreBE64(bits + 8, (u64)ctx->total << 3);
    PadAndCompress(ctx->state, ctx->buffer, 128, (u32)((u64)ctx->total & 127), bits, 16, SHA512Transform);
    for (int i = 0; i < 8; ++i)
        StoreBE64(digest + 8 * i, ctx->state[i]);
}

void SHA512Compute(const void* data, u64 length, u8* digest)
{
    sSHA512Ctx ctx;
    SHA512Init(&ctx);
    SHA512Update(&ctx, data, length);
    SHA512Final(&ctx, digest);
    CryptoWipe(&ctx, sizeof ctx);
}

void SHA512Digest(const void* data, u8* digest, u64 length)
{
    SHA512Compute(data, length, digest);
}

void SHA512OneShot(const void* data, u8* digest, u32 length)
{
    SHA512Compute(data, length, digest);
}

// ---- SHA-512 and SHA-384 with the wide count

void SHA512WideInit(sSHA512WideCtx* ctx)
{
    memcpy(ctx->state, kSHA512Init, sizeof ctx->state);
    memset(ctx->buffer, 0, sizeof ctx->buffer);
    ctx->buffered = 0;
    memset(ctx->total, 0, sizeof ctx->total);
}

void SHA384WideInit(sSHA512WideCtx* ctx)
{
    // Sets up the count and buffer, then replaces the starting state. The order matters, because
    // SHA512WideInit writes its own state.
    SHA512WideInit(ctx);
    memcpy(ctx->state, kSHA384Init, sizeof ctx->state);
}

void SHA512WideUpdate(sSHA512WideCtx* ctx, const void* data, u32 length)
{
    if (!length)
        return;
    // Adds the length to four 32-bit parts, lowest first, and goes on only while there is a carry.
    // 0xFFFFFFF0 + 0x20 leaves 0x10, which is below 0x20, so 1 goes into the next part.
    u32 add = length;
    for (int i = 0; i < 4 && add; ++i) {
        ctx->total[i] += add;
        add = ctx->total[i] < add ? 1 : 0;
    }
    const u8* p = (const u8*)data;
    // The number of waiting bytes is kept in buffered instead of being derived from the count, so
    // each path here must update it.
    if (ctx->buffered) {
        u32 take = 128 - ctx->buffered;
        if (take > length) {
            memcpy(ctx->buffer + ctx->buffered, p, length);
            ctx->buffered += length;
            return;
        }
        memcpy(ctx->buffer + ctx->buffered, p, take);
        SHA512Transform(ctx->state, ctx->buffer);
        ctx->buffered = 0;
        p += take;
        length -= take;
    }
    for (; length >= 128; p += 128, length -= 128)
        SHA512Transform(ctx->state, p);
    if (length) {
        memcpy(ctx->buffer, p, length);
        ctx->buffered = length;
    }
}

void SHA512WideFinal(sSHA512WideCtx* ctx, u8* digest)
{
    // The bit count is the 128-bit byte count shifted by three.
    u8 bits[16];
    for (int i = 0; i < 4; ++i) {
        // Each part takes the top three bits of the part below it. Part 0 lands in the last four
        // bytes and part 3 in the first four, as big-endian order needs.
        u32 v = (ctx->total[i] << 3) | (i ? ctx->total[i - 1] >> 29 : 0);
        StoreBE32(bits + 12 - 4 * i, v);
    }
    PadAndCompress(ctx->state, ctx->buffer, 128, ctx->buffered, bits, 16, SHA512Transform);
    for (int i = 0; i < 8; ++i)
        StoreBE64(digest + 8 * i, ctx->state[i]);
}

void SHA384WideFinal(sSHA512WideCtx* ctx, u8* digest)
{
    // SHA512WideFinal writes 64 bytes, more than the caller's 48-byte output has to hold, so the
    // result is cut through a local buffer. The dropped 16 bytes are not part of the digest and
    // are wiped.
    u8 full[64];
    SHA512WideFinal(ctx, full);
    memcpy(digest, full, 48);
    CryptoWipe(full, sizeof full);
}

// ---- HMAC

namespace {

// The hash as HMAC sees it: context type, block and digest sizes, and three calls of one shape.
// SHA-256 takes u32 lengths, so its Update goes through UpdateLong.
struct tHMAC256 {
    typedef sSHA256Ctx Ctx;
    enum { kBlock = 64, kDigest = 32 };
    static void Init(Ctx* c) { SHA256Init(c); }
    static void Update(Ctx* c, const void* d, u64 n) { UpdateLong(c, d, n, SHA256Update); }
    static void Final(Ctx* c, u8* out) { SHA256Final(c, out); }
};

struct tHMAC384 {
    typedef sSHA384Ctx Ctx;
    enum { kBlock = 128, kDigest = 48 };
    static void Init(Ctx* c) { SHA384Init(c); }
    static void Update(Ctx* c, const void* d, u64 n)
    {
        // The lambda drops the status of SHA384Update. UpdateLong makes no call for zero length,
        // so an empty message may come with a null pointer.
        UpdateLong(c, d, n, [](Ctx* x, const u8* p, u32 k) { SHA384Update(x, p, k); });
    }
    static void Final(Ctx* c, u8* out) { SHA384Final(c, out); }
};

struct tHMAC512 {
    typedef sSHA512Ctx Ctx;
    enum { kBlock = 128, kDigest = 64 };
    static void Init(Ctx* c) { SHA512Init(c); }
    static void Update(Ctx* c, const void* d, u64 n) { SHA512Update(c, d, n); }
    static void Final(Ctx* c, u8* out) { SHA512Final(c, out); }
};

// Hashes the key block XOR 0x36 followed by the message, then the key block XOR 0x5C followed by
// that inner digest. One context serves all passes, with Init before each.
template <class H>
void HMAC(const void* message, u64 messageLength, const void* key, i64 keyLength, u8* digest)
{
    u8 k[H::kBlock] = {0};
    u8 block[H::kBlock];
    typename H::Ctx ctx;
    // A key longer than a block is replaced by its digest; a key of exactly one block is copied
    // whole. Unused bytes of k stay zero, and a length of zero or less leaves key unread.
    if (keyLength > H::kBlock) {
        H::Init(&ctx);
        H::Update(&ctx, key, (u64)keyLength);
        H::Final(&ctx, k);
    } else if (keyLength > 0) {
        memcpy(k, key, (size_t)keyLength);
    }
    for (int i = 0; i < H::kBlock; ++i)
        block[i] = k[i] ^ 0x36;
    H::Init(&ctx);
    H::Update(&ctx, block, H::kBlock);
    H::Update(&ctx, message, messageLength);
    // The first write to digest, made after key and message have been fully read, so either may
    // share its buffer.
    H::Final(&ctx, digest);
    for (int i = 0; i < H::kBlock; ++i)
        block[i] = k[i] ^ 0x5C;
    H::Init(&ctx);
    H::Update(&ctx, block, H::kBlock);
    // The inner digest goes into the context before Final writes the result over it.
    H::Update(&ctx, digest, H::kDigest);
    H::Final(&ctx, digest);
    // All three hold the key or values derived from it.
    CryptoWipe(&ctx, sizeof ctx);
    CryptoWipe(k, sizeof k);
    CryptoWipe(block, sizeof block);
}

} // namespace

void HMACSHA256(const void* message, u64 messageLength, const void* key, i64 keyLength, u8* digest)
{
    HMAC<tHMAC256>(message, messageLength, key, keyLength, digest);
}

void HMACSHA384(const void* message, u64 messageLength, const void* key, i64 keyLength, u8* digest)
{
    HMAC<tHMAC384>(message, messageLength, key, keyLength, digest);
}

void HMACSHA512(const void* message, u64 messageLength, const void* key, i64 keyLength, u8* digest)
{
    HMAC<tHMAC512>(message, messageLength, key, keyLength, digest);
}
