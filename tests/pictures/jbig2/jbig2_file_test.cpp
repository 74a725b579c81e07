// The segment walk, the page rules and damaged files, on files built here
// around the coded data of generated ones: every refusal with its reason,
// regions that are not drawn or drawn in part, and cuts and flips of whole
// files, which must end cleanly.
#include "jbig2test.h"
#include "testsupport.h"

#include "pictures/jbig2/jbig2.h"
#include "pictures/probe.h"

#include <gtest/gtest.h>

using namespace jbig2test;

namespace {

// The template-0 case (61 x 37, nominal adaptive pixels, no TPGDON): its
// page and its region segment's data.
struct Base {
    Page page;
    std::string region; // the segment data: 26 bytes of header, then the coded data
    std::string coded() const { return region.substr(26); }
};

const Base& TheBase()
{
    static Base b;
    if (b.region.empty()) {
        const Case& c = CaseNamed("t0-nominal");
        if (c.pages.empty())
            return b;
        b.page = c.pages[0];
        for (const Seg& s : Segments(kvtest::ReadFile(c.path)))
            if (s.type == 38)
                b.region = s.data;
    }
    return b;
}

// A file of one 61 x 37 page with the given region segments' data.
std::string OnePage(const std::vector<std::string>& regions, u32 w = 61, u32 h = 37)
{
    std::string f = FileHeader(1) + Segment(0, 48, 1, PageInfo(w, h));
    u32 n = 1;
    for (const std::string& r : regions)
        f += Segment(n++, 38, 1, r);
    return f + Segment(n, 49, 1, "") + Segment(n + 1, 51, 0, "");
}

// The base region moved to (x, y), with its flags and size as given.
std::string Region(u32 x, u32 y, u8 flags = 0, u32 w = 61, u32 h = 37, const std::string* coded = nullptr)
{
    const Base& b = TheBase();
    return RegionData(w, h, x, y, flags, b.region.substr(18, 8), coded ? *coded : b.coded());
}

Page White(u32 w, u32 h)
{
    Page p;
    p.width = w;
    p.height = h;
    p.bits.assign((size_t)w * h, 0);
    return p;
}

Page Decode(const std::string& file, cPictJBIG2& pict, i32 index = 0)
{
    Bytes stream(file);
    if (!pict.LoadPage(&stream, index))
        return Page();
    return FromPicture(&pict);
}

#define REQUIRE_BASE() ASSERT_FALSE(TheBase().region.empty()) << "the generator did not run"

} // namespace

TEST(Jbig2File, RefusedWithTheirReasons)
{
    REQUIRE_BASE();
    const std::string info = Segment(0, 48, 1, PageInfo(61, 37)), region = Segment(1, 38, 1, TheBase().region);
    const std::string tail = Segment(2, 49, 1, "") + Segment(3, 51, 0, "");
    struct {
        const char* what;
        std::string file;
        int code;
    } cases[] = {
        {"random-access organisation", FileHeader(1, 0x00) + info + region + tail, kJbig2RandomAccess},
        {"no page count", std::string(FileHeader(1, 0x03), 0, 9) + info + region + tail, kJbig2NoPageCount},
        {"page count 0", FileHeader(0) + info + region + tail, kJbig2ZeroPageCount},
        {"cut file header", FileHeader(1).substr(0, 11), kJbig2CutHeader},
        {"identification alone", FileHeader(1).substr(0, 8), kJbig2CutHeader},
        {"page beyond the count", FileHeader(1) + Segment(0, 48, 2, PageInfo(61, 37)) + region + tail,
         kJbig2PageBeyondCount},
        {"page information of no page", FileHeader(1) + Segment(0, 48, 0, PageInfo(61, 37)) + region + tail,
         kJbig2BadGlobalSegment},
        {"region of no page", FileHeader(1) + info + Segment(1, 38, 0, TheBase().region) + tail,
         kJbig2BadGlobalSegment},
        {"unknown data length", FileHeader(1) + info + Segment(1, 38, 1, TheBase().region, 0xFFFFFFFF) + tail,
         kJbig2UnknownDataLength},
        {"page information of 18 bytes", FileHeader(1) + Segment(0, 48, 1, PageInfo(61, 37).substr(0, 18)) + region,
         kJbig2BadPageInfo},
        {"page information of 20 bytes", FileHeader(1) + Segment(0, 48, 1, PageInfo(61, 37) + "x") + region,
         kJbig2BadPageInfo},
        {"page width 0", FileHeader(1) + Segment(0, 48, 1, PageInfo(0, 37)) + region + tail, kJbig2BadPageInfo},
        {"page height 0", FileHeader(1) + Segment(0, 48, 1, PageInfo(61, 0)) + region + tail, kJbig2BadPageInfo},
        {"region of 25 bytes", FileHeader(1) + info + Segment(1, 38, 1, TheBase().region.substr(0, 25)) + tail,
         kJbig2ShortRegion},
        {"page without a region", FileHeader(1) + info + Segment(1, 49, 1, "") + Segment(2, 51, 0, ""),
         kJbig2IncompletePages},
        {"region without a page", FileHeader(1) + Segment(0, 38, 1, TheBase().region) + Segment(1, 51, 0, ""),
         kJbig2IncompletePages},
        {"second page missing", FileHeader(2) + info + region + tail, kJbig2IncompletePages},
        {"numbers out of order", FileHeader(1) + info + Segment(2, 38, 1, TheBase().region) + tail,
         kJbig2IncompletePages},
        {"cut in the region", (FileHeader(1) + info + region).substr(0, 13 + 30 + 40), kJbig2CutFile},
        {"cut in a header", (FileHeader(1) + info + region).substr(0, 13 + 30 + 8), kJbig2CutFile},
        {"no segments", FileHeader(1), kJbig2IncompletePages},
        {"bare stream, page 2", Segment(0, 48, 2, PageInfo(61, 37)), kJbig2PageBeyondCount},
    };
    for (auto& c : cases) {
        Bytes stream(c.file);
        cPictJBIG2 pict;
        PictHeaderInfo header = {1, 1, 1};
        EXPECT_FALSE(pict.ReadHeader(&stream, &header)) << c.what;
        EXPECT_EQ(pict.GetRefusal().code, c.code) << c.what << ": " << pict.GetRefusal().Text();
        EXPECT_STRNE(pict.GetRefusal().Text(), "") << c.what;
        EXPECT_EQ(pict.GetPageCount(&stream), 0) << c.what;
        EXPECT_FALSE(pict.Load(&stream)) << c.what;
        EXPECT_EQ(pict.GetPixels32Ptr(), nullptr) << c.what;
        cPictDummy thumb;
        EXPECT_FALSE(pict.LoadThumbnail(&stream, &thumb, 8, 8, 0, true, 0)) << c.what;
        EXPECT_FALSE(pict.HasScaleTarget()) << c.what;
        EXPECT_EQ(OpenPictByProbing(&stream, nullptr), nullptr) << c.what;
    }
}

// What the walk passes over, where it stops, and the files it reads.
TEST(Jbig2File, WalkReadsWhatItShould)
{
    REQUIRE_BASE();
    const std::string info = PageInfo(61, 37), region = TheBase().region;
    struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"bare stream", Segment(0, 48, 1, info) + Segment(1, 38, 1, region)},
        {"symbol dictionary of no page first",
         FileHeader(1) + Segment(0, 0, 0, "dictionary") + Segment(1, 48, 1, info) + Segment(2, 38, 1, region)},
        {"text region, end of stripe and end of page passed over",
         FileHeader(1) + Segment(0, 48, 1, info) + Segment(1, 6, 1, std::string(40, '\xFF')) +
             Segment(2, 38, 1, region) + Segment(3, 50, 1, Be32(36)) + Segment(4, 49, 1, "")},
        {"intermediate generic region not drawn", FileHeader(1) + Segment(0, 48, 1, info) +
                                                      Segment(1, 36, 1, Region(0, 0, 0, 61, 37)) +
                                                      Segment(2, 38, 1, region)},
        {"end of file ends the walk", FileHeader(1) + Segment(0, 48, 1, info) + Segment(1, 38, 1, region) +
                                          Segment(2, 51, 0, "") + Segment(3, 38, 1, Region(0, 0, 1)) + "junk"},
        {"end of file of page 1 too", FileHeader(1) + Segment(0, 48, 1, info) + Segment(1, 38, 1, region) +
                                          Segment(2, 51, 1, "") + Segment(3, 48, 5, info)},
        {"a number out of order ends the walk",
         FileHeader(1) + Segment(0, 48, 1, info) + Segment(1, 38, 1, region) + Segment(3, 38, 1, Region(0, 0, 1))},
        {"a cut after a whole region ends the walk",
         FileHeader(1) + Segment(0, 48, 1, info) + Segment(1, 38, 1, region) + Segment(2, 38, 1, region).substr(0, 30)},
        {"lossless generic region", FileHeader(1) + Segment(0, 48, 1, info) + Segment(1, 39, 1, region)},
        {"a page information segment again",
         FileHeader(1) + Segment(0, 48, 1, PageInfo(10, 10)) + Segment(1, 38, 1, region) + Segment(2, 48, 1, info)},
    };
    for (auto& c : cases) {
        cPictJBIG2 pict;
        EXPECT_EQ(Describe(Decode(c.file, pict), TheBase().page), "") << c.what << ": " << pict.GetRefusal().Text();
        EXPECT_EQ(pict.GetRegionRefusal().code, 0) << c.what;
    }
}

// Regions that are not drawn, or drawn in part, leave the page's load as
// it is.
TEST(Jbig2File, RegionsNotDrawnOrDrawnInPart)
{
    REQUIRE_BASE();
    const Page& base = TheBase().page;
    const std::string coded = TheBase().coded();

    // An MMR region on the page refuses the page (its data is not
    // decoded); one that lies outside the page is not drawn.
    {
        cPictJBIG2 pict;
        EXPECT_EQ(Decode(OnePage({TheBase().region, Region(0, 0, 1)}), pict).width, 0u);
        EXPECT_EQ(pict.GetRefusal().code, kJbig2MmrPage) << pict.GetRefusal().Text();
        cPictJBIG2 outside;
        EXPECT_EQ(Describe(Decode(OnePage({TheBase().region, Region(61, 0, 1)}), outside), base), "");
    }
    // A region whose x or y lies outside the page, or with no width.
    for (auto r :
         {Region(61, 0), Region(0, 37), Region(0xFFFFFFFF, 0), Region(0, 0, 0, 0, 37), Region(0, 0, 0, 61, 0)}) {
        cPictJBIG2 pict;
        EXPECT_EQ(Describe(Decode(OnePage({r}), pict), White(61, 37)), "");
        EXPECT_EQ(pict.GetRegionRefusal().code, kJbig2RegionEmpty);
    }
    // Bitmaps above 2^28 bytes are refused before anything is allocated;
    // one of exactly 2^28 bytes is decoded where it meets the page. What a
    // region decodes is bounded too: its width by the rows that reach the
    // page at most a picture's pixels, and all regions of a page together
    // four times the page (2^20 pixels for small pages).
    const std::string wide = Region(0, 0, 0, 1u << 14, 37);
    struct {
        const char* what;
        std::string file;
        Page page;
        int code;
    } limits[] = {
        {"2^28 + 8 bytes", OnePage({Region(0, 0, 0, 8, (1u << 28) + 1)}), White(61, 37), kJbig2RegionTooLarge},
        {"2^32 - 1 by 2^32 - 1", OnePage({Region(0, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF)}), White(61, 37),
         kJbig2RegionTooLarge},
        {"2^31 wide on one row", OnePage({Region(0, 0, 0, 1u << 31, 1)}, 61, 1), White(61, 1), kJbig2RegionTooLarge},
        {"2^19 by 37 on a small page", OnePage({Region(0, 0, 0, 1u << 19, 37)}), White(61, 37), kJbig2RegionOverBudget},
    };
    for (auto& l : limits) {
        cPictJBIG2 pict;
        EXPECT_EQ(Describe(Decode(l.file, pict), l.page), "") << l.what;
        EXPECT_EQ(pict.GetRegionRefusal().code, l.code) << l.what;
    }
    {
        cPictJBIG2 pict;
        Decode(OnePage({Region(0, 0, 0, 8, 1u << 28)}), pict);
        EXPECT_EQ(pict.GetRegionRefusal().code, 0) << "2^28 bytes";
    }
    // One region of 2^14 x 37 pixels fits, the next one does not; the page
    // shows the first.
    {
        cPictJBIG2 a, b;
        const Page one = Decode(OnePage({wide}), a);
        EXPECT_EQ(a.GetRegionRefusal().code, 0);
        EXPECT_EQ(Describe(Decode(OnePage({wide, wide}), b), one), "");
        EXPECT_EQ(b.GetRegionRefusal().code, kJbig2RegionOverBudget);
    }
    // The data ends inside a 0xFF pair: the rows decoded before stand, the
    // rest of the region paints nothing.
    {
        std::string cut = coded.substr(0, coded.size() / 2);
        cut.resize(cut.size() / 4 * 4 - 1);
        cut += '\xFF';
        cPictJBIG2 pict;
        const Page got = Decode(OnePage({Region(0, 0, 0, 61, 37, &cut)}), pict);
        ASSERT_EQ(got.height, 37u);
        EXPECT_EQ(pict.GetRegionRefusal().code, kJbig2RegionBadData);
        u32 last = 0; // the last row with a black pixel
        for (u32 y = 0; y < 37; ++y)
            for (u32 x = 0; x < 61; ++x)
                if (got.at(x, y))
                    last = y;
        EXPECT_GT(last, 3u);
        EXPECT_LT(last, 30u);
        for (u32 y = 0; y + 2 < last; ++y)
            for (u32 x = 0; x < 61; ++x)
                ASSERT_EQ(got.at(x, y), base.at(x, y)) << "row " << y;
        bool blackBelow = false;
        for (u32 y = last + 1; y < 37; ++y)
            for (u32 x = 0; x < 61; ++x)
                blackBelow = blackBelow || base.at(x, y);
        EXPECT_TRUE(blackBelow) << "the rows left out had something to show";
    }
    // Data without its end marker is decoded against 0x00 bytes to the end.
    {
        const std::string bare = coded.substr(0, coded.size() - 2);
        cPictJBIG2 pict;
        const Page got = Decode(OnePage({Region(0, 0, 0, 61, 37, &bare)}), pict);
        EXPECT_EQ(pict.GetRegionRefusal().code, 0);
        ASSERT_EQ(got.height, 37u);
        for (u32 y = 0; y < 35; ++y)
            for (u32 x = 0; x < 61; ++x)
                ASSERT_EQ(got.at(x, y), base.at(x, y)) << "row " << y;
    }
}

// The coded data is read through a window: past its end the decoder sees
// 0x00, never the next segment's bytes.
TEST(Jbig2File, RegionDataEndsAtItsSegment)
{
    REQUIRE_BASE();
    const std::string coded = TheBase().coded(), cut = coded.substr(0, coded.size() - 8);
    auto file = [&](const std::string& data, char follower) {
        return FileHeader(1) + Segment(0, 48, 1, PageInfo(61, 37)) + Segment(1, 38, 1, Region(0, 0, 0, 61, 37, &data)) +
               Segment(2, 62, 1, std::string(64, follower));
    };
    cPictJBIG2 a, b, c;
    const Page zeros = Decode(file(cut, '\0'), a), ones = Decode(file(cut, '\xFF'), b);
    ASSERT_EQ(zeros.height, 37u);
    EXPECT_EQ(Describe(ones, zeros), "");
    // Ones after the data would have made a difference.
    const std::string padded = cut + std::string(64, '\xFF');
    EXPECT_NE(Describe(Decode(file(padded, '\0'), c), zeros), "");
}

// Pages larger than a picture may be are refused before anything is
// allocated; their size still reads.
TEST(Jbig2File, PageTooLarge)
{
    REQUIRE_BASE();
    for (auto wh :
         {std::make_pair(16385u, 16384u), std::make_pair(0xFFFFFFFFu, 0xFFFFFFFFu), std::make_pair(1u << 29, 1u)}) {
        const std::string f = FileHeader(1) + Segment(0, 48, 1, PageInfo(wh.first, wh.second)) +
                              Segment(1, 38, 1, TheBase().region);
        Bytes stream(f);
        cPictJBIG2 pict;
        PictHeaderInfo info = {};
        ASSERT_TRUE(pict.ReadHeader(&stream, &info));
        EXPECT_EQ(info.width, wh.first);
        EXPECT_EQ(info.height, wh.second);
        EXPECT_FALSE(pict.Load(&stream));
        EXPECT_EQ(pict.GetRefusal().code, kJbig2PageTooLarge);
        cPictDummy thumb;
        EXPECT_FALSE(pict.LoadThumbnail(&stream, &thumb, 48, 48, 0, true, 0));
        EXPECT_EQ(pict.GetRefusal().code, kJbig2PageTooLarge);
        EXPECT_FALSE(pict.HasScaleTarget());
    }
}

// Every cut of whole files, and every byte of one set to 0x00, 0xFF or
// its complement: each ends cleanly, and whatever reads decodes.
TEST(Jbig2File, DamagedFilesEndCleanly)
{
    ASSERT_FALSE(Cases().empty());
    int refused = 0, read = 0;
    auto exercise = [&](const std::string& bytes) {
        Bytes stream(bytes);
        cPictJBIG2 pict;
        PictHeaderInfo info = {};
        if (!pict.ReadHeader(&stream, &info)) {
            EXPECT_NE(pict.GetRefusal().code, 0);
            ++refused;
            return;
        }
        ++read;
        const i32 pages = pict.GetPageCount(&stream);
        for (i32 i = 0; i < pages && i < 4; ++i) {
            u32 w = 0, h = 0;
            ASSERT_TRUE(pict.ReadHeaderPage(&stream, i, &w, &h));
            if ((u64)w * h <= (1u << 20))
                pict.LoadPage(&stream, i);
            cPictDummy thumb;
            pict.LoadThumbnail(&stream, &thumb, 9, 9, i, true, 0);
            EXPECT_FALSE(pict.HasScaleTarget());
        }
    };
    for (const char* name : {"three-pages", "overlap-cut", "t3-moved-tpgdon", "long-headers", "narrow-t2-w15"}) {
        const std::string file = kvtest::ReadFile(CaseNamed(name).path);
        for (size_t n = 0; n < file.size(); ++n)
            exercise(file.substr(0, n));
    }
    const std::string file = kvtest::ReadFile(CaseNamed("three-pages").path);
    for (size_t i = 0; i < file.size(); ++i)
        for (int v : {0x00, 0xFF, -1}) {
            std::string bad = file;
            bad[i] = v < 0 ? (char)~bad[i] : (char)v;
            exercise(bad);
        }
    EXPECT_GT(refused, 0);
    EXPECT_GT(read, 0);
}

// Inputs the fuzzer found, kept under tests/data/pictures/jbig2/fuzz:
// wide-region.jb2 is a 69 x 37 page with a region 262213 pixels wide,
// which decoded for seconds through the per-pixel path; it is now over
// the page's budget and the page stays white.
TEST(Jbig2File, FuzzFindings)
{
    const std::string dir = kvtest::SourceDir() + "/tests/data/pictures/jbig2/fuzz/";
    Bytes stream(kvtest::ReadFile(dir + "wide-region.jb2"));
    cPictJBIG2 pict;
    ASSERT_TRUE(pict.Load(&stream)) << pict.GetRefusal().Text();
    EXPECT_EQ(pict.GetRegionRefusal().code, kJbig2RegionOverBudget);
    EXPECT_EQ(Describe(FromPicture(&pict), White(69, 37)), "");
    cPictDummy thumb;
    EXPECT_TRUE(pict.LoadThumbnail(&stream, &thumb, 48, 48, 0, true, 0));
}
