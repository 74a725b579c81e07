// 2x3 affine matrices [a b c d e f] mapping (x, y) to
// (a x + c y + e, b x + d y + f) in target pixels (y downwards), the small
// operations on them, on points and rectangles, and the copy and move of
// the stroker's dash-pattern record.
#ifndef KV_RASTER_MATRIX_H
#define KV_RASTER_MATRIX_H

#include "base/buffers"

struct sMatrix2x3 {
    float a, b, c, d, e, f;
};

static const sMatrix2x3 kIdentityMatrix2x3 = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};

struct sRectF {
    float x, y, w, h;
};

// Alternating dash and gap lengths; index, phase and scale say where the
// stroke stands in the pattern.
struct sDashPattern {
    _typebuf<float> lengths; // data and count
    i32 index;
    float phase;
    float scale;
    sDashPattern() : index(0), phase(0.0f), scale(1.0f) {}
};

void TransformPoint(const sMatrix2x3& m, float& x, float& y);
// m1 becomes m1 followed by m2.
void MultiplyMatrix2x3(sMatrix2x3& m1, const sMatrix2x3& m2);
// m1 becomes m2 followed by m1.
void PreMultiplyMatrix2x3(sMatrix2x3& m1, const sMatrix2x3& m2);
// False, with the identity, for a matrix that has no usable inverse (a
// determinant of 0, or values that are not finite numbers).
bool InvertMatrix2x3(const sMatrix2x3& m, sMatrix2x3& inverse);
// The point that m maps to (x, y); unchanged when m cannot be inverted.
void InverseTransformPoint(const sMatrix2x3& m, float& x, float& y);
// Axis-aligned bounds of the rectangle mapped through m.
void TransformRectBounds(const sRectF& rect, const sMatrix2x3& m, sRectF& out);
// True when all six entries are finite numbers.
bool MatrixIsFinite(const sMatrix2x3& m);

void CopyDashPattern(const sDashPattern& source, sDashPattern& destination);
void MoveDashPattern(sDashPattern& source, sDashPattern& destination);

#endif
