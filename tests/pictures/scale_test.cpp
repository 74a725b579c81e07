// The decode-time sink, RenderFit and FitPictInto.
#include "pictest.h"

#include "pictures/png.h"
#include "pictures/probe.h"
#include "pictures/scale.h"

#include <gtest/gtest.h>

using namespace pictest;

namespace {

// A picture that emits its pixels through the sink as a decoder would.
struct SinkPict : cPictDummy {
    using cPictBase::SetSize;
    // Sends w x h pixels of colour(x, y); answers BeginScaledOutput's result.
    template <class F>
    bool Emit(i64 w, i64 h, F colour)
    {
        // BeginScaledOutput takes no dimensions, so the size must be set before it: the scale and
        // placement depend on it.
        SetSize(w, h);
        // A refusal stops here, before a pixel is sent and without EndScaledOutput.
        if (!BeginScaledOutput())
            return false;
        for (i64 y = 0; y < h; ++y)
            for (i64 x = 0; x < w; ++x)
                PutPixel32(x, y, colour(x, y));
        // The target is gone once the output has ended, so a test that emits again from the same
        // SinkPict must call SetScaleTarget first.
        EndScaledOutput();
        return true;
    }
};

// The alpha byte is 0, so the background can be told both from the opaque test colours and from
// the clear 0 of an unreached cell.
const u32 kBg = 0x00123456;

// An output picture together with the target that describes it. The target refers to pict's
// pixels, so both live in one object and last equally long.
struct Canvas {
    cPictDummy pict;
    PictScaleTarget target;
    Canvas(i32 w, i32 h, u32 mode = kPictScaleFit)
    {
        // Filled with 0 rather than kBg, so background found later must have been painted by the
        // code under test.
        pict.AllocPixels32Filled(w, h, 0);
        target = PictScaleTarget(&pict);
        target.background = kBg;
        target.mode = mode;
    }
    // Rows follow each other without padding, and row 0 is the bottom row of the picture. Nothing
    // checks the range, so x and y must lie inside the target.
    u32 at(i64 x, i64 y) const { return target.pixels[y * target.width + x]; }
};

} // namespace

TEST(Sink, SetScaleTargetRefusesEmptyTargets)
{
    // Both canvases start out usable; the second becomes empty only when its width is set to 0
    // below.
    Canvas good(4, 4), empty(4, 4);
    SinkPict p;
    ASSERT_TRUE(p.SetScaleTarget(&good.target));
    empty.target.width = 0;
    EXPECT_FALSE(p.SetScaleTarget(&empty.target));
    EXPECT_FALSE(p.SetScaleTarget(nullptr));
    EXPECT_TRUE(p.HasScaleTarget()) << "the earlier target stays";
    // Without a target a decoder is told to use its own buffer.
    SinkPict q;
    q.SetSize(3, 3);
    EXPECT_FALSE(q.BeginScaledOutput());
    EXPECT_FALSE(q.PutPixel32(0, 0, 1));
    EXPECT_FALSE(q.HasValidScaleTarget());
}

// 200 x 100 into 50 x 50: scale 0.25, a 50 x 25 picture with 12 rows of
// background below it and 13 above.
TEST(Sink, FitWideIntoSquare)
{
    // The scale is the smaller of 50/200 and 50/100, so the width decides.
    Canvas c(50, 50);
    SinkPict p;
    ASSERT_TRUE(p.SetScaleTarget(&c.target));
    ASSERT_TRUE(p.Emit(200, 100, [](i64, i64) { return 0xFF808080u; }));
    EXPECT_FALSE(p.HasScaleTarget());
    // The 25 spare rows are halved and cut to a whole number, giving rows 0 to 11 below the
    // picture. The picture takes rows 12 to 36, and the odd row goes to the top, rows 37 to 49.
    for (i64 y = 0; y < 50; ++y)
        for (i64 x = 0; x < 50; ++x)
            ASSERT_EQ(c.at(x, y), (y < 12 || y >= 37) ? kBg : 0xFF808080u) << x << "," << y;
}

TEST(Sink, ExactSizeAndCentring)
{
    // Each pixel of the 10 x 10 picture gets its own colour, since x stays below 16: (3, 2) gives
    // 35. A shifted or swapped pixel therefore shows.
    auto colour = [](i64 x, i64 y) { return 0xFF000000u | (u32)(y * 16 + x); };
    Canvas exact(10, 10);
    SinkPict p;
    ASSERT_TRUE(p.SetScaleTarget(&exact.target));
    ASSERT_TRUE(p.Emit(10, 10, colour));
    for (i64 i = 0; i < 100; ++i)
        ASSERT_EQ(exact.at(i % 10, i / 10), colour(i % 10, i / 10));

    // Fit mode doesn't enlarge: a 10 x 10 picture keeps its size in a 20 x 20 target and starts at
    // (20 - 10) / 2 = 5 in both directions.
    Canvas big(20, 20);
    ASSERT_TRUE(p.SetScaleTarget(&big.target));
    ASSERT_TRUE(p.Emit(10, 10, colour));
    // The same picture rendered after decoding lands in the same place.
    Canvas rendered(20, 20);
    cPictDummy full;
    ASSERT_TRUE(full.Alloc32(10, 10));
    for (i64 i = 0; i < 100; ++i)
        full.GetPixels32Ptr()[i] = colour(i % 10, i / 10);
    ASSERT_TRUE(full.RenderFit(&rendered.target));
    for (i64 y = 0; y < 20; ++y)
        for (i64 x = 0; x < 20; ++x) {
            bool inside = x >= 5 && x < 15 && y >= 5 && y < 15;
            u32 want = inside ? colour(x - 5, y - 5) : kBg;
            ASSERT_EQ(big.at(x, y), want) << x << "," << y;
            ASSERT_EQ(rendered.at(x, y), want) << x << "," << y;
        }
}

// A cell that no source pixel reaches is transparent black, not the
// background.
TEST(Sink, UnreachedCellsAreClear)
{
    // Each cell stands for 4 x 4 source pixels. Only source rows 0 to 7 are sent, so they fill
    // target rows 0 and 1, while rows 2 and 3 lie inside the picture's rectangle but get no
    // weight.
    Canvas c(4, 4);
    SinkPict p;
    ASSERT_TRUE(p.SetScaleTarget(&c.target));
    p.SetSize(16, 16);
    ASSERT_TRUE(p.BeginScaledOutput());
    for (i64 y = 0; y < 8; ++y)
        for (i64 x = 0; x < 16; ++x)
            p.PutPixel32(x, y, 0xFFFFFFFFu);
    p.EndScaledOutput();
    EXPECT_EQ(c.at(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(c.at(3, 3), 0u);
}

// Every output cell gets weight: a uniform opaque picture shrunk by any
// factor fills its whole rectangle, with background only around it.
TEST(Sink, ShrunkPicturesHaveNoHoles)
{
    const u32 colour = 0xFF6080A0u;
    int checked = 0;
    for (i64 w = 1; w <= 40; w += 3)
        for (i64 h = 1; h <= 40; h += 2)
            for (i32 t = 1; t <= 41; t += 4) {
                // One row more than columns, so a mix-up of width and height can't cancel out.
                Canvas c(t, t + 1);
                SinkPict p;
                ASSERT_TRUE(p.SetScaleTarget(&c.target));
                ASSERT_TRUE(p.Emit(w, h, [&](i64, i64) { return colour; }));
                // The bounds start inside out, so the first coloured pixel sets all four; if there
                // is none, maxX stays -1 and the check below fails.
                i64 minX = t, maxX = -1, minY = t + 1, maxY = -1;
                for (i64 y = 0; y < t + 1; ++y)
                    for (i64 x = 0; x < t; ++x) {
                        u32 v = c.at(x, y);
                        // Averaging equal colours must give back that very colour, so even a
                        // rounding error of one in a channel fails here.
                        ASSERT_TRUE(v == colour || v == kBg) << w << "x" << h << " into " << t << ": " << std::hex << v
                                                             << " at " << std::dec << x << "," << y;
                        if (v == colour) {
                            minX = std::min(minX, x), maxX = std::max(maxX, x);
                            minY = std::min(minY, y), maxY = std::max(maxY, y);
                        }
                    }
                ASSERT_GE(maxX, 0);
                i64 filled = 0;
                for (i64 y = minY; y <= maxY; ++y)
                    for (i64 x = minX; x <= maxX; ++x)
                        filled += c.at(x, y) == colour;
                // The rectangle spans the outermost coloured pixels, so a count equal to its area
                // means that no background shows inside it.
                ASSERT_EQ(filled, (maxX - minX + 1) * (maxY - minY + 1)) << w << "x" << h << " into " << t;
                ++checked;
            }
    // The loops make 14 x 20 x 11 = 3080 combinations; this fails if a change to their steps
    // leaves the test nearly empty.
    EXPECT_GT(checked, 1000);
}

// The same through a real decoder: PNG thumbnails of every size are solid,
// and a side that rounds to nothing keeps one pixel.
TEST(Sink, PngThumbnailsHaveNoHoles)
{
    for (u32 w : {7u, 64u, 100u, 333u})
        for (u32 h : {5u, 64u, 99u})
            for (i64 box : {1, 3, 16, 48, 63, 90}) {
                PngImage img = RandomImage(w, h, 8, 2, (w + h) % 2, w * h);
                BytesTarget stream(EncodePng(img));
                cPictDummy thumb;
                // The cap of 1.0 keeps small pictures at their own size. For 333 x 5 in a box of
                // 16 the scale is about 0.048: the width becomes 16, and the height, 0.24, rounds
                // to 0 and is raised to 1.
                double sc = std::min(1.0, std::min((double)box / w, (double)box / h));
                ASSERT_EQ(PictLoadThumbnail(&stream, &thumb, box, box, true), kPictLoadDone);
                EXPECT_EQ(thumb.GetWidth(), std::max<i64>(1, (i64)(w * sc + 0.5))) << w << "x" << h << " into " << box;
                EXPECT_EQ(thumb.GetHeight(), std::max<i64>(1, (i64)(h * sc + 0.5))) << w << "x" << h << " into " << box;
                const i64 n = thumb.GetWidth() * thumb.GetHeight();
                ASSERT_GT(n, 0);
                // An unreached cell would be transparent black, so checking the alpha byte is
                // enough to find a hole even though the colours are random.
                for (i64 i = 0; i < n; ++i)
                    ASSERT_EQ(thumb.GetPixels32Ptr()[i] >> 24, 0xFFu)
                        << w << "x" << h << " into " << box << " pixel " << i;
            }
}

TEST(Sink, ZoomMode)
{
    Canvas c(4, 4, kPictScaleZoom);
    // A zoom above 1.0 is lowered to 1.0 and written back to the target. The pixels are then
    // copied one to one, so (3, 3) holds 3 * 8 + 3 = 27.
    c.target.zoom = 2.0;
    SinkPict p;
    ASSERT_TRUE(p.SetScaleTarget(&c.target));
    ASSERT_TRUE(p.Emit(8, 8, [](i64 x, i64 y) { return 0xFF000000u | (u32)(y * 8 + x); }));
    EXPECT_EQ(c.target.zoom, 1.0);
    EXPECT_EQ(c.at(0, 0), 0xFF000000u);
    EXPECT_EQ(c.at(3, 3), 0xFF000000u | 27u);
    // Panned by source pixels; offsets past the picture are limited.
    Canvas panned(4, 4, kPictScaleZoom);
    panned.target.offsetX = 2;
    // An 8-row picture in a 4-row target can move by at most 8 - 4 = 4 rows, so 100 becomes 4. The
    // horizontal offset of 2 is within its limit and stays.
    panned.target.offsetY = 100;
    ASSERT_TRUE(p.SetScaleTarget(&panned.target));
    ASSERT_TRUE(p.Emit(8, 8, [](i64 x, i64 y) { return 0xFF000000u | (u32)(y * 8 + x); }));
    EXPECT_EQ(panned.target.offsetY, 4);
    EXPECT_EQ(panned.at(0, 0), 0xFF000000u | (4 * 8 + 2));
    // Zoom 0 refuses the sink.
    Canvas zero(4, 4, kPictScaleZoom);
    // SetScaleTarget still accepts this target; the zoom is judged in BeginScaledOutput, which
    // also drops the target when it refuses.
    zero.target.zoom = 0;
    ASSERT_TRUE(p.SetScaleTarget(&zero.target));
    p.SetSize(8, 8);
    EXPECT_FALSE(p.BeginScaledOutput());
    EXPECT_FALSE(p.HasScaleTarget());
}

TEST(Sink, Channels)
{
    Canvas c(1, 1);
    SinkPict p;
    ASSERT_TRUE(p.SetScaleTarget(&c.target));
    p.SetSize(1, 1);
    ASSERT_TRUE(p.BeginScaledOutput());
    // Channel 0 is the lowest byte of the pixel and channel 3, alpha, the highest.
    p.PutChannel8(0, 0, 0x10, 0);
    p.PutChannel8(0, 0, 0x20, 1);
    p.PutChannel8(0, 0, 0x30, 2);
    p.PutChannel8(0, 0, 0xFF, 3);
    p.PutChannel8(0, 0, 0xFF, 4); // ignored
    p.EndScaledOutput();
    EXPECT_EQ(c.at(0, 0), 0xFF302010u);
    // Reduced: three colour channels weigh one pixel together.
    Canvas small(2, 2);
    // Four source pixels share a cell. If each colour channel added a weight of its own, the sum
    // would be divided by three times too much and 0x80 would come out near 0x2A.
    ASSERT_TRUE(p.SetScaleTarget(&small.target));
    p.SetSize(4, 4);
    ASSERT_TRUE(p.BeginScaledOutput());
    EXPECT_TRUE(p.IsInScaledRegion(0, 3, 0, 3));
    for (i64 y = 0; y < 4; ++y)
        for (i64 x = 0; x < 4; ++x) {
            p.PutChannel16(x, y, 0x4000, 0);
            p.PutChannel16(x, y, 0x8000, 1);
            p.PutChannel16(x, y, 0xC000, 2);
            p.PutChannel16(x, y, 0xFFFF, 3);
        }
    p.EndScaledOutput();
    for (i64 i = 0; i < 4; ++i)
        EXPECT_EQ(small.at(i % 2, i / 2), 0xFFC08040u);
}

TEST(Render, BoxResampleAndModes)
{
    // A 4 x 4 picture of four 2 x 2 blocks reduces to their colours.
    cPictDummy src;
    ASSERT_TRUE(src.Alloc32(4, 4));
    const u32 blocks[4] = {0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u};
    for (i64 y = 0; y < 4; ++y)
        for (i64 x = 0; x < 4; ++x)
            src.GetPixels32Ptr()[y * 4 + x] = blocks[(y / 2) * 2 + x / 2];
    Canvas c(2, 2);
    ASSERT_TRUE(src.RenderFit(&c.target));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(c.at(i % 2, i / 2), blocks[i]);
    // A 16-bit picture renders converted.
    cPictDummy wide;
    // Each 16-bit channel keeps its high byte: 0x8000 becomes 0x80.
    ASSERT_TRUE(wide.Alloc64Fill(2, 2, 0xFFFF800040002000ull));
    Canvas w2(1, 1);
    ASSERT_TRUE(wide.RenderFit(&w2.target));
    EXPECT_EQ(w2.at(0, 0), 0xFF804020u);
    // Zoom mode at 1.0 copies the panned part.
    Canvas z(2, 2, kPictScaleZoom);
    z.target.offsetX = 2;
    ASSERT_TRUE(src.RenderFit(&z.target));
    EXPECT_EQ(z.at(0, 0), blocks[1]);
    // 7 is neither of the two modes used here, and RenderFit must refuse it rather than fall back
    // to one of them.
    Canvas bad(2, 2, 7);
    EXPECT_FALSE(src.RenderFit(&bad.target));
    Canvas noZoom(2, 2, kPictScaleZoom);
    noZoom.target.zoom = 0;
    EXPECT_FALSE(src.RenderFit(&noZoom.target));
    cPictDummy empty;
    EXPECT_FALSE(empty.RenderFit(&c.target));
}

TEST(Render, FitPictInto)
{
    cPictDummy src, dst;
    ASSERT_TRUE(src.AllocPixels32Filled(10, 4, 0xFF00FF00u));
    // Kept before the call, because src gives its buffer away; equal pointers afterwards prove
    // that nothing was copied.
    u32* buf = src.GetPixels32Ptr();
    ASSERT_TRUE(FitPictInto(&src, &dst, 10, 10, 0));
    EXPECT_EQ(dst.GetPixels32Ptr(), buf) << "a picture that fits moves";
    EXPECT_EQ(src.GetPixels32Ptr(), nullptr);
    // The roles are swapped: dst now holds the picture. 10 x 4 shrinks by 0.5 to 5 x 2, so index 9
    // is its last pixel.
    ASSERT_TRUE(FitPictInto(&dst, &src, 5, 5, 0));
    EXPECT_EQ(src.GetWidth(), 5);
    EXPECT_EQ(src.GetHeight(), 2);
    EXPECT_EQ(src.GetPixels32Ptr()[9], 0xFF00FF00u);
    EXPECT_EQ(dst.GetPixels32Ptr(), nullptr) << "the source is released";
    cPictDummy wide;
    // 2 x 2 doesn't fit into 1 x 1, so this 16-bit picture can't simply be moved, and the call
    // fails without releasing it.
    ASSERT_TRUE(wide.Alloc64Fill(2, 2, 0));
    EXPECT_FALSE(FitPictInto(&wide, &dst, 1, 1, 0));
    EXPECT_TRUE(wide.GetPixels64Ptr() != nullptr) << "src untouched on failure";
}
