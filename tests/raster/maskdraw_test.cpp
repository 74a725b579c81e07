#include "raster/clipcontrol.h"
#include "raster/image/maskdraw.h"
#include "raster/image/resample.h"
#include "recorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <vector>

namespace {

using kvtest::Recorder32;
using kvtest::Recorder8;

TEST(DrawMask, ScaledPathAtAFractionalPosition)
{
    Recorder8 r(40, 40);
    std::vector<u8> mask(16, 255);
    ASSERT_TRUE(DrawMask8(&r, mask.data(), 4, 4, 200, false, nullptr, 10.5f, 20.0f));
    // Columns 10 to 14, rows 20 to 23, column by column.
    ASSERT_EQ(20u, r.calls.size());
    for (size_t i = 0; i < r.calls.size(); ++i) {
        EXPECT_EQ(10 + (int)i / 4, r.calls[i].x);
        EXPECT_EQ(20 + (int)i % 4, r.calls[i].y);
    }
    for (int y = 20; y < 24; ++y) {
        EXPECT_EQ((200 * 127) / 255, r.At(10, y));
        EXPECT_EQ(200, r.At(11, y));
        EXPECT_EQ(200, r.At(13, y));
        EXPECT_EQ((200 * 127) / 255, r.At(14, y));
    }
    EXPECT_EQ(0, r.At(15, 20));
    EXPECT_EQ(0, r.At(12, 24));
}

TEST(DrawMask, AreaAveragingWhenShrinking)
{
    // 4 x 2 onto 2 x 1: each column averages two source columns (truncated
    // into the work column), each row the two work values.
    const u8 mask[8] = {0, 100, 200, 255, 50, 150, 250, 255};
    Recorder8 r(4, 4);
    const sMatrix2x3 half = {0.5f, 0, 0, 0.5f, 0, 0};
    ASSERT_TRUE(DrawMask8(&r, mask, 4, 2, 255, false, &half, 0, 0));
    ASSERT_EQ(2u, r.calls.size());
    EXPECT_EQ(75, r.At(0, 0));  // (50 + 100) / 2
    EXPECT_EQ(239, r.At(1, 0)); // (227 + 252) / 2 = 239.5
    EXPECT_EQ(0, r.At(0, 1));
}

TEST(DrawMask, TinyScalesAndMirrors)
{
    Recorder8 r(30, 10);
    const u8 mask[6] = {10, 20, 30, 40, 50, 60};     // 3 x 2
    const sMatrix2x3 thin = {0.015f, 0, 0, 1, 0, 0}; // 0.045 pixels wide
    EXPECT_TRUE(DrawMask8(&r, mask, 3, 2, 255, false, &thin, 0, 0));
    EXPECT_EQ("", r.Log());
    // [-1 0 0 1 20 0]: mirrored onto columns 17 to 19.
    const sMatrix2x3 mirror = {-1, 0, 0, 1, 20, 0};
    ASSERT_TRUE(DrawMask8(&r, mask, 3, 2, 255, false, &mirror, 0, 0));
    EXPECT_EQ(30, r.At(17, 0));
    EXPECT_EQ(20, r.At(18, 0));
    EXPECT_EQ(10, r.At(19, 0));
    EXPECT_EQ(60, r.At(17, 1));
    EXPECT_EQ(0, r.At(16, 0));
    EXPECT_EQ(0, r.At(20, 0));
    // Bottom-up without a matrix: the last row at the top.
    Recorder32 r32(3, 2);
    ASSERT_TRUE(DrawMask32(&r32, mask, 3, 2, 0x00FFFFFF, true, nullptr, 0, 0));
    EXPECT_EQ(0xFF282828u, r32.At(0, 0)); // 40
    EXPECT_EQ(0xFF0A0A0Au, r32.At(0, 1)); // 10
    // The scaled path passes the colour with its top byte set.
    EXPECT_EQ(0xFFFFFFFFull, r32.calls[0].colour);
}

TEST(DrawMask, RotationGoesThroughTheTransformation)
{
    // 90 degrees: (x, y) -> (-y, x). The 3 x 2 mask's rows become columns
    // walked leftwards.
    const u8 mask[6] = {255, 255, 255, 255, 255, 255};
    const sMatrix2x3 rot = {0, 1, -1, 0, 5, 1};
    Recorder8 r(8, 8);
    ASSERT_TRUE(DrawMask8(&r, mask, 3, 2, 255, false, &rot, 0, 0));
    // Buffer 2 x 3, offset x = bx + bw = 0: start (5, 1), moving left.
    int drawn = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            if (r.At(x, y)) {
                ++drawn;
                EXPECT_TRUE(x >= 4 && x <= 5 && y >= 1 && y <= 3) << x << "," << y;
            }
    EXPECT_EQ(6, drawn);
    EXPECT_EQ(5, r.calls[0].x);
    EXPECT_EQ(4, r.calls[1].x);

    // A transformed mask that reaches the last row draws it, moving down
    // and moving up alike.
    const sMatrix2x3 down = {0, 1, -1, 0, 5, 5}, up = {0, -1, 1, 0, 1, 7};
    Recorder8 d(8, 8), u(8, 8);
    ASSERT_TRUE(DrawMask8(&d, mask, 3, 2, 255, false, &down, 0, 0));
    ASSERT_TRUE(DrawMask8(&u, mask, 3, 2, 255, false, &up, 0, 0));
    bool lastRowDown = false, lastRowUp = false;
    for (int x = 0; x < 8; ++x) {
        lastRowDown |= d.At(x, 7) != 0;
        lastRowUp |= u.At(x, 7) != 0;
    }
    EXPECT_TRUE(lastRowDown);
    EXPECT_TRUE(lastRowUp);
    // A singular slanted matrix cannot be inverted: refused.
    const sMatrix2x3 flat = {1, 1, 1, 1, 0, 0};
    EXPECT_FALSE(DrawMask8(&r, mask, 3, 2, 255, false, &flat, 0, 0));
}

TEST(DrawMask, RefusesBadArgumentsAndBoundsHugeScales)
{
    Recorder8 r(100, 100);
    const u8 mask[4] = {255, 255, 255, 255};
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(DrawMask8(nullptr, mask, 2, 2, 1, false, nullptr, 0, 0));
    EXPECT_FALSE(DrawMask8(&r, nullptr, 2, 2, 1, false, nullptr, 0, 0));
    EXPECT_FALSE(DrawMask8(&r, mask, 0, 2, 1, false, nullptr, 0, 0));
    EXPECT_FALSE(DrawMask8(&r, mask, 2, 2, 1, false, nullptr, nan, 0));
    EXPECT_FALSE(DrawMask8(&r, mask, 2, 2, 1, false, nullptr, 0, 3e9f));
    const sMatrix2x3 bad = {inf, 0, 0, 1, 0, 0}, far = {1, 0, 0, 1, 1e8f, 0};
    EXPECT_FALSE(DrawMask8(&r, mask, 2, 2, 1, false, &bad, 0, 0));
    EXPECT_FALSE(DrawMask8(&r, mask, 2, 2, 1, false, &far, 0, 0));
    EXPECT_FALSE(DrawMaskScaled8(&r, mask, 2, 2, 1, false, false, 0, 0, nan, 5));
    EXPECT_FALSE(DrawMaskScaled8(&r, mask, 2, 2, 1, false, false, 0, 0, 0.01f, 5));
    EXPECT_EQ("", r.Log());

    // A 2 x 2 mask blown up 400000 times covers the whole target, and the
    // drawer only visits the target's pixels.
    const sMatrix2x3 huge = {4e5f, 0, 0, 4e5f, -1000, -1000};
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(DrawMask8(&r, mask, 2, 2, 9, false, &huge, 0, 0));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 5.0);
    EXPECT_EQ(100u * 100u, r.calls.size());
    EXPECT_EQ(9, r.At(0, 0));
    EXPECT_EQ(9, r.At(99, 99));
}

TEST(DrawImage, CopiesBlendsAndPlacesByTheMatrix)
{
    const u32 pic[4] = {0xFF0000FF, 0x00FFFFFF, 0x80FF0000, 0xFF00FF00};
    Recorder32 r(12, 12);
    for (u32& p : r.buffer)
        p = 0xFF101010;
    ASSERT_TRUE(DrawImage32(&r, pic, 2, 2, false, nullptr, 0, 0));
    EXPECT_EQ(0xFF0000FFu, r.At(0, 0));
    EXPECT_EQ(0xFF101010u, r.At(1, 0)); // transparent: unchanged
    EXPECT_EQ(0xFF000000u | ((0xFF * 128 + 0x10 * 127) / 255) << 16 | (0x10 * 127 / 255) << 8 | (0x10 * 127 / 255),
              r.At(0, 1));
    // 255 x 0.0039216 is a little above 1.
    EXPECT_EQ("B32(0,0,ff0000ff,1.00001) B32(1,0,ffffffff,0) B32(0,1,ffff0000,0.501965) B32(1,1,ff00ff00,1.00001)",
              r.Log());

    // Translation counts once, through the mapped position.
    r.calls.clear();
    const sMatrix2x3 move = {1, 0, 0, 1, 5, 7};
    ASSERT_TRUE(DrawImage32(&r, pic, 2, 2, false, &move, 1, 1));
    EXPECT_EQ(6, r.calls[0].x);
    EXPECT_EQ(8, r.calls[0].y);

    // A horizontal mirror of unchanged size is drawn directly, leftwards
    // from the mapped position.
    r.calls.clear();
    const sMatrix2x3 flip = {-1, 0, 0, 1, 10, 0};
    ASSERT_TRUE(DrawImage32(&r, pic, 2, 2, false, &flip, 0, 0));
    EXPECT_EQ(10, r.calls[0].x);
    EXPECT_EQ(9, r.calls[1].x);
    // Bottom-up: the last row first.
    r.calls.clear();
    ASSERT_TRUE(DrawImage32(&r, pic, 2, 2, true, nullptr, 0, 0));
    EXPECT_EQ(0xFFFF0000ull, r.calls[0].colour);
}

TEST(DrawImage, ResamplesAndTransforms)
{
    // 3 x 3 enlarged to 6 x 6 by linear interpolation, drawn opaque.
    const u8 pic[9] = {0, 60, 120, 30, 90, 150, 60, 120, 180};
    Recorder8 r(8, 8);
    const sMatrix2x3 two = {2, 0, 0, 2, 0, 0};
    ASSERT_TRUE(DrawImage8(&r, pic, 3, 3, false, &two, 0, 0));
    std::vector<u8> want(36);
    ASSERT_TRUE(ResampleImage8(pic, 3, 3, want.data(), 6, 6, false, false));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(want[y * 6 + x], r.At(x, y)) << x << "," << y;
    EXPECT_EQ(36u, r.calls.size());
    for (const kvtest::Call& c : r.calls)
        EXPECT_EQ(1.0f, c.alpha);

    // Rotation: the 64-bit picture goes through its transformation; colour
    // sent with alpha 0xFFFF and its own alpha as the blend fraction.
    const u64 one = 0x8000123412341234ull;
    kvtest::Recorder64 r64(4, 4);
    const sMatrix2x3 rot = {0, 1, -1, 0, 2, 1};
    ASSERT_TRUE(DrawImage64(&r64, &one, 1, 1, false, &rot, 0, 0));
    ASSERT_FALSE(r64.calls.empty());
    EXPECT_EQ(0xFFFF123412341234ull, r64.calls[0].colour);
    EXPECT_NEAR(0x8000 * 0.000015259f, r64.calls[0].alpha, 1e-6);
    EXPECT_FALSE(DrawImage64(&r64, &one, 1, 1, false, nullptr, std::numeric_limits<float>::infinity(), 0));
    const sMatrix2x3 squeezed = {0, 0, 0, 1, 0, 0};
    r64.calls.clear();
    EXPECT_TRUE(DrawImage64(&r64, &one, 1, 1, false, &squeezed, 0, 0)); // no width: nothing drawn
    EXPECT_EQ("", r64.Log());
}

TEST(DrawMaskByFormat, CodesAndClipCoverage)
{
    const u8 mask[3] = {255, 128, 0};
    Recorder32 r(4, 2);
    EXPECT_TRUE(DrawMaskByFormat(&r, mask, 3, 1, 0, 0, 0x12345678, 4));
    EXPECT_EQ("", r.Log());
    EXPECT_FALSE(DrawMaskByFormat(&r, mask, 0, 1, 0, 0, 1, 2));
    EXPECT_FALSE(DrawMaskByFormat(&r, nullptr, 3, 1, 0, 0, 1, 2));
    EXPECT_TRUE(DrawMaskByFormat(&r, mask, 3, 1, 1, 1, 0x00FF0000, 2));
    EXPECT_EQ("B32(1,1,ff0000,1) B32(2,1,ff0000,0.501888)", r.Log());
    r.calls.clear();
    EXPECT_TRUE(DrawMaskByFormat(&r, mask, 3, 1, -1, 0, 0x40, 1));
    EXPECT_EQ("B8(0,0,40,0.501888)", r.Log());
    r.calls.clear();
    EXPECT_TRUE(DrawMaskByFormat(&r, mask, 3, 1, 0, 0, 0xFFFF, 3));
    EXPECT_EQ("B64(0,0,ffff,1) B64(1,0,ffff,0.501888)", r.Log());

    // Under a clip the coverage is multiplied in first (and once more by
    // the blend itself).
    cClipControl clip;
    const u8 half[4] = {128, 128, 128, 128};
    clip.PushMask(0, 0, half, 4, 1);
    Recorder32 c(4, 1, &clip);
    EXPECT_TRUE(DrawMaskByFormat(&c, mask, 3, 1, 0, 0, 0xFFFFFF, 2));
    EXPECT_EQ("B32(0,0,ffffff,0.501888) B32(1,0,ffffff,0.250944)", c.Log());
}

} // namespace
