/*
 * Applies, combines and inverts affine matrices, bounds transformed rectangles and hands over dash
 * patterns. Both multiply functions share one product and differ only in operand order; both
 * inverse functions reject a zero or non-finite determinant before dividing. Arithmetic is wrapped
 * in F32 step by step, and regrouping float operations can change results.
 */
#include "matrix.h"

#include "rastermath.h"

void TransformPoint(const sMatrix2x3& m, float& x, float& y)
{
    // Both results need the old coordinates, and x is overwritten before y is computed.
    float px = x, py = y;
    x = F32(F32(F32(m.a * px) + F32(m.c * py)) + m.e);
    y = F32(F32(F32(m.b * px) + F32(m.d * py)) + m.f);
}

namespace {

// r = p x q with both read as 3x3 matrices with rows (a b 0), (c d 0),
// (e f 1), every entry accumulated from 0 over its three terms.
sMatrix2x3 Product(const sMatrix2x3& p, const sMatrix2x3& q)
{
    const float P[3][3] = {{p.a, p.b, 0.0f}, {p.c, p.d, 0.0f}, {p.e, p.f, 1.0f}};
    const float Q[3][3] = {{q.a, q.b, 0.0f}, {q.c, q.d, 0.0f}, {q.e, q.f, 1.0f}};
    float R[3][2];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 3; ++k)
                s = F32(s + F32(P[i][k] * Q[k][j]));
            R[i][j] = s;
        }
    sMatrix2x3 r = {R[0][0], R[0][1], R[1][0], R[1][1], R[2][0], R[2][1]};
    return r;
}

} // namespace

void MultiplyMatrix2x3(sMatrix2x3& m1, const sMatrix2x3& m2)
{
    m1 = Product(m1, m2);
}

void PreMultiplyMatrix2x3(sMatrix2x3& m1, const sMatrix2x3& m2)
{
    // Order matters: with m1 scaling by 2 and m2 moving x by 10, this gives e = 20, while
    // MultiplyMatrix2x3 gives e = 10.
    m1 = Product(m2, m1);
}

bool MatrixIsFinite(const sMatrix2x3& m)
{
    return RasterFinite(m.a) && RasterFinite(m.b) && RasterFinite(m.c) && RasterFinite(m.d) && RasterFinite(m.e) &&
           RasterFinite(m.f);
}

bool InvertMatrix2x3(const sMatrix2x3& m, sMatrix2x3& inverse)
{
    float det = F32(F32(m.a * m.d) - F32(m.c * m.b));
    // det can overflow although all six entries are finite, so it is tested separately.
    if (det != 0.0f && MatrixIsFinite(m) && RasterFinite(det)) {
        sMatrix2x3 r;
        r.a = F32(m.d / det);
        r.b = F32(-m.b / det);
        r.c = F32(-m.c / det);
        r.d = F32(m.a / det);
        // The translation is undone after the linear part: a = d = 2, e = 10 gives (0 - 20) / 4 =
        // -5.
        r.e = F32(F32(F32(m.c * m.f) - F32(m.e * m.d)) / det);
        r.f = F32(F32(F32(m.e * m.b) - F32(m.a * m.f)) / det);
        // A nearly singular matrix is inverted as it is, unless its inverse
        // overflows.
        if (MatrixIsFinite(r)) {
            inverse = r;
            return true;
        }
    }
    inverse = kIdentityMatrix2x3;
    return false;
}

void InverseTransformPoint(const sMatrix2x3& m, float& x, float& y)
{
    float det = F32(F32(m.a * m.d) - F32(m.b * m.c));
    if (det == 0.0f || !RasterFinite(det) || !MatrixIsFinite(m))
        return;
    float u = F32(x - m.e), v = F32(y - m.f);
    float X = F32(F32(F32(m.d * u) - F32(m.c * v)) / det);
    float Y;
    // Y comes from whichever equation has the larger divisor; c and d cannot both be 0 here, as
    // det would be 0.
    if (fabsf(m.d) > fabsf(m.c))
        Y = F32(F32(v - F32(m.b * X)) / m.d);
    else
        Y = F32(F32(u - F32(m.a * X)) / m.c);
    x = X;
    y = Y;
}

void TransformRectBounds(const sRectF& r, const sMatrix2x3& m, sRectF& out)
{
    const float xs[4] = {r.x, F32(r.x + r.w), r.x, F32(r.x + r.w)};
    const float ys[4] = {r.y, r.y, F32(r.y + r.h), F32(r.y + r.h)};
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
    // All four corners are needed because rotation or mirroring can make any of them extreme. For
    // x = 0, w = 10, a = -1, c = 0, e = 10, mx spans -10 to 0, giving out.x = 0 and out.w = 10.
    for (int i = 0; i < 4; ++i) {
        float mx = F32(F32(m.a * xs[i]) + F32(m.c * ys[i]));
        float my = F32(F32(m.b * xs[i]) + F32(m.d * ys[i]));
        if (i == 0 || mx < minX)
            minX = mx;
        if (i == 0 || mx > maxX)
            maxX = mx;
        if (i == 0 || my < minY)
            minY = my;
        if (i == 0 || my > maxY)
            maxY = my;
    }
    out.x = F32(m.e + minX);
    out.y = F32(m.f + minY);
    out.w = F32(maxX - minX);
    out.h = F32(maxY - minY);
}

void CopyDashPattern(const sDashPattern& source, sDashPattern& destination)
{
    // The address test keeps a self-copy from resizing the buffer it reads.
    if (source.lengths.count > 0 && source.lengths.data && &source != &destination) {
        if (destination.lengths.ResizeByteBuffer(source.lengths.count))
            memcpy(destination.lengths.data, source.lengths.data, (size_t)source.lengths.count * sizeof(float));
    }
    destination.index = source.index;
    destination.phase = source.phase;
    destination.scale = source.scale;
}

void MoveDashPattern(sDashPattern& source, sDashPattern& destination)
{
    // The source is left with the destination's former lengths but keeps its own index, phase and
    // scale.
    source.lengths.Swap(destination.lengths);
    destination.index = source.index;
    destination.phase = source.phase;
    destination.scale = source.scale;
}
