#include "pen.h"

#include "raster/path/pendepth.h"
#include "raster/rastermath.h"

#include <typeinfo>

namespace {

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

// How a dab reaches the target: through its virtual operations, or, for
// a target that is exactly the library's target of the depth, through the
// same blend called directly (same pixels, same order).
template <class D>
struct sVirtualPen {
    cRasterDrawTarget* t;
    explicit sVirtualPen(cRasterDrawTarget* target) : t(target) {}
    i32 MinX() const { return t->MinX(); }
    i32 MinY() const { return t->MinY(); }
    i32 MaxX() const { return t->MaxX(); }
    i32 MaxY() const { return t->MaxY(); }
    void Blend(i32 x, i32 y, typename D::Colour c, float a) const { D::Blend(t, x, y, c, a); }
};

template <class D>
struct sNativePen {
    typename D::Target* t;
    explicit sNativePen(cRasterDrawTarget* target) : t(static_cast<typename D::Target*>(target)) {}
    i32 MinX() const { return 0; }
    i32 MinY() const { return 0; }
    i32 MaxX() const { return t->width - 1; }
    i32 MaxY() const { return t->height - 1; }
    void Blend(i32 x, i32 y, typename D::Colour c, float a) const { D::Native(*t, x, y, c, a); }
};

template <class D>
bool IsNative(const cRasterDrawTarget* t)
{
    return typeid(*t) == typeid(typename D::Target);
}

template <class D, class Ops>
inline void PenDotOn(const Ops& ops, typename D::Colour colour, bool solid, double x, double y, float size)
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
bool PenDot(cRasterDrawTarget* t, typename D::Colour colour, bool solid, double x, double y, float size)
{
    if (!t)
        return true;
    if (IsNative<D>(t))
        PenDotOn<D>(sNativePen<D>(t), colour, solid, x, y, size);
    else
        PenDotOn<D>(sVirtualPen<D>(t), colour, solid, x, y, size);
    return true;
}

template <class D, class Ops>
bool LineOn(cRasterDrawTarget* t, typename D::Colour colour, bool solid, cRasterColourSource* source,
            cPointsCollectionProvider* collector, float x0, float y0, float x1, float y1, float width)
{
    typedef typename D::Colour Colour;
    if (!t)
        return false;
    const Ops ops(t);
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

template <class D>
bool Line(cRasterDrawTarget* t, typename D::Colour colour, bool solid, cRasterColourSource* source,
          cPointsCollectionProvider* collector, float x0, float y0, float x1, float y1, float width)
{
    if (t && IsNative<D>(t))
        return LineOn<D, sNativePen<D>>(t, colour, solid, source, collector, x0, y0, x1, y1, width);
    return LineOn<D, sVirtualPen<D>>(t, colour, solid, source, collector, x0, y0, x1, y1, width);
}

} // namespace

bool DrawPenDot8(cRasterDrawTarget* t, u8 value, bool solid, double x, double y, float size)
{
    return PenDot<sDepth8>(t, value, solid, x, y, size);
}
bool DrawPenDot32(cRasterDrawTarget* t, u32 colour, bool solid, double x, double y, float size)
{
    return PenDot<sDepth32>(t, colour, solid, x, y, size);
}
bool DrawPenDot64(cRasterDrawTarget* t, u64 colour, bool solid, double x, double y, float size)
{
    return PenDot<sDepth64>(t, colour, solid, x, y, size);
}

bool DrawLine8(cRasterDrawTarget* t, u8 value, bool solid, cRasterColourSource* source,
               cPointsCollectionProvider* collector, float x0, float y0, float x1, float y1, float width)
{
    return Line<sDepth8>(t, value, solid, source, collector, x0, y0, x1, y1, width);
}
bool DrawLine32(cRasterDrawTarget* t, u32 colour, bool solid, cRasterColourSource* source,
                cPointsCollectionProvider* collector, float x0, float y0, float x1, float y1, float width)
{
    return Line<sDepth32>(t, colour, solid, source, collector, x0, y0, x1, y1, width);
}
bool DrawLine64(cRasterDrawTarget* t, u64 colour, bool solid, cRasterColourSource* source,
                cPointsCollectionProvider* collector, float x0, float y0, float x1, float y1, float width)
{
    return Line<sDepth64>(t, colour, solid, source, collector, x0, y0, x1, y1, width);
}
