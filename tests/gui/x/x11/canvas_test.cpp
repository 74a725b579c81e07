// The X canvases on whatever screen the test runs on (ctest runs this file
// at depths 24, 16, 15 and 8): colours become the pixels XAllocColor would
// give, pictures cross to the server and back through the visual, and the
// drawing and clipping operations land where they should.
#include <gtest/gtest.h>
// Xlib's macros (None, Bool) come after the test framework.
#include "gui/x/xcanvas.h"
#include "gui/x/xpixels.h"
#include "xfixture.h"


#include <random>

using namespace kvx;

namespace {

const sXPixelFormat* Format()
{
    Maker();
    return GetScreenPixelFormat();
}

// An off-screen canvas of w x h on the test's screen.
cXOffscreenCanvas* Offscreen(i32 w, i32 h)
{
    cXOffscreenCanvas* c = new cXOffscreenCanvas;
    if (!c->CreatePixmap(GetDefaultRootWindow(), w, h)) {
        delete c;
        return nullptr;
    }
    return c;
}

u32 PixelAt(cXCanvas* c, i32 x, i32 y)
{
    cPicture p;
    i32 r[4] = {x, y, 1, 1};
    if (!c->GetPixels(p, r))
        return 0xDEADBEEF;
    return p.GetPixels()[0] & 0xFFFFFF;
}

// What the screen shows for a colour (0x00BBGGRR), as 0x00RRGGBB.
u32 Shown(const sXPixelFormat& f, u32 colour)
{
    unsigned long pixel = ColourToPixel(f, colour);
    if (!f.trueColour)
        return f.palette[pixel & 0xFF];
    u32 r = f.decode[0][(pixel & f.mask[0]) >> f.shift[0]];
    u32 g = f.decode[1][(pixel & f.mask[1]) >> f.shift[1]];
    u32 b = f.decode[2][(pixel & f.mask[2]) >> f.shift[2]];
    return r << 16 | g << 8 | b;
}

} // namespace

TEST(XPixels, ColoursAreThePixelsXAllocColorGives)
{
    const sXPixelFormat* f = Format();
    ASSERT_NE(f, nullptr);
    if (!f->trueColour)
        GTEST_SKIP() << "a palette screen: pixels come from the colour table";
    Display* d = Gui();
    Colormap map = DefaultColormap(d, DefaultScreen(d));
    std::mt19937 rng(5);
    for (int i = 0; i < 256 + 64; ++i) {
        u32 colour = i < 256 ? (u32)i * 0x010101u : rng() & 0xFFFFFF;
        XColor c;
        memset(&c, 0, sizeof c);
        c.red = (unsigned short)((colour & 0xFF) << 8);
        c.green = (unsigned short)(colour & 0xFF00);
        c.blue = (unsigned short)((colour & 0xFF0000) >> 8);
        c.flags = DoRed | DoGreen | DoBlue;
        ASSERT_TRUE(XAllocColor(d, map, &c));
        ASSERT_EQ(ColourToPixel(*f, colour), c.pixel) << std::hex << colour;
    }
}

TEST(XPixels, PicturesCrossToTheServerAndBack)
{
    const sXPixelFormat* f = Format();
    ASSERT_NE(f, nullptr);
    cXOffscreenCanvas* c = Offscreen(64, 32);
    ASSERT_NE(c, nullptr);
    cPicture p;
    ASSERT_TRUE(p.Resize(64, 32));
    std::mt19937 rng(9);
    for (i64 i = 0; i < p.count; ++i)
        p.GetPixels()[i] = 0xFF000000u | (rng() & 0xFFFFFF);
    // The top row differs from the bottom row.
    for (int x = 0; x < 64; ++x) {
        p.GetPixels()[x] = 0xFFFF0000u;
        p.GetPixels()[31 * 64 + x] = 0xFF0000FFu;
    }
    ASSERT_TRUE(c->DrawPicture(0, 0, &p, -1, -1));
    cPicture back;
    ASSERT_TRUE(c->GetPixels(back, nullptr));
    ASSERT_EQ(back.GetWidth(), 64u);
    for (i64 i = 0; i < p.count; ++i) {
        u32 src = p.GetPixels()[i];
        // The picture pixel as a toolkit colour (red in the low byte); on
        // a palette screen, the cell the picture path picks for it.
        u32 colour = (src >> 16 & 0xFF) | (src & 0xFF00) | (src & 0xFF) << 16;
        const u32 want = f->trueColour ? Shown(*f, colour) : f->palette[PicturePixelToPixel(*f, src) & 0xFF];
        ASSERT_EQ(back.GetPixels()[i] & 0xFFFFFF, want) << i;
        ASSERT_EQ(back.GetPixels()[i] >> 24, 0xFFu);
    }
    EXPECT_EQ(PixelAt(c, 5, 0), Shown(*f, 0x0000FF));
    EXPECT_EQ(PixelAt(c, 5, 31), Shown(*f, 0xFF0000));
    // Pure red is pure red at every true-colour depth.
    if (f->trueColour) {
        EXPECT_EQ(PixelAt(c, 5, 0), 0xFF0000u);
        EXPECT_EQ(PixelAt(c, 5, 31), 0x0000FFu);
    }
    delete c;
}

TEST(XPixels, FillsAndPicturesOfOneColourMatch)
{
    const sXPixelFormat* f = Format();
    ASSERT_NE(f, nullptr);
    cXOffscreenCanvas* c = Offscreen(20, 10);
    ASSERT_NE(c, nullptr);
    const u32 colours[] = {0xF3E5DF, 0x00FFFFFF, 0x123456, 0x808080, 0x0000FF};
    for (u32 colour : colours) {
        i32 r[4] = {0, 0, 10, 10};
        ASSERT_TRUE(c->FillRect(r, colour, colour));
        cPicture p;
        ASSERT_TRUE(p.CreateFilled(0xFF000000u | (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF), 10,
                                   10));
        ASSERT_TRUE(c->DrawPicture(10, 0, &p, -1, -1));
        EXPECT_EQ(PixelAt(c, 3, 3), PixelAt(c, 13, 3)) << std::hex << colour;
    }
    if (!f->trueColour) {
        // The colour table entry nearest to white by the weighted distance.
        EXPECT_EQ(ColourToPixel(*f, 0xFFFFFF), NearestPaletteEntry(f->palette16, 256, 0xFF));
    }
    delete c;
}

TEST(XPixels, PaletteColoursGetCellsOfTheirOwn)
{
    const sXPixelFormat* f = Format();
    ASSERT_NE(f, nullptr);
    if (f->trueColour)
        GTEST_SKIP() << "a true-colour screen: every colour has its pixel";
    // Light frame and selection colours, which the map's own entries lose
    // to white: filled, each shows itself (the server keeps 16 bits of it,
    // so the components read back exactly), and a picture pixel of the
    // same colour shows the same cell.
    cXOffscreenCanvas* c = Offscreen(20, 10);
    ASSERT_NE(c, nullptr);
    const u32 colours[] = {0x00DCE0E4, 0x00E1EEF7, 0x00B0A9A7, 0x00FFFFFF};
    for (u32 colour : colours) {
        i32 r[4] = {0, 0, 10, 10};
        ASSERT_TRUE(c->FillRect(r, colour, colour));
        const u32 rgb = (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
        EXPECT_EQ(PixelAt(c, 3, 3), rgb) << std::hex << colour;
        cPicture p;
        ASSERT_TRUE(p.CreateFilled(0xFF000000u | rgb, 10, 10));
        ASSERT_TRUE(c->DrawPicture(10, 0, &p, -1, -1));
        EXPECT_EQ(PixelAt(c, 13, 3), rgb) << std::hex << colour;
    }
    EXPECT_NE(ColourToPixel(*f, 0x00DCE0E4), ColourToPixel(*f, 0x00FFFFFF));
    delete c;
}

TEST(XCanvas, FillFramesLinesAndCopies)
{
    cXOffscreenCanvas* c = Offscreen(40, 30);
    ASSERT_NE(c, nullptr);
    const sXPixelFormat& f = *Format();
    i32 all[4] = {0, 0, 40, 30};
    ASSERT_TRUE(c->FillRect(all, 0xFFFFFF, 0xFFFFFF));
    i32 r[4] = {5, 5, 10, 8};
    ASSERT_TRUE(c->FillRect(r, 0x00FF00, 0x0000FF));
    EXPECT_EQ(PixelAt(c, 5, 5), Shown(f, 0x0000FF));
    EXPECT_EQ(PixelAt(c, 14, 12), Shown(f, 0x0000FF));
    EXPECT_EQ(PixelAt(c, 8, 8), Shown(f, 0x00FF00));
    ASSERT_TRUE(c->FillRect(r, 0xFF0000, 0xFF0000));
    EXPECT_EQ(PixelAt(c, 5, 5), Shown(f, 0xFF0000));
    // A line in the pen's colour.
    ASSERT_TRUE(c->SetPen(0x000000, 1));
    i32 from[2] = {0, 20}, to[2] = {39, 20};
    ASSERT_TRUE(c->DrawLine(from, to));
    EXPECT_EQ(PixelAt(c, 20, 20), Shown(f, 0x000000));
    EXPECT_EQ(PixelAt(c, 20, 21), Shown(f, 0xFFFFFF));
    // CopyFrom with w = -1 copies from sx to the source's right edge.
    cXOffscreenCanvas* d = Offscreen(40, 30);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->FillRect(all, 0x00FFFF, 0x00FFFF));
    ASSERT_TRUE(d->CopyFrom(0, 0, c, 30, 0, -1, -1));
    EXPECT_EQ(PixelAt(d, 9, 20), Shown(f, 0x000000));
    EXPECT_EQ(PixelAt(d, 10, 20), Shown(f, 0x00FFFF));
    EXPECT_FALSE(d->CopyFrom(0, 0, c, 40, 0, -1, -1));
    EXPECT_FALSE(d->CopyFrom(0, 0, nullptr, 0, 0, -1, -1));
    // A compatible off-screen canvas with the content copied in.
    cCanvas* copy = c->CreateCompatibleOffscreen(10, 10, 5, 5);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(PixelAt(static_cast<cXCanvas*>(copy), 0, 0), Shown(f, 0xFF0000));
    delete copy;
    delete d;
    delete c;
}

TEST(XCanvas, ClipRegions)
{
    cXOffscreenCanvas* c = Offscreen(40, 30);
    ASSERT_NE(c, nullptr);
    const sXPixelFormat& f = *Format();
    i32 all[4] = {0, 0, 40, 30};
    c->FillRect(all, 0xFFFFFF, 0xFFFFFF);
    i32 hole[4] = {10, 10, 10, 10};
    ASSERT_TRUE(c->ExcludeClipRect(hole));
    EXPECT_FALSE(c->IsRectVisible(hole));
    i32 part[4] = {15, 15, 10, 10};
    EXPECT_TRUE(c->IsRectVisible(part));
    ASSERT_TRUE(c->ApplyClip());
    c->FillRect(all, 0x0000FF, 0x0000FF);
    EXPECT_EQ(PixelAt(c, 12, 12), Shown(f, 0xFFFFFF));
    EXPECT_EQ(PixelAt(c, 2, 2), Shown(f, 0x0000FF));
    // {-5, -5, 10, 10} adds {0, 0, 5, 5} back; outside rectangles change
    // nothing.
    i32 corner[4] = {-5, -5, 10, 10};
    ASSERT_TRUE(c->IncludeClipRect(hole));
    i32 far[4] = {50, 50, 5, 5};
    EXPECT_TRUE(c->IncludeClipRect(far));
    EXPECT_FALSE(c->IsRectVisible(far));
    ASSERT_TRUE(c->ExcludeClipRect(all));
    ASSERT_TRUE(c->IncludeClipRect(corner));
    i32 inside[4] = {4, 4, 1, 1}, outside[4] = {5, 5, 1, 1};
    EXPECT_TRUE(c->IsRectVisible(inside));
    EXPECT_FALSE(c->IsRectVisible(outside));
    EXPECT_FALSE(c->IncludeClipRect(nullptr));
    // A sub-canvas paints only inside its rectangle, from its own origin.
    ASSERT_TRUE(c->IncludeClipRect(all));
    c->ApplyClip();
    c->FillRect(all, 0xFFFFFF, 0xFFFFFF);
    i32 subRect[4] = {20, 10, 10, 10};
    cCanvas* sub = c->CreateSubCanvas(subRect);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->GetWidth(), 10);
    sub->ApplyClip();
    i32 big[4] = {-5, -5, 40, 40};
    sub->FillRect(big, 0x00FF00, 0x00FF00);
    delete sub;
    c->ApplyClip();
    EXPECT_EQ(PixelAt(c, 20, 10), Shown(f, 0x00FF00));
    EXPECT_EQ(PixelAt(c, 29, 19), Shown(f, 0x00FF00));
    EXPECT_EQ(PixelAt(c, 30, 10), Shown(f, 0xFFFFFF));
    EXPECT_EQ(PixelAt(c, 19, 10), Shown(f, 0xFFFFFF));
    delete c;
}

TEST(XCanvas, TextNeedsAFontAndUsesTheColours)
{
    cXOffscreenCanvas* c = Offscreen(120, 30);
    ASSERT_NE(c, nullptr);
    const sXPixelFormat& f = *Format();
    // A fresh canvas has the default font.
    ASSERT_NE(c->font, nullptr);
    i32 size[2] = {0, 0};
    ASSERT_TRUE(c->MeasureTextUtf8("Hello", -1, size));
    EXPECT_GT(size[0], 10);
    EXPECT_GT(size[1], 5);
    c->SetTextColours(0x000000, 0x0000FF);
    ASSERT_TRUE(c->DrawTextUtf8(0, 0, false, "Hello", -1));
    // The text box is filled with the background colour.
    EXPECT_EQ(PixelAt(c, size[0] - 1, 0), Shown(f, 0x0000FF));
    // Transparent text keeps what is under it.
    i32 all[4] = {0, 0, 120, 30};
    c->FillRect(all, 0x00FF00, 0x00FF00);
    ASSERT_TRUE(c->DrawTextUtf8(0, 0, true, "Hello", -1));
    EXPECT_EQ(PixelAt(c, size[0] - 1, 0), Shown(f, 0x00FF00));
    bool sawInk = false;
    for (int x = 0; x < size[0] && !sawInk; ++x)
        for (int y = 0; y < size[1] && !sawInk; ++y)
            sawInk = PixelAt(c, x, y) == Shown(f, 0x000000);
    EXPECT_TRUE(sawInk);
    EXPECT_FALSE(c->SetFont(nullptr));
    c->font = nullptr;
    EXPECT_FALSE(c->DrawTextUtf8(0, 0, false, "x", -1));
    EXPECT_FALSE(c->MeasureTextUtf8("x", -1, size));
    delete c;
}
