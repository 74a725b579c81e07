// Icon and cursor files: icoutils' files against icotool's extraction,
// the directory rules (largest entry, page 0, preview choice) on made
// files, and damaged directories.
#include "dibtest.h"
#include "pictest.h"
#include "testsupport.h"

#include "pictures/dib.h"
#include "pictures/ico.h"
#include "pictures/probe.h"
#include "pictures/scale.h"

#include <gtest/gtest.h>

using namespace dibtest;
using namespace pictest;

namespace {

// An icon file of the given entry images (type 1 icon, 2 cursor).
std::string IconFile(const std::vector<std::string>& images, u16 type = 1)
{
    std::string s;
    Le16(s, 0);
    Le16(s, type);
    Le16(s, (u32)images.size());
    u32 offset = 6 + 16 * (u32)images.size();
    for (const std::string& img : images) {
        s += std::string(8, '\0');
        Le32(s, (u32)img.size());
        Le32(s, offset);
        offset += (u32)img.size();
    }
    for (const std::string& img : images)
        s += img;
    return s;
}

// A square icon bitmap of side n, 8 bits, opaque except a corner.
std::string Square(u32 n, u32 seed)
{
    std::vector<std::vector<u8>> idx(n, std::vector<u8>(n)), mask(n, std::vector<u8>(n));
    for (u32 y = 0; y < n; ++y)
        for (u32 x = 0; x < n; ++x) {
            idx[y][x] = (u8)((x + y * 3 + seed) % 7);
            mask[y][x] = x == 0 && y == 0;
        }
    std::vector<u32> pal;
    for (u32 i = 0; i < 7; ++i)
        pal.push_back(0x102030u * (i + 1) + seed);
    return IconBitmap(n, n, 8, pal, idx, mask);
}

std::string PngOf(u32 w, u32 h)
{
    return EncodePng(RandomImage(w, h, 8, 6, 0, w));
}

} // namespace

// icotool's icons and cursors, bitmap entries at 4, 8 and 32 bits and PNG
// entries, each page against icotool -x.
TEST(IcoPeers, PagesMatchIcotool)
{
    KV_REQUIRE_PEER("icotool");
    KV_REQUIRE_PEER("convert-im6.q16");
    kvtest::TempDir dir;
    auto sh = [&](const std::vector<std::string>& argv) { return kvtest::Run(argv, "", nullptr) == 0; };
    for (u32 n : {16u, 32u, 48u}) {
        std::string p = dir.file("s" + std::to_string(n) + ".png");
        ASSERT_TRUE(sh({"convert-im6.q16", "-size", std::to_string(n) + "x" + std::to_string(n), "plasma:fractal",
                        "-seed", "7", "-alpha", "set", "-channel", "A", "-fx", "(i+j)%4?1:0", "PNG32:" + p}));
        ASSERT_TRUE(sh({"convert-im6.q16", p, "-colors", "16", "PNG8:" + dir.file("q" + std::to_string(n) + ".png")}));
    }
    ASSERT_TRUE(sh({"convert-im6.q16", "-size", "256x256", "gradient:red-blue", "PNG32:" + dir.file("big.png")}));
    const std::vector<std::pair<std::string, std::vector<std::string>>> files = {
        {"a.ico", {"-c", dir.file("s16.png"), dir.file("s32.png"), dir.file("s48.png"), "-r", dir.file("big.png")}},
        {"b8.ico", {"-c", "-b", "8", dir.file("q16.png"), dir.file("q32.png")}},
        {"b4.ico", {"-c", "-b", "4", dir.file("q16.png"), dir.file("q48.png")}},
        {"c.cur", {"-c", "--cursor", dir.file("s32.png")}},
    };
    int pages = 0;
    for (const auto& f : files) {
        const std::string path = dir.file(f.first);
        std::vector<std::string> argv = {"icotool", "-o", path};
        argv.insert(argv.end(), f.second.begin(), f.second.end());
        ASSERT_TRUE(sh(argv)) << f.first;
        std::string bytes = ReadFile(path);
        BytesTarget s(bytes);
        cPictICO ico;
        i32 count = ico.GetPageCount(&s);
        ASSERT_GT(count, 0) << path;
        for (i32 i = 0; i < count; ++i) {
            BytesTarget t(bytes);
            ASSERT_TRUE(ico.LoadPage(&t, i)) << path << " page " << i << ": " << ico.GetRefusal().Text();
            Rgba got = FromPicture(&ico);
            std::string ref = dir.file("ref.png"), pam;
            ASSERT_TRUE(sh({"icotool", "-x", "-i", std::to_string(i + 1), "-o", ref, path}));
            ASSERT_EQ(kvtest::Run({"convert-im6.q16", ref, "-depth", "8", "PAM:-"}, "", &pam), 0);
            Rgba want;
            ASSERT_TRUE(ParsePam(pam, want));
            ASSERT_EQ(got.width, want.width) << path << " page " << i;
            ASSERT_EQ(got.height, want.height);
            for (size_t k = 0; k < got.px.size(); k += 4) {
                if (got.px[k + 3] == 0 && want.px[k + 3] == 0)
                    continue;
                ASSERT_TRUE(std::equal(&got.px[k], &got.px[k] + 4, &want.px[k]))
                    << path << " page " << i << " pixel " << k / 4;
            }
            ++pages;
        }
    }
    EXPECT_EQ(pages, 9);
}

// The directory's rules: the header reports the largest entry (the first
// among equals) with a preview, Load decodes page 0, the preview is the
// largest entry within its bounds, bitmap heights count their mask rows.
TEST(IcoDecode, EntriesPagesAndPreview)
{
    std::string icon = IconFile({Square(16, 1), Square(32, 2), PngOf(256, 256)});
    BytesTarget s(icon);
    PictHeaderInfo info = {0, 0, 0};
    cPictBase* d = OpenPictByProbing(&s, &info);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetFormatId(), kPictFormatICO);
    EXPECT_EQ(info.width, 256);
    EXPECT_EQ(info.height, 256);
    EXPECT_EQ(info.hasEmbeddedPreview, 1);
    s.Seek(0);
    EXPECT_EQ(d->GetPageCount(&s), 3);
    EXPECT_TRUE(d->IsMultiImage());
    u32 w = 0, h = 0;
    s.Seek(0);
    ASSERT_TRUE(d->ReadHeaderPage(&s, 1, &w, &h));
    EXPECT_EQ(w, 32u);
    EXPECT_EQ(h, 32u) << "a 32 x 64 bitmap header is a 32 x 32 entry";
    s.Seek(0);
    EXPECT_FALSE(d->ReadHeaderPage(&s, 3, &w, &h));
    delete d;

    cPictICO ico;
    std::string order = IconFile({Square(16, 1), Square(48, 2)});
    BytesTarget o(order);
    ASSERT_TRUE(ico.ReadHeader(&o, &info));
    EXPECT_EQ(info.width, 48);
    o.Seek(0);
    ASSERT_TRUE(ico.Load(&o));
    EXPECT_EQ(ico.GetWidth(), 16) << "Load decodes page 0";

    std::string equal = IconFile({Square(32, 1), Square(32, 9)});
    BytesTarget e(equal);
    cPictDummy first;
    i64 bw = 100, bh = 100;
    ASSERT_TRUE(ico.LoadEmbeddedPreview(&e, &first, &bw, &bh));
    e.Seek(0);
    ASSERT_TRUE(ico.LoadPage(&e, 0));
    EXPECT_EQ(first.GetPixels32Ptr()[5], ico.GetPixels32Ptr()[5]) << "the first of equal entries";

    BytesTarget p(icon);
    cPictDummy preview;
    bw = bh = 48;
    ASSERT_TRUE(ico.LoadEmbeddedPreview(&p, &preview, &bw, &bh));
    EXPECT_EQ(preview.GetWidth(), 32);
    bw = bh = 8;
    p.Seek(0);
    EXPECT_FALSE(ico.LoadEmbeddedPreview(&p, &preview, &bw, &bh));
    EXPECT_EQ(ico.GetRefusal().code, kIcoNoEntryFits);
    p.Seek(0);
    EXPECT_TRUE(ico.LoadEmbeddedPreview(&p, &preview, nullptr, nullptr));
    EXPECT_EQ(preview.GetWidth(), 256);

    // The thumbnail front end: the 32-pixel entry moves in whole for a
    // 48 x 48 box; none fits 8 x 8, so page 0 reaches the sink.
    BytesTarget t(icon);
    cPictDummy thumb;
    EXPECT_EQ(PictLoadThumbnail(&t, &thumb, 48, 48, true), kPictLoadDone);
    EXPECT_EQ(thumb.GetWidth(), 32);
    EXPECT_EQ(PictLoadThumbnail(&t, &thumb, 8, 8, true), kPictLoadDone);
    EXPECT_EQ(thumb.GetWidth(), 8);
    EXPECT_EQ(PictLoadThumbnail(&t, &thumb, 8, 8, false), kPictLoadNoPreview);

    // The page's thumbnail needs full decoding and fits the box.
    BytesTarget l(icon);
    cPictDummy fit;
    EXPECT_FALSE(ico.LoadThumbnail(&l, &fit, 20, 20, 2, false, 0));
    l.Seek(0);
    ASSERT_TRUE(ico.LoadThumbnail(&l, &fit, 20, 20, 2, true, 0));
    EXPECT_EQ(fit.GetWidth(), 20);
}

// Cursors decode like icons; type 3 is refused by the header and Load but
// counted; an entry that is neither PNG nor bitmap fails the header and
// the preview while another page still loads; 4-bit entries take their
// alpha from the mask.
TEST(IcoDecode, TypesAndBadEntries)
{
    std::string cursor = IconFile({Square(16, 3)}, 2);
    BytesTarget c(cursor);
    cPictICO ico;
    ASSERT_TRUE(ico.Load(&c));
    EXPECT_EQ(ico.GetWidth(), 16);
    EXPECT_EQ(ico.GetPixels32Ptr()[15 * 16] >> 24, 0u) << "the masked top-left pixel";
    EXPECT_EQ(ico.GetPixels32Ptr()[0] >> 24, 0xFFu);

    std::string three = IconFile({Square(16, 3)}, 3);
    BytesTarget t(three);
    EXPECT_FALSE(ico.ReadHeader(&t, nullptr));
    // Neither an icon nor a cursor directory: no icon file at all.
    EXPECT_EQ(ico.GetRefusal().code, kPictNotThisFormat);
    t.Seek(0);
    EXPECT_FALSE(ico.Load(&t));
    t.Seek(0);
    EXPECT_EQ(ico.GetPageCount(&t), 1);

    std::string mixed = IconFile({std::string(40, 'x'), Square(16, 4)});
    BytesTarget m(mixed);
    EXPECT_FALSE(cPictICO::Probe(&m, nullptr));
    m.Seek(0);
    cPictDummy dst;
    EXPECT_FALSE(ico.LoadEmbeddedPreview(&m, &dst, nullptr, nullptr));
    EXPECT_EQ(ico.GetRefusal().code, kIcoBadEntry);
    m.Seek(0);
    EXPECT_TRUE(ico.LoadPage(&m, 1));
    m.Seek(0);
    EXPECT_FALSE(ico.LoadPage(&m, 0));
    EXPECT_FALSE(ico.LoadPage(&m, -1));

    const std::string refused[] = {
        std::string("\x01\x00\x01\x00\x01\x00", 6), // reserved 1
        std::string("\x00\x00\x01\x00\x00\x00", 6), // no entries
        std::string("\x00\x00\x01\x00", 4),         // cut header
        IconFile({Square(16, 1)}).substr(0, 14),    // cut entry
        IconFile({Square(16, 1)}).substr(0, 60),    // cut image
    };
    for (const std::string& r : refused) {
        BytesTarget s(r);
        EXPECT_FALSE(cPictICO::Probe(&s, nullptr) && ico.Load(&s));
        BytesTarget s2(r);
        EXPECT_FALSE(ico.Load(&s2));
    }
    // An entry window past the file's end, at offsets that would wrap in
    // 32 bits, reads nothing from elsewhere.
    std::string wrap = IconFile({Square(16, 1)});
    wrap[14] = wrap[15] = wrap[16] = wrap[17] = '\xFF';
    wrap[18] = wrap[19] = wrap[20] = wrap[21] = '\xFF';
    BytesTarget w(wrap);
    EXPECT_FALSE(ico.Load(&w));
}
