// The Canon CR3 decoder on files of tests/data/pictures/raw/cr3.py around
// JPEGs from ImageMagick: the "mdat" JPEG loads as PIL decodes it, the
// preview is fitted to the caller's maxima, the size comes from "CMT1" as
// exiftool reads it, and the box walk refuses what breaks its rules.
#include "rawtest.h"

#include "pictures/probe.h"
#include "pictures/raw/cr3.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// Each test wraps freshly drawn JPEGs in a CR3 container and runs the decoder on the resulting
// bytes in memory. SetUp draws a 96 x 64 picture and a 1620 x 1080 preview into the temporary
// directory, and Make passes them with a test's options to the generator script. Make writes
// in.cr3 anew on each call, so tests keep the strings it returns, and a tool that reads the disk
// sees just the latest file. The different sizes of picture, preview and "CMT1" show which source
// an answer came from.
class Cr3 : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip or a fatal failure in SetUp also keeps the test body from running, so no test
        // meets a missing JPEG.
        if (!kvtest::HavePeer("convert-im6.q16"))
            GTEST_SKIP() << "convert-im6.q16 is not installed";
        std::string out, err;
        ASSERT_EQ(
            kvtest::Run({"convert-im6.q16", "-size", "96x64", "plasma:red-blue", "-seed", "3", dir.file("full.jpg")},
                        "", &out, &err),
            0)
            << err;
        ASSERT_EQ(kvtest::Run({"convert-im6.q16", "-size", "1620x1080", "gradient:green-yellow", dir.file("prev.jpg")},
                              "", &out, &err),
                  0)
            << err;
    }

    // The extra options go last because a test may repeat one: a second --size has to win over the
    // 96 x 64 given here. With preview false the file carries no preview at all.
    std::string Make(const std::vector<std::string>& extra, bool preview = true)
    {
        std::vector<std::string> args = {dir.file("in.cr3"), "--jpeg", dir.file("full.jpg"), "--size", "96", "64"};
        if (preview)
            args.insert(args.end(), {"--preview", dir.file("prev.jpg")});
        args.insert(args.end(), extra.begin(), extra.end());
        std::string err;
        // An EXPECT, since the ASSERT macros return without a value and can't be used in a
        // function that returns a string.
        EXPECT_TRUE(rawtest::Generate("cr3.py", args, &err)) << err;
        return kvtest::ReadFile(dir.file("in.cr3"));
    }
    // Returns void so that ASSERT can be used inside. A fatal failure leaves just this helper, and
    // the caller's loop goes on to its next file.
    void ExpectMdatJpegAsPil(const std::string& file);

    kvtest::TempDir dir;
};

// With a file-type box of two compatible brands (24 bytes) and of one
// (20 bytes, all the fields the decoder reads).
TEST_F(Cr3, LoadsTheMdatJpegAsPilDecodesIt)
{
    for (const char* brands : {"2", "1"}) {
        SCOPED_TRACE(std::string(brands) + " compatible brands");
        const std::string file = Make({"--brands", brands});
        // Byte 3 is the low byte of the first box's big-endian size: 8 of header, 4 of major
        // brand, 4 of minor version and 4 for each compatible brand, so 16 + 4 = 20 or 16 + 8 =
        // 24.
        ASSERT_EQ((u8)file[3], brands[0] == '1' ? 20 : 24);
        ExpectMdatJpegAsPil(file);
    }
}

void Cr3::ExpectMdatJpegAsPil(const std::string& file)
{
    rawtest::Bytes in(file);
    PictHeaderInfo info = {};
    std::unique_ptr<cPictBase> probed(OpenPictByProbing(&in, &info));
    // With no picture object to ask, the reason comes from the thread's refusal.
    ASSERT_TRUE(probed) << ThreadRefusal().Text();
    EXPECT_EQ(probed->GetFormatId(), kPictFormatCR3);
    EXPECT_EQ(info.width, 96);
    EXPECT_EQ(info.height, 64);
    EXPECT_EQ(info.hasEmbeddedPreview, 1);
    // Probing has already read from the stream, so it is rewound before the load.
    in.Seek(0);
    ASSERT_TRUE(probed->Load(&in)) << probed->GetRefusal().Text();
    ASSERT_EQ(probed->GetWidth(), 96);
    ASSERT_EQ(probed->GetHeight(), 64);
    const u32* px = probed->GetPixels32Ptr();
    ASSERT_TRUE(px);
    // Without Python the checks above still count; just the comparison of pixels is left out.
    if (!kvtest::HavePeer("/usr/bin/python3"))
        return;
    std::string rgb, err;
    ASSERT_EQ(kvtest::Run({"/usr/bin/python3", "-c",
                           "import sys\nfrom PIL import Image\n"
                           "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGB').tobytes())",
                           dir.file("full.jpg")},
                          "", &rgb, &err),
              0)
        << err;
    ASSERT_EQ(rgb.size(), 96u * 64 * 3);
    int worst = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x) {
            // Rows are bottom-up in the picture.
            const u32 p = px[(63 - y) * 96 + x];
            const u8* q = (const u8*)&rgb[(y * 96 + x) * 3];
            // Red is in bits 16 to 23 and blue in the lowest byte. The cast to int comes before
            // the subtraction because 10u - 12 would wrap to 4294967294 instead of giving -2.
            const int d[3] = {abs((int)((p >> 16) & 255) - q[0]), abs((int)((p >> 8) & 255) - q[1]),
                              abs((int)(p & 255) - q[2])};
            for (int v : d)
                worst = v > worst ? v : worst;
        }
    // Two JPEG decoders may round differently, so 2 levels of 255 are allowed. Checking the
    // largest difference once gives one failure instead of thousands.
    EXPECT_LE(worst, 2);
}

TEST_F(Cr3, PreviewFitted)
{
    const std::string file = Make({});
    // The 160 x 160 case keeps the 3:2 shape: 1080 * 160 / 1620 = 106.67, rounded to 107. Maxima
    // above the preview's own size must not enlarge it.
    const struct {
        const char* name;
        i64 maxW, maxH;
        bool given;
        i64 w, h;
    } cases[] = {
        {"160 x 160", 160, 160, true, 160, 107},
        {"no maxima", 0, 0, false, 1620, 1080},
        {"larger maxima", 4000, 4000, true, 1620, 1080},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rawtest::Bytes in(file);
        cPictCR3 cr3;
        cPictDummy preview;
        // Fresh variables for each case, because the call takes pointers to non-const values and
        // the table is const.
        i64 w = c.maxW, h = c.maxH;
        ASSERT_TRUE(cr3.LoadEmbeddedPreview(&in, &preview, c.given ? &w : nullptr, c.given ? &h : nullptr))
            << cr3.GetRefusal().Text();
        EXPECT_EQ(preview.GetWidth(), c.w);
        EXPECT_EQ(preview.GetHeight(), c.h);
    }
    // A length that does not fit its box leaves no preview.
    const std::string bad = Make({"--preview-length", "100000000"});
    rawtest::Bytes in(bad);
    cPictCR3 cr3;
    PictHeaderInfo info = {};
    // A broken preview must not cost the header: it still reads, and just the preview flag is 0.
    ASSERT_TRUE(cr3.ReadHeader(&in, &info));
    EXPECT_EQ(info.hasEmbeddedPreview, 0);
    cPictDummy preview;
    EXPECT_FALSE(cr3.LoadEmbeddedPreview(&in, &preview, nullptr, nullptr));
    EXPECT_EQ(cr3.GetRefusal().code, kCr3NoPreview);
}

TEST_F(Cr3, SizeFromCmt1AsExiftoolReadsIt)
{
    for (const char* bytes : {"2", "4"}) {
        SCOPED_TRACE(bytes);
        // The JPEG in the file stays 96 x 64, so 6000 x 4000 can't have come from it. Both numbers
        // fit in 2 bytes, which lets one pair serve both field widths.
        const std::string file = Make({"--size", "6000", "4000", "--size-bytes", bytes});
        rawtest::Bytes in(file);
        cPictCR3 cr3;
        PictHeaderInfo info = {};
        ASSERT_TRUE(cr3.ReadHeader(&in, &info)) << cr3.GetRefusal().Text();
        EXPECT_EQ(info.width, 6000);
        EXPECT_EQ(info.height, 4000);
        if (kvtest::HavePeer("exiftool")) {
            std::string out, err;
            ASSERT_EQ(
                kvtest::Run({"exiftool", "-s3", "-ImageWidth", "-ImageHeight", dir.file("in.cr3")}, "", &out, &err), 0)
                << err;
            EXPECT_EQ(out, "6000\n4000\n");
        }
    }
}

TEST_F(Cr3, BoxWalk)
{
    // The code of a row whose header is true isn't compared. Rows come in pairs around a limit
    // where there is one: 16 levels of nesting pass and 17 are too deep; a child of 7 bytes is
    // shorter than its own 8-byte header.
    const struct {
        const char* name;
        std::vector<std::string> args;
        bool header;
        i32 code;
    } cases[] = {
        {"minor version 0", {"--minor", "0"}, false, kPictNotThisFormat},
        {"a file-type box without compatible brands", {"--brands", "0"}, false, kPictNotThisFormat},
        {"no moov", {"--no-moov"}, false, kCr3Incomplete},
        {"no mdat", {"--no-mdat"}, false, kCr3Incomplete},
        {"an unknown box before mdat", {"--top-box", "abcd"}, false, kCr3Incomplete},
        {"a box of size 0 before mdat", {"--top-box", "skip", "--top-size", "0"}, false, kCr3Incomplete},
        {"a box of size 2^32 - 1 before mdat",
         {"--top-box", "skip", "--top-size", "4294967295"},
         false,
         kCr3Incomplete},
        {"mdat with a 64-bit size", {"--mdat-64"}, true, 0},
        {"CMT1 nested 16 deep", {"--nest", "16"}, true, 0},
        {"CMT1 nested 17 deep", {"--nest", "17"}, false, kCr3TooDeep},
        {"CMT1 nested 100 deep", {"--nest", "100"}, false, kCr3TooDeep},
        {"CMT1 directly in moov", {"--nest", "0"}, true, 0},
        {"a child of size 7", {"--child-size", "7"}, false, kCr3BadBox},
        {"a child past its parent", {"--child-size", "4000"}, false, kCr3BadBox},
        {"a width of 8 bytes", {"--size-bytes", "8"}, false, kCr3BadTiff},
        {"a last child with fewer than 16 bytes left", {"--child-size", "12"}, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Make(c.args);
        rawtest::Bytes in(file);
        cPictCR3 cr3;
        PictHeaderInfo info = {};
        EXPECT_EQ(cr3.ReadHeader(&in, &info), c.header) << cr3.GetRefusal().Text();
        if (!c.header) {
            EXPECT_EQ(cr3.GetRefusal().code, c.code) << cr3.GetRefusal().Text();
            EXPECT_STRNE(cr3.GetRefusal().Text(), "");
            continue;
        }
        EXPECT_EQ(info.width, 96);
        in.Seek(0);
        EXPECT_TRUE(cr3.Load(&in)) << cr3.GetRefusal().Text();
    }
    // A top-level box with a 64-bit size of 2^64 - 1 ends the walk.
    std::string file = Make({});
    // The type follows the 4-byte size, so stepping back 4 gives the start of the box.
    const size_t mdat = file.rfind("mdat") - 4;
    // The length 16 is given because the literal starts with a zero byte, which would otherwise
    // end it at once. A 32-bit size of 1 announces the 64-bit size after the type. Added to the
    // box's offset in 64 bits, 2^64 - 1 wraps to one byte before the box, so an unchecked sum
    // would send the walk backwards.
    std::string bad = file.substr(0, mdat) + std::string("\0\0\0\1mdat\xff\xff\xff\xff\xff\xff\xff\xff", 16) +
                      file.substr(mdat + 8);
    rawtest::Bytes in(bad);
    cPictCR3 cr3;
    EXPECT_FALSE(cr3.ReadHeader(&in, nullptr));
    EXPECT_EQ(cr3.GetRefusal().code, kCr3Incomplete);
    // Cut anywhere: never a crash.
    for (size_t len = 0; len < file.size(); len += 97) {
        rawtest::Bytes cut(file.substr(0, len));
        cPictCR3 d;
        // The results are ignored, since a cut near the end may still leave enough to read. The
        // first cut is the empty file.
        d.Load(&cut);
        cut.Seek(0);
        cPictDummy preview;
        d.LoadEmbeddedPreview(&cut, &preview, nullptr, nullptr);
    }
}

// Every operation walks the file again: an object used on one file and
// then another reports the second.
TEST_F(Cr3, ObjectReused)
{
    const std::string a = Make({"--size", "96", "64"});
    // Overwrites in.cr3 on disk, but the first file's bytes are already held in a.
    const std::string b = Make({"--size", "1234", "567"}, false);
    cPictCR3 cr3;
    rawtest::Bytes ina(a), inb(b);
    ASSERT_TRUE(cr3.Load(&ina));
    PictHeaderInfo info = {};
    ASSERT_TRUE(cr3.ReadHeader(&inb, &info));
    EXPECT_EQ(info.width, 1234);
    EXPECT_EQ(info.height, 567);
    EXPECT_EQ(info.hasEmbeddedPreview, 0);
    // The header of another file leaves no pixels of the earlier load
    // under its size.
    EXPECT_FALSE(cr3.GetPixels32Ptr());
    cPictDummy preview;
    EXPECT_FALSE(cr3.LoadEmbeddedPreview(&inb, &preview, nullptr, nullptr));
    // The refusal just before must not stick to the object: the first file's preview still loads.
    ASSERT_TRUE(cr3.LoadEmbeddedPreview(&ina, &preview, nullptr, nullptr));
    EXPECT_EQ(preview.GetWidth(), 1620);
    // A preview of a loaded picture keeps the picture and its size.
    cPictCR3 loaded;
    rawtest::Bytes inc(b);
    ASSERT_TRUE(loaded.Load(&inc));
    ASSERT_TRUE(loaded.LoadEmbeddedPreview(&ina, &preview, nullptr, nullptr));
    EXPECT_TRUE(loaded.GetPixels32Ptr());
    // The loaded file says 1234 x 567 in "CMT1", yet after Load the size is that of the decoded
    // JPEG, 96 x 64. The 1620-wide preview goes to its own object and must not change it.
    EXPECT_EQ(loaded.GetWidth(), 96);
    EXPECT_EQ(loaded.GetHeight(), 64);
}

} // namespace
