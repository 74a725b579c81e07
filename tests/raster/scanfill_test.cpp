/*
 * Checks the polygon filler and the path filler built around it by reading back what a recording
 * target received, both as a list of calls and as pixels. Polygon tests put points into a
 * collector by hand, so they fix the span arithmetic, the fill rules and the handling of move-to
 * points. Path tests pass typed points, where 1 is a move-to, 2 a line, 3 part of a quadratic and
 * 4 part of a cubic, and also cover malformed input. Having nothing to paint usually counts as
 * success with an empty log, whereas unusable arguments return false.
 */
#include "raster/path/pointscollector.h"
#include "raster/path/scanfill.h"
#include "recorder.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using kvtest::Recorder32;
using kvtest::Recorder8;

// Writes the span calls in drawing order as x,y,length, each followed by a space, and ignores
// other kinds of call. An empty string thus means no spans, not necessarily no drawing.
std::string Spans(const Recorder32& r)
{
    std::string s;
    for (const kvtest::Call& c : r.calls)
        if (c.kind == 'S')
            s += std::to_string(c.x) + "," + std::to_string(c.y) + "," + std::to_string(c.length) + " ";
    return s;
}

// The square (0,0) (10,0) (10,10) (0,10) as recorded points, after an
// optional move-to point.
void Square(cLPointsCollector& c, bool moveTo, float at = 0, float size = 10)
{
    // The move-to lies inside the square, so treating it as a corner would change the spans.
    if (moveTo)
        c.AddPoint(kCollectMoveTo, 5, 5);
    // The first corner is not repeated at the end; the filler has to close the outline itself.
    c.AddPoint(kCollectPoint, at, at);
    c.AddPoint(kCollectPoint, at + size, at);
    c.AddPoint(kCollectPoint, at + size, at + size);
    c.AddPoint(kCollectPoint, at, at + size);
}

TEST(FillPolygon, SquareGivesNineteenSpans)
{
    // The fill works on a grid of doubled rows, and each doubled row gives its own span. Pixel row
    // 0 receives one and rows 1 to 9 receive two each: 1 + 9 x 2 = 19.
    std::string want = "0,0,10 ";
    for (int y = 1; y <= 9; ++y)
        want += "0," + std::to_string(y) + ",10 0," + std::to_string(y) + ",10 ";
    for (bool moveTo : {true, false})
        for (i32 rule : {kFillNonZero, kFillEvenOdd}) {
            cLPointsCollector c;
            Square(c, moveTo);
            Recorder32 r(20, 20);
            EXPECT_TRUE(FillPolygon32(&r, &c, rule, 0x00FF00, nullptr));
            EXPECT_EQ(want, Spans(r)) << moveTo << rule;
            // Counting all calls, not just spans, shows that the polygon filler draws no outline
            // of its own.
            EXPECT_EQ(19u, r.calls.size());
        }
}

TEST(FillPolygon, DegenerateInputsPaintNothing)
{
    Recorder32 r(20, 20);
    cLPointsCollector empty, lone, flat;
    lone.AddPoint(kCollectMoveTo, 5, 5);
    flat.AddPoint(kCollectPoint, 1, 3);
    // 3 and 3.2 double to 6 and 6.4, which both fall on doubled row 6, so there is no height to
    // fill.
    flat.AddPoint(kCollectPoint, 9, 3.2f); // one doubled row
    for (cLPointsCollector* c : {&empty, &lone, &flat})
        EXPECT_TRUE(FillPolygon32(&r, c, kFillEvenOdd, 1, nullptr));
    EXPECT_EQ("", r.Log());
    EXPECT_FALSE(FillPolygon32(nullptr, &lone, 0, 1, nullptr));
    EXPECT_FALSE(FillPolygon32(&r, nullptr, 0, 1, nullptr));
    // A recorded position far beyond any target is refused.
    cLPointsCollector far;
    Square(far, false);
    // The square alone could be filled; one point out of range is enough to refuse the whole
    // polygon.
    far.AddPoint(kCollectPoint, 5e7f, 4);
    EXPECT_FALSE(FillPolygon32(&r, &far, 0, 1, nullptr));
}

TEST(FillPolygon, AMoveToIsNoVertex)
{
    // The flag-2 point at (0, 0) is dropped as a duplicate of the move-to,
    // which is no vertex: what is filled is the triangle (10,0) (10,10)
    // (0,10).
    cLPointsCollector c;
    c.AddPoint(kCollectMoveTo, 0, 0);
    Square(c, false);
    Recorder8 r(12, 12);
    EXPECT_TRUE(FillPolygon8(&r, &c, kFillNonZero, 255, nullptr));
    // The triangle's long side runs along x + y = 10. Pixels (9,8) and (8,4) lie beyond it and are
    // filled, while (1,1) and (2,5) would be filled only if the corner at the origin had survived.
    EXPECT_EQ(255, r.At(9, 8));
    EXPECT_EQ(0, r.At(1, 1));
    EXPECT_EQ(0, r.At(2, 5));
    EXPECT_EQ(255, r.At(8, 4));
}

TEST(FillPolygon, NestedSquaresUnderBothRules)
{
    for (i32 rule : {kFillNonZero, kFillEvenOdd}) {
        cLPointsCollector c;
        Square(c, true, 0, 12);
        // The move-to starts a second outline, so no edge joins the outer square to the inner one.
        c.AddPoint(kCollectMoveTo, 6, 6);
        // Running the same way round, the inner square raises the winding number to 2. That is not
        // zero, so non-zero fills it, but it is even, so even-odd leaves a hole.
        Square(c, false, 4, 4); // same orientation
        Recorder32 r(20, 20);
        EXPECT_TRUE(FillPolygon32(&r, &c, rule, 0x123456, nullptr));
        EXPECT_EQ(0xFF123456u, r.At(1, 6));
        EXPECT_EQ(rule == kFillNonZero ? 0xFF123456u : 0u, r.At(6, 6));
        // Row 6 (doubled rows 12 and 13): three stretches under non-zero,
        // two under even-odd, per doubled row.
        int spans = 0;
        // Each matching call adds 1. Two doubled rows give 2 x 3 = 6 spans under non-zero and 2 x
        // 2 = 4 under even-odd.
        for (const kvtest::Call& k : r.calls)
            spans += k.kind == 'S' && k.y == 6;
        EXPECT_EQ(rule == kFillNonZero ? 6 : 4, spans);
    }
}

TEST(FillPolygon, DoubledGridAndArithmeticShifts)
{
    // A left edge at x = -1.5 lies at doubled x = -3, which belongs to
    // pixel -2; 0.25 lies at doubled x = 1, pixel 0.
    cLPointsCollector c;
    c.AddPoint(kCollectPoint, -1.5f, 0);
    // 4.25 doubles to 8.5 and is taken as 9, the right end used in the length below.
    c.AddPoint(kCollectPoint, 4.25f, 0);
    c.AddPoint(kCollectPoint, 4.25f, 2);
    c.AddPoint(kCollectPoint, -1.5f, 2);
    Recorder32 r(10, 10);
    EXPECT_TRUE(FillPolygon32(&r, &c, 0, 1, nullptr));
    ASSERT_FALSE(r.calls.empty());
    // Shifting -3 right by one gives -2, whereas dividing by 2 would give -1 and move the edge one
    // pixel inwards.
    EXPECT_EQ(-2, r.calls[0].x);
    EXPECT_EQ((9 - -3 + 1) >> 1, r.calls[0].length);
    EXPECT_EQ(0xFF000001u, r.At(0, 0));
    EXPECT_EQ(0xFF000001u, r.At(3, 1)); // (9 + 3 + 1) >> 1 = 6 pixels from -2: columns -2 .. 3
    EXPECT_EQ(0u, r.At(4, 1));
}

// Offers a colour only where x + y is even, and only for 32-bit targets. Returning false tells the
// filler to leave the pixel alone.
struct Checker : cRasterColourSource {
    bool GetColour8(i32, i32, u8&) override { return false; }
    bool GetColour32(i32 x, i32 y, u32& c) override
    {
        // The colour is stored even when the answer is false, so a filler that ignored the answer
        // would paint visibly wrong pixels.
        c = 0x00ABCDEF;
        return ((x + y) & 1) == 0;
    }
    bool GetColour64(i32, i32, u64&) override { return false; }
};

TEST(FillPolygon, ColourSourcePaintsPixelByPixel)
{
    cLPointsCollector c;
    Square(c, false, 0, 4);
    Recorder32 r(8, 8);
    Checker src;
    EXPECT_TRUE(FillPolygon32(&r, &c, 0, 1, &src));
    // Each pixel may have its own colour, so no run can be drawn as one span.
    EXPECT_EQ("", Spans(r));
    EXPECT_EQ(0xFFABCDEFu, r.At(0, 0));
    EXPECT_EQ(0u, r.At(1, 0));
    EXPECT_EQ(0xFFABCDEFu, r.At(1, 1));
    for (const kvtest::Call& k : r.calls)
        EXPECT_EQ(1.0f, k.alpha);
}

TEST(FillPath, WalkerErrorsAndFormats)
{
    Recorder8 r(20, 20);
    const PathPoint square[5] = {{2, 2, 1}, {12, 2, 2}, {12, 12, 2}, {2, 12, 2}, {2, 2, 2}};
    EXPECT_FALSE(FillPathByFormat(&r, square, 5, 0xFF, 4));
    EXPECT_FALSE(FillPathByFormat(&r, square, 0, 0xFF, 1));
    EXPECT_FALSE(FillPathByFormat(nullptr, square, 5, 0xFF, 1));
    EXPECT_EQ("", r.Log());
    EXPECT_TRUE(FillPathByFormat(&r, square, 1, 0xFF, 1)); // one move-to
    EXPECT_EQ("", r.Log());
    // A count below zero passed straight to FillPath8 is success with nothing drawn, unlike the
    // count of 0 that FillPathByFormat refuses above.
    EXPECT_TRUE(FillPath8(square, -3, &r, 0, 0xFF, nullptr));
    EXPECT_EQ("", r.Log());

    // A lone quadratic point after a line: the fill fails, the line stays.
    const PathPoint broken[4] = {{2, 2, 1}, {12, 2.5f, 2}, {12, 12, 3}, {2, 12, 2}};
    EXPECT_FALSE(FillPath8(broken, 4, &r, 0, 0xFF, nullptr));
    // The outline is drawn while the path is being walked, so the first line is already on the
    // target when the bad point is met; the interior is not.
    EXPECT_NE(0, r.At(5, 2));
    EXPECT_EQ(0, r.At(7, 7));
    const PathPoint badType[2] = {{2, 2, 1}, {12, 2, 7}};
    EXPECT_FALSE(FillPath8(badType, 2, &r, 0, 0xFF, nullptr));
    const PathPoint nan[2] = {{2, 2, 1}, {std::numeric_limits<float>::quiet_NaN(), 2, 2}};
    // The failures above may have drawn something, so the calls are cleared to make the empty log
    // below meaningful.
    r.calls.clear();
    EXPECT_FALSE(FillPath8(nan, 2, &r, 0, 0xFF, nullptr));
    const PathPoint huge[3] = {{2, 2, 1}, {3e7f, 2, 2}, {2, 12, 2}};
    EXPECT_FALSE(FillPath8(huge, 3, &r, 0, 0xFF, nullptr));
    EXPECT_EQ("", r.Log()); // refused before anything is drawn

    // The path formats all fill alike; the rule can be named.
    for (i32 format : {1, 2, 3}) {
        // A fresh target per format keeps one fill from hiding a failure of the next.
        Recorder8 t(20, 20);
        EXPECT_TRUE(
            FillPathByFormat(&t, square, 5, format == 3 ? 0xFFFFFFFFFFFFFFFFull : 0xFFFFFFFF, format, kFillNonZero));
        EXPECT_EQ(255, t.At(7, 7)) << format;
        EXPECT_EQ(0, t.At(15, 15)) << format;
    }
}

TEST(FillPath, CurvesAndTheRim)
{
    // A circle of four cubics: the inside is filled hard, the rim soft.
    const float k = 0.5523f * 8;
    const PathPoint circle[13] = {{18, 10, 1},    {18, 10 + k, 4}, {10 + k, 18, 4}, {10, 18, 4},    {10 - k, 18, 4},
                                  {2, 10 + k, 4}, {2, 10, 4},      {2, 10 - k, 4},  {10 - k, 2, 4}, {10, 2, 4},
                                  {10 + k, 2, 4}, {18, 10 - k, 4}, {18, 10, 4}};
    Recorder8 r(20, 20);
    EXPECT_TRUE(FillPath8(circle, 13, &r, kFillEvenOdd, 255, nullptr));
    EXPECT_EQ(255, r.At(10, 10));
    // (4,10) lies 6 from the centre, well inside the radius of 8.
    EXPECT_EQ(255, r.At(4, 10));
    EXPECT_EQ(0, r.At(2, 2));
    EXPECT_EQ(0, r.At(19, 10));
    int partial = 0;
    for (u8 v : r.buffer)
        partial += v > 0 && v < 255;
    // Soft rim pixels hold values strictly between 0 and 255; a circle without them would give a
    // count of 0.
    EXPECT_GT(partial, 20);
    // A quadratic missing its second point fails.
    const PathPoint half[3] = {{0, 0, 1}, {5, 5, 3}, {9, 9, 2}};
    EXPECT_FALSE(FillPath8(half, 3, &r, 0, 255, nullptr));
    // A cubic needs three points and the path ends after one.
    const PathPoint end[2] = {{0, 0, 1}, {5, 5, 4}};
    EXPECT_FALSE(FillPath8(end, 2, &r, 0, 255, nullptr));
}

} // namespace
