// The Minolta RAW decoder on files of tests/data/pictures/raw/mrw.py: the
// sensor samples it hands to the development must be those written, in
// both header orders, both sample forms and with or without the TIFF
// block; dcraw and LibRaw must read the same files as written; the colour
// filter and the white-balance pairing follow the model; damaged files end
// with a reason.
#include "rawtest.h"

#include "base/byteorder.h"
#include "pictures/probe.h"
#include "pictures/raw/mrw.h"
#include "pictures/raw/rawfamily.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

using rawtest::Made;
using rawtest::SensorCopy;

const rawtest::Generator kMrwFiles = {"mrw.py", "in.mrw", "--size", nullptr};

TEST(Mrw, SensorSamplesAsWritten)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        u32 w, h;
    };
    const Case cases[] = {
        {"MRM, packed", {"--packed"}, 40, 30},
        {"MRM, 16-bit words", {}, 40, 30},
        {"MRI, packed", {"--order", "II", "--packed"}, 40, 30},
        {"MRI, 16-bit words", {"--order", "II"}, 40, 30},
        {"MRI blocks, big-endian TIFF, packed", {"--order", "II", "--tiff-order", "MM", "--packed"}, 36, 20},
        {"MRM blocks, little-endian TIFF, words", {"--tiff-order", "II"}, 36, 20},
        {"MRM without TIFF block, words", {"--no-ttw"}, 24, 16},
        {"MRI without TIFF block, words", {"--order", "II", "--no-ttw"}, 24, 16},
        {"MRI without TIFF block, packed", {"--order", "II", "--no-ttw", "--packed"}, 24, 16},
        {"odd sample count, packed", {"--packed"}, 17, 9},
        {"unknown block skipped", {"--extra-block", "--packed"}, 20, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir dir;
        Made m = rawtest::Make(kMrwFiles, dir, c.args, c.w, c.h);
        ASSERT_EQ(m.sensor.size(), (size_t)c.w * c.h);
        rawtest::Bytes in(m.file);
        PictHeaderInfo info = {};
        std::unique_ptr<cPictBase> probed(OpenPictByProbing(&in, &info));
        ASSERT_TRUE(probed);
        EXPECT_EQ(probed->GetFormatId(), kPictFormatMRW);
        EXPECT_EQ(info.width, c.w);
        EXPECT_EQ(info.height, c.h);
        EXPECT_EQ(info.hasEmbeddedPreview, 0);

        SensorCopy seen;
        in.Seek(0);
        ASSERT_TRUE(probed->Load(&in)) << probed->GetRefusal().Text();
        EXPECT_TRUE(seen.samples == m.sensor);
        EXPECT_TRUE(probed->Is16Bit());
        EXPECT_EQ(probed->GetWidth(), c.w);
        EXPECT_EQ(probed->GetHeight(), c.h);
        EXPECT_TRUE(probed->GetPixels64Ptr());
    }
}

// Both outside readers on big-endian files whose TIFF block names a
// Minolta camera: they choose the sample form by model, so the packed file
// names the DiMAGE A2 and the one in words the DiMAGE 7.
TEST(Mrw, OutsideReadersAgree)
{
    KV_REQUIRE_PEER("dcraw");
    KV_REQUIRE_PEER("unprocessed_raw");
    const u32 w = 64, h = 48;
    const std::vector<std::string> forms[] = {{"--packed"}, {"--model", "DiMAGE 7"}};
    for (const auto& form : forms) {
        SCOPED_TRACE(form[0]);
        kvtest::TempDir dir;
        Made m = rawtest::Make(kMrwFiles, dir, form, w, h);
        rawtest::ExpectPeersReadSensor(dir, dir.file("in.mrw"), w, h, m.sensor, true);

        SensorCopy seen;
        rawtest::Bytes in(m.file);
        cPictMRW mrw;
        ASSERT_TRUE(mrw.Load(&in)) << mrw.GetRefusal().Text();
        EXPECT_TRUE(seen.samples == m.sensor);
    }
}

// Which white-balance level each colour takes, and the filter the model
// chooses: the standard pattern pairs red, green, blue with levels 0, 2
// and 3; the A200's green, blue / red, green with 3, 1 and 2.
TEST(Mrw, WhiteBalancePairing)
{
    const double s = 65536.0 / 4095.0;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int colours[4];
        double r, g, b; // before the scale s / smallest
    };
    const Case cases[] = {
        {"standard", {"--wb", "500", "260", "250", "400"}, {0, 1, 1, 2}, 500, 250, 400},
        {"DiMAGE A200", {"--model", "DiMAGE A200", "--wb", "500", "260", "250", "400"}, {1, 2, 0, 1}, 250, 400, 260},
        {"a longer model name is not the A200",
         {"--model", "DiMAGE A200X", "--wb", "500", "260", "250", "400"},
         {0, 1, 1, 2},
         500,
         250,
         400},
        {"zero blue level", {"--wb", "500", "260", "250", "0"}, {0, 1, 1, 2}, 1, 1, 1},
        {"A200 without TIFF block keeps the standard filter",
         {"--no-ttw", "--model", "DiMAGE A200", "--wb", "500", "260", "250", "400"},
         {0, 1, 1, 2},
         500,
         250,
         400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir dir;
        Made m = rawtest::Make(kMrwFiles, dir, c.args, 16, 12);
        SensorCopy seen;
        rawtest::Bytes in(m.file);
        cPictMRW mrw;
        ASSERT_TRUE(mrw.Load(&in)) << mrw.GetRefusal().Text();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(seen.colours[i], c.colours[i]) << "cell " << i;
        const double smallest = std::fmin(c.r, std::fmin(c.g, c.b));
        const double want[4] = {c.r * s / smallest, c.g * s / smallest, c.b * s / smallest, c.g * s / smallest};
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(seen.multipliers[i], want[i], 1e-9) << "multiplier " << i;
    }
}

// The sample form is chosen by how much data follows the blocks: all of
// the words read as words, one byte less as the packed form, which then
// needs three bytes for every two samples.
TEST(Mrw, SampleFormFromDataSize)
{
    kvtest::TempDir dir;
    const u32 w = 10, h = 6, n = w * h;
    Made m = rawtest::Make(kMrwFiles, dir, {}, w, h);
    const size_t start = m.file.size() - 2 * n;
    {
        SensorCopy seen;
        rawtest::Bytes in(m.file);
        cPictMRW mrw;
        ASSERT_TRUE(mrw.Load(&in)) << mrw.GetRefusal().Text();
        EXPECT_TRUE(seen.samples == m.sensor);
    }
    {
        // The same bytes less one, unpacked by hand (big-endian TIFF).
        std::string cut = m.file.substr(0, m.file.size() - 1);
        const u8* p = (const u8*)cut.data() + start;
        std::vector<u16> want(n);
        for (u32 i = 0; i < n / 2; ++i, p += 3) {
            want[2 * i] = (u16)(p[0] << 4 | p[1] >> 4);
            want[2 * i + 1] = (u16)((p[1] & 15) << 8 | p[2]);
        }
        SensorCopy seen;
        rawtest::Bytes in(cut);
        cPictMRW mrw;
        ASSERT_TRUE(mrw.Load(&in)) << mrw.GetRefusal().Text();
        EXPECT_TRUE(seen.samples == want);
    }
    {
        rawtest::Bytes in(m.file.substr(0, start + 3 * n / 2 - 1));
        cPictMRW mrw;
        EXPECT_FALSE(mrw.Load(&in));
        EXPECT_EQ(mrw.GetRefusal().code, kMrwShortData);
    }
}

TEST(Mrw, EmbeddedPreview)
{
    KV_REQUIRE_PEER("convert-im6.q16");
    kvtest::TempDir dir;
    std::string out, err;
    ASSERT_EQ(
        kvtest::Run({"convert-im6.q16", "-size", "48x32", "gradient:red-blue", dir.file("p.jpg")}, "", &out, &err), 0)
        << err;
    const std::string jpeg = dir.file("p.jpg");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        i64 maxW, maxH, w, h;
    };
    const Case cases[] = {
        {"at its own size", {"--preview", jpeg}, 100, 100, 48, 32},
        {"scaled to fit", {"--preview", jpeg, "--order", "II", "--tiff-order", "II"}, 24, 24, 24, 16},
        {"length 0 reads to the end", {"--preview", jpeg, "--preview-length", "0"}, 100, 100, 48, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Made m = rawtest::Make(kMrwFiles, dir, c.args, 16, 12);
        rawtest::Bytes in(m.file);
        cPictMRW mrw;
        PictHeaderInfo info = {};
        ASSERT_TRUE(mrw.ReadHeader(&in, &info));
        EXPECT_EQ(info.hasEmbeddedPreview, 1);
        cPictDummy preview;
        in.Seek(0);
        ASSERT_TRUE(mrw.LoadEmbeddedPreview(&in, &preview, (i64*)&c.maxW, (i64*)&c.maxH)) << mrw.GetRefusal().Text();
        EXPECT_EQ(preview.GetWidth(), c.w);
        EXPECT_EQ(preview.GetHeight(), c.h);
    }
    Made m = rawtest::Make(kMrwFiles, dir, {"--no-ttw"}, 16, 12);
    rawtest::Bytes in(m.file);
    cPictMRW mrw;
    cPictDummy preview;
    i64 side = 100;
    EXPECT_FALSE(mrw.LoadEmbeddedPreview(&in, &preview, &side, &side));
    EXPECT_EQ(mrw.GetRefusal().code, kMrwNoPreview);
}

// Damaged files: each ends with false and a reason; a PRD block too short
// to read leaves a header of size 0 that cannot load.
TEST(Mrw, DamagedFilesRefused)
{
    kvtest::TempDir dir;
    {
        Made m = rawtest::Make(kMrwFiles, dir, {"--short-prd"}, 16, 12);
        rawtest::Bytes in(m.file);
        cPictMRW mrw;
        PictHeaderInfo info = {1, 1, 1};
        ASSERT_TRUE(mrw.ReadHeader(&in, &info));
        EXPECT_EQ(info.width, 0);
        EXPECT_EQ(info.height, 0);
        in.Seek(0);
        EXPECT_FALSE(mrw.Load(&in));
        EXPECT_EQ(mrw.GetRefusal().code, kMrwNoSize);
    }
    Made m = rawtest::Make(kMrwFiles, dir, {"--packed"}, 16, 12);
    const u32 headerLength = LoadBE32((const u8*)m.file.data() + 4);
    const size_t prdLength = 8 + 4; // the PRD block's length field
    struct Case {
        const char* name;
        size_t at;
        u32 value;
        i32 code;
    };
    const Case cases[] = {
        {"header length 2^32 - 1", 4, 0xFFFFFFFFu, kMrwCut},
        {"block length 2^32 - 1", prdLength, 0xFFFFFFFFu, kMrwBlockTooLong},
        {"block past the data offset", prdLength, headerLength, kMrwBlockTooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bad = m.file;
        StoreBE32((u8*)&bad[c.at], c.value);
        rawtest::Bytes in(bad);
        cPictMRW mrw;
        EXPECT_FALSE(mrw.Load(&in));
        EXPECT_EQ(mrw.GetRefusal().code, c.code);
        EXPECT_STRNE(mrw.GetRefusal().Text(), "");
    }
    {
        rawtest::Bytes in(m.file.substr(0, headerLength + 8));
        cPictMRW mrw;
        EXPECT_FALSE(mrw.Load(&in));
        EXPECT_EQ(mrw.GetRefusal().code, kMrwShortData);
    }
    // A fuzzing finding of 155 bytes whose sensor is 65535 x 4095: refused
    // for its data before the array for the samples is made.
    {
        rawtest::Bytes in(kvtest::ReadFile(rawtest::DataDir() + "/mrw-findings/sensor-beyond-data.mrw"));
        cPictMRW mrw;
        EXPECT_FALSE(mrw.Load(&in));
        EXPECT_EQ(mrw.GetRefusal().code, kMrwShortData);
        EXPECT_STREQ(mrw.GetRefusal().Text(), "too little sensor data for the picture size");
    }
    {
        std::string bad = m.file;
        bad[3] = 'X';
        rawtest::Bytes in(bad);
        cPictMRW mrw;
        EXPECT_FALSE(mrw.ReadHeader(&in, nullptr));
        EXPECT_EQ(mrw.GetRefusal().code, kPictNotThisFormat);
    }
    // Cut anywhere: never a crash, and every cut inside the blocks or the
    // samples refuses.
    for (size_t len = 0; len < m.file.size(); len += 7) {
        rawtest::Bytes in(m.file.substr(0, len));
        cPictMRW mrw;
        EXPECT_FALSE(mrw.Load(&in)) << "cut at " << len;
    }
}

} // namespace
