/*
 * Draws into an in-memory canvas and reads single pixels back to check clipping, colour order,
 * scaling and text. A font from the adaptor has to be selected into the canvas before text can be
 * measured or drawn, so the text test checks the refusals first. The last test builds a canvas
 * that has a size but no pixel storage and expects the same drawing calls to succeed.
 */
#include "gui/canvas/memcanvas.h"
#include "gui/fonts/fontadaptor.h"

#include <gtest/gtest.h>

namespace {

TEST(MemCanvas, FillsAndPicturesClippedToTheCanvas)
{
    cMemCanvas c(6, 4);
    EXPECT_EQ(c.GetWidth(), 6);
    EXPECT_EQ(c.GetHeight(), 4);
    EXPECT_EQ(c.Pixel(0, 0), 0xFF000000u);
    // Toolkit colours are 0x00BBGGRR; pixels 0xAARRGGBB.
    const i32 r[4] = {-2, 2, 4, 5};
    // The rectangle is left, top, width, height: columns -2 to 1 and rows 2 to 6, of which columns
    // 0 to 1 and rows 2 to 3 lie on the canvas.
    ASSERT_TRUE(c.FillRect(r, 0x00332211u, 0));
    EXPECT_EQ(c.Pixel(0, 2), 0xFF112233u);
    EXPECT_EQ(c.Pixel(1, 3), 0xFF112233u);
    EXPECT_EQ(c.Pixel(2, 2), 0xFF000000u);
    EXPECT_EQ(c.Pixel(0, 1), 0xFF000000u);
    // Outside the canvas Pixel gives 0, which differs from the opaque black of an untouched pixel.
    EXPECT_EQ(c.Pixel(6, 0), 0u);
    EXPECT_EQ(c.Pixel(-1, 0), 0u);

    cPicture p;
    ASSERT_TRUE(p.CreateFilled(0xFF00FF00u, 2, 2));
    p.GetPixels()[0] = 0xFFFF0000u; // top left
    // A size of -1 draws unscaled. At (5, -1) only the picture's lower left pixel lands on the
    // canvas, and it is green.
    ASSERT_TRUE(c.DrawPicture(5, -1, &p, -1, -1));
    EXPECT_EQ(c.Pixel(5, 0), 0xFF00FF00u);
    ASSERT_TRUE(c.DrawPicture(0, 0, &p, 4, 2)); // scaled to 4 x 2
    EXPECT_EQ(c.Pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(c.Pixel(3, 1), 0xFF00FF00u);
    EXPECT_FALSE(c.DrawPicture(0, 0, &p, 0, 2));
    EXPECT_FALSE(c.DrawPicture(0, 0, nullptr, -1, -1));
}

// Opaque text fills its box with the background colour; transparent text
// leaves what lies beneath it outside the ink.
TEST(MemCanvas, TextWithTheSelectedFont)
{
    cCnvUXFontObject* font = dynamic_cast<cCnvUXFontObject*>(
        FindOrCreateFont(5, 13, GetDefaultFontFamily(), false, false, false));
    ASSERT_TRUE(font);
    cMemCanvas c(120, 40);
    const wchar16 text[] = {'H', 'i', '!', 0};
    i32 size[2];
    EXPECT_FALSE(c.MeasureText(text, -1, size)); // no font yet
    EXPECT_FALSE(c.DrawText(0, 0, false, text, -1));
    ASSERT_TRUE(font->SelectInto(&c));
    ASSERT_TRUE(c.MeasureText(text, -1, size));
    ASSERT_GT(size[0], 5);
    i32 pos[3];
    ASSERT_TRUE(c.GetCharPositions(text, 3, pos));
    EXPECT_LE(pos[2], size[0]);

    const i32 all[4] = {0, 0, 120, 40};
    c.FillRect(all, 0x000000FFu, 0); // red
    ASSERT_TRUE(c.SetTextColours(0x00000000u, 0x00FFFFFFu));
    ASSERT_TRUE(c.DrawText(2, 2, false, text, -1));
    ASSERT_TRUE(c.DrawText(60, 2, true, text, -1));
    int white = 0, dark = 0, darkOnRed = 0, red = 0;
    for (i32 y = 2; y < 2 + size[1]; ++y) {
        for (i32 x = 0; x < size[0]; ++x) {
            const u32 a = c.Pixel(2 + x, y), b = c.Pixel(60 + x, y);
            white += a == 0xFFFFFFFFu;
            // Ink is counted by low blue, which the red canvas has too, so it takes white
            // outnumbering dark to show that the box was filled.
            dark += (a & 0xFF) < 0x40;
            red += b == 0xFFFF0000u;
            // Black ink on red differs only in the red channel, so that is the one tested here.
            darkOnRed += (b & 0xFF0000) < 0x400000;
        }
    }
    EXPECT_GT(dark, 10);
    EXPECT_GT(white, dark);
    EXPECT_GT(darkOnRed, 10);
    EXPECT_GT(red, darkOnRed);
    EXPECT_EQ(c.Pixel(1, 1), 0xFFFF0000u);
}

// Without pixels the canvas keeps its size, measures and takes every
// drawing call.
TEST(MemCanvas, WithoutPixels)
{
    // With storage this size would need 10^10 pixels; the false argument leaves it out.
    cMemCanvas c(100000, 100000, false);
    EXPECT_EQ(c.GetWidth(), 100000);
    EXPECT_EQ(c.picture.GetPixels(), nullptr);
    const i32 r[4] = {0, 0, 10, 10};
    EXPECT_TRUE(c.FillRect(r, 0x123456, 0));
    const wchar16 text[] = {'a', 0};
    EXPECT_TRUE(c.DrawText(0, 0, false, text, -1));
    cPicture p;
    ASSERT_TRUE(p.CreateFilled(0xFF00FF00u, 2, 2));
    EXPECT_TRUE(c.DrawPicture(0, 0, &p, -1, -1));
    EXPECT_EQ(c.Pixel(0, 0), 0u);
}

} // namespace
