/*
 * Checks Bezier drawing through a recorder that logs the draw calls and a collector that keeps the
 * sampled points, then the geometry helpers for tangents, offsets and control polygon length by
 * exact values. The drawing tests look at what reaches the recorder, how closely the samples
 * follow each other and which arguments are refused. The geometry tests use small curves whose
 * results can be worked out by hand.
 */
#include "raster/path/curve.h"
#include "raster/path/pen.h"
#include "raster/stroke/tangent.h"
#include "recorder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace {

using kvtest::Recorder32;

TEST(DrawBezier, CoincidentPointsGiveOneDot)
{
    Recorder32 r(10, 10);
    cLPointsCollector c;
    const PathPoint same[4] = {{3.5f, 3.5f, 0}, {3.5f, 3.5f, 4}, {3.5f, 3.5f, 4}, {3.5f, 3.5f, 4}};
    EXPECT_TRUE(DrawBezier32(&r, same, 4, 7, false, nullptr, &c, 1.0f));
    // 3.5 lands in pixel 3, and four equal points must give a single draw call and a single
    // collected point.
    EXPECT_EQ("B32(3,3,7,1)", r.Log());
    sPointsIterator it;
    ASSERT_TRUE(c.First(it));
    EXPECT_FALSE(c.Next(it));
}

TEST(DrawBezier, SamplesNeverSkipAPixel)
{
    Recorder32 r(110, 110);
    cLPointsCollector c;
    const PathPoint q[3] = {{0, 0, 0}, {50, 100, 3}, {100, 0, 3}};
    EXPECT_TRUE(DrawBezier32(&r, q, 3, 7, false, nullptr, &c, 1.0f));
    sPointsIterator it;
    ASSERT_TRUE(c.First(it));
    EXPECT_EQ(0.0f, it.point->x);
    EXPECT_EQ(0.0f, it.point->y);
    // The first point was just checked to be (0, 0), so the previous pixel starts there and n
    // starts at 1. Each later sample may move by at most one pixel per axis, diagonals included,
    // or the drawn curve would have gaps.
    int px = 0, py = 0, n = 1, maxX = 0;
    while (c.Next(it)) {
        const int x = (int)it.point->x, y = (int)it.point->y;
        EXPECT_LE(std::abs(x - px), 1) << n;
        EXPECT_LE(std::abs(y - py), 1) << n;
        px = x;
        py = y;
        maxX = std::max(maxX, x);
        ++n;
    }
    EXPECT_GT(n, 100);
    EXPECT_GE(maxX, 98); // the end is reached to within a step
}

TEST(DrawBezier, WidthsCountsAndTheLineCase)
{
    Recorder32 r(20, 20);
    const PathPoint q[3] = {{1, 1, 0}, {8, 15, 3}, {15, 1, 3}};
    // Width 2.5 is refused with the flag off and drawn with it on, while 3.0 fails even then. The
    // log is checked before the second call because both use the same recorder.
    EXPECT_FALSE(DrawBezier32(&r, q, 3, 7, false, nullptr, nullptr, 2.5f));
    EXPECT_EQ("", r.Log());
    EXPECT_TRUE(DrawBezier32(&r, q, 3, 7, true, nullptr, nullptr, 2.5f));
    EXPECT_FALSE(r.calls.empty());
    EXPECT_FALSE(DrawBezier32(&r, q, 3, 7, true, nullptr, nullptr, 3.0f));
    const PathPoint seven[7] = {};
    EXPECT_FALSE(DrawBezier32(&r, seven, 7, 7, false, nullptr, nullptr, 1));
    EXPECT_FALSE(DrawBezier32(&r, q, 0, 7, false, nullptr, nullptr, 1));
    EXPECT_FALSE(DrawBezier32(nullptr, q, 3, 7, false, nullptr, nullptr, 1));
    const PathPoint bad[3] = {{1, 1, 0}, {std::numeric_limits<float>::infinity(), 1, 3}, {2, 2, 3}};
    EXPECT_FALSE(DrawBezier32(&r, bad, 3, 7, false, nullptr, nullptr, 1));

    // Two points are a line, collector and all.
    Recorder32 a(20, 20), b(20, 20);
    cLPointsCollector ca, cb;
    const PathPoint two[2] = {{1.5f, 2, 0}, {12, 9.5f, 3}};
    EXPECT_TRUE(DrawBezier32(&a, two, 2, 7, false, nullptr, &ca, 1.0f));
    EXPECT_TRUE(DrawLine32(&b, 7, false, nullptr, &cb, 1.5f, 2, 12, 9.5f, 1.0f));
    EXPECT_EQ(b.Log(), a.Log());
}

TEST(CurveGeometry, TangentsAndOffsets)
{
    const PathPoint q[3] = {{0, 0, 0}, {1, 2, 3}, {2, 0, 3}};
    float dx, dy;
    // The tangent is the unnormalised derivative, 2 * ((1 - t) * (P1 - P0) + t * (P2 - P1)). At t
    // = 0.5 that is (1, 2) + (1, -2) = (2, 0), and at t = 0 it is 2 * (1, 2) = (2, 4).
    EXPECT_TRUE(BezierTangentPath(q, 3, dx, dy, 0.5));
    EXPECT_EQ(2.0f, dx);
    EXPECT_EQ(0.0f, dy);
    EXPECT_TRUE(BezierTangentPath(q, 3, dx, dy, 0.0));
    EXPECT_EQ(2.0f, dx);
    EXPECT_EQ(4.0f, dy);
    const sPointF qxy[3] = {{0, 0}, {1, 2}, {2, 0}};
    EXPECT_TRUE(BezierTangentXY(qxy, 3, dx, dy, 1.0));
    EXPECT_EQ(2.0f, dx);
    EXPECT_EQ(-4.0f, dy);

    const PathPoint line[2] = {{0, 0, 0}, {10, 0, 2}};
    sPointF l, r;
    // The midpoint (5, 0) moves by 2 along the normal to either side, l towards positive y and r
    // towards negative y.
    EXPECT_TRUE(BezierOffsetPath(line, 2, l, r, 0.5, 2));
    EXPECT_EQ(5.0f, l.x);
    EXPECT_EQ(2.0f, l.y);
    EXPECT_EQ(5.0f, r.x);
    EXPECT_EQ(-2.0f, r.y);
    const sPointF same[4] = {{3, 4}, {3, 4}, {3, 4}, {3, 4}};
    // Coincident points have no direction and so no normal; both offsets fall back to the curve
    // point itself whatever the distance.
    EXPECT_TRUE(BezierOffsetXY(same, 4, l, r, 0.3, 5));
    EXPECT_EQ(3.0f, l.x);
    EXPECT_EQ(4.0f, r.y);

    // A marker value: the refused offset calls below must leave their outputs untouched.
    l.x = 42;
    const sPointF seven[7] = {};
    EXPECT_FALSE(BezierTangentXY(seven, 7, dx, dy, 0.5));
    EXPECT_FALSE(BezierOffsetXY(seven, 7, l, r, 0.5, 1));
    EXPECT_FALSE(BezierTangentXY(qxy, 3, dx, dy, 1.5));
    EXPECT_FALSE(BezierOffsetPath(q, 3, l, r, 1.5, 1));
    EXPECT_FALSE(BezierTangentXY(qxy, 1, dx, dy, 0.5));
    EXPECT_EQ(42.0f, l.x);
    const sPointF poly[3] = {{0, 0}, {3, 4}, {3, 0}};
    // The two legs have lengths 5 (a 3-4-5 triangle) and 4, together 9; a single point has no legs
    // and gives 0.
    EXPECT_EQ(9.0, ControlPolygonLengthXY(poly, 3));
    EXPECT_EQ(0.0, ControlPolygonLengthXY(poly, 1));
}

} // namespace
