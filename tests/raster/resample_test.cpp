/*
 * Checks line and image resampling, matrix transforms and plane extraction against values worked
 * out by hand, then compares the 8-bit image resampler with a Python script run as a separate
 * process. The line tests fix the arithmetic for one direction, and the image tests add the second
 * direction, mirroring and refusals. For the comparison, Pattern makes a gray picture and Compare
 * sends it through both resamplers by way of PGM files, handing back difference counts. Those
 * counts are set only when Compare runs to its end, so a caller has to look for a failure or skip
 * before using them.
 */
#include "raster/image/resample.h"
#include "pnm.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

// Going from 2 to 4 pixels, the expected values fit source positions i x 2 / 4 - 0.5, which are
// -0.5, 0, 0.5 and 1, held at the ends. The third result is therefore the midpoint of A and B in
// each byte: (0x10 + 0x20) / 2 = 0x18, and so on.
TEST(ResampleLine, EnlargingInterpolatesBetweenCentres)
{
    const u32 A = 0x10203040, B = 0x20406080;
    const u32 src[2] = {A, B};
    u32 dst[4] = {0};
    ResampleLine32(src, 2, dst, 4, 1, false);
    EXPECT_EQ(A, dst[0]);
    EXPECT_EQ(A, dst[1]);
    EXPECT_EQ(0x18304860u, dst[2]);
    EXPECT_EQ(B, dst[3]);
    // Reversed and strided: the first result at the far end.
    u32 col[7] = {0};
    // With a stride of 2 the four results land at 6, 4, 2 and 0, which is why col needs 7 entries.
    // Finding the midpoint at 2 shows that the results are written backwards; resampling a
    // reversed source would put B there.
    ResampleLine32(src, 2, col, 4, 2, true);
    EXPECT_EQ(B, col[0]);
    EXPECT_EQ(0x18304860u, col[2]);
    EXPECT_EQ(A, col[6]);
    // The entries between strides belong to other columns of a picture and must stay untouched.
    EXPECT_EQ(0u, col[1]);
}

TEST(ResampleLine, ShrinkingAveragesAreas)
{
    const u8 a[4] = {10, 20, 30, 41};
    u8 out[2] = {0};
    ResampleLine8(a, 4, out, 2, 1, false);
    EXPECT_EQ(15, out[0]);
    EXPECT_EQ(35, out[1]); // 35.5 truncated
    const u8 b[3] = {0, 30, 60};
    ResampleLine8(b, 3, out, 2, 1, false);
    EXPECT_EQ(10, out[0]); // (0 + 0.5 x 30) / 1.5
    EXPECT_EQ(50, out[1]); // (0.5 x 30 + 60) / 1.5
    // Three of the four 16-bit channels are full in exactly one pixel each, so each averages to
    // 0xFFFF / 3 = 0x5555. A sum that carried into its neighbour would disturb the zero channel.
    const u64 c[3] = {0xFFFF000000000000ull, 0x0000FFFF00000000ull, 0x000000000000FFFFull};
    u64 one = 0;
    ResampleLine64(c, 3, &one, 1, 1, false);
    EXPECT_EQ(0x5555555500005555ull, one); // green is 0 throughout
    // Same length: a copy.
    u8 same[3] = {0};
    // The reverse flag still counts when no scaling is needed: 0, 30, 60 comes out as 60, 30, 0.
    ResampleLine8(b, 3, same, 3, 1, true);
    EXPECT_EQ(60, same[0]);
    EXPECT_EQ(0, same[2]);
}

TEST(ResampleImage, SameSizeMirrors)
{
    const u32 src[6] = {1, 2, 3, 4, 5, 6}; // 3 x 2
    u32 dst[6];
    struct Case {
        bool h, v;
        u32 want[6];
    } cases[] = {{false, false, {1, 2, 3, 4, 5, 6}},
                 {true, false, {3, 2, 1, 6, 5, 4}},
                 {false, true, {4, 5, 6, 1, 2, 3}},
                 {true, true, {6, 5, 4, 3, 2, 1}}};
    for (const Case& c : cases) {
        // An ASSERT here stops the test before dst, which starts uninitialised, is read after a
        // refused call.
        ASSERT_TRUE(ResampleImage32(src, 3, 2, dst, 3, 2, c.h, c.v));
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(c.want[i], dst[i]) << c.h << c.v << " at " << i;
    }
    // A null source, an empty source side and a negative target side are each refused by the
    // return value.
    EXPECT_FALSE(ResampleImage32(nullptr, 3, 2, dst, 3, 2, false, false));
    EXPECT_FALSE(ResampleImage32(src, 0, 2, dst, 3, 2, false, false));
    EXPECT_FALSE(ResampleImage32(src, 3, 2, dst, 3, -2, false, false));
}

TEST(ResampleImage, ChannelsAreResampledAlikeAndMirrorsReverse)
{
    // Four different gray planes packed into the four channels of a 32-bit
    // picture give the four 8-bit results.
    const int W = 13, H = 7, DW = 5, DH = 17;
    std::vector<u8> plane[4];
    std::vector<u32> packed(W * H, 0);
    // A fixed seed repeats the same planes on each run with the same C library, so a failing index
    // can be found again.
    srand(7);
    for (int c = 0; c < 4; ++c) {
        plane[c].resize(W * H);
        for (int i = 0; i < W * H; ++i) {
            plane[c][i] = (u8)(rand() & 0xFF);
            packed[i] |= (u32)plane[c][i] << (8 * c);
        }
    }
    std::vector<u32> out(DW * DH), outM(DW * DH);
    // Width shrinks from 13 to 5 while height grows from 7 to 17, so one call exercises both
    // averaging and interpolation.
    ASSERT_TRUE(ResampleImage32(packed.data(), W, H, out.data(), DW, DH, false, false));
    ASSERT_TRUE(ResampleImage32(packed.data(), W, H, outM.data(), DW, DH, true, true));
    for (int c = 0; c < 4; ++c) {
        std::vector<u8> o(DW * DH);
        ASSERT_TRUE(ResampleImage8(plane[c].data(), W, H, o.data(), DW, DH, false, false));
        for (int i = 0; i < DW * DH; ++i) {
            EXPECT_EQ(o[i], (out[i] >> (8 * c)) & 0xFF) << "channel " << c << " at " << i;
            // Mirroring both ways reverses the whole array, so pixel 0 pairs with pixel 84. The
            // match is exact, which holds only if mirroring leaves the weights and the truncation
            // as they were.
            EXPECT_EQ(out[i], outM[DW * DH - 1 - i]) << "mirrored at " << i;
        }
    }
}

// Builds a left-to-right ramp, adds 40 per row and noise of 0 to 59, and keeps the low byte, so
// the picture has smooth runs as well as hard jumps where the sum wraps past 255. The width must
// be at least 2 because the ramp divides by w - 1.
kvtest::Gray Pattern(int w, int h, unsigned seed)
{
    kvtest::Gray g;
    g.w = w;
    g.h = h;
    srand(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            g.px.push_back((u8)((x * 255 / (w - 1) + y * 40 + rand() % 60) & 0xFF));
    return g;
}

// Resamples with the library and with the outside peer and answers the
// largest difference and the count of differing pixels.
void Compare(const kvtest::Gray& src, int dw, int dh, const char* mode, int& maxDiff, int& differing, int& maxUnder)
{
    kvtest::TempDir dir;
    kvtest::WritePgm(dir.file("src.pgm"), src);
    std::string out, err;
    int rc = kvtest::Run({"/usr/bin/python3", kvtest::SourceDir() + "/tests/raster/peer_resample.py",
                          dir.file("src.pgm"), std::to_string(dw), std::to_string(dh), dir.file("out.pgm"), mode},
                         "", &out, &err);
    // Exit code 77 means the script lacks its Python packages. The skip returns from this function
    // alone, so the calling test has to ask IsSkipped itself.
    if (rc == 77)
        GTEST_SKIP() << "python3-pil or python3-numpy is not installed";
    ASSERT_EQ(0, rc) << err;
    kvtest::Gray peer = kvtest::ReadPgm(dir.file("out.pgm"));
    ASSERT_EQ(dw, peer.w);
    ASSERT_EQ(dh, peer.h);
    std::vector<u8> mine((size_t)dw * dh);
    ASSERT_TRUE(ResampleImage8(src.px.data(), src.w, src.h, mine.data(), dw, dh, false, false));
    // Reached only after the checks above have passed; on an earlier return the caller's three
    // variables keep whatever they held.
    maxDiff = differing = maxUnder = 0;
    for (size_t i = 0; i < mine.size(); ++i) {
        // The sign matters: a positive difference means the peer is brighter. maxUnder therefore
        // records how far the peer falls below our result, while maxDiff ignores direction.
        int d = (int)peer.px[i] - (int)mine[i];
        if (d)
            ++differing;
        maxDiff = std::max(maxDiff, std::abs(d));
        maxUnder = std::max(maxUnder, -d);
    }
}

TEST(ResampleImage, AreaAverageAgreesWithOutsideBoxFilters)
{
    KV_REQUIRE_PEER("/usr/bin/python3");
    const kvtest::Gray src = Pattern(37, 23, 1);
    int maxDiff, differing, under;
    // The same average computed apart, truncated per pass as ours is.
    Compare(src, 11, 7, "area", maxDiff, differing, under);
    // A fatal failure inside Compare ends only Compare, and the counts are then still
    // uninitialised.
    if (HasFatalFailure() || IsSkipped())
        return;
    EXPECT_LE(maxDiff, 1);
    // Integer division allows 77 / 20 = 3 differing pixels.
    EXPECT_LE(differing, 11 * 7 / 20);
    // The width stays at 37, so only the vertical direction is averaged.
    Compare(src, 37, 4, "area", maxDiff, differing, under);
    EXPECT_LE(maxDiff, 1);
    // PIL's box filter weighs whole pixels by their centres, which is the
    // area average for whole-number ratios; it rounds where ours
    // truncates: never below ours, at most two steps above over two passes.
    const kvtest::Gray even = Pattern(44, 21, 3);
    // The ratios are whole: 44 / 11 = 4 and 21 / 7 = 3.
    Compare(even, 11, 7, "box", maxDiff, differing, under);
    EXPECT_EQ(0, under);
    EXPECT_LE(maxDiff, 2);
    // Only the width changes here, by 44 / 22 = 2, so a single rounding step can separate the two
    // results.
    Compare(even, 22, 21, "box", maxDiff, differing, under);
    EXPECT_EQ(0, under);
    EXPECT_LE(maxDiff, 1);
}

TEST(ResampleImage, EnlargingAgreesWithOutsideLinearInterpolation)
{
    KV_REQUIRE_PEER("/usr/bin/python3");
    const kvtest::Gray src = Pattern(9, 6, 2);
    int maxDiff, differing, under;
    Compare(src, 31, 20, "linear", maxDiff, differing, under);
    if (HasFatalFailure() || IsSkipped())
        return;
    EXPECT_LE(maxDiff, 1);
    // One pixel in twenty may differ, 31 of the 620.
    EXPECT_LE(differing, 31 * 20 / 20);
    Compare(src, 9, 25, "linear", maxDiff, differing, under);
    EXPECT_LE(maxDiff, 1);
}

TEST(TransformImage, ScaleMirrorAndRotation)
{
    // Values run from 1 to 100, which leaves 0 free to mean a spot the source does not cover.
    std::vector<u8> mask(100);
    for (int i = 0; i < 100; ++i)
        mask[i] = (u8)(i + 1);
    _typebuf<u8> out;
    i32 w = 0, h = 0;
    // The offsets start at -1 so that an expected 0 proves they were written.
    float ox = -1, oy = -1;
    // Doubling turns each source pixel into a 2 x 2 block, so index 21 (row 1, column 1) still
    // shows the first pixel and index 2 shows the second. The translation of 7 does not enter the
    // returned offsets.
    ASSERT_TRUE(TransformImage8(mask.data(), 10, 10, {2, 0, 0, 2, 7, 7}, out, w, h, ox, oy, false));
    EXPECT_EQ(20, w);
    EXPECT_EQ(20, h);
    EXPECT_EQ(0.0f, ox);
    EXPECT_EQ(0.0f, oy);
    EXPECT_EQ(1, out.data[0]);
    EXPECT_EQ(1, out.data[21]);
    EXPECT_EQ(2, out.data[2]);
    EXPECT_EQ(100, out.data[399]);

    ASSERT_TRUE(TransformImage8(mask.data(), 10, 10, {-1, 0, 0, 1, 0, 0}, out, w, h, ox, oy, false));
    EXPECT_EQ(10, w);
    EXPECT_EQ(10, h);
    EXPECT_EQ(0.0f, ox); // -10 + 10
    EXPECT_EQ(0.0f, oy);
    EXPECT_EQ(1, out.data[0]); // stored mirrored back
    EXPECT_EQ(10, out.data[9]);
    // Bottom-up: the source's first row is its bottom row.
    ASSERT_TRUE(TransformImage8(mask.data(), 10, 10, {1, 0, 0, 1, 0, 0}, out, w, h, ox, oy, true));
    // The last source row starts at index 90, whose value is 91.
    EXPECT_EQ(91, out.data[0]);

    std::vector<u8> full(100, 255);
    ASSERT_TRUE(
        TransformImage8(full.data(), 10, 10, {0.7071f, 0.7071f, -0.7071f, 0.7071f, 0, 0}, out, w, h, ox, oy, false));
    // Turned by 45 degrees, the square spans x from -7.071 to 7.071 and y from 0 to 14.142. Whole
    // pixels around that run from -8 to 8 and from 0 to 15, hence 16 x 15, while ox keeps the
    // unrounded edge.
    EXPECT_EQ(16, w);
    EXPECT_EQ(15, h);
    EXPECT_NEAR(-7.071f, ox, 1e-3);
    EXPECT_EQ(0.0f, oy);
    // The turned square is a diamond inside its box, so the four corners stay empty and the middle
    // is full.
    EXPECT_EQ(0, out.data[0]);
    EXPECT_EQ(0, out.data[15]);
    EXPECT_EQ(0, out.data[16 * 14]);
    EXPECT_EQ(0, out.data[16 * 15 - 1]);
    EXPECT_EQ(255, out.data[16 * 7 + 8]);
}

TEST(TransformImage, EdgeAlphaFadesAndRefusals)
{
    // One opaque pixel scaled by 1.5: output pixel 1 covers source x in
    // [0.67, 1.33) and sees two of its four samples inside.
    const u32 px = 0xFF102030;
    _typebuf<u32> out;
    i32 w, h;
    float ox, oy;
    ASSERT_TRUE(TransformImage32(&px, 1, 1, {1.5f, 0, 0, 1, 0, 0}, out, w, h, ox, oy, false));
    ASSERT_EQ(2, w);
    ASSERT_EQ(1, h);
    EXPECT_EQ(0xFF102030u, out.data[0]);
    EXPECT_EQ(0x7F102030u, out.data[1]); // colour kept, alpha (255 + 255) / 4

    _typebuf<u8> o8;
    const u8 m[4] = {1, 2, 3, 4};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Singular, not finite, huge, empty.
    EXPECT_FALSE(TransformImage8(m, 2, 2, {1, 1, 1, 1, 0, 0}, o8, w, h, ox, oy, false));
    EXPECT_FALSE(TransformImage8(m, 2, 2, {nan, 0, 0, 1, 0, 0}, o8, w, h, ox, oy, false));
    EXPECT_FALSE(TransformImage8(m, 2, 2, {1e6f, 1, 1, 1e6f, 0, 0}, o8, w, h, ox, oy, false));
    // Each side is only 2 x 30000 = 60000 pixels, but the area of 3.6e9 no longer fits a signed
    // 32-bit count.
    EXPECT_FALSE(TransformImage8(m, 2, 2, {3e4f, 0, 0, 3e4f, 0, 0}, o8, w, h, ox, oy, false)); // 2^32 pixels
    bool empty = false;
    // The zero in the vertical scale flattens the result to no height, which is reported as empty
    // in addition to being refused.
    EXPECT_FALSE(TransformImage8(m, 2, 2, {1, 0, 0, 0, 0, 0}, o8, w, h, ox, oy, false, &empty));
    EXPECT_TRUE(empty);
    // This matrix is singular too, yet its bounds have width and height, so it is not empty. The
    // flag is still true from the call before and has to be cleared.
    EXPECT_FALSE(TransformImage8(m, 2, 2, {1, 1, 1, 1, 0, 0}, o8, w, h, ox, oy, false, &empty));
    EXPECT_FALSE(empty);
    // Only refused calls have used o8 so far, and none of them may leave a buffer behind.
    EXPECT_EQ(nullptr, o8.data);
    EXPECT_FALSE(TransformImage8(nullptr, 2, 2, kIdentityMatrix2x3, o8, w, h, ox, oy, false));
    EXPECT_FALSE(TransformImage8(m, 0, 2, kIdentityMatrix2x3, o8, w, h, ox, oy, false));
    // A strong shrink takes more samples per pixel and still averages.
    std::vector<u8> big(1000 * 3, 200);
    // 1000 x 0.001 gives a single column. As the source is 200 throughout, a sum divided by the
    // wrong number of samples would show at once.
    ASSERT_TRUE(TransformImage8(big.data(), 1000, 3, {0.001f, 0, 0, 1, 0, 0}, o8, w, h, ox, oy, false));
    EXPECT_EQ(1, w);
    EXPECT_EQ(200, o8.data[0]);
}

TEST(ExtractPlane, GrayAndAlphaWithRowOrder)
{
    const u32 px[2] = {0xFFFF0000, 0x40808080}; // 1 x 2: red above gray
    _typebuf<u8> out;
    // Full red weighs in at 76 of 255, about 0.3, while the gray pixel keeps 0x80 because the
    // weights of its equal channels add up to one.
    ASSERT_TRUE(ExtractPlane8(px, 1, 2, out, true, true, false));
    EXPECT_EQ(76, out.data[0]);
    EXPECT_EQ(0x80, out.data[1]);
    ASSERT_TRUE(ExtractPlane8(px, 1, 2, out, true, false, true)); // inverted, rows reversed
    EXPECT_EQ(255 - 0x80, out.data[0]);
    // The red pixel is now second and inverted: 255 - 76 = 179.
    EXPECT_EQ(179, out.data[1]);
    ASSERT_TRUE(ExtractPlane8(px, 1, 2, out, false, true, false)); // alpha: rows reversed when clear
    EXPECT_EQ(0x40, out.data[0]);
    EXPECT_EQ(0xFF, out.data[1]);
    // Only the last flag differs from the call above, so for alpha it selects the row order and
    // does not invert the values.
    ASSERT_TRUE(ExtractPlane8(px, 1, 2, out, false, true, true));
    EXPECT_EQ(0xFF, out.data[0]);
    EXPECT_FALSE(ExtractPlane8(px, 0, 2, out, true, true, true));
    EXPECT_FALSE(ExtractPlane8(nullptr, 1, 2, out, true, true, true));
}

} // namespace
