#include "maskblit.h"

#include "raster/clipcontrol.h"
#include "raster/colourconv.h"
#include "raster/image/maskdraw.h"
#include "raster/image/maskspan.h"
#include "raster/pixelmix.h"

#include <new>
#include <string.h>
#include <stdint.h>
#include <typeinfo>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

using namespace rastermix;
using namespace maskspan;

// The blend fraction of mask byte m under a clip coverage of cov (0..255);
// false when the pixel is left alone before the blend is asked.
inline bool AlphaFor(eMaskAlphaRule rule, u32 m, u32 cov, float& alpha)
{
    if (rule == kMaskAlphaDraw) {
        alpha = F32((float)m * kAlpha8Factor);
        return true;
    }
    if (!m || !cov)
        return false;
    const u32 a = m == 255 ? cov : m * cov / 255;
    if (!a)
        return false;
    alpha = a == 255 ? 1.0f : F32((float)a * kAlphaByFormatFactor);
    return true;
}

// What a mask byte does to a pixel: kLeave, or a blend at coverage c in
// the low byte, 255 standing for the store (a blend at 255 gives exactly
// the stored pixel). A blend at 0 is not the same as leaving the pixel:
// it still makes the pixel opaque.
enum { kLeave = 0x100 };

inline u16 EffectOf(eMaskAlphaRule rule, u32 m, u32 cov, float opacity)
{
    float alpha;
    if (!AlphaFor(rule, m, cov & 0xFF, alpha))
        return kLeave;
    u32 c = 0;
    const eMix mix = BlendCoverage(cov, alpha, opacity, c);
    return mix == kMixNone ? (u16)kLeave : mix == kMixStore ? (u16)255 : (u16)c;
}

struct sEffects {
    u16 e[256];
    // 0 or 1 when the table is the mask byte less that much (0 left, 255
    // stored, every other byte m a blend at m - offset), else -1: the
    // usual tables at full opacity, which vector code then computes from
    // the bytes without looking them up.
    i32 offset;
    void Fill(eMaskAlphaRule rule, float opacity)
    {
        for (u32 m = 0; m < 256; ++m)
            e[m] = EffectOf(rule, m, 0xFFFFFFFFu, opacity);
        offset = -1;
        for (i32 k = 0; k <= 1 && offset < 0; ++k) {
            bool linear = e[0] == kLeave && e[255] == 255;
            for (u32 m = 1; m < 255 && linear; ++m)
                linear = e[m] == m - (u32)k;
            if (linear)
                offset = k;
        }
    }
};

// Full opacity without a clip is the same for every call: worked out once
// for both rules.
struct sOpenEffects {
    sEffects rule[2];
    sOpenEffects()
    {
        rule[kMaskAlphaDraw].Fill(kMaskAlphaDraw, 1.0f);
        rule[kMaskAlphaByFormat].Fill(kMaskAlphaByFormat, 1.0f);
    }
};

const sEffects& OpenEffects(eMaskAlphaRule rule)
{
    static const sOpenEffects table;
    return table.rule[rule];
}

// A pixel of each depth blended with a fixed colour at coverage c. The
// channels go into 16-bit lanes, so that a 32-bit pixel takes two
// multiplications and one exact division by 255 of all lanes at once:
// (v + 1 + (v >> 8)) >> 8 is v / 255 for v up to 65534, and a lane holds
// at most 255 x 255.
struct sPix8 {
    typedef u8 P;
    u32 s;
    explicit sPix8(u8 v) : s(v) {}
    void Blend(u8& p, u32 c) const
    {
        const u32 v = s * c + (u32)p * (255 - c);
        p = (u8)((v + 1 + (v >> 8)) >> 8);
    }
};

struct sPix32 {
    typedef u32 P;
    u64 s; // blue, green, red in lanes 0, 1, 2
    u32 colour;
    static u64 Spread(u32 v) { return (u64)(v & 0xFF) | ((u64)(v & 0xFF00) << 8) | ((u64)(v & 0xFF0000) << 16); }
    explicit sPix32(u32 v) : s(Spread(v)), colour(v) {}
    void Blend(u32& p, u32 c) const
    {
        u64 v = s * c + Spread(p) * (255 - c);
        v = ((v + ((v >> 8) & 0x000000FF00FF00FFull) + 0x0000000100010001ull) >> 8) & 0x000000FF00FF00FFull;
        p = kColour32AlphaMask | (u32)(v & 0xFF) | (u32)((v >> 8) & 0xFF00) | (u32)((v >> 16) & 0xFF0000);
    }
};

struct sPix64 {
    typedef u64 P;
    u64 colour;
    explicit sPix64(u64 v) : colour(v) {}
    void Blend(u64& p, u32 c) const { Put64(p, colour, c == 255 ? kMixStore : kMixBlend, c); }
};

template <class Pix>
inline void BlendRow(const Pix& pix, typename Pix::P* row, const u8* src, i64 step, i64 n, const u16* eff)
{
    for (i64 i = 0; i < n; ++i, src += step) {
        const u32 e = eff[*src];
        if (e != kLeave)
            pix.Blend(row[i], e);
    }
}

#ifdef __SSE2__
// Four pixels at d blended at coverages c and left where leave is set
// (each pixel's value in all four of its bytes), with the arithmetic of
// sPix32::Blend in 16-bit lanes.
struct sBlend4 {
    __m128i zero, ones, alpha, full, s16;
    explicit sBlend4(u32 colour)
        : zero(_mm_setzero_si128()), ones(_mm_set1_epi16(1)), alpha(_mm_set1_epi32((int)kColour32AlphaMask)),
          full(_mm_set1_epi8((char)0xFF)), s16(_mm_unpacklo_epi8(_mm_set1_epi32((int)(colour & 0xFFFFFF)), zero))
    {
    }
    void operator()(u32* p, __m128i c, __m128i leave) const
    {
        const __m128i inv = _mm_xor_si128(c, full);
        const __m128i d = _mm_loadu_si128((const __m128i*)p);
        __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(inv, zero)),
                                   _mm_mullo_epi16(s16, _mm_unpacklo_epi8(c, zero)));
        __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(inv, zero)),
                                   _mm_mullo_epi16(s16, _mm_unpackhi_epi8(c, zero)));
        lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(lo, ones), _mm_srli_epi16(lo, 8)), 8);
        hi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(hi, ones), _mm_srli_epi16(hi, 8)), 8);
        const __m128i mixed = _mm_or_si128(_mm_packus_epi16(lo, hi), alpha);
        _mm_storeu_si128((__m128i*)p, _mm_or_si128(_mm_and_si128(leave, d), _mm_andnot_si128(leave, mixed)));
    }
};

// Each of four bytes (pixels 4q .. 4q + 3 of v) repeated four times.
inline __m128i Quarter(__m128i v, int q)
{
    const __m128i t = q < 2 ? _mm_unpacklo_epi8(v, v) : _mm_unpackhi_epi8(v, v);
    return (q & 1) ? _mm_unpackhi_epi16(t, t) : _mm_unpacklo_epi16(t, t);
}

// Sixteen pixels at a time: a block of empty mask bytes is skipped, a
// block of full ones stored, anything else blended four pixels at a time,
// the coverages worked out from the bytes when the table allows, else
// looked up.
void BlendRow32(const sPix32& pix, u32* row, const u8* src, i64 n, const sEffects& table)
{
    const u16* eff = table.e;
    const sBlend4 blend(pix.colour);
    const __m128i zero = blend.zero, full = blend.full;
    const __m128i store = _mm_set1_epi32((int)(pix.colour | kColour32AlphaMask));
    const __m128i offset = _mm_set1_epi8((char)(table.offset > 0 ? table.offset : 0));
    const bool fullStores = eff[255] == 255;
    i64 i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i m = _mm_loadu_si128((const __m128i*)(src + i));
        const __m128i isZero = _mm_cmpeq_epi8(m, zero), isFull = _mm_cmpeq_epi8(m, full);
        const int zeros = _mm_movemask_epi8(isZero), fulls = _mm_movemask_epi8(isFull);
        if (zeros == 0xFFFF)
            continue;
        if (fullStores && fulls == 0xFFFF) {
            for (int k = 0; k < 16; k += 4)
                _mm_storeu_si128((__m128i*)(row + i + k), store);
            continue;
        }
        if (table.offset >= 0) {
            const __m128i c = _mm_or_si128(_mm_subs_epu8(m, offset), isFull);
            for (int q = 0; q < 4; ++q) {
                const int z = (zeros >> (4 * q)) & 0xF, f = (fulls >> (4 * q)) & 0xF;
                if (z == 0xF)
                    continue;
                if (f == 0xF)
                    _mm_storeu_si128((__m128i*)(row + i + 4 * q), store);
                else
                    blend(row + i + 4 * q, Quarter(c, q), Quarter(isZero, q));
            }
            continue;
        }
        for (int k = 0; k < 16; k += 4) {
            const u32 e0 = eff[src[i + k]], e1 = eff[src[i + k + 1]], e2 = eff[src[i + k + 2]],
                      e3 = eff[src[i + k + 3]];
            if ((e0 & e1 & e2 & e3) == kLeave)
                continue;
            const u32 cs = (e0 & 0xFF) | (e1 & 0xFF) << 8 | (e2 & 0xFF) << 16 | (e3 & 0xFF) << 24;
            const u32 ls = (e0 >> 8) * 0xFFu | (e1 >> 8) * 0xFF00u | (e2 >> 8) * 0xFF0000u | (e3 >> 8) * 0xFF000000u;
            blend(row + i + k, Quarter(_mm_cvtsi32_si128((int)cs), 0), Quarter(_mm_cvtsi32_si128((int)ls), 0));
        }
    }
    BlendRow(pix, row + i, src + i, 1, n - i, eff);
}
#endif

template <class Pix>
inline void BlendRowAny(const Pix& pix, typename Pix::P* row, const u8* src, i64 step, i64 n, const sEffects& table)
{
    BlendRow(pix, row, src, step, n, table.e);
}

#ifdef __SSE2__
template <>
inline void BlendRowAny<sPix32>(const sPix32& pix, u32* row, const u8* src, i64 step, i64 n, const sEffects& table)
{
    if (step == 1)
        BlendRow32(pix, row, src, n, table);
    else
        BlendRow(pix, row, src, step, n, table.e);
}
#endif

// The colour as the target's blend of the colour's depth hands it on.
struct sConvert8 {
    typedef sPix8 Pix;
    static u8 From(i32 format, u64 v)
    {
        return format == kPixelFormat8 ? (u8)v : format == kPixelFormat32 ? Color32ToGray8((u32)v) : Color64ToGray8(v);
    }
};
struct sConvert32 {
    typedef sPix32 Pix;
    static u32 From(i32 format, u64 v)
    {
        return format == kPixelFormat8    ? Gray8ToColor32((u8)v)
               : format == kPixelFormat32 ? (u32)v
                                          : Color64ToColor32(v);
    }
};
struct sConvert64 {
    typedef sPix64 Pix;
    static u64 From(i32 format, u64 v)
    {
        return format == kPixelFormat8    ? Gray8ToColor64((u8)v)
               : format == kPixelFormat32 ? Color32ToColor64((u32)v)
                                          : v;
    }
};

template <class T, class Conv>
void Blit(T& t, const sMaskBlit& b, u64 colour, i32 format, eMaskAlphaRule rule)
{
    typedef typename Conv::Pix Pix;
    typedef typename Pix::P P;
    const i64 n = b.col1 - b.col0 + 1, rows = b.row1 - b.row0 + 1;
    if (n <= 0 || rows <= 0)
        return;
    const Pix pix(Conv::From(format, colour));
    const cClipControl* clip = t.clip;
    const bool open = !clip || !clip->HasItems();
    const float opacity = t.opacity;
    // Without a clip every pixel's effect depends on its mask byte alone:
    // a table, shared at full opacity, else made here when the mask is
    // large enough to pay for it.
    sEffects own;
    const sEffects* eff = 0;
    if (open && opacity == 1.0f) {
        eff = &OpenEffects(rule);
    } else if (open && n * rows >= 512) {
        own.Fill(rule, opacity);
        eff = &own;
    }
    const i64 step = b.mirrorH ? -1 : 1;
    const i64 tx0 = b.x0 + b.col0;
    for (i64 j = b.row0; j <= b.row1; ++j) {
        const i64 ty = b.y0 + j;
        const u8* src = b.mask + (size_t)(b.mirrorV ? b.height - 1 - j : j) * (size_t)b.width +
                        (size_t)(b.mirrorH ? b.width - 1 - b.col0 : b.col0);
        P* row = t.pixels + (size_t)ty * (size_t)t.width + (size_t)tx0;
        if (j < b.row1) {
            // The next row's pixels are fetched while this one is blended.
            const char* next = (const char*)(row + t.width);
            for (i64 k = 0; k < n * (i64)sizeof(P); k += 64)
                __builtin_prefetch(next + k, 1);
        }
        if (eff) {
            BlendRowAny(pix, row, src, step, n, *eff);
            continue;
        }
        for (i64 i = 0; i < n; ++i, src += step) {
            if (!*src)
                continue;
            const u32 cov = open ? 0xFFFFFFFFu : clip->CoverageAt((i32)(tx0 + i), (i32)ty);
            const u32 e = EffectOf(rule, *src, cov, opacity);
            if (e != kLeave)
                pix.Blend(row[i], e);
        }
    }
}

// ---- scaled masks ----

// Working memory of one scaled blit: carved from a buffer on the stack
// while it lasts, else one heap block a request, all freed together.
class cScratch {
public:
    cScratch() : used_(0), heaps_(0) {}
    ~cScratch()
    {
        for (i32 i = 0; i < heaps_; ++i)
            delete[] heap_[i];
    }
    cScratch(const cScratch&) = delete;
    cScratch& operator=(const cScratch&) = delete;

    // Room for count objects of a trivial type; null when it cannot be had.
    template <class T>
    T* Take(u64 count)
    {
        if (count > (u64)(SIZE_MAX / 4) / sizeof(T))
            return 0;
        const size_t bytes = ((size_t)count * sizeof(T) + 15) & ~(size_t)15;
        if (bytes <= sizeof local_ - used_) {
            T* p = reinterpret_cast<T*>(local_ + used_);
            used_ += bytes;
            return p;
        }
        if (heaps_ == kHeaps)
            return 0;
        u8* h = new (std::nothrow) u8[bytes ? bytes : 1];
        if (!h)
            return 0;
        heap_[heaps_++] = h;
        return reinterpret_cast<T*>(h);
    }

private:
    enum { kHeaps = 6 };
    alignas(16) u8 local_[4096];
    size_t used_;
    u8* heap_[kHeaps];
    i32 heaps_;
};

// The work rows of one band of columns stay below this many bytes, so
// that a tall mask needs no more memory than the drawer's own walk.
const u64 kScaledBandBytes = 16384;

// A column's average is first estimated from the plain sum of its bytes;
// the estimate lies within about 255 x (n + 4) x 2^-53 of the drawer's
// rounded result for a span of n bytes, so away from a whole number by
// more than this margin its whole part is the drawer's. Longer spans and
// estimates nearer a whole number are added up as the drawer does.
const double kEstimateMargin = 1e-7;
const i32 kEstimateMaxBytes = 65536;

// One target column or row of a scaled mask: which source indexes it
// reads and with what weights, as the drawer's walk adds them up. An
// index outside the mask reads as -1 and counts 0 with its weight.
struct sScaleSpan {
    double first, last, total;
    i64 at;       // the target column or row
    i32 k0;       // read with weight first
    i32 from, to; // from .. to - 1 read with weight 1
    i32 k1;       // read with weight last when hasLast
    i32 lo, hi;   // the smallest and largest index read; lo > hi: none
    bool single;  // one source index, whose value is taken as it is
    bool hasLast;
    bool run; // exactly the indexes lo .. hi are read
};

sScaleSpan Describe(const sSpan& sp, i64 n, i64 at)
{
    sScaleSpan d;
    d.at = at;
    d.single = sp.k0 == sp.k1;
    d.k0 = sp.k0 >= 0 && sp.k0 < n ? (i32)sp.k0 : -1;
    d.first = d.last = d.total = 0;
    d.from = d.to = 0;
    d.k1 = -1;
    d.hasLast = false;
    d.run = true;
    d.lo = 0;
    d.hi = -1;
    auto add = [&](i64 a, i64 b) {
        if (a > b)
            return;
        if (d.lo > d.hi) {
            d.lo = (i32)a;
            d.hi = (i32)b;
        } else if (a == (i64)d.hi + 1) {
            d.hi = (i32)b;
        } else {
            d.run = false;
            d.lo = a < d.lo ? (i32)a : d.lo;
            d.hi = b > d.hi ? (i32)b : d.hi;
        }
    };
    if (d.k0 >= 0)
        add(d.k0, d.k0);
    if (d.single)
        return d;
    const sWeights w = SpanWeights(sp);
    d.first = w.first;
    d.last = w.last;
    d.total = w.total;
    const i64 from = sp.k0 + 1 < 0 ? 0 : sp.k0 + 1 > n ? n : sp.k0 + 1;
    const i64 to = sp.k1 < 0 ? 0 : sp.k1 > n ? n : sp.k1;
    d.from = (i32)from;
    d.to = (i32)(to > from ? to : from);
    add(d.from, (i64)d.to - 1);
    d.hasLast = w.hasLast && sp.k1 < n;
    if (d.hasLast && sp.k1 >= 0) {
        d.k1 = (i32)sp.k1;
        add(d.k1, d.k1);
    }
    return d;
}

// The weighted average of a span of bytes v(k), added up in the drawer's
// order and rounding.
template <class V>
KV_RASTER_INLINE u32 Weighted(const sScaleSpan& c, V v)
{
    double sum = F64(c.first * (c.k0 >= 0 ? (double)v(c.k0) : 0.0));
    for (i32 k = c.from; k < c.to; ++k)
        sum = F64(sum + (double)v(k));
    if (c.hasLast)
        sum = F64(sum + F64(c.last * (c.k1 >= 0 ? (double)v(c.k1) : 0.0)));
    return c.total > 0 ? (u8)(u32)F64(sum / c.total) : 0;
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the byte words below are little-endian");

KV_RASTER_INLINE u64 Load8(const u8* p)
{
    u64 v;
    memcpy(&v, p, 8);
    return v;
}

// The bytes of w in pairs: four 16-bit sums.
KV_RASTER_INLINE u64 PairSums(u64 w)
{
    return (w & 0x00FF00FF00FF00FFull) + ((w >> 8) & 0x00FF00FF00FF00FFull);
}

// The sum of the four 16-bit lanes of w, when it fits in 16 bits.
KV_RASTER_INLINE u32 LaneSum(u64 w)
{
    return (u32)((w * 0x0001000100010001ull) >> 48);
}

// The sum of n bytes at p, reading none beyond them.
KV_RASTER_INLINE u32 SumRun(const u8* p, i32 n)
{
    u32 sum = 0;
    i32 i = 0;
    for (; i + 8 <= n; i += 8)
        sum += LaneSum(PairSums(Load8(p + i)));
    for (; i < n; ++i)
        sum += p[i];
    return sum;
}

// How one target column's averages over the mask rows are found.
enum eColumnKind {
    kColumnSingle, // one byte, taken as it is
    kColumnZero,   // no byte inside the mask, or no weight: 0
    kColumnShort,  // at most 16 whole bytes: estimated from masked words
    kColumnLong,   // more whole bytes: estimated from their plain sum
    kColumnExact   // added up as the drawer does
};

// A target column with the positions that it reads within a mask row as
// stored (mirrored as asked): the whole bytes ps .. ps + len - 1, the
// first and last bytes at p0 and p1 with weights w0 and w1 (weight 0 for
// a byte outside the mask, which then reads some byte of the column);
// ign0 and ign1 are 0xFF for such a byte. fullMid is the whole bytes' sum
// when they are all 255, full the average of such bytes. Rows up to
// lastSafe may be read by words beyond the column's last byte (up to
// ps + 16).
struct sColumn {
    sScaleSpan span;
    i32 kind;
    i32 p0, p1, ps, len;
    double w0, w1, inverse;
    u64 m0, m1;
    u32 fullMid;
    u8 ign0, ign1, full;
    i64 lastSafe;
};

sColumn DescribeColumn(const sSpan& sp, i32 W, i32 H, bool mirrorH, i64 at)
{
    sColumn c;
    memset(&c, 0, sizeof c);
    c.span = Describe(sp, W, at);
    const sScaleSpan& s = c.span;
    auto phys = [&](i32 k) { return mirrorH ? W - 1 - k : k; };
    c.len = s.to - s.from;
    c.ps = mirrorH ? W - s.to : s.from;
    if (s.single) {
        c.kind = kColumnSingle;
        c.p0 = s.k0 >= 0 ? phys(s.k0) : -1;
        return c;
    }
    if (!(s.total > 0) || s.lo > s.hi) {
        c.kind = kColumnZero;
        return c;
    }
    if (!s.run || (i64)s.hi - s.lo >= kEstimateMaxBytes) {
        c.kind = kColumnExact;
        return c;
    }
    c.kind = c.len <= 16 ? kColumnShort : kColumnLong;
    const bool in0 = s.k0 >= 0, in1 = s.hasLast && s.k1 >= 0;
    c.p0 = phys(in0 ? s.k0 : s.lo);
    c.p1 = phys(in1 ? s.k1 : s.lo);
    c.w0 = in0 ? s.first : 0.0;
    c.w1 = in1 ? s.last : 0.0;
    c.ign0 = in0 ? 0 : 0xFF;
    c.ign1 = in1 ? 0 : 0xFF;
    c.inverse = 1.0 / s.total;
    c.fullMid = 255u * (u32)c.len;
    c.full = (u8)Weighted(s, [](i32) -> u32 { return 0xFF; });
    c.m0 = c.len >= 8 ? ~0ull : (1ull << (8 * c.len)) - 1;
    c.m1 = c.len >= 16 ? ~0ull : c.len > 8 ? (1ull << (8 * (c.len - 8))) - 1 : 0;
    const u64 maskBytes = (u64)W * (u64)H, reach = (u64)c.ps + 16;
    c.lastSafe = maskBytes >= reach ? (i64)((maskBytes - reach) / (u64)W) : -1;
    return c;
}

// The estimate of a column's average, with what it needs copied out of
// the column: held in locals, the values stay in registers while the
// column's rows are stored byte by byte (stores that could alias them).
struct sEstimate {
    double w0, w1, inverse;
    u32 fullMid, ign0, ign1, full;
    explicit sEstimate(const sColumn& c)
        : w0(c.w0), w1(c.w1), inverse(c.inverse), fullMid(c.fullMid), ign0(c.ign0), ign1(c.ign1), full(c.full)
    {
    }

    // The average from the estimate when it is sure: all bytes 255, or
    // an estimate whose whole part stays the same within the margin
    // either way (truncation toward 0 keeps an estimate just above 0 at
    // 0). Bitwise, so that only the rare fall-back to the exact sum
    // branches on the bytes.
    KV_RASTER_INLINE bool Settle(u32 v0, u32 v1, u32 mid, u32& out) const
    {
        const double q = (w0 * (double)v0 + w1 * (double)v1 + (double)mid) * inverse;
        const i32 below = (i32)(q - kEstimateMargin), above = (i32)(q + kEstimateMargin);
        const u32 isFull = (u32)(mid == fullMid) & (u32)(((v0 | ign0) & (v1 | ign1)) == 0xFF);
        const u32 pick = 0u - isFull;
        out = (full & pick) | ((u32)above & ~pick);
        // One flag to test: the whole parts differ (by 1 at most) and the
        // bytes are not all 255.
        return ((u32)(above - below) & (isFull - 1u)) == 0;
    }
};

// One column's averages over the mask rows from j0 on (count of them),
// stored stride apart; rowAny[j] collects the values of row j0 + j.
// Column by column, so that the column's weights stay at hand.
void ColumnAverages(const sColumn& c, const sScaledMaskBlit& b, i64 j0, i64 count, u8* out, size_t stride, u8* rowAny)
{
    const i32 W = b.width, H = b.height;
    const bool mirrorH = b.mirrorH, mirrorV = b.mirrorV;
    const u8* const mask = b.mask;
    auto rowAt = [=](i64 j) { return mask + (size_t)(mirrorV ? H - 1 - (j0 + j) : j0 + j) * (size_t)W; };
    auto exact = [&](const u8* row) {
        return Weighted(c.span, [&](i32 k) -> u32 { return row[mirrorH ? W - 1 - k : k]; });
    };
    switch (c.kind) {
    case kColumnSingle: {
        const i32 p0 = c.p0;
        for (i64 j = 0; j < count; ++j) {
            const u8 v = p0 >= 0 ? rowAt(j)[p0] : 0;
            out[(size_t)j * stride] = v;
            rowAny[j] |= v;
        }
        return;
    }
    case kColumnZero:
        for (i64 j = 0; j < count; ++j)
            out[(size_t)j * stride] = 0;
        return;
    case kColumnShort: {
        const sEstimate e(c);
        const i32 p0 = c.p0, p1 = c.p1, ps = c.ps, len = c.len;
        const u64 m0 = c.m0, m1 = c.m1;
        const bool two = len > 8;
        // Rows by their offset into the mask, those up to safe read by words.
        const i64 step = mirrorV ? -(i64)W : (i64)W;
        const i64 safe = c.lastSafe * (i64)W;
        i64 at = (mirrorV ? H - 1 - j0 : j0) * (i64)W;
        for (i64 j = 0; j < count; ++j, at += step) {
            const u8* row = mask + (size_t)at;
            u32 mid;
            if (at <= safe) {
                const u64 w = PairSums(Load8(row + ps) & m0);
                mid = LaneSum(two ? w + PairSums(Load8(row + ps + 8) & m1) : w);
            } else {
                mid = SumRun(row + ps, len);
            }
            u32 v;
            if (!e.Settle(row[p0], row[p1], mid, v))
                v = exact(row);
            out[(size_t)j * stride] = (u8)v;
            rowAny[j] |= (u8)v;
        }
        return;
    }
    case kColumnLong: {
        const sEstimate e(c);
        const i32 p0 = c.p0, p1 = c.p1, ps = c.ps, len = c.len;
        for (i64 j = 0; j < count; ++j) {
            const u8* row = rowAt(j);
            u32 v;
            if (!e.Settle(row[p0], row[p1], SumRun(row + ps, len), v))
                v = exact(row);
            out[(size_t)j * stride] = (u8)v;
            rowAny[j] |= (u8)v;
        }
        return;
    }
    default:
        for (i64 j = 0; j < count; ++j) {
            const u8 v = (u8)exact(rowAt(j));
            out[(size_t)j * stride] = v;
            rowAny[j] |= v;
        }
        return;
    }
}

#ifdef __SSE2__
// Two work values as doubles.
KV_RASTER_INLINE __m128d TwoWorkValues(const u8* w)
{
    return _mm_cvtepi32_pd(_mm_setr_epi32(w[0], w[1], 0, 0));
}
#endif

template <class T, class Conv>
bool BlitScaled(T& t, const sScaledMaskBlit& b, u64 colour, i32 format)
{
    typedef typename Conv::Pix Pix;
    typedef typename Pix::P P;
    const i32 W = b.width, H = b.height;
    const i64 maxX = (i64)t.width - 1, maxY = (i64)t.height - 1;
    if (b.nrows < 0 || b.ncols < 0 || !(floor(b.ys0) < (double)H) || maxY < 0 || maxX < 0)
        return true;
    cScratch mem;

    // The rows in the drawer's order, keeping those inside the target
    // that can change a pixel.
    const i64 rowCap = maxY + 1 < b.nrows + 1 ? maxY + 1 : b.nrows + 1;
    sScaleSpan* rows = mem.Take<sScaleSpan>((u64)rowCap);
    if (!rows)
        return false;
    i64 nr = 0, needLo = H, needHi = -1;
    double tpos = b.ys0;
    for (i64 r = 0; r <= b.nrows; ++r) {
        const sSpan sp = MakeSpan(tpos, b.ky);
        const i64 ty = b.y0 + r;
        if (ty > maxY)
            break;
        if (ty >= 0 && nr < rowCap) {
            const sScaleSpan d = Describe(sp, H, ty);
            if (d.lo <= d.hi && (d.single || d.total > 0)) {
                rows[nr++] = d;
                needLo = d.lo < needLo ? d.lo : needLo;
                needHi = d.hi > needHi ? d.hi : needHi;
            }
        }
        if (sp.k1 >= H)
            break;
        tpos = F64(tpos + b.ky);
    }
    if (!nr)
        return true;

    // The columns inside the target, side by side from the first.
    const i64 colCap = maxX + 1 < b.ncols + 1 ? maxX + 1 : b.ncols + 1;
    sColumn* cols = mem.Take<sColumn>((u64)colCap);
    if (!cols)
        return false;
    i64 nc = 0;
    double spos = b.xs0;
    for (i64 c = 0; c <= b.ncols; ++c) {
        const sSpan sp = MakeSpan(spos, b.kx);
        const i64 tx = b.x0 + c;
        if (tx > maxX)
            break;
        if (tx >= 0 && nc < colCap)
            cols[nc++] = DescribeColumn(sp, W, H, b.mirrorH, tx);
        if (sp.k1 >= W)
            break;
        spos = F64(spos + b.kx);
    }
    if (!nc)
        return true;

    const u64 needRows = (u64)(needHi - needLo + 1);
    u64 band = (u64)nc;
    if (needRows * band > kScaledBandBytes)
        band = kScaledBandBytes / needRows ? kScaledBandBytes / needRows : 1;
    u8* work = mem.Take<u8>(needRows * band);
    u8* rowAny = mem.Take<u8>(needRows);
    double* sums = mem.Take<double>(band);
    if (!work || !rowAny || !sums)
        return false;

    const Pix pix(Conv::From(format, colour));
    const cClipControl* clip = t.clip;
    const bool open = !clip || !clip->HasItems();
    const float opacity = t.opacity;
    auto blend = [&](P& p, float alpha, i64 tx, i64 ty) {
        const u32 cov = open ? 0xFFFFFFFFu : clip->CoverageAt((i32)tx, (i32)ty);
        u32 k = 0;
        const eMix m = BlendCoverage(cov, alpha, opacity, k);
        if (m != kMixNone)
            pix.Blend(p, m == kMixStore ? 255 : k);
    };

    for (i64 c0 = 0; c0 < nc; c0 += (i64)band) {
        const i64 n = nc - c0 < (i64)band ? nc - c0 : (i64)band;
        const sColumn* bc = cols + c0;
        const i64 tx0 = bc[0].span.at;
        // Each band column averaged over the mask rows; a row whose
        // averages are all 0 is marked so in rowAny.
        memset(rowAny, 0, (size_t)needRows);
        for (i64 c = 0; c < n; ++c)
            ColumnAverages(bc[c], b, needLo, (i64)needRows, work + c, (size_t)n, rowAny);
        // Each target row averaged from those, blended a row at a time; a
        // row over averages that are all 0 blends nothing.
        for (i64 k = 0; k < nr; ++k) {
            const sScaleSpan& rs = rows[k];
            bool any = false;
            for (i32 m = rs.lo; m <= rs.hi && !any; ++m)
                any = rowAny[m - needLo] != 0;
            if (!any)
                continue;
            auto line = [&](i32 m) { return work + (size_t)(m - needLo) * (size_t)n; };
            P* dst = t.pixels + (size_t)rs.at * (size_t)t.width + (size_t)tx0;
            if (rs.single) {
                const u8* w = line(rs.k0);
                for (i64 c = 0; c < n; ++c)
                    if (w[c])
                        blend(dst[c], F32((float)w[c] * kAlpha8Factor), tx0 + c, rs.at);
                continue;
            }
            const double first = rs.first;
            i64 c1 = 0;
#ifdef __SSE2__
            // Two columns at a time, each lane added up in the same order
            // and with the same rounding as one column alone.
            {
                const u8* w0 = rs.k0 >= 0 ? line(rs.k0) : 0;
                const u8* w1 = rs.hasLast && rs.k1 >= 0 ? line(rs.k1) : 0;
                const __m128d f = _mm_set1_pd(first), l = _mm_set1_pd(rs.last);
                for (; c1 + 2 <= n; c1 += 2) {
                    __m128d sum = _mm_mul_pd(f, w0 ? TwoWorkValues(w0 + c1) : _mm_setzero_pd());
                    for (i32 m = rs.from; m < rs.to; ++m)
                        sum = _mm_add_pd(sum, TwoWorkValues(line(m) + c1));
                    if (rs.hasLast)
                        sum = _mm_add_pd(sum, _mm_mul_pd(l, w1 ? TwoWorkValues(w1 + c1) : _mm_setzero_pd()));
                    _mm_storeu_pd(sums + c1, sum);
                }
            }
#endif
            if (rs.k0 >= 0) {
                const u8* w = line(rs.k0);
                for (i64 c = c1; c < n; ++c)
                    sums[c] = F64(first * (double)w[c]);
            } else {
                for (i64 c = c1; c < n; ++c)
                    sums[c] = F64(first * 0.0);
            }
            for (i32 m = rs.from; m < rs.to; ++m) {
                const u8* w = line(m);
                for (i64 c = c1; c < n; ++c)
                    sums[c] = F64(sums[c] + (double)w[c]);
            }
            if (rs.hasLast) {
                const double last = rs.last;
                if (rs.k1 >= 0) {
                    const u8* w = line(rs.k1);
                    for (i64 c = c1; c < n; ++c)
                        sums[c] = F64(sums[c] + F64(last * (double)w[c]));
                } else {
                    for (i64 c = c1; c < n; ++c)
                        sums[c] = F64(sums[c] + F64(last * 0.0));
                }
            }
            const double total = rs.total;
            for (i64 c = 0; c < n; ++c) {
                if (sums[c] == 0)
                    continue;
                blend(dst[c], F32(F64(F64(sums[c] * (double)kAlpha8Factor) / total)), tx0 + c, rs.at);
            }
        }
    }
    return true;
}

// A target of coverage effects, for ScaledMaskCoverage: the scaled blit
// hands each pixel its blend coverage, which this keeps.
struct sCoverageTarget {
    i32 width, height;
    u16* pixels;
    const cClipControl* clip;
    float opacity;
};
struct sPixCapture {
    typedef u16 P;
    explicit sPixCapture(u32) {}
    void Blend(u16& p, u32 c) const { p = (u16)c; }
};
struct sConvertCapture {
    typedef sPixCapture Pix;
    static u32 From(i32, u64) { return 0; }
};

} // namespace

bool ScaledMaskCoverage(const sScaledMaskBlit& b, u16* effects)
{
    const i64 cols = b.ncols + 1, rows = b.nrows + 1;
    if (cols < 1 || rows < 1 || cols > 0x7FFFFFFF || rows > 0x7FFFFFFF || !effects)
        return false;
    for (i64 i = 0; i < cols * rows; ++i)
        effects[i] = kMaskCoverageLeave;
    sCoverageTarget t = {(i32)cols, (i32)rows, effects, 0, 1.0f};
    sScaledMaskBlit at = b;
    at.x0 = 0;
    at.y0 = 0;
    return BlitScaled<sCoverageTarget, sConvertCapture>(t, at, 0, kPixelFormat32);
}

void BlitCoverageToTarget32(cRasterDrawTarget32& t, const sCoverageQuads& q, i64 x0, i64 y0, u32 colour)
{
    const i64 cols = q.cols;
    const i64 c0 = x0 < 0 ? -x0 : 0, c1 = x0 + cols > t.width ? t.width - x0 : cols;
    const i64 r0 = y0 < 0 ? -y0 : 0, r1 = y0 + q.rows > t.height ? t.height - y0 : q.rows;
    if (c0 >= c1 || r0 >= r1)
        return;
    const sPix32 pix(colour);
#ifdef __SSE2__
    const sBlend4 blend(colour);
#endif
    for (i64 r = r0; r < r1; ++r) {
        i64 from = q.spans[2 * r], to = q.spans[2 * r + 1];
        from = from < c0 ? c0 : from;
        to = to > c1 ? c1 : to;
        const u32* cov = q.coverage + (size_t)r * (size_t)cols;
        const u32* leave = q.leave + (size_t)r * (size_t)cols;
        u32* row = t.pixels + (size_t)(y0 + r) * (size_t)t.width + (size_t)x0;
        i64 c = from;
#ifdef __SSE2__
        for (; c + 4 <= to; c += 4)
            blend(row + c, _mm_loadu_si128((const __m128i*)(cov + c)), _mm_loadu_si128((const __m128i*)(leave + c)));
#endif
        for (; c < to; ++c)
            if (!leave[c])
                pix.Blend(row[c], cov[c] & 0xFF);
    }
}

bool BlitMaskToLibraryTarget(cRasterDrawTarget* t, const sMaskBlit& b, u64 colour, i32 format, eMaskAlphaRule rule)
{
    if (!t || (format != kPixelFormat8 && format != kPixelFormat32 && format != kPixelFormat64))
        return false;
    const std::type_info& k = typeid(*t);
    if (k == typeid(cRasterDrawTarget32))
        Blit<cRasterDrawTarget32, sConvert32>(static_cast<cRasterDrawTarget32&>(*t), b, colour, format, rule);
    else if (k == typeid(cRasterDrawTarget8))
        Blit<cRasterDrawTarget8, sConvert8>(static_cast<cRasterDrawTarget8&>(*t), b, colour, format, rule);
    else if (k == typeid(cRasterDrawTarget64))
        Blit<cRasterDrawTarget64, sConvert64>(static_cast<cRasterDrawTarget64&>(*t), b, colour, format, rule);
    else
        return false;
    return true;
}

bool BlitScaledMaskToLibraryTarget(cRasterDrawTarget* t, const sScaledMaskBlit& b, u64 colour, i32 format)
{
    if (!t || (format != kPixelFormat8 && format != kPixelFormat32 && format != kPixelFormat64))
        return false;
    const std::type_info& k = typeid(*t);
    if (k == typeid(cRasterDrawTarget32))
        return BlitScaled<cRasterDrawTarget32, sConvert32>(static_cast<cRasterDrawTarget32&>(*t), b, colour, format);
    if (k == typeid(cRasterDrawTarget8))
        return BlitScaled<cRasterDrawTarget8, sConvert8>(static_cast<cRasterDrawTarget8&>(*t), b, colour, format);
    if (k == typeid(cRasterDrawTarget64))
        return BlitScaled<cRasterDrawTarget64, sConvert64>(static_cast<cRasterDrawTarget64&>(*t), b, colour, format);
    return false;
}
