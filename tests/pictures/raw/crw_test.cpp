// The Canon CRW decoder on files of tests/data/pictures/raw/crw.py: the
// sensor array must be the samples encoded with each code variant, with
// and without the low-bits block, in both byte orders; dcraw must read the
// files without the block as written; the white balance, levels and the
// four-colour sensors develop as the format says; the compressed stream's
// rules hold on streams made bit by bit; damaged files end with a reason.
#include "rawtest.h"

#include "base/byteorder.h"
#include "pictures/probe.h"
#include "pictures/raw/crw.h"
#include "pictures/raw/rawfamily.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using rawtest::Made;
using rawtest::SensorCopy;

const rawtest::Generator kCrwFiles = {"crw.py", "in.crw", "--sensor", nullptr};

TEST(Crw, SensorSamplesAsEncoded)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        u32 w, h;
        u32 pw, ph;
        u32 black, white;
        bool lowBits;
    };
    const Case cases[] = {
        {"variant 0", {"--table", "0"}, 64, 48, 64, 48, 0, 1023, false},
        {"variant 1", {"--table", "1"}, 64, 48, 64, 48, 0, 1023, false},
        {"variant 2", {"--table", "2"}, 64, 48, 64, 48, 0, 1023, false},
        {"table 7 is variant 2", {"--table", "7"}, 64, 48, 64, 48, 0, 1023, false},
        {"big-endian heaps", {"--order", "MM", "--table", "1"}, 64, 48, 64, 48, 0, 1023, false},
        {"low bits, 0x80000168", {"--lowbits", "--model-id", "0x80000168"}, 64, 48, 64, 48, 128, 4000, true},
        {"low bits, 0x1668000, variant 2",
         {"--lowbits", "--model-id", "0x1668000", "--table", "2"},
         64,
         48,
         64,
         48,
         128,
         4000,
         true},
        {"low bits, 0x1140000, big-endian",
         {"--lowbits", "--model-id", "0x1140000", "--order", "MM"},
         64,
         48,
         64,
         48,
         0,
         4095,
         true},
        {"borders", {"--border", "6", "4", "--image", "50", "40"}, 64, 48, 50, 40, 0, 1023, false},
        {"sample count not a multiple of 64, low bits",
         {"--lowbits", "--model-id", "0x1210000"},
         30,
         7,
         30,
         7,
         0,
         4095,
         true},
        {"rows of zero differences", {"--flat", "--lowbits", "--model-id", "0x1210000"}, 40, 8, 40, 8, 0, 4095, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir dir;
        Made m = rawtest::Make(kCrwFiles, dir, c.args, c.w, c.h);
        ASSERT_EQ(m.sensor.size(), (size_t)c.w * c.h);
        rawtest::Bytes in(m.file);
        PictHeaderInfo info = {};
        std::unique_ptr<cPictBase> probed(OpenPictByProbing(&in, &info));
        ASSERT_TRUE(probed) << ThreadRefusal().Text();
        EXPECT_EQ(probed->GetFormatId(), kPictFormatCRW);
        EXPECT_EQ(info.width, c.pw);
        EXPECT_EQ(info.height, c.ph);
        EXPECT_EQ(info.hasEmbeddedPreview, 0);
        SensorCopy seen;
        in.Seek(0);
        ASSERT_TRUE(probed->Load(&in)) << probed->GetRefusal().Text();
        EXPECT_EQ(seen.width, c.w);
        EXPECT_EQ(seen.height, c.h);
        EXPECT_TRUE(seen.samples == m.sensor);
        EXPECT_EQ(seen.black, c.black);
        EXPECT_EQ(seen.white, c.white);
        EXPECT_EQ(static_cast<cPictCRW*>(probed.get())->HasLowBits(), c.lowBits);
        EXPECT_EQ(probed->GetWidth(), c.pw);
        EXPECT_EQ(probed->GetHeight(), c.ph);
        EXPECT_TRUE(probed->Is16Bit());
        ASSERT_TRUE(probed->GetPixels64Ptr());
        if (c.name[0] == 'r') {
            for (u16 s : seen.samples)
                ASSERT_EQ(s, 2048);
        }
    }
}

// dcraw finds the coded stream 540 bytes into the file, as these files
// have it, and reads every variant the same. (It takes a low-bits block
// from the start of the raw data record, where these files do not keep
// it, so those files are not compared.)
TEST(Crw, DcrawReadsTheSameSamples)
{
    KV_REQUIRE_PEER("dcraw");
    const std::vector<std::string> forms[] = {
        {"--table", "0"}, {"--table", "1"}, {"--table", "2"}, {"--border", "4", "2"}};
    for (const auto& form : forms) {
        SCOPED_TRACE(form[0] + " " + form[1]);
        kvtest::TempDir dir;
        // Large enough that dcraw's look for the low-bits block sees only
        // coded data in its first 16 KiB.
        const u32 w = 160, h = 120;
        Made m = rawtest::Make(kCrwFiles, dir, form, w, h);
        std::string out, err;
        ASSERT_EQ(kvtest::Run({"/bin/sh", "-c",
                               "dcraw -D -4 -T -c \"$1\" > \"$2\" && /usr/bin/python3 -c 'import sys, tifffile; "
                               "a = tifffile.imread(sys.argv[1]); print(a.shape[1], a.shape[0]); "
                               "open(sys.argv[2], \"wb\").write(a.astype(\"<u2\").tobytes())' \"$2\" \"$3\"",
                               "sh", dir.file("in.crw"), dir.file("dcraw.tiff"), dir.file("dcraw.raw")},
                              "", &out, &err),
                  0)
            << err;
        u32 dw = 0, dh = 0;
        ASSERT_EQ(sscanf(out.c_str(), "%u %u", &dw, &dh), 2);
        const std::vector<u16> d = rawtest::ReadU16(dir.file("dcraw.raw"));
        ASSERT_EQ(d.size(), (size_t)dw * dh);
        bool same = true;
        for (u32 y = 0; y < dh; ++y)
            for (u32 x = 0; x < dw; ++x)
                same = same && d[y * dw + x] == m.sensor[y * w + x];
        EXPECT_TRUE(same) << "dcraw's sensor differs";
        SensorCopy seen;
        rawtest::Bytes in(m.file);
        cPictCRW crw;
        ASSERT_TRUE(crw.Load(&in)) << crw.GetRefusal().Text();
        EXPECT_TRUE(seen.samples == m.sensor);
    }
}

// Which white-balance entry is read and the multipliers it gives:
// WB[c] s / min over the non-zero levels, green repeated; a balance with a
// colour at 0 is none (every multiplier s).
TEST(Crw, WhiteBalance)
{
    const double s = 65535.0 / 1023;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        double levels[4];
    };
    const Case cases[] = {
        {"index 14 reads entry 1", {"--wb-index", "14", "--wb", "600", "400", "500", "410"}, {600, 400, 500, 410}},
        {"index 12 reads entry 6", {"--wb-index", "12", "--wb", "300", "600", "400", "420"}, {300, 600, 400, 420}},
        {"index 3 reads entry 3", {"--wb-index", "3", "--wb", "700", "500", "650", "505"}, {700, 500, 650, 505}},
        {"index 3 in a 20-byte record reads entry 0",
         {"--wb-index", "3", "--wb-record-bytes", "20", "--wb", "610", "420", "530", "430"},
         {610, 420, 530, 430}},
        {"no record: the default levels", {"--no-wb"}, {84, 52, 51, 65}},
        {"a zero level", {"--wb", "600", "0", "500", "410"}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir dir;
        Made m = rawtest::Make(kCrwFiles, dir, c.args, 32, 16);
        SensorCopy seen;
        rawtest::Bytes in(m.file);
        cPictCRW crw;
        ASSERT_TRUE(crw.Load(&in)) << crw.GetRefusal().Text();
        double want[4];
        if (c.levels[0] == 0) {
            for (double& w : want)
                w = s;
        } else {
            double min = c.levels[0];
            for (double l : c.levels)
                min = l < min ? l : min;
            const double f[4] = {c.levels[0], c.levels[1], c.levels[2], c.levels[1]};
            for (int i = 0; i < 4; ++i)
                want[i] = f[i] * s / min;
        }
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(seen.multipliers[i], want[i], 1e-9) << "multiplier " << i;
    }
}

TEST(Crw, FourColourSensor)
{
    for (const char* id : {"0x3010000", "0x4040000"}) {
        SCOPED_TRACE(id);
        kvtest::TempDir dir;
        Made m = rawtest::Make(kCrwFiles, dir, {"--model-id", id}, 48, 32);
        SensorCopy seen;
        rawtest::Bytes in(m.file);
        cPictCRW crw;
        ASSERT_TRUE(crw.Load(&in)) << crw.GetRefusal().Text();
        EXPECT_TRUE(seen.samples == m.sensor);
        const int colours[4] = {kCfaGreen, kCfaBlue, kCfaFourth, kCfaRed};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(seen.colours[i], colours[i]);
            EXPECT_EQ(seen.multipliers[i], 1.0);
        }
        EXPECT_EQ(seen.black, 0u);
        ASSERT_TRUE(crw.GetPixels64Ptr());
    }
}

// Streams written bit by bit with the variant-0 codes: first value 0x00
// is 11110 and 0x03 is 010; later value 0x03 is 00 and the end of a block
// (0x00) is 111111011.
std::string Pack(const std::string& bits)
{
    std::string out;
    for (size_t i = 0; i < bits.size(); i += 8) {
        std::string byte = bits.substr(i, 8);
        byte.resize(8, '0');
        out += (char)std::stoi(byte, nullptr, 2);
    }
    return out;
}

TEST(Crw, CompressedStream)
{
    struct Case {
        const char* name;
        std::string bits;
        std::string lowBlock;
        i64 count;
        u32 row;
        std::vector<u16> want; // the first samples
        bool ok;
    };
    const std::string zeros = "11110"
                              "111111011";
    const std::string values = "010"
                               "010"
                               "00"
                               "110"
                               "111111011";
    const Case cases[] = {
        {"zero first value, then the end of the block", zeros, "", 64, 64, {512, 512, 512, 512}, true},
        {"values -5 and 6, each parity summing on", values, "", 64, 64, {507, 518, 507, 518}, true},
        {"a second row restarts from 512", values + values, "", 128, 32, {507, 518, 507, 518}, true},
        {"low bits 0xE4 add 0, 1, 2 and 3",
         zeros,
         std::string(1, '\xE4') + std::string(15, '\0'),
         64,
         64,
         {2048, 2049, 2050, 2051, 2048},
         true},
        {"the stream ends inside a value",
         "010"
         "01",
         "",
         64,
         64,
         {},
         false},
        {"the stream ends before the second block", zeros, "", 128, 128, {}, false},
        {"no samples", "", "", 0, 64, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string data = c.lowBlock + Pack(c.bits);
        rawtest::Bytes in(data);
        cPictCRW crw;
        crw.SetLowBits(!c.lowBlock.empty());
        std::vector<u16> out((size_t)c.count + 1, 0xBEEF);
        EXPECT_EQ(crw.DecompressRaw(&in, out.data(), c.count, c.row, 0), c.ok);
        for (size_t i = 0; i < c.want.size(); ++i)
            EXPECT_EQ(out[i], c.want[i]) << i;
        EXPECT_EQ(out[(size_t)c.count], 0xBEEF) << "written past the count";
    }
    // A row of 32 samples repeats the block's second half from 512 again.
    {
        const std::string data = Pack(values);
        rawtest::Bytes in(data);
        cPictCRW crw;
        std::vector<u16> out(64);
        ASSERT_TRUE(crw.DecompressRaw(&in, out.data(), 64, 32, 0));
        EXPECT_EQ(out[32], 512);
        EXPECT_EQ(out[33], 512);
    }
}

TEST(Crw, Preview)
{
    KV_REQUIRE_PEER("convert-im6.q16");
    kvtest::TempDir dir;
    std::string out, err;
    ASSERT_EQ(
        kvtest::Run({"convert-im6.q16", "-size", "48x32", "gradient:red-blue", dir.file("p.jpg")}, "", &out, &err), 0)
        << err;
    Made m = rawtest::Make(kCrwFiles, dir, {"--preview", dir.file("p.jpg")}, 32, 16);
    rawtest::Bytes in(m.file);
    cPictCRW crw;
    PictHeaderInfo info = {};
    ASSERT_TRUE(crw.ReadHeader(&in, &info));
    EXPECT_EQ(info.hasEmbeddedPreview, 1);
    cPictDummy preview;
    i64 side = 8;
    ASSERT_TRUE(crw.LoadEmbeddedPreview(&in, &preview, &side, &side)) << crw.GetRefusal().Text();
    EXPECT_EQ(preview.GetWidth(), 48);
    EXPECT_EQ(preview.GetHeight(), 32);
    Made none = rawtest::Make(kCrwFiles, dir, {}, 32, 16);
    rawtest::Bytes in2(none.file);
    EXPECT_FALSE(crw.LoadEmbeddedPreview(&in2, &preview, nullptr, nullptr));
    EXPECT_EQ(crw.GetRefusal().code, kCrwNoPreview);
}

// The directory of the root heap: its offset in the last four bytes, the
// record count there.
u32 RootDirectory(const std::string& f)
{
    return LoadLE32((const u8*)f.data() + f.size() - 4) + 26;
}

TEST(Crw, DamagedFilesRefused)
{
    kvtest::TempDir dir;
    const struct {
        const char* name;
        std::vector<std::string> args;
        i32 code;
    } cases[] = {
        {"model id in the heap", {"--model-id-in-heap"}, kCrwBadHeap},
        {"model id 0", {"--model-id", "0"}, kCrwMissing},
        {"picture larger than the sensor less its borders", {"--border", "4", "2", "--image", "62", "46"}, kCrwBadArea},
        {"data offset past the raw data", {"--decoder-offset", "100000"}, kCrwOutside},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Made m = rawtest::Make(kCrwFiles, dir, c.args, 64, 48);
        rawtest::Bytes in(m.file);
        cPictCRW crw;
        EXPECT_FALSE(crw.Load(&in));
        EXPECT_EQ(crw.GetRefusal().code, c.code) << crw.GetRefusal().Text();
        EXPECT_STRNE(crw.GetRefusal().Text(), "");
        EXPECT_FALSE(crw.GetPixels64Ptr());
    }
    Made m = rawtest::Make(kCrwFiles, dir, {"--lowbits", "--model-id", "0x1210000"}, 64, 48);
    const u32 dirAt = RootDirectory(m.file);
    const struct {
        const char* name;
        size_t at; // from the end when above the size
        u32 bytes;
        u32 value;
        i32 code;
    } patches[] = {
        {"byte-order mark neither II nor MM", 0, 2, 0x4D49, kPictNotThisFormat},
        {"no HEAPCCDR", 6, 4, 0x50414548u + 1, kPictNotThisFormat},
        {"header length past the end", 2, 4, 0xFFFFFFF0u, kCrwOutside},
        {"directory offset past the heap", m.file.size() - 4, 4, 0xFFFFFFF0u, kCrwBadHeap},
        {"directory count 65535", dirAt, 2, 65535, kCrwBadHeap},
        {"directory count 0", dirAt, 2, 0, kCrwBadHeap},
        {"raw data offset past the heap", dirAt + 2 + 6, 4, 0xFFFFFF00u, kCrwBadHeap},
        {"raw data size 2^32 - 1", dirAt + 2 + 2, 4, 0xFFFFFFFFu, kCrwBadHeap},
        {"record location 2", dirAt + 2, 2, 0x8000 | 0x2005, kCrwBadHeap},
        {"record data type 7", dirAt + 2, 2, 0x3805, kCrwBadHeap},
    };
    for (const auto& p : patches) {
        SCOPED_TRACE(p.name);
        std::string bad = m.file;
        if (p.bytes == 2)
            StoreLE16((u8*)&bad[p.at], (u16)p.value);
        else
            StoreLE32((u8*)&bad[p.at], p.value);
        rawtest::Bytes in(bad);
        cPictCRW crw;
        EXPECT_FALSE(crw.Load(&in));
        EXPECT_EQ(crw.GetRefusal().code, p.code) << crw.GetRefusal().Text();
        EXPECT_FALSE(crw.GetPixels64Ptr());
    }
    // A sensor above the pixel cap is refused before its array is made.
    {
        Made big = rawtest::Make(kCrwFiles, dir, {"--border", "0", "0"}, 64, 48);
        std::string bad = big.file;
        const std::string record = std::string("\x0e\x00\x40\x00\x30\x00", 6);
        const size_t at = bad.find(record);
        ASSERT_NE(at, std::string::npos);
        StoreLE16((u8*)&bad[at + 2], 65535);
        StoreLE16((u8*)&bad[at + 4], 65535);
        rawtest::Bytes in(bad);
        cPictCRW crw;
        EXPECT_FALSE(crw.Load(&in));
        EXPECT_EQ(crw.GetRefusal().code, kCrwTooLarge);
    }
    // A sensor within the cap whose data has fewer than two bits a block of
    // 64 samples is refused before its array is made: a sensor record of
    // 16000 x 16000 over the data of 64 x 48, and a fuzzing finding of
    // 1188 bytes.
    {
        Made small = rawtest::Make(kCrwFiles, dir, {"--border", "0", "0"}, 64, 48);
        std::string bad = small.file;
        const std::string record = std::string("\x0e\x00\x40\x00\x30\x00", 6);
        const size_t at = bad.find(record);
        ASSERT_NE(at, std::string::npos);
        StoreLE16((u8*)&bad[at + 2], 16000);
        StoreLE16((u8*)&bad[at + 4], 16000);
        for (const std::string& file :
             {bad, kvtest::ReadFile(rawtest::DataDir() + "/crw-findings/sensor-beyond-data.crw")}) {
            rawtest::Bytes in(file);
            cPictCRW crw;
            EXPECT_FALSE(crw.Load(&in));
            EXPECT_EQ(crw.GetRefusal().code, kCrwBadData);
            EXPECT_STREQ(crw.GetRefusal().Text(), "the sensor data is too short for the sensor");
            EXPECT_FALSE(crw.GetPixels64Ptr());
        }
    }
    // Cut anywhere: never a crash, and no picture.
    for (size_t len = 0; len < m.file.size(); len += 11) {
        rawtest::Bytes in(m.file.substr(0, len));
        cPictCRW crw;
        EXPECT_FALSE(crw.Load(&in)) << "cut at " << len;
        EXPECT_FALSE(crw.GetPixels64Ptr());
    }
    // A stream closed during the development stops it.
    for (long after : {0L, 5L}) {
        rawtest::Bytes in(m.file, after);
        cPictCRW crw;
        EXPECT_FALSE(crw.Load(&in));
        EXPECT_FALSE(crw.GetPixels64Ptr());
    }
}

} // namespace
