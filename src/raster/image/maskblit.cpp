#include "maskblit.h"

#include "raster/clipcontrol.h"
#include "raster/colourconv.h"
#include "raster/image/maskdraw.h"
#include "raster/pixelmix.h"

#include <typeinfo>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

using namespace rastermix;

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
            const u32 e0 = eff[src[i + k]], e1 = eff[src[i + k + 1]], e2 = eff[src[i + k + 2]], e3 = eff[src[i + k + 3]];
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
        return format == kPixelFormat8 ? Gray8ToColor32((u8)v) : format == kPixelFormat32 ? (u32)v : Color64ToColor32(v);
    }
};
struct sConvert64 {
    typedef sPix64 Pix;
    static u64 From(i32 format, u64 v)
    {
        return format == kPixelFormat8 ? Gray8ToColor64((u8)v) : format == kPixelFormat32 ? Color32ToColor64((u32)v) : v;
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

} // namespace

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
