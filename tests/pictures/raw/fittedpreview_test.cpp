// The fitted JPEG preview: a 1600 x 1200 JPEG (made by cjpeg, light top
// half, dark bottom half) inside other bytes, loaded at full size when it
// fits and scaled by the smaller ratio when it does not; windows outside
// the file and windows that are not JPEG are refused and leave the target
// as it was.
#include "rawtest.h"

#include "pictures/raw/fittedpreview.h"

#include <gtest/gtest.h>

namespace {

struct Container {
    std::string bytes;
    i64 offset = 0, length = 0;
};

const Container& Made()
{
    static Container c = [] {
        Container m;
        std::string pgm = "P5\n1600 1200\n255\n";
        for (int y = 0; y < 1200; ++y)
            pgm.append(1600, y < 600 ? (char)220 : (char)30);
        std::string jpeg;
        EXPECT_EQ(kvtest::Run({"cjpeg", "-quality", "90"}, pgm, &jpeg), 0);
        m.bytes = std::string(1000, 'x') + jpeg + std::string(500, 'y');
        m.offset = 1000;
        m.length = (i64)jpeg.size();
        return m;
    }();
    return c;
}

// Grey level of the picture's top and bottom rows (rows are stored
// bottom-up).
void Levels(cPictBase& p, u32* top, u32* bottom)
{
    const u32* px = p.GetPixels32Ptr();
    const i64 w = p.GetWidth(), h = p.GetHeight();
    *bottom = px[w / 2] & 0xFF;
    *top = px[(h - 1) * w + w / 2] & 0xFF;
}

TEST(FittedPreview, FitsOrScalesByTheSmallerRatio)
{
    KV_REQUIRE_PEER("cjpeg");
    const Container& c = Made();
    ASSERT_GT(c.length, 0);
    struct Case {
        const char* name;
        i64 maxW, maxH; // -1: no maximum
        bool givenSize;
        i64 w, h;
    } cases[] = {
        {"exact fit loads at full size", 1600, 1200, false, 1600, 1200},
        {"no maximum", -1, -1, false, 1600, 1200},
        {"100 x 100", 100, 100, false, 100, 75},
        {"width 400 only", 400, -1, false, 400, 300},
        {"height 300 only", -1, 300, false, 400, 300},
        {"wider than the preview, lower", 3000, 600, false, 800, 600},
        {"larger both ways: never above 1", 3000, 3000, false, 1600, 1200},
        {"one pixel less", 1599, 1200, false, 1599, 1199},
        {"size from the container", 100, 100, true, 100, 75},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        rawtest::Bytes in(c.bytes);
        cPictDummy target;
        const i64 size[2] = {1600, 1200};
        ASSERT_TRUE(LoadFittedJpegPreview(&in, c.offset, c.length, k.givenSize ? size : nullptr, &target,
                                          k.maxW < 0 ? nullptr : &k.maxW, k.maxH < 0 ? nullptr : &k.maxH))
            << ThreadRefusal().Text();
        EXPECT_EQ(target.GetWidth(), k.w);
        EXPECT_EQ(target.GetHeight(), k.h);
        ASSERT_NE(target.GetPixels32Ptr(), nullptr);
        EXPECT_FALSE(target.Is16Bit());
        u32 top, bottom;
        Levels(target, &top, &bottom);
        EXPECT_NEAR((double)top, 220, 3);
        EXPECT_NEAR((double)bottom, 30, 3);
    }
}

TEST(FittedPreview, RefusalsLeaveTheTarget)
{
    KV_REQUIRE_PEER("cjpeg");
    const Container& c = Made();
    const i64 total = (i64)c.bytes.size();
    const i64 zero[2] = {0, 1200};
    struct Case {
        const char* name;
        i64 offset, length;
        const i64* size;
        i32 code;
    } cases[] = {
        {"past the end", c.offset, total, nullptr, kRawPreviewOutside},
        {"offset beyond the file", total + 1, 10, nullptr, kRawPreviewOutside},
        {"a length that wraps", c.offset, (i64)1 << 62, nullptr, kRawPreviewOutside},
        {"negative offset", -5, 10, nullptr, kRawPreviewOutside},
        {"not a JPEG", 0, 1000, nullptr, kRawPreviewNotJpeg},
        {"a recorded size of 0", c.offset, c.length, zero, kRawPreviewNoSize},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        rawtest::Bytes in(c.bytes);
        cPictDummy target;
        ASSERT_TRUE(target.AllocPixels32Filled(2, 3, 0xFF112233u));
        const i64 max = 100;
        EXPECT_FALSE(LoadFittedJpegPreview(&in, k.offset, k.length, k.size, &target, &max, &max));
        EXPECT_EQ(ThreadRefusal().code, k.code);
        EXPECT_EQ(target.GetWidth(), 2);
        EXPECT_EQ(target.GetHeight(), 3);
        EXPECT_EQ(target.GetPixels32Ptr()[5], 0xFF112233u);
    }
    // A JPEG cut short fails its decode with the decoder's reason.
    rawtest::Bytes cut(c.bytes.substr(0, (size_t)(c.offset + c.length / 2)));
    cPictDummy target;
    const i64 max = 100;
    EXPECT_FALSE(LoadFittedJpegPreview(&cut, c.offset, c.length / 2, nullptr, &target, &max, &max));
    EXPECT_STRNE(ThreadRefusal().Text(), "");
    EXPECT_EQ(target.GetPixels32Ptr(), nullptr);
}

// The preview's data bounds the picture made of it, before anything is
// allocated: a recorded size that fits into more pixels than the JPEG has,
// and a JPEG frame of more 8 x 8 blocks than its data has bits.
TEST(FittedPreview, PicturesBeyondTheirDataRefused)
{
    KV_REQUIRE_PEER("cjpeg");
    const Container& c = Made();
    std::string huge = c.bytes;
    const size_t sof = huge.find("\xFF\xC0", (size_t)c.offset);
    ASSERT_NE(sof, std::string::npos);
    huge[sof + 5] = huge[sof + 7] = (char)0xFD;
    huge[sof + 6] = huge[sof + 8] = (char)0xE8;
    const i64 tall[2] = {1600, 1200 * 1000}, slightlyTaller[2] = {1600, 1201};
    const i64 width = 100;
    struct Case {
        const char* name;
        const std::string* file;
        const i64* size;
        bool ok;
    } cases[] = {
        {"recorded 1000 times as tall as the JPEG", &c.bytes, tall, false},
        {"a frame of 65000 x 65000 in the data of a 1600 x 1200 one", &huge, nullptr, false},
        {"recorded a row taller: no more pixels than the JPEG once fitted", &c.bytes, slightlyTaller, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        rawtest::Bytes in(*k.file);
        cPictDummy target;
        EXPECT_EQ(LoadFittedJpegPreview(&in, c.offset, c.length, k.size, &target, &width, nullptr), k.ok);
        if (!k.ok) {
            EXPECT_EQ(ThreadRefusal().code, kRawPreviewBeyondData);
            EXPECT_EQ(target.GetPixels32Ptr(), nullptr);
        }
    }
}

} // namespace
