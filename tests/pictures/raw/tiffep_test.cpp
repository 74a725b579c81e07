// TIFF/EP files made by tests/data/pictures/raw/tiffep.py: every
// colour-filter page kind (16-bit, 8-bit, packed 12-bit, lossless JPEG, in
// one strip or several) must hand the generator's samples to the
// development; RGB pages decode as TIFF pages; the standard id, the page
// walk, the byte-count repair, patterns, tiles, the first-IFD preview and
// damaged files by tables.
#include "rawtest.h"

#include "base/byteorder.h"
#include "pictures/probe.h"
#include "pictures/raw/rawfamily.h"
#include "pictures/raw/tiffep.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// A generated file and each page's samples.
struct Made {
    // The whole container in memory, so a test can wrap it in a stream, cut it or alter a byte
    // after the generator's directory has gone out of scope.
    std::string bytes;
    // One vector per page, rows from the top with no padding: one value per pixel on colour-filter
    // pages, three (red, green, blue) on RGB pages. Rows keep the full generated width, including
    // columns the decoder drops.
    std::vector<std::vector<u16>> pages;
};

// Runs the generator with the two output paths first and the caller's options after them, then
// reads back the container and the sample files p.0.raw up to p.(pages - 1).raw. The caller passes
// the page count itself, so it has to agree with the page options in args.
Made Make(const std::vector<std::string>& args, int pages)
{
    kvtest::TempDir dir;
    std::vector<std::string> all = {dir.file("in.tif"), dir.file("p")};
    all.insert(all.end(), args.begin(), args.end());
    std::string err;
    Made m;
    // EXPECT, because a fatal ASSERT cannot be used in a function that returns a value. After a
    // failed generation the test goes on with whatever could be read.
    EXPECT_TRUE(rawtest::Generate("tiffep.py", all, &err)) << err;
    m.bytes = kvtest::ReadFile(dir.file("in.tif"));
    for (int i = 0; i < pages; ++i)
        m.pages.push_back(rawtest::ReadU16(dir.file("p." + std::to_string(i) + ".raw")));
    return m;
}

TEST(PictTiffEp, PagesUnpackTheSensor)
{
    RAW_REQUIRE_NUMPY();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        u32 w, h;
    };
    // Rows per strip are chosen so that the last strip is short: 13 rows by 5 make strips of 5, 5
    // and 3, and 12 rows by 7 make 7 and 5.
    const Case cases[] = {
        {"16-bit strips", {"--page", "cfa16", "48", "13", "--rows-per-strip", "5"}, 48, 13},
        {"8-bit samples widened", {"--page", "cfa8", "48", "12"}, 48, 12},
        {"packed 12-bit", {"--page", "packed12", "48", "12"}, 48, 12},
        {"packed 12-bit strips", {"--page", "packed12", "44", "12", "--rows-per-strip", "5"}, 44, 12},
        {"lossless JPEG", {"--page", "ljpeg", "48", "12"}, 48, 12},
        {"lossless JPEG strips", {"--page", "ljpeg", "48", "12", "--rows-per-strip", "7"}, 48, 12},
        {"3001 samples wide", {"--page", "cfa16", "3001", "3"}, 3001, 3},
        {"a byte count one row short", {"--page", "cfa16", "48", "12", "--short-count"}, 48, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Made m = Make(c.args, 1);
        ASSERT_EQ(m.pages[0].size(), (size_t)c.w * c.h);
        // Declared before Load, since it records what the development is handed while the page
        // loads.
        rawtest::SensorSpy spy;
        rawtest::Bytes s(m.bytes);
        PictHeaderInfo info{};
        std::unique_ptr<cPictBase> p(OpenPictByProbing(&s, &info));
        ASSERT_TRUE(p) << ThreadRefusal().Text();
        EXPECT_EQ(p->GetFormatId(), kPictFormatTIFF_EP);
        // The sensor width is cut down to a multiple of 4: 3001 becomes 3000, while 48 and 44
        // stay. Header, loaded picture and development must all agree on it.
        const i64 sw = c.w & ~3u;
        EXPECT_EQ(info.width, sw);
        EXPECT_EQ(info.height, (i64)c.h);
        ASSERT_TRUE(p->Load(&s)) << p->GetRefusal().Text();
        EXPECT_EQ(p->GetWidth(), sw);
        EXPECT_EQ(p->GetHeight(), (i64)c.h);
        EXPECT_TRUE(p->Is16Bit());
        ASSERT_EQ(spy.width, sw);
        ASSERT_EQ(spy.height, (i64)c.h);
        // The last argument is the generator's row length, not the cut width. With 3001 samples
        // per row, stepping by 3000 would shift every row after the first.
        EXPECT_EQ(rawtest::SensorMismatches(spy, m.pages[0], c.w), 0u);
        for (int i = 0; i < 4; ++i)
            EXPECT_DOUBLE_EQ(spy.multipliers[i], 1.0);
    }
}

TEST(PictTiffEp, PageWalk)
{
    RAW_REQUIRE_NUMPY();
    const Made m = Make({"--page", "cfa16", "40", "12", "--page", "packed12", "36", "8", "--page", "rgb", "30", "10",
                         "--page", "ljpeg", "24", "6"},
                        4);
    rawtest::Bytes s(m.bytes);
    // One decoder serves all four pages in turn, so nothing kept from one page may leak into the
    // next, whose kind and size differ.
    cPictTIFF_EP d;
    ASSERT_EQ(d.GetPageCount(&s), 4);
    // What the header reports, with widths cut to a multiple of 4. The RGB page is 30 wide and is
    // reported as 28, although loading it below gives all 30 columns.
    const u32 sizes[][2] = {{40, 12}, {36, 8}, {28, 10}, {24, 6}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        u32 w = 0, h = 0;
        ASSERT_TRUE(d.ReadHeaderPage(&s, i, &w, &h)) << d.GetRefusal().Text();
        EXPECT_EQ(w, sizes[i][0]);
        EXPECT_EQ(h, sizes[i][1]);
        // A fresh spy per page, so a width of 0 after the RGB page proves that this load ran no
        // development rather than showing an earlier page's value.
        rawtest::SensorSpy spy;
        ASSERT_TRUE(d.LoadPage(&s, i)) << d.GetRefusal().Text();
        if (i == 2) {
            // The RGB page as the TIFF reader gives it, bottom row first.
            EXPECT_EQ(spy.width, 0) << "no development";
            ASSERT_EQ(d.GetWidth(), 30);
            ASSERT_EQ(d.GetHeight(), 10);
            ASSERT_NE(d.GetPixels32Ptr(), nullptr);
            size_t bad = 0;
            for (u32 y = 0; y < 10; ++y)
                for (u32 x = 0; x < 30; ++x) {
                    // The buffer is bottom-up: the top row y = 0 starts at index 9 * 30 = 270, and
                    // y = 9 starts at 0.
                    const u32 px = d.GetPixels32Ptr()[(9 - y) * 30 + x];
                    const u16* rgb = &m.pages[2][(y * 30 + x) * 3];
                    // The RGB samples are 8-bit values stored in 16-bit words, so they shift into
                    // place unscaled, under an opaque alpha. Differences are counted so that a
                    // wrong page gives one failure, not 300.
                    bad += px != (0xFF000000u | (u32)rgb[0] << 16 | (u32)rgb[1] << 8 | rgb[2]);
                }
            EXPECT_EQ(bad, 0u);
        } else {
            EXPECT_EQ(d.GetWidth(), sizes[i][0]);
            ASSERT_EQ(spy.width, sizes[i][0]);
            EXPECT_EQ(rawtest::SensorMismatches(spy, m.pages[i], sizes[i][0]), 0u);
        }
    }
    u32 w, h;
    // Valid indices are 0 to 3; this is the first one past the end, and -1 below covers the other
    // side. Both must give the same refusal code.
    EXPECT_FALSE(d.ReadHeaderPage(&s, 4, &w, &h));
    EXPECT_EQ(d.GetRefusal().code, kTiffEpRefNoPage);
    EXPECT_FALSE(d.LoadPage(&s, -1));
    EXPECT_EQ(d.GetRefusal().code, kTiffEpRefNoPage);
}

TEST(PictTiffEp, StandardId)
{
    RAW_REQUIRE_NUMPY();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool header;
        // Checked after refusals too: a file with the standard id but no SubIFDs is refused and
        // still reports id 1.
        u32 id;
        i32 pages;
        // The format the probe chain settles on. A file this decoder turns down must still open as
        // a plain TIFF, so each case yields a picture.
        i32 chainFormat;
    };
    // The four BYTEs 1, 0, 0, 0 read as the number 1, first byte lowest. The LONG case gives
    // 0x10000 and is accepted as well, so acceptance does not hang on the value 1.
    const Case cases[] = {
        {"4 BYTEs 1, 0, 0, 0", {"--std-id", "bytes4"}, true, 1, 1, kPictFormatTIFF_EP},
        {"a LONG", {"--std-id", "long"}, true, 0x10000, 1, kPictFormatTIFF_EP},
        {"3 BYTEs fail the walk", {"--std-id", "bytes3"}, false, 0, 0, kPictFormatTIFF},
        {"SubIFDs without the standard id", {"--std-id", "none"}, false, 0, 0, kPictFormatTIFF},
        {"the standard id without SubIFDs", {"--no-subifds"}, false, 1, 0, kPictFormatTIFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--page", "cfa16", "16", "4"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Made m = Make(args, 1);
        rawtest::Bytes s(m.bytes);
        cPictTIFF_EP d;
        PictHeaderInfo info{};
        EXPECT_EQ(d.ReadHeader(&s, &info), c.header);
        EXPECT_EQ(d.GetStandardId(), c.id);
        if (!c.header) {
            EXPECT_STRNE(d.GetRefusal().Text(), "");
        }
        EXPECT_EQ(d.GetPageCount(&s), c.pages);
        std::unique_ptr<cPictBase> p(OpenPictByProbing(&s, &info));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->GetFormatId(), c.chainFormat);
    }
}

TEST(PictTiffEp, Patterns)
{
    RAW_REQUIRE_NUMPY();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool loads;
        u32 rows, columns; // as the development receives them
    };
    // Each digit of --cfa is one cell, so the count has to equal the product of the dimensions: 8
    // digits for 2 by 4, while 3 digits for 2 by 2 are refused.
    const Case cases[] = {
        {"2 x 2", {"--cfa", "1021"}, true, 2, 2},
        // The columns are the first dimension: 2 rows of 4 columns reach
        // the filter as 4 rows of 2.
        {"2 rows of 4 columns", {"--cfa-dim", "2", "4", "--cfa", "01121021"}, true, 4, 2},
        {"3 x 3 makes no filter", {"--cfa-dim", "3", "3", "--cfa", "011210012"}, false, 0, 0},
        {"a pattern that does not fill its size", {"--cfa-dim", "2", "2", "--cfa", "011"}, false, 0, 0},
        {"cells above 3", {"--cfa", "0115"}, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--page", "cfa16", "32", "8"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Made m = Make(args, 1);
        rawtest::SensorSpy spy;
        rawtest::Bytes s(m.bytes);
        cPictTIFF_EP d;
        EXPECT_EQ(d.Load(&s), c.loads) << d.GetRefusal().Text();
        if (c.loads) {
            EXPECT_EQ(spy.cfaRows, c.rows);
            EXPECT_EQ(spy.cfaColumns, c.columns);
        } else {
            EXPECT_STRNE(d.GetRefusal().Text(), "");
            // A refused pattern must leave no picture behind, not even an undeveloped one.
            EXPECT_EQ(d.GetPixels64Ptr(), nullptr);
        }
    }
}

TEST(PictTiffEp, TiledPages)
{
    RAW_REQUIRE_NUMPY();
    const Made cfa = Make({"--page", "cfa16", "32", "32", "--tiles", "16", "16"}, 1);
    rawtest::Bytes s(cfa.bytes);
    cPictTIFF_EP d;
    EXPECT_FALSE(d.Load(&s));
    EXPECT_EQ(d.GetRefusal().code, kTiffEpRefTiled);
    const Made rgb = Make({"--page", "rgb", "32", "32", "--tiles", "16", "16"}, 1);
    rawtest::Bytes t(rgb.bytes);
    // The same decoder has just refused a tiled colour-filter page. Tiles are accepted for RGB
    // pages, and the earlier refusal must not affect this load.
    ASSERT_TRUE(d.Load(&t)) << d.GetRefusal().Text();
    EXPECT_EQ(d.GetWidth(), 32);
    EXPECT_FALSE(d.Is16Bit());
}

TEST(PictTiffEp, FirstIfdPreview)
{
    RAW_REQUIRE_NUMPY();
    const Made m = Make({"--page", "cfa16", "16", "4", "--preview", "320", "240"}, 1);
    rawtest::Bytes s(m.bytes);
    cPictTIFF_EP d;
    PictHeaderInfo info{};
    ASSERT_TRUE(d.ReadHeader(&s, &info));
    EXPECT_EQ(info.hasEmbeddedPreview, 1);
    // Maximum width and height, then the expected size of the 320 x 240 preview. It keeps its
    // shape and is never enlarged: 400 x 400 leaves it as it is, and in 100 x 240 the width
    // decides, 240 * 100 / 320 = 75.
    const i64 sizes[][4] = {{160, 120, 160, 120}, {400, 400, 320, 240}, {100, 240, 100, 75}};
    for (const auto& z : sizes) {
        cPictDummy preview;
        // Copies, because the call takes pointers to non-const values and the table is const.
        i64 w = z[0], h = z[1];
        ASSERT_TRUE(d.LoadEmbeddedPreview(&s, &preview, &w, &h)) << d.GetRefusal().Text();
        EXPECT_EQ(preview.GetWidth(), z[2]);
        EXPECT_EQ(preview.GetHeight(), z[3]);
    }
    cPictDummy whole;
    // Null maxima mean no limit, so the preview comes at its full size.
    ASSERT_TRUE(d.LoadEmbeddedPreview(&s, &whole, nullptr, nullptr));
    EXPECT_EQ(whole.GetWidth(), 320);
    cPictDummy thumb;
    ASSERT_TRUE(d.LoadThumbnail(&s, &thumb, 32, 32, 0, false, 0));
    EXPECT_EQ(thumb.GetWidth(), 32);
    EXPECT_EQ(thumb.GetHeight(), 24);
}

// tiffinfo reads the generated container: the first IFD with the
// standard id and its SubIFDs, each page's pattern tags.
TEST(PictTiffEp, ContainerAsTiffinfoReadsIt)
{
    RAW_REQUIRE_NUMPY();
    if (!kvtest::HavePeer("tiffinfo"))
        GTEST_SKIP() << "tiffinfo (libtiff-tools) is not installed";
    kvtest::TempDir dir;
    // Generated directly rather than through Make, because tiffinfo needs the file on disk and
    // Make keeps only its bytes.
    ASSERT_TRUE(rawtest::Generate("tiffep.py", {dir.file("a.tif"), dir.file("p"), "--page", "cfa16", "16", "4",
                                                "--page", "packed12", "16", "4", "--cfa", "2110"}));
    std::string out, err;
    ASSERT_EQ(kvtest::Run({"tiffinfo", dir.file("a.tif")}, "", &out, &err), 0) << err;
    EXPECT_NE(out.find("Tag 37398: 1,0,0,0"), std::string::npos) << out;
    EXPECT_NE(out.find("array of 2 SubIFD chains"), std::string::npos) << out;
    EXPECT_NE(out.find("CFAPattern: 2,1,1,0"), std::string::npos) << out;
    EXPECT_NE(out.find("Compression Scheme: 32769"), std::string::npos) << out;
    rawtest::Bytes s(kvtest::ReadFile(dir.file("a.tif")));
    cPictTIFF_EP d;
    // The page count must match the two SubIFD chains tiffinfo has just listed.
    EXPECT_EQ(d.GetPageCount(&s), 2);
}

TEST(PictTiffEp, Unpack12)
{
    // Two blocks: samples 0x123, 0x456, then 0xABC, 0xDEF; the 16th byte
    // of each block is skipped.
    std::vector<u8> packed(32, 0);
    // Two samples in three bytes, high bits first: 0x12 and the upper half of 0x34 make 0x123, the
    // lower half and 0x56 make 0x456.
    const u8 group[3] = {0x12, 0x34, 0x56};
    const u8 group2[3] = {0xAB, 0xCD, 0xEF};
    // Five groups of 3 bytes fill 15 of a block's 16 bytes and hold 10 samples, so two blocks give
    // 20.
    for (int g = 0; g < 5; ++g) {
        memcpy(&packed[3 * g], group, 3);
        memcpy(&packed[16 + 3 * g], group2, 3);
    }
    // Not zero, so that a reader which takes this byte as data gets visibly wrong samples from
    // index 10 on.
    packed[15] = 0xFF;
    packed[31] = 0xFF;
    u8 out[40] = {};
    // The last argument and the result count samples, not bytes: 20 samples take 40 bytes of
    // output.
    EXPECT_EQ(TiffEpUnpack12(packed.data(), 32, out, 20), 20);
    for (int i = 0; i < 20; ++i) {
        const u16 want = i < 10 ? (i & 1 ? 0x456 : 0x123) : (i & 1 ? 0xDEF : 0xABC);
        EXPECT_EQ(LoadLE16(out + 2 * i), want) << i;
    }
    // Either buffer ends the unpacking.
    EXPECT_EQ(TiffEpUnpack12(packed.data(), 32, out, 7), 7);
    // Five bytes hold one whole group, which gives 2 samples; the two bytes left over give none.
    // The limit of 7 above stops in the middle of a group instead.
    EXPECT_EQ(TiffEpUnpack12(packed.data(), 5, out, 20), 2);
}

// The development is the family's with multipliers 1.0: the same steps on
// the observed sensor give the same pixels.
TEST(PictTiffEp, DevelopsWithUnitMultipliers)
{
    RAW_REQUIRE_NUMPY();
    const Made m = Make({"--page", "packed12", "64", "24", "--cfa", "2110"}, 1);
    rawtest::SensorSpy spy;
    rawtest::Bytes s(m.bytes);
    cPictTIFF_EP d;
    ASSERT_TRUE(d.Load(&s)) << d.GetRefusal().Text();
    // The same cells as the --cfa option above; the two must be changed together.
    const u8 cells[4] = {2, 1, 1, 0};
    const double multipliers[4] = {1.0, 1.0, 1.0, 1.0};
    EXPECT_TRUE(rawtest::DevelopsLikeTheFamily(spy, cells, multipliers, &d));
}

TEST(PictTiffEp, DamagedFiles)
{
    RAW_REQUIRE_NUMPY();
    {
        // Packed strips of another depth, and a page narrower than 4.
        const Made m = Make({"--page", "packed12", "16", "4"}, 1);
        std::string bad = m.bytes;
        // A little-endian TIFF directory entry: tag 258 (BitsPerSample), type SHORT, count 1,
        // value 12. The length is passed because the pattern contains zero bytes, which would
        // otherwise end the string.
        const size_t at = bad.find(std::string("\x02\x01\x03\x00\x01\x00\x00\x00\x0c\x00", 10));
        ASSERT_NE(at, std::string::npos);
        // Offset 8 is the low byte of the entry's value, so the page now claims 10 bits per sample
        // while its strips stay packed as before.
        bad[at + 8] = 10;
        rawtest::Bytes s(bad);
        cPictTIFF_EP d;
        EXPECT_FALSE(d.Load(&s));
        EXPECT_EQ(d.GetRefusal().code, kTiffEpRefPackedBits);
        // Three columns cut down to a multiple of 4 leave none, so the page is refused.
        const Made narrow = Make({"--page", "cfa16", "3", "4"}, 1);
        rawtest::Bytes t(narrow.bytes);
        EXPECT_FALSE(d.Load(&t));
        EXPECT_EQ(d.GetRefusal().code, kTiffEpRefNarrow);
    }
    // Pages whose damaged sizes stay small are loaded (a height of 2^22
    // rows is a valid page, and slow).
    auto loadSmallPages = [](cPictTIFF_EP* d, rawtest::Bytes* s) {
        for (i32 page = 0; page < 2; ++page) {
            u32 w = 0, h = 0;
            // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits and pass the
            // limit. An intact page here has 32 * 8 = 256 pixels. The result of the load is
            // ignored, as damaged data may load or be refused; it only has to return.
            if (d->ReadHeaderPage(s, page, &w, &h) && (u64)w * h <= 4096)
                d->LoadPage(s, page);
        }
    };
    const Made m = Make({"--page", "ljpeg", "32", "8", "--page", "packed12", "32", "8"}, 2);
    // Every 11th length from the empty file up, so cuts fall in headers, directories and sample
    // data alike.
    for (size_t len = 0; len < m.bytes.size(); len += 11) {
        rawtest::Bytes s(m.bytes.substr(0, len));
        cPictTIFF_EP d;
        loadSmallPages(&d, &s);
    }
    for (size_t i = 0; i < m.bytes.size(); i += 7) {
        std::string bad = m.bytes;
        // Flips four bits of a single byte, so that byte always changes and the rest of the file
        // stays intact.
        bad[i] = (char)(bad[i] ^ 0x3C);
        rawtest::Bytes s(bad);
        cPictTIFF_EP d;
        loadSmallPages(&d, &s);
        cPictDummy preview;
        // The undamaged file was made without a preview, so this follows whatever the altered
        // directory now describes; again only returning matters.
        d.LoadEmbeddedPreview(&s, &preview, nullptr, nullptr);
    }
}

} // namespace
