// Hasselblad 3FR files made by tests/data/pictures/raw/3fr.py through the
// probe chain: the sensor array the decoder hands to the development must
// be the generator's samples for uncompressed and coded strips, with and
// without a pattern, an odd frame width and a last row that breaks off;
// the Make, UniqueCameraModel and DNGVersion rules decide which files are
// 3FR; damaged coded data ends with a reason.
#include "rawtest.h"

#include "pictures/probe.h"
#include "pictures/raw/3fr.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

rawtest::Generated Make(u32 w, u32 h, const std::vector<std::string>& extra)
{
    return rawtest::GenerateWithSensor("3fr.py", w, h, extra);
}

TEST(Pict3FR, ProbeChainUnpacksTheSensor)
{
    RAW_REQUIRE_NUMPY();
    struct Case {
        const char* name;
        u32 w, h;
        std::vector<std::string> args;
        int colours[4];
    };
    const Case cases[] = {
        {"uncompressed, one strip", 40, 12, {}, {0, 1, 1, 2}},
        {"coded, one strip", 40, 12, {"--compression", "3fr"}, {0, 1, 1, 2}},
        {"coded strips, the file's pattern",
         40,
         13,
         {"--compression", "3fr", "--rows-per-strip", "5", "--cfa", "1021"},
         {1, 0, 2, 1}},
        {"coded, no pattern: red, green / green, blue",
         40,
         12,
         {"--compression", "3fr", "--no-cfa", "--cfa", "2110"},
         {0, 1, 1, 2}},
        {"uncompressed, no pattern", 32, 8, {"--no-cfa"}, {0, 1, 1, 2}},
        // The frame's last pair writes one sample past the row; the sensor
        // is 4 samples a pixel wide.
        {"odd width", 23, 9, {"--compression", "3fr"}, {0, 1, 1, 2}},
        {"last row breaks off after 5 pairs", 40, 12, {"--compression", "3fr", "--cut", "5"}, {0, 1, 1, 2}},
        {"raw sub-IFD below a thumbnail", 48, 16, {"--compression", "3fr", "--thumbnail", "12", "8"}, {0, 1, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const rawtest::Generated m = Make(c.w, c.h, c.args);
        ASSERT_EQ(m.sensor.size(), (size_t)c.w * c.h);
        rawtest::SensorSpy spy;
        rawtest::Bytes s(m.bytes);
        std::unique_ptr<cPictBase> p(OpenPictByProbing(&s, nullptr));
        ASSERT_TRUE(p) << ThreadRefusal().Text();
        EXPECT_EQ(p->GetFormatId(), kPictFormat3FR);
        const i64 sw = c.w & ~3u;
        EXPECT_EQ(p->GetWidth(), sw);
        EXPECT_EQ(p->GetHeight(), (i64)c.h);
        EXPECT_TRUE(p->Is16Bit());
        ASSERT_EQ(spy.width, sw);
        ASSERT_EQ(spy.height, (i64)c.h);
        EXPECT_EQ(rawtest::SensorMismatches(spy, m.sensor, c.w), 0u);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(spy.colours[i], c.colours[i]) << i;
    }
}

TEST(Pict3FR, WhichFilesAre3FR)
{
    RAW_REQUIRE_NUMPY();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        i32 format;  // what the probe chain makes of the file
        bool header; // whether the 3FR decoder reads its header
    };
    const Case cases[] = {
        {"Make in capitals", {"--make", "HASSELBLAD H6D"}, kPictFormat3FR, true},
        {"another Make", {"--make", "Hasselbla"}, kPictFormatTIFF, false},
        {"another maker", {"--make", "Kavrin Test"}, kPictFormatTIFF, false},
        {"no UniqueCameraModel", {"--no-unique-model"}, kPictFormatTIFF, false},
        // DNGVersion comes before UniqueCameraModel: a digital negative.
        {"DNGVersion and UniqueCameraModel", {"--dng-version"}, kPictFormatDNG, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const rawtest::Generated m = Make(32, 8, c.args);
        rawtest::Bytes s(m.bytes);
        cPict3FR d;
        PictHeaderInfo info{};
        EXPECT_EQ(d.ReadHeader(&s, &info), c.header);
        if (!c.header) {
            EXPECT_FALSE(d.Load(&s));
            EXPECT_STRNE(d.GetRefusal().Text(), "");
            ThreadRefusal().Clear();
            EXPECT_FALSE(cPict3FR::Probe(&s, nullptr));
            EXPECT_TRUE(!ThreadRefusal().Refused() || ThreadRefusal().code == kPictNotThisFormat)
                << ThreadRefusal().Text();
        } else {
            EXPECT_EQ(d.GetVersion(), k3FRMarker);
            EXPECT_EQ(info.width, 32);
            EXPECT_EQ(info.height, 8);
        }
        std::unique_ptr<cPictBase> p(OpenPictByProbing(&s, &info));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->GetFormatId(), c.format);
    }
}

TEST(Pict3FR, Preview)
{
    RAW_REQUIRE_NUMPY();
    const rawtest::Generated m = Make(48, 16, {"--compression", "3fr", "--thumbnail", "24", "12"});
    rawtest::Bytes s(m.bytes);
    cPict3FR d;
    PictHeaderInfo info{};
    ASSERT_TRUE(d.ReadHeader(&s, &info));
    EXPECT_EQ(info.hasEmbeddedPreview, 1);
    const i64 sizes[][4] = {{100, 100, 24, 12}, {12, 12, 12, 6}};
    for (const auto& z : sizes) {
        cPictDummy preview;
        i64 w = z[0], h = z[1];
        ASSERT_TRUE(d.LoadEmbeddedPreview(&s, &preview, &w, &h)) << d.GetRefusal().Text();
        EXPECT_EQ(preview.GetWidth(), z[2]);
        EXPECT_EQ(preview.GetHeight(), z[3]);
    }
}

// exiftool reads the generated container as a 3FR file's tags.
TEST(Pict3FR, ContainerAsExiftoolReadsIt)
{
    RAW_REQUIRE_NUMPY();
    if (!kvtest::HavePeer("exiftool"))
        GTEST_SKIP() << "exiftool (libimage-exiftool-perl) is not installed";
    kvtest::TempDir dir;
    ASSERT_TRUE(rawtest::Generate("3fr.py", {dir.file("a.3fr"), dir.file("s.raw"), "--size", "32", "8", "--compression",
                                             "3fr", "--cfa", "1021"}));
    std::string out;
    ASSERT_EQ(kvtest::Run({"exiftool", "-a", "-G1", "-s", "-Make", "-UniqueCameraModel", "-CFAPattern", "-Compression",
                           dir.file("a.3fr")},
                          "", &out),
              0);
    EXPECT_NE(out.find("Make                            : Hasselblad"), std::string::npos) << out;
    EXPECT_NE(out.find("UniqueCameraModel               : Hasselblad Test 50"), std::string::npos) << out;
    EXPECT_NE(out.find("CFAPattern                      : [Green,Red][Blue,Green]"), std::string::npos) << out;
    EXPECT_NE(out.find("Compression                     : JPEG"), std::string::npos) << out;
}

// The coded strip of a file without thumbnail starts at byte 8 and ends
// where the IFD begins; its scan data follow the SOS segment.
size_t ScanDataAt(const std::string& f)
{
    const size_t sos = f.find("\xff\xda", 8);
    return sos == std::string::npos ? 0 : sos + 2 + (((u8)f[sos + 2] << 8) | (u8)f[sos + 3]);
}

TEST(Pict3FR, DamagedCodedDataRefused)
{
    RAW_REQUIRE_NUMPY();
    const rawtest::Generated m = Make(40, 12, {"--compression", "3fr"});
    const size_t at = ScanDataAt(m.bytes);
    ASSERT_GT(at, 8u);
    {
        // One-bits are no code: the third row breaks off.
        std::string bad = m.bytes;
        const size_t from = at + (m.bytes.find("\0\0\0\0\xff\xd9", at, 6) - at) / 4;
        for (size_t i = from; i < from + 64; ++i)
            bad[i] = (char)0xFF;
        rawtest::Bytes s(bad);
        cPict3FR d;
        EXPECT_FALSE(d.Load(&s));
        EXPECT_EQ(d.GetRefusal().code, k3FRRefIncomplete);
        EXPECT_STREQ(d.GetRefusal().Text(), "the 3FR data breaks off before its last row");
    }
    {
        // A scan of two components.
        std::string bad = m.bytes;
        const size_t sos = bad.find("\xff\xda", 8);
        bad[sos + 4] = 2;
        rawtest::Bytes s(bad);
        cPict3FR d;
        EXPECT_FALSE(d.Load(&s));
        EXPECT_EQ(d.GetRefusal().code, k3FRRefIncomplete);
        EXPECT_STRNE(d.GetRefusal().Text(), "");
    }
    for (size_t len = 0; len < m.bytes.size(); len += 7) {
        rawtest::Bytes s(m.bytes.substr(0, len));
        cPict3FR d;
        d.Load(&s);
    }
    for (size_t i = at; i < m.bytes.size(); i += 11) {
        std::string bad = m.bytes;
        bad[i] = (char)(bad[i] ^ 0x5A);
        rawtest::Bytes s(bad);
        cPict3FR d;
        d.Load(&s);
    }
}

} // namespace
