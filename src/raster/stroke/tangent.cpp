/*
 * Differentiates Bezier curves through their control points: the derivative of a curve of n points
 * is n - 1 times the curve of the n - 1 differences between neighbours. A tangent is that value
 * itself; an offset turns it by a right angle and scales it to the wanted distance. The templates
 * serve both point layouts, and overloaded helpers pick the matching evaluator.
 */
#include "tangent.h"

#include "raster/rastermath.h"

namespace {

// The n - 1 difference points P(i + 1) - P(i), in the input's layout.
void Differences(const sPointF* p, i32 n, sPointF* d)
{
    for (i32 i = 0; i + 1 < n; ++i) {
        d[i].x = F32(p[i + 1].x - p[i].x);
        d[i].y = F32(p[i + 1].y - p[i].y);
    }
}

void Differences(const PathPoint* p, i32 n, PathPoint* d)
{
    for (i32 i = 0; i + 1 < n; ++i) {
        d[i].x = F32(p[i + 1].x - p[i].x);
        d[i].y = F32(p[i + 1].y - p[i].y);
        d[i].type = 0;
    }
}

bool Eval(const sPointF* p, i32 n, float& x, float& y, double t)
{
    return EvalBezierXY(p, n, x, y, t);
}
bool Eval(const PathPoint* p, i32 n, float& x, float& y, double t)
{
    return EvalBezierPath(p, n, x, y, t);
}
bool EvalD(const sPointF* p, i32 n, double& x, double& y, double t)
{
    return EvalBezierXYD(p, n, x, y, t);
}
bool EvalD(const PathPoint* p, i32 n, double& x, double& y, double t)
{
    return EvalBezierPathD(p, n, x, y, t);
}

template <class Pt>
bool Tangent(const Pt* p, i32 n, float& dx, float& dy, double t)
{
    // The count is checked before the fixed array is filled. On failure dx and dy stay unwritten.
    if (!p || n < 2 || n > kBezierMaxPoints)
        return false;
    Pt d[kBezierMaxPoints];
    Differences(p, n, d);
    float tx, ty;
    if (!Eval(d, n - 1, tx, ty, t))
        return false;
    // For (0, 0), (10, 0), (10, 10) at t = 0.5, the differences (10, 0) and (0, 10) blend to (5,
    // 5); times 2, the tangent is (10, 10).
    dx = F32(tx * (float)(n - 1));
    dy = F32(ty * (float)(n - 1));
    return true;
}

template <class Pt>
bool Offset(const Pt* p, i32 n, sPointF& left, sPointF& right, double t, double distance)
{
    double px, py;
    if (!EvalD(p, n, px, py, t))
        return false;
    if (n < 2 || n > kBezierMaxPoints)
        return false;
    Pt d[kBezierMaxPoints];
    Differences(p, n, d);
    double tx, ty;
    if (!EvalD(d, n - 1, tx, ty, t))
        return false;
    tx = F64(tx * (n - 1));
    ty = F64(ty * (n - 1));
    const double len = sqrt(F64(F64(tx * tx) + F64(ty * ty)));
    if (len > 0) {
        // For the points (0, 0), (10, 0), (10, 10) at t = 0.5 and distance 2, the curve point is
        // (7.5, 2.5) and ox = oy = 1.414, so left is (6.086, 3.914) and right (8.914, 1.086).
        const double ox = F64(F64(distance * ty) / len), oy = F64(F64(distance * tx) / len);
        left.x = F32(px - ox);
        left.y = F32(py + oy);
        right.x = F32(px + ox);
        right.y = F32(py - oy);
    } else {
        left.x = right.x = F32(px);
        left.y = right.y = F32(py);
    }
    return true;
}

} // namespace

// A Bezier curve is no longer than its control polygon, so the sum bounds the curve's length from
// above. Null or fewer than two points give 0.
double ControlPolygonLengthXY(const sPointF* points, i32 n)
{
    if (!points || n < 2)
        return 0;
    double total = 0;
    for (i32 i = 1; i < n; ++i) {
        float dx = F32(points[i].x - points[i - 1].x), dy = F32(points[i].y - points[i - 1].y);
        total = F64(total + sqrt((double)F32(F32(dx * dx) + F32(dy * dy))));
    }
    return total;
}

bool BezierTangentXY(const sPointF* p, i32 n, float& dx, float& dy, double t)
{
    return Tangent(p, n, dx, dy, t);
}
bool BezierTangentPath(const PathPoint* p, i32 n, float& dx, float& dy, double t)
{
    return Tangent(p, n, dx, dy, t);
}
bool BezierOffsetXY(const sPointF* p, i32 n, sPointF& left, sPointF& right, double t, double distance)
{
    return Offset(p, n, left, right, t, distance);
}
bool BezierOffsetPath(const PathPoint* p, i32 n, sPointF& left, sPointF& right, double t, double distance)
{
    return Offset(p, n, left, right, t, distance);
}
