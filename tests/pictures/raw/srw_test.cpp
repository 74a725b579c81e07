// The Samsung RAW decoder on files of tests/data/pictures/raw/srw.py: the
// sensor samples it hands to the development must be those written in
// every form (the row-coded one with its row pairs exchanged, as dcraw
// and LibRaw read it); the model table's margins, packing and filter;
// the fixed white balance; damaged and short files end cleanly.
#include "rawtest.h"

#include "pictures/probe.h"
#include "pictures/raw/rawfamily.h"
#include "pictures/raw/srw.h"

#include "base/bufwrapperio.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using rawtest::Made;
using rawtest::SensorCopy;

// The seed is fixed so that a failing case can be made again with the same samples. The file name
// is repeated in the path handed to the outside readers and must stay the same there.
const rawtest::Generator kSrwFiles = {"srw.py", "in.srw", "--size", "11"};

// Each coded form has to come out of the probed decoder as the samples the generator wrote, with
// the file's full size reported by the header and the same multipliers whatever the form.
TEST(Srw, SensorSamplesAsWritten)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        u32 w, h;
    };
    // The block options are bits: 7 combines the 1, 2 and 4 of the cases before it. The strip
    // heights do not divide the picture evenly, so the last strip is shorter: 20 rows by 6 end
    // with 2, 20 by 7 with 6, and 12 by 5 with 2.
    const Case cases[] = {
        {"16-bit words", {"--layout", "words"}, 40, 20},
        {"packed, least significant first", {}, 40, 20},
        {"packed, most significant first (NX10)", {"--model", "NX10 ", "--order", "MM"}, 40, 20},
        {"row-coded", {"--layout", "rows"}, 40, 20},
        {"row-coded, width not a multiple of 16, several strips",
         {"--layout", "rows", "--rows-per-strip", "6"},
         42,
         20},
        {"row-coded, upward prediction in the first rows reads 0", {"--layout", "rows", "--up-at-top"}, 40, 20},
        {"Huffman", {"--layout", "huffman"}, 40, 20},
        {"Huffman, big-endian, several strips",
         {"--layout", "huffman", "--order", "MM", "--rows-per-strip", "7"},
         40,
         20},
        {"block-coded", {"--layout", "blocks"}, 64, 12},
        {"block-coded, lengths in every group", {"--layout", "blocks", "--options", "1"}, 64, 12},
        {"block-coded, two-choice mode", {"--layout", "blocks", "--options", "2"}, 64, 12},
        {"block-coded, no magnitude, width not a multiple of 16", {"--layout", "blocks", "--options", "4"}, 70, 12},
        {"block-coded, all options, several strips",
         {"--layout", "blocks", "--options", "7", "--rows-per-strip", "5"},
         64,
         12},
        {"sensor data in the first sub-IFD", {"--pattern-first"}, 40, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir dir;
        Made m = rawtest::Make(kSrwFiles, dir, c.args, c.w, c.h);
        rawtest::Bytes in(m.file);
        PictHeaderInfo info = {};
        std::unique_ptr<cPictBase> probed(OpenPictByProbing(&in, &info));
        ASSERT_TRUE(probed);
        EXPECT_EQ(probed->GetFormatId(), kPictFormatSRW);
        EXPECT_EQ(info.width, c.w);
        EXPECT_EQ(info.height, c.h);
        // The flag is 1 even though these files are made without --preview. It does not promise
        // that a preview loads: EmbeddedPreview below shows the load of such a file failing.
        EXPECT_EQ(info.hasEmbeddedPreview, 1);
        SensorCopy seen;
        in.Seek(0);
        ASSERT_TRUE(probed->Load(&in)) << probed->GetRefusal().Text();
        EXPECT_TRUE(seen.samples == m.sensor);
        // The multipliers stand in the order red, green, blue, green. All are exact in binary, so
        // they are compared without a tolerance.
        const double fixed[4] = {2.0, 1.0, 1.5, 1.0};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(seen.multipliers[i], fixed[i]);
    }
}

// Both outside readers read the row-coded form, and its exchanged row
// pairs, as written.
TEST(Srw, OutsideReadersAgreeOnRowCodedData)
{
    KV_REQUIRE_PEER("dcraw");
    KV_REQUIRE_PEER("unprocessed_raw");
    const u32 w = 128, h = 72;
    kvtest::TempDir dir;
    Made m = rawtest::Make(kSrwFiles, dir, {"--layout", "rows", "--model", "NX1000"}, w, h);
    // Here LibRaw takes part as well as dcraw. Our decoder is then held to the same samples, so a
    // wrong idea of the exchanged rows shared by generator and decoder would still show.
    rawtest::ExpectPeersReadSensor(dir, dir.file("in.srw"), w, h, m.sensor, true);
    SensorCopy seen;
    rawtest::Bytes in(m.file);
    cPictSRW srw;
    ASSERT_TRUE(srw.Load(&in)) << srw.GetRefusal().Text();
    EXPECT_TRUE(seen.samples == m.sensor);
}

// Margins, bit order and filter come from the model name, which must carry its closing 0 byte for
// NX mini to be found: without it the area stays whole.
TEST(Srw, ModelTable)
{
    struct Case {
        std::vector<std::string> args;
        RawActiveArea area;
        bool msb;
        int colours[4];
    };
    // Two cases write the same filter 2110 into the file. For EK-GN120 the table's own pattern
    // replaces it, while for NX1 the file's pattern stands.
    const Case cases[] = {
        {{"--model", "NX mini", "--model-no-nul"}, {0, 0, 0, 0}, false, {0, 1, 1, 2}},
        {{"--model", "NX mini"}, {96, 25, 17, 0}, false, {0, 1, 1, 2}},
        {{"--model", "NX300"}, {1, 9, 0, 20}, false, {0, 1, 1, 2}},
        {{"--model", "NX3000"}, {97, 32, 37, 26}, false, {0, 1, 1, 2}},
        {{"--model", "NX100 "}, {8, 8, 8, 0}, true, {0, 1, 1, 2}},
        {{"--model", "EK-GN120", "--cfa", "2110"}, {0, 8, 0, 19}, false, {1, 0, 2, 1}},
        {{"--model", "EX1    "}, {0, 6, 0, 20}, false, {0, 1, 1, 2}},
        {{"--model", "NX1", "--cfa", "2110"}, {0, 0, 0, 0}, false, {2, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1] + (c.args.size() > 2 ? " " + c.args[2] : ""));
        kvtest::TempDir dir;
        // The sensor must be larger than the margins of each model: NX3000 takes 97 + 32 columns
        // and 37 + 26 rows, leaving 31 x 17.
        Made m = rawtest::Make(kSrwFiles, dir, c.args, 160, 80);
        rawtest::Bytes in(m.file);
        cPictSRW srw;
        PictHeaderInfo info = {};
        ASSERT_TRUE(srw.ReadHeader(&in, &info)) << srw.GetRefusal().Text();
        // The header gives the full sensor size, unlike the Panasonic decoder's; the margins come
        // off only in the picture that Load makes, as checked further down.
        EXPECT_EQ(info.width, 160);
        EXPECT_EQ(info.height, 80);
        EXPECT_EQ(srw.Area().left, c.area.left);
        EXPECT_EQ(srw.Area().right, c.area.right);
        EXPECT_EQ(srw.Area().top, c.area.top);
        EXPECT_EQ(srw.Area().bottom, c.area.bottom);
        EXPECT_EQ(srw.MsbFirst(), c.msb);
        SensorCopy seen;
        in.Seek(0);
        ASSERT_TRUE(srw.Load(&in)) << srw.GetRefusal().Text();
        // The observer sees the sensor before cropping, so it is compared whole. A wrong bit order
        // for NX100 would also show here.
        EXPECT_TRUE(seen.samples == m.sensor);
        EXPECT_EQ(srw.GetWidth(), 160 - (i64)c.area.left - c.area.right);
        EXPECT_EQ(srw.GetHeight(), 80 - (i64)c.area.top - c.area.bottom);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(seen.colours[i], c.colours[i]) << i;
    }
}

// The word reader takes little-endian words, most significant bit first,
// and answers 0 without a change once no whole word is left.
TEST(Srw, WordBits)
{
    // The first four bytes form the word 0x12345678. The fifth is a remainder too short for a word
    // and must never be returned.
    const u8 bytes[] = {0x78, 0x56, 0x34, 0x12, 0xAA};
    cBufWrapperIO in(bytes, sizeof bytes, false);
    WordBitState s;
    WordBitStateInit(&s, &in);
    // A request for no bits answers 0 and must not use up any, or the next read would not start at
    // the top digit 1.
    EXPECT_EQ(ReadWordBits(0, &s), 0u);
    EXPECT_EQ(ReadWordBits(4, &s), 0x1u);
    // The reads of 4, 20 and 8 bits use up the 32 bits exactly, so the following read needs a new
    // word.
    EXPECT_EQ(ReadWordBits(20, &s), 0x23456u);
    EXPECT_EQ(ReadWordBits(8, &s), 0x78u);
    EXPECT_EQ(s.bytesRead, 4u);
    EXPECT_EQ(ReadWordBits(1, &s), 0u);
    EXPECT_EQ(s.bitCount, 0u);
    EXPECT_EQ(s.bytesRead, 4u);
}

// A Huffman strip whose data ends early keeps what it decoded and leaves
// the rest 0.
TEST(Srw, ShortHuffmanStrip)
{
    kvtest::TempDir dir;
    const u32 w = 40, h = 20;
    Made m = rawtest::Make(kSrwFiles, dir, {"--layout", "huffman", "--huffman-cut", "300"}, w, h);
    rawtest::Bytes in(m.file);
    cPictSRW srw;
    SensorCopy seen;
    ASSERT_TRUE(srw.Load(&in)) << srw.GetRefusal().Text();
    ASSERT_EQ(seen.samples.size(), m.sensor.size());
    // Only the first two and the last two rows are checked, 80 samples each. Where in between the
    // data runs out is left open.
    EXPECT_TRUE(std::equal(m.sensor.begin(), m.sensor.begin() + 2 * w, seen.samples.begin()));
    EXPECT_TRUE(std::all_of(seen.samples.end() - 2 * w, seen.samples.end(), [](u16 v) { return v == 0; }));
}

// The preview comes from a real JPEG placed in the file, and the same decoder object is then used
// on a second file that has none.
TEST(Srw, EmbeddedPreview)
{
    KV_REQUIRE_PEER("convert-im6.q16");
    kvtest::TempDir dir;
    std::string out, err;
    ASSERT_EQ(
        kvtest::Run({"convert-im6.q16", "-size", "48x32", "gradient:red-blue", dir.file("p.jpg")}, "", &out, &err), 0)
        << err;
    Made m = rawtest::Make(kSrwFiles, dir, {"--preview", dir.file("p.jpg")});
    rawtest::Bytes in(m.file);
    cPictSRW srw;
    cPictDummy preview;
    // The limit is the same for both sides, so the 48 x 32 picture is halved to 24 x 16 and keeps
    // its shape.
    i64 side = 24;
    ASSERT_TRUE(srw.LoadEmbeddedPreview(&in, &preview, &side, &side)) << srw.GetRefusal().Text();
    EXPECT_EQ(preview.GetWidth(), 24);
    EXPECT_EQ(preview.GetHeight(), 16);
    // This writes over the first file in the folder, which is harmless because the first stream
    // holds its own copy of the bytes.
    Made none = rawtest::Make(kSrwFiles, dir, {});
    rawtest::Bytes in2(none.file);
    EXPECT_FALSE(srw.LoadEmbeddedPreview(&in2, &preview, &side, &side));
    EXPECT_EQ(srw.GetRefusal().code, kSrwNoPreview);
}

TEST(Srw, DamagedFilesRefused)
{
    kvtest::TempDir dir;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // What ReadHeader must answer. It fails when the file is not recognised or has other than
        // two sub-IFDs, and succeeds where only the sample data is damaged, which Load then finds.
        bool header;
        i32 code;
    };
    // The two short byte counts sit on either side of a limit: 40 x 20 = 800 samples need at least
    // 800 / 16 = 50 bytes. 49 is refused as short data, while 64 passes that check and is refused
    // later, at a row offset beyond it.
    const Case cases[] = {
        {"another maker", {"--make", "SONY"}, false, kSrwNotSrw},
        {"DNG version", {"--dng"}, false, kSrwNotSrw},
        {"one sub-IFD", {"--sub-ifds", "1"}, false, kSrwNoSubIfds},
        {"three sub-IFDs", {"--sub-ifds", "3"}, false, kSrwNoSubIfds},
        {"row-coded without a row table", {"--layout", "rows", "--no-row-table"}, true, kSrwNoRowTable},
        {"strip offset past the end", {"--offset-past-end"}, true, kSrwOutside},
        {"byte count 2^32 - 1", {"--set-count", "4294967295"}, true, kSrwOutside},
        {"row offset beyond a short byte count", {"--layout", "rows", "--set-count", "64"}, true, kSrwBadRowOffset},
        {"strips of fewer bytes than a sixteenth of the samples",
         {"--layout", "rows", "--set-count", "49"},
         true,
         kSrwShortData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No size is given, so the default 40 x 20 of Make applies; the byte counts in the cases
        // are worked out for it.
        Made m = rawtest::Make(kSrwFiles, dir, c.args);
        rawtest::Bytes in(m.file);
        cPictSRW srw;
        EXPECT_EQ(srw.ReadHeader(&in, nullptr), c.header) << srw.GetRefusal().Text();
        in.Seek(0);
        EXPECT_FALSE(srw.Load(&in));
        EXPECT_EQ(srw.GetRefusal().code, c.code) << srw.GetRefusal().Text();
    }
    // A fuzzing finding: the first sub-IFD holds a sub-IFD tag of one
    // offset of its own, which replaced IFD0's two while it was walked (the
    // second was then read past the new array's end).
    {
        const std::string file = kvtest::ReadFile(rawtest::DataDir() + "/srw-findings/sub-ifd-with-one-sub-ifd.srw");
        rawtest::Bytes in(file);
        cPictSRW srw;
        cPictDummy preview;
        i64 side = 64;
        // The preview and the sensor data are reached by separate calls, so both are tried on the
        // same object. Each must leave a reason, but which one is not fixed.
        EXPECT_FALSE(srw.LoadEmbeddedPreview(&in, &preview, &side, &side));
        EXPECT_STRNE(srw.GetRefusal().Text(), "");
        in.Seek(0);
        EXPECT_FALSE(srw.Load(&in));
        EXPECT_STRNE(srw.GetRefusal().Text(), "");
    }
    // A 710-byte file of two row-coded strips whose sensor was made 12000 x
    // 12000: the rows the strips do not reach were developed as zeros (18 s
    // and 2 GB). Its strips cannot hold the sensor, and nothing is made.
    {
        const std::string file = kvtest::ReadFile(rawtest::DataDir() +
                                                  "/srw-findings/row-coded-144m-samples-in-710-bytes.srw");
        rawtest::Bytes in(file);
        cPictSRW srw;
        EXPECT_FALSE(srw.Load(&in));
        // By the sixteenth rule, 144 million samples need 9 million bytes of strips, so the
        // refusal can come before the sensor is allocated.
        EXPECT_EQ(srw.GetRefusal().code, kSrwShortData) << srw.GetRefusal().Text();
    }
    // Cut at many lengths: every operation ends, with a reason on failure.
    for (const char* layout : {"rows", "huffman", "blocks"}) {
        Made m = rawtest::Make(kSrwFiles, dir, {"--layout", layout}, 48, 8);
        // Each length up to 16 is tried, then strides of about a sixteenth, so that cuts fall
        // within the header and the tables as well as the coded rows.
        for (size_t len = 0; len < m.file.size(); len += 1 + len / 16) {
            rawtest::Bytes in(m.file.substr(0, len));
            cPictSRW srw;
            // Success is allowed, as a Huffman strip that ends early still loads with zeros; only
            // a failure without a code is an error.
            if (!srw.Load(&in)) {
                EXPECT_NE(srw.GetRefusal().code, 0) << len;
            }
        }
    }
}

} // namespace
