#include "curve.h"

#include "raster/path/pen.h"
#include "raster/path/pendepth.h"
#include "raster/path/penmembers.h"
#include "raster/rastermath.h"

namespace {

// Shrinking a step this many times for one sample is more than any curve
// within the coordinate limit needs; past it the candidate is taken.
const int kMaxStepAdjustments = 200;

template <class D>
bool Bezier(cRasterDrawTarget* t, const PathPoint* p, i32 n, typename D::Colour colour, bool solid,
            cRasterColourSource* source, cPointsCollectionProvider* collector, float width)
{
    typedef typename D::Colour Colour;
    if (!t || !p || n < 1)
        return false;
    if (!RasterFinite(width) || (!solid && width > kPenMaxAntiAliased) || width >= kPenMaxSolid)
        return false;
    for (i32 i = 0; i < n && i < kBezierMaxPoints; ++i)
        if (!RasterCoordOk(p[i].x) || !RasterCoordOk(p[i].y))
            return false;
    if (n == 2)
        return sPenMembers<D>::Line(t, colour, solid, source, collector, p[0].x, p[0].y, p[1].x, p[1].y, width);
    if (n > kBezierMaxPoints)
        return false;
    const double L = ControlPolygonLength(p, n);
    if (n == 1 || L <= 1.0) {
        if (collector)
            collector->AddPoint(kCollectPoint, p[0].x, p[0].y);
        Colour c = colour;
        if (source)
            D::Source(source, (i32)p[0].x, (i32)p[0].y, c);
        return sPenMembers<D>::Dot(t, c, solid, p[0].x, p[0].y, width);
    }
    const double step = F64(1.0 / L);
    double px = p[0].x, py = p[0].y;
    i32 pcx = (i32)p[0].x, pcy = (i32)p[0].y;
    double tt = 0, dt = 0;
    int adjustments = 0;
    for (;;) {
        double cx, cy;
        if (!EvalBezierPathD(p, n, cx, cy, F64(tt + dt)))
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
                sPenMembers<D>::Dot(t, c, solid, cx, cy, width);
        } else {
            sPenMembers<D>::Dot(t, colour, solid, cx, cy, width);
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

} // namespace

bool DrawBezier8(cRasterDrawTarget* t, const PathPoint* p, i32 n, u8 value, bool solid, cRasterColourSource* source,
                 cPointsCollectionProvider* collector, float width)
{
    return Bezier<sDepth8>(t, p, n, value, solid, source, collector, width);
}
bool DrawBezier32(cRasterDrawTarget* t, const PathPoint* p, i32 n, u32 colour, bool solid,
                  cRasterColourSource* source, cPointsCollectionProvider* collector, float width)
{
    return Bezier<sDepth32>(t, p, n, colour, solid, source, collector, width);
}
bool DrawBezier64(cRasterDrawTarget* t, const PathPoint* p, i32 n, u64 colour, bool solid,
                  cRasterColourSource* source, cPointsCollectionProvider* collector, float width)
{
    return Bezier<sDepth64>(t, p, n, colour, solid, source, collector, width);
}
