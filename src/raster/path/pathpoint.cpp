#include "pathpoint.h"

#include "raster/rastermath.h"

namespace {

const double kBinomial[kBezierMaxPoints + 1][kBezierMaxPoints] = {
    {0, 0, 0, 0, 0, 0},   {1, 0, 0, 0, 0, 0},   {1, 1, 0, 0, 0, 0},    {1, 2, 1, 0, 0, 0},
    {1, 3, 3, 1, 0, 0},   {1, 4, 6, 4, 1, 0},   {1, 5, 10, 10, 5, 1},
};

template <class Pt>
bool Eval(const Pt* p, i32 n, double& x, double& y, double t)
{
    if (!p || n < 1 || n > kBezierMaxPoints || !(t >= 0.0 && t <= 1.0))
        return false;
    if (n == 1 || t < 1e-5) {
        x = p[0].x;
        y = p[0].y;
        return true;
    }
    const double u = F64(1.0 - t);
    if (u < 1e-5) {
        x = p[n - 1].x;
        y = p[n - 1].y;
        return true;
    }
    double w = 1.0;
    for (i32 i = 1; i < n; ++i)
        w = F64(w * u);
    double sx = 0, sy = 0;
    for (i32 i = 0; i < n; ++i) {
        double k = F64(kBinomial[n][i] * w);
        sx = F64(sx + F64(k * (double)p[i].x));
        sy = F64(sy + F64(k * (double)p[i].y));
        w = F64(F64(w / u) * t);
    }
    x = sx;
    y = sy;
    return true;
}

template <class Pt>
bool EvalF(const Pt* p, i32 n, float& x, float& y, double t)
{
    double dx, dy;
    if (!Eval(p, n, dx, dy, t))
        return false;
    x = F32(dx);
    y = F32(dy);
    return true;
}

} // namespace

bool EvalBezierXY(const sPointF* points, i32 n, float& x, float& y, double t) { return EvalF(points, n, x, y, t); }
bool EvalBezierPath(const PathPoint* points, i32 n, float& x, float& y, double t) { return EvalF(points, n, x, y, t); }
bool EvalBezierXYD(const sPointF* points, i32 n, double& x, double& y, double t) { return Eval(points, n, x, y, t); }
bool EvalBezierPathD(const PathPoint* points, i32 n, double& x, double& y, double t) { return Eval(points, n, x, y, t); }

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
