// The X canvases on whatever screen the test runs on (ctest runs this file
// at depths 24, 16, 15 and 8): colours become the pixels XAllocColor would
// give, pictures cross to the server and back through the visual, and the
// drawing and clipping operations land where they should.
#include <gtest/gtest.h>
// Xlib's macros (None, Bool) come after the test framework.
#include "gui/x/xcanvas.h"
#include "gui/x/xpixels.h"
#include "xfixture.h"


#include <cstring>
#include <functional>
#include <random>
#include <vector>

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
        ASSERT_TRUE(
            p.CreateFilled(0xFF000000u | (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF), 10, 10));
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

namespace {

// The server's pixels of a canvas's drawable, asked of the server itself
// (never of what the canvas knows), as 0x00RRGGBB.
std::vector<u32> ServerPixels(cXOffscreenCanvas* c, i32 w, i32 h)
{
    std::vector<u32> out;
    XImage* image = XGetImage(Gui(), c->pixmap, 0, 0, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
    if (!image)
        return out;
    cPicture p;
    if (XImageToPixels(*Format(), image, p))
        for (i64 i = 0; i < p.count; ++i)
            out.push_back(p.GetPixels()[i] & 0xFFFFFF);
    XDestroyImage(image);
    return out;
}

void Gradient(cPicture& p, i32 w, i32 h, u32 seed, bool seeThrough)
{
    p.Resize(w, h);
    for (i32 y = 0; y < h; ++y)
        for (i32 x = 0; x < w; ++x) {
            const u32 a = seeThrough ? (u32)((x * 255) / (w > 1 ? w - 1 : 1)) : 0xFF;
            p.GetPixels()[y * w + x] = a << 24 | ((x * 7 + seed) & 0xFF) << 16 | ((y * 13 + seed) & 0xFF) << 8 |
                                       ((x + y + seed * 3) & 0xFF);
        }
}

} // namespace

// What the canvases draw again and again (the same text in the same font
// and colours, the same picture at the same size, over the same colour)
// comes from the server's own copy from the second time on: the pixels
// stay those of the first draw, at every depth, for opaque text, text
// without a background over a fill and over a picture, pictures at their
// size and scaled, and pictures blended over a fill and over a picture.
TEST(XCanvas, WhatIsDrawnAgainHasTheSamePixels)
{
    const i32 W = 160, H = 40;
    cPicture opaque, seeThrough, under;
    Gradient(opaque, 24, 12, 5, false);
    Gradient(seeThrough, 20, 16, 9, true);
    Gradient(under, W, H, 77, false);
    struct Case {
        const char* name;
        std::function<bool(cXCanvas*)> draw;
    } cases[] = {
        {"opaque text",
         [](cXCanvas* c) {
             c->SetTextColours(0x203040, 0xF0E0D0);
             return c->DrawTextUtf8(3, 4, false, "Kept text, Wyj 12", -1);
         }},
        {"text over a fill",
         [](cXCanvas* c) {
             const i32 r[4] = {0, 0, 160, 40};
             c->FillRect(r, 0xC0FFEE, 0xC0FFEE);
             c->SetTextColours(0x102030, 0xFFFFFF);
             return c->DrawTextUtf8(2, 5, true, "Over one colour", -1);
         }},
        {"text over a picture",
         [&](cXCanvas* c) {
             c->DrawPicture(0, 0, &under, -1, -1);
             c->SetTextColours(0x000000, 0xFFFFFF);
             return c->DrawTextUtf8(2, 5, true, "Over a picture", -1);
         }},
        {"picture", [&](cXCanvas* c) { return c->DrawPicture(7, 3, &opaque, -1, -1); }},
        {"scaled picture", [&](cXCanvas* c) { return c->DrawPicture(1, 2, &opaque, 70, 31); }},
        {"blended over a fill",
         [&](cXCanvas* c) {
             const i32 r[4] = {0, 0, 160, 40};
             c->FillRect(r, 0x336699, 0x336699);
             const i32 at[2] = {30, 10};
             return c->DrawPictureBlended(at, &seeThrough, nullptr);
         }},
        {"blended over a picture",
         [&](cXCanvas* c) {
             c->DrawPicture(0, 0, &under, -1, -1);
             const i32 at[2] = {30, 10}, size[2] = {40, 20};
             return c->DrawPictureBlended(at, &seeThrough, size);
         }},
    };
    for (const Case& k : cases) {
        std::vector<u32> first;
        const u32 kept = GetXPixmapCache().Entries();
        for (int round = 0; round < 4; ++round) {
            // A new canvas each time, as every paint has.
            cXOffscreenCanvas* c = Offscreen(W, H);
            ASSERT_NE(c, nullptr);
            const i32 all[4] = {0, 0, W, H};
            c->FillRect(all, 0x808080, 0x808080);
            c->ApplyClip();
            ASSERT_TRUE(k.draw(c)) << k.name;
            std::vector<u32> got = ServerPixels(c, W, H);
            ASSERT_EQ(got.size(), (size_t)(W * H)) << k.name;
            if (round == 0)
                first = got;
            else
                ASSERT_EQ(got, first) << k.name << " round " << round;
            delete c;
        }
        // The draws over a picture cannot be kept (what lies under them is
        // not known); the others are.
        if (!strstr(k.name, "over a picture")) {
            EXPECT_GT(GetXPixmapCache().Entries(), kept) << k.name;
        }
    }
}

// The cache itself: a key is kept from its second asking on, found by its
// exact bytes (its picture block included), the least recently used give
// way beyond the budget, and a display's entries go with it.
TEST(XCanvas, PixmapCacheKeepsWhatIsAskedForAgain)
{
    Display* d = Gui();
    ASSERT_NE(Format(), nullptr);
    const i32 depth = DefaultDepth(d, DefaultScreen(d));
    cXPixmapCache cache;
    XImage* image = CreateXImageFromPixels(*Format(), std::vector<u32>(12, 0xFF112233u).data(), 4, 3);
    ASSERT_NE(image, nullptr);
    u32 pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    auto key = [&](cXPixmapKey& k, u32 n, bool block) {
        k.Reset();
        k.AddValue(n);
        if (block)
            k.AddBlock(pixels, sizeof pixels);
    };
    cXPixmapKey a, b;
    key(a, 1, true);
    i32 w = 0, h = 0;
    bool worth = true;
    EXPECT_EQ(cache.Find(d, depth, a, w, h, worth), 0u);
    EXPECT_FALSE(worth) << "asked for the first time";
    EXPECT_EQ(cache.Find(d, depth, a, w, h, worth), 0u);
    EXPECT_TRUE(worth) << "asked for again";
    const Pixmap p = cache.Keep(d, GetDefaultRootWindow(), depth, a, image, 4, 3);
    ASSERT_NE(p, 0u);
    EXPECT_EQ(cache.Find(d, depth, a, w, h, worth), p);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 3);
    // Another block, another key; other depths and displays do not match.
    pixels[7] = 9;
    EXPECT_EQ(cache.Find(d, depth, a, w, h, worth), 0u);
    pixels[7] = 8;
    EXPECT_EQ(cache.Find(d, depth + 1, a, w, h, worth), 0u);
    key(b, 1, false);
    EXPECT_EQ(cache.Find(d, depth, b, w, h, worth), 0u);
    EXPECT_EQ(cache.Entries(), 1u);
    EXPECT_EQ(cache.Pixels(), 12u);
    // Past the budget of entries the oldest go; one used again stays.
    for (u32 n = 2; n < cXPixmapCache::kBudgetEntries + 2; ++n) {
        key(b, n, false);
        ASSERT_NE(cache.Keep(d, GetDefaultRootWindow(), depth, b, image, 4, 3), 0u);
        if (n % 1000 == 0) {
            ASSERT_EQ(cache.Find(d, depth, a, w, h, worth), p);
        }
    }
    EXPECT_EQ(cache.Entries(), cXPixmapCache::kBudgetEntries);
    EXPECT_EQ(cache.Find(d, depth, a, w, h, worth), p);
    key(b, 2, false);
    EXPECT_EQ(cache.Find(d, depth, b, w, h, worth), 0u) << "the oldest gave way";
    // Too large to keep.
    EXPECT_EQ(cache.Keep(d, GetDefaultRootWindow(), depth, b, image, 1 << 10, 1 << 10), 0u);
    cache.Forget(d);
    EXPECT_EQ(cache.Entries(), 0u);
    EXPECT_EQ(cache.Pixels(), 0u);
    EXPECT_EQ(cache.Find(d, depth, a, w, h, worth), 0u);
    XDestroyImage(image);
    XSync(d, False);
}

// An off-screen canvas given back hands its pixmap to the next canvas of
// its size with the GC as new: no clip, the default pen, no graphics
// exposures; a canvas on a GC that had them gives them back at its end.
TEST(XCanvas, PixmapsGivenBackComeAsNew)
{
    const sXPixelFormat& f = *Format();
    cXOffscreenCanvas* a = Offscreen(33, 17);
    ASSERT_NE(a, nullptr);
    const Pixmap first = a->pixmap;
    i32 hole[4] = {5, 5, 10, 5};
    a->ExcludeClipRect(hole);
    a->ApplyClip();
    a->SetPen(0x0000FF, 7);
    delete a;
    cXOffscreenCanvas* b = Offscreen(33, 17);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->pixmap, first);
    XGCValues v;
    ASSERT_TRUE(XGetGCValues(Gui(), b->gc, GCLineWidth | GCGraphicsExposures | GCForeground, &v));
    EXPECT_EQ(v.line_width, 0);
    EXPECT_FALSE(v.graphics_exposures);
    // The whole pixmap takes a fill: no clip is left.
    XSetForeground(Gui(), b->gc, ColourToPixel(f, 0x00FF00));
    XFillRectangle(Gui(), b->pixmap, b->gc, 0, 0, 33, 17);
    const std::vector<u32> px = ServerPixels(b, 33, 17);
    ASSERT_EQ(px.size(), 33u * 17u);
    EXPECT_EQ(px[7 * 33 + 8], Shown(f, 0x00FF00));
    // A canvas on a GC of its own making, which copies kept pixels.
    GC gc = XCreateGC(Gui(), b->pixmap, 0, 0);
    {
        cXCanvas c;
        i32 area[4] = {0, 0, 33, 17};
        Region all = XCreateRegion();
        XRectangle r = {0, 0, 33, 17};
        XUnionRectWithRegion(&r, all, all);
        ASSERT_TRUE(c.Attach(all, b->pixmap, gc, area));
        XDestroyRegion(all);
        c.ApplyClip();
        for (int i = 0; i < 3; ++i)
            c.DrawTextUtf8(0, 0, false, "gc", -1);
        ASSERT_TRUE(XGetGCValues(Gui(), gc, GCGraphicsExposures, &v));
        EXPECT_FALSE(v.graphics_exposures) << "off while the copies go";
    }
    ASSERT_TRUE(XGetGCValues(Gui(), gc, GCGraphicsExposures, &v));
    EXPECT_TRUE(v.graphics_exposures) << "given back";
    XFreeGC(Gui(), gc);
    delete b;
}

// A child's canvas from CreateChildCanvas clips as the steps it stands for
// (IncludeClipRect of the shown part, ApplyClip, CreateSubCanvas when the
// rectangle is visible): the same pixels when the child draws before and
// after its own clip, and when the parent draws after cutting the child
// out, over areas with holes and rectangles partly or wholly outside.
TEST(XCanvas, ChildCanvasesClipAsTheStepsTheyStandFor)
{
    const i32 W = 90, H = 60;
    Maker();
    cXOffscreenCanvas* a = Offscreen(W, H);
    cXOffscreenCanvas* b = Offscreen(W, H);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    std::mt19937 random(61);
    auto pick = [&](i32 lo, i32 hi) { return std::uniform_int_distribution<i32>(lo, hi)(random); };
    auto rect = [&](i32* r) {
        r[0] = pick(-20, W);
        r[1] = pick(-20, H);
        r[2] = pick(-2, 50);
        r[3] = pick(-2, 40);
    };
    for (int n = 0; n < 300; ++n) {
        i32 all[4] = {0, 0, W, H};
        i32 holes[3][4], r[4], v[4], inner[4];
        for (auto& h : holes)
            rect(h);
        rect(r);
        // The shown part: mostly inside the rectangle, as an element's
        // visible child rectangle is; sometimes anywhere.
        if (n % 4) {
            v[0] = r[0] + pick(0, 5);
            v[1] = r[1] + pick(0, 5);
            v[2] = r[2] - pick(0, 10);
            v[3] = r[3] - pick(0, 10);
        } else {
            rect(v);
        }
        rect(inner);
        cCanvas* subs[2] = {};
        cXOffscreenCanvas* both[2] = {a, b};
        for (int k = 0; k < 2; ++k) {
            cXOffscreenCanvas* c = both[k];
            c->IncludeClipRect(all);
            c->ApplyClip();
            c->FillRect(all, 0xFFFFFF, 0xFFFFFF);
            for (auto& h : holes)
                c->ExcludeClipRect(h);
            c->ApplyClip();
            subs[k] = k == 0 ? c->cCanvas::CreateChildCanvas(r, v) : c->CreateChildCanvas(r, v);
            if (subs[k]) {
                i32 big[4] = {-30, -30, 200, 200};
                subs[k]->FillRect(big, 0x0000FF, 0x0000FF);
                subs[k]->ApplyClip();
                subs[k]->FillRect(inner, 0x00FF00, 0x00FF00);
                delete subs[k];
            }
            c->ExcludeClipRect(v);
            c->ApplyClip();
            i32 band[4] = {0, H / 2, W, 6};
            c->FillRect(band, 0xFF0000, 0xFF0000);
        }
        ASSERT_EQ(subs[0] != nullptr, subs[1] != nullptr) << "case " << n;
        // The server's pixels, not what the canvases know of them.
        XImage* ia = XGetImage(Gui(), a->pixmap, 0, 0, W, H, AllPlanes, ZPixmap);
        XImage* ib = XGetImage(Gui(), b->pixmap, 0, 0, W, H, AllPlanes, ZPixmap);
        ASSERT_TRUE(ia && ib);
        bool same = true;
        for (i32 y = 0; y < H && same; ++y)
            for (i32 x = 0; x < W && same; ++x)
                same = XGetPixel(ia, x, y) == XGetPixel(ib, x, y);
        XDestroyImage(ia);
        XDestroyImage(ib);
        ASSERT_TRUE(same) << "case " << n;
    }
    delete a;
    delete b;
}
