// Numeric helpers shared by the raster library: rounding to the stated
// float widths, rounding and truncation to pixel indexes, and the limits
// beyond which coordinates and sizes are refused.
#ifndef KV_RASTER_RASTERMATH_H
#define KV_RASTER_RASTERMATH_H

#include "base/types.h"

#include <math.h>

// Coordinates and sizes beyond this magnitude (in target pixels) are
// refused by the drawers: a line that long would take millions of steps
// and its outline millions of collected points.
static const float kRasterCoordLimit = 1048576.0f;

// The x87 unit of the i386 build keeps intermediates in extended
// precision; these force a value to the width that the algorithms state,
// so both builds compute the same pixels. On SSE they are plain casts.
#if defined(__i386__) && !defined(__SSE2_MATH__)
inline float F32(double v)
{
    volatile float f = (float)v;
    return f;
}
inline double F64(long double v)
{
    volatile double d = (double)v;
    return d;
}
#else
inline float F32(double v)
{
    return (float)v;
}
inline double F64(double v)
{
    return v;
}
#endif

// For the few small steps of the inner drawing loops that the compiler
// would otherwise call.
#define KV_RASTER_INLINE inline __attribute__((always_inline))

inline bool RasterFinite(double v)
{
    return isfinite(v) != 0;
}

// Finite and within the coordinate limit.
inline bool RasterCoordOk(double v)
{
    return RasterFinite(v) && fabs(v) <= (double)kRasterCoordLimit;
}

// Truncation towards zero into 32 bits, saturating (NaN gives 0), for
// values whose range the caller has not bounded.
inline i32 TruncSat(double v)
{
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return (i32)-2147483647 - 1;
    return (i32)v;
}

// TruncSat of a 32-bit float, with one test for the values that need no
// saturation (NaN fails it).
inline i32 TruncSatF(float v)
{
    return fabsf(v) < 2147483648.0f ? (i32)v : TruncSat(v);
}

// Halves away from zero: trunc(v - 0.5) below zero, else trunc(v + 0.5),
// the sum formed in 32-bit floats.
inline i32 RoundHalfAway(float v)
{
    return v < 0.0f ? TruncSat(F32(v - 0.5f)) : TruncSat(F32(v + 0.5f));
}

// RoundHalfAway for a value that the caller has kept well inside the
// 32-bit range (no NaN): the same result without the saturation, and
// without a branch: v - 0.5 is v + (-0.5), and for -0 both forms give 0.
inline i32 RoundHalfAwayNear(float v)
{
    return (i32)F32(v + copysignf(0.5f, v));
}

// RasterCoordOk for a 32-bit float: NaN and the infinities fail the
// comparison.
inline bool RasterCoordOkF(float v)
{
    return fabsf(v) <= kRasterCoordLimit;
}

// The same with the sum formed in 64-bit floats.
inline i32 RoundHalfAwayD(double v)
{
    return v < 0.0 ? TruncSat(F64(v - 0.5)) : TruncSat(F64(v + 0.5));
}

#endif
