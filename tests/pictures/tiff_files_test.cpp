// The TIFF reader on files from outside writers and on made files: every
// tiffcp, tifffile and pamtotiff variant (compressions, predictor, strips,
// tiles, planes, BigTIFF, both byte orders, pages) decoded through the
// probe chain equals its oracle, directly and through the decode-time
// sink; the made files (tests/data/pictures/tiff/made_tiffs.py) decode to
// the reader's stated rules or are refused with their reasons; kvtool pict
// serves TIFF pages and previews.
#include "pictest.h"
#include "testsupport.h"

#include "pictures/probe.h"
#include "pictures/scale.h"
#include "pictures/tiff/picttiff.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>

using pictest::BytesTarget;
using pictest::Rgba;

namespace {

// A generator's output, made once per test program; empty when a peer it
// needs is missing (the reason in `missing`).
struct Fixtures {
    // Stays null until the peer programs and Python modules are found. KV_REQUIRE_FIXTURES relies
    // on that to tell a machine without the tools (skip) from a script that ran and failed
    // (failure).
    std::unique_ptr<kvtest::TempDir> dir;
    std::string missing;
    bool ok = false;
};

// The result is kept under the script's name, failures included, so tests sharing a script run it
// once. The reference stays valid while other scripts are added, because std::map does not move
// its elements; KvtoolPict holds two at the same time.
const Fixtures& Make(const std::string& script)
{
    static std::map<std::string, Fixtures> made;
    auto it = made.find(script);
    if (it != made.end())
        return it->second;
    // The entry is created before the checks. An early return therefore leaves ok false with the
    // reason stored, and the next test that asks gets the same answer without trying again.
    Fixtures& f = made[script];
    for (const char* peer : {"/usr/bin/python3", "tiffcp", "tiff2rgba", "pamtotiff"})
        if (!kvtest::HavePeer(peer)) {
            f.missing = std::string("peer program ") + peer + " is not installed";
            return f;
        }
    // Importing the modules on their own first keeps a missing one apart from an error in the
    // script: here dir is still null, so the tests skip instead of failing.
    if (kvtest::Run({"/usr/bin/python3", "-c", "import tifffile, numpy, PIL"}, "", nullptr) != 0) {
        f.missing = "python3-tifffile, python3-numpy or python3-pil is not installed";
        return f;
    }
    // From here on a failure counts against the tests, since dir is no longer null.
    f.dir.reset(new kvtest::TempDir);
    std::string err;
    const std::string path = kvtest::SourceDir() + "/tests/data/pictures/tiff/" + script;
    // The script gets the output directory as its single argument; its error text is kept for the
    // failure message.
    f.ok = kvtest::Run({"/usr/bin/python3", path, f.dir->path()}, "", nullptr, &err) == 0;
    if (!f.ok)
        f.missing = script + " failed: " + err;
    return f;
}

// A macro and not a function, because FAIL and GTEST_SKIP return from the function they stand in,
// and that has to be the test body.
#define KV_REQUIRE_FIXTURES(f) \
    do { \
        if (!(f).ok) { \
            if ((f).dir) \
                FAIL() << (f).missing; \
            GTEST_SKIP() << (f).missing; \
        } \
    } while (0)

// Splits a list file into tab-separated fields and skips blank lines. An empty field in the middle
// is kept but one at the end is lost ("a\t\tb" gives three fields, "a\tb\t" two), so callers check
// the count before indexing.
std::vector<std::vector<std::string>> Lines(const std::string& path)
{
    std::vector<std::vector<std::string>> out;
    std::istringstream in(pictest::ReadFile(path));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        std::vector<std::string> fields;
        std::istringstream row(line);
        std::string field;
        while (std::getline(row, field, '\t'))
            fields.push_back(field);
        out.push_back(fields);
    }
    return out;
}

// A file that does not parse is recorded as a failure, yet the caller carries on with whatever r
// holds.
Rgba Pam(const std::string& path)
{
    Rgba r;
    EXPECT_TRUE(pictest::ParsePam(pictest::ReadFile(path), r)) << path;
    return r;
}

// The largest channel difference of two pictures of the same size and
// depth, -1 when they differ in those; where names the first worst place.
long MaxDifference(const Rgba& a, const Rgba& b, std::string* where = nullptr)
{
    // The pixel counts are compared too, so the loop can index both pictures by the same i.
    if (a.width != b.width || a.height != b.height || a.wide != b.wide || a.px.size() != b.px.size())
        return -1;
    long worst = 0;
    // px has four channels per pixel, row after row. At width 45, i = 190 is pixel 47, which is x
    // 2, y 1, channel 2.
    for (size_t i = 0; i < a.px.size(); ++i) {
        // Both values become signed first; subtracting them as unsigned would turn a small
        // negative difference into a huge one.
        long d = std::labs((long)a.px[i] - (long)b.px[i]);
        // Strictly greater, so a later place with an equal difference does not replace the first.
        // When the pictures are equal, where is left as the caller passed it.
        if (d > worst) {
            worst = d;
            if (where)
                *where = "x " + std::to_string(i / 4 % a.width) + " y " + std::to_string(i / 4 / a.width) +
                         " channel " + std::to_string(i % 4) + ": " + std::to_string(a.px[i]) + " vs " +
                         std::to_string(b.px[i]);
        }
    }
    return worst;
}

std::string Shape(const Rgba& r)
{
    return std::to_string(r.width) + "x" + std::to_string(r.height) + (r.wide ? " 16-bit" : " 8-bit");
}

// The 8-bit view the sink gives of a picture: 16-bit channels by their
// high byte.
Rgba As8(const Rgba& r)
{
    // A channel of 0xABCD becomes 0xAB. Clearing wide matters as much as the shift, because
    // MaxDifference returns -1 for pictures of unlike depth. An 8-bit picture comes back
    // unchanged.
    Rgba out = r;
    out.wide = false;
    if (r.wide)
        for (u32& v : out.px)
            v >>= 8;
    return out;
}

// A w x h 32-bit picture as top-down RGBA.
Rgba TargetPixels(cPictBase* pict)
{
    return pictest::FromPicture(pict);
}

// Decodes a page through the probe chain; null with a message on failure.
std::unique_ptr<cPictBase> ProbeAndLoad(BytesTarget& s, int page, std::string* why)
{
    PictHeaderInfo info = {0, 0, 0};
    std::unique_ptr<cPictBase> d(OpenPictByProbing(&s, &info));
    if (!d) {
        *why = "not recognised";
        return nullptr;
    }
    // Another decoder in the chain claiming the file is reported as a failure of its own, before
    // any pixels are decoded.
    if (d->GetFormatId() != kPictFormatTIFF) {
        *why = "recognised as format " + std::to_string(d->GetFormatId());
        return nullptr;
    }
    // The probe was given the same stream, so it is put back to the start before the page is
    // loaded.
    s.Seek(0);
    if (!d->LoadPage(&s, page)) {
        *why = std::string("refused: ") + d->GetRefusal().Text();
        return nullptr;
    }
    return d;
}

// Each line of cases.txt gives the file, its oracle PAM, the tolerance and the page. One decoder
// then loads the page three times: into its own pixels, through the sink at full size, and through
// the sink into a small target.
TEST(TiffFiles, EveryPeerVariantEqualsItsOracle)
{
    const Fixtures& f = Make("peer_tiffs.py");
    KV_REQUIRE_FIXTURES(f);
    // failed counts pages that do not load or differ when decoded directly. The 21st ends the
    // test, so one broken decoder path does not flood the log.
    int checked = 0, failed = 0;
    // Reduced through the sink, every variant of a source gives the same
    // picture (the sink adds up the pixels in another order for tiles).
    std::map<std::string, std::pair<std::string, Rgba>> reduced;
    for (const auto& c : Lines(f.dir->file("cases.txt"))) {
        ASSERT_EQ(c.size(), 4u);
        const std::string& name = c[0];
        const int tolerance = std::atoi(c[2].c_str()), page = std::atoi(c[3].c_str());
        SCOPED_TRACE(name + " page " + c[3]);
        const Rgba want = Pam(f.dir->file(c[1]));
        const std::string bytes = pictest::ReadFile(f.dir->file(name));
        ++checked;
        BytesTarget s(bytes);
        std::string why;
        auto d = ProbeAndLoad(s, page, &why);
        if (!d) {
            ADD_FAILURE() << why;
            if (++failed > 20)
                return;
            continue;
        }
        const Rgba got = pictest::FromPicture(d.get());
        std::string where;
        const long diff = MaxDifference(got, want, &where);
        // The negative case needs its own test: -1 means another size or depth, and would
        // otherwise pass as being within the tolerance.
        if (diff < 0 || diff > tolerance) {
            ADD_FAILURE() << "got " << Shape(got) << ", want " << Shape(want) << ", difference " << diff << " at "
                          << where;
            if (++failed > 20)
                return;
            continue;
        }

        // Through the sink at the picture's size: the same pixels at 8 bits.
        cPictDummy target;
        // The target starts with a conspicuous fill instead of zeros, so pixels the sink never
        // writes show up as differences.
        ASSERT_TRUE(target.AllocPixels32Filled((i32)want.width, (i32)want.height, 0x12345678));
        PictScaleTarget t(&target);
        ASSERT_TRUE(d->SetScaleTarget(&t));
        s.Seek(0);
        ASSERT_TRUE(d->LoadPage(&s, page)) << d->GetRefusal().Text();
        // Output is ended before the target is read and compared.
        d->EndScaledOutput();
        // With a target set, the decoder must hold no pixels of its own, neither 32-bit nor
        // 64-bit. This also shows that the picture from the first load is gone.
        EXPECT_EQ(d->GetPixels32Ptr(), nullptr);
        EXPECT_EQ(d->GetPixels64Ptr(), nullptr);
        // For 16-bit sources the same tolerance number now applies to 8-bit steps, since the
        // oracle is cut down by As8.
        const long sinkDiff = MaxDifference(TargetPixels(&target), As8(want), &where);
        EXPECT_TRUE(sinkDiff >= 0 && sinkDiff <= tolerance) << "through the sink: " << sinkDiff << " at " << where;

        // Reduced to about a third.
        cPictDummy small;
        ASSERT_TRUE(small.AllocPixels32Filled(15, 11, 0));
        PictScaleTarget st(&small);
        ASSERT_TRUE(d->SetScaleTarget(&st));
        s.Seek(0);
        ASSERT_TRUE(d->LoadPage(&s, page)) << d->GetRefusal().Text();
        d->EndScaledOutput();
        // emplace stores the picture only if this oracle has none yet. When first.second is false,
        // an earlier variant of the same source is already there and serves as the reference.
        auto first = reduced.emplace(c[1], std::make_pair(name, TargetPixels(&small)));
        if (!first.second && tolerance == 0) {
            const long r = MaxDifference(TargetPixels(&small), first.first->second.second, &where);
            // One step of difference is allowed, as sums taken in another order may round
            // differently.
            EXPECT_TRUE(r >= 0 && r <= 1) << "reduced through the sink differs from " << first.first->second.first
                                          << " by " << r << " at " << where;
        }
    }
    // Keeps a short or empty cases.txt from passing with little or nothing checked.
    EXPECT_GT(checked, 800);
}

// Every fax coding of libtiff and fax2tiff (T.4 one- and two-dimensional,
// with and without fill bits, T.6; both bit orders, both photometrics,
// strips and tiles) decodes to libtiff's pixels exactly.
TEST(TiffFiles, EveryFaxVariantEqualsLibtiff)
{
    const Fixtures& f = Make("fax_tiffs.py");
    KV_REQUIRE_FIXTURES(f);
    int checked = 0, failed = 0;
    for (const auto& c : Lines(f.dir->file("cases.txt"))) {
        // The lines have the same four fields as the peer cases, but the last two are not used
        // here: page 0 is loaded and the match must be exact.
        ASSERT_EQ(c.size(), 4u);
        SCOPED_TRACE(c[0]);
        const Rgba want = Pam(f.dir->file(c[1]));
        const std::string bytes = pictest::ReadFile(f.dir->file(c[0]));
        ++checked;
        BytesTarget s(bytes);
        std::string why, where;
        auto d = ProbeAndLoad(s, 0, &why);
        // -2 stands for a page that did not load, -1 for another size or depth. Both are nonzero,
        // so the single test below catches them along with real pixel differences.
        long diff = -2;
        if (d)
            diff = MaxDifference(pictest::FromPicture(d.get()), want, &where);
        if (diff != 0) {
            ADD_FAILURE() << (d ? "difference " + std::to_string(diff) + " at " + where : why);
            if (++failed > 20)
                return;
        }
    }
    EXPECT_GT(checked, 250);
}

// Each line of pages.txt gives a file and its page count. The count, the header of each page and
// the refusal past the end are all asked of one decoder, with the stream rewound between calls.
TEST(TiffFiles, PagesOfMultiPageFiles)
{
    const Fixtures& f = Make("peer_tiffs.py");
    KV_REQUIRE_FIXTURES(f);
    for (const auto& p : Lines(f.dir->file("pages.txt"))) {
        SCOPED_TRACE(p[0]);
        const std::string bytes = pictest::ReadFile(f.dir->file(p[0]));
        BytesTarget s(bytes);
        PictHeaderInfo info = {0, 0, 0};
        std::unique_ptr<cPictBase> d(OpenPictByProbing(&s, &info));
        ASSERT_TRUE(d);
        EXPECT_TRUE(d->IsMultiImage());
        s.Seek(0);
        const int count = std::atoi(p[1].c_str());
        EXPECT_EQ(d->GetPageCount(&s), count);
        u32 w = 0, h = 0;
        for (int i = 0; i < count; ++i) {
            s.Seek(0);
            EXPECT_TRUE(d->ReadHeaderPage(&s, i, &w, &h)) << i;
            EXPECT_EQ(w, 45u);
            EXPECT_EQ(h, 33u);
        }
        s.Seek(0);
        // Pages are numbered from 0, so count itself is the first number past the end: with 7
        // pages, 0 to 6 exist and 7 must be refused.
        EXPECT_FALSE(d->ReadHeaderPage(&s, count, &w, &h));
        s.Seek(0);
        EXPECT_FALSE(d->LoadPage(&s, count));
        EXPECT_NE(std::string(d->GetRefusal().Text()).find("no page of that number"), std::string::npos);
    }
}

// Runs one check of made.txt on a decoder of its own.
void RunMadeCheck(const Fixtures& f, const std::vector<std::string>& c)
{
    // The three fields are the file, the operation and the expected outcome: "refuse:" with part
    // of the reason, "pam:" with an oracle file and an optional tolerance, or "count:" with a
    // number of pages.
    const std::string& name = c[0];
    const std::string& op = c[1];
    const std::string& expect = c[2];
    SCOPED_TRACE(name + " " + op + " " + expect);
    const std::string bytes = pictest::ReadFile(f.dir->file(name));
    BytesTarget s(bytes);
    cPictTIFF tiff;
    cPictDummy dst;
    // Points at whichever picture receives the pixels: the decoder itself for decode and page, dst
    // for preview and thumb.
    cPictBase* result = &tiff;
    bool ok = false;
    if (op == "decode") {
        ok = tiff.Load(&s);
    } else if (op.compare(0, 5, "page:") == 0) {
        ok = tiff.LoadPage(&s, std::atoi(op.c_str() + 5));
    } else if (op == "pages") {
        ASSERT_EQ(expect.compare(0, 6, "count:"), 0);
        EXPECT_EQ(tiff.GetPageCount(&s), std::atoi(expect.c_str() + 6));
        return;
    } else if (op == "preview") {
        i64 w = 0, h = 0;
        ok = tiff.LoadEmbeddedPreview(&s, &dst, &w, &h);
        result = &dst;
        if (ok) {
            // The size reported through w and h has to agree with the picture actually delivered.
            EXPECT_EQ(w, dst.GetWidth());
            EXPECT_EQ(h, dst.GetHeight());
        }
    } else if (op.compare(0, 6, "thumb:") == 0) {
        int w = 0, h = 0;
        // The box follows the prefix as width and height, so "thumb:20:15" asks for 20 by 15; both
        // numbers must be read.
        ASSERT_EQ(sscanf(op.c_str() + 6, "%d:%d", &w, &h), 2);
        ok = tiff.LoadThumbnail(&s, &dst, w, h, 0, true, 0);
        result = &dst;
    } else {
        // FAIL leaves only this helper, so the calling loop goes on with the next line of
        // made.txt. The same holds for the ASSERT checks here.
        FAIL() << "unknown operation";
    }
    if (expect.compare(0, 7, "refuse:") == 0) {
        EXPECT_FALSE(ok);
        // The reason is always read from tiff, also when dst was to receive the picture. Matching
        // a part of the text is enough.
        EXPECT_NE(std::string(tiff.GetRefusal().Text()).find(expect.substr(7)), std::string::npos)
            << "reason: " << tiff.GetRefusal().Text();
        return;
    }
    ASSERT_EQ(expect.compare(0, 4, "pam:"), 0);
    ASSERT_TRUE(ok) << tiff.GetRefusal().Text();
    // The search starts after the prefix's own colon. "pam:a.pam:2" finds it at 9, giving the file
    // "a.pam" and tolerance 2. Without a second colon the name runs to the end of the text and the
    // tolerance is 0.
    const size_t colon = expect.find(':', 4);
    const Rgba want = Pam(f.dir->file(expect.substr(4, colon - 4)));
    const long tolerance = colon == std::string::npos ? 0 : std::atol(expect.c_str() + colon + 1);
    std::string where;
    const long diff = MaxDifference(pictest::FromPicture(result), want, &where);
    EXPECT_TRUE(diff >= 0 && diff <= tolerance) << "difference " << diff << " at " << where << ", got "
                                                << Shape(pictest::FromPicture(result)) << " want " << Shape(want);
}

TEST(TiffFiles, MadeFilesDecodeByTheRulesOrAreRefusedWithTheirReasons)
{
    const Fixtures& f = Make("made_tiffs.py");
    KV_REQUIRE_FIXTURES(f);
    const auto checks = Lines(f.dir->file("made.txt"));
    EXPECT_GT(checks.size(), 60u);
    for (const auto& c : checks) {
        ASSERT_EQ(c.size(), 3u);
        RunMadeCheck(f, c);
    }
}

// What the probe chain makes of the made files: TIFF whenever the first
// IFD reads and describes a page, whatever the decode then finds.
TEST(TiffFiles, ProbeChainKnowsTheMadeFiles)
{
    const Fixtures& f = Make("made_tiffs.py");
    KV_REQUIRE_FIXTURES(f);
    for (const char* name : {"grey1_white.tif", "huge.tif", "planar32768.tif", "compression_fax4.tif",
                             "photoshop_be.tif", "loop.tif", "tiles_cut.tif"}) {
        SCOPED_TRACE(name);
        BytesTarget s(pictest::ReadFile(f.dir->file(name)));
        PictHeaderInfo info = {0, 0, 0};
        std::unique_ptr<cPictBase> d(OpenPictByProbing(&s, &info));
        ASSERT_TRUE(d);
        EXPECT_EQ(d->GetFormatId(), kPictFormatTIFF);
        EXPECT_TRUE(d->CanScaleWhileDecoding());
        // Among these names only photoshop_be.tif may report a preview; the others must report 0.
        EXPECT_EQ(info.hasEmbeddedPreview, std::string(name) == "photoshop_be.tif" ? 1 : 0);
    }
    for (const char* name : {"tile_width0.tif", "planar3.tif", "samples6.tif"}) {
        SCOPED_TRACE(name);
        BytesTarget s(pictest::ReadFile(f.dir->file(name)));
        PictHeaderInfo info = {0, 0, 0};
        std::unique_ptr<cPictBase> d(OpenPictByProbing(&s, &info));
        // No decoder at all may claim these files, so one recognised as some other format would
        // fail here too.
        EXPECT_FALSE(d);
    }
}

// kvtool pict on TIFF files: info, pages, page, decode (16-bit PAM for wide
// samples, grey as R = G = B), preview, thumb; reasons on refusals.
TEST(TiffFiles, KvtoolPict)
{
    const Fixtures& f = Make("peer_tiffs.py");
    KV_REQUIRE_FIXTURES(f);
    const Fixtures& m = Make("made_tiffs.py");
    KV_REQUIRE_FIXTURES(m);
    const std::string kvtool = kvtest::BuildDir() + "/tools/kvtool";
    std::string out, err;
    ASSERT_EQ(kvtest::Run({kvtool, "pict", "info", f.dir->file("multi.tif")}, "", &out, &err), 0) << err;
    // The whole output is compared, so a line added, dropped or moved fails as well.
    EXPECT_EQ(out, "format 2\nwidth 45\nheight 33\n16bit 1\npages 7\npreview 0\n");
    ASSERT_EQ(kvtest::Run({kvtool, "pict", "pages", f.dir->file("multi.tif")}, "", &out, &err), 0) << err;
    std::string pages = "count 7\n";
    for (int i = 0; i < 7; ++i)
        pages += std::to_string(i) + "\t45\t33\n";
    EXPECT_EQ(out, pages);
    kvtest::TempDir dir;
    ASSERT_EQ(kvtest::Run({kvtool, "pict", "page", f.dir->file("multi.tif"), "2", dir.file("p.pam")}, "", &out, &err),
              0)
        << err;
    Rgba got;
    ASSERT_TRUE(pictest::ParsePam(pictest::ReadFile(dir.file("p.pam")), got));
    // A result of 0 also proves equal size and depth, since a mismatch in those gives -1.
    EXPECT_EQ(MaxDifference(got, Pam(f.dir->file("rgb16_be.pam"))), 0);
    ASSERT_EQ(kvtest::Run({kvtool, "pict", "decode", f.dir->file("grey16_le_lzw2_tiles.tif"), dir.file("g.pam")}, "",
                          &out, &err),
              0)
        << err;
    ASSERT_TRUE(pictest::ParsePam(pictest::ReadFile(dir.file("g.pam")), got));
    EXPECT_TRUE(got.wide);
    EXPECT_EQ(MaxDifference(got, Pam(f.dir->file("grey16_le.pam"))), 0);

    ASSERT_EQ(kvtest::Run({kvtool, "pict", "preview", m.dir->file("photoshop_le.tif"), "100", "100", dir.file("t.pam")},
                          "", &out, &err),
              0)
        << err;
    ASSERT_TRUE(pictest::ParsePam(pictest::ReadFile(dir.file("t.pam")), got));
    // Both sides stay well below the 100 by 100 box, so a small preview must not be enlarged to
    // fill it.
    EXPECT_EQ(got.width, 20);
    EXPECT_EQ(got.height, 12);
    EXPECT_NE(kvtest::Run({kvtool, "pict", "preview", m.dir->file("grey4_black.tif"), "9", "9", dir.file("n.pam")}, "",
                          &out, &err),
              0);
    EXPECT_NE(kvtest::Run({kvtool, "pict", "page", m.dir->file("loop.tif"), "3", dir.file("n.pam")}, "", &out, &err),
              0);
    // A nonzero exit status is not enough here: the decoder's reason has to reach the error
    // output.
    EXPECT_NE(err.find("returns to a page already read"), std::string::npos) << err;
    ASSERT_EQ(
        kvtest::Run({kvtool, "pict", "thumb", f.dir->file("rgb8_le_zip_tiles.tif"), "20", "20", dir.file("s.pam")}, "",
                    &out, &err),
        0)
        << err;
    ASSERT_TRUE(pictest::ParsePam(pictest::ReadFile(dir.file("s.pam")), got));
    EXPECT_EQ(got.width, 20);
    // The aspect ratio is kept inside the 20 by 20 box: for a picture of 45 by 33, 33 * 20 / 45 is
    // 14.67, which rounds to 15.
    EXPECT_EQ(got.height, 15);
}

} // namespace
