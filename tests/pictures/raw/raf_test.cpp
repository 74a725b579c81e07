// The Fuji RAW decoder on files of tests/data/pictures/raw/raf.py: every
// sample road must hand the generator's samples to the development (plain
// 16-bit, TIFF with the 0xF00x tags flat or nested, 14-bit, both 12-bit
// packings, the turned layout, compressed data from the test encoder);
// the model table, white balance, the turned picture's size and damaged
// files are checked beside them.
#include "fujiencoder.h"
#include "rawtest.h"

#include "base/byteorder.h"
#include "pictures/probe.h"
#include "pictures/raw/raf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

TEST(Raf, SensorSamplesOfEveryRoad)
{
    struct Case {
        const char* name;
        u32 w, h;
        std::vector<std::string> args;
        i64 infoW, infoH;
    };
    const Case cases[] = {
        {"plain 16-bit block", 40, 12, {"--road", "plain16", "--model", "Other"}, 40, 12},
        {"TIFF 16-bit", 36, 10, {"--road", "tiff16", "--model", "Other"}, 36, 10},
        {"TIFF 16-bit little-endian nested", 36, 10, {"--road", "tiff16", "--order", "II", "--nest"}, 36, 10},
        {"14-bit, tail of each row unwritten", 40, 8, {"--road", "tiff14", "--nest", "--model", "Other"}, 40, 8},
        {"12-bit three-byte packing", 38, 6, {"--road", "tiff12", "--model", "Other"}, 38, 6},
        {"12-bit word packing", 42, 6, {"--road", "tiff12w", "--model", "FinePix SL1000"}, 42, 6},
        {"X-Trans model", 160, 24, {"--road", "tiff16", "--model", "X-T3"}, 160 - 131, 24 - 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const rawtest::Generated g = rawtest::GenerateWithSensor("raf.py", c.w, c.h, c.args);
        rawtest::Bytes in(g.bytes);
        PictHeaderInfo info = {};
        std::unique_ptr<cPictBase> probed(OpenPictByProbing(&in, &info));
        ASSERT_TRUE(probed);
        EXPECT_EQ(probed->GetFormatId(), kPictFormatRAF);
        EXPECT_EQ(info.width, c.infoW);
        EXPECT_EQ(info.height, c.infoH);
        rawtest::SensorSpy spy;
        in.Seek(0);
        const bool loaded = probed->Load(&in);
        ASSERT_TRUE(loaded) << probed->GetRefusal().Text();
        EXPECT_EQ(spy.width, c.w);
        EXPECT_TRUE(spy.samples == g.sensor);
        EXPECT_TRUE(probed->Is16Bit());
        EXPECT_EQ(probed->GetWidth(), c.infoW);
    }
}

TEST(Raf, ModelsMarginsAndBalance)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        u32 left, right, top, black;
        bool xTrans;
        double m[4];
    };
    const Case cases[] = {
        {"X-T3 is exact over eight bytes", {"--model", "X-T3"}, 0, 131, 6, 1000, true, {1, 1, 1, 1}},
        {"X-T30 II matches by its prefix", {"--model", "X-T30 II extra"}, 1, 132, 1, 1000, true, {1, 1, 1, 1}},
        {"X-T3x is not X-T3", {"--model", "X-T3x"}, 0, 0, 0, 240, false, {1, 1, 1, 1}},
        {"FinePix name after eight bytes", {"--model", "FinePix S200EXR"}, 34, 32, 0, 300, false, {1, 1, 1, 1}},
        {"directory balance", {"--model", "Other", "--wb", "512", "256", "300", "384"}, 0, 0, 0, 240, false,
         {1, 2, 1.5, 300.0 / 256}},
        {"TIFF balance", {"--model", "Other", "--road", "tiff16", "--tiff-wb", "300", "500", "250"}, 0, 0, 0, 240,
         false, {1, 1.2, 2, 1.2}},
        {"a zero level is no balance", {"--model", "Other", "--wb", "0", "256", "300", "384"}, 0, 0, 0, 240, false,
         {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const rawtest::Generated g = rawtest::GenerateWithSensor("raf.py", 400, 24, c.args);
        rawtest::Bytes in(g.bytes);
        cPictRAF d;
        PictHeaderInfo info = {};
        ASSERT_TRUE(d.ReadHeader(&in, &info)) << d.GetRefusal().Text();
        EXPECT_EQ(d.Margins().left, c.left);
        EXPECT_EQ(d.Margins().right, c.right);
        EXPECT_EQ(d.Margins().top, c.top);
        EXPECT_EQ(d.Black(), c.black);
        EXPECT_EQ(d.IsXTrans(), c.xTrans);
        for (int i = 0; i < 4; ++i)
            EXPECT_DOUBLE_EQ(d.Multipliers()[i], c.m[i]) << i;
        EXPECT_EQ(info.width, 400 - c.left - c.right);
    }
}

// The turned layout: the plane before the turn is the file's, the picture
// is the turned-back size, and both rotation variants develop.
TEST(Raf, TurnedLayout)
{
    for (bool variant : {false, true}) {
        SCOPED_TRACE(variant);
        std::vector<std::string> args = {"--road", "rotated", "--model", "Other"};
        if (variant)
            args.push_back("--variant");
        const rawtest::Generated g = rawtest::GenerateWithSensor("raf.py", 32, 20, args);
        rawtest::Bytes in(g.bytes);
        cPictRAF d;
        PictHeaderInfo info = {};
        ASSERT_TRUE(d.ReadHeader(&in, &info)) << d.GetRefusal().Text();
        EXPECT_TRUE(d.IsRotated());
        EXPECT_EQ(info.width, (i64)(16 * std::sqrt(2.0)));
        EXPECT_EQ(info.height, (i64)(20 * std::sqrt(2.0)));
        rawtest::SensorSpy spy;
        in.Seek(0);
        ASSERT_TRUE(d.Load(&in)) << d.GetRefusal().Text();
        EXPECT_TRUE(spy.samples == g.sensor);
        EXPECT_EQ(d.GetWidth(), info.width);
        EXPECT_EQ(d.GetHeight(), info.height);
    }
}

TEST(Raf, CompressedData)
{
    for (int bits : {12, 14}) {
        SCOPED_TRACE(bits);
        fujitest::Options o;
        o.bits = bits;
        o.blocks = 2;
        o.roundedWidth = 2 * 768 - 24;
        o.height = 12;
        // Smooth data: 12-bit data is taken as compressed only when it is
        // shorter than packed samples would be.
        o.target = fujitest::Ramp(2 * 768, 12, bits, 3);
        const fujitest::Result r = fujitest::Encode(o);
        if (bits == 12) {
            ASSERT_LT(r.data.size(), (size_t)o.roundedWidth * 12 * 3 / 2);
        } else {
            ASSERT_NE(r.data.size(), (size_t)o.roundedWidth * 12 * 14 / 8);
        }
        kvtest::TempDir dir;
        kvtest::WriteFile(dir.file("data.bin"), r.data);
        std::string err;
        ASSERT_TRUE(rawtest::Generate("raf.py", {dir.file("in.raf"), dir.file("s.raw"), "--size",
                                                 std::to_string(o.roundedWidth), "12", "--road", "data", "--data",
                                                 dir.file("data.bin"), "--bits", std::to_string(bits), "--model",
                                                 "X-T2"},
                                      &err))
            << err;
        rawtest::Bytes in(kvtest::ReadFile(dir.file("in.raf")));
        cPictRAF d;
        rawtest::SensorSpy spy;
        ASSERT_TRUE(d.Load(&in)) << d.GetRefusal().Text();
        EXPECT_TRUE(spy.samples == r.plane);
        EXPECT_TRUE(d.IsXTrans());
        // The bit depth of the stream must be the file's.
        std::string bytes = kvtest::ReadFile(dir.file("in.raf"));
        const size_t at = bytes.find(std::string("\x49\x53\x01\x10", 4));
        ASSERT_NE(at, std::string::npos);
        bytes[at + 4] = (char)(bits == 12 ? 14 : 12);
        rawtest::Bytes bad(bytes);
        EXPECT_FALSE(d.Load(&bad));
    }
}

// Damaged files end with a reason: cuts at many lengths, a directory count
// of 2^32 - 1, sections past the end, margins larger than the sensor.
TEST(Raf, DamagedFiles)
{
    const rawtest::Generated g = rawtest::GenerateWithSensor("raf.py", 36, 10, {"--road", "tiff14", "--nest"});
    for (size_t cut = 0; cut < g.bytes.size(); cut += (cut < 300 ? 7 : 61)) {
        rawtest::Bytes in(g.bytes.substr(0, cut));
        cPictRAF d;
        EXPECT_FALSE(d.Load(&in)) << cut;
        EXPECT_TRUE(d.GetRefusal().Refused()) << cut;
    }
    const u32 dirAt = LoadBE32((const u8*)g.bytes.data() + 92);
    struct Case {
        const char* name;
        size_t at;
        u32 value;
        i32 code;
    };
    const Case cases[] = {
        {"directory count 2^32 - 1", dirAt, 0xFFFFFFFFu, kRafBadDirectory},
        {"directory count 0", dirAt, 0, kRafBadDirectory},
        {"data offset past the end", 100, 0x7FFFFFF0u, kRafBadSections},
        {"data length past the end", 104, 0xFFFFFFF0u, kRafBadSections},
        {"directory offset 0", 92, 0, kRafBadSections},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string b = g.bytes;
        StoreBE32((u8*)&b[c.at], c.value);
        rawtest::Bytes in(b);
        cPictRAF d;
        EXPECT_FALSE(d.Load(&in));
        EXPECT_EQ(d.GetRefusal().code, c.code) << d.GetRefusal().Text();
    }
    const rawtest::Generated small = rawtest::GenerateWithSensor("raf.py", 36, 10, {"--model", "X-T4"});
    rawtest::Bytes in(small.bytes);
    cPictRAF d;
    EXPECT_FALSE(d.Load(&in));
    EXPECT_EQ(d.GetRefusal().code, kRafBadMargins);
}

TEST(Raf, EmbeddedPreview)
{
    kvtest::TempDir dir;
    std::string out, err;
    ASSERT_EQ(kvtest::Run({"convert-im6.q16", "-size", "24x16", "gradient:red-blue", dir.file("p.jpg")}, "", &out,
                          &err),
              0)
        << err;
    const rawtest::Generated g = rawtest::GenerateWithSensor("raf.py", 36, 10, {"--preview", dir.file("p.jpg")});
    rawtest::Bytes in(g.bytes);
    cPictRAF d;
    PictHeaderInfo info = {};
    ASSERT_TRUE(d.ReadHeader(&in, &info));
    EXPECT_TRUE(info.hasEmbeddedPreview);
    cPictDummy preview;
    i64 w = 100, h = 100;
    in.Seek(0);
    ASSERT_TRUE(d.LoadEmbeddedPreview(&in, &preview, &w, &h)) << d.GetRefusal().Text();
    EXPECT_EQ(preview.GetWidth(), 24);
    const rawtest::Generated none = rawtest::GenerateWithSensor("raf.py", 36, 10, {});
    rawtest::Bytes in2(none.bytes);
    EXPECT_FALSE(d.LoadEmbeddedPreview(&in2, &preview, &w, &h));
    EXPECT_EQ(d.GetRefusal().code, kRafNoPreview);
}

} // namespace
