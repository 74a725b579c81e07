// The Olympus RAW decoder on files of tests/data/pictures/raw/orf.py: the
// sensor samples it hands to the development must be those written, in
// every layout, byte order, field order and strip split; the model gives
// margins and packing; the maker note's three forms give the white
// balance, the black level and the preview; exiftool reads the maker
// notes as written; damaged files end with a reason.
#include "rawtest.h"

#include "base/byteorder.h"
#include "pictures/probe.h"
#include "pictures/raw/orf.h"
#include "pictures/raw/rawfamily.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using rawtest::Made;
using rawtest::SensorCopy;

const rawtest::Generator kOrfFiles = {"orf.py", "in.orf", "--size", "7"};

std::string PreviewJpeg(const kvtest::TempDir& dir)
{
    std::string out, err;
    EXPECT_EQ(
        kvtest::Run({"convert-im6.q16", "-size", "48x32", "gradient:red-blue", dir.file("p.jpg")}, "", &out, &err), 0)
        << err;
    return dir.file("p.jpg");
}

TEST(Orf, SensorSamplesAsWritten)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        u32 w, h;
    };
    const Case cases[] = {
        {"packed, model: most significant first", {}, 40, 20},
        {"packed, no model: least significant first", {"--no-model"}, 40, 20},
        {"packed, big-endian, signature RS", {"--order", "MM", "--sig", "RS"}, 40, 20},
        {"packed, several strips", {"--rows-per-strip", "6"}, 40, 20},
        {"two fields, even height", {"--photometric", "2", "--rows-per-strip", "4"}, 40, 20},
        {"two fields, odd height", {"--photometric", "2", "--rows-per-strip", "3"}, 40, 13},
        {"word-swapped packing", {"--model", "XZ-2"}, 48, 10},
        {"pad byte every fifth group", {"--layout", "padded"}, 40, 12},
        {"pad byte, no model", {"--layout", "padded", "--no-model"}, 30, 12},
        {"16-bit, big-endian", {"--order", "MM", "--layout", "words", "--bits", "16"}, 24, 10},
        {"16-bit, little-endian", {"--layout", "words", "--bits", "16"}, 24, 10},
        {"12 bits in words, model: big-endian words", {"--layout", "words", "--bits", "12"}, 24, 10},
        {"12 bits in words, no model: little-endian", {"--layout", "words", "--bits", "12", "--no-model"}, 24, 10},
        {"one compressed strip with byte count 0", {"--zero-count", "--layout", "coded"}, 40, 20},
        {"compressed", {"--layout", "coded"}, 40, 20},
        {"compressed, big-endian, several strips",
         {"--layout", "coded", "--order", "MM", "--rows-per-strip", "7"},
         38,
         19},
        {"Exif IFD that points at itself", {"--exif-loop"}, 40, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir dir;
        Made m = rawtest::Make(kOrfFiles, dir, c.args, c.w, c.h);
        ASSERT_EQ(m.sensor.size(), (size_t)c.w * c.h);
        rawtest::Bytes in(m.file);
        PictHeaderInfo info = {};
        std::unique_ptr<cPictBase> probed(OpenPictByProbing(&in, &info));
        ASSERT_TRUE(probed);
        EXPECT_EQ(probed->GetFormatId(), kPictFormatORF);
        EXPECT_EQ(info.width, c.w);
        EXPECT_EQ(info.height, c.h);
        SensorCopy seen;
        in.Seek(0);
        ASSERT_TRUE(probed->Load(&in)) << probed->GetRefusal().Text();
        EXPECT_TRUE(seen.samples == m.sensor);
        EXPECT_TRUE(probed->Is16Bit());
        EXPECT_EQ(probed->GetWidth(), c.w);
        EXPECT_EQ(probed->GetHeight(), c.h);
    }
}

// Margins and packing by model: the compared bytes include the trailing
// blank or 0, and the first matching row wins.
TEST(Orf, ModelTable)
{
    struct Case {
        std::vector<std::string> args;
        RawActiveArea area;
        bool swapped;
    };
    const Case cases[] = {
        {{"--model", "E-M1 "}, {1, 0, 1, 0}, false},    {{"--model", "E-M10"}, {0, 0, 0, 0}, false},
        {{"--model", "TG-5"}, {1, 23, 0, 0}, false},    {{"--model", "TG-5 Extra"}, {1, 23, 0, 0}, false},
        {{"--model", "E-330 x"}, {0, 30, 0, 0}, false}, {{"--model", "E-5 "}, {1, 4, 1, 0}, false},
        {{"--model", "SP500UZ"}, {0, 0, 1, 0}, false},  {{"--model", "SP500UZ", "--model-no-nul"}, {0, 0, 0, 0}, false},
        {{"--model", "C5050Z"}, {1, 0, 1, 0}, false},   {{"--model", "SH-2"}, {1, 0, 0, 0}, true},
        {{"--model", "XZ-10"}, {0, 0, 0, 0}, true},     {{"--model", "E-"}, {0, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1] + (c.args.size() > 2 ? " without 0" : ""));
        kvtest::TempDir dir;
        Made m = rawtest::Make(kOrfFiles, dir, c.args, 48, 20);
        rawtest::Bytes in(m.file);
        cPictORF orf;
        PictHeaderInfo info = {};
        ASSERT_TRUE(orf.ReadHeader(&in, &info)) << orf.GetRefusal().Text();
        EXPECT_EQ(orf.Area().left, c.area.left);
        EXPECT_EQ(orf.Area().right, c.area.right);
        EXPECT_EQ(orf.Area().top, c.area.top);
        EXPECT_EQ(orf.Area().bottom, 0u);
        EXPECT_EQ(orf.WordSwapped(), c.swapped);
        EXPECT_EQ(info.width, 48 - (i64)c.area.left - c.area.right);
        EXPECT_EQ(info.height, 20 - (i64)c.area.top);
        SensorCopy seen;
        in.Seek(0);
        ASSERT_TRUE(orf.Load(&in)) << orf.GetRefusal().Text();
        EXPECT_EQ(orf.GetWidth(), info.width);
        EXPECT_EQ(orf.GetHeight(), info.height);
        EXPECT_TRUE(seen.samples == m.sensor);
    }
}

// The white-balance sources in each maker-note form, as the development
// receives them: green and blue relative to red.
TEST(Orf, WhiteBalanceAndBlack)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        double m[4];
        u32 black;
    };
    const double r = 600 / 256.0, b = 300 / 256.0;
    const Case cases[] = {
        {"none", {}, {1, 1, 1, 1}, 0},
        {"0x1017 and 0x1018, new form", {"--wb", "600", "300"}, {1, 1 / r, b / r, 1 / r}, 0},
        {"0x1017 and 0x1018, old form", {"--makernote", "old", "--wb", "600", "300"}, {1, 1 / r, b / r, 1 / r}, 0},
        {"0x1017 and 0x1018, OM form", {"--makernote", "om", "--wb", "600", "300"}, {1, 1 / r, b / r, 1 / r}, 0},
        {"zero blue counts as none", {"--wb", "600", "0"}, {1, 1, 1, 1}, 0},
        {"ImageProcessing, two values", {"--ip-wb", "512", "384"}, {1, 0.5, 0.75, 0.5}, 0},
        {"ImageProcessing, four values and black, over 0x1017",
         {"--wb", "600", "300", "--ip-wb", "512", "384", "256", "256", "--ip-black", "60", "64", "62", "61"},
         {1, 0.5, 0.75, 0.5},
         64},
        {"ImageProcessing, old form",
         {"--makernote", "old", "--ip-wb", "512", "384", "--ip-black", "1", "9", "3", "4"},
         {1, 0.5, 0.75, 0.5},
         9},
        {"ImageProcessing, OM form", {"--makernote", "om", "--ip-wb", "512", "384"}, {1, 0.5, 0.75, 0.5}, 0},
        {"an unused entry near the note's end is not fetched",
         {"--makernote", "om", "--far-entry", "--wb", "600", "300"},
         {1, 1 / r, b / r, 1 / r},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir dir;
        Made m = rawtest::Make(kOrfFiles, dir, c.args);
        rawtest::Bytes in(m.file);
        cPictORF orf;
        SensorCopy seen;
        ASSERT_TRUE(orf.Load(&in)) << orf.GetRefusal().Text();
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(seen.multipliers[i], c.m[i], 1e-12) << i;
        EXPECT_EQ(seen.black, c.black);
    }
}

// exiftool reads the white balance and the black level of each form where
// the decoder does.
TEST(Orf, ExiftoolReadsTheMakerNotes)
{
    KV_REQUIRE_PEER("exiftool");
    for (const char* form : {"old", "new", "om"}) {
        SCOPED_TRACE(form);
        kvtest::TempDir dir;
        Made m = rawtest::Make(
            kOrfFiles, dir,
            {"--makernote", form, "--wb", "600", "300", "--ip-wb", "512", "384", "--ip-black", "10", "20", "30", "40"});
        std::string out, err;
        ASSERT_EQ(kvtest::Run({"exiftool", "-s3", "-Olympus:RedBalance", "-Olympus:BlueBalance", "-WB_RBLevels",
                               "-BlackLevel2", dir.file("in.orf")},
                              "", &out, &err),
                  0)
            << err;
        EXPECT_EQ(out, "2.34375\n1.171875\n512 384\n10 20 30 40\n");
    }
}

// Both outside readers read the word-swapped packing as written (they
// read the other generated layouts by rules of their own, so those are
// checked against the generator only).
TEST(Orf, OutsideReadersAgreeOnWordSwappedPacking)
{
    KV_REQUIRE_PEER("dcraw");
    KV_REQUIRE_PEER("unprocessed_raw");
    kvtest::TempDir dir;
    const u32 w = 64, h = 32;
    Made m = rawtest::Make(kOrfFiles, dir, {"--model", "XZ-2"}, w, h);
    rawtest::ExpectPeersReadSensor(dir, dir.file("in.orf"), w, h, m.sensor, true);
}

TEST(Orf, EmbeddedPreview)
{
    KV_REQUIRE_PEER("convert-im6.q16");
    kvtest::TempDir dir;
    const std::string jpeg = PreviewJpeg(dir);
    for (const char* form : {"old", "new", "om"}) {
        SCOPED_TRACE(form);
        Made m = rawtest::Make(kOrfFiles, dir, {"--makernote", form, "--preview", jpeg});
        rawtest::Bytes in(m.file);
        cPictORF orf;
        PictHeaderInfo info = {};
        ASSERT_TRUE(orf.ReadHeader(&in, &info)) << orf.GetRefusal().Text();
        EXPECT_EQ(info.hasEmbeddedPreview, 1);
        // The offset is absolute: the JPEG's start marker is there.
        ASSERT_LT((size_t)orf.PreviewOffset() + 2, m.file.size());
        EXPECT_EQ((u8)m.file[orf.PreviewOffset()], 0xFF);
        EXPECT_EQ((u8)m.file[orf.PreviewOffset() + 1], 0xD8);
        EXPECT_EQ(orf.PreviewLength(), kvtest::ReadFile(jpeg).size());
        cPictDummy preview;
        i64 side = 24;
        in.Seek(0);
        ASSERT_TRUE(orf.LoadEmbeddedPreview(&in, &preview, &side, &side)) << orf.GetRefusal().Text();
        EXPECT_EQ(preview.GetWidth(), 24);
        EXPECT_EQ(preview.GetHeight(), 16);
    }
    Made m = rawtest::Make(kOrfFiles, dir, {});
    rawtest::Bytes in(m.file);
    cPictORF orf;
    cPictDummy preview;
    i64 side = 100;
    EXPECT_FALSE(orf.LoadEmbeddedPreview(&in, &preview, &side, &side));
    EXPECT_EQ(orf.GetRefusal().code, kOrfNoPreview);
}

// Compressed data that ends inside the strip's last row reads the rest as
// zeros; data that ends a row earlier fails.
TEST(Orf, CompressedDataEnds)
{
    kvtest::TempDir dir;
    const u32 w = 24, h = 8;
    {
        Made m = rawtest::Make(kOrfFiles, dir, {"--layout", "coded", "--coded-cut", "40"}, w, h);
        rawtest::Bytes in(m.file);
        cPictORF orf;
        SensorCopy seen;
        ASSERT_TRUE(orf.Load(&in)) << orf.GetRefusal().Text();
        ASSERT_EQ(seen.samples.size(), m.sensor.size());
        EXPECT_TRUE(std::equal(m.sensor.begin(), m.sensor.begin() + (h - 1) * w, seen.samples.begin()));
    }
    Made m = rawtest::Make(kOrfFiles, dir, {"--layout", "coded", "--coded-cut", "40", "--coded-cut-row", "6"}, w, h);
    rawtest::Bytes in(m.file);
    cPictORF orf;
    EXPECT_FALSE(orf.Load(&in));
    EXPECT_EQ(orf.GetRefusal().code, kOrfCodedEnds);
}

// A sensor taller than its strips can give is refused before the sensor
// array is made: strips that stop short of the last row, and a coded
// strip of fewer bits than its samples (a fuzzing finding: one strip of
// 256 bytes for 16 x 8388616 samples).
TEST(Orf, SensorLargerThanItsStripsIsRefused)
{
    {
        rawtest::Bytes in(kvtest::ReadFile(rawtest::DataDir() + "/orf-findings/one-strip-for-8388616-rows.orf"));
        cPictORF orf;
        EXPECT_FALSE(orf.Load(&in));
        EXPECT_EQ(orf.GetRefusal().code, kOrfCodedEnds) << orf.GetRefusal().Text();
        EXPECT_FALSE(orf.GetPixels64Ptr());
    }
    kvtest::TempDir dir;
    for (const char* layout : {"packed", "coded"}) {
        SCOPED_TRACE(layout);
        Made m = rawtest::Make(kOrfFiles, dir, {"--layout", layout, "--rows-per-strip", "4"}, 24, 8);
        // ImageLength (LONG, one value) of 8000 rows: the two strips give 8.
        std::string bad = m.file;
        const size_t at = bad.find(std::string("\x01\x01\x04\x00\x01\x00\x00\x00", 8));
        ASSERT_NE(at, std::string::npos);
        StoreLE32((u8*)&bad[at + 8], 8000);
        rawtest::Bytes in(bad);
        cPictORF orf;
        EXPECT_FALSE(orf.Load(&in));
        EXPECT_EQ(orf.GetRefusal().code, kOrfBadStrips) << orf.GetRefusal().Text();
        EXPECT_FALSE(orf.GetPixels64Ptr());
    }
}

TEST(Orf, DamagedFilesRefused)
{
    kvtest::TempDir dir;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        i32 code;
    };
    const Case cases[] = {
        {"strip offset past the end", {"--offset-past-end"}, kOrfOutside},
        {"byte count 2^32 - 1", {"--set-count", "4294967295"}, kOrfOutside},
        {"byte count past the end", {"--set-count", "100000"}, kOrfOutside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Made m = rawtest::Make(kOrfFiles, dir, c.args);
        rawtest::Bytes in(m.file);
        cPictORF orf;
        EXPECT_FALSE(orf.Load(&in));
        EXPECT_EQ(orf.GetRefusal().code, c.code) << orf.GetRefusal().Text();
    }
    // Headers: the ORF signature is required, and IFD0 after the header.
    Made m = rawtest::Make(kOrfFiles, dir, {"--layout", "coded", "--preview", PreviewJpeg(dir)});
    {
        std::string tiff = m.file;
        tiff[2] = 42;
        tiff[3] = 0;
        rawtest::Bytes in(tiff);
        cPictORF orf;
        EXPECT_FALSE(orf.ReadHeader(&in, nullptr));
        EXPECT_EQ(orf.GetRefusal().code, kOrfNotOrf);
        EXPECT_EQ(orf.GetErrorCode(), kTiffErrHeader);
        std::string early = m.file;
        early[4] = 4;
        early[5] = early[6] = early[7] = 0;
        rawtest::Bytes in2(early);
        EXPECT_FALSE(orf.ReadHeader(&in2, nullptr));
        EXPECT_EQ(orf.GetErrorCode(), kTiffErrHeader);
    }
    // Cut at many lengths: every operation ends, with a reason on failure.
    for (size_t len = 0; len < m.file.size(); len += 1 + len / 16) {
        rawtest::Bytes in(m.file.substr(0, len));
        cPictORF orf;
        if (!orf.Load(&in)) {
            EXPECT_NE(orf.GetRefusal().code, 0) << len;
        }
        cPictDummy preview;
        i64 side = 16;
        in.Seek(0);
        orf.LoadEmbeddedPreview(&in, &preview, &side, &side);
    }
}

} // namespace
