// The icon family decoder: png2icns's run-length elements against
// icns2png, PIL's PNG elements, the bitmap and raw elements no outside
// tool writes (made here and checked with icns2png where it reads them),
// the Part's element and mask rules, and damaged families.
#include "pictest.h"
#include "testsupport.h"

#include "pictures/icns.h"
#include "pictures/png.h"
#include "pictures/probe.h"
#include "pictures/scale.h"

#include <gtest/gtest.h>

#include <map>

using namespace pictest;

namespace {

const char* const kPython = "/usr/bin/python3";

void Put32(std::string& s, u32 v)
{
    s += (char)(v >> 24);
    s += (char)(v >> 16);
    s += (char)(v >> 8);
    s += (char)v;
}

std::string Element(const std::string& type, const std::string& data)
{
    std::string out = type;
    Put32(out, (u32)data.size() + 8);
    return out + data;
}

std::string Family(const std::vector<std::string>& elements)
{
    std::string body;
    for (auto& e : elements)
        body += e;
    std::string out = "icns";
    Put32(out, (u32)body.size() + 8);
    return out + body;
}

std::string Random(size_t n, u32 seed)
{
    std::string out;
    u32 state = seed * 2654435761u + 3;
    for (size_t i = 0; i < n; ++i) {
        state = state * 1103515245u + 12345u;
        out += (char)(state >> 16);
    }
    return out;
}

// The elements of a family: type, offset, data.
struct Parsed {
    std::string type;
    std::string data;
};
std::vector<Parsed> Elements(const std::string& f)
{
    std::vector<Parsed> out;
    for (size_t at = 8; at + 8 <= f.size();) {
        u32 len = (u8)f[at + 4] << 24 | (u8)f[at + 5] << 16 | (u8)f[at + 6] << 8 | (u8)f[at + 7];
        if (len < 8)
            break;
        out.push_back({f.substr(at, 4), f.substr(at + 8, len - 8)});
        at += len;
    }
    return out;
}

// A PNG decoded by pngtopam (libpng).
bool PngReference(const std::string& path, Rgba& out)
{
    std::string pam;
    return Tool({"pngtopam", "-alphapam", path}, &pam) && ParsePam(pam, out);
}

// icns2png -x of a family: its pictures by name.
std::map<std::string, Rgba> Extract(const kvtest::TempDir& dir, const std::string& name, const std::string& family)
{
    std::map<std::string, Rgba> out;
    std::string path = dir.file(name + ".icns");
    WriteFile(path, family);
    std::string log;
    kvtest::Run({"icns2png", "-x", "-o", dir.path(), path}, "", &log, &log);
    for (const char* size : {"16x16", "32x32", "48x48", "128x128", "256x256"})
        for (const char* depth : {"x1", "x4", "x8", "x32"}) {
            std::string png = dir.file(name + "_" + size + depth + ".png");
            Rgba r;
            if (!ReadFile(png).empty() && PngReference(png, r))
                out[std::string(size) + depth] = r;
        }
    return out;
}

Rgba DecodePage(const std::string& family, int page, bool* ok = nullptr)
{
    BytesTarget s(family);
    cPictICNS icns;
    bool loaded = icns.LoadPage(&s, page);
    if (ok)
        *ok = loaded;
    return loaded ? FromPicture(&icns) : Rgba();
}

// The 256 colours of 8-bit icons, worked out by their rule.
u32 Colour8(u32 i)
{
    static const u32 cube[6] = {0xFF, 0xCC, 0x99, 0x66, 0x33, 0x00};
    static const u32 ramp[10] = {0xEE, 0xDD, 0xBB, 0xAA, 0x88, 0x77, 0x55, 0x44, 0x22, 0x11};
    if (i < 215)
        return cube[i / 36] << 16 | cube[i / 6 % 6] << 8 | cube[i % 6];
    if (i == 255)
        return 0;
    u32 k = (i - 215) % 10, v = ramp[k];
    switch ((i - 215) / 10) {
    case 0:
        return v << 16;
    case 1:
        return v << 8;
    case 2:
        return v;
    default:
        return v * 0x010101u;
    }
}

} // namespace

// png2icns writes is32/s8mk, il32/l8mk, ih32/h8mk and it32/t8mk run-length
// coded, and the 256-pixel element as a JP2 file. Each page against
// icns2png -x.
TEST(IcnsDecode, Png2icnsMatchesIcns2png)
{
    KV_REQUIRE_PEER("png2icns");
    KV_REQUIRE_PEER("icns2png");
    KV_REQUIRE_PEER("convert-im6.q16");
    KV_REQUIRE_PEER("pngtopam");
    kvtest::TempDir dir;
    std::vector<std::string> argv = {"png2icns", dir.file("family.icns")};
    for (int s : {16, 32, 48, 128, 256}) {
        std::string png = dir.file("p" + std::to_string(s) + ".png");
        ASSERT_TRUE(
            Tool({"convert-im6.q16", "-size", std::to_string(s) + "x" + std::to_string(s), "plasma:fractal", "-seed",
                  std::to_string(s), "-alpha", "set", "-channel", "A", "-fx", "(i+j)/(w+h)", "+channel", png}));
        argv.push_back(png);
    }
    ASSERT_TRUE(Tool(argv));
    const std::string family = ReadFile(dir.file("family.icns"));
    auto refs = Extract(dir, "family", family);
    BytesTarget s(family);
    cPictICNS icns;
    ASSERT_EQ(icns.GetPageCount(&s), 5);
    const char* names[] = {"16x16x32", "32x32x32", "48x48x32", "128x128x32", "256x256x32"};
    for (int page = 0; page < 5; ++page) {
        ASSERT_TRUE(refs.count(names[page])) << names[page];
        ExpectSameWhereOpaque(DecodePage(family, page), refs[names[page]], names[page]);
    }
    // The largest drawable element is the 256-pixel one.
    PictHeaderInfo info = {0, 0, 0};
    s.Seek(0);
    ASSERT_TRUE(cPictICNS::Probe(&s, &info));
    EXPECT_EQ(info.width, 256);
    EXPECT_EQ(info.hasEmbeddedPreview, 1);
    Rgba got;
    ASSERT_TRUE(DecodeAs<cPictICNS>(family, &got));
    ExpectSameWhereOpaque(got, refs["256x256x32"], "Load");
}

// PIL writes every element as a PNG file: each is a page, decoded as
// libpng decodes the element's data, and Load takes the 1024-pixel one.
TEST(IcnsDecode, PilPngElements)
{
    KV_REQUIRE_PEER(kPython);
    KV_REQUIRE_PEER("pngtopam");
    kvtest::TempDir dir;
    const std::string path = dir.file("pil.icns");
    std::string err;
    ASSERT_EQ(
        kvtest::Run({kPython, "-c",
                     "import sys\nfrom PIL import Image\nim = Image.new('RGBA', (64, 64))\n"
                     "im.putdata([(x * 4, y * 4, (x * y) % 256, (x + y) * 2) for y in range(64) for x in range(64)])\n"
                     "im.save(sys.argv[1])\n",
                     path},
                    "", nullptr, &err),
        0)
        << err;
    const std::string family = ReadFile(path);
    std::vector<std::pair<std::string, std::string>> pngs;
    for (const Parsed& e : Elements(family))
        if (e.data.compare(0, 4, "\x89PNG") == 0)
            pngs.push_back({e.type, e.data});
    ASSERT_GE(pngs.size(), 4u);
    BytesTarget s(family);
    cPictICNS icns;
    ASSERT_EQ(icns.GetPageCount(&s), (i32)pngs.size()) << "every PNG element and nothing else is a page";
    i64 largest = 0;
    for (size_t i = 0; i < pngs.size(); ++i) {
        const std::string png = dir.file(pngs[i].first + ".png");
        WriteFile(png, pngs[i].second);
        Rgba want;
        ASSERT_TRUE(PngReference(png, want));
        u32 w = 0, h = 0;
        s.Seek(0);
        ASSERT_TRUE(icns.ReadHeaderPage(&s, (i32)i, &w, &h));
        EXPECT_EQ((i64)w, want.width);
        ExpectSameWhereOpaque(DecodePage(family, (int)i), want, pngs[i].first);
        largest = want.width > largest ? want.width : largest;
    }
    s.Seek(0);
    ASSERT_TRUE(icns.Load(&s));
    EXPECT_EQ(icns.GetWidth(), largest);
}

// The bitmap elements no outside tool writes, each in a family of its own
// made here, against icns2png: it masks 4- and 8-bit icons with the 1-bit
// mask elements, which this decoder does not use, so those are compared
// where icns2png's alpha is not 0 and the 8-bit mask is checked by itself.
TEST(IcnsDecode, BitmapElementsMatchIcns2png)
{
    KV_REQUIRE_PEER("icns2png");
    KV_REQUIRE_PEER("pngtopam");
    kvtest::TempDir dir;
    const std::string ones(128, '\xff');
    struct Case {
        const char* name;
        std::vector<std::string> elements;
        const char* ref;   // icns2png's picture
        std::string mask8; // the 8-bit mask this decoder uses, if any
        bool alphaFromRef; // both use the same mask
    };
    const std::string d4 = Random(512, 1), d8 = Random(1024, 2), s4 = Random(128, 3), s8 = Random(256, 4),
                      h4 = Random(1152, 5), h8 = Random(2304, 6), icn = Random(256, 7), ich = Random(576, 8),
                      l8 = Random(1024, 9), sm = Random(256, 10), hm = Random(2304, 11);
    const Case cases[] = {
        {"icnh", {Element("ICN#", icn)}, "32x32x1", "", true},
        {"icl4", {Element("icl4", d4), Element("l8mk", l8), Element("ICN#", icn)}, "32x32x4", l8, false},
        {"icl8", {Element("icl8", d8), Element("l8mk", l8), Element("ICN#", icn)}, "32x32x8", l8, false},
        {"ics4", {Element("ics4", s4), Element("s8mk", sm), Element("ics#", Random(64, 12))}, "16x16x4", sm, false},
        {"ics8", {Element("ics8", s8), Element("s8mk", sm), Element("ics#", Random(64, 12))}, "16x16x8", sm, false},
        {"ich4", {Element("ich4", h4), Element("ich#", ich)}, "48x48x4", "", true},
        {"ich8", {Element("ich8", h8), Element("ich#", ich)}, "48x48x8", "", true},
        {"ich8h", {Element("ich8", h8), Element("h8mk", hm), Element("ich#", ich)}, "48x48x8", hm, false},
    };
    for (const Case& c : cases) {
        const std::string family = Family(c.elements);
        auto refs = Extract(dir, c.name, family);
        ASSERT_TRUE(refs.count(c.ref)) << c.name;
        const Rgba& want = refs[c.ref];
        bool ok = false;
        Rgba got = DecodePage(family, 0, &ok);
        ASSERT_TRUE(ok) << c.name;
        ASSERT_EQ(got.width, want.width) << c.name;
        for (size_t i = 0; i < got.px.size(); i += 4) {
            if (want.px[i + 3] != 0) {
                ASSERT_TRUE(got.px[i] == want.px[i] && got.px[i + 1] == want.px[i + 1] &&
                            got.px[i + 2] == want.px[i + 2])
                    << c.name << " pixel " << i / 4;
            }
            const u32 alpha = c.alphaFromRef ? want.px[i + 3] : c.mask8.empty() ? 255 : (u8)c.mask8[i / 4];
            ASSERT_EQ(got.px[i + 3], alpha) << c.name << " pixel " << i / 4;
        }
    }

    // "ICON" holds what the first half of "ICN#" holds; icns2png cannot read
    // it, so it is checked against an "ICN#" whose mask is all set.
    const std::string bits = Random(128, 13);
    auto refs = Extract(dir, "iconref", Family({Element("ICN#", bits + ones)}));
    ASSERT_TRUE(refs.count("32x32x1"));
    ExpectSameWhereOpaque(DecodePage(Family({Element("ICON", bits)}), 0), refs["32x32x1"], "ICON");
}

// Raw 24-bit elements (three bytes a pixel) hold what png2icns's
// run-length elements hold: made here from icns2png's decode of those and
// compared with it.
TEST(IcnsDecode, RawTwentyFourBitElements)
{
    KV_REQUIRE_PEER("png2icns");
    KV_REQUIRE_PEER("icns2png");
    KV_REQUIRE_PEER("convert-im6.q16");
    KV_REQUIRE_PEER("pngtopam");
    kvtest::TempDir dir;
    struct {
        int size;
        const char* type;
        const char* mask;
    } kinds[] = {{16, "is32", "s8mk"}, {32, "il32", "l8mk"}, {48, "ih32", "h8mk"}, {128, "it32", "t8mk"}};
    for (auto& k : kinds) {
        const std::string png = dir.file(std::string(k.type) + ".png"), icns = dir.file(std::string(k.type) + ".icns");
        ASSERT_TRUE(
            Tool({"convert-im6.q16", "-size", std::to_string(k.size) + "x" + std::to_string(k.size), "plasma:fractal",
                  "-seed", "4", "-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel", png}));
        ASSERT_TRUE(Tool({"png2icns", icns, png}));
        auto refs = Extract(dir, k.type, ReadFile(icns));
        const std::string name = std::to_string(k.size) + "x" + std::to_string(k.size) + "x32";
        ASSERT_TRUE(refs.count(name)) << k.type;
        const Rgba& want = refs[name];
        std::string rgb, mask;
        for (size_t i = 0; i < want.px.size(); i += 4) {
            rgb += (char)want.px[i];
            rgb += (char)want.px[i + 1];
            rgb += (char)want.px[i + 2];
            mask += (char)want.px[i + 3];
        }
        const std::string raw = Family({Element(k.type, rgb), Element(k.mask, mask)});
        Rgba got = DecodePage(raw, 0);
        EXPECT_EQ(got.px, want.px) << k.type;
    }
}

// The Part's family: is32 + s8mk, il32 + l8mk and ic08 (a 256-pixel PNG).
TEST(IcnsDecode, ChoiceAndPreview)
{
    PngImage img = RandomImage(256, 256, 8, 6, 0, 1);
    const std::string png = EncodePng(img);
    const std::string is32(768, '\x40'), il32 = Random(3000, 3), l8mk = Random(1024, 4);
    const std::string family = Family({Element("is32", is32), Element("s8mk", std::string(256, '\x80')),
                                       Element("il32", il32), Element("l8mk", l8mk), Element("ic08", png)});
    BytesTarget s(family);
    cPictICNS icns;
    EXPECT_EQ(icns.GetPageCount(&s), 3);
    PictHeaderInfo info = {0, 0, 0};
    s.Seek(0);
    ASSERT_TRUE(icns.ReadHeader(&s, &info));
    EXPECT_EQ(info.width, 256);
    EXPECT_EQ(info.height, 256);
    EXPECT_EQ(info.hasEmbeddedPreview, 1);
    s.Seek(0);
    ASSERT_TRUE(icns.Load(&s));
    BytesTarget ps(png);
    cPictPNG ref;
    ASSERT_TRUE(ref.Load(&ps));
    EXPECT_EQ(FromPicture(&icns).px, FromPicture(&ref).px);

    // A preview bound of 40 x 40 takes the 32-pixel icon with its mask.
    cPictDummy dst;
    i64 w = 40, h = 40;
    s.Seek(0);
    ASSERT_TRUE(icns.LoadEmbeddedPreview(&s, &dst, &w, &h));
    ASSERT_EQ(dst.GetWidth(), 32);
    EXPECT_EQ(dst.GetPixels32Ptr()[31 * 32] >> 24, (u8)l8mk[0]) << "top left pixel's alpha from l8mk";
    i64 small = 15;
    s.Seek(0);
    EXPECT_FALSE(icns.LoadEmbeddedPreview(&s, &dst, &small, &h)) << "a bound below 16";
    EXPECT_EQ(icns.GetRefusal().code, kIcnsBadLimits);

    // Through the loading front ends: the preview path picks the element.
    BytesTarget t(family);
    cPictDummy thumb;
    ASSERT_EQ(PictLoadThumbnail(&t, &thumb, 40, 40, false), kPictLoadDone);
    EXPECT_EQ(thumb.GetWidth(), 32);
    t.Seek(0);
    ASSERT_EQ(PictLoadScaled(&t, &thumb, 100, 100, 0), kPictLoadDone);
    EXPECT_EQ(thumb.GetWidth(), 100) << "the PNG element reduced through the sink";
}

// Raw and run-length 24-bit data, the it32 lead-in, masks that do not
// directly follow, 1-bit images, the 4- and 8-bit tables, the first of
// two equal elements, elements that are no page, bounds and thumbnails.
TEST(IcnsDecode, ElementRules)
{
    // il32 of exactly 3072 bytes is raw interleaved RGB; 3000 bytes are runs.
    std::string raw;
    for (int i = 0; i < 1024; ++i)
        raw += std::string{(char)i, (char)(i >> 2), (char)7};
    Rgba r = DecodePage(Family({Element("il32", raw)}), 0);
    ASSERT_EQ(r.width, 32);
    EXPECT_EQ(r.px[4 * 5], 5u);
    EXPECT_EQ(r.px[4 * 5 + 1], 1u);
    EXPECT_EQ(r.px[4 * 5 + 3], 255u) << "no mask: opaque";
    // Runs: red 1024 x 0x11 (eight repeats of 128), green copies, blue short.
    std::string runs;
    for (int i = 0; i < 8; ++i)
        runs += "\xff\x11";
    for (int i = 0; i < 8; ++i) {
        runs += '\x7f';
        runs += std::string(128, (char)(0x20 + i));
    }
    runs += "\x82\x33"; // five blue bytes, then the data ends
    Rgba c = DecodePage(Family({Element("il32", runs)}), 0);
    ASSERT_EQ(c.width, 32);
    EXPECT_EQ(c.px[0], 0x11u);
    EXPECT_EQ(c.px[1], 0x20u);
    EXPECT_EQ(c.px[4 * 200 + 1], 0x21u);
    EXPECT_EQ(c.px[2], 0x33u);
    EXPECT_EQ(c.px[4 * 4 + 2], 0x33u);
    EXPECT_EQ(c.px[4 * 5 + 2], 0u) << "planes the data does not reach stay zero";

    // it32 with and without four leading zero bytes.
    std::string it = "\xff\x50\xff\x60";
    Rgba a = DecodePage(Family({Element("it32", it)}), 0),
         b = DecodePage(Family({Element("it32", std::string(4, '\0') + it)}), 0);
    ASSERT_EQ(a.width, 128);
    EXPECT_EQ(a.px, b.px);
    EXPECT_EQ(a.px[0], 0x50u);

    // icl8 not directly followed by l8mk is opaque.
    const std::string d8 = Random(1024, 5);
    Rgba o = DecodePage(
        Family({Element("icl8", d8), Element("ICN#", Random(256, 6)), Element("l8mk", std::string(1024, '\0'))}), 0);
    for (size_t i = 0; i < o.px.size(); i += 4)
        ASSERT_EQ(o.px[i + 3], 255u);
    for (int i = 0; i < 1024; ++i) {
        const u32 want = Colour8((u8)d8[i]);
        ASSERT_EQ(o.px[4 * i] << 16 | o.px[4 * i + 1] << 8 | o.px[4 * i + 2], want) << i;
    }
    // The 4-bit table and the 1-bit image with its mask.
    std::string d4(512, '\0');
    for (int i = 0; i < 16; ++i)
        d4[i / 2] |= (char)(i << (i % 2 ? 0 : 4));
    Rgba f = DecodePage(Family({Element("icl4", d4)}), 0);
    const u32 table4[16] = {0xFFFFFF, 0xFCF305, 0xFF6402, 0xDD0806, 0xF20884, 0x4600A5, 0x0000D4, 0x02ABEA,
                            0x1FB714, 0x006411, 0x562C05, 0x90713A, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(f.px[4 * i] << 16 | f.px[4 * i + 1] << 8 | f.px[4 * i + 2], table4[i]) << i;
    std::string icn = std::string("\x80", 1) + std::string(127, '\0') + std::string("\xc0", 1) + std::string(127, '\0');
    Rgba m = DecodePage(Family({Element("ICN#", icn)}), 0);
    EXPECT_EQ(m.px[0] + m.px[3], 0u + 255u) << "set bit: black, mask set";
    EXPECT_EQ(m.px[4] + m.px[7], 255u + 255u) << "clear bit: white, mask set";
    EXPECT_EQ(m.px[8 + 3], 0u) << "mask clear";

    // A 511-byte icl4 fails; the first of two 32-pixel elements is chosen.
    bool ok = true;
    DecodePage(Family({Element("icl4", std::string(511, '\0'))}), 0, &ok);
    EXPECT_FALSE(ok);
    const std::string two = Family({Element("icl8", std::string(1024, '\x05')), Element("il32", raw)});
    Rgba first;
    ASSERT_TRUE(DecodeAs<cPictICNS>(two, &first));
    EXPECT_EQ(first.px[0] << 16 | first.px[1] << 8 | first.px[2], Colour8(5));

    // An embedded element that holds neither PNG nor JPEG 2000 is no page,
    // nor one whose JP2 signature is followed by damaged boxes.
    const std::string junk = Family({Element("ic09", "not a picture"), Element("is32", std::string(768, '\0')),
                                     Element("ic08", std::string("\0\0\0\x0cjP  \r\n\x87\n", 12) + Random(100, 1))});
    BytesTarget s(junk);
    cPictICNS icns;
    EXPECT_EQ(icns.GetPageCount(&s), 1);
    s.Seek(0);
    u32 w = 0, h = 0;
    ASSERT_TRUE(icns.ReadHeaderPage(&s, 0, &w, &h));
    EXPECT_EQ(w, 16u);
    s.Seek(0);
    EXPECT_FALSE(icns.ReadHeaderPage(&s, 1, &w, &h));

    // A 128-pixel icon thumbnailed into 40 x 30: 30 x 30 through the sink,
    // with the background colour given where the icon does not reach.
    const std::string big = Family(
        {Element("it32", std::string(49152, '\x7f')), Element("t8mk", std::string(16384, '\xff'))});
    BytesTarget bs(big);
    cPictDummy dst;
    ASSERT_TRUE(icns.LoadThumbnail(&bs, &dst, 40, 30, 0, false, 0xFF0000FF));
    EXPECT_EQ(dst.GetWidth(), 30);
    EXPECT_EQ(dst.GetHeight(), 30);
    EXPECT_EQ(dst.GetPixels32Ptr()[0], 0xFF7F7F7Fu);
    EXPECT_FALSE(icns.HasScaleTarget());
    bs.Seek(0);
    ASSERT_TRUE(icns.LoadThumbnail(&bs, &dst, 400, 300, 0, false, 0));
    EXPECT_EQ(dst.GetWidth(), 128);
}

// Damaged families: every cut, element lengths below 8, elements past the
// family's length (sums that would wrap in 32 bits), run-length data that
// would run past the planes, and masks cut short.
TEST(IcnsDamaged, WalkAndData)
{
    const std::string good = Family({Element("is32", Random(500, 1)), Element("s8mk", Random(256, 2)),
                                     Element("ICN#", Random(256, 3)),
                                     Element("ic08", EncodePng(RandomImage(20, 20, 8, 2, 0, 4)))});
    for (size_t n = 0; n < good.size(); n += 7) {
        std::string cut = good.substr(0, n);
        BytesTarget s(cut);
        cPictICNS icns;
        if (!icns.Load(&s)) {
            EXPECT_NE(icns.GetRefusal().code, 0) << n;
        }
        s.Seek(0);
        icns.GetPageCount(&s);
        delete OpenPictByProbing(&s, nullptr);
    }

    std::string zero = Family({Element("is32", std::string(768, '\0'))});
    zero[12] = zero[13] = zero[14] = 0;
    zero[15] = 4; // element length 4
    std::string wraps = Family({Element("is32", std::string(768, '\0')), Element("il32", std::string(3072, '\0'))});
    wraps[4] = wraps[5] = wraps[6] = wraps[7] = '\xff'; // total length 2^32 - 1
    const size_t second = 8 + 776;
    wraps[second + 4] = '\xff';
    wraps[second + 5] = '\xff';
    wraps[second + 6] = '\xfc';
    wraps[second + 7] = '\xf8'; // 8 + 776 + this passes 2^32
    std::string shortTotal = good;
    shortTotal[4] = shortTotal[5] = shortTotal[6] = 0;
    shortTotal[7] = 15;
    struct {
        const char* what;
        std::string bytes;
        int code;
    } cases[] = {
        {"element length 4", zero, kIcnsBadElementLength},
        {"element past a 4 GB family", wraps, kIcnsElementPastEnd},
        {"family length 15", shortTotal, kIcnsBadHeader},
        {"not a family", "icnx" + good.substr(4), kIcnsBadHeader},
        {"no drawable element", Family({Element("s8mk", std::string(256, '\0')), Element("TOC ", "")}),
         kIcnsNoDrawableElement},
    };
    for (auto& c : cases) {
        BytesTarget s(c.bytes);
        cPictICNS icns;
        EXPECT_FALSE(icns.Load(&s)) << c.what;
        EXPECT_EQ(icns.GetRefusal().code, c.code) << c.what;
        s.Seek(0);
        EXPECT_EQ(icns.GetPageCount(&s), 0) << c.what;
    }
    // Runs that would overflow every plane, and a mask cut short.
    std::string over(4000, '\xff');
    Rgba r = DecodePage(Family({Element("is32", over)}), 0);
    EXPECT_EQ(r.width, 16);
    EXPECT_EQ(r.px[0], 255u);
    std::string cutMask = Family({Element("il32", std::string(3072, '\x10'))}) + std::string("l8mk\0\0\4\x08", 8) +
                          "abc";
    Rgba cm = DecodePage(cutMask, 0);
    ASSERT_EQ(cm.width, 32);
    EXPECT_EQ(cm.px[3], 255u) << "a mask that cannot be read in full is not used";
}
