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

#include <typeinfo>

namespace pendraw {

// One axis of an anti-aliased dab from c - h to c + h around the pixel ic:
// the coverages of the pixel before, the pixel itself and the pixel after.
inline void DabAxis(double c, float h, i32 ic, float& before, float& centre, float& after)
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

template <class D>
struct sVirtualPen {
    cRasterDrawTarget* t;
    explicit sVirtualPen(cRasterDrawTarget* target) : t(target) {}
    i32 MinX() const { return t->MinX(); }
    i32 MinY() const { return t->MinY(); }
    i32 MaxX() const { return t->MaxX(); }
    i32 MaxY() const { return t->MaxY(); }
    void Blend(i32 x, i32 y, typename D::Colour c, float a) const { D::Blend(t, x, y, c, a); }
    void Dab(i32 ix, i32 iy, typename D::Colour c, float above, float row, float below, float left, float col,
             float right) const
    {
        DabBlends(*this, ix, iy, c, above, row, below, left, col, right);
    }
};

// The library's own target of the depth: its blend done in place. The
// pixels of one dab are distinct, so their order is free; the centre lies
// inside the target (a dab is only drawn there) and its neighbours are
// checked against the edges. Open: the target has no clip items and gets
// none while drawing, so every coverage is 255.
template <class D, bool Open>
struct sNativePen {
    typedef typename D::Target T;
    typedef typename D::Colour C;
    T* t;
    explicit sNativePen(cRasterDrawTarget* target) : t(static_cast<T*>(target)) {}
    i32 MinX() const { return 0; }
    i32 MinY() const { return 0; }
    i32 MaxX() const { return t->width - 1; }
    i32 MaxY() const { return t->height - 1; }
    void Blend(i32 x, i32 y, C c, float a) const { D::Native(*t, x, y, c, a); }
    void Put(C* p, i32 x, i32 y, C c, float a) const
    {
        u32 k = 0;
        const rastermix::eMix m =
            rastermix::BlendCoverage(Open ? 0xFFFFFFFFu : rastermix::NativeCoverage(t->clip, x, y), a, t->opacity, k);
        if (m != rastermix::kMixNone)
            D::Put(*p, c, m, k);
    }
    KV_RASTER_INLINE void Dab(i32 ix, i32 iy, C c, float above, float row, float below, float left, float col,
                              float right) const
    {
        const size_t w = (size_t)t->width;
        C* p = t->pixels + (size_t)iy * w + (size_t)ix;
        const bool up = above > 0 && iy > 0, down = below > 0 && iy + 1 < t->height;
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
        if (right > 0 && ix + 1 < t->width) {
            Put(p + 1, ix + 1, iy, c, F32(row * right));
            if (down)
                Put(p + w + 1, ix + 1, iy + 1, c, F32(below * right));
            if (up)
                Put(p - w + 1, ix + 1, iy - 1, c, F32(above * right));
        }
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
    float above, row, below, left, col, right;
    DabAxis(y, h, iy, above, row, below);
    DabAxis(x, h, ix, left, col, right);
    ops.Dab(ix, iy, colour, above, row, below, left, col, right);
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
    float before, centre, after;
    if (xMajor) {
        DabAxis(y, 0.5f, iy, before, centre, after);
        ops.Dab(ix, iy, colour, before, centre, after, 0.0f, 1.0f, 0.0f);
    } else {
        DabAxis(x, 0.5f, ix, before, centre, after);
        ops.Dab(ix, iy, colour, 0.0f, 1.0f, 0.0f, before, centre, after);
    }
}

// K is the collector's type (cPointsCollectionProvider or a final class).
template <class D, class Ops, class K>
bool LineOn(const Ops& ops, typename D::Colour colour, bool solid, cRasterColourSource* source, K* collector,
            float x0, float y0, float x1, float y1, float width)
{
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

template <class D, class Ops, class K>
bool BezierOn(const Ops& ops, const PathPoint* p, i32 n, typename D::Colour colour, bool solid,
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
    const double step = F64(1.0 / L);
    double px = p[0].x, py = p[0].y;
    i32 pcx = (i32)p[0].x, pcy = (i32)p[0].y;
    double tt = 0, dt = 0;
    int adjustments = 0;
    for (;;) {
        double cx, cy;
        if (!bezeval::Eval(p, n, cx, cy, F64(tt + dt)))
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

} // namespace pendraw

#endif
