// The Pentax RAW decoder on files of tests/data/pictures/raw/pef.py: the
// sensor samples it hands to the development must be those written in
// every layout and byte order; dcraw and LibRaw read the packed and
// Huffman-coded forms as written; the maker note's crop, white balance and
// tables, and the colour filter, are as the format gives them; damaged
// files end with a reason.
#include "rawtest.h"

#include "pictures/probe.h"
#include "pictures/raw/pef.h"
#include "pictures/raw/rawfamily.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using rawtest::Made;
using rawtest::SensorCopy;

// Has pef.py write small Pentax files, decodes them with cPictPEF and compares the outcome with
// what the generator wrote. A case is a list of generator arguments plus the expected results;
// Make returns the file's bytes and its sensor samples, and a rawtest::Bytes stream feeds those
// bytes to the decoder. The samples are caught on their way to the development by a SensorCopy,
// which has to exist before Load runs. A stream that one operation has read goes back to 0 before
// the next.
const rawtest::Generator kPefFiles = {"pef.py", "in.pef", "--size", "3"};

// Takes the whole road through the probe chain rather than naming cPictPEF, so a file that another
// format claims fails here too. Size and preview flag are checked from the probe alone, before any
// pixels are loaded.
TEST(Pef, SensorSamplesAsWritten)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        u32 w, h;
    };
    // Sizes are chosen for their remainders: 17 x 9 gives 153 samples, so 12-bit packing ends on
    // half a byte, and 20 rows in strips of 6 leave a last strip of 2 rows.
    const Case cases[] = {
        {"packed, big-endian", {}, 40, 20},
        {"packed, little-endian", {"--order", "II"}, 40, 20},
        {"packed, odd sample count", {}, 17, 9},
        {"packed, several strips", {"--rows-per-strip", "6"}, 40, 20},
        {"uncompressed, big-endian", {"--compression", "1"}, 24, 10},
        {"uncompressed, little-endian, 14 bits", {"--compression", "1", "--order", "II", "--bits", "14"}, 24, 10},
        {"Huffman, big-endian", {"--compression", "65535"}, 40, 20},
        {"Huffman, little-endian, several strips",
         {"--compression", "65535", "--order", "II", "--rows-per-strip", "7"},
         38,
         19},
        {"Huffman table in a long 0x022A", {"--compression", "65535", "--table-long"}, 40, 20},
        {"Huffman table in a short 0x022A", {"--compression", "65535", "--table-tag", "0x022A"}, 40, 20},
        {"Ricoh: maker note 10 bytes in, 0x0220 passed over for 0x022A",
         {"--compression", "65535", "--make", "RICOH IMAGING", "--table-tag", "0x022A"},
         40,
         20},
        {"no byte counts", {"--compression", "65535", "--no-byte-counts"}, 40, 20},
        {"Exif IFD that points at itself", {"--exif-loop"}, 40, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir dir;
        Made m = rawtest::Make(kPefFiles, dir, c.args, c.w, c.h);
        rawtest::Bytes in(m.file);
        PictHeaderInfo info = {};
        std::unique_ptr<cPictBase> probed(OpenPictByProbing(&in, &info));
        ASSERT_TRUE(probed);
        EXPECT_EQ(probed->GetFormatId(), kPictFormatPEF);
        EXPECT_EQ(info.width, c.w);
        EXPECT_EQ(info.height, c.h);
        EXPECT_EQ(info.hasEmbeddedPreview, 0);
        // Nothing passes this object to Load, yet Load fills it, so it must be declared before the
        // call.
        SensorCopy seen;
        // Probing has already read from the stream, and Load is given the file from its first
        // byte.
        in.Seek(0);
        ASSERT_TRUE(probed->Load(&in)) << probed->GetRefusal().Text();
        EXPECT_TRUE(seen.samples == m.sensor);
        EXPECT_EQ(probed->GetWidth(), c.w);
        EXPECT_EQ(probed->GetHeight(), c.h);
    }
}

// dcraw and LibRaw on a big-endian packed K10D file and on Huffman-coded
// files in both byte orders.
TEST(Pef, OutsideReadersAgree)
{
    KV_REQUIRE_PEER("dcraw");
    KV_REQUIRE_PEER("unprocessed_raw");
    const u32 w = 64, h = 32;
    const std::vector<std::string> forms[] = {
        {"--compression", "32773"}, {"--compression", "65535"}, {"--compression", "65535", "--order", "II"}};
    for (const auto& form : forms) {
        // form[1] is the compression value; a third element is present only in the form that also
        // sets the byte order.
        SCOPED_TRACE(form[1] + (form.size() > 2 ? " II" : ""));
        kvtest::TempDir dir;
        Made m = rawtest::Make(kPefFiles, dir, form, w, h);
        rawtest::ExpectPeersReadSensor(dir, dir.file("in.pef"), w, h, m.sensor, true);
    }
}

// The maker note's crop and white balance, the reported size, and the
// colour filter from the Exif CFAPattern.
TEST(Pef, CropBalanceAndFilter)
{
    // Scale from 12-bit samples to the 16-bit range, about 16.004. Without a white balance all
    // four multipliers are this number.
    const double s = 65535.0 / 4095.0;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // In the order left, right, top, bottom: counts of columns and rows cut from each side,
        // not coordinates.
        RawActiveArea area;
        // The size ReadHeader reports. It follows the maker note's raw size where there is one; an
        // area offset alone leaves it at 40 x 20 although the loaded picture is 36 x 18.
        i64 infoW, infoH;
        // Red, first green, blue, second green. Balance 500 256 260 400 gives s * 500 / 256 for
        // red and s * 400 / 256 for blue; both greens stay at s, so the 260 has no effect.
        double m[4];
        // Colour of each cell of the 2 x 2 pattern, row by row, with 0 red, 1 green and 2 blue.
        int colours[4];
    };
    // Offset 3, 3 becomes left 4 and top 2. A raw size of 30 x 14 then leaves 40 - 4 - 30 = 6
    // columns on the right and 20 - 2 - 14 = 4 rows at the bottom; 36 x 18 leaves none.
    const Case cases[] = {
        {"nothing", {}, {0, 0, 0, 0}, 40, 20, {s, s, s, s}, {0, 1, 1, 2}},
        {"area offset rounds left up and top down",
         {"--area-offset", "3", "3"},
         {4, 0, 2, 0},
         40,
         20,
         {s, s, s, s},
         {0, 1, 1, 2}},
        {"raw size within the sensor",
         {"--area-offset", "3", "3", "--raw-size", "30", "14"},
         {4, 6, 2, 4},
         30,
         14,
         {s, s, s, s},
         {0, 1, 1, 2}},
        {"raw size filling the rest",
         {"--area-offset", "3", "3", "--raw-size", "36", "18"},
         {4, 0, 2, 0},
         36,
         18,
         {s, s, s, s},
         {0, 1, 1, 2}},
        {"white balance",
         {"--wb", "500", "256", "260", "400"},
         {0, 0, 0, 0},
         40,
         20,
         {s * 500 / 256, s, s * 400 / 256, s},
         {0, 1, 1, 2}},
        {"white balance with a zero green is none",
         {"--wb", "500", "0", "260", "400"},
         {0, 0, 0, 0},
         40,
         20,
         {s, s, s, s},
         {0, 1, 1, 2}},
        {"other pattern", {"--cfa", "1021"}, {0, 0, 0, 0}, 40, 20, {s, s, s, s}, {1, 0, 2, 1}},
        {"little-endian dimension places in a big-endian file",
         {"--cfa", "2110", "--cfa-le-bytes"},
         {0, 0, 0, 0},
         40,
         20,
         {s, s, s, s},
         {2, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir dir;
        Made m = rawtest::Make(kPefFiles, dir, c.args);
        rawtest::Bytes in(m.file);
        cPictPEF pef;
        PictHeaderInfo info = {};
        ASSERT_TRUE(pef.ReadHeader(&in, &info)) << pef.GetRefusal().Text();
        EXPECT_EQ(info.width, c.infoW);
        EXPECT_EQ(info.height, c.infoH);
        SensorCopy seen;
        in.Seek(0);
        ASSERT_TRUE(pef.Load(&in)) << pef.GetRefusal().Text();
        EXPECT_EQ(seen.area.left, c.area.left);
        EXPECT_EQ(seen.area.right, c.area.right);
        EXPECT_EQ(seen.area.top, c.area.top);
        EXPECT_EQ(seen.area.bottom, c.area.bottom);
        // Make was given no size, so 40 and 20 here and in the table must match the size it uses
        // by default.
        EXPECT_EQ(pef.GetWidth(), 40 - (i64)c.area.left - c.area.right);
        EXPECT_EQ(pef.GetHeight(), 20 - (i64)c.area.top - c.area.bottom);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(seen.multipliers[i], c.m[i], 1e-9) << i;
            EXPECT_EQ(seen.colours[i], c.colours[i]) << i;
        }
    }
}

TEST(Pef, EmbeddedPreview)
{
    KV_REQUIRE_PEER("convert-im6.q16");
    kvtest::TempDir dir;
    std::string out, err;
    ASSERT_EQ(
        kvtest::Run({"convert-im6.q16", "-size", "48x32", "gradient:red-blue", dir.file("p.jpg")}, "", &out, &err), 0)
        << err;
    for (const char* order : {"MM", "II"}) {
        SCOPED_TRACE(order);
        Made m = rawtest::Make(kPefFiles, dir, {"--order", order, "--preview", dir.file("p.jpg")});
        rawtest::Bytes in(m.file);
        PictHeaderInfo info = {};
        std::unique_ptr<cPictBase> probed(OpenPictByProbing(&in, &info));
        ASSERT_TRUE(probed);
        EXPECT_EQ(probed->GetFormatId(), kPictFormatPEF);
        EXPECT_EQ(info.hasEmbeddedPreview, 1);
        cPictDummy preview;
        // One variable serves as both the width and the height of the box, so the 48 x 32 preview
        // is fitted into 24 x 24 and comes out 24 x 16. It is declared inside the loop so that
        // each byte order starts from 24 again.
        i64 side = 24;
        in.Seek(0);
        ASSERT_TRUE(probed->LoadEmbeddedPreview(&in, &preview, &side, &side)) << probed->GetRefusal().Text();
        EXPECT_EQ(preview.GetWidth(), 24);
        EXPECT_EQ(preview.GetHeight(), 16);
    }
    // Without a preview the call must fail with its own code, not just return false.
    Made m = rawtest::Make(kPefFiles, dir, {});
    rawtest::Bytes in(m.file);
    cPictPEF pef;
    cPictDummy preview;
    i64 side = 100;
    EXPECT_FALSE(pef.LoadEmbeddedPreview(&in, &preview, &side, &side));
    EXPECT_EQ(pef.GetRefusal().code, kPefNoPreview);
}

TEST(Pef, DamagedFilesRefused)
{
    kvtest::TempDir dir;
    // The first code length sits at index 3, after the compression pair and the option name. The
    // second list relies on that place when it swaps the 0 for 40, so the two cases differ in one
    // length only.
    const std::vector<std::string> lengths0 = {
        "--compression", "65535", "--lengths", "0", "3", "3", "3", "3", "3", "4", "5", "6", "7", "8", "9", "10"};
    std::vector<std::string> lengths40 = lengths0;
    lengths40[3] = "40";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool header; // ReadHeader still succeeds
        i32 code;
    };
    // The header column shows where a fault is noticed: maker, DNG version and Huffman lengths
    // already stop ReadHeader, while a missing table and wrong strips stop Load. The 800 samples
    // take 1200 bytes packed and 1600 as 16-bit words, so 900 fits neither. A count of 99 is one
    // below 800 / 8 = 100 and must give kPefShortData, though it does not match the rows either.
    const Case cases[] = {
        {"another maker", {"--make", "NIKON"}, false, kPefNotPef},
        {"DNG version", {"--dng"}, false, kPefNotPef},
        {"Huffman length 0", lengths0, false, kPefBadTiff},
        {"Huffman length 40", lengths40, false, kPefBadTiff},
        {"Huffman strip without table", {"--compression", "65535", "--no-table"}, true, kPefNoTable},
        {"strip offset past the end", {"--offset-past-end"}, true, kPefOutside},
        {"byte count 2^32 - 1", {"--set-count", "4294967295"}, true, kPefOutside},
        {"packed byte count not the rows'", {"--set-count", "900"}, true, kPefBadLayout},
        {"uncompressed byte count not the rows'",
         {"--bits", "14", "--compression", "1", "--set-count", "900"},
         true,
         kPefBadLayout},
        {"strips of fewer bytes than an eighth of the samples", {"--set-count", "99"}, true, kPefShortData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Made m = rawtest::Make(kPefFiles, dir, c.args);
        rawtest::Bytes in(m.file);
        cPictPEF pef;
        // The same object goes on to Load after this, whether the header was accepted or not, and
        // the code checked below is the one that stands after Load.
        EXPECT_EQ(pef.ReadHeader(&in, nullptr), c.header);
        in.Seek(0);
        EXPECT_FALSE(pef.Load(&in));
        EXPECT_EQ(pef.GetRefusal().code, c.code) << pef.GetRefusal().Text();
    }
    {
        // A fuzzing finding: a Huffman table value long enough for its codes
        // but not for the code lengths after them was read past its end.
        rawtest::Bytes in(kvtest::ReadFile(rawtest::DataDir() + "/pef-findings/table-lengths.pef"));
        cPictPEF pef;
        EXPECT_FALSE(pef.ReadHeader(&in, nullptr));
        // Any reason will do here; what matters is that the header is refused.
        EXPECT_NE(pef.GetRefusal().code, 0);
    }
    // Cut at many lengths: every operation ends, with a reason on failure.
    Made m = rawtest::Make(kPefFiles, dir, {"--compression", "65535", "--wb", "500", "256", "256", "400"});
    // The step grows with the length: every length up to 16 is tried, then every second one, and
    // near 160 every eleventh. The start of the file is thus covered densely without a load for
    // each byte.
    for (size_t len = 0; len < m.file.size(); len += 1 + len / 16) {
        rawtest::Bytes in(m.file.substr(0, len));
        cPictPEF pef;
        // A cut file may still load, so success is accepted and only a failure without a reason
        // counts as an error.
        if (!pef.Load(&in)) {
            EXPECT_NE(pef.GetRefusal().code, 0) << len;
        }
    }
}

} // namespace
