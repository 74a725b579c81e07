// Sized fonts: the matrix setters, measuring, and drawing into 8- and
// 32-bit targets from masks and outlines.
#include "fonttest.h"

#include "fonts/cnvfont.h"
#include "fonts/sfnt/truetype.h"
#include "raster/clipcontrol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace kvtest;

namespace {

struct Basic {
    Loaded<cTTFOpenTypeGlyphsProvider> tt{FontFixture("tt-basic.ttf")};
    cCnvFontObject font{&tt.font};
};

int Ink(const std::vector<u8>& px, int w, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += px[(size_t)y * w + x] < 255;
    return n;
}

} // namespace

TEST(CnvFont, Setters)
{
    Basic b;
    ASSERT_TRUE(b.tt.ok);
    cCnvFontObject& f = b.font;
    EXPECT_FALSE(f.SetSize(0, 12));
    EXPECT_TRUE(f.SetSize(-10, 12));
    EXPECT_TRUE(f.SetSize(10, 12));
    EXPECT_TRUE(f.SetSlant(0.7853982f));
    EXPECT_NEAR(f.c, 10.0f, 1e-4);
    EXPECT_FALSE(f.SetSlant(0.79f));
    EXPECT_FLOAT_EQ(f.slant, 0.7853982f);
    EXPECT_FALSE(f.SetSlant(-0.79f));
    EXPECT_TRUE(f.SetSlant(0));
    EXPECT_EQ(f.c, 0.0f);
    EXPECT_STREQ(f.GetName(), "Kvtest");
    EXPECT_STREQ(f.GetPostScriptName(), "Kvtest-Regular");
}

TEST(CnvFont, Measuring)
{
    Basic b;
    ASSERT_TRUE(b.tt.ok);
    cCnvFontObject& f = b.font;
    f.SetSize(20, 10);
    const u16 ab[] = {'A', 'B', 0};
    float pos[2];
    ASSERT_TRUE(f.PositionsFromText(ab, -1, pos, nullptr));
    EXPECT_FLOAT_EQ(pos[0], 12);
    EXPECT_FLOAT_EQ(pos[1], 24);
    const float twice[6] = {2, 0, 0, 1, 0, 0};
    ASSERT_TRUE(f.PositionsFromText(ab, 2, pos, twice));
    EXPECT_FLOAT_EQ(pos[1], 48);
    float w, asc, desc;
    ASSERT_TRUE(f.TextExtent(ab, -1, w, asc, desc, nullptr));
    EXPECT_FLOAT_EQ(w, 24);
    EXPECT_FLOAT_EQ(asc, 8);
    EXPECT_FLOAT_EQ(desc, 2);
    f.SetUnderline(true);
    ASSERT_TRUE(f.TextExtent(ab, -1, w, asc, desc, nullptr));
    EXPECT_GE(desc, -b.tt.font.GetUnderlinePosition() * 10);
    EXPECT_FALSE(f.GlyphExtent(nullptr, 2, w, asc, desc, nullptr));
    EXPECT_FALSE(f.GlyphPositions(ab, 0, pos, nullptr));
    EXPECT_FALSE(f.TextExtent(ab, 0, w, asc, desc, nullptr));
}

TEST(CnvFont, MaskAndOutlineSizes)
{
    KV_REQUIRE_FILE(kDejaVuSans);
    const float flip[6] = {1, 0, 0, -1, 0, 0};
    // Just under 48 device pixels of height the glyph comes from the cache;
    // at 48 it is filled as an outline and the cache is not asked.
    for (float px : {47.9f, 48.0f}) {
        Loaded<cTTFOpenTypeGlyphsProvider> dv(kDejaVuSans);
        ASSERT_TRUE(dv.ok);
        cCnvFontObject f(&dv.font);
        u16 g = dv.font.MapChar('H');
        GlyphEntry* e = dv.font.GetGlyph(g);
        float size = px / (e->ascent + e->descent);
        ASSERT_TRUE(f.SetSize(size * 0.5f, size));
        const int W = 64, H = 64;
        std::vector<u8> pixels(W * H, 255);
        cRasterDrawTarget8 t(pixels.data(), W, H, nullptr);
        ASSERT_TRUE(f.DrawGlyphs(&t, &g, 1, 0, 0, 2, -56, 0, 255, kPixelFormat8, true, true, flip));
        int ink = 0;
        for (u8 v : pixels)
            ink += v < 128;
        EXPECT_GT(ink, 200) << px;
        EXPECT_EQ(dv.font.cache.glyphMap.Find(g) != nullptr, px < 48) << px;
    }
}

TEST(CnvFont, DrawingRules)
{
    Basic b;
    ASSERT_TRUE(b.tt.ok);
    cCnvFontObject& f = b.font;
    f.SetSize(20, 20);
    const int W = 40, H = 30;
    const float flip[6] = {1, 0, 0, -1, 0, 0};
    const u16 text[] = {' ', 'A'};
    std::vector<u8> px(W * H, 255);
    cRasterDrawTarget8 t(px.data(), W, H, nullptr);
    EXPECT_FALSE(f.DrawText(nullptr, text, 2, 0, 0, 0, 0, 0, 0, kPixelFormat8, true, true, nullptr));
    EXPECT_FALSE(f.DrawGlyphs(&t, nullptr, 2, 0, 0, 0, 0, 0, 0, kPixelFormat8, true, true, nullptr));

    // The background box spans the whole advance from descent to ascent.
    ASSERT_TRUE(f.DrawText(&t, text, 2, 0, 0, 0, -20, 0, 100, kPixelFormat8, true, false, flip));
    EXPECT_EQ(px[(size_t)5 * W + 2], 100) << "under the space";
    EXPECT_EQ(px[(size_t)5 * W + 30], 255) << "beyond the advance";

    // A space advances the pen and still gets its piece of underline.
    std::fill(px.begin(), px.end(), 255);
    f.SetUnderline(true);
    ASSERT_TRUE(f.DrawText(&t, text, 1, 0, 0, 0, -20, 0, 255, kPixelFormat8, true, true, flip));
    EXPECT_GT(Ink(px, W, 0, 20, 12, 30), 0) << "underline under the space";
    f.SetUnderline(false);

    // fill false with an outline pen: only the pen, and only when its
    // colour differs.
    std::fill(px.begin(), px.end(), 255);
    ASSERT_TRUE(f.DrawText(&t, text + 1, 1, 0, 0, 0, -20, 2, 255, kPixelFormat8, false, true, flip));
    EXPECT_EQ(Ink(px, W, 0, 0, W, H), 0) << "pen colour = fill colour: nothing";
    ASSERT_TRUE(f.DrawText(&t, text + 1, 1, 0, 80, 0, -20, 2, 255, kPixelFormat8, false, true, flip));
    int pen = 0;
    for (u8 v : px)
        pen += v < 255;
    EXPECT_GT(pen, 0);
    EXPECT_GT(px[(size_t)(20 - 7) * W + 6], 200) << "the inside stays unfilled";

    // 32-bit target, colour 0xAARRGGBB.
    std::vector<u32> c32(W * H, 0xFFFFFFFF);
    cRasterDrawTarget32 t32(c32.data(), W, H, nullptr);
    ASSERT_TRUE(f.DrawText(&t32, text + 1, 1, 0xFFFF0000, 0xFFFF0000, 0, -20, 0, 0, kPixelFormat32, true, true, flip));
    u32 inside = c32[(size_t)(20 - 7) * W + 6];
    EXPECT_EQ(inside >> 16 & 0xFF, 0xFFu);
    EXPECT_LE(inside >> 8 & 0xFF, 2u);
    EXPECT_LE(inside & 0xFF, 2u);
}

// Text drawn onto a plain 32-bit target again and again (each glyph's
// coverage kept from its first draw at a place within a pixel) gives the
// pixels of the mask drawer, which a clipped target still takes: at the
// interface's sizes, upright and slanted, at pens on and between pixels,
// in several colours, onto a background that is not flat.
TEST(CnvFont, KeptCoverageGivesTheDrawersPixels)
{
    KV_REQUIRE_FILE(kDejaVuSans);
    Loaded<cTTFOpenTypeGlyphsProvider> dv(kDejaVuSans);
    ASSERT_TRUE(dv.ok);
    const float flip[6] = {1, 0, 0, -1, 0, 0};
    const u16 text[] = {'K', 'a', 'v', 'r', 'i', 'n', ' ', 'f', 'i', 'l', 'e', 's', ',', ' ', 'W', 'y', 'j', 'g', '.'};
    const i64 length = (i64)(sizeof text / sizeof text[0]);
    const int W = 200, H = 40;
    struct Case {
        float width, height, slant;
        float x, y;
        u32 colour;
    } cases[] = {
        {5, 13, 0, 2, 28, 0xFF404040},        {5, 13, 0, 2.5f, 28.25f, 0xFF000000},
        {5.5f, 11, 0, 3.75f, 25, 0xFF1F4E8C}, {6, 16, 0, 0, 30, 0xFFFFFFFF},
        {5, 13, 0.2f, 4, 28, 0xFF404040},     {8, 20, 0.25f, 1.33f, 33.5f, 0xFFC03020},
        {4, 9, 0, 10.1f, 20.9f, 0xFF808080},
    };
    for (const Case& c : cases) {
        cCnvFontObject f(&dv.font);
        ASSERT_TRUE(f.SetSize(c.width, c.height));
        ASSERT_TRUE(f.SetSlant(c.slant));
        std::vector<u32> background((size_t)(W * H));
        for (int i = 0; i < W * H; ++i)
            background[(size_t)i] = 0xFF000000u | (u32)(i * 2654435761u >> 8 & 0xFFFFFF);
        std::vector<u32> want = background;
        cClipControl clip;
        ASSERT_TRUE(clip.PushRect(0, 0, (float)W, (float)H));
        cRasterDrawTarget32 drawer(want.data(), W, H, &clip);
        ASSERT_TRUE(
            f.DrawText(&drawer, text, length, c.colour, c.colour, c.x, -c.y, 0, 0, kPixelFormat32, true, true, flip));
        int inked = 0;
        for (size_t i = 0; i < want.size(); ++i)
            inked += want[i] != background[i];
        EXPECT_GT(inked, 200) << c.height;
        for (int round = 0; round < 3; ++round) {
            std::vector<u32> got = background;
            cRasterDrawTarget32 plain(got.data(), W, H, nullptr);
            ASSERT_TRUE(f.DrawText(&plain, text, length, c.colour, c.colour, c.x, -c.y, 0, 0, kPixelFormat32, true,
                                   true, flip));
            ASSERT_EQ(want, got) << "size " << c.height << " slant " << c.slant << " at " << c.x << " " << c.y
                                 << " round " << round;
        }
        // Upright text is laid from kept coverage.
        if (c.slant == 0) {
            EXPECT_GT(f.coverage.Bytes(), 0u) << c.height;
        }
    }
}
