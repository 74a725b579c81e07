/*
 * Checks path stroking from end to end on an 8-bit recording target. Thin strokes are drawn
 * directly, while wide ones become outlines that are filled, and since only the filler gives
 * spans, counting spans tells which way was taken. The tests cover that choice, closing of paths,
 * merging of short segments, malformed points, curves and dashes. Dash tests stroke a horizontal
 * line and turn one pixel row into text, so a whole pattern can be compared at a glance.
 */
#include "raster/stroke/stroke.h"
#include "raster/stroke/strokejoin.h"
#include "recorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <vector>

namespace {

using kvtest::Recorder8;

// Counts span calls; a result above zero means the stroke was filled as an outline.
int Spans(const Recorder8& r)
{
    int n = 0;
    for (const kvtest::Call& c : r.calls)
        n += c.kind == 'S';
    return n;
}

bool Stroke8(Recorder8& r, const std::vector<PathPoint>& p, float width, bool solid = false, i32 cap = kCapButt,
             i32 join = kJoinMiter, const sDashPattern* dash = nullptr)
{
    return StrokePath8(p.data(), (i32)p.size(), &r, 255, cap, join, solid, dash, nullptr, width, 10.0f);
}

TEST(StrokePath, FormatsAndArguments)
{
    Recorder8 r(60, 40);
    const PathPoint line[2] = {{10, 20, 1}, {50, 20, 2}};
    EXPECT_FALSE(StrokePathByFormat(&r, line, 2, 255, 4, 1.0f));
    EXPECT_FALSE(StrokePathByFormat(&r, line, 0, 255, 1, 1.0f));
    EXPECT_FALSE(StrokePathByFormat(nullptr, line, 2, 255, 1, 1.0f));
    // StrokePath8 takes a negative count as nothing to do and succeeds, while StrokePathByFormat
    // refuses a count of 0.
    EXPECT_TRUE(StrokePath8(line, -1, &r, 255, 0, 0, false, nullptr, nullptr, 1, 10));
    EXPECT_EQ("", r.Log());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(StrokePathByFormat(&r, line, 2, 255, 1, nan));
    // One end out of range is refused before the part that lies on the target is drawn, as the
    // empty log shows.
    const PathPoint far[2] = {{10, 20, 1}, {5e7f, 20, 2}};
    EXPECT_FALSE(StrokePathByFormat(&r, far, 2, 255, 1, 4.0f));
    EXPECT_EQ("", r.Log());
    for (i32 format : {1, 2, 3}) {
        Recorder8 t(60, 40);
        EXPECT_TRUE(StrokePathByFormat(&t, line, 2, 0xFFFFFFFFFFFFFFFFull, format, 4.0f));
        // A width of 4 around y = 20 covers 18 to 22, so row 19 is fully inside.
        EXPECT_EQ(255, t.At(30, 19)) << format;
    }
}

TEST(StrokePath, WidthRulesChooseTheWay)
{
    // y = 20.5 is the middle of pixel row 20, so a line one pixel wide stays within that row.
    const std::vector<PathPoint> line = {{10, 20.5f, 1}, {50, 20.5f, 2}};
    struct Case {
        float width;
        bool solid;
        bool wide;   // filled outline: spans
        u8 solidTop; // a solid pen shows in the colour's top byte only for 32-bit; here: pixel value
    } cases[] = {{0, false, false, 255},  {-3, false, false, 255},  {0.05f, false, false, 0}, {2.05f, false, false, 0},
                 {2.06f, false, true, 0}, {2.5f, true, false, 255}, {3.0f, true, true, 0}};
    // The cases sit on both sides of each limit: an ordinary pen turns wide between 2.05 and 2.06,
    // a solid one between 2.5 and 3. Widths of 0 and below are thin and drawn at full strength.
    for (const Case& k : cases) {
        Recorder8 r(60, 40);
        EXPECT_TRUE(Stroke8(r, line, k.width, k.solid)) << k.width;
        EXPECT_EQ(k.wide, Spans(r) > 0) << k.width;
        // Even the thinnest width must draw something, so thin is told apart from nothing drawn.
        EXPECT_FALSE(r.calls.empty()) << k.width;
    }
    // Width 0: a solid line one pixel wide; 0.05 is raised to 0.1 and faint.
    Recorder8 zero(60, 40), faint(60, 40);
    Stroke8(zero, line, 0);
    Stroke8(faint, line, 0.05f);
    EXPECT_EQ(255, zero.At(30, 20));
    EXPECT_EQ(0, zero.At(30, 21));
    EXPECT_GT(faint.At(30, 20), 0);
    // A coverage of 0.1 gives about 0.1 x 255 = 25, hence the bound of 30.
    EXPECT_LT(faint.At(30, 20), 30);
}

TEST(StrokePath, UnderlineIsAFilledRectangle)
{
    Recorder8 r(60, 40);
    EXPECT_TRUE(Stroke8(r, {{10, 20, 1}, {50, 20, 2}}, 4.0f));
    // The stroke covers rows 18 to 21. The loop stops short of both ends, and rows 17 and 22 are
    // left out because they may carry the soft rim.
    for (int x = 11; x < 49; ++x) {
        EXPECT_EQ(255, r.At(x, 18)) << x;
        EXPECT_EQ(255, r.At(x, 21)) << x;
        EXPECT_EQ(0, r.At(x, 16)) << x;
        EXPECT_EQ(0, r.At(x, 23)) << x;
    }
    EXPECT_EQ(0, r.At(8, 20)); // butt caps end at the points
    EXPECT_EQ(0, r.At(51, 20));
}

TEST(StrokePath, ClosedAndOpenSquares)
{
    const std::vector<PathPoint> closed = {{10, 10, 1}, {30, 10, 2}, {30, 30, 2}, {10, 30, 2}, {10, 10, 2}};
    std::vector<PathPoint> almost = closed;
    // The gap of 0.5 between the last and first points is compared with a tenth of the width, so
    // the same path is open at width 4 and closed at width 6.
    almost.back().y = 10.5f;
    Recorder8 c4(40, 40), o4(40, 40), c6(40, 40);
    EXPECT_TRUE(Stroke8(c4, closed, 4.0f));
    EXPECT_TRUE(Stroke8(o4, almost, 4.0f)); // 0.5 is not below 0.4: open, with caps
    EXPECT_TRUE(Stroke8(c6, almost, 6.0f)); // 0.5 is below 0.6: closed
    // The ring is filled and its hole is not.
    EXPECT_EQ(255, c4.At(10, 20));
    // The lower side is centred on y = 30 and reaches from 28 to 32.
    EXPECT_EQ(255, c4.At(20, 29));
    EXPECT_EQ(0, c4.At(20, 20));
    // The first corner is mitred when closed and notched by the butt caps
    // when open.
    EXPECT_EQ(255, c4.At(8, 8));
    // The first side begins at x = 10 and the last one stops at y = 10.5, so the square from 8 to
    // 10 outside both is covered by neither. A mitre would have filled it.
    EXPECT_EQ(0, o4.At(8, 8));
    EXPECT_EQ(255, c6.At(8, 8));
    EXPECT_EQ(0, c6.At(20, 20));
}

TEST(StrokePath, ShortSegmentsMergeIntoTheNext)
{
    Recorder8 a(40, 30), b(40, 30);
    // The first segment is only about 0.71 long. Its end point is dropped and the next segment
    // starts from (10,10), so the result has to equal the plain line pixel for pixel, caps
    // included.
    EXPECT_TRUE(Stroke8(a, {{10, 10, 1}, {10.5f, 10.5f, 2}, {30, 10, 2}}, 4.0f));
    EXPECT_TRUE(Stroke8(b, {{10, 10, 1}, {30, 10, 2}}, 4.0f));
    EXPECT_EQ(b.buffer, a.buffer);
}

TEST(StrokePath, MalformedPaths)
{
    Recorder8 r(40, 30);
    EXPECT_FALSE(Stroke8(r, {{1, 1, 1}, {5, 5, 2}, {9, 9, 3}}, 4.0f)); // a quadratic missing its second point
    // The same path at width 1 takes the thin way, which has to report the error as well.
    EXPECT_FALSE(Stroke8(r, {{1, 1, 1}, {5, 5, 2}, {9, 9, 3}}, 1.0f));
    EXPECT_FALSE(Stroke8(r, {{1, 1, 1}, {5, 5, 7}}, 4.0f));
    EXPECT_FALSE(Stroke8(r, {{1, 1, 1}, {5, 5, 0}}, 1.0f));
    // A cubic cut short by a point of another type is refused even though a further cubic point
    // follows.
    EXPECT_FALSE(Stroke8(r, {{1, 1, 1}, {5, 5, 4}, {9, 9, 3}, {2, 2, 4}}, 4.0f));
    // Move-tos alone give no segment to stroke, which is success.
    EXPECT_TRUE(Stroke8(r, {{1, 1, 1}, {5, 5, 1}}, 4.0f)); // move-tos only
}

TEST(StrokePath, CurvesThinAndWide)
{
    // The curve's top lies at y = (25 + 2 x -5 + 25) / 4 = 10.
    const std::vector<PathPoint> arc = {{5, 25, 1}, {20, -5, 3}, {35, 25, 3}};
    for (float w : {1.0f, 6.0f}) {
        Recorder8 r(40, 30);
        EXPECT_TRUE(Stroke8(r, arc, w, false, kCapRound, kJoinRound));
        EXPECT_GT(r.At(20, 10), 150) << w; // the top of the arc
        EXPECT_EQ(0, r.At(20, 20)) << w;
        // Width 6 covers 7 to 13 at the top, so row 12 is full; width 1 does not get that far.
        EXPECT_EQ(w > 3, r.At(20, 12) == 255) << w;
    }
}

// Strokes a line from x = 0 to 12 with the given dashes and returns the 13 pixels of its row. The
// last pixel lies past the end of the line, so a thin stroke leaves it dark.
std::vector<u8> DashedRow(const std::vector<float>& lengths, float phase, float scale, i32 index = 0, float width = 1)
{
    sDashPattern d;
    if (!lengths.empty()) {
        d.lengths.ResizeByteBuffer((i64)lengths.size());
        for (size_t i = 0; i < lengths.size(); ++i)
            d.lengths.data[i] = lengths[i];
    }
    d.phase = phase;
    d.scale = scale;
    d.index = index;
    Recorder8 r(16, 8);
    // A thin line is centred on row 0. A wide one needs space on both sides, so it runs along y =
    // 4, the middle of the 8 rows.
    const float y = width > 3 ? 4 : 0.5f;
    // Dash lengths near zero could mean an enormous number of steps over 12 pixels, so the time
    // taken is part of the check.
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(Stroke8(r, {{0, y, 1}, {12, y, 2}}, width, false, kCapButt, kJoinMiter, &d));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
    std::vector<u8> row;
    for (int x = 0; x < 13; ++x)
        row.push_back(r.At(x, (int)y));
    return row;
}

// Lit (above half) or dark (below a quarter) per pixel.
std::string Pattern(const std::vector<u8>& row)
{
    std::string s;
    // Values from 64 to 128, both included, become a question mark, which stands for a
    // half-covered pixel.
    for (u8 v : row)
        s += v > 128 ? '#' : v < 64 ? '.' : '?';
    return s;
}

TEST(StrokePath, DashesThinAndWide)
{
    // (3, 2): dashes over 0-3, 5-8 and 10-12.
    EXPECT_EQ("###..###..##.", Pattern(DashedRow({3, 2}, 0, 1)));
    // One unit of the first dash is already used up, so it ends at 2, the gap runs to 4 and the
    // next dash to 7.
    EXPECT_EQ("##..###..###.", Pattern(DashedRow({3, 2}, 1, 1))); // phase 1: the first dash covers 0-2
    EXPECT_EQ("#.#.#.#.#.#..", Pattern(DashedRow({1, 1}, 0, 1)));
    // 1.5 x 2 = 3 and 1 x 2 = 2, the same pattern as the first.
    EXPECT_EQ("###..###..##.", Pattern(DashedRow({1.5f, 1}, 0, 2))); // scaled
    // Patterns that cannot advance, or an index beyond the pattern: undashed.
    const std::string solid = "############.";
    EXPECT_EQ(solid, Pattern(DashedRow({0, 0}, 0, 1)));
    EXPECT_EQ(solid, Pattern(DashedRow({3, 2}, 0, 0)));
    EXPECT_EQ(solid, Pattern(DashedRow({3, -2}, 0, 1)));
    EXPECT_EQ(solid, Pattern(DashedRow({1e-9f, 1e-9f}, 0, 1)));
    EXPECT_EQ(solid, Pattern(DashedRow({3, std::numeric_limits<float>::quiet_NaN()}, 0, 1)));
    // Two lengths have indexes 0 and 1, so 2 is the first one beyond them.
    EXPECT_EQ(solid, Pattern(DashedRow({3, 2}, 0, 1, 2)));
    EXPECT_EQ(solid, Pattern(DashedRow({3, 2}, 0, 1, -1)));
    EXPECT_EQ(solid, Pattern(DashedRow({}, 0, 1)));
    // A dash of almost no length between gaps is a dot, and the pattern
    // goes on.
    const std::string dots = Pattern(DashedRow({0.01f, 4}, 0, 1));
    EXPECT_EQ('#', dots[0]);
    EXPECT_EQ('.', dots[2]);
    // The pattern repeats every 4.01 units, so the second dot starts just past x = 4. It need not
    // be fully lit, only not dark.
    EXPECT_NE('.', dots[4]);
    EXPECT_EQ('.', dots[6]);
    // Wide dashes are filled outlines whose butt ends get the soft rim.
    EXPECT_EQ("###??###??##?", Pattern(DashedRow({3, 2}, 0, 1, 0, 6)));
}

TEST(StrokePath, DashedCurvesEnd)
{
    sDashPattern d;
    d.lengths.ResizeByteBuffer(2);
    d.lengths.data[0] = 4;
    d.lengths.data[1] = 3;
    const PathPoint arc[3] = {{5, 25, 1}, {20, -5, 3}, {35, 25, 3}};
    for (float w : {1.0f, 6.0f}) {
        Recorder8 r(40, 30);
        // Lengths of 4 and 3 are followed along the curve at both a thin and a wide width. The
        // count of lit pixels shows only that dashes were drawn, not where.
        EXPECT_TRUE(StrokePath8(arc, 3, &r, 255, kCapButt, kJoinBevel, false, &d, nullptr, w, 10));
        int lit = 0;
        for (u8 v : r.buffer)
            lit += v > 100;
        EXPECT_GT(lit, 5) << w;
    }
}

} // namespace
