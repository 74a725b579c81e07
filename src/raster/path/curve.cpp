/*
 * Draws Bezier curves at three pixel depths through one template. Each public function selects a
 * depth record, WithPen picks the pen operations for the target, and BezierOn checks the points
 * and width before sampling the curve.
 */
#include "curve.h"

#include "raster/path/pendraw.h"

namespace {

using namespace pendraw;

template <class D>
bool Bezier(cRasterDrawTarget* t, const PathPoint* p, i32 n, typename D::Colour colour, bool solid,
            cRasterColourSource* source, cPointsCollectionProvider* collector, float width)
{
    // WithPen inspects the target's dynamic type, so a null target must be turned away first.
    if (!t)
        return false;
    // The lambda is generic because WithPen may pass any of three pen types.
    return WithPen<D>(t, source,
                      [&](const auto& ops) { return BezierOn<D>(ops, p, n, colour, solid, source, collector, width); });
}

} // namespace

bool DrawBezier8(cRasterDrawTarget* t, const PathPoint* p, i32 n, u8 value, bool solid, cRasterColourSource* source,
                 cPointsCollectionProvider* collector, float width)
{
    return Bezier<sDepth8>(t, p, n, value, solid, source, collector, width);
}
bool DrawBezier32(cRasterDrawTarget* t, const PathPoint* p, i32 n, u32 colour, bool solid, cRasterColourSource* source,
                  cPointsCollectionProvider* collector, float width)
{
    return Bezier<sDepth32>(t, p, n, colour, solid, source, collector, width);
}
bool DrawBezier64(cRasterDrawTarget* t, const PathPoint* p, i32 n, u64 colour, bool solid, cRasterColourSource* source,
                  cPointsCollectionProvider* collector, float width)
{
    return Bezier<sDepth64>(t, p, n, colour, solid, source, collector, width);
}
