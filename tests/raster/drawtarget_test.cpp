/*
 * Checks the pixel arithmetic and return values of the 8, 32 and 64 bit targets on buffers of a
 * few pixels owned by each test. Alpha, opacity and clip become one coverage c from 0 to 255, and
 * a channel turns into (colour x c + old x (255 - c)) / 255, cut off rather than rounded. Expected
 * values repeat that sum in integers, so a change of rounding shows as an exact mismatch. A blend
 * returns false outside the target and true inside it, even where it changes nothing. Later tests
 * add a clip, colours of another depth and the conversions behind those calls.
 */
#include "raster/clipcontrol.h"
#include "raster/colourconv.h"
#include "raster/drawtarget.h"
#include "recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

TEST(DrawTarget, EmptyTargetRefusesEverythingButZeroSpans)
{
    u8 buf[4] = {0};
    cRasterDrawTarget8 zeroWidth(buf, 0, 2, nullptr);
    cRasterDrawTarget8 negHeight(buf, 2, -1, nullptr);
    cRasterDrawTarget8 noBuffer(nullptr, 2, 2, nullptr);
    // One bad constructor argument is enough to empty the whole target: both sizes become 0 and
    // the buffer pointer is dropped, even where the other arguments were valid. MaxX and MaxY are
    // then 0 - 1 = -1.
    for (cRasterDrawTarget8* t : {&zeroWidth, &negHeight, &noBuffer}) {
        EXPECT_EQ(0, t->width);
        EXPECT_EQ(0, t->height);
        EXPECT_EQ(nullptr, t->pixels);
        EXPECT_EQ(-1, t->MaxX());
        EXPECT_EQ(-1, t->MaxY());
        EXPECT_FALSE(t->BlendPixel8(0, 0, 1, 1.0f));
        EXPECT_FALSE(t->BlendPixel32(0, 0, 1, 1.0f));
        EXPECT_TRUE(t->FillSpan8(0, 0, 0, 1));
        EXPECT_FALSE(t->FillSpan8(0, 0, 1, 1));
        EXPECT_FLOAT_EQ(1.0f, t->opacity);
    }
    // The base class draws nothing and refuses even a span of length zero, which the targets above
    // accept. Its coverage without a clip is all ones, not 255.
    cRasterDrawTarget base;
    EXPECT_FALSE(base.HasClip());
    EXPECT_EQ(0xFFFFFFFFu, base.ClipCoverage(3, 4));
    EXPECT_FALSE(base.BlendPixel8(0, 0, 0, 1));
    EXPECT_FALSE(base.FillSpan64(0, 0, 0, 0));
}

TEST(DrawTarget, SpanClipsToTheRow)
{
    // A span succeeds if it has no length or touches at least one column. For x -5 and length 10
    // the columns are -5 to 4, so 0 to 4 are set. In the last case x + len does not fit in 32
    // bits, and column 99 must still be set.
    struct Case {
        int x, len;
        bool result;
        int from, to; // columns set, to exclusive
    } cases[] = {
        {-5, 10, true, 0, 5},   {95, 10, true, 95, 100}, {100, 1, false, 0, 0},
        {-10, 10, false, 0, 0}, {0, 0, true, 0, 0},      {10, -3, true, 0, 0},
        {0, 100, true, 0, 100}, {-1, 200, true, 0, 100}, {99, 2147483647, true, 99, 100},
    };
    for (const Case& c : cases) {
        // The span goes into row 1 so that a missing clip on the left shows up: x -5 in row 1
        // would land on column 95 of row 0, which has to stay 0.
        std::vector<u8> px(100 * 2, 0);
        cRasterDrawTarget8 t(px.data(), 100, 2, nullptr);
        EXPECT_EQ(c.result, t.FillSpan8(c.x, 1, c.len, 7)) << c.x << "," << c.len;
        for (int i = 0; i < 100; ++i) {
            EXPECT_EQ(i >= c.from && i < c.to ? 7 : 0, px[100 + i]) << c.x << "," << c.len << " col " << i;
            EXPECT_EQ(0, px[i]);
        }
    }
    std::vector<u8> px(10, 0);
    cRasterDrawTarget8 t(px.data(), 10, 1, nullptr);
    EXPECT_FALSE(t.FillSpan8(0, -1, 3, 1));
    EXPECT_FALSE(t.FillSpan8(0, 1, 3, 1));
    EXPECT_TRUE(t.FillSpan8(0, 1, 0, 1)); // zero length before any test
}

TEST(DrawTarget, Blend32StoresOpaqueAndTruncatesCoverage)
{
    u32 px[2] = {0x00102030, 0x00FFFFFF};
    cRasterDrawTarget32 t(px, 2, 1, nullptr);
    // The colour's top byte is 0 here, and the stored pixel still gets 0xFF there.
    EXPECT_TRUE(t.BlendPixel32(0, 0, 0x00AABBCC, 1.0f));
    EXPECT_EQ(0xFFAABBCCu, px[0]);
    // alpha 0.5: coverage 127.5 truncated to 127.
    EXPECT_TRUE(t.BlendPixel32(1, 0, 0x12000080, 0.5f));
    // Red and green are 32640 / 255 = 128, blue is (16256 + 32640) / 255 = 191, giving 0xFF8080BF.
    // The 0x12 in the colour's top byte has no effect.
    u32 r = (0x00 * 127 + 0xFF * 128) / 255, g = r, b = (0x80 * 127 + 0xFF * 128) / 255;
    EXPECT_EQ(0xFF000000u | (r << 16) | (g << 8) | b, px[1]);
    EXPECT_FALSE(t.BlendPixel32(2, 0, 0, 1.0f));
    EXPECT_FALSE(t.BlendPixel32(-1, 0, 0, 1.0f));
    EXPECT_FALSE(t.BlendPixel32(0, 1, 0, 1.0f));
}

TEST(DrawTarget, Blend8AndBlend64)
{
    u8 g[3] = {10, 20, 30};
    cRasterDrawTarget8 t8(g, 3, 1, nullptr);
    EXPECT_TRUE(t8.BlendPixel8(0, 0, 200, 0.0f));
    EXPECT_EQ(10, g[0]);
    EXPECT_FALSE(t8.BlendPixel8(3, 0, 200, 1.0f));
    EXPECT_TRUE(t8.BlendPixel8(1, 0, 200, 0.25f)); // 63.75 -> 63
    // (12600 + 3840) / 255 = 64.
    EXPECT_EQ((200 * 63 + 20 * 192) / 255, g[1]);
    EXPECT_TRUE(t8.BlendPixel8(2, 0, 200, 2.0f)); // beyond full strength: stored
    EXPECT_EQ(200, g[2]);
    // NaN and negative alphas change nothing.
    EXPECT_TRUE(t8.BlendPixel8(2, 0, 0, -1.0f));
    EXPECT_TRUE(t8.BlendPixel8(2, 0, 0, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(200, g[2]);

    // Red sits in the lowest 16 bits, then green, then blue, with alpha on top, so the old pixel
    // has red 0x3000, green 0x2000 and blue 0x1000. Coverage still runs from 0 to 255 although the
    // channels are 16 bits wide.
    u64 p[1] = {0x0000100020003000ull};
    cRasterDrawTarget64 t64(p, 1, 1, nullptr);
    EXPECT_TRUE(t64.BlendPixel64(0, 0, 0x0000FFFF00000000ull, 0.5f));
    u64 r = (0 * 127 + 0x3000 * 128) / 255, gg = (0 * 127 + 0x2000 * 128) / 255,
        b = (0xFFFF * 127 + 0x1000 * 128) / 255;
    EXPECT_EQ(0xFFFF000000000000ull | r | (gg << 16) | (b << 32), p[0]);
}

TEST(DrawTarget, OpacitySendsSpansThroughThePerPixelPath)
{
    std::vector<u8> g8(4, 100);
    std::vector<u32> g32(4, 0xFF646464);
    std::vector<u64> g64(4, 0xFFFF006400640064ull);
    cRasterDrawTarget8 t8(g8.data(), 4, 1, nullptr);
    cRasterDrawTarget32 t32(g32.data(), 4, 1, nullptr);
    cRasterDrawTarget64 t64(g64.data(), 4, 1, nullptr);
    t8.opacity = t32.opacity = t64.opacity = 0.5f;
    EXPECT_TRUE(t8.FillSpan8(0, 0, 4, 200));
    EXPECT_TRUE(t32.FillSpan32(0, 0, 4, 0x00C8C8C8));
    EXPECT_TRUE(t64.FillSpan64(0, 0, 4, 0x00C800C800C8ull));
    const u32 v = (200 * 127 + 100 * 128) / 255; // c = trunc(255 x 0.5) = 127
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v, g8[i]);
        // The old pixels hold 100 in each colour channel and the new colour 200, so one value
        // serves all three depths: 38200 / 255 = 149, or 0x95, and the multiplication copies it
        // into three bytes.
        EXPECT_EQ(0xFF000000u | v * 0x010101u, g32[i]);
        EXPECT_EQ(0xFFFF000000000000ull | (u64)v | ((u64)v << 16) | ((u64)v << 32), g64[i]);
    }
    // Full opacity, no clip: a plain store with opaque alpha.
    cRasterDrawTarget32 plain(g32.data(), 4, 1, nullptr);
    EXPECT_TRUE(plain.FillSpan32(1, 0, 2, 0x00010203));
    EXPECT_EQ(0xFF010203u, g32[1]);
    EXPECT_EQ(0xFF010203u, g32[2]);
}

TEST(DrawTarget, ClipCoverageEntersBlendsAndSpans)
{
    cClipControl clip;
    std::vector<u8> m = {0, 128, 255, 64};
    ASSERT_TRUE(clip.PushMask(0, 0, m.data(), 4, 1));
    std::vector<u8> g(4, 0);
    cRasterDrawTarget8 t(g.data(), 4, 1, &clip);
    EXPECT_TRUE(t.HasClip());
    EXPECT_EQ(128u, t.ClipCoverage(1, 0));
    EXPECT_TRUE(t.FillSpan8(0, 0, 4, 255));
    // Filling 0 with 255 makes each pixel equal its coverage, so the result is the mask itself.
    EXPECT_EQ((std::vector<u8>{0, (255 * 128) / 255, 255, (255 * 64) / 255}), g);
    std::fill(g.begin(), g.end(), 0);
    EXPECT_TRUE(t.BlendPixel8(1, 0, 255, 0.5f)); // 128 x 0.5 = 64
    EXPECT_EQ(255 * 64 / 255, g[1]);
    // Zero coverage is not a refusal: the pixel lies inside the target, so the call returns true
    // and leaves it alone.
    EXPECT_TRUE(t.BlendPixel8(0, 0, 255, 1.0f)); // clipped
    EXPECT_EQ(0, g[0]);
    clip.Clear();
    EXPECT_FALSE(t.HasClip());
}

TEST(DrawTarget, ForeignDepthsConvertAndCallTheNativeOperation)
{
    kvtest::Recorder8 r8(4, 1);
    EXPECT_TRUE(r8.FillSpan32(0, 0, 2, 0x00808080));
    EXPECT_EQ(0x80, r8.At(0, 0));
    EXPECT_EQ(0x80, r8.At(1, 0));
    EXPECT_TRUE(r8.BlendPixel64(3, 0, 0x0000FFFF00000000ull, 1.0f)); // blue only
    EXPECT_EQ(Color64ToGray8(0x0000FFFF00000000ull), r8.At(3, 0));

    kvtest::Recorder64 r64(1, 1);
    EXPECT_TRUE(r64.BlendPixel32(0, 0, 0x00FF0000, 1.0f));
    // Red moves from bits 16 to 23 of the 32 bit colour to the lowest 16 bits, and 0xFF widens to
    // 0xFFFF.
    EXPECT_EQ(0xFFFF00000000FFFFull, r64.At(0, 0));

    kvtest::Recorder32 r32(2, 1);
    EXPECT_TRUE(r32.BlendPixel8(0, 0, 0x40, 1.0f));
    EXPECT_EQ(0xFF404040u, r32.At(0, 0));
    EXPECT_TRUE(r32.FillSpan64(1, 0, 1, 0x8000000000004000ull));
    // Red 0x4000 keeps its high byte 0x40, and the source alpha 0x8000 gives way to 0xFF.
    EXPECT_EQ(0xFF400000u, r32.At(1, 0));

    // A subclass sees the native call that the conversion makes.
    struct Native : cRasterDrawTarget32 {
        int natives = 0;
        using cRasterDrawTarget32::cRasterDrawTarget32;
        bool BlendPixel32(i32 x, i32 y, u32 c, float a) override
        {
            ++natives;
            return cRasterDrawTarget32::BlendPixel32(x, y, c, a);
        }
    };
    u32 px = 0;
    Native n(&px, 1, 1, nullptr);
    n.BlendPixel8(0, 0, 1, 1.0f);
    n.BlendPixel64(0, 0, 1, 1.0f);
    // Neither call above is a 32 bit one, so the count reaches 2 only if each conversion goes
    // through the virtual BlendPixel32.
    EXPECT_EQ(2, n.natives);
}

TEST(ColourConversion, Table)
{
    EXPECT_EQ(0x80, Color32ToGray8(0xFF808080));
    EXPECT_EQ(76, Color32ToGray8(0x00FF0000));
    EXPECT_EQ(149, Color32ToGray8(0x0000FF00)); // 255 x 0.587 = 149.7
    EXPECT_EQ(29, Color32ToGray8(0x000000FF));  // 255 x 0.114 = 29.07
    EXPECT_EQ(0x80, Color64ToGray8(0x0000808080808080ull));
    EXPECT_EQ(76, Color64ToGray8(0x000000000000FFFFull)); // 65535 x 0.2989 = 19588 >> 8
    EXPECT_EQ(0xFF808080u, Gray8ToColor32(0x80));
    EXPECT_EQ(0xFFFF808080808080ull, Gray8ToColor64(0x80));
    // Each byte is doubled, 0x80 to 0x8080, and red and blue change places. Alpha is carried over
    // here, while the grey conversions make it opaque.
    EXPECT_EQ(0x808000000000FFFFull, Color32ToColor64(0x80FF0000));
    EXPECT_EQ(0x80FF0000u, Color64ToColor32(Color32ToColor64(0x80FF0000)));
    EXPECT_EQ(0x12345678u, Color64ToColor32(Color32ToColor64(0x12345678)));
    // Narrowing keeps only the high byte of a channel: 0xABCD becomes 0xAB.
    EXPECT_EQ(0xABu << 24, Color64ToColor32(0xABCD000000000000ull));
}

} // namespace
