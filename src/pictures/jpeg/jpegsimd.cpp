/*
 * Vector forms of the heavy steps of JPEG decoding: dequantising and inverse-transforming 8 x 8
 * blocks, finding non-zero coefficients, and turning luma and chroma samples into 32-bit pixels.
 * The transforms run a column pass, transpose, run a row pass, clamp and transpose back, and
 * return false before writing a sample when a value does not fit 16-bit lanes. The colour routines
 * work in groups of 8 or 16 pixels and return how many they finished. No state is kept between
 * calls, and nothing here tests the processor, so callers must choose a form it can run. Without
 * KV_PICT_SSE2, stubs do no work.
 */
#include "jpegsimd.h"

#include "pictures/pictsimd.h"

#include <string.h>

#if KV_PICT_SSE2
#include <immintrin.h>

namespace {

// A multiply-add of interleaved pairs (x, y) by the constants (a, b).
KV_TARGET_SSE2 inline __m128i Madd(__m128i pairs, i16 a, i16 b)
{
    // The set intrinsic lists lanes from high to low, so a lands on the even lanes (x) and b on
    // the odd ones (y); each 32-bit lane becomes x * a + y * b.
    return _mm_madd_epi16(pairs, _mm_set_epi16(b, a, b, a, b, a, b, a));
}

// The sum and difference of an even and an odd term, descaled and packed
// to 16 bits (lo: lanes 0-3, hi: lanes 4-7). With Check, *spill collects
// bits 27 and above of each sum plus 2^26, which are all clear exactly
// when the descaled value fits in 16 bits.
template <int Shift, bool Check>
KV_TARGET_SSE2 inline void Butterfly(__m128i evenLo, __m128i evenHi, __m128i oddLo, __m128i oddHi, __m128i* plus,
                                     __m128i* minus, __m128i* spill)
{
    const __m128i pl = _mm_add_epi32(evenLo, oddLo), ph = _mm_add_epi32(evenHi, oddHi);
    const __m128i ml = _mm_sub_epi32(evenLo, oddLo), mh = _mm_sub_epi32(evenHi, oddHi);
    if (Check) {
        // The bias moves the valid range -2^26 .. 2^26 - 1 to 0 .. 2^27 - 1. With a shift of 11,
        // 67108863 gives 32767 and stays below bit 27, while 67108864 would give 32768 and sets
        // it; a sum below the range turns negative and sets the top bits.
        const __m128i bias = _mm_set1_epi32(1 << 26);
        const __m128i a = _mm_or_si128(_mm_add_epi32(pl, bias), _mm_add_epi32(ph, bias));
        const __m128i b = _mm_or_si128(_mm_add_epi32(ml, bias), _mm_add_epi32(mh, bias));
        *spill = _mm_or_si128(*spill, _mm_or_si128(a, b));
    }
    *plus = _mm_packs_epi32(_mm_srai_epi32(pl, Shift), _mm_srai_epi32(ph, Shift));
    *minus = _mm_packs_epi32(_mm_srai_epi32(ml, Shift), _mm_srai_epi32(mh, Shift));
}

// Eight one-dimensional transforms side by side: x[k] holds input k of
// each and gets output k, shifted down by Shift. The inputs go in pairs
// (0, 4), (2, 6), (7, 5) and (3, 1) into multiply-adds whose constants
// are the plain code's 13-bit factors summed per input; round is added
// to the even part.
template <int Shift, bool Check>
KV_TARGET_SSE2 inline void Pass(__m128i* x, i32 round, __m128i* spill)
{
    // The even part enters both the sum and the difference of a butterfly, so adding the rounding
    // term once here rounds both outputs.
    const __m128i r = _mm_set1_epi32(round);
    const __m128i p04l = _mm_unpacklo_epi16(x[0], x[4]), p04h = _mm_unpackhi_epi16(x[0], x[4]);
    const __m128i p26l = _mm_unpacklo_epi16(x[2], x[6]), p26h = _mm_unpackhi_epi16(x[2], x[6]);
    // 8192 is 1.0 with 13 fraction bits, so t0 is x0 + x4 and t1 is x0 - x4, scaled like the other
    // products.
    const __m128i t0l = _mm_add_epi32(Madd(p04l, 8192, 8192), r), t0h = _mm_add_epi32(Madd(p04h, 8192, 8192), r);
    const __m128i t1l = _mm_add_epi32(Madd(p04l, 8192, -8192), r), t1h = _mm_add_epi32(Madd(p04h, 8192, -8192), r);
    // 10703 and 10704 differ by one because they are sums of different rounded factors (4433 +
    // 6270 and 15137 - 4433). Evening them out, or the similar 2260 and 2259 below, would change
    // output samples.
    const __m128i t2l = Madd(p26l, 10703, 4433), t2h = Madd(p26h, 10703, 4433);
    const __m128i t3l = Madd(p26l, 4433, -10704), t3h = Madd(p26h, 4433, -10704);
    // The four even terms each serve two mirrored outputs: t10 for 0 and 7, t11 for 1 and 6, t12
    // for 2 and 5, t13 for 3 and 4.
    const __m128i t10l = _mm_add_epi32(t0l, t2l), t10h = _mm_add_epi32(t0h, t2h);
    const __m128i t13l = _mm_sub_epi32(t0l, t2l), t13h = _mm_sub_epi32(t0h, t2h);
    const __m128i t11l = _mm_add_epi32(t1l, t3l), t11h = _mm_add_epi32(t1h, t3h);
    const __m128i t12l = _mm_sub_epi32(t1l, t3l), t12h = _mm_sub_epi32(t1h, t3h);
    // The odd inputs must be interleaved before the first Butterfly call, since the calls write
    // their results back over x.
    const __m128i p75l = _mm_unpacklo_epi16(x[7], x[5]), p75h = _mm_unpackhi_epi16(x[7], x[5]);
    const __m128i p31l = _mm_unpacklo_epi16(x[3], x[1]), p31h = _mm_unpackhi_epi16(x[3], x[1]);
    Butterfly<Shift, Check>(t10l, t10h, _mm_add_epi32(Madd(p75l, 2260, 6437), Madd(p31l, 9633, 11363)),
                            _mm_add_epi32(Madd(p75h, 2260, 6437), Madd(p31h, 9633, 11363)), &x[0], &x[7], spill);
    Butterfly<Shift, Check>(t11l, t11h, _mm_add_epi32(Madd(p75l, -6436, -11362), Madd(p31l, -2259, 9633)),
                            _mm_add_epi32(Madd(p75h, -6436, -11362), Madd(p31h, -2259, 9633)), &x[1], &x[6], spill);
    Butterfly<Shift, Check>(t12l, t12h, _mm_add_epi32(Madd(p75l, 9633, 2261), Madd(p31l, -11362, 6437)),
                            _mm_add_epi32(Madd(p75h, 9633, 2261), Madd(p31h, -11362, 6437)), &x[2], &x[5], spill);
    Butterfly<Shift, Check>(t13l, t13h, _mm_add_epi32(Madd(p75l, -11363, 9633), Madd(p31l, -6436, 2260)),
                            _mm_add_epi32(Madd(p75h, -11363, 9633), Madd(p31h, -6436, 2260)), &x[3], &x[4], spill);
}

KV_TARGET_SSE2 inline void Transpose(__m128i* r)
{
    // Three rounds of interleaving by 16, 32 and 64 bits. a0 starts r0[0], r1[0], r0[1], r1[1]; b0
    // holds elements 0 and 1 of rows 0 to 3; joining it with b4 completes column 0 as the new
    // r[0]. All rows are read before one is overwritten.
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

// The plain range limit of an output v: j = (v + 128) mod 1024 gives j
// below 256, 255 up to 639, 0 above (the table's wrap for values far
// outside 0..255). The pack to bytes saturates 256..639 to 255.
KV_TARGET_SSE2 inline __m128i RangeLimit(__m128i v)
{
    // The 16-bit addition may wrap without harm, because 65536 is a multiple of 1024. For example
    // v = -100 gives 28, v = 200 gives 328 (later 255), and v = -200 gives 952, which the next
    // step clears to 0.
    const __m128i j = _mm_and_si128(_mm_add_epi16(v, _mm_set1_epi16(128)), _mm_set1_epi16(1023));
    return _mm_andnot_si128(_mm_cmpgt_epi16(j, _mm_set1_epi16(639)), j);
}

// The scalar counterpart of RangeLimit for blocks with only a DC. It returns the finished byte, so
// it must do the saturation to 255 itself that the vector path leaves to the pack.
inline u8 RangeLimitOne(i32 v)
{
    const i32 j = (v + 128) & 1023;
    return (u8)(j < 256 ? j : j < 640 ? 255 : 0);
}

} // namespace

// Dequantises and transforms one block into 8 rows of 8 bytes, stride bytes apart. Each x[k] holds
// row k, so the first pass works on columns and the second, after the transpose, on rows. Both
// refusals come before the first store, so on false the output is untouched and the block can be
// decoded another way.
KV_TARGET_SSE2 bool JpegIdctSse2(const i16* coefficients, const i16* multipliers, u8* out, i64 stride)
{
    __m128i x[8];
    __m128i wide = _mm_setzero_si128(), any = _mm_setzero_si128();
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        const __m128i c = _mm_loadu_si128((const __m128i*)(coefficients + 8 * k));
        const __m128i q = _mm_loadu_si128((const __m128i*)(multipliers + 8 * k));
        const __m128i lo = _mm_mullo_epi16(c, q), hi = _mm_mulhi_epi16(c, q);
        // A product fits in 16 bits exactly when its high half equals the sign extension of its
        // low half. For 200 * 200 = 40000 the high half is 0 but the low half reads as -25536,
        // whose sign is -1, so the difference is kept in wide.
        wide = _mm_or_si128(wide, _mm_xor_si128(hi, _mm_srai_epi16(lo, 15)));
        x[k] = lo;
        // Row 0 is shifted down by one lane to drop its DC, so any collects only the AC products.
        // It looks at products, so a coefficient with a zero multiplier counts as zero.
        any = _mm_or_si128(any, k ? lo : _mm_srli_si128(lo, 2));
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(wide, _mm_setzero_si128())) != 0xFFFF)
        return false;
    // A block of only its DC coefficient: one value for every sample.
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF) {
        // Equals both passes for a lone DC: the first gives dc * 4, the second (v * 8192 + 2^17)
        // >> 18, which is (v + 16) >> 5. A DC of 80 gives 336 >> 5 = 10 and samples of 138. The
        // 32-bit arithmetic also covers a DC above 8191, whose dc * 4 would not fit a 16-bit lane.
        const i32 dc = (i16)_mm_cvtsi128_si32(x[0]);
        // The multiplication copies the byte into all eight bytes of v.
        const u64 v = RangeLimitOne((dc * 4 + 16) >> 5) * 0x0101010101010101ull;
        for (int r = 0; r < 8; ++r, out += stride)
            memcpy(out, &v, 8);
        return true;
    }
    __m128i spill = _mm_setzero_si128();
    // Shifting by 11 instead of 13 keeps two fraction bits for the second pass; 1024 is half of
    // 2^11. Even with every input at its 16-bit limit the sums stay below 2^31, so the spill bits
    // cannot be hidden by a wrap.
    Pass<11, true>(x, 1024, &spill);
    // The packs in the first pass have already saturated values that were too large, so a spill
    // has to end the work here, before the second pass uses them.
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(spill, 27), _mm_setzero_si128())) != 0xFFFF)
        return false;
    Transpose(x);
    // The second pass's sums are exact modulo 2^32, which holds the bits
    // the range limit reads; its shifted outputs always fit in 16 bits.
    Pass<18, false>(x, 16 << 13, &spill);
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k)
        x[k] = RangeLimit(x[k]);
    // The row pass leaves output column k in x[k]; this transpose brings back rows for storing.
    Transpose(x);
#pragma GCC unroll 4
    for (int r = 0; r < 8; r += 2) {
        // The low eight bytes are row r and the high eight row r + 1. Each store writes exactly 8
        // bytes, so samples next to the block are kept.
        const __m128i b = _mm_packus_epi16(x[r], x[r + 1]);
        _mm_storel_epi64((__m128i*)(out + r * stride), b);
        _mm_storel_epi64((__m128i*)(out + (r + 1) * stride), _mm_unpackhi_epi64(b, b));
    }
    return true;
}

// Returns a mask with bit n set when coefficient n, in the order of the array, is not zero.
KV_TARGET_SSE2 u64 JpegNonZeroSse2(const i16* coefficients)
{
    u64 zero = 0;
    const __m128i z = _mm_setzero_si128();
    for (int r = 0; r < 8; r += 2) {
        const __m128i a = _mm_cmpeq_epi16(_mm_loadu_si128((const __m128i*)(coefficients + 8 * r)), z);
        const __m128i b = _mm_cmpeq_epi16(_mm_loadu_si128((const __m128i*)(coefficients + 8 * r + 8)), z);
        // Packing two compare results gives one byte per coefficient, so each turn adds 16 bits
        // for two rows at bit 8 * r. With only coefficients 0 and 17 set, the result is 0x20001,
        // bit 17 coming from the turn with r = 2.
        zero |= (u64)(u32)_mm_movemask_epi8(_mm_packs_epi16(a, b)) << (8 * r);
    }
    return ~zero;
}

namespace {

// The colour terms of eight chroma pairs, each the plain table's value:
// red (91881 x + 2^15) >> 16 = x + ((26345 x + 2^15) >> 16), blue
// (116130 x + 2^15) >> 16 = 2x + ((-14942 x + 2^15) >> 16), green
// (-22554 cb - 46802 cr + 2^15) >> 16 = -cr + ((-22554 cb + 18734 cr +
// 2^15) >> 16), with x = sample - 128. ((h(2x k) + 1) >> 1), h the high
// half of the product, is (x k + 2^15) >> 16.
struct sTerms {
    // Signed 16-bit lanes to be added to luma; they are clamped only after that addition.
    __m128i red, green, blue;
};

KV_TARGET_SSE2 inline sTerms Terms(__m128i cb8, __m128i cr8)
{
    const __m128i bias = _mm_set1_epi16(128), one = _mm_set1_epi16(1);
    const __m128i cb = _mm_sub_epi16(cb8, bias), cr = _mm_sub_epi16(cr8, bias);
    // Doubling makes the high half of the product equal (x * k) >> 15, one bit more than needed,
    // so adding one and halving rounds correctly. For a red sample of 228, x is 100: 200 * 26345
    // >> 16 = 80, (80 + 1) >> 1 = 40, and 100 + 40 = 140, as 91881 gives.
    const __m128i cb2 = _mm_add_epi16(cb, cb), cr2 = _mm_add_epi16(cr, cr);
    sTerms t;
    t.red = _mm_add_epi16(cr, _mm_srai_epi16(_mm_add_epi16(_mm_mulhi_epi16(cr2, _mm_set1_epi16(26345)), one), 1));
    t.blue = _mm_add_epi16(cb2, _mm_srai_epi16(_mm_add_epi16(_mm_mulhi_epi16(cb2, _mm_set1_epi16(-14942)), one), 1));
    const __m128i half = _mm_set1_epi32(1 << 15);
    // Green sums two products before rounding, so it needs 32-bit lanes. Rounding each product by
    // itself could give a result that is off by one. With cb and cr both 100 above the middle, the
    // sum rounds to -6 and subtracting cr gives -106.
    const __m128i g0 = _mm_srai_epi32(_mm_add_epi32(Madd(_mm_unpacklo_epi16(cb, cr), -22554, 18734), half), 16);
    const __m128i g1 = _mm_srai_epi32(_mm_add_epi32(Madd(_mm_unpackhi_epi16(cb, cr), -22554, 18734), half), 16);
    t.green = _mm_sub_epi16(_mm_packs_epi32(g0, g1), cr);
    return t;
}

KV_TARGET_SSE2 inline __m128i Load8(const u8* p)
{
    // Reads exactly 8 bytes and widens them with zeros, so samples stay 0..255 as signed lanes.
    return _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)p), _mm_setzero_si128());
}

// Eight pixels from eight luma samples (16-bit lanes) and their terms;
// the sums saturate to 0..255 as the plain clamp does.
KV_TARGET_SSE2 inline void Store8(__m128i y, const sTerms& t, u32* out)
{
    const __m128i z = _mm_setzero_si128();
    const __m128i r = _mm_packus_epi16(_mm_add_epi16(y, t.red), z);
    const __m128i g = _mm_packus_epi16(_mm_add_epi16(y, t.green), z);
    const __m128i b = _mm_packus_epi16(_mm_add_epi16(y, t.blue), z);
    // Interleaving b with g and r with 255, then the two results by 16 bits, puts the bytes B, G,
    // R, 255 in memory, which is 0xFFRRGGBB as a little-endian u32.
    const __m128i bg = _mm_unpacklo_epi8(b, g), ra = _mm_unpacklo_epi8(r, _mm_set1_epi8(-1));
    _mm_storeu_si128((__m128i*)out, _mm_unpacklo_epi16(bg, ra));
    _mm_storeu_si128((__m128i*)(out + 4), _mm_unpackhi_epi16(bg, ra));
}

// Terms of lanes 0-3 (lo) or 4-7 (hi), each lane doubled.
KV_TARGET_SSE2 inline sTerms Doubled(const sTerms& t, bool hi)
{
    sTerms d;
    // Interleaving a register with itself repeats each lane, so lanes 0-3 become 0, 0, 1, 1, 2, 2,
    // 3, 3: one chroma sample for two neighbouring pixels, without smoothing.
    d.red = hi ? _mm_unpackhi_epi16(t.red, t.red) : _mm_unpacklo_epi16(t.red, t.red);
    d.green = hi ? _mm_unpackhi_epi16(t.green, t.green) : _mm_unpacklo_epi16(t.green, t.green);
    d.blue = hi ? _mm_unpackhi_epi16(t.blue, t.blue) : _mm_unpacklo_epi16(t.blue, t.blue);
    return d;
}

} // namespace

// Converts a row with one chroma pair per pixel. The result is the number of pixels written, the
// largest multiple of 8 within count: 21 gives 16, and the last 5 are left to the caller. A count
// below 8 gives 0.
KV_TARGET_SSE2 i32 JpegYccRowSse2(const u8* y, const u8* cb, const u8* cr, u32* out, i32 count)
{
    i32 x = 0;
    for (; x + 8 <= count; x += 8)
        Store8(Load8(y + x), Terms(Load8(cb + x), Load8(cr + x)), out + x);
    return x;
}

// Converts a grey row in groups of 16 and returns the pixels written, so a count of 40 gives 32.
KV_TARGET_SSE2 i32 JpegGreyRowSse2(const u8* y, u32* out, i32 count)
{
    i32 x = 0;
    const __m128i alpha = _mm_set1_epi8(-1);
    for (; x + 16 <= count; x += 16) {
        const __m128i v = _mm_loadu_si128((const __m128i*)(y + x));
        // Pairs (v, v) and (v, 255) interleaved by 16 bits give the bytes v, v, v, 255: equal
        // blue, green and red with full alpha.
        const __m128i vv0 = _mm_unpacklo_epi8(v, v), vv1 = _mm_unpackhi_epi8(v, v);
        const __m128i va0 = _mm_unpacklo_epi8(v, alpha), va1 = _mm_unpackhi_epi8(v, alpha);
        _mm_storeu_si128((__m128i*)(out + x), _mm_unpacklo_epi16(vv0, va0));
        _mm_storeu_si128((__m128i*)(out + x + 4), _mm_unpackhi_epi16(vv0, va0));
        _mm_storeu_si128((__m128i*)(out + x + 8), _mm_unpacklo_epi16(vv1, va1));
        _mm_storeu_si128((__m128i*)(out + x + 12), _mm_unpackhi_epi16(vv1, va1));
    }
    return x;
}

namespace {

// Rows of luma sharing one row of chroma: y2 and out2, when not null, are
// the second row of a pair.
KV_TARGET_SSE2 inline i32 MergedRows(const u8* y, const u8* y2, const u8* cb, const u8* cr, u32* out, u32* out2,
                                     i32 width, bool halfH)
{
    i32 x = 0;
    if (halfH) {
        // Eight chroma samples serve sixteen pixels; a last group of eight
        // takes the first half of them.
        for (; x + 8 <= width; x += 16) {
            // Eight chroma bytes are loaded even when only eight pixels remain and four would do,
            // so they must be readable from x / 2 on.
            const sTerms t = Terms(Load8(cb + x / 2), Load8(cr + x / 2));
            for (int part = 0; part < 2; ++part) {
                const i32 at = x + 8 * part;
                // Reached when the width ends inside a group of sixteen: a width of 12 finishes
                // pixels 0 to 7 and returns 8.
                if (at + 8 > width)
                    return at;
                const sTerms d = Doubled(t, part != 0);
                Store8(Load8(y + at), d, out + at);
                if (out2)
                    Store8(Load8(y2 + at), d, out2 + at);
            }
        }
        return x;
    }
    for (; x + 8 <= width; x += 8) {
        const sTerms t = Terms(Load8(cb + x), Load8(cr + x));
        Store8(Load8(y + x), t, out + x);
        if (out2)
            Store8(Load8(y2 + x), t, out2 + x);
    }
    return x;
}

} // namespace

// Converts a block of rows whose chroma may be halved in either direction. Chroma rows lie 8
// samples apart, so a width above 16 with halfH, or above 8 without, would read into the next
// chroma row. It returns the pixels finished in each row; the caller completes the columns from
// there to width.
KV_TARGET_SSE2 i32 JpegYccMergedSse2(const u8* y, i32 lumaStride, const u8* cb, const u8* cr, u32* const* out, i32 rows,
                                     i32 width, bool halfH, bool halfV)
{
    // Starting at width makes the minimum below work, and means that zero rows count as fully
    // done.
    i32 done = width;
    const i32 step = halfV ? 2 : 1;
    for (i32 r = 0; r < rows; r += step) {
        // With an odd number of rows the last one has no partner: for rows = 5, r = 4 runs alone
        // and out[5] is not read.
        const bool pair = halfV && r + 1 < rows;
        const u8* luma = y + (i64)r * lumaStride;
        // Two luma rows share a chroma row under halfV, so r = 6 uses chroma row 3, at offset 24.
        const i64 chroma = (i64)(r / step) * 8;
        const i32 n = MergedRows(luma, pair ? luma + lumaStride : 0, cb + chroma, cr + chroma, out[r],
                                 pair ? out[r + 1] : 0, width, halfH);
        done = n < done ? n : done;
    }
    return done;
}

// The AVX2 form of the inverse DCT: two blocks side by side, one in each
// 128-bit half. Every operation it uses works within a half, so each half
// computes exactly what JpegIdctSse2 computes for its block.
namespace {

KV_TARGET_AVX2 inline __m256i Madd2(__m256i pairs, i16 a, i16 b)
{
    // Packs a into the low and b into the high 16 bits of each lane. The casts through u16 keep
    // the sign bits of a negative a from overwriting b.
    return _mm256_madd_epi16(pairs, _mm256_set1_epi32((i32)(((u32)(u16)b << 16) | (u16)a)));
}

// The 256-bit pack also works within each half, and so did the interleaving that made the lo and
// hi inputs, so lanes come back in order and no permute is needed.
template <int Shift, bool Check>
KV_TARGET_AVX2 inline void Butterfly2(__m256i evenLo, __m256i evenHi, __m256i oddLo, __m256i oddHi, __m256i* plus,
                                      __m256i* minus, __m256i* spill)
{
    const __m256i pl = _mm256_add_epi32(evenLo, oddLo), ph = _mm256_add_epi32(evenHi, oddHi);
    const __m256i ml = _mm256_sub_epi32(evenLo, oddLo), mh = _mm256_sub_epi32(evenHi, oddHi);
    if (Check) {
        const __m256i bias = _mm256_set1_epi32(1 << 26);
        const __m256i a = _mm256_or_si256(_mm256_add_epi32(pl, bias), _mm256_add_epi32(ph, bias));
        const __m256i b = _mm256_or_si256(_mm256_add_epi32(ml, bias), _mm256_add_epi32(mh, bias));
        *spill = _mm256_or_si256(*spill, _mm256_or_si256(a, b));
    }
    *plus = _mm256_packs_epi32(_mm256_srai_epi32(pl, Shift), _mm256_srai_epi32(ph, Shift));
    *minus = _mm256_packs_epi32(_mm256_srai_epi32(ml, Shift), _mm256_srai_epi32(mh, Shift));
}

// The factors and their pairing must stay the same as in Pass, or a block's samples would depend
// on which form decoded it.
template <int Shift, bool Check>
KV_TARGET_AVX2 inline void Pass2(__m256i* x, i32 round, __m256i* spill)
{
    const __m256i r = _mm256_set1_epi32(round);
    const __m256i p04l = _mm256_unpacklo_epi16(x[0], x[4]), p04h = _mm256_unpackhi_epi16(x[0], x[4]);
    const __m256i p26l = _mm256_unpacklo_epi16(x[2], x[6]), p26h = _mm256_unpackhi_epi16(x[2], x[6]);
    const __m256i t0l = _mm256_add_epi32(Madd2(p04l, 8192, 8192), r),
                  t0h = _mm256_add_epi32(Madd2(p04h, 8192, 8192), r);
    const __m256i t1l = _mm256_add_epi32(Madd2(p04l, 8192, -8192), r),
                  t1h = _mm256_add_epi32(Madd2(p04h, 8192, -8192), r);
    const __m256i t2l = Madd2(p26l, 10703, 4433), t2h = Madd2(p26h, 10703, 4433);
    const __m256i t3l = Madd2(p26l, 4433, -10704), t3h = Madd2(p26h, 4433, -10704);
    const __m256i t10l = _mm256_add_epi32(t0l, t2l), t10h = _mm256_add_epi32(t0h, t2h);
    const __m256i t13l = _mm256_sub_epi32(t0l, t2l), t13h = _mm256_sub_epi32(t0h, t2h);
    const __m256i t11l = _mm256_add_epi32(t1l, t3l), t11h = _mm256_add_epi32(t1h, t3h);
    const __m256i t12l = _mm256_sub_epi32(t1l, t3l), t12h = _mm256_sub_epi32(t1h, t3h);
    const __m256i p75l = _mm256_unpacklo_epi16(x[7], x[5]), p75h = _mm256_unpackhi_epi16(x[7], x[5]);
    const __m256i p31l = _mm256_unpacklo_epi16(x[3], x[1]), p31h = _mm256_unpackhi_epi16(x[3], x[1]);
    Butterfly2<Shift, Check>(t10l, t10h, _mm256_add_epi32(Madd2(p75l, 2260, 6437), Madd2(p31l, 9633, 11363)),
                             _mm256_add_epi32(Madd2(p75h, 2260, 6437), Madd2(p31h, 9633, 11363)), &x[0], &x[7], spill);
    Butterfly2<Shift, Check>(t11l, t11h, _mm256_add_epi32(Madd2(p75l, -6436, -11362), Madd2(p31l, -2259, 9633)),
                             _mm256_add_epi32(Madd2(p75h, -6436, -11362), Madd2(p31h, -2259, 9633)), &x[1], &x[6],
                             spill);
    Butterfly2<Shift, Check>(t12l, t12h, _mm256_add_epi32(Madd2(p75l, 9633, 2261), Madd2(p31l, -11362, 6437)),
                             _mm256_add_epi32(Madd2(p75h, 9633, 2261), Madd2(p31h, -11362, 6437)), &x[2], &x[5], spill);
    Butterfly2<Shift, Check>(t13l, t13h, _mm256_add_epi32(Madd2(p75l, -11363, 9633), Madd2(p31l, -6436, 2260)),
                             _mm256_add_epi32(Madd2(p75h, -11363, 9633), Madd2(p31h, -6436, 2260)), &x[3], &x[4],
                             spill);
}

// Transposes two separate 8 x 8 matrices, one per half; no element crosses from one block to the
// other.
KV_TARGET_AVX2 inline void Transpose2(__m256i* r)
{
    const __m256i a0 = _mm256_unpacklo_epi16(r[0], r[1]), a1 = _mm256_unpackhi_epi16(r[0], r[1]);
    const __m256i a2 = _mm256_unpacklo_epi16(r[2], r[3]), a3 = _mm256_unpackhi_epi16(r[2], r[3]);
    const __m256i a4 = _mm256_unpacklo_epi16(r[4], r[5]), a5 = _mm256_unpackhi_epi16(r[4], r[5]);
    const __m256i a6 = _mm256_unpacklo_epi16(r[6], r[7]), a7 = _mm256_unpackhi_epi16(r[6], r[7]);
    const __m256i b0 = _mm256_unpacklo_epi32(a0, a2), b1 = _mm256_unpackhi_epi32(a0, a2);
    const __m256i b2 = _mm256_unpacklo_epi32(a1, a3), b3 = _mm256_unpackhi_epi32(a1, a3);
    const __m256i b4 = _mm256_unpacklo_epi32(a4, a6), b5 = _mm256_unpackhi_epi32(a4, a6);
    const __m256i b6 = _mm256_unpacklo_epi32(a5, a7), b7 = _mm256_unpackhi_epi32(a5, a7);
    r[0] = _mm256_unpacklo_epi64(b0, b4);
    r[1] = _mm256_unpackhi_epi64(b0, b4);
    r[2] = _mm256_unpacklo_epi64(b1, b5);
    r[3] = _mm256_unpackhi_epi64(b1, b5);
    r[4] = _mm256_unpacklo_epi64(b2, b6);
    r[5] = _mm256_unpackhi_epi64(b2, b6);
    r[6] = _mm256_unpacklo_epi64(b3, b7);
    r[7] = _mm256_unpackhi_epi64(b3, b7);
}

// Leaves 256..639 for the later byte pack to saturate, like RangeLimit.
KV_TARGET_AVX2 inline __m256i RangeLimit2(__m256i v)
{
    const __m256i j = _mm256_and_si256(_mm256_add_epi16(v, _mm256_set1_epi16(128)), _mm256_set1_epi16(1023));
    return _mm256_andnot_si256(_mm256_cmpgt_epi16(j, _mm256_set1_epi16(639)), j);
}

// Puts eight values of a in the low half and eight of b in the high half, the layout that the
// other helpers rely on. Neither pointer needs alignment.
KV_TARGET_AVX2 inline __m256i Pair(const i16* a, const i16* b)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128((const __m128i*)a)),
                                   _mm_loadu_si128((const __m128i*)b), 1);
}

} // namespace

// The two blocks have their own multipliers, outputs and strides, but share one result: if either
// does not fit, the call returns false with neither output written, and both blocks must be
// decoded another way.
KV_TARGET_AVX2 bool JpegIdctPairAvx2(const i16* coefA, const i16* multA, u8* outA, i64 strideA, const i16* coefB,
                                     const i16* multB, u8* outB, i64 strideB)
{
    __m256i x[8];
    __m256i wide = _mm256_setzero_si256(), any = _mm256_setzero_si256();
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        const __m256i c = Pair(coefA + 8 * k, coefB + 8 * k), q = Pair(multA + 8 * k, multB + 8 * k);
        const __m256i lo = _mm256_mullo_epi16(c, q), hi = _mm256_mulhi_epi16(c, q);
        wide = _mm256_or_si256(wide, _mm256_xor_si256(hi, _mm256_srai_epi16(lo, 15)));
        x[k] = lo;
        // The byte shift acts on each half separately, so it drops the DC of both blocks.
        any = _mm256_or_si256(any, k ? lo : _mm256_srli_si256(lo, 2));
    }
    if ((u32)_mm256_movemask_epi8(_mm256_cmpeq_epi8(wide, _mm256_setzero_si256())) != 0xFFFFFFFFu)
        return false;
    // Both blocks of only their DC coefficient: one value for each.
    if ((u32)_mm256_movemask_epi8(_mm256_cmpeq_epi8(any, _mm256_setzero_si256())) == 0xFFFFFFFFu) {
        // Lane 8 is the first of the high half, the DC of block B. This path needs both blocks to
        // be DC-only; one with AC terms sends the pair through the full transform.
        const i32 dcA = (i16)_mm256_extract_epi16(x[0], 0), dcB = (i16)_mm256_extract_epi16(x[0], 8);
        const u64 a = RangeLimitOne((dcA * 4 + 16) >> 5) * 0x0101010101010101ull;
        const u64 b = RangeLimitOne((dcB * 4 + 16) >> 5) * 0x0101010101010101ull;
        for (int r = 0; r < 8; ++r) {
            memcpy(outA + r * strideA, &a, 8);
            memcpy(outB + r * strideB, &b, 8);
        }
        return true;
    }
    __m256i spill = _mm256_setzero_si256();
    // The spill bits of both blocks gather in one register, so the test below covers the pair.
    Pass2<11, true>(x, 1024, &spill);
    if ((u32)_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_srli_epi32(spill, 27), _mm256_setzero_si256())) !=
        0xFFFFFFFFu)
        return false;
    Transpose2(x);
    Pass2<18, false>(x, 16 << 13, &spill);
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k)
        x[k] = RangeLimit2(x[k]);
    Transpose2(x);
#pragma GCC unroll 4
    for (int r = 0; r < 8; r += 2) {
        // Within each half the pack puts row r in the low and row r + 1 in the high eight bytes,
        // so lo carries two rows of A and hi two rows of B.
        const __m256i b = _mm256_packus_epi16(x[r], x[r + 1]);
        const __m128i lo = _mm256_castsi256_si128(b), hi = _mm256_extracti128_si256(b, 1);
        _mm_storel_epi64((__m128i*)(outA + r * strideA), lo);
        _mm_storel_epi64((__m128i*)(outA + (r + 1) * strideA), _mm_unpackhi_epi64(lo, lo));
        _mm_storel_epi64((__m128i*)(outB + r * strideB), hi);
        _mm_storel_epi64((__m128i*)(outB + (r + 1) * strideB), _mm_unpackhi_epi64(hi, hi));
    }
    return true;
}

#else

// Stubs for builds without SSE2. False has the same meaning as a refused block: nothing was
// written.
bool JpegIdctSse2(const i16*, const i16*, u8*, i64)
{
    return false;
}
bool JpegIdctPairAvx2(const i16*, const i16*, u8*, i64, const i16*, const i16*, u8*, i64)
{
    return false;
}
// 0 is also the mask of an all-zero block, so this result says nothing about the coefficients.
u64 JpegNonZeroSse2(const i16*)
{
    return 0;
}
// Zero pixels done leaves the whole row to the caller, as a row too short for one group does.
i32 JpegYccRowSse2(const u8*, const u8*, const u8*, u32*, i32)
{
    return 0;
}
i32 JpegGreyRowSse2(const u8*, u32*, i32)
{
    return 0;
}
// Zero finished columns leaves every row to be converted in full by the caller.
i32 JpegYccMergedSse2(const u8*, i32, const u8*, const u8*, u32* const*, i32, i32, bool, bool)
{
    return 0;
}

#endif
