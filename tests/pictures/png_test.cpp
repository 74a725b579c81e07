// The PNG decoder against netpbm's and ImageMagick's decoders, the chunk
// and transparency rules, and damaged files.
#include "pictest.h"
#include "testsupport.h"

#include "pictures/png.h"
#include "pictures/probe.h"
#include "pictures/scale.h"

#include <gtest/gtest.h>

#include <zlib.h>

using namespace pictest;

namespace {

// Builds PNG files in memory, or has ImageMagick write them, loads each through a stream over its
// bytes and compares the pixels as top-down RGBA. DecodePng gives the decoder's answer, Reference
// an outside tool's answer for the same bytes, and ExpectSame sets the two side by side. Tests of
// single rules skip the outside tool and compare with the samples the picture was made from. The
// refusal tests load broken bytes and look at the refusal and at what the decoder still holds.
// Generated pictures come from fixed seeds or fixed samples, so a failing case can be repeated.
struct Decoded {
    bool ok = false;
    Rgba rgba;
};

// The pixels are copied into the result while the decoder is still alive. When Load fails, rgba
// stays empty with size 0 x 0, so callers assert ok before they index px.
Decoded DecodePng(const std::string& bytes)
{
    Decoded d;
    BytesTarget stream(bytes);
    cPictPNG png;
    d.ok = png.Load(&stream);
    if (d.ok)
        d.rgba = FromPicture(&png);
    return d;
}

// Decodes with pngtopam -alphapam (libpng underneath), or with ImageMagick
// where pngtopam leaves out the transparency of an RGB key.
bool Reference(const kvtest::TempDir& dir, const std::string& name, const std::string& bytes, Rgba& out,
               int imageMagickDepth = 0)
{
    std::string path = dir.file(name);
    WriteFile(path, bytes);
    std::string pam;
    std::vector<std::string> argv = {"pngtopam", "-alphapam", path};
    // A depth other than 0 both selects ImageMagick and sets the sample depth of its PAM. It has
    // to be the picture's own depth, since ExpectSame also compares whether the samples are wide.
    // The "PNG:" prefix fixes the input format instead of leaving it to be detected.
    if (imageMagickDepth)
        argv = {"convert-im6.q16", "PNG:" + path, "-depth", std::to_string(imageMagickDepth), "PAM:-"};
    if (kvtest::Run(argv, "", &pam) != 0)
        return false;
    return ParsePam(pam, out);
}

// The sizes are asserted before the loop so that want.px is not read past its end. A failed ASSERT
// leaves only this function, and the calling test goes on with its next picture. The loop stops at
// the first wrong sample, so a shifted picture gives one message instead of thousands. Sample 10,
// for example, is reported as pixel 2, channel 2, which is blue.
void ExpectSame(const Rgba& got, const Rgba& want, const std::string& what)
{
    ASSERT_EQ(got.width, want.width) << what;
    ASSERT_EQ(got.height, want.height) << what;
    ASSERT_EQ(got.wide, want.wide) << what;
    ASSERT_EQ(got.px.size(), want.px.size()) << what;
    for (size_t i = 0; i < got.px.size(); ++i) {
        if (got.px[i] != want.px[i]) {
            ADD_FAILURE() << what << ": pixel " << i / 4 << " channel " << i % 4 << " is " << got.px[i]
                          << ", the outside decoder gives " << want.px[i];
            return;
        }
    }
}

struct Kind {
    u8 colourType, depth;
};
// These are the fifteen pairs the PNG format allows: grey at five depths, RGB at two, palette at
// four, and the two alpha types at two each.
const Kind kKinds[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                       {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};

} // namespace

// Every colour type and depth, plain and Adam7, every row filter, with and
// without simple transparency, against pngtopam (RGB keys against
// ImageMagick: pngtopam -alphapam ignores them).
TEST(PngDecode, EveryKindMatchesPngtopam)
{
    KV_REQUIRE_PEER("pngtopam");
    kvtest::TempDir dir;
    // 13 pixels at 1 bit fill two bytes with 3 bits left over, so the end of a row falls inside a
    // byte. The small sizes leave Adam7 passes empty: at width 3 the second pass, which starts at
    // column 4, has no pixels. With 11 rows the five filters in the default list are all used,
    // while a one-row picture uses only the first.
    const u32 sizes[][2] = {{13, 11}, {1, 1}, {5, 1}, {3, 9}, {33, 17}};
    // Serves as both the random seed and the file name, so each combination gets its own picture
    // and its own file.
    int n = 0;
    for (const Kind& k : kKinds)
        for (u8 interlace = 0; interlace < 2; ++interlace)
            for (auto& sz : sizes)
                for (int withKey = 0; withKey < 2; ++withKey) {
                    // Types 4 and 6 already have an alpha sample in each pixel, and the decoder
                    // refuses a tRNS chunk there, as ChunkRules checks for type 6.
                    if (withKey && k.colourType != 0 && k.colourType != 2 && k.colourType != 3)
                        continue;
                    PngImage img = RandomImage(sz[0], sz[1], k.depth, k.colourType, interlace, ++n);
                    if (withKey) {
                        if (k.colourType == 3) {
                            // A palette's tRNS holds one alpha byte per entry, here 0, 128, 255
                            // and 16. The count is cut to the number of entries because more alpha
                            // bytes than entries are refused: a palette of two entries gets only 0
                            // and 128. The length is passed explicitly since the first byte is
                            // zero and would end a C string.
                            img.trns = std::string("\x00\x80\xff\x10",
                                                   img.plte.size() / 3 < 4 ? img.plte.size() / 3 : 4);
                        } else {
                            // Make the first pixel's colour the key.
                            u32 ch = Channels(k.colourType);
                            // A key holds two bytes per channel, high byte first, whatever the
                            // depth. A grey sample of 200 at depth 8 becomes 00 C8; an RGB key
                            // takes six bytes.
                            for (u32 c = 0; c < ch; ++c) {
                                u32 v = img.samples[c];
                                img.trns += (char)(v >> 8);
                                img.trns += (char)v;
                            }
                        }
                    }
                    std::string what = "type " + std::to_string(k.colourType) + " depth " + std::to_string(k.depth) +
                                       (interlace ? " adam7 " : " plain ") + std::to_string(sz[0]) + "x" +
                                       std::to_string(sz[1]) + (withKey ? " tRNS" : "");
                    std::string bytes = EncodePng(img);
                    Rgba want;
                    const bool rgbKey = withKey && k.colourType == 2;
                    // Only the RGB key cases are left out when ImageMagick is absent; the other
                    // combinations still run.
                    if (rgbKey && !kvtest::HavePeer("convert-im6.q16"))
                        continue;
                    ASSERT_TRUE(Reference(dir, "f" + std::to_string(n) + ".png", bytes, want, rgbKey ? k.depth : 0))
                        << what;
                    Decoded got = DecodePng(bytes);
                    ASSERT_TRUE(got.ok) << what;
                    ExpectSame(got.rgba, want, what);
                    // Comparing the two decoders would not show a key that both ignored, so the
                    // first pixel, whose colour was made the key, is checked directly. Palette
                    // pictures are left out because there the alpha depends on the first pixel's
                    // index.
                    if (withKey && k.colourType != 3) {
                        EXPECT_EQ(got.rgba.px[3], 0u) << what << ": the key colour is transparent";
                    }
                }
}

// Files written by another encoder (ImageMagick over libpng): its own
// filter choice and chunk split, every colour type and depth it writes.
TEST(PngDecode, ImageMagickFilesMatchPngtopam)
{
    KV_REQUIRE_PEER("pngtopam");
    KV_REQUIRE_PEER("convert-im6.q16");
    kvtest::TempDir dir;
    std::string src = dir.file("src.png");
    // A colour fractal with a gradient as its opacity gives the source varied colours and alpha.
    // The width of 97 is not a multiple of 8, so a 1-bit row takes 13 bytes and leaves 7 bits of
    // the last one unused.
    ASSERT_EQ(kvtest::Run({"convert-im6.q16", "-size", "97x61", "plasma:fractal", "-seed", "7", "(", "-size", "97x61",
                           "gradient:", ")", "-alpha", "off", "-compose", "copy_opacity", "-composite", "PNG32:" + src},
                          "", nullptr),
              0);
    int n = 0;
    for (const Kind& k : kKinds)
        for (const char* interlace : {"none", "PNG"}) {
            std::string out = dir.file("im" + std::to_string(++n) + ".png");
            std::vector<std::string> argv = {"convert-im6.q16", src};
            // From here on the source is reduced to what the wanted kind can hold. Alpha is
            // dropped for types without it, and colour for the grey types. Shallow grey is
            // posterized to 2^depth levels, such as 4 at depth 2. Palettes get 2^depth colours, or
            // 200 at depth 8, where up to 256 would fit.
            if (k.colourType != 4 && k.colourType != 6)
                argv.insert(argv.end(), {"-alpha", "off"});
            if (k.colourType == 0 || k.colourType == 4)
                argv.insert(argv.end(), {"-colorspace", "gray"});
            if (k.colourType == 0 && k.depth < 8)
                argv.insert(argv.end(), {"-posterize", std::to_string(1 << k.depth)});
            if (k.colourType == 3)
                argv.insert(argv.end(), {"-colors", std::to_string(k.depth < 8 ? 1 << k.depth : 200)});
            // A background chunk would add a palette entry.
            argv.insert(argv.end(), {"-define", "png:exclude-chunks=bKGD", "-interlace", interlace, "-define",
                                     "png:color-type=" + std::to_string(k.colourType), "-define",
                                     "png:bit-depth=" + std::to_string(k.depth), out});
            ASSERT_EQ(kvtest::Run(argv, "", nullptr), 0);
            std::string bytes = ReadFile(out);
            // The signature takes 8 bytes and the IHDR chunk 25, so a longer file has all the
            // header bytes read below. The depth lies behind the signature, the chunk's length and
            // type, and the width and height: 8 + 8 + 8 = 24. The colour type follows at 25 and
            // the interlace method at 28.
            ASSERT_GT(bytes.size(), 33u);
            // The encoder wrote the kind that was asked for.
            EXPECT_EQ((int)(u8)bytes[24], k.depth);
            EXPECT_EQ((int)(u8)bytes[25], k.colourType);
            EXPECT_EQ((int)(u8)bytes[28], interlace[0] == 'P' ? 1 : 0);
            std::string what = std::string("ImageMagick type ") + std::to_string(k.colourType) + " depth " +
                               std::to_string(k.depth) + " interlace " + interlace;
            Rgba want;
            ASSERT_TRUE(Reference(dir, "ref.png", bytes, want)) << what;
            Decoded got = DecodePng(bytes);
            ASSERT_TRUE(got.ok) << what;
            ExpectSame(got.rgba, want, what);
        }
}

// An 8-bit RGB picture split over several IDAT chunks behind ancillary
// chunks; rows are stored bottom-up.
TEST(PngDecode, SplitImageDataAndAncillaryChunks)
{
    PngImage img = RandomImage(20, 7, 8, 2, 0, 3);
    // A filtered row is 1 + 20 * 3 = 61 bytes, and the zlib stream is cut every 5 bytes. The
    // decoder therefore has to carry its inflate state from one IDAT chunk to the next.
    img.idatSize = 5;
    // The iCCP data has a name, a zero, a method byte and then four bytes that are no zlib stream.
    // The picture must load all the same.
    img.extraChunks = {Chunk("iCCP", std::string("icc\0\0xxxx", 9)), Chunk("pHYs", std::string(9, '\1')),
                       Chunk("tIME", std::string(7, '\2'))};
    BytesTarget stream(EncodePng(img));
    cPictPNG png;
    ASSERT_TRUE(png.Load(&stream));
    ASSERT_EQ(png.GetWidth(), 20);
    ASSERT_EQ(png.GetHeight(), 7);
    EXPECT_FALSE(png.Is16Bit());
    EXPECT_EQ(png.GetFormatId(), kPictFormatPNG);
    // The file's top-left pixel is stored in the last row.
    const u32* p = png.GetPixels32Ptr();
    // A 32-bit pixel has alpha in the top byte, then red, green and blue. A picture without
    // transparency gets alpha 255.
    u32 topLeft = 0xFF000000u | img.samples[0] << 16 | img.samples[1] << 8 | img.samples[2];
    EXPECT_EQ(p[6 * 20], topLeft);
    // The samples run from the top row down, so the bottom row of 7 starts at sample 6 * 20 * 3 =
    // 360. That row is the first one stored, at p[0].
    size_t last = (size_t)6 * 20 * 3;
    u32 bottomLeft = 0xFF000000u | img.samples[last] << 16 | img.samples[last + 1] << 8 | img.samples[last + 2];
    EXPECT_EQ(p[0], bottomLeft);
}

TEST(PngDecode, ReadHeaderReportsSizeOnly)
{
    BytesTarget stream(EncodePng(RandomImage(31, 17, 8, 6, 1, 4)));
    cPictPNG png;
    // The last value starts at 1 so that the 0 expected below must have been set by ReadHeader.
    PictHeaderInfo info = {0, 0, 1};
    ASSERT_TRUE(png.ReadHeader(&stream, &info));
    EXPECT_EQ(info.width, 31);
    EXPECT_EQ(info.height, 17);
    EXPECT_EQ(info.hasEmbeddedPreview, 0);
    // Reading the header fills only info; the decoder itself still has no size and no pixels.
    EXPECT_EQ(png.GetWidth(), 0);
    EXPECT_EQ(png.GetHeight(), 0);
    EXPECT_EQ(png.GetPixels32Ptr(), nullptr);
    // The probe reads the header and nothing of the image data.
    BytesTarget again(stream.data);
    EXPECT_TRUE(cPictPNG::Probe(&again, nullptr));
    // Signature and IHDR together are 33 bytes, so 64 leaves some room while still being far below
    // the image data of a 31 x 17 RGBA picture.
    EXPECT_LT(again.bytesRead, 64u);
}

// A grey key at depth 4 (sample 15) makes exactly those pixels clear.
TEST(PngDecode, GreyKeyAtDepth4)
{
    PngImage img = RandomImage(16, 4, 4, 0, 0, 5);
    // Every third sample is forced to the key value. Others may be 15 by chance, so the checks
    // below go by the sample's value and not by its position.
    for (size_t i = 0; i < img.samples.size(); i += 3)
        img.samples[i] = 15;
    img.trns = std::string("\x00\x0f", 2);
    Decoded d = DecodePng(EncodePng(img));
    ASSERT_TRUE(d.ok);
    for (size_t i = 0; i < img.samples.size(); ++i) {
        EXPECT_EQ(d.rgba.px[i * 4 + 3], img.samples[i] == 15 ? 0u : 255u) << i;
        // Multiplying by 17 spreads 0-15 over 0-255: 7 becomes 119 and 15 becomes 255.
        EXPECT_EQ(d.rgba.px[i * 4], img.samples[i] * 17) << i;
    }
}

// Single-case rules of the decoder: what is accepted and what refused.
TEST(PngDecode, ChunkRules)
{
    const std::string sig = Signature();
    const std::string iend = Chunk("IEND", "");
    PngImage grey = RandomImage(5, 3, 8, 0, 0, 6);
    // The pieces are kept apart so that cases can put chunks in the wrong order or pair the data
    // with another header. The data fits a 5 x 3 grey picture; under a header of height 4 it ends
    // one row early.
    const std::string greyData = Chunk("IDAT", FilteredRows(grey));
    PngImage pal = RandomImage(6, 2, 8, 3, 0, 7);
    const std::string palData = Chunk("IDAT", FilteredRows(pal));
    PngImage rgba = RandomImage(4, 4, 8, 6, 0, 8);

    std::string badCrcUnknown = Chunk("abCd", "xyz");
    // One flipped bit in the last byte damages only the stored CRC; length, type and data stay
    // right.
    badCrcUnknown[badCrcUnknown.size() - 1] ^= 1;
    PngImage outOfRange = pal;
    // With n palette entries the valid indices are 0 to n - 1, so n is the first one out of range.
    // Only this one pixel is changed.
    outOfRange.samples[3] = (u32)(pal.plte.size() / 3);

    // Accepted cases leave why at 0, which is also the code expected after a successful load. Each
    // damaged case breaks one rule and keeps the rest valid, so that the code shows which check
    // refused it. For the IHDR of 12 bytes, substr(8, 12) skips length and type and takes 12 of
    // the 13 data bytes, and Chunk wraps them again with a matching length and CRC.
    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
        i32 why = 0; // the refusal's code
    } cases[] = {
        {"plain file", EncodePng(grey), true},
        {"unknown chunk with a bad CRC", sig + Ihdr(5, 3, 8, 0, 0) + badCrcUnknown + greyData + iend, false,
         kPngBadCrc},
        {"unknown chunk with a good CRC", sig + Ihdr(5, 3, 8, 0, 0) + Chunk("abCd", "xyz") + greyData + iend, true},
        {"tRNS before IHDR", sig + Chunk("tRNS", std::string("\0\1", 2)) + Ihdr(5, 3, 8, 0, 0) + greyData + iend, false,
         kPngBadTransparency},
        {"empty tRNS before IHDR", sig + Chunk("tRNS", "") + Ihdr(5, 3, 8, 0, 0) + greyData + iend, false,
         kPngBadTransparency},
        {"more alpha bytes than palette entries",
         sig + Ihdr(6, 2, 8, 3, 0) + Chunk("PLTE", pal.plte) +
             Chunk("tRNS", std::string(pal.plte.size() / 3 + 1, 'a')) + palData + iend,
         false, kPngBadTransparency},
        {"empty palette tRNS", sig + Ihdr(6, 2, 8, 3, 0) + Chunk("PLTE", pal.plte) + Chunk("tRNS", "") + palData + iend,
         true},
        {"tRNS in an RGBA picture",
         [&] {
             PngImage i = rgba;
             // Six bytes would be the right length for an RGB key, so the refusal comes from the
             // colour type and not from the length.
             i.trns = "abcdef";
             return EncodePng(i);
         }(),
         false, kPngBadTransparency},
        {"grey key above the depth",
         [&] {
             PngImage i = RandomImage(4, 2, 2, 0, 0, 9);
             // Depth 2 holds samples 0 to 3, so a key of 4 is the smallest one out of range.
             i.trns = std::string("\0\4", 2);
             return EncodePng(i);
         }(),
         false, kPngBadTransparency},
        {"RGB key of the wrong length",
         [&] {
             PngImage i = RandomImage(4, 2, 8, 2, 0, 9);
             i.trns = "abcd";
             return EncodePng(i);
         }(),
         false, kPngBadTransparency},
        {"palette index beyond PLTE", EncodePng(outOfRange), false, kPngBadPaletteIndex},
        {"palette picture without PLTE", sig + Ihdr(6, 2, 8, 3, 0) + palData + iend, false, kPngBadPaletteIndex},
        {"PLTE longer than the depth allows",
         sig + Ihdr(6, 2, 1, 3, 0) + Chunk("PLTE", std::string(9, 'p')) + palData + iend, false, kPngBadPalette},
        {"PLTE not a multiple of 3", sig + Ihdr(6, 2, 8, 3, 0) + Chunk("PLTE", "abcd") + palData + iend, false,
         kPngBadPalette},
        {"interlace method 2", sig + Ihdr(5, 3, 8, 0, 2) + greyData + iend, false, kPngBadFormat},
        {"interlace method 255 reads as plain", sig + Ihdr(5, 3, 8, 0, 255) + greyData + iend, true},
        {"colour type 5", sig + Ihdr(5, 3, 8, 5, 0) + greyData + iend, false, kPngBadFormat},
        {"RGB at depth 4", sig + Ihdr(5, 3, 4, 2, 0) + greyData + iend, false, kPngBadFormat},
        {"width 0", sig + Ihdr(0, 3, 8, 0, 0) + greyData + iend, false, kPngZeroSize},
        {"IHDR of 12 bytes", sig + Chunk("IHDR", Ihdr(5, 3, 8, 0, 0).substr(8, 12)) + greyData + iend, false,
         kPngHeaderDamaged},
        {"a second IHDR", sig + Ihdr(5, 3, 8, 0, 0) + Ihdr(500, 3, 8, 0, 0) + greyData + iend, false,
         kPngHeaderDamaged},
        {"IDAT before IHDR", sig + greyData + Ihdr(5, 3, 8, 0, 0) + iend, false, kPngNoHeader},
        {"empty IDAT in a plain file", sig + Ihdr(5, 3, 8, 0, 0) + Chunk("IDAT", "") + greyData + iend, false,
         kPngEmptyImageData},
        {"IEND with data", sig + Ihdr(5, 3, 8, 0, 0) + greyData + Chunk("IEND", "x"), false, kPngBadEnd},
        {"IEND before any image data", sig + Ihdr(5, 3, 8, 0, 0) + iend, false, kPngNoImageData},
        {"image data ending before the last row", sig + Ihdr(5, 4, 8, 0, 0) + greyData + iend, false, kPngRowsMissing},
        {"no IEND", sig + Ihdr(5, 3, 8, 0, 0) + greyData, false, kPngNoEnd},
        {"bad signature", std::string("\x89PNG\r\n\x1a\x0b", 8) + Ihdr(5, 3, 8, 0, 0) + greyData + iend, false,
         kPngNotPng},
        {"image data that is not zlib", sig + Ihdr(5, 3, 8, 0, 0) + Chunk("IDAT", "not zlib at all") + iend, false,
         kPngBadImageData},
        {"data after the image is ignored", sig + Ihdr(5, 3, 8, 0, 0) + greyData + Chunk("IDAT", "garbage") + iend,
         true},
        {"bytes after IEND are ignored", EncodePng(grey) + "trailing", true},
    };
    for (auto& c : cases) {
        BytesTarget stream(c.bytes);
        cPictPNG png;
        // These checks are EXPECTs, so one failing case does not hide those after it. The refusal
        // must have a text exactly when the load fails.
        EXPECT_EQ(png.Load(&stream), c.ok) << c.what;
        EXPECT_EQ(png.GetRefusal().code, c.why) << c.what << ": " << png.GetRefusal().Text();
        EXPECT_EQ(*png.GetRefusal().Text() != 0, !c.ok) << c.what;
        if (!c.ok) {
            // Nothing of a refused picture stays behind.
            BytesTarget again(c.bytes);
            EXPECT_EQ(OpenPictByProbing(&again, nullptr), nullptr) << c.what;
            // The chain reports the decoder's reason, except for a stream
            // that is no PNG at all.
            const i32 chain = c.why == kPngNotPng ? (i32)kPictProbeNoFormat : c.why;
            EXPECT_EQ(ThreadRefusal().code, chain) << c.what;
        }
    }
}

// Filter types above 4 leave a row as it is; Paeth and Average on the
// first row see a zero row above.
TEST(PngDecode, FilterEdges)
{
    for (u8 f : {3, 4, 7, 200}) {
        // With a single row, everything above counts as zero. After a left byte of 100, Average
        // then predicts 50 and Paeth predicts 100, the same as the Sub filter would.
        PngImage img = RandomImage(9, 1, 8, 2, 0, 10);
        img.filters = {f};
        std::string rows;
        if (f > 4) {
            // Write the samples unfiltered under the unknown filter type.
            rows += (char)f;
            for (u32 v : img.samples)
                rows += (char)v;
            // compressBound gives the largest size the output can reach. compress then writes the
            // real size back, and the string is cut to it so that no spare zero bytes get into the
            // chunk.
            uLongf size = compressBound(rows.size());
            std::string z(size, '\0');
            compress((Bytef*)&z[0], &size, (const Bytef*)rows.data(), rows.size());
            z.resize(size);
            std::string bytes = Signature() + Ihdr(9, 1, 8, 2, 0) + Chunk("IDAT", z) + Chunk("IEND", "");
            Decoded d = DecodePng(bytes);
            ASSERT_TRUE(d.ok);
            for (u32 i = 0; i < 9; ++i)
                EXPECT_EQ(d.rgba.px[i * 4], img.samples[i * 3]);
            continue;
        }
        Decoded d = DecodePng(EncodePng(img));
        ASSERT_TRUE(d.ok);
        for (u32 i = 0; i < 9; ++i)
            for (u32 c = 0; c < 3; ++c)
                EXPECT_EQ(d.rgba.px[i * 4 + c], img.samples[i * 3 + c]) << "filter " << (int)f;
    }
}

// An Adam7 1-bit grey picture of 5 x 1: only passes 1, 2, 4 and 6 have
// pixels; the others take no data.
TEST(PngDecode, InterlacedOneBitFiveByOne)
{
    PngImage img;
    img.width = 5;
    img.height = 1;
    img.depth = 1;
    img.colourType = 0;
    img.interlace = 1;
    // Pass 1 takes column 0, pass 2 column 4, pass 4 column 2 and pass 6 columns 1 and 3, so the
    // passes hold the bits 1, 0, 1 and 01. Passes 3, 5 and 7 start at rows 4, 2 and 1, which a
    // picture of height 1 lacks. A decoder that expected even a filter byte for them would lose
    // its place.
    img.samples = {1, 0, 1, 1, 0};
    Decoded d = DecodePng(EncodePng(img));
    ASSERT_TRUE(d.ok);
    for (u32 i = 0; i < 5; ++i)
        EXPECT_EQ(d.rgba.px[i * 4], img.samples[i] * 255) << i;
}

// A 16-bit RGBA picture holds 64-bit pixels; through a scale target it
// arrives converted to 8 bits.
TEST(PngDecode, SixteenBitAndTheSink)
{
    PngImage img = RandomImage(6, 4, 16, 6, 0, 11);
    std::string bytes = EncodePng(img);
    {
        BytesTarget stream(bytes);
        cPictPNG png;
        ASSERT_TRUE(png.Load(&stream));
        ASSERT_TRUE(png.Is16Bit());
        ASSERT_NE(png.GetPixels64Ptr(), nullptr);
        EXPECT_EQ(png.GetPixels32Ptr(), nullptr);
        u64 p = png.GetPixels64Ptr()[3 * 6]; // the top-left pixel
        // A 64-bit pixel has the same order as a 32-bit one, alpha on top and blue at the bottom,
        // with 16 bits for each sample.
        EXPECT_EQ(p,
                  (u64)img.samples[3] << 48 | (u64)img.samples[0] << 32 | (u64)img.samples[1] << 16 | img.samples[2]);
    }
    BytesTarget stream(bytes);
    cPictPNG png;
    cPictDummy dst;
    ASSERT_TRUE(dst.AllocPixels32Filled(6, 4, 0));
    PictScaleTarget target(&dst);
    // The target has to be set before Load. The destination has the picture's own size of 6 x 4,
    // so the expected pixels can be worked out sample by sample without any scaling.
    ASSERT_TRUE(png.SetScaleTarget(&target));
    ASSERT_TRUE(png.Load(&stream));
    // A target serves for one Load and is let go afterwards. The pixels went to dst, so the
    // decoder holds none in either format.
    EXPECT_FALSE(png.HasScaleTarget());
    EXPECT_EQ(png.GetPixels32Ptr(), nullptr);
    EXPECT_EQ(png.GetPixels64Ptr(), nullptr);
    u32 q = dst.GetPixels32Ptr()[3 * 6];
    // Each sample keeps its high byte: 0xABCD arrives as 0xAB.
    EXPECT_EQ(q, (img.samples[3] >> 8) << 24 | (img.samples[0] >> 8) << 16 | (img.samples[1] >> 8) << 8 |
                     (img.samples[2] >> 8));
}

// One decoder object decodes several files in turn.
TEST(PngDecode, DecoderIsReusable)
{
    cPictPNG png;
    for (u32 i = 0; i < 3; ++i) {
        // The rounds go from plain 8-bit RGBA to Adam7 16-bit RGBA and on to a plain 8-bit palette
        // picture. Pixel width, interlace and palette left over from an earlier file would show in
        // the next one.
        PngImage img = RandomImage(3 + i, 2 + i, i == 1 ? 16 : 8, i == 2 ? 3 : 6, i % 2, 20 + i);
        BytesTarget stream(EncodePng(img));
        ASSERT_TRUE(png.Load(&stream));
        EXPECT_EQ(png.GetWidth(), 3 + i);
        EXPECT_EQ(png.Is16Bit(), i == 1);
    }
    // A failed load must also drop the picture decoded before it, here the one 5 pixels wide.
    BytesTarget bad(std::string("not a png"));
    EXPECT_FALSE(png.Load(&bad));
    EXPECT_EQ(png.GetWidth(), 0);
}

// Truncated files fail at every length; so do sizes no file can fill and
// chunk lengths beyond the stream. Run under ASan in the asan tree.
TEST(PngDamaged, TruncatedAndAbsurd)
{
    std::string good = EncodePng(RandomImage(17, 9, 8, 6, 1, 12));
    // The loop stops short of the full size, since the whole file is valid. The longest cut lacks
    // just the last byte of IEND's CRC, and the shortest is an empty stream.
    for (size_t n = 0; n < good.size(); ++n) {
        BytesTarget stream(good.substr(0, n));
        cPictPNG png;
        EXPECT_FALSE(png.Load(&stream)) << "cut at " << n;
        EXPECT_TRUE(png.GetRefusal().Refused()) << "cut at " << n;
    }
    const std::string sig = Signature(), iend = Chunk("IEND", "");
    std::string tiny = Chunk("IDAT", FilteredRows(RandomImage(2, 2, 8, 0, 0, 1)));
    // The values sit where size arithmetic overflows. 65536 x 65536 pixels are 2^32, which is 0 in
    // 32 bits, and 0x80000000 is negative as a signed 32-bit number. A chunk length of 0xFFFFFFFF
    // plus the 12 bytes around the data wraps to 11. The image data behind these headers is that
    // of a 2 x 2 picture.
    const std::string absurd[] = {
        sig + Ihdr(0x7FFFFFFF, 0x7FFFFFFF, 16, 6, 0) + tiny + iend,
        sig + Ihdr(0x7FFFFFFF, 1, 16, 6, 1) + tiny + iend,
        sig + Ihdr(1, 0x7FFFFFFF, 8, 0, 0) + tiny + iend,
        sig + Ihdr(0x80000000u, 1, 8, 0, 0) + tiny + iend,
        sig + Ihdr(65536, 65536, 8, 6, 0) + tiny + iend,
        // Chunk lengths past the end of the stream or above the format's limit.
        sig + Ihdr(2, 2, 8, 0, 0) + std::string("\x7f\xff\xff\xf0IDAT", 8) + tiny + iend,
        sig + Ihdr(2, 2, 8, 0, 0) + std::string("\xff\xff\xff\xffIDAT", 8) + tiny + iend,
        sig + std::string("\x7f\xff\xff\xf0IHDR", 8) + iend,
    };
    for (auto& bytes : absurd) {
        BytesTarget stream(bytes);
        cPictPNG png;
        EXPECT_FALSE(png.Load(&stream));
        EXPECT_TRUE(png.GetRefusal().Refused());
        EXPECT_EQ(png.GetPixels32Ptr(), nullptr);
        EXPECT_EQ(png.GetPixels64Ptr(), nullptr);
    }
    // A bad CRC anywhere fails.
    for (size_t at : {(size_t)8 + 8 + 13, good.size() - 5, (size_t)8 + 25 + 10}) {
        // The first position, 29, is the first byte of IHDR's CRC. The second is the last letter
        // of the IEND type, which the CRC also covers. The third, 43, is the third data byte of
        // the chunk after IHDR.
        std::string bad = good;
        bad[at] ^= 0x40;
        BytesTarget stream(bad);
        cPictPNG png;
        EXPECT_FALSE(png.Load(&stream)) << "flipped byte " << at;
    }
}

// Random damage never crashes, leaks or reads outside a buffer, with and
// without a scale target.
TEST(PngDamaged, MutatedFiles)
{
    std::vector<std::string> seeds = {EncodePng(RandomImage(23, 19, 8, 6, 0, 13)),
                                      EncodePng(RandomImage(23, 19, 2, 3, 1, 14)),
                                      EncodePng(RandomImage(11, 7, 16, 2, 1, 15))};
    u32 state = 99;
    // A linear congruential generator that relies on unsigned wrap-around. The low 8 bits are
    // dropped because they repeat after short periods; the lowest one simply alternates. The fixed
    // start value makes every run produce the same files.
    auto next = [&] { return state = state * 1103515245u + 12345u, state >> 8; };
    int loaded = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string bytes = seeds[round % seeds.size()];
        int edits = 1 + next() % 4;
        for (int e = 0; e < edits; ++e) {
            // The signature's 8 bytes are spared, since damage there would end the load before any
            // chunk is read.
            size_t at = 8 + next() % (bytes.size() - 8);
            bytes[at] = (char)next();
        }
        // Mend the CRCs now and then so that the damage reaches the decoder.
        if (round % 2) {
            // Walks the chunks from behind the signature; each takes 12 + len bytes. Only odd
            // rounds do this, and as the three seeds come in turn, each of them is tried both with
            // and without mended CRCs.
            size_t pos = 8;
            while (pos + 12 <= bytes.size()) {
                u32 len = (u8)bytes[pos] << 24 | (u8)bytes[pos + 1] << 16 | (u8)bytes[pos + 2] << 8 |
                          (u8)bytes[pos + 3];
                // The loop condition keeps this subtraction from going below zero. A length that
                // was itself damaged ends the walk here, and the chunks from there on keep the
                // CRCs they had.
                if (len > bytes.size() - pos - 12)
                    break;
                // The CRC covers type and data but not the length, hence the start at pos + 4 and
                // the count of len + 4. It is stored high byte first.
                u32 crc = (u32)crc32(0, (const Bytef*)bytes.data() + pos + 4, len + 4);
                for (int i = 0; i < 4; ++i)
                    bytes[pos + 8 + len + i] = (char)(crc >> (24 - 8 * i));
                pos += 12 + len;
            }
        }
        BytesTarget stream(bytes);
        cPictBase* pict = OpenPictByProbing(&stream, nullptr);
        loaded += pict != nullptr;
        // The picture belongs to the caller. Many rounds give null, which delete accepts.
        delete pict;
        BytesTarget again(bytes);
        cPictDummy thumb;
        // The result is ignored because a damaged file may either load or fail. What counts is
        // that the run through a scaled 8 x 8 destination ends cleanly.
        PictLoadThumbnail(&again, &thumb, 8, 8, true);
    }
    // If no damaged file loaded, the rounds would have exercised only the refusals and not the way
    // to a finished picture.
    EXPECT_GT(loaded, 0);
}
