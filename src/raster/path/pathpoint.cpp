/*
 * Evaluates Bezier curves for both point layouts in double precision, narrowing to float on
 * request, and measures control polygons.
 */
#include "pathpoint.h"

#include "raster/path/bezeval.h"
#include "raster/rastermath.h"

namespace {

using bezeval::Eval;

template <class Pt>
bool EvalF(const Pt* p, i32 n, float& x, float& y, double t)
{
    // Temporaries keep x and y untouched when Eval refuses.
    double dx, dy;
    if (!Eval(p, n, dx, dy, t))
        return false;
    x = F32(dx);
    y = F32(dy);
    return true;
}

} // namespace

bool EvalBezierXY(const sPointF* points, i32 n, float& x, float& y, double t)
{
    return EvalF(points, n, x, y, t);
}
bool EvalBezierPath(const PathPoint* points, i32 n, float& x, float& y, double t)
{
    return EvalF(points, n, x, y, t);
}
bool EvalBezierXYD(const sPointF* points, i32 n, double& x, double& y, double t)
{
    return Eval(points, n, x, y, t);
}
bool EvalBezierPathD(const PathPoint* points, i32 n, double& x, double& y, double t)
{
    return Eval(points, n, x, y, t);
}

// The curve is never longer than this polyline, and BezierSamples takes 1 / length as its
// parameter step: (0,0), (3,4), (3,10) gives 5 + 6 = 11, a step of 1/11.
double ControlPolygonLength(const PathPoint* points, i32 n)
{
    if (!points || n < 2)
        return 0;
    double total = 0;
    for (i32 i = 1; i < n; ++i) {
        float dx = F32(points[i].x - points[i - 1].x), dy = F32(points[i].y - points[i - 1].y);
        float s = F32(F32(dx * dx) + F32(dy * dy));
        total = F64(total + sqrt((double)s));
    }
    return total;
}
