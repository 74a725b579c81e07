// The binary PNM decoder: P4, P5 and P6 from netpbm and ImageMagick at
// maximum values 255 and 65535, whose samples are the reference; headers
// written by hand; header numbers too long or too large; damaged rasters.
#include "pictest.h"
#include "testsupport.h"

#include "pictures/ppm.h"
#include "pictures/probe.h"
#include "pictures/scale.h"

#include <gtest/gtest.h>

using namespace pictest;

namespace {

// The samples of a PNM file as they stand (maximum values 255 and 65535
// only, which need no scaling), 16 bits for a maximum value of 256 or more.
bool Samples(const std::string& bytes, Rgba& out)
{
    return ParseNetpbm(bytes, out);
}

} // namespace

// netpbm and ImageMagick files of every type at 8 and 16 bits; the
// picture's channels are the file's samples.
TEST(PpmDecode, OutsideWritersAtBothDepths)
{
    KV_REQUIRE_PEER("pamdepth");
    KV_REQUIRE_PEER("convert-im6.q16");
    KV_REQUIRE_PEER("ppmtopgm");
    KV_REQUIRE_PEER("pgmtopbm");
    kvtest::TempDir dir;
    const std::string ppm = dir.file("src.ppm");
    WriteFile(ppm, Ppm(41, 19, Pattern(41, 19, 250, 3)));
    std::string pgm, pbm;
    ASSERT_TRUE(Tool({"ppmtopgm", ppm}, &pgm));
    WriteFile(dir.file("src.pgm"), pgm);
    ASSERT_TRUE(Tool({"pgmtopbm", "-threshold", dir.file("src.pgm")}, &pbm));
    std::vector<std::pair<std::string, std::string>> files = {
        {"netpbm P6", ReadFile(ppm)}, {"netpbm P5", pgm}, {"netpbm P4", pbm}};
    for (const char* src : {"src.ppm", "src.pgm"}) {
        std::string wide;
        ASSERT_TRUE(Tool({"pamdepth", "65535", dir.file(src)}, &wide));
        files.push_back({std::string("pamdepth 65535 ") + src, wide});
    }
    for (const char* fmt : {"PPM:-", "PGM:-", "PBM:-"}) {
        std::string out;
        ASSERT_TRUE(Tool({"convert-im6.q16", ppm, "-depth", "8", fmt}, &out));
        files.push_back({std::string("ImageMagick ") + fmt, out});
        if (std::string(fmt) != "PBM:-") {
            ASSERT_TRUE(Tool({"convert-im6.q16", ppm, "-depth", "16", fmt}, &out));
            files.push_back({std::string("ImageMagick 16 ") + fmt, out});
        }
    }
    for (auto& f : files) {
        Rgba want, got;
        ASSERT_TRUE(Samples(f.second, want)) << f.first;
        cPictPPM pnm;
        ASSERT_TRUE(DecodeAs<cPictPPM>(f.second, &got, &pnm)) << f.first << ": " << pnm.GetRefusal().Text();
        EXPECT_EQ(got.wide, want.wide) << f.first;
        EXPECT_EQ(pnm.Is16Bit(), want.wide) << f.first;
        EXPECT_EQ(got.width, want.width) << f.first;
        EXPECT_TRUE(got.px == want.px) << f.first;
    }
}

// Hand-written headers: comments between and right after numbers, the
// raster right after the byte that ends the last number, the P4 row
// padding, maximum value 15 taken as it stands, and the Part's P6 example.
TEST(PpmDecode, HeadersAndSamples)
{
    struct {
        const char* what;
        std::string bytes;
        std::vector<u32> argb; // top row first
    } cases[] = {
        {"P6 2 x 1", std::string("P6\n2 1\n255\n\xff\x00\x00\x00\x00\xff", 17), {0xFFFF0000, 0xFF0000FF}},
        {"comment line between width and height",
         std::string("P5 2\n# a comment\n1 255 \x10\x20", 25),
         {0xFF101010, 0xFF202020}},
        {"comment right after the width's digits",
         std::string("P5 2#x y z\n1\t255\r\x10\x20", 19),
         {0xFF101010, 0xFF202020}},
        {"comment that ends the maximum value", std::string("P5 1 1 255#c\r\x7f", 14), {0xFF7F7F7F}},
        {"maximum value 15: dark, as it stands",
         std::string("P5 3 1 15\n\x00\x0f\x08", 13),
         {0xFF000000, 0xFF0F0F0F, 0xFF080808}},
        {"P4 10 wide: two bytes a row, the last 6 bits unused",
         std::string("P4\n10 2\n\x80\x7f\x40\xff", 12),
         {0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
          0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF,
          0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000, 0xFF000000}},
    };
    for (auto& c : cases) {
        cPictPPM pnm;
        BytesTarget s(c.bytes);
        ASSERT_TRUE(pnm.Load(&s)) << c.what << ": " << pnm.GetRefusal().Text();
        const i64 w = pnm.GetWidth(), h = pnm.GetHeight();
        ASSERT_EQ((size_t)(w * h), c.argb.size()) << c.what;
        for (i64 i = 0; i < w * h; ++i)
            EXPECT_EQ(pnm.GetPixels32Ptr()[(h - 1 - i / w) * w + i % w], c.argb[i]) << c.what << " pixel " << i;
        EXPECT_FALSE(pnm.Is16Bit()) << c.what;
    }

    // 16-bit samples are 16-bit pixels; through the sink they reach 8 bits
    // with the picture's scale.
    const std::string wide = std::string("P6 1 1 65535\n\x12\x34\x56\x78\x9a\xbc", 19);
    cPictPPM pnm;
    BytesTarget s(wide);
    ASSERT_TRUE(pnm.Load(&s));
    ASSERT_TRUE(pnm.Is16Bit());
    EXPECT_EQ(pnm.GetPixels64Ptr()[0], 0xFFFF123456789ABCull);
    cPictDummy dst;
    ASSERT_TRUE(dst.AllocPixels32Filled(1, 1, 0));
    PictScaleTarget target(&dst);
    s.Seek(0);
    ASSERT_TRUE(pnm.SetScaleTarget(&target));
    ASSERT_TRUE(pnm.Load(&s));
    EXPECT_EQ(dst.GetPixels32Ptr()[0], 0xFF12569Au);
    EXPECT_EQ(pnm.GetPixels64Ptr(), nullptr);
}

// Header rules: types, digits (ten digits pass 32 bits and are checked in
// 64), bad end bytes, zero sizes, maximum values, the pixel cap, short
// rasters, and the probe's answers.
TEST(PpmDecode, HeaderRefusals)
{
    struct {
        const char* what;
        std::string bytes;
        bool probe;
        int code;
    } cases[] = {
        {"P3 plain text", "P3\n1 1\n255\n0 0 0\n", false, kPpmBadMagic},
        {"P7", "P7\nWIDTH 1\n", false, kPpmBadMagic},
        {"eleven digits", "P5 12345678901 1 255\n", false, kPpmBadNumber},
        {"ten digits past 32 bits", "P5 4294967297 1 255\n" + std::string(8, 'x'), false, kPpmTooLarge},
        {"ten digits each", "P5 9999999999 9999999999 255\n", false, kPpmTooLarge},
        {"a number ended by a letter", "P5 2x 1 255\n", false, kPpmBadNumber},
        {"no digit", "P5 # only a comment\n", false, kPpmBadNumber},
        {"width 0", "P5 0 1 255\n", false, kPpmBadSize},
        {"maximum value 0", "P5 1 1 0\n", false, kPpmBadMaxValue},
        {"maximum value 65536", "P6 1 1 65536\n", false, kPpmBadMaxValue},
        {"past the pixel cap", "P4 65536 65536\n", false, kPpmTooLarge},
        {"short raster", "P6 2 2 255\nabcdefghijk", true, kPpmCutRaster},
        {"short 16-bit raster", "P5 2 1 1000\nabc", true, kPpmCutRaster},
    };
    for (auto& c : cases) {
        BytesTarget s(c.bytes);
        EXPECT_EQ(cPictPPM::Probe(&s, nullptr), c.probe) << c.what;
        cPictPPM pnm;
        s.Seek(0);
        EXPECT_FALSE(pnm.Load(&s)) << c.what;
        EXPECT_EQ(pnm.GetRefusal().code, c.code) << c.what;
        EXPECT_EQ(pnm.GetPixels32Ptr(), nullptr) << c.what;
    }
    BytesTarget ok(std::string("P5 3 2 255\n") + std::string(6, '\x01'));
    PictHeaderInfo info = {0, 0, 1};
    ASSERT_TRUE(cPictPPM::Probe(&ok, &info));
    EXPECT_EQ(info.width, 3);
    EXPECT_EQ(info.height, 2);
    EXPECT_EQ(info.hasEmbeddedPreview, 0);
    ok.Seek(0);
    cPictBase* p = OpenPictByProbing(&ok, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetFormatId(), kPictFormatPPM);
    delete p;
}

// Every cut of a 16-bit file fails cleanly; the whole file loads.
TEST(PpmDamaged, Cuts)
{
    std::string good = "P6\n# c\n3 2\n65535\n" + std::string(36, '\x42');
    for (size_t n = 0; n < good.size(); ++n) {
        BytesTarget s(good.substr(0, n));
        cPictPPM pnm;
        EXPECT_FALSE(pnm.Load(&s)) << n;
        EXPECT_NE(pnm.GetRefusal().code, 0) << n;
        s.Seek(0);
        delete OpenPictByProbing(&s, nullptr);
    }
    Rgba got;
    EXPECT_TRUE(DecodeAs<cPictPPM>(good, &got));
}
