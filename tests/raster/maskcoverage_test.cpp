// A mask's coverage worked out once gives the pixels DrawMask32 gives: for
// random masks, scales, mirrors and places, made at one place and laid at
// another with the same fractions, onto random pixels, in part off the
// target; and it refuses the targets whose pixels it cannot promise.
#include "raster/clipcontrol.h"
#include "raster/image/maskcoverage.h"
#include "raster/image/maskdraw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

typedef std::mt19937 Rng;

int Uniform(Rng& rng, int lo, int hi)
{
    return std::uniform_int_distribution<int>(lo, hi)(rng);
}
float UniformF(Rng& rng, float lo, float hi)
{
    return std::uniform_real_distribution<float>(lo, hi)(rng);
}

TEST(MaskCoverage, GivesTheDrawersPixels)
{
    Rng rng(61);
    int laid = 0;
    for (int i = 0; i < 2000; ++i) {
        // A glyph-like mask: a blob with soft edges, empty rows and
        // columns around it now and then.
        const int W = Uniform(rng, 1, 70), H = Uniform(rng, 1, 70);
        std::vector<u8> mask((size_t)(W * H));
        const int kind = Uniform(rng, 0, 3);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const int v = kind == 0   ? Uniform(rng, 0, 255)
                              : kind == 1 ? ((x + y) % 7 < 3 ? 255 : 0)
                              : kind == 2 ? (x > W / 4 && x < 3 * W / 4 && y > H / 5 ? 255 : Uniform(rng, 0, 2) * 100)
                                          : (x * 255 / W);
                mask[(size_t)(y * W + x)] = (u8)v;
            }
        sMatrix2x3 m = {UniformF(rng, 0.05f, 1.3f), 0, 0, UniformF(rng, 0.05f, 1.3f), UniformF(rng, -5, 30),
                        UniformF(rng, -5, 30)};
        if (Uniform(rng, 0, 5) == 0)
            m.a = -m.a;
        if (Uniform(rng, 0, 5) == 0)
            m.d = -m.d;
        if (Uniform(rng, 0, 9) == 0)
            m.a = m.d = 1.0f;
        const bool bottomUp = Uniform(rng, 0, 1) == 1;
        const float x = UniformF(rng, -8, 40), y = UniformF(rng, -8, 40);
        sMaskScaledPlace place;
        if (!PlaceMaskScaled(W, H, bottomUp, &m, x, y, place))
            continue;
        cMaskCoverage coverage;
        ASSERT_TRUE(coverage.Make(mask.data(), place));
        // The same fractions at whole pixels elsewhere, on a target of its
        // own size.
        const int dx = Uniform(rng, -20, 20), dy = Uniform(rng, -20, 20);
        const int tw = Uniform(rng, 1, 60), th = Uniform(rng, 1, 60);
        std::vector<u32> want((size_t)(tw * th)), got;
        for (u32& p : want)
            p = (u32)rng() | (Uniform(rng, 0, 3) ? 0xFF000000u : 0);
        got = want;
        const u32 colour = (u32)rng();
        cRasterDrawTarget32 a(want.data(), tw, th, 0), b(got.data(), tw, th, 0);
        ASSERT_TRUE(DrawMask32(&a, mask.data(), W, H, colour, bottomUp, &m, x + (float)dx, y + (float)dy));
        sMaskScaledPlace moved;
        if (!PlaceMaskScaled(W, H, bottomUp, &m, x + (float)dx, y + (float)dy, moved))
            continue;
        // Only a place equal but for its corner may take this coverage.
        if (moved.ncols != place.ncols || moved.nrows != place.nrows || moved.xs0 != place.xs0 ||
            moved.ys0 != place.ys0)
            continue;
        ASSERT_TRUE(coverage.Draw32(&b, moved.x0, moved.y0, colour));
        ++laid;
        ASSERT_EQ(want, got) << "case " << i << " mask " << W << "x" << H << " scale " << m.a << " " << m.d << " at "
                             << x << " " << y;
    }
    EXPECT_GT(laid, 100);
}

TEST(MaskCoverage, OnlyPlainOpaqueTargetsWithoutAClip)
{
    u8 mask[64 * 64];
    for (int i = 0; i < 64 * 64; ++i)
        mask[i] = (u8)(i * 7);
    const sMatrix2x3 m = {0.2f, 0, 0, 0.2f, 3.3f, 2.7f};
    sMaskScaledPlace place;
    ASSERT_TRUE(PlaceMaskScaled(64, 64, false, &m, 0, 0, place));
    cMaskCoverage coverage;
    ASSERT_TRUE(coverage.Make(mask, place));
    u32 px[32 * 32] = {};
    cRasterDrawTarget32 plain(px, 32, 32, 0);
    EXPECT_TRUE(coverage.Draw32(&plain, place.x0, place.y0, 0x123456));
    cRasterDrawTarget32 faded(px, 32, 32, 0);
    faded.opacity = 0.5f;
    EXPECT_FALSE(coverage.Draw32(&faded, place.x0, place.y0, 0x123456));
    cClipControl clip;
    clip.PushRect(0, 0, 10, 10);
    cRasterDrawTarget32 clipped(px, 32, 32, &clip);
    EXPECT_FALSE(coverage.Draw32(&clipped, place.x0, place.y0, 0x123456));
    u8 grey[32 * 32];
    cRasterDrawTarget8 eight(grey, 32, 32, 0);
    EXPECT_FALSE(coverage.Draw32(&eight, place.x0, place.y0, 0x123456));
    // The drawer's other ways: its own size on whole pixels, too thin, a
    // rotation.
    const sMatrix2x3 whole = {1, 0, 0, 1, 2, 3}, thin = {0.0001f, 0, 0, 1, 0, 0}, turn = {0, 1, -1, 0, 0, 0};
    EXPECT_FALSE(PlaceMaskScaled(64, 64, false, &whole, 0, 0, place));
    EXPECT_FALSE(PlaceMaskScaled(64, 64, false, &thin, 0, 0, place));
    EXPECT_FALSE(PlaceMaskScaled(64, 64, false, &turn, 0, 0, place));
}

} // namespace
