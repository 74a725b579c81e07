// The Sony RAW decoder on files of tests/data/pictures/raw/arw.py: the
// sensor samples it hands to the development must be those written in
// every layout; dcraw and LibRaw read the packed and coded forms as
// written; the model table's levels, factors, margins and powers and the
// white balance of the MRW-style block are the format's; damaged files end
// with a reason.
#include "rawtest.h"

#include "pictures/probe.h"
#include "pictures/raw/arw.h"
#include "pictures/raw/rawfamily.h"

#include "base/bufwrapperio.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

namespace {

using rawtest::Made;
using rawtest::SensorCopy;

// Tests that go through rawtest::Make get their file under the name in.arw in the directory they
// pass, so a test may also open it there by name, as OutsideReadersAgree does. The width and
// height given to Make are handed to the generator as --size.
const rawtest::Generator kArwFiles = {"arw.py", "in.arw", "--size", "5"};

// Each case goes through probing instead of naming cPictARW, so the format detection, the reported
// size and the decoded samples are checked on the same bytes. SensorCopy catches what the decoder
// passes to the development, before any colour work could hide a wrong sample.
TEST(Arw, SensorSamplesAsWritten)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // One pair serves as the generated size and as the expected picture size, so a case here
        // must use a model without a right margin. Models with margins belong in
        // ModelTableAndBalance.
        u32 w, h;
    };
    // Sizes are chosen for the layouts' edges: 80 is 2 x 32 + 16, so a row of blocks ends in half
    // a group of 32, and height 15 leaves a last row without a partner. An empty argument list
    // takes the generator's defaults, which give the packed little-endian form.
    const Case cases[] = {
        {"packed, little-endian", {}, 40, 20},
        {"packed, big-endian, several strips", {"--order", "MM", "--rows-per-strip", "6"}, 40, 20},
        {"16-bit words, big-endian samples", {"--layout", "words"}, 24, 10},
        {"16-bit words, 14-bit model: little-endian samples",
         {"--layout", "words", "--bits", "14", "--model", "ILCE-7M3"},
         24,
         10},
        {"Huffman columns, even height", {"--layout", "huffman"}, 40, 20},
        {"Huffman columns, odd height: odd rows stay 0", {"--layout", "huffman"}, 36, 15},
        {"Huffman columns, big-endian", {"--layout", "huffman", "--order", "MM"}, 40, 20},
        {"16-sample blocks", {"--layout", "blocks"}, 64, 10},
        {"16-sample blocks, width not a multiple of 32", {"--layout", "blocks"}, 80, 6},
        {"A100: the data at the sub-IFD offset", {"--layout", "huffman", "--model", "DSLR-A100", "--a100"}, 40, 20},
        {"Exif colour filter", {"--exif-cfa", "--cfa", "1021"}, 40, 20},
        {"private IFD that points at itself", {"--self-private"}, 40, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir dir;
        Made m = rawtest::Make(kArwFiles, dir, c.args, c.w, c.h);
        rawtest::Bytes in(m.file);
        PictHeaderInfo info = {};
        // The probe returns a decoder that the caller must delete, hence the unique_ptr. It has
        // read the header already, so info is filled before Load runs.
        std::unique_ptr<cPictBase> probed(OpenPictByProbing(&in, &info));
        ASSERT_TRUE(probed);
        EXPECT_EQ(probed->GetFormatId(), kPictFormatARW);
        EXPECT_EQ(info.width, c.w);
        EXPECT_EQ(info.height, c.h);
        // Must exist before Load, since it records the development during that call; made
        // afterwards it would have nothing to compare.
        SensorCopy seen;
        // Probing has moved the stream, so it is put back to the start before the same decoder
        // reads the file in full.
        in.Seek(0);
        ASSERT_TRUE(probed->Load(&in)) << probed->GetRefusal().Text();
        // Comparing inside EXPECT_TRUE keeps a failure to one line; EXPECT_EQ would print the
        // contents of both sample arrays.
        EXPECT_TRUE(seen.samples == m.sensor);
        EXPECT_EQ(probed->GetWidth(), c.w);
        EXPECT_EQ(probed->GetHeight(), c.h);
    }
}

// dcraw and LibRaw read the packed and Huffman forms as written; dcraw
// reads the blocks too (LibRaw scales them by a curve of its own).
TEST(Arw, OutsideReadersAgree)
{
    KV_REQUIRE_PEER("dcraw");
    KV_REQUIRE_PEER("unprocessed_raw");
    // 64 is a multiple of 32, so the block form has no partial group at the row end and a
    // difference from dcraw can't come from that case.
    const u32 w = 64, h = 32;
    struct Form {
        std::vector<std::string> args;
        // Whether LibRaw's samples are compared as well as dcraw's. It is false for the blocks
        // alone.
        bool libraw;
    };
    const Form forms[] = {{{"--layout", "packed"}, true},
                          {{"--layout", "huffman"}, true},
                          {{"--layout", "blocks", "--model", "NEX-7"}, false}};
    for (const Form& form : forms) {
        // Takes the layout name as the label, which relies on every form beginning with --layout
        // and its value.
        SCOPED_TRACE(form.args[1]);
        kvtest::TempDir dir;
        Made m = rawtest::Make(kArwFiles, dir, form.args, w, h);
        // The coded form's peers keep the eight extra rows: only the first h
        // are compared.
        rawtest::ExpectPeersReadSensor(dir, dir.file("in.arw"), w, h, m.sensor, form.libraw, true);
    }
}

// The model table: levels (14-bit ones scaled to the sensor's depth),
// factors, margins and powers, and the multipliers they make.
TEST(Arw, ModelTableAndBalance)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // A white of 0 means the table sets no level, and the development then gets the largest
        // sample of the sensor's depth. The right value is the count of columns cut off the
        // picture.
        u32 black, white, right;
        double factors[3];
        double power;
        // White balance times factor for each colour. The generator's default balance is 1.4, 1,
        // 1.1, so factors 1.1, 1, 1.1 give 1.54, 1, 1.21. The rows with --wb have factors of 1 and
        // list the raw balance.
        double m[3]; // colours 0-2 before the scale 65536 / white / mn
    };
    // The two ILCE-7M3 rows show the scaling by depth: 512 and 16896 at 14 bits become 128 and
    // 4224 at 12 bits, a division by 4. White 4224 is above the largest 12-bit sample, 4095, and
    // is kept as it is. Names match in two ways: ILCE-7RM4A falls under the ILCE-7RM4 row, while
    // ILCE-7SX must not fall under ILCE-7S. In the balance rows the greens 256 and 260 differ, so
    // the result shows which one was taken.
    const Case cases[] = {
        {"ILCE-7", {"--model", "ILCE-7"}, 128, 896, 0, {1, 1, 1}, 2.2, {1.4, 1, 1.1}},
        {"ILCE-7M3 with a 12-bit sensor", {"--model", "ILCE-7M3"}, 128, 4224, 0, {1, 1, 1}, 2.2, {1.4, 1, 1.1}},
        {"ILCE-7M3 with a 14-bit sensor",
         {"--model", "ILCE-7M3", "--layout", "words", "--bits", "14"},
         512,
         16896,
         0,
         {1, 1, 1},
         2.2,
         {1.4, 1, 1.1}},
        {"longer ILCE-7RM4 name matches its row",
         {"--model", "ILCE-7RM4A", "--layout", "words", "--bits", "14"},
         544,
         16384,
         0,
         {1.7, 1, 1.3},
         2.2,
         {1.4 * 1.7, 1, 1.1 * 1.3}},
        {"ILCE-7S and more is no row", {"--model", "ILCE-7SX"}, 0, 0, 0, {1, 1, 1}, 2.2, {1.4, 1, 1.1}},
        {"ILCE-9 power", {"--model", "ILCE-9"}, 96, 0, 0, {1, 0.95, 1}, 1.4, {1.4, 0.95, 1.1}},
        {"DSC-R1 margin", {"--model", "DSC-R1"}, 320, 0, 58, {1.1, 1, 1.1}, 2.2, {1.54, 1, 1.21}},
        {"DSC-RX100M7 scales factors", {"--model", "DSC-RX100M7"}, 230, 0, 0, {1, 0.9, 0.9}, 2.2, {1.4, 0.9, 0.99}},
        {"unknown model", {"--model", "XYZ"}, 0, 0, 0, {1, 1, 1}, 2.2, {1.4, 1, 1.1}},
        {"MRW-style block through the private IFD, later green wins",
         {"--model", "XYZ", "--wb", "500", "256", "260", "400"},
         0,
         0,
         0,
         {1, 1, 1},
         2.2,
         {500, 260, 400}},
        {"MRW-style block directly, little-endian",
         {"--model", "XYZ", "--wb", "500", "256", "260", "400", "--wb-via", "direct", "--mrw-order", "II"},
         0,
         0,
         0,
         {1, 1, 1},
         2.2,
         {500, 260, 400}},
        {"SR2 block that deciphers to no IFD: the MRW-style balance stays",
         {"--model", "XYZ", "--wb", "500", "256", "260", "400", "--sr2", "0x12345678"},
         0,
         0,
         0,
         {1, 1, 1},
         2.2,
         {500, 260, 400}},
        {"SR2 sub-IFD's balance after the MRW-style one",
         {"--model", "XYZ", "--wb", "500", "256", "260", "400", "--sr2", "0x12345678", "--sr2-wb", "700", "300", "310",
          "450"},
         0,
         0,
         0,
         {1, 1, 1},
         2.2,
         {700, 310, 450}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir dir;
        // The width must exceed the widest margin in the table above: with 58 columns cut for
        // DSC-R1, 80 leaves a picture of 22.
        Made m = rawtest::Make(kArwFiles, dir, c.args, 80, 20);
        rawtest::Bytes in(m.file);
        cPictARW arw;
        SensorCopy seen;
        ASSERT_TRUE(arw.Load(&in)) << arw.GetRefusal().Text();
        EXPECT_EQ(arw.BlackLevel(), c.black);
        EXPECT_EQ(arw.WhiteLevel(), c.white);
        EXPECT_EQ(arw.Area().right, c.right);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(arw.Factors()[i], c.factors[i], 1e-12) << i;
        EXPECT_DOUBLE_EQ(seen.power, c.power);
        EXPECT_EQ(arw.GetWidth(), 80 - (i64)c.right);
        EXPECT_EQ(seen.black, c.black);
        // Works out the level the development should see when the table gives none. The lookup of
        // args[3] depends on the order model, value, layout, value, so new rows must keep it.
        const u32 white = c.white ? c.white : (c.args.size() > 3 && c.args[3] == "words" ? 16383 : 4095);
        EXPECT_EQ(seen.white, white);
        // The minimum is taken after the factors are applied. For ILCE-9 it is the green 0.95, not
        // the plain balance of 1, so green ends at exactly 65536 / white.
        double mn = std::min(c.m[0], std::min(c.m[1], c.m[2]));
        // The smallest multiplier becomes 65536 / white; black takes no part in the scale. For
        // ILCE-7 that is 65536 / 896 = 73.14, and red becomes 1.4 x 73.14 = 102.4.
        const double s = 65536.0 / white / mn;
        // The fourth multiplier belongs to the second green and repeats colour 1.
        const double want[4] = {c.m[0] * s, c.m[1] * s, c.m[2] * s, c.m[1] * s};
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(seen.multipliers[i], want[i], 1e-9) << i;
    }
}

// SR2 blocks enciphered by the generator with random keys and white
// balances, in both byte orders: the decoder's balance is the generated
// one, and exiftool deciphers the same values from the same files.
TEST(Arw, EncipheredSR2Balance)
{
    // A fixed seed, and mt19937's output is set by the C++ standard, so every run and platform
    // tests the same keys and a failure can be repeated.
    std::mt19937 rng(64);
    struct Case {
        u32 key;
        u32 wb[4];
        std::string file;
    };
    std::vector<Case> cases;
    // One directory for all rounds: exiftool reads the files after the loop, so they must outlive
    // it. Each therefore needs a name of its own, which is why the generator is called directly
    // instead of through Make.
    kvtest::TempDir dir;
    for (int k = 0; k < 8; ++k) {
        Case c;
        c.key = (u32)rng();
        // Values run from 1 to 4000. A 0 would become the minimum that the multipliers are divided
        // by.
        for (u32& v : c.wb)
            v = rng() % 4000 + 1;
        c.file = dir.file("sr2-" + std::to_string(k) + ".arw");
        // Even rounds are little-endian and odd ones big-endian, four of each. All rounds write
        // the same sensor.raw, which is harmless because this test compares no samples.
        std::vector<std::string> args = {c.file,
                                         dir.file("sensor.raw"),
                                         "--size",
                                         "40",
                                         "8",
                                         "--seed",
                                         std::to_string(k),
                                         "--order",
                                         k & 1 ? "MM" : "II",
                                         "--model",
                                         "XYZ",
                                         "--sr2",
                                         std::to_string(c.key),
                                         "--sr2-wb"};
        for (u32 v : c.wb)
            args.push_back(std::to_string(v));
        std::string err;
        ASSERT_TRUE(rawtest::Generate("arw.py", args, &err)) << err;
        SCOPED_TRACE(c.file);
        rawtest::Bytes in(kvtest::ReadFile(c.file));
        cPictARW arw;
        SensorCopy seen;
        ASSERT_TRUE(arw.Load(&in)) << arw.GetRefusal().Text();
        // The balance is kept in the order of the four cells, both greens included, and compared
        // exactly, since these small integers have exact doubles.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(arw.WhiteBalance()[i], (double)c.wb[i]) << i;
        // Cells 0, 1, 1, 2: colour 1 is the later green.
        const double m[3] = {(double)c.wb[0], (double)c.wb[2], (double)c.wb[3]};
        // 4095 stands for white because model XYZ has no table row and the generated sensor is
        // 12-bit.
        const double s = 65536.0 / 4095.0 / std::min(m[0], std::min(m[1], m[2]));
        const double want[4] = {m[0] * s, m[1] * s, m[2] * s, m[1] * s};
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(seen.multipliers[i], want[i], 1e-9) << i;
        cases.push_back(c);
    }
    // Asked for only after the loop, so the decoder's own checks have run before the outside
    // program is needed.
    KV_REQUIRE_PEER("exiftool");
    std::vector<std::string> files;
    for (const Case& c : cases)
        files.push_back(c.file);
    std::vector<std::vector<std::string>> rows;
    std::string err;
    // One run of exiftool serves all files; rows[k] belongs to files[k], and its only column is
    // the one tag asked for.
    ASSERT_TRUE(rawtest::ExiftoolValues({"WB_RGGBLevels"}, files, &rows, &err)) << err;
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.file);
        const std::string& line = rows[k][0];
        u32 v[4];
        // All four numbers must be read before the comparison, since v is not initialised and a
        // shorter line would leave part of it unset.
        ASSERT_EQ(std::sscanf(line.c_str(), "%u %u %u %u", &v[0], &v[1], &v[2], &v[3]), 4) << line;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(v[i], c.wb[i]) << i;
    }
}

// The SR2 key stream is its own inverse, and the bytes after the last whole
// word stay as read.
TEST(Arw, DecipherSR2BlockWords)
{
    // Ten bytes make two whole 4-byte words and a tail of two, the smallest size that shows both
    // the second step of the key stream and the untouched rest.
    std::vector<u8> plain(10);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = (u8)(i * 29 + 3);
    std::vector<u8> data = plain;
    DecipherSR2Block(0x1234567, 69069, 1, data.data(), (u32)data.size());
    // Each word is compared by itself; a single comparison of eight bytes would pass even if only
    // one word had changed.
    EXPECT_NE(std::memcmp(data.data(), plain.data(), 4), 0);
    EXPECT_NE(std::memcmp(data.data() + 4, plain.data() + 4, 4), 0);
    EXPECT_EQ(data[8], plain[8]);
    EXPECT_EQ(data[9], plain[9]);
    // Must get the same three numbers and the same length as the first call, or the key stream
    // differs and the plain bytes don't come back.
    DecipherSR2Block(0x1234567, 69069, 1, data.data(), (u32)data.size());
    EXPECT_TRUE(data == plain);
}

// The deciphered SR2 IFD stores file offsets: its white balance is read at
// the stored offset less the block's offset, and other out-of-line values
// are passed over.
TEST(Arw, SR2BlockBalance)
{
    // The block is treated as if it lay at file offset 5000. Values stored as 5040 and 5056
    // therefore mean bytes 40 and 56 of the 64-byte buffer.
    const u32 base = 5000;
    std::vector<u8> block(64, 0);
    auto le16 = [&](size_t at, u32 v) { block[at] = (u8)v, block[at + 1] = (u8)(v >> 8); };
    auto le32 = [&](size_t at, u32 v) { le16(at, v & 0xFFFF), le16(at + 2, v >> 16); };
    // Two entries of 12 bytes follow at 2 and 14, and the next-IFD offset at 26 stays 0 from the
    // fill. The first entry's 16 bytes would run from 56 to 72, past the 64 there are, so a parser
    // that fetched them couldn't succeed.
    le16(0, 2);
    // 0x7303: 4 LONGs near the block's end, not fetched; 0x7313: 4 SHORTs at 40.
    le16(2, 0x7303), le16(4, 4), le32(6, 4), le32(10, base + 56);
    le16(14, 0x7313), le16(16, 3), le32(18, 4), le32(22, base + 40);
    const u16 wb[4] = {600, 256, 256, 500};
    for (int i = 0; i < 4; ++i)
        le16(40 + 2 * i, wb[i]);
    cBufWrapperIO in(block.data(), (i64)block.size(), false);
    cARWExtProps props(base);
    // The limit is the block's end in file terms, 5064, because it is compared with stored offsets
    // that also count from the start of the file.
    ASSERT_TRUE(props.ParseIFD(&in, false, false, 0, base + block.size()));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(props.multipliers[i], wb[i]) << i;
    // With the base at 5041 the balance stored at 5040 lies one byte before the block. The
    // difference would be negative, so the walk must refuse instead of wrapping to a huge
    // position.
    cARWExtProps below(base + 41);
    cBufWrapperIO again(block.data(), (i64)block.size(), false);
    EXPECT_FALSE(below.ParseIFD(&again, false, false, 0, base + block.size()));
}

TEST(Arw, EmbeddedPreview)
{
    KV_REQUIRE_PEER("convert-im6.q16");
    kvtest::TempDir dir;
    std::string out, err;
    ASSERT_EQ(
        kvtest::Run({"convert-im6.q16", "-size", "48x32", "gradient:red-blue", dir.file("p.jpg")}, "", &out, &err), 0)
        << err;
    Made m = rawtest::Make(kArwFiles, dir, {"--preview", dir.file("p.jpg")});
    rawtest::Bytes in(m.file);
    cPictARW arw;
    PictHeaderInfo info = {};
    ASSERT_TRUE(arw.ReadHeader(&in, &info)) << arw.GetRefusal().Text();
    EXPECT_EQ(info.hasEmbeddedPreview, 1);
    cPictDummy preview;
    // The same variable limits width and height. A 48 x 32 image fitted into 24 x 24 is halved to
    // 24 x 16, which shows that the proportions are kept.
    i64 side = 24;
    in.Seek(0);
    ASSERT_TRUE(arw.LoadEmbeddedPreview(&in, &preview, &side, &side)) << arw.GetRefusal().Text();
    EXPECT_EQ(preview.GetWidth(), 24);
    EXPECT_EQ(preview.GetHeight(), 16);
    Made none = rawtest::Make(kArwFiles, dir, {});
    rawtest::Bytes in2(none.file);
    // The same decoder has just served a preview from another file; it must look at the new stream
    // and not answer from the old one.
    EXPECT_FALSE(arw.LoadEmbeddedPreview(&in2, &preview, &side, &side));
    EXPECT_EQ(arw.GetRefusal().code, kArwNoPreview);
}

TEST(Arw, DamagedFilesRefused)
{
    kvtest::TempDir dir;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // The expected answer of ReadHeader alone. A wrong maker or a DNG is refused there
        // already, while faults in the strips show only when Load goes for the samples.
        bool header;
        i32 code;
    };
    const Case cases[] = {
        {"another maker", {"--make", "PENTAX"}, false, kArwNotArw},
        {"DNG version", {"--dng"}, false, kArwNotArw},
        {"strip offset past the end", {"--offset-past-end"}, true, kArwOutside},
        {"byte count 2^32 - 1", {"--set-count", "4294967295"}, true, kArwOutside},
        {"words with a byte count not the rows'", {"--layout", "words", "--set-count", "100"}, true, kArwBadLayout},
        {"Huffman data named as two strips", {"--layout", "huffman", "--two-coded-strips"}, true, kArwBadLayout},
        {"strips of fewer bytes than an eighth of the samples", {"--set-count", "99"}, true, kArwShortData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites in.arw in the shared directory; the test works on the bytes held in
        // m.file, so that does no harm.
        Made m = rawtest::Make(kArwFiles, dir, c.args);
        rawtest::Bytes in(m.file);
        cPictARW arw;
        EXPECT_EQ(arw.ReadHeader(&in, nullptr), c.header) << arw.GetRefusal().Text();
        in.Seek(0);
        EXPECT_FALSE(arw.Load(&in));
        EXPECT_EQ(arw.GetRefusal().code, c.code) << arw.GetRefusal().Text();
    }
    // Cut at many lengths: every operation ends, with a reason on failure.
    for (const char* layout : {"huffman", "blocks"}) {
        Made m = rawtest::Make(kArwFiles, dir, {"--layout", layout, "--wb", "500", "256", "260", "400"}, 64, 8);
        // The step grows with the length: every length up to 16, then 18, 20 and so on. The start
        // of the file is cut finely and the long sample data coarsely, which keeps the number of
        // loads small.
        for (size_t len = 0; len < m.file.size(); len += 1 + len / 16) {
            rawtest::Bytes in(m.file.substr(0, len));
            cPictARW arw;
            // A cut file may still load, so success is no failure of the test. What is checked is
            // that a refusal never leaves the code at 0.
            if (!arw.Load(&in)) {
                EXPECT_NE(arw.GetRefusal().code, 0) << len;
            }
        }
    }
}

} // namespace
