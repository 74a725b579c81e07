#include "raster/path/pen.h"
#include "raster/rastermath.h"
#include "recorder.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using kvtest::Recorder32;
using kvtest::Recorder8;

TEST(PenDot, AntiAliasedDabCoverage)
{
    Recorder32 r(40, 40);
    EXPECT_TRUE(DrawPenDot32(&r, 0x11223344, false, 10.5, 20.5, 1.0f));
    EXPECT_EQ("B32(10,20,11223344,1)", r.Log());
    r.calls.clear();
    EXPECT_TRUE(DrawPenDot32(&r, 0x11223344, false, 10.0, 20.0, 1.0f));
    EXPECT_EQ("B32(10,20,11223344,0.25) B32(10,19,11223344,0.25) B32(9,20,11223344,0.25) B32(9,19,11223344,0.25)",
              r.Log());
    // Size 2 at a pixel centre: the centre, then its eight neighbours in the
    // dab's order with half and quarter coverage.
    r.calls.clear();
    DrawPenDot32(&r, 1, false, 5.5, 5.5, 2.0f);
    EXPECT_EQ("B32(5,5,1,1) B32(5,6,1,0.5) B32(5,4,1,0.5) B32(4,5,1,0.5) B32(4,6,1,0.25) B32(4,4,1,0.25) "
              "B32(6,5,1,0.5) B32(6,6,1,0.25) B32(6,4,1,0.25)",
              r.Log());
}

TEST(PenDot, SolidDabsAndBounds)
{
    Recorder32 r(10, 10);
    EXPECT_TRUE(DrawPenDot32(&r, 0x00123456, true, 3.7, 4.2, 2.5f));
    EXPECT_EQ("B32(3,4,ff123456,1) B32(4,4,ff123456,1) B32(3,5,ff123456,1) B32(4,5,ff123456,1)", r.Log());
    EXPECT_EQ(0xFF123456u, r.At(4, 5));
    r.calls.clear();
    DrawPenDot32(&r, 0x00123456, true, 3.7, 4.2, 1.9f);
    EXPECT_EQ("B32(3,4,ff123456,1)", r.Log());
    r.calls.clear();
    // At the last column the block loses its right half; below y = 8 it
    // would lose its lower half too.
    DrawPenDot32(&r, 0, true, 9.0, 8.0, 2.0f);
    EXPECT_EQ("B32(9,8,ff000000,1) B32(9,9,ff000000,1)", r.Log());
    r.calls.clear();
    // Beyond the last column's left edge: nothing.
    EXPECT_TRUE(DrawPenDot32(&r, 0, false, 9.5, 4.2, 1.0f));
    EXPECT_TRUE(DrawPenDot32(&r, 0, false, -0.01, 4.2, 1.0f));
    EXPECT_TRUE(DrawPenDot32(nullptr, 0, false, 1, 1, 1.0f));
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(DrawPenDot32(&r, 0, false, nan, 1, 1.0f));
    EXPECT_TRUE(DrawPenDot32(&r, 0, false, 1, inf, 1.0f));
    EXPECT_TRUE(DrawPenDot32(&r, 0, false, 1, 1, (float)nan));
    EXPECT_TRUE(DrawPenDot32(&r, 0, false, 1, 1, 1e30f));
    EXPECT_EQ("", r.Log());
    // The anti-aliased dab keeps the colour's own top byte.
    DrawPenDot32(&r, 0x00ABCDEF, false, 1.5, 1.5, 1.0f);
    EXPECT_EQ("B32(1,1,abcdef,1)", r.Log());
}

TEST(PenDot, MembersUseTheirOwnOperations)
{
    Recorder8 r(4, 4);
    DrawPenDot8(&r, 0x80, true, 1, 1, 1);
    DrawPenDot64(&r, 0x1234, true, 2, 2, 1);
    DrawPenDot64(&r, 0x1234, false, 0.5, 0.5, 1);
    EXPECT_EQ("B8(1,1,80,1) B64(2,2,ffff000000001234,1) B64(0,0,1234,1)", r.Log());
}

struct CountingSource : cRasterColourSource {
    bool answer;
    u32 colour;
    std::vector<std::pair<int, int>> asked;
    CountingSource(bool a, u32 c) : answer(a), colour(c) {}
    bool GetColour8(i32 x, i32 y, u8& v) override
    {
        asked.push_back({x, y});
        v = (u8)colour;
        return answer;
    }
    bool GetColour32(i32 x, i32 y, u32& c) override
    {
        asked.push_back({x, y});
        c = colour;
        return answer;
    }
    bool GetColour64(i32 x, i32 y, u64& c) override
    {
        asked.push_back({x, y});
        c = colour;
        return answer;
    }
};

std::string Points(cLPointsCollector& c)
{
    std::string s;
    sPointsIterator it;
    for (bool ok = c.First(it); ok; ok = c.Next(it)) {
        char b[48];
        snprintf(b, sizeof b, "%g,%g ", it.point->x, it.point->y);
        s += b;
    }
    if (!s.empty())
        s.pop_back();
    return s;
}

TEST(Line, SamplesOnPixelCentres)
{
    Recorder32 r(10, 4);
    cLPointsCollector c;
    EXPECT_TRUE(DrawLine32(&r, 7, false, nullptr, &c, 0.5f, 0.5f, 4.5f, 0.5f, 1.0f));
    EXPECT_EQ("B32(0,0,7,1) B32(1,0,7,1) B32(2,0,7,1) B32(3,0,7,1)", r.Log());
    EXPECT_EQ("0.5,0.5 1.5,0.5 2.5,0.5 3.5,0.5", Points(c));
    r.calls.clear();
    EXPECT_TRUE(DrawLine32(&r, 7, false, nullptr, nullptr, 4.5f, 0.5f, 0.5f, 0.5f, 1.0f));
    EXPECT_EQ("B32(4,0,7,1) B32(3,0,7,1) B32(2,0,7,1) B32(1,0,7,1)", r.Log());
}

TEST(Line, PartialDabsAtBothEnds)
{
    Recorder32 r(10, 4);
    cLPointsCollector c;
    EXPECT_TRUE(DrawLine32(&r, 7, false, nullptr, &c, 0.2f, 0.5f, 4.0f, 0.5f, 1.0f));
    // The dab at 0.5 lies in the start dab's pixel: not recorded again.
    EXPECT_EQ("0.2,0.5 1.5,0.5 2.5,0.5 3.5,0.5 4,0.5", Points(c));
    EXPECT_EQ(7u, r.calls.size()); // 1 + 4 dabs, the end dab over two pixels
    // Start dab of size 0.3 at 0.2: [0.05, 0.35) inside pixel 0; end dab of
    // size 0.5 at 4.0: half in pixel 3 and half in pixel 4.
    const std::vector<kvtest::Call> b = r.Blends();
    ASSERT_GE(b.size(), 2u);
    EXPECT_EQ(0, b[0].x);
    EXPECT_NEAR(0.3f * 0.3f, b[0].alpha, 1e-6);
    const kvtest::Call& last = b.back();
    EXPECT_EQ(3, last.x);
    EXPECT_NEAR(0.25f * 0.5f, last.alpha, 1e-6);

    // Steep lines step along y; the slope runs along x.
    r.calls.clear();
    cLPointsCollector steep;
    DrawLine32(&r, 7, true, nullptr, &steep, 1.5f, 0.5f, 2.5f, 3.5f, 1.0f);
    EXPECT_EQ("1.5,0.5 1.83333,1.5 2.16667,2.5", Points(steep));
}

TEST(Line, ShortLinesWidthsAndRefusals)
{
    Recorder32 r(10, 10);
    cLPointsCollector c;
    EXPECT_TRUE(DrawLine32(&r, 7, false, nullptr, &c, 2.2f, 3.3f, 2.6f, 3.5f, 1.0f));
    EXPECT_EQ("2.2,3.3", Points(c));
    EXPECT_EQ(4u, r.calls.size()); // one dab around (2.2, 3.3)
    r.calls.clear();
    // Width 0.01 draws solid with width 1.
    EXPECT_TRUE(DrawLine32(&r, 7, false, nullptr, nullptr, 0.5f, 5.5f, 2.5f, 5.5f, 0.01f));
    EXPECT_EQ("B32(0,5,ff000007,1) B32(1,5,ff000007,1)", r.Log());
    r.calls.clear();
    EXPECT_FALSE(DrawLine32(&r, 7, false, nullptr, &c, 0.5f, 5.5f, 2.5f, 5.5f, 2.5f));
    EXPECT_TRUE(DrawLine32(&r, 7, true, nullptr, nullptr, 0.5f, 5.5f, 2.5f, 5.5f, 2.5f));
    EXPECT_EQ("B32(0,5,ff000007,1) B32(1,5,ff000007,1) B32(0,6,ff000007,1) B32(1,6,ff000007,1) "
              "B32(1,5,ff000007,1) B32(2,5,ff000007,1) B32(1,6,ff000007,1) B32(2,6,ff000007,1)",
              r.Log());
    r.calls.clear();
    EXPECT_FALSE(DrawLine32(&r, 7, true, nullptr, &c, 0.5f, 5.5f, 2.5f, 5.5f, 3.0f));
    EXPECT_FALSE(DrawLine32(nullptr, 7, true, nullptr, &c, 0.5f, 5.5f, 2.5f, 5.5f, 1.0f));
    EXPECT_TRUE(DrawLine32(&r, 7, false, nullptr, nullptr, 0.5f, 5.5f, 2.5f, 5.5f, 2.05f));
    EXPECT_FALSE(r.calls.empty());
    // Coordinates that are not finite or lie far beyond any target.
    r.calls.clear();
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(DrawLine32(&r, 7, false, nullptr, &c, nan, 0, 5, 5, 1));
    EXPECT_FALSE(DrawLine32(&r, 7, false, nullptr, &c, 0, 0, inf, 5, 1));
    EXPECT_FALSE(DrawLine32(&r, 7, false, nullptr, &c, 0, 0, 5, 5, nan));
    EXPECT_FALSE(DrawLine32(&r, 7, false, nullptr, &c, -3e7f, 0, 3e7f, 0, 1));
    EXPECT_EQ("", r.Log());
    EXPECT_EQ("2.2,3.3", Points(c));
    // The longest line accepted finishes; the dab at 9.5 lies beyond the
    // last column's left edge and is not drawn.
    EXPECT_TRUE(DrawLine32(&r, 7, false, nullptr, nullptr, -kRasterCoordLimit, 0.5f, kRasterCoordLimit, 0.5f, 1));
    EXPECT_EQ(9u, r.calls.size());
}

TEST(Line, ColourSourceDecidesEachDab)
{
    Recorder32 r(10, 4);
    cLPointsCollector c;
    CountingSource never(false, 0x55);
    EXPECT_TRUE(DrawLine32(&r, 7, false, &never, &c, 0.5f, 0.5f, 4.5f, 0.5f, 1.0f));
    EXPECT_EQ("", r.Log());
    EXPECT_EQ("0.5,0.5 1.5,0.5 2.5,0.5 3.5,0.5", Points(c));
    ASSERT_EQ(4u, never.asked.size());
    EXPECT_EQ(std::make_pair(1, 1), never.asked[0]); // x + 0.5 and y + 0.5 truncated
    EXPECT_EQ(std::make_pair(4, 1), never.asked[3]);

    CountingSource always(true, 0x55);
    DrawLine32(&r, 7, false, &always, nullptr, 0.5f, 0.5f, 2.5f, 0.5f, 1.0f);
    EXPECT_EQ("B32(0,0,55,1) B32(1,0,55,1)", r.Log());
    // A short line asks at the truncated start and uses whatever it got.
    r.calls.clear();
    never.asked.clear();
    DrawLine32(&r, 7, false, &never, nullptr, 2.7f, 1.9f, 2.8f, 1.9f, 1.0f);
    ASSERT_EQ(1u, never.asked.size());
    EXPECT_EQ(std::make_pair(2, 1), never.asked[0]);
    ASSERT_FALSE(r.calls.empty());
    EXPECT_EQ(0x55u, r.calls[0].colour);
}

} // namespace
