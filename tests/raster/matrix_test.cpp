/*
 * Checks the 2x3 matrix helpers and the dash pattern copy and move through small cases with
 * hand-computed results. A matrix {a, b, c, d, e, f} maps a point to (a*x + c*y + e, b*x + d*y +
 * f), and the expected values follow from that layout. Products and inverses are checked both by
 * their elements and by sending points through them.
 */
#include "raster/matrix.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

void ExpectMatrix(const sMatrix2x3& m, float a, float b, float c, float d, float e, float f)
{
    EXPECT_FLOAT_EQ(a, m.a);
    EXPECT_FLOAT_EQ(b, m.b);
    EXPECT_FLOAT_EQ(c, m.c);
    EXPECT_FLOAT_EQ(d, m.d);
    EXPECT_FLOAT_EQ(e, m.e);
    EXPECT_FLOAT_EQ(f, m.f);
}

TEST(Matrix, TransformAndProducts)
{
    float x = 1, y = 1;
    TransformPoint({2, 0, 0, 3, 10, 20}, x, y);
    EXPECT_EQ(12.0f, x);
    EXPECT_EQ(23.0f, y);

    const sMatrix2x3 scale = {2, 0, 0, 2, 0, 0}, move = {1, 0, 0, 1, 5, 0};
    sMatrix2x3 m = scale;
    // The second argument acts after m: (1, 0) scales to (2, 0), then moves to (7, 0).
    MultiplyMatrix2x3(m, move);
    ExpectMatrix(m, 2, 0, 0, 2, 5, 0);
    x = 1;
    y = 0;
    TransformPoint(m, x, y);
    EXPECT_EQ(7.0f, x);
    m = scale;
    // Here move acts before the scale, so its offset of 5 is doubled to 10.
    PreMultiplyMatrix2x3(m, move);
    ExpectMatrix(m, 2, 0, 0, 2, 10, 0);

    // A product applied equals the two matrices applied in turn.
    const sMatrix2x3 p = {0.5f, 0.25f, -1.5f, 2, 3, -4}, q = {1, -2, 0.75f, 0.5f, -6, 7};
    m = p;
    MultiplyMatrix2x3(m, q);
    float x1 = 3, y1 = -2, x2 = 3, y2 = -2;
    // Both routes take (3, -2) to (-3.9375, -11.625), by way of (7.5, -7.25) when p and q act
    // separately.
    TransformPoint(m, x1, y1);
    TransformPoint(p, x2, y2);
    TransformPoint(q, x2, y2);
    EXPECT_NEAR(x2, x1, 1e-4);
    EXPECT_NEAR(y2, y1, 1e-4);
}

TEST(Matrix, InversionRefusesSingularMatrices)
{
    sMatrix2x3 inv = {9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(InvertMatrix2x3({0, 0, 0, 0, 1, 1}, inv));
    // A refused inversion overwrites the output with the identity, so the nines do not survive.
    ExpectMatrix(inv, 1, 0, 0, 1, 0, 0);
    EXPECT_FALSE(InvertMatrix2x3({1, 2, 2, 4, 0, 0}, inv)); // rank 1
    EXPECT_TRUE(InvertMatrix2x3({2, 0, 0, 4, 2, 4}, inv));
    // The offsets are the negated originals after scaling: -(2 * 0.5) and -(4 * 0.25).
    ExpectMatrix(inv, 0.5f, 0, 0, 0.25f, -1, -1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(InvertMatrix2x3({nan, 0, 0, 1, 0, 0}, inv));
    EXPECT_FALSE(InvertMatrix2x3({1e-30f, 0, 0, 1e-30f, 0, 0}, inv)); // the inverse overflows

    float x = 0, y = 1;
    InverseTransformPoint({0, 1, -1, 0, 0, 0}, x, y);
    EXPECT_NEAR(1.0f, x, 1e-6);
    EXPECT_NEAR(0.0f, y, 1e-6);
    x = 3;
    y = 4;
    // With a singular matrix the point stays as it was; not even the offset of 7 is subtracted.
    InverseTransformPoint({1, 2, 2, 4, 7, 7}, x, y);
    EXPECT_EQ(3.0f, x);
    EXPECT_EQ(4.0f, y);
    // Both branches of the better-conditioned solve.
    const sMatrix2x3 shear = {1, 0.5f, 3, 0.25f, 1, 2};
    for (float px : {-2.0f, 5.0f}) {
        float tx = px, ty = 7;
        TransformPoint(shear, tx, ty);
        InverseTransformPoint(shear, tx, ty);
        EXPECT_NEAR(px, tx, 1e-4);
        EXPECT_NEAR(7.0f, ty, 1e-4);
    }
}

TEST(Matrix, RectBounds)
{
    sRectF out;
    // Points map to (5 - y, x + 5), so x spans -15 to 5, y spans 5 to 15, and width and height
    // trade places.
    TransformRectBounds({0, 0, 10, 20}, {0, 1, -1, 0, 5, 5}, out);
    EXPECT_EQ(-15.0f, out.x);
    EXPECT_EQ(5.0f, out.y);
    EXPECT_EQ(20.0f, out.w);
    EXPECT_EQ(10.0f, out.h);
    TransformRectBounds({1, 2, 3, 4}, kIdentityMatrix2x3, out);
    EXPECT_EQ(1.0f, out.x);
    EXPECT_EQ(2.0f, out.y);
    EXPECT_EQ(3.0f, out.w);
    EXPECT_EQ(4.0f, out.h);
}

TEST(DashPattern, CopyAndMove)
{
    sDashPattern three, empty;
    ASSERT_TRUE(three.lengths.ResizeByteBuffer(3));
    three.lengths.data[0] = 1;
    three.lengths.data[1] = 2;
    three.lengths.data[2] = 3;
    empty.index = 5;
    empty.phase = 0.5f;
    empty.scale = 2;
    // A source without lengths leaves the destination's array alone, yet index, phase and scale
    // are still copied.
    CopyDashPattern(empty, three);
    EXPECT_EQ(3, three.lengths.count);
    EXPECT_EQ(2.0f, three.lengths.data[1]);
    EXPECT_EQ(5, three.index);
    EXPECT_EQ(0.5f, three.phase);
    EXPECT_EQ(2.0f, three.scale);

    sDashPattern copy;
    CopyDashPattern(three, copy);
    EXPECT_EQ(3, copy.lengths.count);
    // The copy owns separate storage, so changing one pattern's lengths cannot affect the other.
    EXPECT_NE(three.lengths.data, copy.lengths.data);
    EXPECT_EQ(3.0f, copy.lengths.data[2]);

    sDashPattern other;
    ASSERT_TRUE(other.lengths.ResizeByteBuffer(1));
    other.index = 9;
    float* mine = three.lengths.data;
    // The arrays are exchanged by pointer, but index is only copied across: the destination's 9 is
    // lost and both end with 5.
    MoveDashPattern(three, other);
    EXPECT_EQ(mine, other.lengths.data);
    EXPECT_EQ(3, other.lengths.count);
    EXPECT_EQ(1, three.lengths.count); // the former array of the destination
    EXPECT_EQ(5, other.index);
    EXPECT_EQ(5, three.index);
}

} // namespace
