// Bitmaps and BMP files against PIL's decode of files from ImageMagick,
// netpbm and PIL; the header, palette, bit-field and mask rules; run-length
// data against the same bitmap uncompressed; damaged files.
#include "dibtest.h"
#include "pictest.h"
#include "testsupport.h"

#include "base/refusal.h"
#include "pictures/dib.h"
#include "pictures/probe.h"
#include "pictures/scale.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace dibtest;
using namespace pictest;

namespace {

// Top-down RGBA of a decode, or an empty picture when it failed.
Rgba DecodeWith(cPictBase& dec, const std::string& bytes, bool* ok = nullptr)
{
    BytesTarget s(bytes);
    bool loaded = dec.Load(&s);
    if (ok)
        *ok = loaded;
    return loaded ? FromPicture(&dec) : Rgba();
}

Rgba DecodeBmp(const std::string& bytes, bool* ok = nullptr)
{
    cPictBMP bmp;
    return DecodeWith(bmp, bytes, ok);
}

Rgba DecodeDib(const std::string& bytes, bool* ok = nullptr, bool icon = false)
{
    cPictDIB dib;
    dib.SetIconMode(icon);
    dib.SetInlinePalette(icon);
    return DecodeWith(dib, bytes, ok);
}

// One pixel of a top-down RGBA picture as 0xAARRGGBB.
u32 At(const Rgba& r, i64 x, i64 y)
{
    const u32* p = &r.px[(size_t)(y * r.width + x) * 4];
    return p[3] << 24 | p[0] << 16 | p[1] << 8 | p[2];
}

std::vector<std::vector<u8>> IndexRows(u32 w, u32 h, u32 colours, u32 seed)
{
    std::vector<std::vector<u8>> rows(h, std::vector<u8>(w));
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x)
            rows[y][x] = (u8)(((x / 3 + y * 7 + seed) * 2654435761u >> 13) % colours);
    return rows;
}

std::vector<u32> Colours(u32 n)
{
    std::vector<u32> c;
    for (u32 i = 0; i < n; ++i)
        c.push_back((i * 0x3F1D07u + 0x102030u) & 0xFFFFFF);
    return c;
}

std::string PalettedBmp(u32 w, u32 h, u32 bits, const std::vector<u32>& pal, const std::string& pixels,
                        u32 compression = 0)
{
    Header hd;
    hd.width = (i32)w;
    hd.height = (i32)h;
    hd.bits = (u16)bits;
    hd.compression = compression;
    hd.coloursUsed = (u32)pal.size();
    hd.imageSize = (u32)pixels.size();
    return BmpFile(InfoHeader(hd) + Palette(pal), pixels);
}

} // namespace

// Every writer's form against PIL, RGB compared where alpha is not 0 in
// both, except 5-6-5 green, which this reader expands by its own rule;
// core bitmaps whose pixels start right behind the header and palette,
// where bmptopnm agrees with PIL.
TEST(BmpPeers, AgreeWithPil)
{
    KV_REQUIRE_PEER("convert-im6.q16");
    KV_REQUIRE_PEER("ppmtobmp");
    kvtest::TempDir dir;
    std::string list;
    ASSERT_EQ(
        kvtest::Run({"/usr/bin/python3", kvtest::SourceDir() + "/tests/data/pictures/bmp_fixtures.py", dir.path()}, "",
                    &list),
        0)
        << "python3-pil is needed";
    std::istringstream lines(list);
    std::string name, expect;
    int checked = 0;
    while (lines >> name >> expect) {
        std::string bytes = ReadFile(dir.file(name + ".bmp"));
        BytesTarget probeStream(bytes);
        PictHeaderInfo info = {0, 0, 0};
        cPictBase* dec = OpenPictByProbing(&probeStream, &info);
        if (expect == "refused") {
            EXPECT_EQ(dec, nullptr) << name;
            delete dec;
            continue;
        }
        ASSERT_NE(dec, nullptr) << name;
        EXPECT_EQ(dec->GetFormatId(), kPictFormatBMP) << name;
        delete dec;
        bool ok = false;
        Rgba got = DecodeBmp(bytes, &ok);
        ASSERT_TRUE(ok) << name;
        std::string ref = ReadFile(dir.file(name + ".rgba"));
        size_t nl = ref.find('\n');
        std::istringstream size(ref.substr(0, nl));
        i64 w = 0, h = 0;
        size >> w >> h;
        ASSERT_EQ(got.width, w) << name;
        ASSERT_EQ(got.height, h) << name;
        const unsigned char* want = (const unsigned char*)ref.data() + nl + 1;
        for (i64 i = 0; i < w * h; ++i) {
            const u32* g = &got.px[(size_t)i * 4];
            const unsigned char* r = want + i * 4;
            if (g[3] == 0 && r[3] == 0)
                continue;
            u32 green = r[1];
            if (expect == "rgb565" && green == 255)
                green = 254;
            if (g[0] != r[0] || g[1] != green || g[2] != r[2] || g[3] != r[3]) {
                ADD_FAILURE() << name << ": pixel " << i << " is " << g[0] << "," << g[1] << "," << g[2] << "," << g[3]
                              << "; PIL gives " << (int)r[0] << "," << (int)r[1] << "," << (int)r[2] << ","
                              << (int)r[3];
                break;
            }
        }
        ++checked;
    }
    EXPECT_EQ(checked, 15);
}

// Rows bottom-up for a positive height, top-down for a negative one, and
// the file's 24-bit pixels opaque.
TEST(DibDecode, RowOrderAndTheSameBitmapBare)
{
    Header hd;
    hd.width = 2;
    hd.height = 2;
    // First file row (bottom): red, green; second (top): blue, white.
    std::string rows = std::string("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8) +
                       std::string("\xFF\x00\x00\xFF\xFF\xFF\x00\x00", 8);
    Rgba up = DecodeBmp(BmpFile(InfoHeader(hd), rows));
    ASSERT_EQ(up.width, 2);
    EXPECT_EQ(At(up, 0, 1), 0xFFFF0000u) << "the first file row is the bottom row";
    EXPECT_EQ(At(up, 1, 1), 0xFF00FF00u);
    EXPECT_EQ(At(up, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(At(up, 1, 0), 0xFFFFFFFFu);
    hd.height = -2;
    Rgba down = DecodeBmp(BmpFile(InfoHeader(hd), rows));
    EXPECT_EQ(At(down, 0, 0), 0xFFFF0000u) << "a negative height stores the first row on top";
    EXPECT_EQ(At(down, 1, 1), 0xFFFFFFFFu);

    // The same bitmap without its file header is a DIB for the chain.
    hd.height = 2;
    std::string bare = InfoHeader(hd) + rows;
    BytesTarget s(bare);
    cPictBase* d = OpenPictByProbing(&s, nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetFormatId(), kPictFormatDIB);
    EXPECT_EQ(d->GetPixels32Ptr()[0], 0xFFFF0000u);
    delete d;
    BytesTarget f(BmpFile(InfoHeader(hd), rows));
    d = OpenPictByProbing(&f, nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetFormatId(), kPictFormatBMP);
    delete d;
}

// 16-bit expansion in single precision: 5-5-5 white is 255, a 6-bit green
// of 63 gives 254; 32 bits without bit fields keep the fourth byte as
// alpha; masks behind a 40-byte header come from the gap before the pixel
// offset, a bare DIB has no gap and no masks.
TEST(DibDecode, SixteenAndThirtyTwoBits)
{
    Header hd;
    hd.width = 1;
    hd.height = 1;
    hd.bits = 16;
    Rgba w555 = DecodeBmp(BmpFile(InfoHeader(hd), std::string("\xFF\x7F\x00\x00", 4)));
    EXPECT_EQ(At(w555, 0, 0), 0xFFFFFFFFu);

    hd.compression = kDibBitFields;
    hd.size = 52;
    hd.masks[0] = 0xF800;
    hd.masks[1] = 0x07E0;
    hd.masks[2] = 0x001F;
    Rgba g565 = DecodeBmp(BmpFile(InfoHeader(hd), std::string("\xE0\x07\x00\x00", 4)));
    EXPECT_EQ(At(g565, 0, 0), 0xFF00FE00u) << "63 in six bits gives 254";

    // A 40-byte header and the three masks in the 12 bytes before offset 66.
    hd.size = 40;
    std::string masks;
    Le32(masks, 0xF800);
    Le32(masks, 0x07E0);
    Le32(masks, 0x001F);
    std::string gap = BmpFile(InfoHeader(hd) + masks, std::string("\x1F\x00\x00\x00", 4), 66);
    EXPECT_EQ(At(DecodeBmp(gap), 0, 0), 0xFF0000FFu);
    Rgba bare = DecodeDib(InfoHeader(hd) + std::string("\x1F\x00\x00\x00", 4));
    EXPECT_EQ(At(bare, 0, 0), 0xFF000000u) << "no gap: all masks 0";

    Header h32;
    h32.width = 2;
    h32.height = 1;
    h32.bits = 32;
    Rgba clear = DecodeBmp(BmpFile(InfoHeader(h32), std::string("\x10\x20\x30\x00\x40\x50\x60\x80", 8)));
    EXPECT_EQ(At(clear, 0, 0), 0x00302010u);
    EXPECT_EQ(At(clear, 1, 0), 0x80605040u);
    // Bit fields with every mask 0 are refused at 24 and 32 bits.
    h32.compression = kDibBitFields;
    bool ok = true;
    DecodeBmp(BmpFile(InfoHeader(h32) + std::string(12, '\0'), std::string(8, '\x7F')), &ok);
    EXPECT_FALSE(ok);
}

// Palettes: the 16-colour default of a bare 4-bit DIB, no default for 8
// bits, colours-used above what the bits index counted as all of them,
// indexes past the palette refused, a palette that does not fit refused.
TEST(DibDecode, Palettes)
{
    Header hd;
    hd.width = 2;
    hd.height = 1;
    hd.bits = 4;
    Rgba def = DecodeDib(InfoHeader(hd) + std::string("\x6F\x00\x00\x00", 4));
    EXPECT_EQ(At(def, 0, 0), 0xFFAA5500u) << "index 6 of the default palette";
    EXPECT_EQ(At(def, 1, 0), 0xFFFFFFFFu);
    hd.bits = 8;
    bool ok = true;
    DecodeDib(InfoHeader(hd) + std::string(4, '\0'), &ok);
    EXPECT_FALSE(ok) << "an 8-bit DIB without palette room";

    // Colours-used 1000 on a 4-bit bitmap: 16 entries are read.
    hd.bits = 4;
    hd.coloursUsed = 1000;
    std::vector<u32> pal = Colours(16);
    Rgba many = DecodeBmp(BmpFile(InfoHeader(hd) + Palette(pal), std::string("\xF0\x00\x00\x00", 4)));
    EXPECT_EQ(At(many, 0, 0), 0xFF000000u | pal[15]);

    // Three colours and an index of 7.
    std::vector<u32> three = Colours(3);
    DecodeBmp(PalettedBmp(2, 1, 4, three, std::string("\x17\x00\x00\x00", 4)), &ok);
    EXPECT_FALSE(ok);
    cPictBMP bmp;
    BytesTarget s(PalettedBmp(2, 1, 8, three, std::string("\x01\x05\x00\x00", 4)));
    EXPECT_FALSE(bmp.Load(&s));
    EXPECT_EQ(bmp.GetRefusal().code, kDibBadIndex);

    // A palette of 256 entries in a room of 16.
    hd.bits = 8;
    hd.coloursUsed = 0;
    DecodeBmp(BmpFile(InfoHeader(hd) + Palette(Colours(4)), std::string(4, '\0')), &ok);
    EXPECT_FALSE(ok);
}

// The header check: halving for icons (not for PNG data), the absolute
// height, and the refused fields.
TEST(DibHeader, CheckAndRefusals)
{
    Header hd;
    hd.width = 32;
    hd.height = 64;
    PictHeaderInfo info = {0, 0, 1};
    BytesTarget s(InfoHeader(hd));
    ASSERT_TRUE(DIBHeaderCheck(&s, &info, true));
    EXPECT_EQ(info.width, 32);
    EXPECT_EQ(info.height, 32);
    EXPECT_EQ(info.hasEmbeddedPreview, 0);
    hd.compression = kDibPNG;
    BytesTarget p(InfoHeader(hd));
    ASSERT_TRUE(DIBHeaderCheck(&p, &info, true));
    EXPECT_EQ(info.height, 64);
    hd.compression = 0;
    hd.height = -100;
    BytesTarget t(InfoHeader(hd));
    ASSERT_TRUE(DIBHeaderCheck(&t, &info, false));
    EXPECT_EQ(info.height, 100);

    struct Case {
        const char* what;
        Header h;
        i32 code;
    };
    auto with = [](void (*f)(Header&)) {
        Header h;
        f(h);
        return h;
    };
    const Case cases[] = {
        {"width 0", with([](Header& h) { h.width = 0; }), kDibBadWidth},
        {"width 65537", with([](Header& h) { h.width = 65537; }), kDibBadWidth},
        {"negative width", with([](Header& h) { h.width = -5; }), kDibBadWidth},
        {"height 0", with([](Header& h) { h.height = 0; }), kDibBadHeight},
        {"height -65537", with([](Header& h) { h.height = -65537; }), kDibBadHeight},
        {"height INT_MIN", with([](Header& h) { h.height = (i32)0x80000000u; }), kDibBadHeight},
        {"2 planes", with([](Header& h) { h.planes = 2; }), kDibBadPlanes},
        {"2 bits", with([](Header& h) { h.bits = 2; }), kDibBadBitCount},
        {"compression 7", with([](Header& h) { h.compression = 7; }), kDibBadCompression},
        {"header size 20", with([](Header& h) { h.size = 20; }), kDibBadHeaderSize},
        {"header size 125", with([](Header& h) { h.size = 125; }), kDibBadHeaderSize},
    };
    for (const Case& c : cases) {
        BytesTarget b(InfoHeader(c.h));
        ThreadRefusal().Clear();
        EXPECT_FALSE(DIBHeaderCheck(&b, nullptr, false)) << c.what;
        EXPECT_EQ(ThreadRefusal().code, c.code) << c.what;
    }
    Header fourcc;
    fourcc.compression = kDibFourccRLE8;
    BytesTarget f(InfoHeader(fourcc));
    EXPECT_TRUE(DIBHeaderCheck(&f, nullptr, false));
    BytesTarget cut(InfoHeader(Header()).substr(0, 30));
    EXPECT_FALSE(DIBHeaderCheck(&cut, nullptr, false));
}

// Padding, the BMP file header, cut pixel data and absurd sizes: refused
// before any pixel buffer is made for them.
TEST(DibDecode, RefusedFiles)
{
    Header hd;
    hd.width = 1;
    hd.height = 1;
    bool ok = true;
    DecodeBmp(BmpFile(InfoHeader(hd), std::string("\x01\x02\x03\x04", 4)), &ok);
    EXPECT_FALSE(ok) << "non-zero padding at 24 bits";
    DecodeBmp(BmpFile(InfoHeader(hd), std::string("\x01\x02\x03\x00", 4)), &ok);
    EXPECT_TRUE(ok);

    // Pixel data may start right behind the header and palette actually
    // read (a core header: offset 26 at 24 bits, 32 at 1 bit), never
    // inside them.
    auto core = [](u16 bits) {
        std::string c;
        Le32(c, 12);
        Le16(c, 1);
        Le16(c, 1);
        Le16(c, 1);
        Le16(c, bits);
        return c;
    };
    const std::string px24("\x01\x02\x03\x00", 4), px1("\x80\x00\x00\x00", 4);
    const std::string pal1 = Palette({0x102030, 0xA0B0C0}, true);
    const struct {
        std::string file;
        u32 pixel; // 0: refused with code
        i32 code;
    } starts[] = {
        {BmpFile(core(24), px24), 0xFF030201u, 0},
        {BmpFile(core(1) + pal1, px1), 0xFFA0B0C0u, 0},
        {BmpFile(core(1) + pal1.substr(0, 3), px1, 29), 0, kDibPaletteCut},
        {BmpFile(core(24), px24, 25), 0, kDibBadFileHeader},
        {BmpFile(InfoHeader(hd), px24, 26), 0, kDibBadFileHeader},
        {BmpFile(InfoHeader(hd), px24, 53), 0, kDibBadFileHeader},
    };
    for (const auto& t : starts) {
        cPictBMP bmp;
        BytesTarget s(t.file);
        const bool loaded = bmp.Load(&s);
        BytesTarget p(t.file);
        const bool probed = cPictBMP::Probe(&p, nullptr);
        if (t.pixel) {
            ASSERT_TRUE(loaded) << bmp.GetRefusal().Text();
            EXPECT_TRUE(probed);
            EXPECT_EQ(At(FromPicture(&bmp), 0, 0), t.pixel);
        } else {
            EXPECT_FALSE(loaded);
            EXPECT_EQ(bmp.GetRefusal().code, t.code) << bmp.GetRefusal().Text();
            if (t.code == kDibBadFileHeader) {
                EXPECT_FALSE(probed);
            }
        }
    }

    std::string good = BmpFile(InfoHeader(hd), std::string(4, '\0'));
    std::string badMagic = good, badReserved = good, smallFile = good;
    badMagic[1] = 'A';
    badReserved[7] = 1;
    smallFile[2] = 10;
    smallFile[3] = 0;
    // Without "BM" a stream is no BMP file at all, which the probe chain
    // passes over quietly.
    const std::pair<std::string, i32> refused[] = {
        {badMagic, kPictNotThisFormat}, {badReserved, kDibBadFileHeader}, {smallFile, kDibBadFileHeader}};
    for (const auto& r : refused) {
        const std::string& b = r.first;
        cPictBMP bmp;
        BytesTarget s(b);
        EXPECT_FALSE(bmp.Load(&s));
        EXPECT_EQ(bmp.GetRefusal().code, r.second);
        BytesTarget p(b);
        EXPECT_FALSE(cPictBMP::Probe(&p, nullptr));
    }

    // 65536 x 65536 and 16384 x 16384 headers on a few bytes of data.
    Header big;
    big.width = 65536;
    big.height = 65536;
    cPictDIB dib;
    BytesTarget s1(InfoHeader(big) + std::string(100, '\0'));
    EXPECT_FALSE(dib.Load(&s1));
    EXPECT_EQ(dib.GetRefusal().code, kDibTooManyPixels);
    big.width = big.height = 16384;
    big.bits = 32;
    BytesTarget s2(InfoHeader(big) + std::string(100, '\0'));
    EXPECT_FALSE(dib.Load(&s2));
    EXPECT_EQ(dib.GetRefusal().code, kDibRowsCut);
    EXPECT_EQ(dib.GetPixels32Ptr(), nullptr);

    // Every cut of a good file fails cleanly.
    std::string full = PalettedBmp(9, 7, 4, Colours(16), PackIndexes(IndexRows(9, 7, 16, 1), 4));
    for (size_t n = 0; n < full.size(); ++n) {
        cPictBMP b;
        BytesTarget s(full.substr(0, n));
        EXPECT_FALSE(b.Load(&s)) << n;
        EXPECT_TRUE(b.GetRefusal().Refused()) << n;
    }
}

// An icon bitmap of 16 x 16 at 4 bits (header height 32) with an inline
// palette: 16 rows of 8 bytes, then 16 mask rows of 4 bytes; set mask
// bits give alpha 0 and keep the colour. Through the sink the mask is
// applied too.
TEST(DibDecode, IconBitmapAndMask)
{
    std::vector<u32> pal = Colours(16);
    auto idx = IndexRows(16, 16, 16, 5);
    std::vector<std::vector<u8>> mask(16, std::vector<u8>(16));
    for (u32 y = 0; y < 16; ++y)
        for (u32 x = 0; x < 16; ++x)
            mask[y][x] = (x + 2 * y) % 5 == 0;
    std::string bytes = IconBitmap(16, 16, 4, pal, idx, mask);
    ASSERT_EQ(bytes.size(), 40u + 64 + 16 * 8 + 16 * 4);
    bool ok = false;
    Rgba r = DecodeDib(bytes, &ok, true);
    ASSERT_TRUE(ok);
    ASSERT_EQ(r.width, 16);
    ASSERT_EQ(r.height, 16);
    for (u32 y = 0; y < 16; ++y)
        for (u32 x = 0; x < 16; ++x)
            ASSERT_EQ(At(r, x, y), (mask[y][x] ? 0u : 0xFF000000u) | pal[idx[y][x]]) << x << "," << y;

    // The same bitmap into a 16 x 16 target through the sink.
    cPictDummy dst;
    ASSERT_TRUE(dst.AllocPixels32Filled(16, 16, 0));
    PictScaleTarget t(&dst);
    cPictDIB dib;
    dib.SetIconMode(true);
    dib.SetInlinePalette(true);
    ASSERT_TRUE(dib.SetScaleTarget(&t));
    BytesTarget s(bytes);
    ASSERT_TRUE(dib.Load(&s));
    EXPECT_EQ(dib.GetPixels32Ptr(), nullptr);
    Rgba viaSink = FromPicture(&dst);
    EXPECT_EQ(viaSink.px, r.px);

    // A 1-bit icon with an inline palette and colours-used 5 reads 2
    // entries; run-length data in an icon is refused.
    std::vector<std::vector<u8>> one(2, std::vector<u8>(3, 1));
    std::string mono = IconBitmap(3, 2, 1, Colours(2), one, std::vector<std::vector<u8>>(2, std::vector<u8>(3, 0)));
    mono[32] = 5;
    Rgba m = DecodeDib(mono, &ok, true);
    ASSERT_TRUE(ok);
    EXPECT_EQ(At(m, 2, 1), 0xFF000000u | Colours(2)[1]);
    Header rle;
    rle.width = 2;
    rle.height = 2;
    rle.bits = 8;
    rle.compression = kDibRLE8;
    DecodeDib(InfoHeader(rle) + Palette(Colours(2)) + std::string("\x02\x01\x00\x01", 4), &ok, true);
    EXPECT_FALSE(ok);
}

// Run-length data as a writer makes it decodes to the same pixels as the
// bitmap uncompressed, at 8 and 4 bits, both row orders, with and without
// an end of line before the end of bitmap.
TEST(DibRle, MatchesTheUncompressedBitmap)
{
    for (u32 bits : {8u, 4u})
        for (u32 w : {1u, 4u, 13u, 300u})
            for (bool eol : {false, true}) {
                const u32 h = 5, colours = bits == 8 ? 200 : 16;
                auto rows = IndexRows(w, h, colours, w + bits);
                for (u32 x = 0; x < w / 2; ++x)
                    rows[1][x] = 3; // a long run
                std::vector<u32> pal = Colours(colours);
                Rgba plain = DecodeBmp(PalettedBmp(w, h, bits, pal, PackIndexes(rows, bits)));
                bool ok = false;
                Rgba rle = DecodeBmp(
                    PalettedBmp(w, h, bits, pal, EncodeRle(rows, bits, eol), bits == 8 ? kDibRLE8 : kDibRLE4), &ok);
                ASSERT_TRUE(ok) << bits << " bits, width " << w << (eol ? ", end of line last" : "");
                EXPECT_EQ(rle.px, plain.px) << bits << " bits, width " << w;
            }
}

// The codes one by one on a 4 x 2 bitmap (palette index i is colour i).
TEST(DibRle, Codes)
{
    std::vector<u32> pal = Colours(16);
    auto decode = [&](u32 bits, const std::string& data, bool* ok, i32 height = 2) {
        Header hd;
        hd.width = 4;
        hd.height = height;
        hd.bits = (u16)bits;
        hd.compression = bits == 8 ? kDibRLE8 : kDibRLE4;
        hd.coloursUsed = 16;
        cPictBMP bmp;
        return DecodeWith(bmp, BmpFile(InfoHeader(hd) + Palette(pal), data), ok);
    };
    auto row = [&](const Rgba& r, i64 y) {
        std::vector<u32> out;
        for (i64 x = 0; x < 4; ++x) {
            u32 p = At(r, x, y) & 0xFFFFFF;
            out.push_back((u32)(std::find(pal.begin(), pal.end(), p) - pal.begin()));
        }
        return out;
    };
    typedef std::vector<u32> V;
    bool ok = false;
    Rgba r = decode(8, std::string("\x04\x01\x00\x00\x04\x02\x00\x01", 8), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(row(r, 1), V({1, 1, 1, 1})) << "the first line is the bottom row";
    EXPECT_EQ(row(r, 0), V({2, 2, 2, 2}));
    r = decode(8, std::string("\x04\x01\x00\x00\x04\x02\x00\x00\x00\x01", 10), &ok);
    EXPECT_TRUE(ok) << "an end of line before the end of bitmap closes the bitmap";
    r = decode(8, std::string("\x00\x02\x02\x01\x02\x05\x00\x01", 8), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(row(r, 1), V({0, 0, 0, 0}));
    EXPECT_EQ(row(r, 0), V({0, 0, 5, 5}));
    r = decode(4, std::string("\x05\x12\x00\x00\x06\x34\x00\x01", 8), &ok);
    ASSERT_TRUE(ok) << "run pixels past the line end are dropped";
    EXPECT_EQ(row(r, 1), V({1, 2, 1, 2}));
    EXPECT_EQ(row(r, 0), V({3, 4, 3, 4}));
    r = decode(8, std::string("\x00\x03\x07\x08\x09\x00\x01\x06\x00\x00\x04\x02\x00\x01", 14), &ok);
    ASSERT_TRUE(ok) << "absolute run of 3 with its padding byte";
    EXPECT_EQ(row(r, 1), V({7, 8, 9, 6}));
    r = decode(4, std::string("\x00\x05\x12\x34\x50\x00\x00\x00\x04\x66\x00\x01", 12), &ok, 1);
    EXPECT_FALSE(ok) << "an RLE4 absolute run of 5 reads 3 bytes and a padding byte; then a run after the last line";
    r = decode(4, std::string("\x00\x05\x12\x34\x50\x00\x00\x01", 8), &ok, 1);
    ASSERT_TRUE(ok);
    EXPECT_EQ(row(r, 0), V({1, 2, 3, 4}));
    r = decode(8, std::string("\x02\x04\x00\x00\x00\x01", 6), &ok);
    ASSERT_TRUE(ok) << "early end of line and end of bitmap leave index 0";
    EXPECT_EQ(row(r, 1), V({4, 4, 0, 0}));
    EXPECT_EQ(row(r, 0), V({0, 0, 0, 0}));

    const struct {
        const char* what;
        u32 bits;
        std::string data;
        i32 code;
    } bad[] = {
        {"index 20 of 16", 8, std::string("\x04\x14\x00\x00\x04\x02\x00\x01", 8), kDibBadIndex},
        {"data ends before the end code", 8, std::string("\x04\x01\x00\x00\x04\x02", 6), kDibRleCut},
        {"delta past the bitmap", 8, std::string("\x00\x02\x00\x02\x00\x01", 6), kDibRleDeltaPastEnd},
        {"delta past the line", 8, std::string("\x02\x01\x00\x02\x03\x00\x00\x01", 8), kDibRleDeltaPastEnd},
        {"run after the last line", 8, std::string("\x04\x01\x00\x00\x04\x02\x00\x00\x01\x01\x00\x01", 12),
         kDibRleAfterLastRow},
        {"absolute run cut", 8, std::string("\x00\x04\x01\x02", 4), kDibRleCut},
        {"RLE8 at 4 bits", 4, std::string("\x00\x01", 2), 0},
    };
    for (const auto& b : bad) {
        Header hd;
        hd.width = 4;
        hd.height = 2;
        hd.bits = (u16)b.bits;
        hd.compression = b.code ? (b.bits == 8 ? kDibRLE8 : kDibRLE4) : kDibRLE8;
        hd.coloursUsed = 16;
        cPictBMP bmp;
        BytesTarget s(BmpFile(InfoHeader(hd) + Palette(pal), b.data));
        EXPECT_FALSE(bmp.Load(&s)) << b.what;
        EXPECT_EQ(bmp.GetRefusal().code, b.code ? b.code : (i32)kDibRleBitCount) << b.what;
    }
}

// Through a zoom target that shows only some rows, the rows outside it are
// not converted (an index past the palette there goes unnoticed) while
// every code is still checked.
TEST(DibRle, RowsOutsideTheTargetAreSkipped)
{
    std::vector<u32> pal = Colours(16);
    Header hd;
    hd.width = 4;
    hd.height = 8;
    hd.bits = 8;
    hd.compression = kDibRLE8;
    hd.coloursUsed = 16;
    std::string data;
    for (int line = 0; line < 8; ++line) {
        data += std::string("\x04", 1) + (char)(line == 7 ? 40 : line);
        data += line == 7 ? std::string("\x00\x01", 2) : std::string("\x00\x00", 2);
    }
    std::string file = BmpFile(InfoHeader(hd) + Palette(pal), data);
    cPictDummy dst;
    ASSERT_TRUE(dst.AllocPixels32Filled(4, 2, 0));
    PictScaleTarget t(&dst);
    t.mode = kPictScaleZoom;
    t.zoom = 1.0;
    cPictBMP bmp;
    ASSERT_TRUE(bmp.SetScaleTarget(&t));
    BytesTarget s(file);
    EXPECT_TRUE(bmp.Load(&s));
    EXPECT_EQ(dst.GetPixels32Ptr()[0], 0xFF000000u | pal[0]);
    cPictBMP full;
    BytesTarget s2(file);
    EXPECT_FALSE(full.Load(&s2));
}
