// JBIG2 pictures on the generated files: the generator's pages against
// jbig2dec's, and kavrin's pages (through the byte-wise and the per-pixel
// paths, through the probe chain, as thumbnails through the sink) against
// both.
#include "jbig2test.h"
#include "testsupport.h"

#include "pictures/jbig2/jbig2.h"
#include "pictures/probe.h"
#include "pictures/scale.h"

#include <gtest/gtest.h>

using namespace jbig2test;

namespace {

// jbig2dec's pages of a file: its PBM output holds them one after another.
std::vector<Page> Jbig2decPages(const Case& c)
{
    kvtest::TempDir dir;
    std::vector<std::string> argv = {"jbig2dec", "-q", "-t", "pbm", "-o", dir.file("out.pbm")};
    if (!c.header)
        argv.push_back("-e");
    argv.push_back(c.path);
    std::string out;
    std::vector<Page> pages;
    if (kvtest::Run(argv, "", &out) != 0)
        return pages;
    std::string all = kvtest::ReadFile(dir.file("out.pbm"));
    while (!all.empty()) {
        Page p;
        if (!ParsePbm(all, &p))
            break;
        pages.push_back(p);
        // Past this page's header and rows.
        size_t at = 0;
        for (int lines = 0; lines < 2; ++lines)
            at = all.find('\n', at) + 1;
        all.erase(0, at + (size_t)(p.width + 7) / 8 * p.height);
    }
    return pages;
}

void ExpectPagesAsComposed(const Case& c, bool pixelPaths)
{
    Bytes stream(kvtest::ReadFile(c.path));
    cPictJBIG2 pict;
    pict.SetPixelPathsOnly(pixelPaths);
    ASSERT_EQ(pict.GetPageCount(&stream), (i32)c.pages.size()) << c.name;
    for (size_t i = 0; i < c.pages.size(); ++i) {
        ASSERT_TRUE(pict.LoadPage(&stream, (i32)i)) << c.name << " page " << i << ": " << pict.GetRefusal().Text();
        EXPECT_EQ(pict.GetRegionRefusal().code, 0) << c.name << ": " << pict.GetRegionRefusal().Text();
        EXPECT_EQ(Describe(FromPicture(&pict), c.pages[i]), "")
            << c.name << " page " << i << (pixelPaths ? " (per-pixel paths)" : "");
    }
}

// A picture that feeds a page through the sink as a decoder would: the
// pixels that covered marks, each once.
struct Feeder : cPictDummy {
    void Feed(PictScaleTarget* target, const Page& page, const std::vector<u8>& covered)
    {
        SetSize(page.width, page.height);
        ASSERT_TRUE(SetScaleTarget(target));
        ASSERT_TRUE(BeginScaledOutput());
        for (u32 y = 0; y < page.height; ++y)
            for (u32 x = 0; x < page.width; ++x)
                if (covered[(size_t)y * page.width + x])
                    PutPixel32(x, page.height - 1 - y, page.at(x, y) ? 0xFF000000u : 0xFFFFFFFFu);
        EndScaledOutput();
    }
};

// Which pixels of a page the regions of a file cover.
std::vector<u8> Covered(const std::string& file, u32 pageIndex, const Page& page)
{
    Bytes stream(file);
    cPictJBIG2 pict;
    std::vector<u8> covered((size_t)page.width * page.height, 0);
    if (!pict.JBIG2ParseFile(&stream))
        return covered;
    const JBIG2Page* p = pict.Pages().Find(pageIndex + 1);
    for (i64 i = 0; p && i < p->regions.count; ++i) {
        JBIG2RegionHeader h;
        if (!cPictJBIG2::JBIG2ReadRegionHeader(&stream, p->regions.data[i], &h))
            continue;
        for (u32 y = h.y; y < page.height && y < (u64)h.y + h.height; ++y)
            for (u32 x = h.x; x < page.width && x < (u64)h.x + h.width; ++x)
                covered[(size_t)y * page.width + x] = 1;
    }
    return covered;
}

} // namespace

TEST(Jbig2Generated, GeneratorRan)
{
    ASSERT_FALSE(Cases().empty()) << "tests/data/pictures/jbig2/jbig2gen.py did not run";
    EXPECT_GE(Cases().size(), 25u);
}

// The generator is checked too: jbig2dec must see the pages it composed.
TEST(Jbig2Generated, Jbig2decSeesTheComposedPages)
{
    KV_REQUIRE_PEER("jbig2dec");
    for (const Case& c : Cases()) {
        const std::vector<Page> pages = Jbig2decPages(c);
        ASSERT_EQ(pages.size(), c.pages.size()) << c.name;
        for (size_t i = 0; i < pages.size(); ++i)
            EXPECT_EQ(Describe(pages[i], c.pages[i]), "") << c.name << " page " << i;
    }
}

TEST(Jbig2Generated, PagesDecodeAsComposed)
{
    ASSERT_FALSE(Cases().empty());
    for (const Case& c : Cases()) {
        ExpectPagesAsComposed(c, false);
        ExpectPagesAsComposed(c, true);
    }
}

TEST(Jbig2Generated, ProbeChainOpensEveryFile)
{
    ASSERT_FALSE(Cases().empty());
    for (const Case& c : Cases()) {
        Bytes stream(kvtest::ReadFile(c.path));
        PictHeaderInfo info = {0, 0, 1};
        cPictBase* d = OpenPictByProbing(&stream, &info);
        ASSERT_NE(d, nullptr) << c.name;
        EXPECT_EQ(d->GetFormatId(), kPictFormatJBIG2);
        EXPECT_EQ(info.width, c.pages[0].width) << c.name;
        EXPECT_EQ(info.height, c.pages[0].height) << c.name;
        EXPECT_EQ(info.hasEmbeddedPreview, 0);
        EXPECT_TRUE(d->IsMultiImage());
        EXPECT_TRUE(d->CanScaleWhileDecoding());
        EXPECT_EQ(d->GetPageCount(&stream), (i32)c.pages.size());
        for (size_t i = 0; i < c.pages.size(); ++i) {
            u32 w = 0, h = 0;
            EXPECT_TRUE(d->ReadHeaderPage(&stream, (i32)i, &w, &h));
            EXPECT_EQ(w, c.pages[i].width);
            EXPECT_EQ(h, c.pages[i].height);
        }
        u32 w = 0, h = 0;
        EXPECT_FALSE(d->ReadHeaderPage(&stream, (i32)c.pages.size(), &w, &h));
        EXPECT_EQ(d->GetRefusal().code, kJbig2NoSuchPage);
        EXPECT_FALSE(d->ReadHeaderPage(&stream, -1, &w, &h));
        ASSERT_TRUE(d->Load(&stream));
        EXPECT_EQ(Describe(FromPicture(d), c.pages[0]), "") << c.name;
        delete d;

        // Without an info record the chain loads page 0.
        d = OpenPictByProbing(&stream, nullptr);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(Describe(FromPicture(d), c.pages[0]), "") << c.name;
        delete d;
    }
}

// A reduced thumbnail is the page's covered pixels through the sink, each
// once with the colour of the last region over it; the areas no region
// covers stay 0 (the thumbnail's own fill), and a page that fits comes
// whole.
TEST(Jbig2Thumbnail, CoveredPixelsThroughTheSink)
{
    ASSERT_FALSE(Cases().empty());
    for (const char* name : {"t0-nominal", "t1-nominal-tpgdon", "overlap-cut", "three-pages", "bare"}) {
        const Case& c = CaseNamed(name);
        ASSERT_FALSE(c.pages.empty()) << name;
        const std::string file = kvtest::ReadFile(c.path);
        for (size_t i = 0; i < c.pages.size(); ++i) {
            const Page& page = c.pages[i];
            for (i64 max : {7, 16, 29, 40}) {
                Bytes stream(file);
                cPictJBIG2 pict;
                cPictDummy thumb;
                ASSERT_TRUE(pict.LoadThumbnail(&stream, &thumb, max, max, (i32)i, false, 0x00123456))
                    << name << ": " << pict.GetRefusal().Text();
                EXPECT_FALSE(pict.HasScaleTarget());
                EXPECT_EQ(pict.GetPixels32Ptr(), nullptr) << "the decoder keeps no pixels of its own";
                if ((i64)page.width <= max && (i64)page.height <= max) {
                    EXPECT_EQ(Describe(FromPicture(&thumb), page), "") << name << " fits into " << max;
                    continue;
                }
                cPictDummy want;
                ASSERT_TRUE(want.AllocPixels32Filled((i32)thumb.GetWidth(), (i32)thumb.GetHeight(), 0));
                PictScaleTarget target(&want);
                target.background = 0x00123456;
                const std::vector<u8> covered = Covered(file, (u32)i, page);
                Feeder feeder;
                feeder.Feed(&target, page, covered);
                const bool whole = std::find(covered.begin(), covered.end(), 0) == covered.end();
                const i64 n = thumb.GetWidth() * thumb.GetHeight();
                ASSERT_EQ(want.GetWidth() * want.GetHeight(), n);
                for (i64 k = 0; k < n; ++k) {
                    ASSERT_EQ(thumb.GetPixels32Ptr()[k], want.GetPixels32Ptr()[k])
                        << name << " at " << max << ", pixel " << k;
                    if (whole) {
                        ASSERT_NE(thumb.GetPixels32Ptr()[k], 0u) << name << ": a hole in a covered page";
                    }
                }
            }
        }
    }
}

TEST(Jbig2Thumbnail, FrontEndsOfTheChain)
{
    const Case& c = CaseNamed("t2-moved-tpgdon");
    ASSERT_FALSE(c.pages.empty());
    Bytes stream(kvtest::ReadFile(c.path));
    cPictDummy dst;
    ASSERT_EQ(PictLoadThumbnail(&stream, &dst, 20, 20, true), kPictLoadDone);
    EXPECT_EQ(dst.GetWidth(), 20);
    EXPECT_EQ(dst.GetHeight(), 10);
    cPictDummy scaled;
    ASSERT_EQ(PictLoadScaled(&stream, &scaled, 0, 0, 0), kPictLoadDone);
    EXPECT_EQ(Describe(FromPicture(&scaled), c.pages[0]), "");
    // No embedded preview, and full decoding not allowed.
    cPictDummy preview;
    EXPECT_EQ(PictLoadThumbnail(&stream, &preview, 20, 20, false), kPictLoadNoPreview);
    // A page one pixel high keeps its row (the all-white page of 20 x 1
    // into 4 x 4); one pixel wide its column (1 x 23 into 4 x 4).
    for (const char* name : {"one-row", "narrow-t0-w1"}) {
        const Case& thin = CaseNamed(name);
        ASSERT_FALSE(thin.pages.empty()) << name;
        Bytes s(kvtest::ReadFile(thin.path));
        cPictDummy t;
        ASSERT_EQ(PictLoadThumbnail(&s, &t, 4, 4, true), kPictLoadDone) << name;
        EXPECT_EQ(t.GetWidth(), thin.pages[0].width == 1 ? 1 : 4) << name;
        EXPECT_EQ(t.GetHeight(), thin.pages[0].height == 1 ? 1 : 4) << name;
        if (thin.pages[0].height == 1) {
            for (i64 i = 0; i < 4; ++i)
                EXPECT_EQ(t.GetPixels32Ptr()[i], 0xFFFFFFFFu) << name;
        }
    }
}

// A page whose region is MMR-coded (a libtiff G4 strip, which jbig2dec
// decodes to the page it was made from) is refused with its reason, not
// shown blank: decoded, as a thumbnail, through the chain and by kvtool.
TEST(Jbig2Mmr, PageRefusedWithItsReason)
{
    KV_REQUIRE_PEER("jbig2dec");
    KV_REQUIRE_PEER("pamtotiff");
    kvtest::TempDir dir;
    std::string err;
    ASSERT_EQ(
        kvtest::Run({"/usr/bin/python3", kvtest::SourceDir() + "/tests/data/pictures/jbig2/mmr_page.py", dir.path()},
                    "", nullptr, &err),
        0)
        << err;
    const std::string path = dir.file("mmr.jb2");
    ASSERT_EQ(kvtest::Run({"jbig2dec", "-q", "-t", "pbm", "-o", dir.file("peer.pbm"), path}, "", nullptr), 0);
    Page want, peer;
    ASSERT_TRUE(ParsePbm(kvtest::ReadFile(dir.file("page.pbm")), &want));
    ASSERT_TRUE(ParsePbm(kvtest::ReadFile(dir.file("peer.pbm")), &peer));
    ASSERT_EQ(Describe(peer, want), "") << "jbig2dec does not see the page";

    Bytes stream(kvtest::ReadFile(path));
    cPictJBIG2 pict;
    PictHeaderInfo info = {0, 0, 0};
    ASSERT_TRUE(pict.ReadHeader(&stream, &info));
    EXPECT_EQ(info.width, 45);
    EXPECT_FALSE(pict.Load(&stream));
    EXPECT_EQ(pict.GetRefusal().code, kJbig2MmrPage) << pict.GetRefusal().Text();
    EXPECT_EQ(pict.GetPixels32Ptr(), nullptr);
    for (i64 max : {8, 100}) {
        cPictDummy thumb;
        EXPECT_FALSE(pict.LoadThumbnail(&stream, &thumb, max, max, 0, true, 0)) << max;
        EXPECT_EQ(pict.GetRefusal().code, kJbig2MmrPage) << max;
        EXPECT_FALSE(pict.HasScaleTarget());
    }
    cPictDummy scaled;
    EXPECT_NE(PictLoadScaled(&stream, &scaled, 0, 0, 0), kPictLoadDone);
    std::string out;
    EXPECT_EQ(kvtest::Run({kvtest::BuildDir() + "/tools/kvtool", "pict", "decode", path, dir.file("out.pam")}, "", &out,
                          &err),
              1);
    EXPECT_NE(err.find("MMR"), std::string::npos) << err;
}
