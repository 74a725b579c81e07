#include "raster/path/pathpoint.h"
#include "raster/path/pointscollector.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

// The walk of a collector as "x,y,flag" items.
std::string Walk(cPointsCollectionProvider& c)
{
    std::string s;
    sPointsIterator it;
    for (bool ok = c.First(it); ok; ok = c.Next(it)) {
        char b[64];
        snprintf(b, sizeof b, "%g,%g,%d ", it.point->x, it.point->y, it.point->flag);
        s += b;
    }
    if (!s.empty())
        s.pop_back();
    return s;
}

TEST(PointsCollector, DuplicateTestTruncates)
{
    cLPointsCollector c;
    EXPECT_TRUE(c.AddPoint(kCollectPoint, 3.9f, 4.1f));
    EXPECT_TRUE(c.AddPoint(kCollectPoint, 3.2f, 4.9f));  // same pixel: dropped
    EXPECT_TRUE(c.AddPoint(kCollectMoveTo, 3.5f, 4.5f)); // flag 1 after flag 2: kept
    EXPECT_TRUE(c.AddPoint(kCollectMoveTo, 3.6f, 4.6f)); // flag 1 after flag 1: dropped
    EXPECT_TRUE(c.AddPoint(kCollectPoint, -0.5f, 0));
    EXPECT_TRUE(c.AddPoint(kCollectPoint, 0.5f, 0)); // both truncate to 0
    EXPECT_EQ("3.9,4.1,2 3.5,4.5,1 -0.5,0,2", Walk(c));
    EXPECT_EQ(c.firstContour, c.lastContour);
    sPointsIterator it;
    EXPECT_TRUE(c.Last(it));
    EXPECT_EQ(-0.5f, it.point->x);
    c.Clear();
    EXPECT_FALSE(c.First(it));
    EXPECT_FALSE(c.Last(it));
}

TEST(PointsCollector, AppendReversedWalksBackwards)
{
    cLPointsCollector mine, other;
    mine.AddPoint(kCollectPoint, 0, 0);
    mine.AddPoint(kCollectPoint, 5, 0);
    other.AddPoint(kCollectPoint, 1, 1); // a
    other.AddPoint(kCollectPoint, 2, 2); // b
    other.AddPoint(kCollectPoint, 3, 3); // c
    EXPECT_TRUE(mine.Append(&other, true));
    EXPECT_EQ("0,0,2 5,0,2 3,3,2 2,2,2 1,1,2", Walk(mine));
    sPointsIterator it;
    EXPECT_TRUE(mine.Last(it));
    EXPECT_EQ(1.0f, it.point->x);
    // The other collector keeps an empty contour: its walk is empty.
    EXPECT_FALSE(other.First(it));
    EXPECT_EQ("", Walk(other));

    // Points added to a reversed contour come last in walking order; the
    // duplicate test looks at the stored last point.
    EXPECT_TRUE(mine.AddPoint(kCollectPoint, 9, 9));
    EXPECT_TRUE(mine.AddPoint(kCollectPoint, 3.5f, 3.5f)); // same pixel as c: dropped
    EXPECT_EQ("0,0,2 5,0,2 3,3,2 2,2,2 1,1,2 9,9,2", Walk(mine));

    // Appending forwards into an empty last contour reuses it.
    cLPointsCollector a, b, empty;
    b.AddPoint(kCollectPoint, 7, 7);
    EXPECT_TRUE(a.Append(&empty, false));
    EXPECT_TRUE(a.Append(&b, false));
    EXPECT_EQ("7,7,2", Walk(a));
}

TEST(PointsCollector, EmptyContourEndsAWalkAndForeignProvidersAreRefused)
{
    // Contours [one point] [empty] [one point], linked by hand: the
    // operations themselves never leave an empty contour before a full one.
    cLPointsCollector all;
    all.AddPoint(kCollectPoint, 1, 1);
    sPointsContour* gap = new sPointsContour{nullptr, nullptr, 0, nullptr, all.lastContour};
    sPointsContour* tail = new sPointsContour{nullptr, nullptr, 0, nullptr, gap};
    tail->first = tail->last = new sCollectedPoint{2, 2, kCollectPoint, nullptr, nullptr};
    all.lastContour->next = gap;
    gap->next = tail;
    all.lastContour = tail;
    sPointsIterator it;
    ASSERT_TRUE(all.First(it));
    EXPECT_FALSE(all.Next(it));
    EXPECT_EQ(gap, it.contour); // moved on, point unchanged
    EXPECT_EQ(1.0f, it.point->x);

    struct Foreign : cPointsCollectionProvider {
        bool First(sPointsIterator&) override { return false; }
        bool Next(sPointsIterator&) override { return false; }
        bool Last(sPointsIterator&) override { return false; }
        void Clear() override {}
        bool AddPoint(i32, float, float) override { return true; }
        bool Append(cPointsCollectionProvider*, bool) override { return false; }
        cPointsCollectionProvider* CreateEmpty() override { return nullptr; }
    } foreign;
    cLPointsCollector c;
    c.AddPoint(kCollectPoint, 1, 1);
    EXPECT_FALSE(c.Append(&foreign, false));
    EXPECT_FALSE(c.Append(nullptr, true));
    EXPECT_FALSE(c.Append(&c, false));
    EXPECT_EQ("1,1,2", Walk(c));
    cPointsCollectionProvider* fresh = c.CreateEmpty();
    ASSERT_NE(nullptr, fresh);
    EXPECT_EQ("", Walk(*fresh));
    delete fresh;
}

TEST(Bezier, EvaluationAndPolygonLength)
{
    const PathPoint q[3] = {{0, 0, 0}, {1, 2, 3}, {2, 0, 3}};
    const sPointF qxy[3] = {{0, 0}, {1, 2}, {2, 0}};
    float x = -1, y = -1;
    double dx = -1, dy = -1;
    EXPECT_TRUE(EvalBezierPath(q, 3, x, y, 0.5));
    EXPECT_EQ(1.0f, x);
    EXPECT_EQ(1.0f, y);
    EXPECT_TRUE(EvalBezierXYD(qxy, 3, dx, dy, 0.5));
    EXPECT_EQ(1.0, dx);
    EXPECT_EQ(1.0, dy);
    EXPECT_TRUE(EvalBezierXY(qxy, 3, x, y, 0.25)); // (1-t)^2 P0 + 2t(1-t) P1 + t^2 P2
    EXPECT_FLOAT_EQ(0.5f, x);
    EXPECT_FLOAT_EQ(0.75f, y);
    EXPECT_TRUE(EvalBezierPathD(q, 3, dx, dy, 0.000001)); // below 1e-5: the first point
    EXPECT_EQ(0.0, dx);
    EXPECT_TRUE(EvalBezierPathD(q, 3, dx, dy, 0.999999)); // the last point
    EXPECT_EQ(2.0, dx);
    EXPECT_EQ(0.0, dy);
    x = y = 42;
    EXPECT_FALSE(EvalBezierPath(q, 3, x, y, 1.0000001));
    EXPECT_FALSE(EvalBezierPath(q, 3, x, y, -0.1));
    EXPECT_FALSE(EvalBezierPath(q, 3, x, y, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(EvalBezierPath(q, 7, x, y, 0.5));
    EXPECT_FALSE(EvalBezierPath(q, 0, x, y, 0.5));
    EXPECT_FALSE(EvalBezierPath(nullptr, 3, x, y, 0.5));
    EXPECT_EQ(42.0f, x);
    EXPECT_TRUE(EvalBezierPath(q, 1, x, y, 0.7));
    EXPECT_EQ(0.0f, x);
    // A quintic at t = 0.5 is the weighted mean with 1 5 10 10 5 1 / 32.
    const sPointF quint[6] = {{0, 0}, {32, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 64}};
    EXPECT_TRUE(EvalBezierXY(quint, 6, x, y, 0.5));
    EXPECT_FLOAT_EQ(5.0f, x);
    EXPECT_FLOAT_EQ(2.0f, y);

    const PathPoint poly[3] = {{0, 0, 0}, {3, 4, 0}, {3, 0, 0}};
    EXPECT_EQ(9.0, ControlPolygonLength(poly, 3));
    EXPECT_EQ(0.0, ControlPolygonLength(poly, 1));
    EXPECT_EQ(0.0, ControlPolygonLength(nullptr, 3));
}

} // namespace
