// The TGA decoder against PIL on files written by ImageMagick and netpbm's
// pamtotga, the 16-bit rule, the Part's header, alpha and row rules, and
// damaged files.
#include "pictest.h"
#include "testsupport.h"

#include "pictures/probe.h"
#include "pictures/scale.h"
#include "pictures/tga.h"

#include <gtest/gtest.h>

using namespace pictest;

namespace {

const char* const kPython = "/usr/bin/python3";

// PIL's decode of a picture file as RGBA PAM.
bool PilReference(const std::string& path, Rgba& out)
{
    std::string pam;
    // Converting to RGBA first gives palette, grey and true-colour files the same four bytes a
    // pixel. In Python % binds before +, so the sizes are formatted into the header alone and
    // never into the pixel bytes.
    const char* script = "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]).convert('RGBA')\n"
                         "w, h = im.size\n"
                         "sys.stdout.buffer.write(b'P7\\nWIDTH %d\\nHEIGHT %d\\nDEPTH 4\\nMAXVAL 255\\n"
                         "TUPLTYPE RGB_ALPHA\\nENDHDR\\n' % (w, h) + im.tobytes())\n";
    // The output is parsed only if the script succeeded.
    return Tool({kPython, "-c", script, path}, &pam) && ParsePam(pam, out);
}

// Appends the low byte first, as TGA stores its numbers: 0x7C00 becomes 00 7C. Bits above the
// sixteenth are lost.
void Put16(std::string& s, u32 v)
{
    s += (char)(v & 0xFF);
    s += (char)(v >> 8);
}

// A TGA file in parts, by default an uncompressed 24-bit picture of one pixel, bottom row first,
// still without pixel data. The fields aren't checked against each other, so a test can write a
// header that contradicts its map or data.
struct Tga {
    u8 type = 2, depth = 24, descriptor = 0, mapBits = 0, mapType = 0;
    u16 width = 1, height = 1, mapFirst = 0, mapLength = 0, x = 0, y = 0;
    std::string id, map, data;

    std::string Bytes() const
    {
        // The header is 18 bytes, with the image type at offset 2, the depth at 16 and the
        // descriptor at 17. Only the ID length is worked out, and it must fit in one byte;
        // mapLength is written as given, whatever the size of map.
        std::string h;
        h += (char)id.size();
        h += (char)mapType;
        h += (char)type;
        Put16(h, mapFirst);
        Put16(h, mapLength);
        h += (char)mapBits;
        Put16(h, x);
        Put16(h, y);
        Put16(h, width);
        Put16(h, height);
        h += (char)depth;
        h += (char)descriptor;
        return h + id + map + data;
    }
};

// Sets up 8-bit indices into a map of 24-bit entries. The map starts with length 0, so the caller
// must set mapLength and map as well as the data.
Tga Mapped(u16 w, u16 h, u8 type)
{
    Tga t;
    t.type = type;
    t.depth = 8;
    t.mapType = 1;
    t.mapBits = 24;
    t.width = w;
    t.height = h;
    return t;
}

// A test passes out to get RGBA bytes, or tga to look at the decoder's own pixels afterwards; out
// may be null.
bool Decode(const std::string& bytes, Rgba* out, cPictTGA* tga = nullptr)
{
    return DecodeAs<cPictTGA>(bytes, out, tga);
}

// The 16-bit rule: 5 bits v become v x 8.2258 cut to a whole number.
u32 Five(u32 v)
{
    // The cast cuts rather than rounds: 31 gives 254.9998 and so 254, and 16 gives 131.6 and so
    // 131. Rounding would turn full intensity into 255 and fail the checks below.
    return (u32)(v * 8.2258);
}

} // namespace

// ImageMagick writes types 1, 2, 3, 9, 10 and 11 at 8, 24 and 32 bits,
// bottom row first; pamtotga writes top row first with an image ID.
TEST(TgaDecode, OutsideWritersMatchPil)
{
    KV_REQUIRE_PEER("convert-im6.q16");
    KV_REQUIRE_PEER("pamtotga");
    KV_REQUIRE_PEER(kPython);
    kvtest::TempDir dir;
    const std::string src = dir.file("src.png");
    // The alpha changes from pixel to pixel and reaches both ends: 0 at (0, 0) and 252 + 3 = 255
    // at (36, 1).
    ASSERT_TRUE(Tool({"convert-im6.q16", "-size", "37x23", "plasma:fractal", "-seed", "11", "-alpha", "set", "-channel",
                      "A", "-fx", "(i*7+j*3)%256/255", "+channel", src}));
    struct Case {
        std::vector<std::string> argv;
        u8 type, depth;
    };
    // Each command comes with the image type and depth its file must have. The run-length types
    // are the raw ones plus 8: 1 and 9, 2 and 10, 3 and 11.
    std::vector<Case> cases;
    for (const char* c : {"None", "RLE"}) {
        const bool rle = std::string(c) == "RLE";
        cases.push_back(
            {{"convert-im6.q16", src, "-alpha", "off", "-colors", "200", "-type", "palette", "-compress", c},
             (u8)(rle ? 9 : 1),
             8});
        cases.push_back(
            {{"convert-im6.q16", src, "-alpha", "off", "-type", "truecolor", "-compress", c}, (u8)(rle ? 10 : 2), 24});
        cases.push_back({{"convert-im6.q16", src, "-type", "truecolormatte", "-compress", c}, (u8)(rle ? 10 : 2), 32});
        cases.push_back(
            {{"convert-im6.q16", src, "-alpha", "off", "-type", "grayscale", "-compress", c}, (u8)(rle ? 11 : 3), 8});
    }
    int n = 0;
    for (Case& c : cases) {
        const std::string out = dir.file("im" + std::to_string(++n) + ".tga");
        c.argv.push_back(out);
        ASSERT_TRUE(Tool(c.argv)) << n;
        const std::string bytes = ReadFile(out);
        // Needed before the header bytes up to offset 17 are read.
        ASSERT_GE(bytes.size(), 18u);
        // Checking what the tool really wrote keeps the cases honest: if it chose another type,
        // the intended decoder path would go untested without notice.
        EXPECT_EQ((u8)bytes[2], c.type) << n;
        EXPECT_EQ((u8)bytes[16], c.depth) << n;
        EXPECT_EQ((u8)bytes[17] & 0x20, 0) << n << ": ImageMagick writes the bottom row first";
        Rgba want, got;
        ASSERT_TRUE(PilReference(out, want)) << n;
        ASSERT_TRUE(Decode(bytes, &got)) << n;
        ExpectSameWhereOpaque(got, want, "ImageMagick " + std::to_string(n));
    }
    const std::string ppm = dir.file("src.ppm");
    ASSERT_TRUE(Tool({"convert-im6.q16", src, "-alpha", "off", "-colors", "50", ppm}));
    for (const char* opt : {"-rgb", "-cmap", "-mono"})
        for (int rle = 0; rle < 2; ++rle) {
            std::vector<std::string> argv = {"pamtotga", opt, "-name", "kavrin"};
            if (!rle)
                argv.push_back("-norle");
            // The grey file is only named here; it is made below, before the command runs.
            argv.push_back(std::string(opt) == "-mono" ? dir.file("grey.pgm") : ppm);
            if (std::string(opt) == "-mono") {
                ASSERT_TRUE(Tool({"convert-im6.q16", ppm, "-colorspace", "gray", dir.file("grey.pgm")}));
            }
            std::string bytes;
            ASSERT_TRUE(Tool(argv, &bytes)) << opt;
            // The name given to the tool becomes the ID, which lies between the header and the map
            // or pixels. The decoder must step over it to find either.
            ASSERT_GT((u8)bytes[0], 0) << "an image ID";
            const std::string path = dir.file("nb.tga");
            WriteFile(path, bytes);
            Rgba want, got;
            ASSERT_TRUE(PilReference(path, want)) << opt;
            ASSERT_TRUE(Decode(bytes, &got)) << opt;
            ExpectSameWhereOpaque(got, want, std::string("pamtotga ") + opt + (rle ? " rle" : ""));
        }
}

// 16-bit pixels and colour map entries: red, green and blue of 5 bits, each
// v x 8.2258 (31 gives 254), bit 15 unused, raw and run-length coded.
TEST(TgaDecode, SixteenBits)
{
    // The same pixels go through the raw and the run-length path and must come out alike.
    for (u8 type : {2, 10}) {
        Tga t;
        t.type = type;
        t.depth = 16;
        t.width = 32;
        t.height = 2;
        std::vector<u32> values;
        // Red rises while green falls, and blue moves in steps of 5, so swapped channels show. Bit
        // 15 is set in every odd pixel and must change nothing.
        for (u32 i = 0; i < 64; ++i)
            values.push_back((i % 32) << 10 | ((31 - i % 32) << 5) | (i * 5 % 32) | (i & 1 ? 0x8000 : 0));
        // The first two values are replaced by the extremes: all three channels at 31, and black
        // with only bit 15 set, which must still come out opaque.
        values[0] = 0x7FFF;
        values[1] = 0x8000;
        for (u32 v : values) {
            // A packet byte with the high bit clear starts a raw packet of its value plus one, so
            // 0 announces a single pixel.
            if (type == 10)
                t.data += '\0'; // one raw value a packet
            Put16(t.data, v);
        }
        cPictTGA tga;
        ASSERT_TRUE(Decode(t.Bytes(), nullptr, &tga)) << (int)type;
        const u32* p = tga.GetPixels32Ptr();
        EXPECT_EQ(p[0], 0xFFFEFEFEu);
        EXPECT_EQ(p[1], 0xFF000000u);
        for (u32 i = 2; i < 64; ++i) {
            const u32 v = values[i];
            EXPECT_EQ(p[i], 0xFF000000u | Five((v >> 10) & 31) << 16 | Five((v >> 5) & 31) << 8 | Five(v & 31)) << i;
        }
    }
    // Map entries of 16 bits follow the same rule as pixels: 0x7C00 has only red at 31 and 0x03E0
    // only green.
    Tga m = Mapped(3, 1, 1);
    m.mapBits = 16;
    m.mapLength = 2;
    Put16(m.map, 0x7C00);
    Put16(m.map, 0x03E0);
    // The length is given because the text holds zero bytes, which would otherwise end it early.
    m.data = std::string("\x00\x01\x00", 3);
    cPictTGA tga;
    ASSERT_TRUE(Decode(m.Bytes(), nullptr, &tga));
    EXPECT_EQ(tga.GetPixels32Ptr()[0], 0xFFFE0000u);
    EXPECT_EQ(tga.GetPixels32Ptr()[1], 0xFF00FE00u);
}

// Row order, alpha that is 0 everywhere, run packets across rows, and the
// colour map's first-entry field.
TEST(TgaDecode, RowsAlphaAndRuns)
{
    // Bit 5 clear: the file's first row is the bottom row; set: the top.
    Tga t;
    t.width = 1;
    t.height = 2;
    // Colours are stored blue first, so the bytes 01 02 03 make the pixel 0x030201.
    t.data = std::string("\x01\x02\x03\x04\x05\x06", 6);
    cPictTGA tga;
    ASSERT_TRUE(Decode(t.Bytes(), nullptr, &tga));
    // The decoder's buffer starts with the bottom row, so a file written bottom row first keeps
    // its order.
    EXPECT_EQ(tga.GetPixels32Ptr()[0], 0xFF030201u);
    t.descriptor = 0x20;
    ASSERT_TRUE(Decode(t.Bytes(), nullptr, &tga));
    // With bit 5 set the file's first row is the top one and must land last in the buffer, here at
    // index 1.
    EXPECT_EQ(tga.GetPixels32Ptr()[1], 0xFF030201u);

    // 32 bits whose alpha is 0 everywhere come out opaque, also through the
    // sink; one alpha of 1 keeps every alpha as stored.
    Tga a;
    a.depth = 32;
    a.width = 2;
    a.height = 2;
    a.data = std::string("\x10\x20\x30\x00\x11\x21\x31\x00\x12\x22\x32\x00\x13\x23\x33\x00", 16);
    Rgba got;
    ASSERT_TRUE(Decode(a.Bytes(), &got));
    for (size_t i = 3; i < got.px.size(); i += 4)
        EXPECT_EQ(got.px[i], 255u);
    cPictDummy dst;
    ASSERT_TRUE(dst.AllocPixels32Filled(2, 2, 0));
    // The target has the picture's own size, so pixels pass one to one and can be compared
    // exactly. That alpha is 0 everywhere is known only after the last pixel has been seen, and
    // the rule must hold on this path too.
    PictScaleTarget target(&dst);
    cPictTGA sunk;
    BytesTarget s(a.Bytes());
    ASSERT_TRUE(sunk.SetScaleTarget(&target));
    ASSERT_TRUE(sunk.Load(&s));
    EXPECT_EQ(dst.GetPixels32Ptr()[0], 0xFF302010u);
    // Byte 7 is the alpha of the second pixel. One value other than 0 means the file does use
    // alpha, so the first pixel goes back to being fully clear.
    a.data[7] = 1;
    ASSERT_TRUE(Decode(a.Bytes(), &got));
    EXPECT_EQ(got.px[3], 0u);

    // Run packets carry alpha 0xFF and raw packets alpha 0: kept as stored.
    Tga r;
    r.type = 10;
    r.depth = 32;
    r.width = 3;
    r.height = 2;
    // 0x81 is a run of 1 + 1 = 2 pixels and 0x03 a raw packet of 3 + 1 = 4, together the six
    // pixels of 3 x 2. The raw packet supplies the last pixel of the first row and all of the
    // second, so a decoder that ended packets at a row's end would lose its place.
    r.data = std::string("\x81\x01\x02\x03\xff", 5) +
             std::string("\x03\x04\x05\x06\x00\x07\x08\x09\x00\x0a\x0b\x0c\x00\x0d\x0e\x0f\x00", 17);
    cPictTGA rt;
    ASSERT_TRUE(Decode(r.Bytes(), nullptr, &rt));
    const u32* p = rt.GetPixels32Ptr();
    EXPECT_EQ(p[0], 0xFF030201u);
    EXPECT_EQ(p[2], 0x00060504u);
    EXPECT_EQ(p[3], 0x00090807u) << "the raw packet goes on into the next row";
    EXPECT_EQ(p[5], 0x000F0E0Du);

    // A colour-mapped picture whose first-entry field is 10 still maps
    // index 0 to the first entry read.
    Tga m = Mapped(2, 1, 1);
    // If the field were subtracted from the indices, 0 and 1 would both fall outside the map.
    m.mapFirst = 10;
    m.mapLength = 2;
    m.map = std::string("\x01\x02\x03\x04\x05\x06", 6);
    m.data = std::string("\x00\x01", 2);
    cPictTGA mt;
    ASSERT_TRUE(Decode(m.Bytes(), nullptr, &mt));
    EXPECT_EQ(mt.GetPixels32Ptr()[0], 0xFF030201u);
    EXPECT_EQ(mt.GetPixels32Ptr()[1], 0xFF060504u);
}

// The probe is all that recognises a TGA: what it accepts and refuses, and
// what passes it but fails to load.
TEST(TgaDecode, ProbeAndLoadTests)
{
    Tga good;
    good.width = 2;
    good.data = std::string(6, '\x40');
    BytesTarget s(good.Bytes());
    // The last field starts at 1, so the 0 checked below must have been written by the probe.
    PictHeaderInfo info = {0, 0, 1};
    ASSERT_TRUE(cPictTGA::Probe(&s, &info));
    EXPECT_EQ(info.width, 2);
    EXPECT_EQ(info.hasEmbeddedPreview, 0);
    // Probing reads from the stream, so it goes back to the start before the next reader.
    s.Seek(0);
    cPictBase* p = OpenPictByProbing(&s, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetFormatId(), kPictFormatTGA);
    // The caller owns the picture that probing returns.
    delete p;

    // Each case has one flaw, with what Probe and Load must answer and the refusal code Load must
    // leave. Probe judges part of the header only: a bad index, a huge size or short data passes
    // it and is caught in Load. For the index, 0x80 is a run of one pixel with index 1, while a
    // map of one entry has only index 0. For the short data, four pixels need 12 bytes and get 11.
    struct {
        const char* what;
        Tga t;
        bool probe, load;
        int code;
    } cases[] = {
        {"grey at 16 bits",
         [] {
             Tga t;
             t.type = 3;
             t.depth = 16;
             t.data = std::string(2, 'x');
             return t;
         }(),
         true, false, kTgaBadDepth},
        {"descriptor 0x40",
         [] {
             Tga t;
             t.descriptor = 0x40;
             t.data = "abc";
             return t;
         }(),
         true, false, kTgaBadHeader},
        {"x origin 5",
         [] {
             Tga t;
             t.x = 5;
             t.data = "abc";
             return t;
         }(),
         false, false, kTgaBadHeader},
        {"image type 4",
         [] {
             Tga t;
             t.type = 4;
             t.data = "abc";
             return t;
         }(),
         false, false, kTgaBadImageType},
        {"map in a true-colour picture",
         [] {
             Tga t;
             t.mapLength = 1;
             t.data = "abc";
             return t;
         }(),
         false, false, kTgaBadColourMap},
        {"mapped without a map",
         [] {
             Tga t = Mapped(1, 1, 1);
             t.mapLength = 0;
             t.data = "a";
             return t;
         }(),
         false, false, kTgaBadColourMap},
        {"depth 15",
         [] {
             Tga t;
             t.depth = 15;
             t.data = "abc";
             return t;
         }(),
         false, false, kTgaBadHeader},
        {"map entries of 15 bits",
         [] {
             Tga t = Mapped(1, 1, 1);
             t.mapBits = 15;
             t.mapLength = 1;
             t.map = "ab";
             t.data = "\0";
             return t;
         }(),
         true, false, kTgaBadColourMap},
        {"index beyond the map",
         [] {
             Tga t = Mapped(1, 1, 9);
             t.mapLength = 1;
             t.map = "abc";
             t.data = std::string("\x80\x01", 2);
             return t;
         }(),
         true, false, kTgaBadIndex},
        {"past the pixel cap",
         [] {
             Tga t;
             t.width = 65535;
             t.height = 65535;
             t.data = "abc";
             return t;
         }(),
         true, false, kTgaTooLarge},
        {"short raw data",
         [] {
             Tga t;
             t.width = 4;
             t.data = "abcdefghijk";
             return t;
         }(),
         true, false, kTgaCutPixels},
    };
    for (auto& c : cases) {
        const std::string bytes = c.t.Bytes();
        BytesTarget b(bytes);
        EXPECT_EQ(cPictTGA::Probe(&b, nullptr), c.probe) << c.what;
        cPictTGA tga;
        b.Seek(0);
        // Load also runs on the files Probe refused, so it must make those checks itself and can't
        // rely on having been probed.
        EXPECT_EQ(tga.Load(&b), c.load) << c.what;
        EXPECT_EQ(tga.GetRefusal().code, c.code) << c.what;
    }
}

// Damaged files: every cut of a run-length file, and a run that reaches
// past the last pixel, which is cut there.
TEST(TgaDamaged, CutsAndOverlongRuns)
{
    Tga r;
    r.type = 10;
    r.width = 5;
    r.height = 3;
    // The ID adds two bytes, so some cuts fall inside it as well as in the header, between packets
    // and within them.
    r.id = "id";
    // Each round holds 3 + 2 = 5 pixels in 11 bytes, so three rounds fill the 15 pixels and the
    // other two are surplus.
    for (int i = 0; i < 5; ++i)
        r.data += std::string("\x82\x10\x20\x30\x01\x40\x50\x60\x70\x80\x90", 11);
    const std::string good = r.Bytes();
    for (size_t n = 0; n < good.size(); ++n) {
        BytesTarget s(good.substr(0, n));
        cPictTGA tga;
        // Loading may succeed: the picture is complete after 18 + 2 + 33 = 53 bytes, and longer
        // cuts lose only surplus. When it fails, a refusal code must say why.
        if (!tga.Load(&s)) {
            EXPECT_NE(tga.GetRefusal().code, 0) << n;
        }
        s.Seek(0);
        // The result may be null, which delete accepts; otherwise the picture has to be freed
        // here.
        delete OpenPictByProbing(&s, nullptr);
    }
    Tga over;
    over.type = 10;
    over.width = 2;
    over.height = 2;
    // 0xFF is a run of 127 + 1 = 128 pixels. Only four may be written, or the run would go past
    // the end of the buffer.
    over.data = std::string("\xff\x01\x02\x03", 4); // 128 pixels for 4
    Rgba got;
    ASSERT_TRUE(Decode(over.Bytes(), &got));
    EXPECT_EQ(got.px[0], 3u);
    // Byte 15 is the alpha of the fourth pixel, so the shortened run did reach the end of the
    // picture.
    EXPECT_EQ(got.px[15], 255u);
}
