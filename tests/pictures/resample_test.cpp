// Resampling a picture to an exact size: the raster library's line
// kernel as the pictures see it, and ResampleTo.
#include "pictures/pictbase.h"
#include "raster/image/resample.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<u8> Line8(std::vector<u8> src, i32 m, bool reverse = false)
{
    std::vector<u8> out(m, 0xEE);
    ResampleLine8(src.data(), (i32)src.size(), out.data(), m, 1, reverse);
    return out;
}

} // namespace

TEST(Resample, LineKernel)
{
    EXPECT_EQ(Line8({0, 100}, 4), (std::vector<u8>{0, 0, 50, 100}));
    EXPECT_EQ(Line8({0, 100, 200, 100}, 2), (std::vector<u8>{50, 150}));
    EXPECT_EQ(Line8({0, 90, 180}, 2), (std::vector<u8>{30, 150}));
    EXPECT_EQ(Line8({1, 2, 3}, 3, true), (std::vector<u8>{3, 2, 1}));
    EXPECT_EQ(Line8({7}, 3), (std::vector<u8>{7, 7, 7}));
    // Every channel of a pixel on its own, written with a step.
    const u32 src32[2] = {0x00000000u, 0x64C8FF10u};
    u32 out32[8] = {0};
    ResampleLine32(src32, 2, out32, 4, 2, false);
    EXPECT_EQ(out32[4], 0x32647F08u);
    EXPECT_EQ(out32[6], 0x64C8FF10u);
    EXPECT_EQ(out32[1], 0u) << "elements between the steps are left alone";
    const u64 src64[2] = {0, 0x0064FFFF00C81000ull};
    u64 out64[4];
    ResampleLine64(src64, 2, out64, 4, 1, true);
    EXPECT_EQ(out64[1], 0x00327FFF00640800ull);
}

TEST(Resample, ResampleTo)
{
    cPictDummy src, dst;
    ASSERT_TRUE(src.Alloc32(2, 2));
    const u32 px[4] = {0xFF000000u, 0xFF646464u, 0xFF000000u, 0xFF646464u};
    for (int i = 0; i < 4; ++i)
        src.GetPixels32Ptr()[i] = px[i];
    EXPECT_FALSE(src.ResampleTo(0, 10, &dst));
    EXPECT_FALSE(src.ResampleTo(4, 4, &src));
    ASSERT_TRUE(src.ResampleTo(2, 2, &dst));
    EXPECT_NE(dst.GetPixels32Ptr(), src.GetPixels32Ptr());
    EXPECT_EQ(dst.GetPixels32Ptr()[3], px[3]);
    // Rows only, columns only (through the turned picture), and both.
    ASSERT_TRUE(src.ResampleTo(4, 2, &dst));
    EXPECT_EQ(dst.GetWidth(), 4);
    EXPECT_EQ(dst.GetPixels32Ptr()[2], 0xFF323232u);
    cPictDummy column;
    ASSERT_TRUE(column.Alloc32(1, 2));
    column.GetPixels32Ptr()[1] = 0xFF646464u;
    column.GetPixels32Ptr()[0] = 0xFF000000u;
    ASSERT_TRUE(column.ResampleTo(1, 4, &dst));
    EXPECT_EQ(dst.GetHeight(), 4);
    EXPECT_EQ(dst.GetPixels32Ptr()[2], 0xFF323232u);
    EXPECT_EQ(dst.GetPixels32Ptr()[3], 0xFF646464u);
    // Both sizes: rows then columns, as the raster library's resampler
    // does in one go.
    cPictDummy photo;
    ASSERT_TRUE(photo.Alloc32(7, 5));
    for (int i = 0; i < 35; ++i)
        photo.GetPixels32Ptr()[i] = 0x01030507u * (u32)(i * 7 % 31);
    ASSERT_TRUE(photo.ResampleTo(11, 3, &dst));
    std::vector<u32> block(33);
    ASSERT_TRUE(ResampleImage32(photo.GetPixels32Ptr(), 7, 5, block.data(), 11, 3, false, false));
    for (int i = 0; i < 33; ++i)
        EXPECT_EQ(dst.GetPixels32Ptr()[i], block[i]) << i;
    // A 16-bit picture stays 16-bit.
    cPictDummy wide;
    ASSERT_TRUE(wide.Alloc64Fill(3, 3, 0xFFFF123456789ABCull));
    ASSERT_TRUE(wide.ResampleTo(5, 2, &dst));
    EXPECT_TRUE(dst.Is16Bit());
    EXPECT_EQ(dst.GetPixels32Ptr(), nullptr);
    EXPECT_EQ(dst.GetPixels64Ptr()[9], 0xFFFF123456789ABCull);
}
