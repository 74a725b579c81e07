/*
 * Checks how stroke joins and caps extend the two edges of a stroke, each held as a list of
 * points. A join draws from the end of both edges to the starts of the next segment's edges,
 * adding the points it passes to the lists. Caps then tie the left and right edges into one
 * outline held by the left list. The tests read the lists back through Walk and compare points
 * within a tolerance, because lines and curves are recorded in steps; the drawing target is asked
 * about colours or whether anything was drawn.
 */
#include "raster/path/pointscollector.h"
#include "raster/stroke/strokejoin.h"
#include "recorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using kvtest::Recorder32;

struct Pt {
    float x, y;
};

// Copies the points in stored order. The iterator is set by First and moved by Next, and either
// one returning false ends the walk, so an empty collector gives an empty list.
std::vector<Pt> Walk(cLPointsCollector& c)
{
    std::vector<Pt> v;
    sPointsIterator it;
    for (bool ok = c.First(it); ok; ok = c.Next(it))
        v.push_back({it.point->x, it.point->y});
    return v;
}

bool Near(const Pt& p, float x, float y, float tol = 0.01f)
{
    return std::fabs(p.x - x) <= tol && std::fabs(p.y - y) <= tol;
}

// Looks only at recorded points, not at the lines between them, so the tolerance has to allow for
// the step from one point to the next.
bool Passes(const std::vector<Pt>& v, float x, float y, float tol = 0.6f)
{
    for (const Pt& p : v)
        if (Near(p, x, y, tol))
            return true;
    return false;
}

// Edges of a segment along +x ending at (10, 0), 2 to either side.
void EdgesAlongX(cLPointsCollector& left, cLPointsCollector& right)
{
    left.AddPoint(kCollectPoint, 0, 2);
    left.AddPoint(kCollectPoint, 10, 2);
    right.AddPoint(kCollectPoint, 0, -2);
    right.AddPoint(kCollectPoint, 10, -2);
}

TEST(StrokeJoin, MiterAtARightAngle)
{
    Recorder32 r(30, 30);
    cLPointsCollector left, right;
    EdgesAlongX(left, right);
    // The segment along (10,0) ends at (10,0) and the next one leaves along (0,10). The last four
    // numbers are the next starts of the left edge, (8,0), and of the right edge, (12,0).
    StrokeJoin32(&r, kJoinMiter, &left, &right, 0x00112233, nullptr, 0, 10, 10, 0, 10, 0, 10.0f, 4.0f, 8, 0, 12, 0);
    // Inner (left) edge: a solid line to the next left start.
    std::vector<Pt> l = Walk(left), rt = Walk(right);
    EXPECT_TRUE(Near(l.back(), 8, 0, 0.6f));
    // Outer (right) edge: through the miter point (12, -2) to (12, 0).
    EXPECT_TRUE(Passes(rt, 12, -2));
    EXPECT_TRUE(Near(rt.back(), 12, 0, 0.6f));
    // The inner line is solid (opaque colour), the outer ones are not.
    bool solid = false, soft = false;
    for (const kvtest::Call& c : r.calls) {
        solid |= c.colour == 0xFF112233;
        soft |= c.colour == 0x00112233;
    }
    EXPECT_TRUE(solid);
    EXPECT_TRUE(soft);
}

TEST(StrokeJoin, FallbacksToBevelAndInnerOnly)
{
    // The usual miter ratio, 1 / sin(angle / 2), is about 11.5 at 10 degrees. That exceeds the
    // 10.0 passed to the join, so the miter is given up for a bevel.
    const double theta = 10 * 3.141592653589793 / 180; // turning back to 10 degrees
    const float ax = (float)(-10 * std::cos(theta)), ay = (float)(10 * std::sin(theta));
    struct Case {
        i32 style;
        float ax, ay, bx, by;
        bool outerDrawn; // the outer edge gains a line to its target
        const char* what;
    };
    const Case cases[] = {
        {kJoinMiter, ax, ay, 10, 0, true, "sharp miter becomes a bevel"},
        {kJoinMiter, 10, 0, 10, 0, false, "collinear: only the inner line"},
        {kJoinRound, 0, 10, 0.3f, 0, true, "a short previous segment: bevel"},
        {7, 0, 10, 10, 0, false, "unknown style: only the inner line"},
    };
    for (const Case& k : cases) {
        // New edges for each case, since a join appends to them.
        Recorder32 r(40, 40);
        cLPointsCollector left, right;
        EdgesAlongX(left, right);
        StrokeJoin32(&r, k.style, &left, &right, 1, nullptr, k.ax, k.ay, k.bx, k.by, 10, 0, 10.0f, 4.0f, 8, 0, 12, 0);
        std::vector<Pt> l = Walk(left), rt = Walk(right);
        // The sign of the cross product tells the turn. For (0,10) after (10,0) it is 0 x 0 - 10 x
        // 10 = -100, so left is the inner edge. Collinear segments give 0 and count the right edge
        // as inner.
        const bool innerIsLeft = k.ax * k.by - k.ay * k.bx < 0;
        std::vector<Pt>& inner = innerIsLeft ? l : rt;
        std::vector<Pt>& outer = innerIsLeft ? rt : l;
        EXPECT_TRUE(Near(inner.back(), innerIsLeft ? 8.0f : 12.0f, 0, 0.6f)) << k.what;
        // When nothing is drawn on the outer side, it keeps just the two points put in by
        // EdgesAlongX.
        if (k.outerDrawn)
            EXPECT_TRUE(Near(outer.back(), innerIsLeft ? 12.0f : 8.0f, 0, 0.6f)) << k.what;
        else
            EXPECT_EQ(2u, outer.size()) << k.what;
    }
}

TEST(StrokeJoin, RoundJoinBulgesOutwards)
{
    Recorder32 r(30, 30);
    cLPointsCollector left, right;
    EdgesAlongX(left, right);
    StrokeJoin32(&r, kJoinRound, &left, &right, 1, nullptr, 0, 10, 10, 0, 10, 0, 10.0f, 4.0f, 8, 0, 12, 0);
    // The curve starts at (10,-2), bends towards (12,-2) and ends at (12,0), so its middle is at x
    // = (10 + 24 + 12) / 4 = 11.5 and y = (-2 - 4 + 0) / 4 = -1.5.
    std::vector<Pt> rt = Walk(right);
    EXPECT_TRUE(Near(rt.back(), 12, 0, 0.6f));
    // A quadratic through the miter point passes near (11.5, -1.5).
    EXPECT_TRUE(Passes(rt, 11.5f, -1.5f, 0.8f));
}

TEST(StrokeCaps, ButtSquareAndRound)
{
    // Edges (0,5)-(10,5) and (0,-5)-(10,-5), width 10.
    for (i32 style : {kCapButt, kCapSquare, kCapRound}) {
        Recorder32 r(40, 40);
        cLPointsCollector left, right;
        left.AddPoint(kCollectPoint, 0, 5);
        left.AddPoint(kCollectPoint, 10, 5);
        right.AddPoint(kCollectPoint, 0, -5);
        right.AddPoint(kCollectPoint, 10, -5);
        StrokeCaps32(&r, style, &left, &right, 1, nullptr, 1, 0, 1, 0, 10.0f);
        // The left list now holds the full outline: along the left edge, across the cap at x = 10,
        // back along the right edge and across the cap at x = 0 to the start.
        std::vector<Pt> v = Walk(left);
        ASSERT_GE(v.size(), 4u);
        EXPECT_TRUE(Near(v.front(), 0, 5)) << style;
        // A curve stops within a step of its end point.
        EXPECT_TRUE(Near(v.back(), 0, 5, style == kCapRound ? 1.5f : 0.6f)) << style;
        EXPECT_TRUE(Passes(v, 10, -5)) << style;
        EXPECT_TRUE(Passes(v, 0, -5)) << style;
        EXPECT_TRUE(Walk(right).empty()) << style; // taken over by the left edge
        // Starting from 0 is fine because the outline contains points at x = 0 and x = 10.
        float minX = 0, maxX = 0;
        for (const Pt& p : v) {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
        }
        if (style == kCapButt) {
            EXPECT_GE(minX, -0.5f);
            EXPECT_LE(maxX, 10.5f);
        } else if (style == kCapSquare) {
            EXPECT_NEAR(-5.0f, minX, 0.6f); // half the width beyond both ends
            EXPECT_NEAR(15.0f, maxX, 0.6f);
        } else {
            // Control points 0.75 x width out: the curve reaches 3/4 of that.
            EXPECT_NEAR(10 + 0.75f * 7.5f, maxX, 0.6f);
            EXPECT_NEAR(-0.75f * 7.5f, minX, 0.6f);
        }
    }
}

TEST(StrokeCaps, MissingEdgesAndZeroDirections)
{
    Recorder32 r(20, 20);
    cLPointsCollector left, right;
    left.AddPoint(kCollectPoint, 1, 1);
    // With no right edge there is nothing to tie together, so the left point stays as it was.
    StrokeCaps32(&r, kCapButt, &left, &right, 1, nullptr, 1, 0, 1, 0, 4.0f);
    EXPECT_EQ("", r.Log());
    EXPECT_EQ(1u, Walk(left).size());
    right.AddPoint(kCollectPoint, 1, 5);
    // A round cap needs a direction to bulge towards. The zero direction at one end stops the
    // whole call before the edges are joined, so right keeps its point for the call below.
    StrokeCaps32(&r, kCapRound, &left, &right, 1, nullptr, 0, 0, 1, 0, 4.0f);
    EXPECT_EQ("", r.Log());
    EXPECT_EQ(1u, Walk(right).size()); // not appended
    // Butt caps ignore the directions.
    StrokeCaps32(&r, kCapButt, &left, &right, 1, nullptr, 0, 0, 0, 0, 4.0f);
    // The right edge has been taken over, as in the test above, so this call has to come last.
    EXPECT_TRUE(Walk(right).empty());
    EXPECT_FALSE(r.calls.empty());
}

} // namespace
