// The PCX decoder against netpbm's pcxtoppm on files written by ppmtopcx
// and ImageMagick, the header palette, the run and row rules, and damaged
// files.
#include "pictest.h"
#include "testsupport.h"

#include "pictures/pcx.h"
#include "pictures/probe.h"

#include <gtest/gtest.h>

using namespace pictest;

namespace {

void Put16(std::string& s, u32 v)
{
    s += (char)(v & 0xFF);
    s += (char)(v >> 8);
}

struct Pcx {
    u8 version = 5, bits = 8, planes = 1;
    u16 width = 1, height = 1, bytesPerLine = 0, hres = 72, vres = 72, paletteInfo = 1;
    std::string headerPalette = std::string(48, '\0');
    std::string data;    // encoded rows
    std::string palette; // 768 bytes written after a 12 marker when not empty

    std::string Bytes() const
    {
        std::string h;
        h += '\x0a';
        h += (char)version;
        h += '\x01';
        h += (char)bits;
        Put16(h, 0);
        Put16(h, 0);
        Put16(h, width - 1);
        Put16(h, height - 1);
        Put16(h, hres);
        Put16(h, vres);
        h += headerPalette;
        h += '\0';
        h += (char)planes;
        Put16(h, bytesPerLine ? bytesPerLine : width);
        Put16(h, paletteInfo);
        h += std::string(58, '\0');
        std::string out = h + data;
        if (!palette.empty())
            out += '\x0c' + palette;
        return out;
    }
};

// Bytes as literals, those with both top bits set as runs of one.
std::string Literal(const std::vector<u8>& bytes)
{
    std::string out;
    for (u8 b : bytes) {
        if ((b & 0xC0) == 0xC0)
            out += '\xc1';
        out += (char)b;
    }
    return out;
}

std::string Greys()
{
    std::string p;
    for (int i = 0; i < 256; ++i)
        p += std::string(3, (char)i);
    return p;
}

bool PcxReference(const kvtest::TempDir& dir, const std::string& bytes, Rgba& out)
{
    const std::string path = dir.file("ref.pcx");
    WriteFile(path, bytes);
    std::string ppm;
    return Tool({"pcxtoppm", path}, &ppm) && ParseNetpbm(ppm, out);
}

} // namespace

// ppmtopcx's one plane with the 256-colour palette and its -24bit three
// planes, and ImageMagick's palette and three-plane files (resolution 0),
// against pcxtoppm, and ImageMagick's against PIL too.
TEST(PcxDecode, OutsideWritersMatchPcxtoppm)
{
    KV_REQUIRE_PEER("ppmtopcx");
    KV_REQUIRE_PEER("pcxtoppm");
    KV_REQUIRE_PEER("convert-im6.q16");
    kvtest::TempDir dir;
    const u32 sizes[][2] = {{37, 23}, {64, 9}, {1, 5}, {200, 3}, {9, 1}};
    int n = 0;
    for (auto& sz : sizes) {
        const std::string ppm = dir.file("s" + std::to_string(++n) + ".ppm");
        WriteFile(ppm, Ppm(sz[0], sz[1], Pattern(sz[0], sz[1], 180, n)));
        std::vector<std::vector<std::string>> writers = {
            {"ppmtopcx", ppm},
            {"ppmtopcx", "-24bit", ppm},
            {"convert-im6.q16", ppm, "PCX:-"},
            {"convert-im6.q16", ppm, "-colors", "100", "-type", "palette", "PCX:-"},
        };
        for (auto& argv : writers) {
            std::string what = argv[0] + (argv.size() > 2 ? " " + argv[1] + " " + argv[argv.size() - 2] : "") + " " +
                               std::to_string(sz[0]) + "x" + std::to_string(sz[1]);
            std::string bytes;
            ASSERT_TRUE(Tool(argv, &bytes)) << what;
            if (bytes.size() > 3 && bytes[3] != 8) {
                // A picture of few colours in planes of fewer than 8 bits
                // (ppmtopcx's 16-colour form) is outside what the decoder
                // reads.
                BytesTarget s(bytes);
                EXPECT_FALSE(cPictPCX::Probe(&s, nullptr)) << what;
                continue;
            }
            Rgba want, got;
            ASSERT_TRUE(PcxReference(dir, bytes, want)) << what;
            ASSERT_TRUE(DecodeAs<cPictPCX>(bytes, &got)) << what;
            ExpectSameWhereOpaque(got, want, what);
            if (argv[0] == "convert-im6.q16") {
                // ImageMagick leaves both resolutions 0, which says
                // nothing about the pixels: PIL reads the same.
                ASSERT_GE(bytes.size(), 16u);
                EXPECT_EQ(bytes.substr(12, 4), std::string(4, '\0')) << what;
                std::string ppmOut;
                ASSERT_TRUE(Tool({"/usr/bin/python3", "-c",
                                  "import sys; from PIL import Image; "
                                  "Image.open(sys.argv[1]).convert('RGB').save(sys.stdout.buffer, 'PPM')",
                                  dir.file("ref.pcx")},
                                 &ppmOut))
                    << what << ": python3-pil is needed";
                Rgba pil;
                ASSERT_TRUE(ParseNetpbm(ppmOut, pil)) << what;
                ExpectSameWhereOpaque(got, pil, what + " (PIL)");
            }
        }
    }
}

// One plane without the 256-colour palette uses the 16 colours of the
// header (pcxtoppm agrees); an index of 16 or more then fails. A file
// shorter than 769 bytes uses its header palette too.
TEST(PcxDecode, HeaderPalette)
{
    Pcx p;
    p.width = 20;
    p.height = 3;
    p.headerPalette.clear();
    for (int i = 0; i < 16; ++i)
        p.headerPalette += std::string{(char)(i * 16), (char)(255 - i * 16), (char)(i * 5)};
    std::vector<u8> idx;
    for (int i = 0; i < 60; ++i)
        idx.push_back((u8)(i % 16));
    p.data = Literal(idx);
    // Padding so that the file passes 769 bytes without a palette marker.
    const std::string longFile = p.Bytes() + std::string(800, '\x01');
    const std::string shortFile = p.Bytes();
    ASSERT_LT(shortFile.size(), 769u);
    for (const std::string* f : {&longFile, &shortFile}) {
        cPictPCX pcx;
        Rgba got;
        ASSERT_TRUE(DecodeAs<cPictPCX>(*f, &got, &pcx)) << f->size();
        for (int i = 0; i < 60; ++i) {
            const u32 c = i % 16;
            EXPECT_EQ(got.px[4 * i], c * 16) << i;
            EXPECT_EQ(got.px[4 * i + 1], 255 - c * 16) << i;
            EXPECT_EQ(got.px[4 * i + 3], 255u);
        }
    }
    // pcxtoppm reads the header palette of 4-bit files only: the same
    // picture packed two pixels a byte is its reference.
    if (kvtest::HavePeer("pcxtoppm")) {
        Pcx four = p;
        four.bits = 4;
        four.bytesPerLine = 10;
        std::vector<u8> packed;
        for (size_t i = 0; i < idx.size(); i += 2)
            packed.push_back((u8)(idx[i] << 4 | idx[i + 1]));
        four.data = Literal(packed);
        kvtest::TempDir dir;
        Rgba want, got;
        ASSERT_TRUE(PcxReference(dir, four.Bytes(), want));
        ASSERT_TRUE(DecodeAs<cPictPCX>(longFile, &got));
        ExpectSameWhereOpaque(got, want, "16-colour header palette");
    }
    idx[5] = 16;
    p.data = Literal(idx);
    cPictPCX pcx;
    EXPECT_FALSE(DecodeAs<cPictPCX>(p.Bytes(), nullptr, &pcx));
    EXPECT_EQ(pcx.GetRefusal().code, kPcxBadIndex);
    p.headerPalette = std::string(48, '\0');
    EXPECT_FALSE(DecodeAs<cPictPCX>(p.Bytes(), nullptr, &pcx));
    EXPECT_EQ(pcx.GetRefusal().code, kPcxNoPalette);
}

// Size, row order, runs, three planes and the header tests of the probe.
TEST(PcxDecode, RowsRunsAndPlanes)
{
    // 640 x 480 with one run a row: the first data row is the top row.
    Pcx big;
    big.width = 640;
    big.height = 480;
    for (int r = 0; r < 480; ++r) {
        for (int k = 0; k < 10; ++k)
            big.data += std::string{'\xff', (char)(r == 0 ? 1 : 2)};
        big.data += std::string{'\xca', (char)(r == 0 ? 1 : 2)};
    }
    big.palette = Greys();
    cPictPCX pcx;
    ASSERT_TRUE(DecodeAs<cPictPCX>(big.Bytes(), nullptr, &pcx));
    EXPECT_EQ(pcx.GetWidth(), 640);
    EXPECT_EQ(pcx.GetHeight(), 480);
    EXPECT_EQ(pcx.GetPixels32Ptr()[479 * 640 + 639], 0xFF010101u);
    EXPECT_EQ(pcx.GetPixels32Ptr()[0], 0xFF020202u);

    // A run byte 0xC0 is a run of one; runs are cut at the row's end.
    Pcx run;
    run.width = 3;
    run.height = 2;
    run.bytesPerLine = 4;
    run.data = std::string("\xc0\x07\xc9\x05\x01\x02\x03\x04", 8);
    run.palette = Greys();
    Rgba got;
    ASSERT_TRUE(DecodeAs<cPictPCX>(run.Bytes(), &got));
    EXPECT_EQ(got.px[0], 7u);
    EXPECT_EQ(got.px[4], 5u);
    EXPECT_EQ(got.px[4 * 3], 1u) << "the run of 9 stopped at the end of row 0";
    EXPECT_EQ(got.px[4 * 5], 3u);

    // Three planes: data from offset 128, red, green and blue planes a row,
    // a run going on from one plane into the next, fully opaque.
    Pcx rgb;
    rgb.width = 2;
    rgb.height = 2;
    rgb.planes = 3;
    rgb.data = std::string("\x10\x11\xc3\x20\x31\x01\x02\x03\x04\x05\x06", 11);
    cPictPCX three;
    ASSERT_TRUE(DecodeAs<cPictPCX>(rgb.Bytes(), &got, &three)) << three.GetRefusal().Text();
    EXPECT_EQ(got.px, (std::vector<u32>{0x10, 0x20, 0x20, 255, 0x11, 0x20, 0x31, 255, 1, 3, 5, 255, 2, 4, 6, 255}));

    struct {
        const char* what;
        Pcx p;
    } refused[] = {
        {"two planes",
         [] {
             Pcx p;
             p.planes = 2;
             return p;
         }()},
        {"version 3",
         [] {
             Pcx p;
             p.version = 3;
             return p;
         }()},
        {"4 bits a pixel",
         [] {
             Pcx p;
             p.bits = 4;
             return p;
         }()},
        {"bytes per line below the width",
         [] {
             Pcx p;
             p.width = 9;
             p.bytesPerLine = 8;
             return p;
         }()},
        {"palette information 3",
         [] {
             Pcx p;
             p.paletteInfo = 3;
             return p;
         }()},
    };
    for (auto& c : refused) {
        Pcx p = c.p;
        if (p.width == 1)
            p.width = 2;
        BytesTarget s(p.Bytes() + std::string(10, '\0'));
        EXPECT_FALSE(cPictPCX::Probe(&s, nullptr)) << c.what;
    }
}

// Damaged files: every cut of a three-plane and a palette file, and an
// absurd size with little data, refused before its pixels are made.
TEST(PcxDamaged, CutsAndAbsurdSizes)
{
    Pcx p;
    p.width = 7;
    p.height = 5;
    p.planes = 3;
    std::vector<u8> bytes;
    for (int i = 0; i < 7 * 5 * 3; ++i)
        bytes.push_back((u8)(i * 37));
    p.data = Literal(bytes);
    Pcx q = p;
    q.planes = 1;
    bytes.resize(35);
    q.data = Literal(bytes);
    q.palette = Greys();
    for (const std::string& good : {p.Bytes(), q.Bytes()})
        for (size_t n = 0; n < good.size(); n += 3) {
            BytesTarget s(good.substr(0, n));
            cPictPCX pcx;
            if (!pcx.Load(&s)) {
                EXPECT_NE(pcx.GetRefusal().code, 0) << n;
            }
            s.Seek(0);
            delete OpenPictByProbing(&s, nullptr);
        }
    Pcx huge;
    huge.width = 65535;
    huge.height = 65535;
    huge.data = "\xff\x00";
    cPictPCX pcx;
    EXPECT_FALSE(DecodeAs<cPictPCX>(huge.Bytes(), nullptr, &pcx));
    EXPECT_EQ(pcx.GetRefusal().code, kPcxTooLarge);
    huge.height = 2000;
    huge.palette = Greys();
    EXPECT_FALSE(DecodeAs<cPictPCX>(huge.Bytes(), nullptr, &pcx));
    EXPECT_EQ(pcx.GetRefusal().code, kPcxCutData);
}
