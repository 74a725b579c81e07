// The pen's dabs, lines and curves as templates over how pixels reach the
// target (its virtual operations, or, for a target that is exactly the
// library's target of the depth, the same blend called directly) and
// over the points collector's type, so that a caller that knows both pays
// no call per pixel or point. Private to the raster library.
#ifndef KV_RASTER_PATH_PENDRAW_H
#define KV_RASTER_PATH_PENDRAW_H

#include "raster/clipcontrol.h"
#include "raster/path/bezeval.h"
#include "raster/path/pen.h"
#include "raster/path/pendepth.h"
#include "raster/rastermath.h"

#include <string.h>
#include <typeinfo>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pendraw {

// One axis of an anti-aliased dab from c - h to c + h around the pixel ic:
// the coverages of the pixel before, the pixel itself and the pixel after.
KV_RASTER_INLINE void DabAxis(double c, float h, i32 ic, float& before, float& centre, float& after)
{
    float hi = F32(c + h);
    i32 eh = (i32)hi;
    if (eh > ic) {
        after = F32(hi - (float)eh);
        centre = 1.0f;
    } else {
        after = 0.0f;
        centre = F32(hi - (float)ic);
    }
    float lo = F32(c - h);
    i32 el = (i32)lo;
    if (el < ic) {
        before = F32(1.0f - F32(lo - (float)el));
    } else {
        before = 0.0f;
        centre = F32(centre - F32(lo - (float)ic));
    }
}

// The coverages of two dab axes, each as before, centre, after and a 0:
// a from c0 around i0 and b from c1 around i1. With SSE2 both are worked
// out at once without branches (the position decides them, beyond any
// prediction); the values are DabAxis's to the bit, as every step is the
// same single IEEE operation.
KV_RASTER_INLINE void DabAxes(double c0, double c1, float h, i32 i0, i32 i1, float* a, float* b)
{
#if defined(__SSE2__)
    const __m128d c = _mm_set_pd(c1, c0);
    const __m128d hd = _mm_set1_pd((double)h);
    const __m128 hi = _mm_cvtpd_ps(_mm_add_pd(c, hd));
    const __m128 lo = _mm_cvtpd_ps(_mm_sub_pd(c, hd));
    const __m128i ic = _mm_set_epi32(0, 0, i1, i0);
    const __m128i eh = _mm_cvttps_epi32(hi), el = _mm_cvttps_epi32(lo);
    const __m128 fic = _mm_cvtepi32_ps(ic);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 over = _mm_castsi128_ps(_mm_cmpgt_epi32(eh, ic));
    const __m128 under = _mm_castsi128_ps(_mm_cmplt_epi32(el, ic));
    const __m128 after = _mm_and_ps(over, _mm_sub_ps(hi, _mm_cvtepi32_ps(eh)));
    const __m128 centre0 = _mm_or_ps(_mm_and_ps(over, one), _mm_andnot_ps(over, _mm_sub_ps(hi, fic)));
    const __m128 before = _mm_and_ps(under, _mm_sub_ps(one, _mm_sub_ps(lo, _mm_cvtepi32_ps(el))));
    const __m128 centre = _mm_or_ps(_mm_and_ps(under, centre0),
                                    _mm_andnot_ps(under, _mm_sub_ps(centre0, _mm_sub_ps(lo, fic))));
    // (before0, centre0, before1, centre1) and (after0, 0, after1, 0).
    const __m128 bc = _mm_unpacklo_ps(before, centre);
    const __m128 az = _mm_unpacklo_ps(after, _mm_setzero_ps());
    _mm_storeu_ps(a, _mm_movelh_ps(bc, az));
    _mm_storeu_ps(b, _mm_movehl_ps(az, bc));
#else
    DabAxis(c0, h, i0, a[0], a[1], a[2]);
    DabAxis(c1, h, i1, b[0], b[1], b[2]);
    a[3] = b[3] = 0.0f;
#endif
}

// The blend value of a pixel of the library's targets without a clip:
// what BlendCoverage makes of coverage 255, alpha and opacity, as a mix
// factor. Nothing to do (0) and storing (255) are mixes too, which give
// the old and the new value exactly; touch is false when the pixel is to
// be left alone (the 32- and 64-bit mixes would set its alpha).
KV_RASTER_INLINE u32 OpenMix(float alpha, float opacity, bool& touch)
{
    const float a = F32(F32(255.0f * alpha) * opacity);
    touch = a > 0.0f;
    return !touch ? 0u : a >= 255.0f ? 255u : (u32)a;
}

// The blends of an anti-aliased dab at pixel (ix, iy), in the dab's order:
// the centre, below, above, then the left column and the right column the
// same way; a pixel whose coverage along either axis is 0 is skipped.
template <class Ops, class C>
inline void DabBlends(const Ops& ops, i32 ix, i32 iy, C colour, float above, float row, float below, float left,
                      float col, float right)
{
    ops.Blend(ix, iy, colour, F32(row * col));
    if (below > 0)
        ops.Blend(ix, iy + 1, colour, F32(below * col));
    if (above > 0)
        ops.Blend(ix, iy - 1, colour, F32(above * col));
    if (left > 0) {
        ops.Blend(ix - 1, iy, colour, F32(row * left));
        if (below > 0)
            ops.Blend(ix - 1, iy + 1, colour, F32(below * left));
        if (above > 0)
            ops.Blend(ix - 1, iy - 1, colour, F32(above * left));
    }
    if (right > 0) {
        ops.Blend(ix + 1, iy, colour, F32(row * right));
        if (below > 0)
            ops.Blend(ix + 1, iy + 1, colour, F32(below * right));
        if (above > 0)
            ops.Blend(ix + 1, iy - 1, colour, F32(above * right));
    }
}

// A whole 3 x 3 dab into 8-bit pixels of a target without a clip, away
// from its edges, at once: row i, column j gets ys[i] x xs[j] as OpenMix
// makes it a mix factor, and the mix (v x c + p x (255 - c)) / 255 (exact
// in 16 bits, the division as multiply and shift) is done for all nine
// pixels together. Only the nine pixels are read and written. False where
// the pixels are not bytes or SSE2 is missing: the caller then blends them
// one by one.
template <class C>
KV_RASTER_INLINE bool OpenDabAtOnce(C*, size_t, C, const float*, const float*, float)
{
    return false;
}
#if defined(__SSE2__)
// One row of such a dab: the mix factors of yi x xv.
KV_RASTER_INLINE __m128i OpenMixRow(__m128 yi, __m128 xv, __m128 op)
{
    const __m128 zero = _mm_setzero_ps(), k255 = _mm_set1_ps(255.0f);
    const __m128 a = _mm_mul_ps(_mm_mul_ps(k255, _mm_mul_ps(yi, xv)), op);
    // max answers its second operand, 0, for NaN.
    return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(a, zero), k255));
}

// The low three bytes of v into p[-1], p[0] and p[1].
KV_RASTER_INLINE void PutThree(u8* p, u32 v)
{
    const u16 pair = (u16)v;
    memcpy(p - 1, &pair, 2);
    p[1] = (u8)(v >> 16);
}

// The bytes p[-1], p[0] and p[1] as the low three bytes of a value.
KV_RASTER_INLINE u32 Three(const u8* p)
{
    u16 pair;
    memcpy(&pair, p - 1, 2);
    return (u32)pair | (u32)p[1] << 16;
}

KV_RASTER_INLINE bool OpenDabAtOnce(u8* p, size_t w, u8 v, const float* ys, const float* xs, float opacity)
{
    const __m128 op = _mm_set1_ps(opacity);
    const __m128 yv = _mm_loadu_ps(ys), xv = _mm_loadu_ps(xs);
    const __m128i c0 = OpenMixRow(_mm_shuffle_ps(yv, yv, 0x00), xv, op);
    const __m128i c1 = OpenMixRow(_mm_shuffle_ps(yv, yv, 0x55), xv, op);
    const __m128i c2 = OpenMixRow(_mm_shuffle_ps(yv, yv, 0xAA), xv, op);
    u8* const r0 = p - w;
    u8* const r2 = p + w;
    const u32 q0 = Three(r0), q1 = Three(p), q2 = Three(r2);
    const __m128i zi = _mm_setzero_si128();
    const __m128i px = _mm_setr_epi32((int)q0, (int)q1, (int)q2, 0);
    const __m128i m01 = _mm_packs_epi32(c0, c1), m2 = _mm_packs_epi32(c2, zi);
    const __m128i p01 = _mm_unpacklo_epi8(px, zi), p2 = _mm_unpackhi_epi8(px, zi);
    const __m128i vv = _mm_set1_epi16((short)v), k255i = _mm_set1_epi16(255), k8081 = _mm_set1_epi16((short)0x8081);
    const __m128i x01 = _mm_add_epi16(_mm_mullo_epi16(vv, m01), _mm_mullo_epi16(p01, _mm_sub_epi16(k255i, m01)));
    const __m128i x2 = _mm_add_epi16(_mm_mullo_epi16(vv, m2), _mm_mullo_epi16(p2, _mm_sub_epi16(k255i, m2)));
    const __m128i out = _mm_packus_epi16(_mm_srli_epi16(_mm_mulhi_epu16(x01, k8081), 7),
                                         _mm_srli_epi16(_mm_mulhi_epu16(x2, k8081), 7));
    const u32 o0 = (u32)_mm_cvtsi128_si32(out), o1 = (u32)_mm_cvtsi128_si32(_mm_srli_si128(out, 4)),
              o2 = (u32)_mm_cvtsi128_si32(_mm_srli_si128(out, 8));
    PutThree(r0, o0);
    PutThree(p, o1);
    PutThree(r2, o2);
    return true;
}
#endif

template <class D>
struct sVirtualPen {
    cRasterDrawTarget* t;
    explicit sVirtualPen(cRasterDrawTarget* target) : t(target) {}
    i32 MinX() const { return t->MinX(); }
    i32 MinY() const { return t->MinY(); }
    i32 MaxX() const { return t->MaxX(); }
    i32 MaxY() const { return t->MaxY(); }
    void Blend(i32 x, i32 y, typename D::Colour c, float a) const { D::Blend(t, x, y, c, a); }
    // ys: above, row, below; xs: left, column, right.
    void Dab(i32 ix, i32 iy, typename D::Colour c, const float* ys, const float* xs) const
    {
        DabBlends(*this, ix, iy, c, ys[0], ys[1], ys[2], xs[0], xs[1], xs[2]);
    }
    // A dab of one column (vertical) or one row whose coverages across are
    // 0, 1 and 0.
    void Stripe(i32 ix, i32 iy, typename D::Colour c, bool vertical, const float* cov) const
    {
        if (vertical)
            DabBlends(*this, ix, iy, c, cov[0], cov[1], cov[2], 0.0f, 1.0f, 0.0f);
        else
            DabBlends(*this, ix, iy, c, 0.0f, 1.0f, 0.0f, cov[0], cov[1], cov[2]);
    }
};

// The library's own target of the depth: its blend done in place. The
// pixels of one dab are distinct, so their order is free; the centre lies
// inside the target (a dab is only drawn there) and its neighbours are
// checked against the edges. Open: the target has no clip items and gets
// none while drawing, so every coverage is 255; a dab away from the edges
// then blends all its pixels without a branch, as a pixel the dab does
// not reach gets alpha 0, which leaves it alone. An open pen also keeps
// the target's size, pixels and opacity, which nothing changes while it
// draws, so that its pixel stores (which may alias anything) do not make
// them be read again; with a clip or a colour source they are read from
// the target every time.
template <class D, bool Open>
struct sNativePen {
    typedef typename D::Target T;
    typedef typename D::Colour C;
    T* t;
    i32 width_, height_;
    C* pixels_;
    float opacity_;
    explicit sNativePen(cRasterDrawTarget* target)
        : t(static_cast<T*>(target)), width_(t->width), height_(t->height), pixels_(t->pixels), opacity_(t->opacity)
    {
    }
    i32 Width() const { return Open ? width_ : t->width; }
    i32 Height() const { return Open ? height_ : t->height; }
    C* Pixels() const { return Open ? pixels_ : t->pixels; }
    float Opacity() const { return Open ? opacity_ : t->opacity; }
    i32 MinX() const { return 0; }
    i32 MinY() const { return 0; }
    i32 MaxX() const { return Width() - 1; }
    i32 MaxY() const { return Height() - 1; }
    void Blend(i32 x, i32 y, C c, float a) const { D::Native(*t, x, y, c, a); }
    KV_RASTER_INLINE void Put(C* p, i32 x, i32 y, C c, float a) const
    {
        u32 k = 0;
        const rastermix::eMix m = rastermix::BlendCoverage(
            Open ? 0xFFFFFFFFu : rastermix::NativeCoverage(t->clip, x, y), a, Opacity(), k);
        if (m != rastermix::kMixNone)
            D::Put(*p, c, m, k);
    }

    // The mix factors of the first three alphas times scale, OpenMix each,
    // and which of them touch their pixel (bit i for alpha i).
    KV_RASTER_INLINE void OpenMixes(const float* alpha, float scale, u32* mix, u32& touched) const
    {
#if defined(__SSE2__)
        const __m128 zero = _mm_setzero_ps(), k255 = _mm_set1_ps(255.0f);
        const __m128 al = _mm_mul_ps(_mm_loadu_ps(alpha), _mm_set1_ps(scale));
        const __m128 a = _mm_mul_ps(_mm_mul_ps(k255, al), _mm_set1_ps(Opacity()));
        touched = (u32)_mm_movemask_ps(_mm_cmpgt_ps(a, zero));
        // max answers its second operand, 0, for NaN.
        _mm_storeu_si128((__m128i*)mix, _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(a, zero), k255)));
#else
        touched = 0;
        for (int i = 0; i < 3; ++i) {
            bool touch;
            mix[i] = OpenMix(F32(alpha[i] * scale), Opacity(), touch);
            touched |= touch ? 1u << i : 0u;
        }
#endif
    }

    // Three pixels from p - step to p + step with the coverages cov.
    KV_RASTER_INLINE void OpenThree(C* p, size_t step, C c, const float* cov, float scale) const
    {
        u32 mix[4], touched;
        OpenMixes(cov, scale, mix, touched);
        D::PutMix(*(p - step), c, mix[0], (touched & 1) != 0);
        D::PutMix(*p, c, mix[1], (touched & 2) != 0);
        D::PutMix(*(p + step), c, mix[2], (touched & 4) != 0);
    }

    KV_RASTER_INLINE void Dab(i32 ix, i32 iy, C c, const float* ys, const float* xs) const
    {
        const size_t w = (size_t)Width();
        C* p = Pixels() + (size_t)iy * w + (size_t)ix;
        if (Open && ix > 0 && iy > 0 && ix + 1 < Width() && iy + 1 < Height()) {
            if (OpenDabAtOnce(p, w, c, ys, xs, Opacity()))
                return;
            OpenThree(p - 1, w, c, ys, xs[0]);
            OpenThree(p, w, c, ys, xs[1]);
            OpenThree(p + 1, w, c, ys, xs[2]);
            return;
        }
        const float above = ys[0], row = ys[1], below = ys[2], left = xs[0], col = xs[1], right = xs[2];
        const bool up = above > 0 && iy > 0, down = below > 0 && iy + 1 < Height();
        Put(p, ix, iy, c, F32(row * col));
        if (down)
            Put(p + w, ix, iy + 1, c, F32(below * col));
        if (up)
            Put(p - w, ix, iy - 1, c, F32(above * col));
        if (left > 0 && ix > 0) {
            Put(p - 1, ix - 1, iy, c, F32(row * left));
            if (down)
                Put(p + w - 1, ix - 1, iy + 1, c, F32(below * left));
            if (up)
                Put(p - w - 1, ix - 1, iy - 1, c, F32(above * left));
        }
        if (right > 0 && ix + 1 < Width()) {
            Put(p + 1, ix + 1, iy, c, F32(row * right));
            if (down)
                Put(p + w + 1, ix + 1, iy + 1, c, F32(below * right));
            if (up)
                Put(p - w + 1, ix + 1, iy - 1, c, F32(above * right));
        }
    }

    KV_RASTER_INLINE void Stripe(i32 ix, i32 iy, C c, bool vertical, const float* cov) const
    {
        static const float kUnit[4] = {0.0f, 1.0f, 0.0f, 0.0f};
        if (Open && (vertical ? iy > 0 && iy + 1 < Height() : ix > 0 && ix + 1 < Width())) {
            const size_t w = (size_t)Width();
            OpenThree(Pixels() + (size_t)iy * w + (size_t)ix, vertical ? w : 1, c, cov, 1.0f);
            return;
        }
        if (vertical)
            Dab(ix, iy, c, cov, kUnit);
        else
            Dab(ix, iy, c, kUnit, cov);
    }
};

template <class D>
inline bool IsNative(const cRasterDrawTarget* t)
{
    return typeid(*t) == typeid(typename D::Target);
}

// Calls draw with the pen operations that suit the target. A colour
// source is outside code called while drawing, which may change the
// target's clip: then the clip is looked at for every pixel.
template <class D, class F>
inline bool WithPen(cRasterDrawTarget* t, const cRasterColourSource* source, F draw)
{
    if (IsNative<D>(t)) {
        const cClipControl* clip = static_cast<typename D::Target*>(t)->clip;
        if (!source && (!clip || !clip->HasItems()))
            return draw(sNativePen<D, true>(t));
        return draw(sNativePen<D, false>(t));
    }
    return draw(sVirtualPen<D>(t));
}

template <class D, class Ops>
KV_RASTER_INLINE void PenDotOn(const Ops& ops, typename D::Colour colour, bool solid, double x, double y, float size)
{
    if (!RasterFinite(x) || !RasterFinite(y) || !RasterFinite(size) || fabsf(size) > kRasterCoordLimit)
        return;
    const i32 minX = ops.MinX(), minY = ops.MinY(), maxX = ops.MaxX(), maxY = ops.MaxY();
    if (x < (double)minX || y < (double)minY || x > (double)maxX || y > (double)maxY)
        return;
    const i32 ix = (i32)x, iy = (i32)y;
    if (solid) {
        typename D::Colour c = D::Solid(colour);
        ops.Blend(ix, iy, c, 1.0f);
        if (size >= 2.0f) {
            const bool right = (double)maxX >= F64(x + 1);
            if (right)
                ops.Blend(ix + 1, iy, c, 1.0f);
            if ((double)maxY >= F64(y + 1)) {
                ops.Blend(ix, iy + 1, c, 1.0f);
                if (right)
                    ops.Blend(ix + 1, iy + 1, c, 1.0f);
            }
        }
        return;
    }
    const float h = F32(size * 0.5f);
    float ys[4], xs[4];
    DabAxes(y, x, h, iy, ix, ys, xs);
    ops.Dab(ix, iy, colour, ys, xs);
}

// An anti-aliased dab of size 1 whose coordinate along one axis (x when
// xMajor) lies on a pixel centre: PenDotOn with that axis's coverages
// worked out, before 0, centre 1 and after 0, so that only the other axis
// is computed.
template <class D, class Ops>
KV_RASTER_INLINE void CentredUnitDab(const Ops& ops, typename D::Colour colour, bool xMajor, double x, double y)
{
    if (!RasterFinite(x) || !RasterFinite(y))
        return;
    if (x < (double)ops.MinX() || y < (double)ops.MinY() || x > (double)ops.MaxX() || y > (double)ops.MaxY())
        return;
    const i32 ix = (i32)x, iy = (i32)y;
    const double n = xMajor ? y : x;
    const i32 in = xMajor ? iy : ix;
    float cov[4], unused[4];
    DabAxes(n, n, 0.5f, in, in, cov, unused);
    ops.Stripe(ix, iy, colour, xMajor, cov);
}

// Lines and curves farther than this outside the target (pixels, on any
// side) cannot reach it with a dab: their far pieces are not sampled, so
// that the work follows what can reach the target. Whatever lies within
// this distance is drawn exactly as before.
const double kPenFarMargin = 512.0;
// Halvings of a curve that reaches beyond the far margin, looking for its
// pieces within it; past them the piece is sampled as it is.
const int kPenFarSplits = 40;

// Whether a collector takes a far line or curve as its chord (one point at
// its end) instead of its samples. Only the filler's collector does: the
// crossings a far piece gives it count by their rows, the chord's with the
// same ends are the same, and the crossing walk counts those without
// stepping. Other collectors receive every sample.
template <class K>
struct sTakesChords {
    static const bool value = false;
};

// The target's bounds grown by the far margin.
struct sFarBox {
    double x0, y0, x1, y1;
    template <class Ops>
    explicit sFarBox(const Ops& ops)
        : x0((double)ops.MinX() - kPenFarMargin), y0((double)ops.MinY() - kPenFarMargin),
          x1((double)ops.MaxX() + 1.0 + kPenFarMargin), y1((double)ops.MaxY() + 1.0 + kPenFarMargin)
    {
    }
    enum { kInside = -1, kStraddles = 0, kBeyond = 1 };
    // kInside when every point lies in the box, kBeyond when every point
    // lies beyond one of its sides (so does the curve they control).
    int Place(const PathPoint* p, i32 n) const
    {
        double ax = p[0].x, bx = ax, ay = p[0].y, by = ay;
        for (i32 i = 1; i < n; ++i) {
            ax = p[i].x < ax ? p[i].x : ax;
            bx = p[i].x > bx ? p[i].x : bx;
            ay = p[i].y < ay ? p[i].y : ay;
            by = p[i].y > by ? p[i].y : by;
        }
        if (ax >= x0 && bx <= x1 && ay >= y0 && by <= y1)
            return kInside;
        if (bx <= x0 || ax >= x1 || by <= y0 || ay >= y1)
            return kBeyond;
        return kStraddles;
    }
};

// A far piece: nothing is drawn; a collector that takes chords gets its
// end point.
template <class K>
KV_RASTER_INLINE void FarChord(K* collector, float x, float y)
{
    if (collector)
        collector->AddPoint(kCollectPoint, x, y);
}

template <class D, class Ops, class K>
bool LineSamples(const Ops& opsIn, typename D::Colour colour, bool solid, cRasterColourSource* source, K* collector,
                 float x0, float y0, float x1, float y1, float width);

// K is the collector's type (cPointsCollectionProvider or a final class).
// Without a collector, or with one that takes chords, the pieces of the
// line beyond the far margin are not sampled.
template <class D, class Ops, class K>
bool LineOn(const Ops& ops, typename D::Colour colour, bool solid, cRasterColourSource* source, K* collector, float x0,
            float y0, float x1, float y1, float width)
{
    if (collector && !sTakesChords<K>::value)
        return LineSamples<D>(ops, colour, solid, source, collector, x0, y0, x1, y1, width);
    if (!RasterCoordOk(x0) || !RasterCoordOk(y0) || !RasterCoordOk(x1) || !RasterCoordOk(y1) || !RasterFinite(width))
        return false;
    const sFarBox box(ops);
    const PathPoint ends[2] = {{x0, y0, kPathMoveTo}, {x1, y1, kPathLineTo}};
    const int place = box.Place(ends, 2);
    if (place == sFarBox::kInside)
        return LineSamples<D>(ops, colour, solid, source, collector, x0, y0, x1, y1, width);
    if (place == sFarBox::kStraddles) {
        // The part inside the box (Liang-Barsky) is sampled; the parts
        // before and after it are far.
        const double dx = (double)x1 - x0, dy = (double)y1 - y0;
        double ta = 0.0, tb = 1.0;
        const double pq[4][2] = {
            {-dx, (double)x0 - box.x0}, {dx, box.x1 - x0}, {-dy, (double)y0 - box.y0}, {dy, box.y1 - y0}};
        for (const auto& e : pq) {
            if (e[0] == 0.0)
                continue;
            const double r = e[1] / e[0];
            if (e[0] < 0)
                ta = r > ta ? r : ta;
            else
                tb = r < tb ? r : tb;
        }
        if (ta < tb) {
            const float ax = F32(x0 + ta * dx), ay = F32(y0 + ta * dy);
            const float bx = F32(x0 + tb * dx), by = F32(y0 + tb * dy);
            if (ta > 0.0)
                FarChord(collector, ax, ay);
            if (!LineSamples<D>(ops, colour, solid, source, collector, ta > 0.0 ? ax : x0, ta > 0.0 ? ay : y0,
                                tb < 1.0 ? bx : x1, tb < 1.0 ? by : y1, width))
                return false;
        }
    }
    FarChord(collector, x1, y1);
    return true;
}

template <class D, class Ops, class K>
bool LineSamples(const Ops& opsIn, typename D::Colour colour, bool solid, cRasterColourSource* source, K* collector,
                 float x0, float y0, float x1, float y1, float width)
{
    // A copy of the pen's operations, which the pixel stores cannot alias.
    const Ops ops = opsIn;
    typedef typename D::Colour Colour;
    if (!RasterCoordOk(x0) || !RasterCoordOk(y0) || !RasterCoordOk(x1) || !RasterCoordOk(y1) || !RasterFinite(width))
        return false;
    if (width < kPenMinWidth) {
        solid = true;
        width = 1.0f;
    }
    if (width > kPenMaxAntiAliased && (!solid || width >= kPenMaxSolid))
        return false;
    const float dx = F32(x1 - x0), dy = F32(y1 - y0);
    const float length = F32(sqrtf(F32(F32(dx * dx) + F32(dy * dy))));
    if (length < 1.0f) {
        if (collector)
            collector->AddPoint(kCollectPoint, x0, y0);
        Colour c = colour;
        if (source)
            D::Source(source, (i32)x0, (i32)y0, c);
        PenDotOn<D>(ops, c, solid, x0, y0, width);
        return true;
    }
    const bool xMajor = fabsf(dy) <= fabsf(dx);
    const float M0 = xMajor ? x0 : y0, N0 = xMajor ? y0 : x0;
    const float M1 = xMajor ? x1 : y1, N1 = xMajor ? y1 : x1;
    const float dM = F32(M1 - M0);
    const float slope = F32(F32(N1 - N0) / fabsf(dM));
    const bool forward = dM >= 0;
    const float s = forward ? 1.0f : -1.0f;

    auto sample = [&](float m, float n, float size) {
        const float x = xMajor ? m : n, y = xMajor ? n : m;
        if (collector)
            collector->AddPoint(kCollectPoint, x, y);
        if (source) {
            Colour c = colour;
            if (D::Source(source, (i32)F64((double)x + 0.5), (i32)F64((double)y + 0.5), c))
                PenDotOn<D>(ops, c, solid, x, y, size);
        } else {
            PenDotOn<D>(ops, colour, solid, x, y, size);
        }
    };

    // The first pixel centre at or after the start; a partial dab at the
    // start point covers the way to it.
    const i32 r = RoundHalfAway(M0);
    const float c = forward ? F32((float)r + 0.5f) : F32((float)r - 0.5f);
    float M;
    double N;
    if (forward ? c > M0 : c < M0) {
        const float a = fabsf(F32(c - M0));
        sample(M0, N0, F32(width * a));
        M = c;
        N = F64((double)N0 + (double)F32(a * slope));
    } else {
        M = M0;
        N = N0;
    }
    if (!solid && width == 1.0f && !source) {
        // The filler's pen: every step lies on a pixel centre along the
        // major axis (a half-integer advanced by whole pixels).
        while (forward ? M < M1 : M > M1) {
            const float n = F32(N), x = xMajor ? M : n, y = xMajor ? n : M;
            if (collector)
                collector->AddPoint(kCollectPoint, x, y);
            CentredUnitDab<D>(ops, colour, xMajor, x, y);
            M = F32(M + s);
            N = F64(N + (double)slope);
        }
    }
    while (forward ? M < M1 : M > M1) {
        sample(M, F32(N), width);
        M = F32(M + s);
        N = F64(N + (double)slope);
    }
    if (M == M1)
        return true;
    const float f = fabsf(F32(M - M1));
    if (f >= 1.0f)
        return true;
    sample(M1, N1, F32(width * F32(1.0f - f)));
    return true;
}

// Shrinking a step this many times for one sample is more than any curve
// within the coordinate limit needs; past it the candidate is taken.
const int kMaxStepAdjustments = 200;

// The sampling of BezierOn for a curve of n points and control polygon
// length L above 1; N is n when it is known at compile time, else 0.
template <class D, i32 N, class Ops, class K>
bool BezierSamples(const Ops& opsIn, const PathPoint* p, i32 n, typename D::Colour colour, bool solid,
                   cRasterColourSource* source, K* collector, float width, double L)
{
    const Ops ops = opsIn;
    typedef typename D::Colour Colour;
    const double step = F64(1.0 / L);
    double px = p[0].x, py = p[0].y;
    i32 pcx = (i32)p[0].x, pcy = (i32)p[0].y;
    double tt = 0, dt = 0;
    int adjustments = 0;
    for (;;) {
        double cx, cy;
        if (!(N ? bezeval::EvalN < N ? N : 2 > (p, cx, cy, F64(tt + dt)) : bezeval::Eval(p, n, cx, cy, F64(tt + dt))))
            return true;
        const i32 ccx = (i32)cx, ccy = (i32)cy;
        if (dt > 0 && (ccx - pcx >= 2 || pcx - ccx >= 2 || ccy - pcy >= 2 || pcy - ccy >= 2) &&
            adjustments < kMaxStepAdjustments) {
            const double d = sqrt(F64(F64((cx - px) * (cx - px)) + F64((cy - py) * (cy - py))));
            dt = F64(dt / F64(d * 1.41));
            ++adjustments;
            continue;
        }
        if (source) {
            Colour c = colour;
            if (D::Source(source, (i32)F64(cx + 0.5), (i32)F64(cy + 0.5), c))
                PenDotOn<D>(ops, c, solid, cx, cy, width);
        } else {
            PenDotOn<D>(ops, colour, solid, cx, cy, width);
        }
        if (collector)
            collector->AddPoint(kCollectPoint, F32(cx), F32(cy));
        tt = F64(tt + dt);
        dt = step;
        px = cx;
        py = cy;
        pcx = ccx;
        pcy = ccy;
        adjustments = 0;
        if (F64(tt + step) > 1.0)
            return true;
    }
}

template <class D, class Ops, class K>
KV_RASTER_INLINE bool BezierNear(const Ops& ops, const PathPoint* p, i32 n, typename D::Colour colour, bool solid,
                                 cRasterColourSource* source, K* collector, float width);

// A curve of n points (3 or more) whose pieces beyond the far margin are
// far chords; a piece that straddles the margin is halved (de Casteljau)
// until its halves lie on one side of it or the halvings run out.
template <class D, class Ops, class K>
bool BezierFar(const Ops& ops, const sFarBox& box, const PathPoint* p, i32 n, typename D::Colour colour, bool solid,
               cRasterColourSource* source, K* collector, float width, int depth)
{
    const int place = box.Place(p, n);
    if (place == sFarBox::kBeyond) {
        FarChord(collector, p[n - 1].x, p[n - 1].y);
        return true;
    }
    if (place == sFarBox::kInside || depth >= kPenFarSplits)
        return BezierNear<D>(ops, p, n, colour, solid, source, collector, width);
    PathPoint a[kBezierMaxPoints], b[kBezierMaxPoints], w[kBezierMaxPoints];
    for (i32 i = 0; i < n; ++i)
        w[i] = p[i];
    for (i32 level = 0; level < n; ++level) {
        a[level] = w[0];
        b[n - 1 - level] = w[n - 1 - level];
        for (i32 i = 0; i + 1 < n - level; ++i) {
            w[i].x = F32(0.5 * ((double)w[i].x + w[i + 1].x));
            w[i].y = F32(0.5 * ((double)w[i].y + w[i + 1].y));
        }
    }
    for (i32 i = 0; i < n; ++i)
        a[i].type = b[i].type = p[i].type;
    return BezierFar<D>(ops, box, a, n, colour, solid, source, collector, width, depth + 1) &&
           BezierFar<D>(ops, box, b, n, colour, solid, source, collector, width, depth + 1);
}

template <class D, class Ops, class K>
bool BezierOn(const Ops& ops, const PathPoint* p, i32 n, typename D::Colour colour, bool solid,
              cRasterColourSource* source, K* collector, float width)
{
    if (!p || n < 1)
        return false;
    if (!RasterFinite(width) || (!solid && width > kPenMaxAntiAliased) || width >= kPenMaxSolid)
        return false;
    for (i32 i = 0; i < n && i < kBezierMaxPoints; ++i)
        if (!RasterCoordOk(p[i].x) || !RasterCoordOk(p[i].y))
            return false;
    // Without a collector, or with one that takes chords, the pieces of
    // the curve beyond the far margin are not sampled.
    if (n >= 3 && n <= kBezierMaxPoints && (!collector || sTakesChords<K>::value))
        return BezierFar<D>(ops, sFarBox(ops), p, n, colour, solid, source, collector, width, 0);
    return BezierNear<D>(ops, p, n, colour, solid, source, collector, width);
}

// The curve sampled whole.
template <class D, class Ops, class K>
KV_RASTER_INLINE bool BezierNear(const Ops& ops, const PathPoint* p, i32 n, typename D::Colour colour, bool solid,
                                 cRasterColourSource* source, K* collector, float width)
{
    typedef typename D::Colour Colour;
    if (!p || n < 1)
        return false;
    if (!RasterFinite(width) || (!solid && width > kPenMaxAntiAliased) || width >= kPenMaxSolid)
        return false;
    for (i32 i = 0; i < n && i < kBezierMaxPoints; ++i)
        if (!RasterCoordOk(p[i].x) || !RasterCoordOk(p[i].y))
            return false;
    if (n == 2)
        return LineOn<D>(ops, colour, solid, source, collector, p[0].x, p[0].y, p[1].x, p[1].y, width);
    if (n > kBezierMaxPoints)
        return false;
    const double L = ControlPolygonLength(p, n);
    if (n == 1 || L <= 1.0) {
        if (collector)
            collector->AddPoint(kCollectPoint, p[0].x, p[0].y);
        Colour c = colour;
        if (source)
            D::Source(source, (i32)p[0].x, (i32)p[0].y, c);
        PenDotOn<D>(ops, c, solid, p[0].x, p[0].y, width);
        return true;
    }
    // Quadratics and cubics, the curves of outline fonts, are sampled with
    // the evaluation unrolled for their count.
    if (n == 3)
        return BezierSamples<D, 3>(ops, p, n, colour, solid, source, collector, width, L);
    if (n == 4)
        return BezierSamples<D, 4>(ops, p, n, colour, solid, source, collector, width, L);
    return BezierSamples<D, 0>(ops, p, n, colour, solid, source, collector, width, L);
}

} // namespace pendraw

#endif
