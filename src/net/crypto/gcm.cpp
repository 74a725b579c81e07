/*
 * Encrypts or decrypts in counter mode and authenticates the ciphertext and the additional data
 * with GHASH, a polynomial hash keyed by H, the encryption of the zero block. GCMSetKey must come
 * first, since it builds the key schedule and the table of multiples of H that both directions
 * read. GCMEncrypt and GCMDecrypt check their arguments and hand the message to ComputeTag, which
 * picks the processor's instructions or the portable code. Either way the order is the same:
 * starting counter block from the IV, additional data, message, lengths, and finally the mask on
 * the tag.
 */
#include "gcm.h"

#include "aes_hw.h"
#include "byteorder.h"
#include "hwaccel.h"
#include "wipe.h"

#include <string.h>

#include "gcm_tables.inc"

sGCMContext::~sGCMContext()
{
    CryptoWipe(table, sizeof table);
}

namespace {

// Longest data one IV may protect: the 32-bit block counter must not wrap
// back to the block that makes the tag.
const u64 kGCMMaxData = ((1ull << 32) - 2) * 16;

// Swaps bit i with bit 7 - i, so 0x01 becomes 0x80 and 0x06 becomes 0x60.
u8 Reverse8(u32 v)
{
    u8 r = 0;
    for (int i = 0; i < 8; ++i)
        if (v & (1u << i))
            r |= (u8)(0x80 >> i);
    return r;
}

// The last four bytes count modulo 2^32 and never carry into the first twelve, as GCM requires.
void Increment32(u8* counter)
{
    StoreBE32(counter + 12, LoadBE32(counter + 12) + 1);
}

bool ParamsOK(const sGCMContext* ctx, const u8* iv, i64 ivLength, const u8* aad, u64 aadLength, const u8* in,
              const u8* out, i64 length, const u8* tag, i64 tagLength)
{
    if (!ctx || !iv || ivLength < 1 || !tag || tagLength < kGCMMinTagLength || tagLength > kGCMMaxTagLength)
        return false;
    // The limit is 68719476704 bytes. With a 12-byte IV the tag uses counter 1 and the data
    // counters 2 to 2^32 - 1, which is 2^32 - 2 blocks. Null buffers are accepted for an empty
    // message, which yields a tag over the additional data alone.
    if (length < 0 || (u64)length > kGCMMaxData || (length > 0 && (!in || !out)))
        return false;
    return aad || aadLength == 0;
}

// ---- portable path: byte table GHASH, block-at-a-time counter mode

void GhashPortable(const sGCMContext* ctx, u8* acc, const u8* data, u64 length)
{
    for (; length >= 16; data += 16, length -= 16) {
        for (int i = 0; i < 16; ++i)
            acc[i] ^= data[i];
        GCMMultiplyH(ctx, acc);
    }
    if (length) {
        // XORing just the bytes present equals padding the block with zeros. A partial block
        // therefore closes its section, and callers may split data over several calls only at
        // multiples of 16.
        for (u64 i = 0; i < length; ++i)
            acc[i] ^= data[i];
        GCMMultiplyH(ctx, acc);
    }
}

void PreCounter(const sGCMContext* ctx, const u8* iv, i64 ivLength, u8* j0)
{
    if (ivLength == 12) {
        memcpy(j0, iv, 12);
        StoreBE32(j0 + 12, 1);
        return;
    }
    memset(j0, 0, 16);
    // An IV of another length is hashed with zero padding, then with a block holding its length in
    // bits: 16 bytes give 128 in the last eight bytes. The counter part can then start anywhere.
    GhashPortable(ctx, j0, iv, (u64)ivLength);
    u8 last[16] = {0};
    StoreBE64(last + 8, (u64)ivLength * 8);
    GhashPortable(ctx, j0, last, 16);
}

void CryptPortable(const sGCMContext* ctx, const u8* j0, const u8* in, u8* out, i64 length, u8* acc, bool encrypt)
{
    u8 counter[16], stream[16];
    memcpy(counter, j0, 16);
    for (i64 at = 0; at < length; at += 16) {
        i64 r = length - at < 16 ? length - at : 16;
        // Incrementing before the first use keeps j0 itself out of the key stream; it is reserved
        // for masking the tag.
        Increment32(counter);
        AESEncryptRaw(counter, stream, &ctx->schedule);
        // GHASH covers ciphertext in both directions. When decrypting it must read the input
        // before the XOR below, which overwrites it if both buffers are the same; when encrypting
        // the ciphertext exists only afterwards.
        if (!encrypt)
            GhashPortable(ctx, acc, in + at, (u64)r);
        for (i64 i = 0; i < r; ++i)
            out[at + i] = in[at + i] ^ stream[i];
        if (encrypt)
            GhashPortable(ctx, acc, out + at, (u64)r);
    }
    CryptoWipe(stream, sizeof stream);
}

#ifdef KV_AES_X86
// ---- AES-NI and PCLMULQDQ path. GHASH works on byte-reversed blocks; the
// 256-bit carry-less product is reduced once per four blocks.

KV_AES_TARGET inline __m128i Reflect(__m128i x)
{
    // Reverses the order of the 16 bytes. Applying it twice restores the block, so it also
    // converts the accumulator back for output.
    return _mm_shuffle_epi8(x, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

// Schoolbook product of two 64-bit halves each: the two cross products are summed and split over
// the boundary between lo and hi. Nothing is reduced here, so several products can be XORed
// together before one Reduce.
KV_AES_TARGET inline void ClMul(__m128i a, __m128i b, __m128i& lo, __m128i& hi)
{
    __m128i t0 = _mm_clmulepi64_si128(a, b, 0x00);
    __m128i t1 = _mm_xor_si128(_mm_clmulepi64_si128(a, b, 0x10), _mm_clmulepi64_si128(a, b, 0x01));
    __m128i t2 = _mm_clmulepi64_si128(a, b, 0x11);
    lo = _mm_xor_si128(t0, _mm_slli_si128(t1, 8));
    hi = _mm_xor_si128(t2, _mm_srli_si128(t1, 8));
}

// Shifts the reflected product left by one bit and reduces it modulo the
// GCM polynomial.
KV_AES_TARGET inline __m128i Reduce(__m128i lo, __m128i hi)
{
    // Shifts all 256 bits left by one. The lanes shift separately, so each lane's top bit is saved
    // and moved to the next lane, and c9 carries the top bit of lo into hi. The shift is needed
    // because the product of two bit-reflected values comes out one place too low.
    __m128i c7 = _mm_srli_epi32(lo, 31), c8 = _mm_srli_epi32(hi, 31);
    lo = _mm_slli_epi32(lo, 1);
    hi = _mm_slli_epi32(hi, 1);
    __m128i c9 = _mm_srli_si128(c7, 12);
    c8 = _mm_slli_si128(c8, 4);
    c7 = _mm_slli_si128(c7, 4);
    lo = _mm_or_si128(lo, c7);
    hi = _mm_or_si128(_mm_or_si128(hi, c8), c9);
    // Folds lo into hi modulo x^128 + x^7 + x^2 + x + 1. The right shifts by 1, 2 and 7 further
    // down work within 32-bit lanes; the left shifts by 31, 30 and 25 supply the bits that cross
    // lanes. The part from the lowest lane must enter lo before those right shifts.
    __m128i a = _mm_xor_si128(_mm_xor_si128(_mm_slli_epi32(lo, 31), _mm_slli_epi32(lo, 30)), _mm_slli_epi32(lo, 25));
    __m128i b = _mm_srli_si128(a, 4);
    lo = _mm_xor_si128(lo, _mm_slli_si128(a, 12));
    __m128i d = _mm_xor_si128(_mm_xor_si128(_mm_srli_epi32(lo, 1), _mm_srli_epi32(lo, 2)), _mm_srli_epi32(lo, 7));
    d = _mm_xor_si128(d, b);
    lo = _mm_xor_si128(lo, d);
    return _mm_xor_si128(hi, lo);
}

KV_AES_TARGET inline __m128i MulH(__m128i x, __m128i h)
{
    __m128i lo, hi;
    ClMul(x, h, lo, hi);
    return Reduce(lo, hi);
}

KV_AES_TARGET inline __m128i LoadPartial(const u8* p, i64 n)
{
    // Copying into a zeroed block avoids reading past the end of the caller's buffer; n must not
    // exceed 16.
    u8 block[16] = {0};
    memcpy(block, p, (size_t)n);
    return _mm_loadu_si128((const __m128i*)block);
}

// GHASH of whole and partial blocks into the reflected accumulator.
KV_AES_TARGET __m128i GhashNI(__m128i acc, __m128i h, const u8* data, u64 length)
{
    for (; length >= 16; data += 16, length -= 16)
        acc = MulH(_mm_xor_si128(acc, Reflect(_mm_loadu_si128((const __m128i*)data))), h);
    if (length)
        acc = MulH(_mm_xor_si128(acc, Reflect(LoadPartial(data, (i64)length))), h);
    return acc;
}

KV_AES_TARGET inline __m128i CounterBlock(__m128i prefix, u32 counter)
{
    // Lane 3 is bytes 12 to 15 of the block, and the swap stores the counter there big-endian.
    return _mm_insert_epi32(prefix, (int)__builtin_bswap32(counter), 3);
}

// Counter mode and GHASH over the data in one pass, four blocks at a time.
KV_AES_TARGET __m128i CryptNI(const sGCMContext* ctx, const u8* j0, const u8* in, u8* out, i64 length, __m128i acc,
                              __m128i h, bool encrypt)
{
    __m128i rk[15];
    u32 rounds = AESRoundsOf(&ctx->schedule);
    AESLoadKeysNI(&ctx->schedule, rk, rounds);
    __m128i prefix = _mm_loadu_si128((const __m128i*)j0);
    u32 counter = LoadBE32(j0 + 12);
    // Powers of H let four blocks be hashed together: ((acc ^ c0) * H^4) ^ (c1 * H^3) ^ (c2 * H^2)
    // ^ (c3 * H) equals four single steps, with one reduction instead of four.
    __m128i h2 = MulH(h, h), h3 = MulH(h2, h), h4 = MulH(h3, h);
    i64 at = 0;
    for (; length - at >= 64; at += 64) {
        __m128i x[4], c[4];
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            // Counters start one past the block kept for the tag: if j0 ends in 1, the first group
            // uses 2, 3, 4 and 5.
            x[k] = _mm_xor_si128(CounterBlock(prefix, counter + 1 + (u32)k), rk[0]);
            c[k] = _mm_loadu_si128((const __m128i*)(in + at + 16 * k));
        }
        counter += 4;
        for (u32 r = 1; r < rounds; ++r) {
            __m128i key = rk[r];
#pragma GCC unroll 4
            for (int k = 0; k < 4; ++k)
                x[k] = _mm_aesenc_si128(x[k], key);
        }
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            x[k] = _mm_xor_si128(_mm_aesenclast_si128(x[k], rk[rounds]), c[k]);
            _mm_storeu_si128((__m128i*)(out + at + 16 * k), x[k]);
        }
        // The input blocks were loaded into c before any output was stored, so the ciphertext is
        // still at hand when decrypting in place.
        const __m128i* ct = encrypt ? x : c;
        __m128i lo, hi, l, g;
        ClMul(_mm_xor_si128(acc, Reflect(ct[0])), h4, lo, hi);
        ClMul(Reflect(ct[1]), h3, l, g);
        lo = _mm_xor_si128(lo, l);
        hi = _mm_xor_si128(hi, g);
        ClMul(Reflect(ct[2]), h2, l, g);
        lo = _mm_xor_si128(lo, l);
        hi = _mm_xor_si128(hi, g);
        ClMul(Reflect(ct[3]), h, l, g);
        acc = Reduce(_mm_xor_si128(lo, l), _mm_xor_si128(hi, g));
    }
    for (; at < length; at += 16) {
        i64 r = length - at < 16 ? length - at : 16;
        __m128i ks = AESEncryptNI(CounterBlock(prefix, ++counter), rk, rounds);
        __m128i c = r == 16 ? _mm_loadu_si128((const __m128i*)(in + at)) : LoadPartial(in + at, r);
        __m128i p = _mm_xor_si128(c, ks);
        if (r < 16) {
            // Only the tail's own bytes enter GHASH and the output.
            u8 block[16];
            _mm_storeu_si128((__m128i*)block, p);
            memcpy(out + at, block, (size_t)r);
            // Past the tail, p holds bare key stream because c was padded with zeros. Those bytes
            // must be cleared, or the tag would differ from one computed over zero padding.
            memset(block + r, 0, (size_t)(16 - r));
            p = _mm_loadu_si128((const __m128i*)block);
        } else {
            _mm_storeu_si128((__m128i*)(out + at), p);
        }
        acc = MulH(_mm_xor_si128(acc, Reflect(encrypt ? p : c)), h);
    }
    return acc;
}

KV_AES_TARGET void TagNI(const sGCMContext* ctx, const u8* iv, i64 ivLength, const u8* aad, u64 aadLength, const u8* in,
                         u8* out, i64 length, u8* tag, bool encrypt)
{
    // H is the table entry of the polynomial 1.
    u8 hb[16];
    for (int i = 0; i < 4; ++i)
        StoreBE32(hb + 4 * i, ctx->table[0x80][i]);
    __m128i h = Reflect(_mm_loadu_si128((const __m128i*)hb));
    u8 j0[16];
    if (ivLength == 12) {
        memcpy(j0, iv, 12);
        StoreBE32(j0 + 12, 1);
    } else {
        u8 last[16] = {0};
        StoreBE64(last + 8, (u64)ivLength * 8);
        __m128i y = GhashNI(_mm_setzero_si128(), h, iv, (u64)ivLength);
        y = GhashNI(y, h, last, 16);
        _mm_storeu_si128((__m128i*)j0, Reflect(y));
    }
    __m128i acc = GhashNI(_mm_setzero_si128(), h, aad, aadLength);
    acc = CryptNI(ctx, j0, in, out, length, acc, h, encrypt);
    u8 last[16];
    StoreBE64(last, aadLength * 8);
    StoreBE64(last + 8, (u64)length * 8);
    acc = GhashNI(acc, h, last, 16);
    // Writes a full 16 bytes whatever tag length the caller wants, so tag must have room for them;
    // shortening is left to GCMEncrypt and GCMDecrypt.
    AESEncryptRaw(j0, tag, &ctx->schedule);
    u8 s[16];
    _mm_storeu_si128((__m128i*)s, Reflect(acc));
    for (int i = 0; i < 16; ++i)
        tag[i] ^= s[i];
    CryptoWipe(hb, sizeof hb);
    CryptoWipe(s, sizeof s);
}
#endif

// The full 16-byte tag of one message; the data is encrypted or decrypted
// on the way.
void ComputeTag(const sGCMContext* ctx, const u8* iv, i64 ivLength, const u8* aad, u64 aadLength, const u8* in, u8* out,
                i64 length, u8* tag, bool encrypt)
{
#ifdef KV_AES_X86
    const u32 need = kCryptoHwAES | kCryptoHwCLMUL;
    // Both features are required, since this path mixes AES rounds with carry-less multiplies.
    // Detection reports neither unless SSSE3 and SSE4.1, used here for shuffles and inserts, are
    // present too.
    if ((CryptoHardwareFeatures() & need) == need) {
        TagNI(ctx, iv, ivLength, aad, aadLength, in, out, length, tag, encrypt);
        return;
    }
#endif
    u8 j0[16], acc[16] = {0}, last[16];
    PreCounter(ctx, iv, ivLength, j0);
    GhashPortable(ctx, acc, aad, aadLength);
    CryptPortable(ctx, j0, in, out, length, acc, encrypt);
    StoreBE64(last, aadLength * 8);
    StoreBE64(last + 8, (u64)length * 8);
    GhashPortable(ctx, acc, last, 16);
    AESEncryptRaw(j0, tag, &ctx->schedule);
    for (int i = 0; i < 16; ++i)
        tag[i] ^= acc[i];
    CryptoWipe(acc, sizeof acc);
}

} // namespace

int GCMSetKey(sGCMContext* ctx, const u8* key, u32 keyBits)
{
    if (!ctx || !key || keyBits == 0 || !AESExpandEncryptKey(key, keyBits, &ctx->schedule))
        return 0;
    u8 zero[16] = {0}, hb[16];
    AESEncryptRaw(zero, hb, &ctx->schedule);
    u32 h[4];
    for (int i = 0; i < 4; ++i)
        h[i] = LoadBE32(hb + 4 * i);
    // Entries in increasing order of the polynomial q (bit j of q is the
    // coefficient of x^j); the entry sits at the byte that spells q in GCM
    // bit order.
    memset(ctx->table[0], 0, sizeof ctx->table[0]);
    // Each entry is made from one with a smaller q, so the order matters. For q = 6, stored at
    // 0x60, the entry for 3 at 0xC0 is multiplied by x; that one was the entry for 2 at 0x40 XOR
    // H.
    for (u32 q = 1; q < 256; ++q) {
        u32* e = ctx->table[Reverse8(q)];
        if (q & 1) {
            const u32* p = ctx->table[Reverse8(q - 1)];
            for (int i = 0; i < 4; ++i)
                e[i] = p[i] ^ h[i];
        } else {
            const u32* p = ctx->table[Reverse8(q / 2)];
            // In GCM bit order multiplying by x is a right shift by one across the four words. A
            // bit falling off the end stands for x^128 and is folded back into the top byte as
            // 0xE1.
            u32 carry = p[3] & 1;
            e[3] = (p[3] >> 1) | (p[2] << 31);
            e[2] = (p[2] >> 1) | (p[1] << 31);
            e[1] = (p[1] >> 1) | (p[0] << 31);
            e[0] = (p[0] >> 1) ^ (carry ? 0xE1000000u : 0);
        }
    }
    CryptoWipe(hb, sizeof hb);
    CryptoWipe(h, sizeof h);
    return 1;
}

void GCMMultiplyH(const sGCMContext* ctx, u8* acc)
{
    u32 z0 = 0, z1 = 0, z2 = 0, z3 = 0;
    // Horner's rule over the bytes, from the highest powers in byte 15 down to byte 0. Each round
    // multiplies z by x^8, a right shift by eight bits; the byte pushed out is brought back
    // through kGCMReduce8, and then the multiple of H for the next byte is added.
    for (int i = 15; i >= 0; --i) {
        u32 rem = z3 & 0xFF;
        z3 = (z3 >> 8) | (z2 << 24);
        z2 = (z2 >> 8) | (z1 << 24);
        z1 = (z1 >> 8) | (z0 << 24);
        z0 = (z0 >> 8) ^ kGCMReduce8[rem];
        const u32* e = ctx->table[acc[i]];
        z0 ^= e[0];
        z1 ^= e[1];
        z2 ^= e[2];
        z3 ^= e[3];
    }
    StoreBE32(acc, z0);
    StoreBE32(acc + 4, z1);
    StoreBE32(acc + 8, z2);
    StoreBE32(acc + 12, z3);
}

bool GCMEncrypt(const sGCMContext* ctx, const u8* iv, i64 ivLength, const u8* aad, u64 aadLength, const u8* in, u8* out,
                i64 length, u8* tag, i64 tagLength)
{
    if (!ParamsOK(ctx, iv, ivLength, aad, aadLength, in, out, length, tag, tagLength))
        return false;
    u8 full[16];
    ComputeTag(ctx, iv, ivLength, aad, aadLength, in, out, length, full, true);
    // A shorter tag is the leading part of the full one.
    memcpy(tag, full, (size_t)tagLength);
    CryptoWipe(full, sizeof full);
    return true;
}

bool GCMDecrypt(const sGCMContext* ctx, const u8* iv, i64 ivLength, const u8* aad, u64 aadLength, const u8* in, u8* out,
                i64 length, const u8* tag, i64 tagLength)
{
    if (!ParamsOK(ctx, iv, ivLength, aad, aadLength, in, out, length, tag, tagLength))
        return false;
    u8 full[16];
    ComputeTag(ctx, iv, ivLength, aad, aadLength, in, out, length, full, false);
    // Gathers the differences of all compared bytes instead of stopping at the first, so the time
    // taken does not show where the tags diverge. By now out has already been written, whatever
    // the result.
    u8 diff = 0;
    for (i64 i = 0; i < tagLength; ++i)
        diff |= full[i] ^ tag[i];
    CryptoWipe(full, sizeof full);
    return diff == 0;
}
