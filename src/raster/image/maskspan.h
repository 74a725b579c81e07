// The source spans and weights of the scaled mask drawer: which source
// columns (or rows) one target column (or row) averages, and with what
// weights. Shared by the drawer's general walk and the row-at-a-time
// blitter, which must agree to the last bit. Private to the raster library.
#ifndef KV_RASTER_IMAGE_MASKSPAN_H
#define KV_RASTER_IMAGE_MASKSPAN_H

#include "raster/rastermath.h"

#include <math.h>

namespace maskspan {

// The source interval [s, e) of one target pixel, with its first and last
// source index.
struct sSpan {
    double s, e;
    i64 k0, k1;
};

inline sSpan MakeSpan(double s, double step)
{
    sSpan sp;
    sp.s = s;
    sp.e = F64(s + step);
    sp.k0 = (i64)floor(s);
    // The integer part of e + 0.01, one lower when it lies beyond e.
    double k1 = trunc(F64(sp.e + 0.01));
    if (k1 > sp.e)
        k1 -= 1;
    sp.k1 = (i64)k1;
    return sp;
}

// The weights of a span: the first index's part, the whole indexes in
// between, and the last index's part when the span reaches into it.
struct sWeights {
    double first;
    double last;
    bool hasLast;
    double total;
};

inline sWeights SpanWeights(const sSpan& sp)
{
    sWeights w;
    const double frac = F64(sp.s - trunc(sp.s));
    w.first = sp.s >= 0 ? F64(1.0 - frac) : -frac;
    w.total = w.first;
    for (i64 k = sp.k0 + 1; k < sp.k1; ++k)
        w.total = F64(w.total + 1.0);
    w.hasLast = sp.e > (double)sp.k1;
    w.last = w.hasLast ? F64(sp.e - (double)sp.k1) : 0;
    if (w.hasLast)
        w.total = F64(w.total + w.last);
    return w;
}

// The weighted sum over a span of values v(k); indexes outside 0 .. n - 1
// count as 0 but keep their weight, and the last index only counts when
// it lies below n.
template <class V>
double SpanSum(const sSpan& sp, const sWeights& w, i64 n, V v)
{
    auto at = [&](i64 k) -> double { return k >= 0 && k < n ? (double)v(k) : 0.0; };
    double sum = F64(w.first * at(sp.k0));
    const i64 from = sp.k0 + 1 < 0 ? 0 : sp.k0 + 1, to = sp.k1 < n ? sp.k1 : n;
    for (i64 k = from; k < to; ++k)
        sum = F64(sum + (double)v(k));
    if (w.hasLast && sp.k1 < n)
        sum = F64(sum + F64(w.last * at(sp.k1)));
    return sum;
}

} // namespace maskspan

#endif
