// The Panasonic and Leica RAW decoder on files of
// tests/data/pictures/raw/rw2.py: the sensor samples it hands to the
// development must be those written (for packed blocks, those the
// generator makes from random choices, which dcraw reads alike); the model table, white balance and filter codes;
// damaged and short files end cleanly.
#include "rawtest.h"

#include "pictures/probe.h"
#include "pictures/raw/rawfamily.h"
#include "pictures/raw/rw2.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using rawtest::Made;
using rawtest::SensorCopy;

// The fixed seed makes the script's random choices repeat from run to run. The file name is also
// spelled out where the outside reader is given a path, so the two have to change together.
const rawtest::Generator kRw2Files = {"rw2.py", "in.rw2", "--size", "13"};

// Goes the way a caller does: probe the bytes, load through the decoder that probing picked, and
// compare the whole sensor array, margins included, with what the generator wrote.
TEST(Rw2, SensorSamplesAsWritten)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        u32 w, h;
    };
    // The packed cases use widths that are multiples of 14, the samples of one group: 280, 56 and
    // 42. Six rows to a strip split 20 rows into 6, 6, 6 and 2, so the last strip is a short one.
    const Case cases[] = {
        {"16-bit words", {"--layout", "words", "--model", "XYZ"}, 40, 20},
        {"16-bit words, several strips", {"--layout", "words", "--model", "XYZ", "--rows-per-strip", "6"}, 40, 20},
        {"12-bit groups with a pad byte", {"--layout", "padded", "--model", "XYZ"}, 40, 20},
        {"packed blocks, split", {"--model", "XYZ"}, 280, 60},
        {"packed blocks, whole (DMC-L10)", {"--model", "DMC-L10", "--no-split"}, 56, 20},
        {"packed blocks beside StripOffsets 0xFFFFFFFF", {"--model", "XYZ", "--strip-offsets-none"}, 42, 20},
        // One block holds 1024 groups of 14: row 51 and four groups more of
        // a sensor 280 wide.
        {"packed data ending 5 rows before the bottom", {"--model", "XYZ", "--packed-blocks", "1"}, 280, 56},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir dir;
        Made m = rawtest::Make(kRw2Files, dir, c.args, c.w, c.h);
        rawtest::Bytes in(m.file);
        PictHeaderInfo info = {};
        std::unique_ptr<cPictBase> probed(OpenPictByProbing(&in, &info));
        ASSERT_TRUE(probed);
        EXPECT_EQ(probed->GetFormatId(), kPictFormatRWL);
        EXPECT_EQ(info.hasEmbeddedPreview, 0);
        // The observer records only while it lives, so it has to exist before Load; at the end of
        // each round it puts the former one back.
        SensorCopy seen;
        // Probing has read from the stream, so it is wound back before the decoder starts again
        // from the header.
        in.Seek(0);
        ASSERT_TRUE(probed->Load(&in)) << probed->GetRefusal().Text();
        EXPECT_TRUE(seen.samples == m.sensor);
        cPictDummy preview;
        i64 side = 32;
        // These files carry no preview: the header said so above, and asking for one must fail
        // rather than give an empty picture.
        in.Seek(0);
        EXPECT_FALSE(probed->LoadEmbeddedPreview(&in, &preview, &side, &side));
    }
}

// dcraw on packed blocks of a model it knows (LibRaw does not open these
// files).
TEST(Rw2, DcrawAgreesOnPackedBlocks)
{
    KV_REQUIRE_PEER("dcraw");
    const u32 w = 280, h = 40;
    kvtest::TempDir dir;
    Made m = rawtest::Make(kRw2Files, dir, {"--model", "DMC-GH4"}, w, h);
    // This checks the generator rather than our decoder: dcraw must read the samples that the
    // other tests take as the truth.
    rawtest::ExpectPeersReadSensor(dir, dir.file("in.rw2"), w, h, m.sensor, false);
}

// DMC-GH4 is found in the table only with its closing 0 byte, while DC-G95 is found without it
// too. A model that is not found keeps the full area, black 0 and the filter from the file.
TEST(Rw2, ModelTableBalanceAndFilter)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        RawActiveArea area;
        u32 black;
        double m[4]; // as the demosaic receives them
        int colours[4];
    };
    // The levels 384 and 512 are taken over 256, giving red 1.5 and blue 2 beside green 1.
    // Dividing by red yields 1, 1 / 1.5, 2 / 1.5 and 1 / 1.5, in the order red, green, blue,
    // green. Tags 400, 200 and 300 are likewise divided by 400.
    const double third = 1 / 1.5;
    const Case cases[] = {
        {"DMC-GH4", {"--model", "DMC-GH4"}, {0, 181, 0, 0}, 90, {1, 1, 1, 1}, {0, 1, 1, 2}},
        {"DMC-GH4 without its 0 byte",
         {"--model", "DMC-GH4", "--model-no-nul"},
         {0, 0, 0, 0},
         0,
         {1, 1, 1, 1},
         {0, 1, 1, 2}},
        {"DC-G95 without its 0 byte",
         {"--model", "DC-G95", "--model-no-nul"},
         {0, 63, 0, 0},
         96,
         {1, 1, 1, 1},
         {0, 1, 1, 2}},
        {"DMC-G80", {"--model", "DMC-G80"}, {0, 195, 0, 0}, 96, {1, 1, 1, 1}, {0, 1, 1, 2}},
        {"V-LUX 1", {"--model", "V-LUX 1"}, {2, 14, 0, 3}, 0, {1, 1, 1, 1}, {0, 1, 1, 2}},
        {"levels 17 and 18",
         {"--model", "XYZ", "--wb-levels", "384", "512"},
         {0, 0, 0, 0},
         0,
         {1, third, 2 * third, third},
         {0, 1, 1, 2}},
        {"tags 36 to 38",
         {"--model", "XYZ", "--wb", "400", "200", "300"},
         {0, 0, 0, 0},
         0,
         {1, 0.5, 0.75, 0.5},
         {0, 1, 1, 2}},
        {"DMC-GX80 scales blue",
         {"--model", "DMC-GX80", "--wb", "400", "200", "500"},
         {0, 207, 0, 0},
         120,
         {1, 0.5, 370.0 / 400, 0.5},
         {0, 1, 1, 2}},
        {"filter code 2", {"--model", "XYZ", "--cfa", "2"}, {0, 0, 0, 0}, 0, {1, 1, 1, 1}, {1, 0, 2, 1}},
        {"filter code 3", {"--model", "XYZ", "--cfa", "3"}, {0, 0, 0, 0}, 0, {1, 1, 1, 1}, {1, 2, 0, 1}},
        {"filter code 4", {"--model", "XYZ", "--cfa", "4"}, {0, 0, 0, 0}, 0, {1, 1, 1, 1}, {2, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir dir;
        // The width leaves room for the widest margin in the cases: 280 - 207 = 73 columns remain
        // for DMC-GX80.
        Made m = rawtest::Make(kRw2Files, dir, c.args, 280, 40);
        rawtest::Bytes in(m.file);
        cPictRWL rwl;
        PictHeaderInfo info = {};
        ASSERT_TRUE(rwl.ReadHeader(&in, &info)) << rwl.GetRefusal().Text();
        // ReadHeader already takes the margins off, so its size must equal the one after Load.
        EXPECT_EQ(info.width, 280 - (i64)c.area.left - c.area.right);
        EXPECT_EQ(info.height, 40 - (i64)c.area.top - c.area.bottom);
        SensorCopy seen;
        in.Seek(0);
        ASSERT_TRUE(rwl.Load(&in)) << rwl.GetRefusal().Text();
        EXPECT_EQ(rwl.Area().left, c.area.left);
        EXPECT_EQ(rwl.Area().right, c.area.right);
        EXPECT_EQ(rwl.Area().top, c.area.top);
        EXPECT_EQ(rwl.Area().bottom, c.area.bottom);
        EXPECT_EQ(seen.black, c.black);
        EXPECT_EQ(rwl.GetWidth(), info.width);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(seen.multipliers[i], c.m[i], 1e-12) << i;
            EXPECT_EQ(seen.colours[i], c.colours[i]) << i;
        }
    }
}

TEST(Rw2, DamagedFilesRefused)
{
    kvtest::TempDir dir;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // Whether ReadHeader still succeeds; where it does, the damage shows only once Load
        // reaches the filter or the sample data. Load must fail in each case, with the code below.
        bool header;
        i32 code;
    };
    // 40 x 20 samples of 2 bytes are 1600 bytes, so a count of 1602 is one sample too many. A
    // count of 2^32 - 1 added to the strip's offset in 32 bits would wrap to just before the
    // offset and seem to fit.
    const Case cases[] = {
        {"big-endian mark", {"--mm"}, false, kRwlNotRwl},
        {"packed data ending 8 rows before the bottom",
         {"--model", "XYZ", "--packed-blocks", "1"},
         true,
         kRwlShortData},
        {"filter code 5", {"--model", "XYZ", "--cfa", "5"}, true, kRwlBadFilter},
        {"white balance 0", {"--model", "XYZ", "--wb", "0", "256", "256"}, false, kRwlBadTiff},
        {"strip longer than its rows",
         {"--layout", "words", "--model", "XYZ", "--set-count", "1602"},
         true,
         kRwlTooLong},
        {"strip offset past the end", {"--layout", "words", "--offset-past-end"}, true, kRwlOutside},
        {"byte count 2^32 - 1", {"--layout", "words", "--set-count", "4294967295"}, true, kRwlOutside},
        {"raw data offset past the end", {"--offset-past-end"}, false, kRwlBadTiff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The size hangs on --layout being the first argument. For the packed case, one block
        // fills 51 rows of 280, which leaves 8 of 59 rows short; the 5 missing of 56 rows in the
        // first test are still accepted.
        Made m = rawtest::Make(kRw2Files, dir, c.args, c.args[0] == "--layout" ? 40 : 280,
                               c.args[0] == "--layout" ? 20 : 59);
        rawtest::Bytes in(m.file);
        cPictRWL rwl;
        EXPECT_EQ(rwl.ReadHeader(&in, nullptr), c.header) << rwl.GetRefusal().Text();
        in.Seek(0);
        EXPECT_FALSE(rwl.Load(&in));
        EXPECT_EQ(rwl.GetRefusal().code, c.code) << rwl.GetRefusal().Text();
    }
    // Cut at many lengths: every operation ends, with a reason on failure.
    for (const char* layout : {"packed", "padded"}) {
        Made m = rawtest::Make(kRw2Files, dir, {"--layout", layout}, 70, 8);
        // Tries each length up to 8 and then strides of about an eighth, so the cuts are densest
        // in the header.
        for (size_t len = 0; len < m.file.size(); len += 1 + len / 8) {
            rawtest::Bytes in(m.file.substr(0, len));
            cPictRWL rwl;
            // A cut file may still load, since some missing rows are tolerated; only a failure has
            // to name its reason.
            if (!rwl.Load(&in)) {
                EXPECT_NE(rwl.GetRefusal().code, 0) << len;
            }
        }
    }
}

} // namespace
