// Bezier evaluation of up to six control points in 64-bit floats, inline
// for the curve drawers' inner loops. Private to the raster library.
#ifndef KV_RASTER_PATH_BEZEVAL_H
#define KV_RASTER_PATH_BEZEVAL_H

#include "raster/path/pathpoint.h"
#include "raster/rastermath.h"

namespace bezeval {

// Row n: the binomial coefficients of degree n - 1.
static const double kBinomial[kBezierMaxPoints + 1][kBezierMaxPoints] = {
    {0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0},   {1, 2, 1, 0, 0, 0},
    {1, 3, 3, 1, 0, 0}, {1, 4, 6, 4, 1, 0}, {1, 5, 10, 10, 5, 1},
};

// The sum of the n Bernstein terms at t (u = 1 - t), for a count known at
// compile time so that the loops unroll; the weight is carried from term
// to term as w / u x t, and the last term's next weight is not formed.
template <i32 N, class Pt>
KV_RASTER_INLINE void EvalTerms(const Pt* p, double& x, double& y, double t, double u)
{
    double w = 1.0;
    for (i32 i = 1; i < N; ++i)
        w = F64(w * u);
    double sx = 0, sy = 0;
    for (i32 i = 0; i < N; ++i) {
        double k = F64(kBinomial[N][i] * w);
        sx = F64(sx + F64(k * (double)p[i].x));
        sy = F64(sy + F64(k * (double)p[i].y));
        if (i + 1 < N)
            w = F64(F64(w / u) * t);
    }
    x = sx;
    y = sy;
}

// Eval for a count N from 2 to 6 known at compile time.
template <i32 N, class Pt>
KV_RASTER_INLINE bool EvalN(const Pt* p, double& x, double& y, double t)
{
    if (!p || !(t >= 0.0 && t <= 1.0))
        return false;
    if (t < 1e-5) {
        x = p[0].x;
        y = p[0].y;
        return true;
    }
    const double u = F64(1.0 - t);
    if (u < 1e-5) {
        x = p[N - 1].x;
        y = p[N - 1].y;
        return true;
    }
    EvalTerms<N>(p, x, y, t, u);
    return true;
}

// The curve of n control points at t; false, with x and y untouched, for
// n outside 1 .. 6 or t outside [0, 1].
template <class Pt>
inline bool Eval(const Pt* p, i32 n, double& x, double& y, double t)
{
    if (!p || n < 1 || n > kBezierMaxPoints || !(t >= 0.0 && t <= 1.0))
        return false;
    switch (n) {
    case 1:
        x = p[0].x;
        y = p[0].y;
        return true;
    case 2:
        return EvalN<2>(p, x, y, t);
    case 3:
        return EvalN<3>(p, x, y, t);
    case 4:
        return EvalN<4>(p, x, y, t);
    case 5:
        return EvalN<5>(p, x, y, t);
    default:
        return EvalN<6>(p, x, y, t);
    }
}

} // namespace bezeval

#endif
