// The Phase One decoder on files of tests/data/pictures/raw/iiq.py: the
// sensor it hands to the development must be the generator's samples
// after the black corrections, for plain and adaptive codes, format 5,
// both black tables, margins, rows not a multiple of 8 wide and the ZIP
// form; dcraw must read the same files; damaged files end with a reason.
#include "rawtest.h"

#include "base/byteorder.h"
#include "pictures/probe.h"
#include "pictures/raw/iiq.h"
#include "pictures/raw/rawfamily.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using rawtest::SensorCopy;

const rawtest::Generator kIiqFiles = {"iiq.py", "in.iiq", "--size", "7"};

std::string MakeIiq(const kvtest::TempDir& dir, const std::vector<std::string>& extra, u32 w, u32 h,
                    std::vector<u16>* sensor)
{
    const rawtest::Made m = rawtest::Make(kIiqFiles, dir, extra, w, h);
    if (sensor)
        *sensor = m.sensor;
    return m.file;
}

// The IIQ data as the stored first entry of a ZIP archive (zip -0).
std::string Zipped(const kvtest::TempDir& dir, const std::string& iiq)
{
    kvtest::WriteFile(dir.file("0.IIQ.raw"), iiq);
    std::string out, err;
    EXPECT_EQ(
        kvtest::Run({"/bin/sh", "-c", "cd \"$1\" && rm -f w.zip && zip -q -0 -X w.zip 0.IIQ.raw", "sh", dir.file("")},
                    "", &out, &err),
        0)
        << err;
    return kvtest::ReadFile(dir.file("w.zip"));
}

TEST(Iiq, SensorSamplesAsCoded)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        u32 w, h, outW, outH;
        bool zip;
    };
    const Case cases[] = {
        {"plain 16-bit codes", {"--all14"}, 32, 12, 32, 12, false},
        {"adaptive codes, width not a multiple of 8", {}, 37, 10, 37, 10, false},
        {"format 5 expansion", {"--format", "5", "--max", "300"}, 24, 8, 24, 8, false},
        {"black level and both black tables",
         {"--black", "60", "--row-black", "9", "--column-black", "5"},
         40,
         12,
         40,
         12,
         false},
        {"margins", {"--margins", "2", "1", "30", "9"}, 36, 12, 30, 9, false},
        {"active size not below the rest keeps no margin", {"--margins", "2", "1", "34", "11"}, 36, 12, 34, 11, false},
        {"ZIP form", {"--black", "16", "--column-black", "3"}, 33, 9, 33, 9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir dir;
        std::vector<u16> sensor;
        std::string file = MakeIiq(dir, c.args, c.w, c.h, &sensor);
        if (c.zip)
            file = Zipped(dir, file);
        ASSERT_EQ(sensor.size(), (size_t)c.w * c.h);
        rawtest::Bytes in(file);
        PictHeaderInfo info = {};
        std::unique_ptr<cPictBase> probed(OpenPictByProbing(&in, &info));
        ASSERT_TRUE(probed);
        EXPECT_EQ(probed->GetFormatId(), kPictFormatIIQ);
        EXPECT_EQ(info.width, c.outW);
        EXPECT_EQ(info.height, c.outH);
        SensorCopy seen;
        in.Seek(0);
        ASSERT_TRUE(probed->Load(&in)) << probed->GetRefusal().Text();
        EXPECT_TRUE(seen.samples == sensor);
        EXPECT_EQ(probed->GetWidth(), c.outW);
        EXPECT_EQ(probed->GetHeight(), c.outH);
        EXPECT_TRUE(probed->Is16Bit());
    }
}

// dcraw -D reads the generator's samples as the decoder must give them:
// plain and adaptive codes, format 5, a black level, and margins (dcraw
// keeps only the active area). It applies the row and column black tables
// by arithmetic of its own, so those rest on the generator; LibRaw's tools
// do not finish on these files.
TEST(Iiq, DcrawReadsTheSamples)
{
    KV_REQUIRE_PEER("dcraw");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        u32 left, top, w, h;
    };
    const u32 W = 64, H = 32;
    const Case cases[] = {
        {"plain 16-bit codes", {"--all14"}, 0, 0, W, H},
        {"adaptive codes", {}, 0, 0, W, H},
        {"format 5 expansion", {"--format", "5"}, 0, 0, W, H},
        {"black level", {"--all14", "--black", "100"}, 0, 0, W, H},
        {"margins", {"--margins", "4", "2", "48", "24"}, 4, 2, 48, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir dir;
        std::vector<u16> sensor;
        rawtest::Bytes in(MakeIiq(dir, c.args, W, H, &sensor));
        cPictIIQ d;
        SensorCopy seen;
        ASSERT_TRUE(d.Load(&in)) << d.GetRefusal().Text();
        EXPECT_TRUE(seen.samples == sensor);
        std::string out, err;
        ASSERT_EQ(
            kvtest::Run({"/bin/sh", "-c",
                         "timeout 120 dcraw -D -4 -T -c \"$1\" > \"$2\" && /usr/bin/python3 -c 'import sys, tifffile; "
                         "sys.stdout.buffer.write(tifffile.imread(sys.argv[1]).astype(\"<u2\").tobytes())' "
                         "\"$2\" > \"$3\"",
                         "sh", dir.file("in.iiq"), dir.file("dcraw.tiff"), dir.file("dcraw.raw")},
                        "", &out, &err),
            0)
            << err;
        std::vector<u16> active;
        for (u32 y = 0; y < c.h; ++y)
            for (u32 x = 0; x < c.w; ++x)
                active.push_back(sensor[(size_t)(c.top + y) * W + c.left + x]);
        EXPECT_TRUE(rawtest::ReadU16(dir.file("dcraw.raw")) == active) << "dcraw's sensor differs";
    }
}

TEST(Iiq, WhiteBalance)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        double want[4];
    };
    const Case cases[] = {
        {"three floats", {"--wb", "2.5", "1", "1.75"}, {2.5, 1, 1.75, 1}},
        {"a zero multiplier is no balance", {"--wb", "2.5", "0", "1.75"}, {1, 1, 1, 1}},
        {"a non-finite one too", {"--wb", "inf", "1", "1.75"}, {1, 1, 1, 1}},
        {"none given", {}, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir dir;
        rawtest::Bytes in(MakeIiq(dir, c.args, 16, 8, nullptr));
        SensorCopy seen;
        cPictIIQ iiq;
        ASSERT_TRUE(iiq.Load(&in)) << iiq.GetRefusal().Text();
        for (int i = 0; i < 4; ++i)
            EXPECT_DOUBLE_EQ(seen.multipliers[i], c.want[i]) << i;
    }
}

TEST(Iiq, TiffPreview)
{
    kvtest::TempDir dir;
    const std::string plain = MakeIiq(dir, {"--preview", "40", "20"}, 16, 8, nullptr);
    const std::string forms[] = {plain, Zipped(dir, plain)};
    for (const std::string& file : forms) {
        rawtest::Bytes in(file);
        cPictIIQ iiq;
        PictHeaderInfo info = {};
        ASSERT_TRUE(iiq.ReadHeader(&in, &info));
        EXPECT_EQ(info.hasEmbeddedPreview, 1);
        const i64 sizes[][4] = {{100, 100, 40, 20}, {20, 20, 20, 10}};
        for (const auto& s : sizes) {
            cPictDummy preview;
            i64 mw = s[0], mh = s[1];
            ASSERT_TRUE(iiq.LoadEmbeddedPreview(&in, &preview, &mw, &mh)) << iiq.GetRefusal().Text();
            EXPECT_EQ(preview.GetWidth(), s[2]);
            EXPECT_EQ(preview.GetHeight(), s[3]);
        }
    }
    rawtest::Bytes in(MakeIiq(dir, {}, 16, 8, nullptr));
    cPictIIQ iiq;
    cPictDummy preview;
    EXPECT_FALSE(iiq.LoadEmbeddedPreview(&in, &preview, nullptr, nullptr));
}

// Fields of the generated file by position: the directory offset at 16,
// the directory at 8 + D, each entry's value at +12.
u32 EntryValueAt(const std::string& f, u32 tag)
{
    const u8* p = (const u8*)f.data();
    const u32 dir = 8 + LoadLE32(p + 16);
    const u32 count = LoadLE32(p + dir);
    for (u32 i = 0; i < count; ++i)
        if (LoadLE32(p + dir + 8 + 16 * i) == tag)
            return dir + 8 + 16 * i + 12;
    return 0;
}

TEST(Iiq, DamagedFilesRefused)
{
    kvtest::TempDir dir;
    const std::string good = MakeIiq(dir, {}, 24, 8, nullptr);
    const u32 dirAt = 8 + LoadLE32((const u8*)good.data() + 16);
    const u32 rawAt = 8 + LoadLE32((const u8*)good.data() + EntryValueAt(good, 0x10F));
    struct Case {
        const char* name;
        u32 at;
        u32 value;
        i32 code;
    };
    const Case cases[] = {
        {"entry count 2^32 - 1", dirAt, 0xFFFFFFFFu, kIiqBadCount},
        {"directory past the end", 16, 0x7FFFFFF0u, kIiqCut},
        {"width 2^31", EntryValueAt(good, 0x108), 0x80000000u, kIiqTooLarge},
        {"width 0", EntryValueAt(good, 0x108), 0, kIiqNoSize},
        {"format 2", EntryValueAt(good, 0x10E), 2, kIiqBadFormat},
        {"raw data past the end", EntryValueAt(good, 0x10F), 0xFFFFFF00u, kIiqOutside},
        {"row table past the end", EntryValueAt(good, 0x21C), 0xFFFFFF00u, kIiqCut},
        {"width of 100000 over the data of 24", EntryValueAt(good, 0x108), 100000, kIiqShortData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.at, 0u);
        std::string bad = good;
        StoreLE32((u8*)&bad[c.at], c.value);
        rawtest::Bytes in(bad);
        cPictIIQ iiq;
        EXPECT_FALSE(iiq.Load(&in));
        EXPECT_EQ(iiq.GetRefusal().code, c.code);
        EXPECT_STRNE(iiq.GetRefusal().Text(), "");
    }
    {
        // A first length bit of 1 keeps a code length of 0.
        std::string bad = good;
        bad[rawAt + 3] = (char)(bad[rawAt + 3] | 0x80);
        rawtest::Bytes in(bad);
        cPictIIQ iiq;
        EXPECT_FALSE(iiq.Load(&in));
        EXPECT_EQ(iiq.GetRefusal().code, kIiqNoLength);
    }
    {
        // Margins wider than the sensor.
        const std::string m = MakeIiq(dir, {"--margins", "30", "0", "1", "8"}, 24, 8, nullptr);
        rawtest::Bytes in(m);
        cPictIIQ iiq;
        EXPECT_FALSE(iiq.ReadHeader(&in, nullptr));
        EXPECT_EQ(iiq.GetRefusal().code, kIiqBadMargins);
    }
    {
        // A fuzzing finding: a raw data length of 2^32 - 1 was allocated
        // before it was checked against the file.
        rawtest::Bytes in(kvtest::ReadFile(rawtest::DataDir() + "/iiq-findings/raw-length-beyond-file.iiq"));
        cPictIIQ iiq;
        EXPECT_FALSE(iiq.Load(&in));
        EXPECT_EQ(iiq.GetRefusal().code, kIiqOutside);
    }
    {
        // A fuzzing finding: 540 bytes whose sensor of far more samples than
        // its raw data has bits took seconds of decoding zeros.
        rawtest::Bytes in(kvtest::ReadFile(rawtest::DataDir() + "/iiq-findings/sensor-beyond-data.iiq"));
        cPictIIQ iiq;
        EXPECT_FALSE(iiq.Load(&in));
        EXPECT_EQ(iiq.GetRefusal().code, kIiqShortData);
    }
    {
        // A fuzzing finding: sides of 2634022928 and 4093640959 made a
        // product that overflows a signed 64-bit integer before the sides
        // were checked.
        rawtest::Bytes in(kvtest::ReadFile(rawtest::DataDir() + "/iiq-findings/sides-product-overflows.iiq"));
        cPictIIQ iiq;
        EXPECT_FALSE(iiq.Load(&in));
        EXPECT_EQ(iiq.GetRefusal().code, kIiqTooLarge);
    }
    for (size_t len = 0; len < good.size(); len += 5) {
        rawtest::Bytes in(good.substr(0, len));
        cPictIIQ iiq;
        iiq.Load(&in);
    }
}

} // namespace
