// The TIFF reader's parts: the hooks derived decoders build on (a
// recording subclass), cancellation through the stream, PackBits, the
// predictor, bit extraction, float samples, the pixel conversions, and
// BigTIFF strip offsets beyond 4 GiB.
#include "pictest.h"
#include "testsupport.h"
#include "tiffbuild.h"

#include "base/byteorder.h"
#include "base/fileio.h"
#include "pictures/probe.h"
#include "pictures/scale.h"
#include "pictures/tiff/picttiff.h"
#include "pictures/tiff/tiffcodecs.h"
#include "pictures/tiff/tifffloat.h"
#include "pictures/tiff/tiffrows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

using pictest::BytesTarget;
using tiffbuild::Builder;
using tiffbuild::Entry;

namespace {

// A page of w x h samples of `bits` bits (8 or 16) and spp samples per
// pixel, cut into strips of rowsPerStrip rows (or tiles of tile x tile),
// samples planar when planes is set; the sample values are (x + 3y + c)
// scaled to the depth.
struct PageSpec {
    u32 w = 10, h = 10, bits = 8, spp = 1, photometric = 1, rowsPerStrip = 4, tile = 0;
    bool planes = false;
    std::vector<Entry> extra;
};

u32 SampleOf(const PageSpec& p, u32 x, u32 y, u32 c)
{
    const u32 v = (x * 7 + y * 3 + c * 50) % 256;
    return p.bits == 16 ? v * 257 : v;
}

std::string Samples(const PageSpec& p, Builder& b, u32 x0, u32 y0, u32 w, u32 h, u32 c0, u32 cn)
{
    std::string s;
    for (u32 y = y0; y < y0 + h; ++y)
        for (u32 x = x0; x < x0 + w; ++x)
            for (u32 c = c0; c < c0 + cn; ++c) {
                const u32 v = x < p.w && y < p.h ? SampleOf(p, x, y, c) : 0;
                s += p.bits == 16 ? b.U16({v}) : std::string(1, (char)v);
            }
    return s;
}

std::string MakePage(const PageSpec& p, bool be = false, bool big = false)
{
    Builder b(be, big);
    std::vector<u32> offsets, counts;
    const u32 planes = p.planes ? p.spp : 1, cn = p.planes ? 1 : p.spp;
    for (u32 plane = 0; plane < planes; ++plane) {
        if (p.tile) {
            for (u32 y = 0; y < p.h; y += p.tile)
                for (u32 x = 0; x < p.w; x += p.tile) {
                    std::string t = Samples(p, b, x, y, p.tile, p.tile, plane, cn);
                    offsets.push_back((u32)b.Append(t));
                    counts.push_back((u32)t.size());
                }
        } else {
            for (u32 y = 0; y < p.h; y += p.rowsPerStrip) {
                const u32 rows = std::min(p.rowsPerStrip, p.h - y);
                std::string s = Samples(p, b, 0, y, p.w, rows, plane, cn);
                offsets.push_back((u32)b.Append(s));
                counts.push_back((u32)s.size());
            }
        }
    }
    std::vector<Entry> e = {b.Long(256, {p.w}), b.Long(257, {p.h}), b.Short(258, std::vector<u32>(p.spp, p.bits)),
                            b.Short(262, {p.photometric}), b.Short(277, {p.spp})};
    if (p.planes)
        e.push_back(b.Short(284, {2}));
    if (p.tile) {
        e.push_back(b.Long(322, {p.tile}));
        e.push_back(b.Long(323, {p.tile}));
        e.push_back(b.Long(324, offsets));
        e.push_back(b.Long(325, counts));
    } else {
        e.push_back(b.Long(273, offsets));
        e.push_back(b.Long(278, {p.rowsPerStrip}));
        e.push_back(b.Long(279, counts));
    }
    for (const Entry& x : p.extra)
        e.push_back(x);
    std::sort(e.begin(), e.end(), [](const Entry& a, const Entry& c) { return a.tag < c.tag; });
    b.AddIfd(e);
    return b.bytes;
}

// Records the calls of the hooks and row writers with their arguments.
class cRecordingTiff : public cPictTIFF {
public:
    std::vector<std::string> calls;
    bool beginResult = true, endResult = true, validateResult = true, topDown = false;

    void Log(const std::string& s) { calls.push_back(s); }
    void Reset() override
    {
        Log("Reset");
        cPictTIFF::Reset();
    }
    bool Validate() override
    {
        Log("Validate");
        return validateResult && cPictTIFF::Validate();
    }
    bool DecodeStripsOrTiles(_typebuf<u8>* in, sTiffStripData* sd) override
    {
        Log("Decode " + std::to_string(in->count) + " rows " + std::to_string(sd->rows) + " width " +
            std::to_string(sd->width));
        return cPictTIFF::DecodeStripsOrTiles(in, sd);
    }
    bool WriteRowsC(u32 first, sTiffStripData* sd) override
    {
        Log("C " + std::to_string(first));
        return cPictTIFF::WriteRowsC(first, sd);
    }
    bool WriteRowsB(u32 first, u32 plane, sTiffStripData* sd) override
    {
        Log("B " + std::to_string(first) + " plane " + std::to_string(plane));
        return cPictTIFF::WriteRowsB(first, plane, sd);
    }
    bool WriteRowsE(u32 first, u32 plane, sTiffStripData* sd) override
    {
        Log("E " + std::to_string(first) + " plane " + std::to_string(plane));
        return cPictTIFF::WriteRowsE(first, plane, sd);
    }
    bool WriteRowsD(u32 first, sTiffStripData* sd) override
    {
        Log("D " + std::to_string(first));
        return cPictTIFF::WriteRowsD(first, sd);
    }
    bool WriteRowsF(u32 first, sTiffStripData* sd) override
    {
        Log("F " + std::to_string(first));
        return cPictTIFF::WriteRowsF(first, sd);
    }
    bool WriteRowsA() override
    {
        Log("A");
        return cPictTIFF::WriteRowsA();
    }
    bool BeginStrips(bool several, u32 rps, u32 lines) override
    {
        Log("BeginStrips " + std::to_string(several) + " " + std::to_string(rps) + " " + std::to_string(lines));
        if (topDown)
            orientationFlag = 0;
        return beginResult;
    }
    bool BeginTiles() override
    {
        Log("BeginTiles");
        return beginResult;
    }
    bool EndStrips() override
    {
        Log("EndStrips");
        return endResult;
    }
    bool EndTiles() override
    {
        Log("EndTiles");
        return endResult;
    }
};

std::string Calls(const cRecordingTiff& t)
{
    std::string s;
    for (const std::string& c : t.calls)
        s += c + "\n";
    return s;
}

TEST(TiffHooks, StripsOfContiguousSamples)
{
    PageSpec p;
    p.w = 10;
    p.h = 10;
    BytesTarget s(MakePage(p));
    cRecordingTiff t;
    ASSERT_TRUE(t.Load(&s)) << t.GetRefusal().Text();
    EXPECT_EQ(Calls(t), "Reset\nValidate\nBeginStrips 1 4 10\nDecode 40 rows 4 width 10\nD 0\n"
                        "Decode 40 rows 4 width 10\nD 4\nDecode 20 rows 2 width 10\nD 8\nEndStrips\n");
    // Bottom-up: the first image row is the last buffer row.
    EXPECT_EQ(t.GetPixels32Ptr()[9 * 10 + 3], 0xFF000000u | SampleOf(p, 3, 0, 0) * 0x010101u);

    // A derived decoder that clears the orientation flag gets its rows
    // top-down.
    cRecordingTiff down;
    down.topDown = true;
    s.Seek(0);
    ASSERT_TRUE(down.Load(&s));
    EXPECT_EQ(down.GetPixels32Ptr()[3], 0xFF000000u | SampleOf(p, 3, 0, 0) * 0x010101u);

    // The hooks' results: a Begin hook's false fails the pass with a
    // reason, the End hook's result is the pass's.
    cRecordingTiff refusing;
    refusing.beginResult = false;
    s.Seek(0);
    EXPECT_FALSE(refusing.Load(&s));
    EXPECT_STREQ(refusing.GetRefusal().Text(), "the decoder refused the strips");
    EXPECT_EQ(Calls(refusing), "Reset\nValidate\nBeginStrips 1 4 10\n");
    cRecordingTiff ending;
    ending.endResult = false;
    s.Seek(0);
    EXPECT_FALSE(ending.Load(&s));
    cRecordingTiff invalid;
    invalid.validateResult = false;
    s.Seek(0);
    PictHeaderInfo info = {0, 0, 0};
    EXPECT_FALSE(invalid.ReadHeader(&s, &info));
}

TEST(TiffHooks, TilesPlanesPalettesAndWideSamples)
{
    {
        PageSpec p;
        p.w = 20;
        p.h = 17;
        p.tile = 16;
        p.spp = 3;
        p.photometric = 2;
        BytesTarget s(MakePage(p));
        cRecordingTiff t;
        ASSERT_TRUE(t.Load(&s)) << t.GetRefusal().Text();
        std::string want = "Reset\nValidate\nBeginTiles\n";
        for (int i = 0; i < 4; ++i)
            want += "Decode 768 rows " + std::string(i < 2 ? "16" : "1") + " width 16\nD 0\n";
        EXPECT_EQ(Calls(t), want + "EndTiles\n");
        EXPECT_EQ(t.GetWidth(), 20);
        EXPECT_EQ(t.GetHeight(), 17);
        // The pixel at (18, 16), from the fourth tile, bottom row.
        EXPECT_EQ(t.GetPixels32Ptr()[18],
                  0xFF000000u | SampleOf(p, 18, 16, 0) << 16 | SampleOf(p, 18, 16, 1) << 8 | SampleOf(p, 18, 16, 2));
        cRecordingTiff refusing;
        refusing.beginResult = false;
        s.Seek(0);
        EXPECT_FALSE(refusing.Load(&s));
        EXPECT_STREQ(refusing.GetRefusal().Text(), "the decoder refused the tiles");
    }
    {
        // CMYK in planes: one writer call a plane and strip, then A.
        PageSpec p;
        p.w = 6;
        p.h = 5;
        p.spp = 4;
        p.photometric = 5;
        p.planes = true;
        p.rowsPerStrip = 5;
        BytesTarget s(MakePage(p));
        cRecordingTiff t;
        ASSERT_TRUE(t.Load(&s)) << t.GetRefusal().Text();
        EXPECT_EQ(Calls(t), "Reset\nValidate\nBeginStrips 1 5 5\nDecode 30 rows 5 width 6\nB 0 plane 0\n"
                            "Decode 30 rows 5 width 6\nB 0 plane 1\nDecode 30 rows 5 width 6\nB 0 plane 2\n"
                            "Decode 30 rows 5 width 6\nB 0 plane 3\nA\nEndStrips\n");
        u8 cmyk[4];
        for (u32 c = 0; c < 4; ++c)
            cmyk[c] = (u8)SampleOf(p, 2, 0, c);
        EXPECT_EQ(t.GetPixels32Ptr()[4 * 6 + 2], cPictTIFF::ConvertPixel8(cmyk, 4, 5));
    }
    {
        Builder b(false, false);
        PageSpec p;
        p.w = 4;
        p.h = 2;
        p.photometric = 3;
        p.rowsPerStrip = 2;
        std::vector<u32> map(3 * 256);
        for (u32 i = 0; i < map.size(); ++i)
            map[i] = i * 77 % 65536;
        p.extra.push_back(b.Short(320, map));
        BytesTarget s(MakePage(p));
        cRecordingTiff t;
        ASSERT_TRUE(t.Load(&s)) << t.GetRefusal().Text();
        EXPECT_EQ(Calls(t), "Reset\nValidate\nBeginStrips 0 2 2\nDecode 8 rows 2 width 4\nC 0\nEndStrips\n");
        const u32 i = SampleOf(p, 1, 0, 0);
        EXPECT_EQ(t.GetPixels32Ptr()[4 + 1],
                  0xFF000000u | (map[i] >> 8) << 16 | (map[256 + i] >> 8) << 8 | map[512 + i] >> 8);
    }
    for (bool planes : {false, true}) {
        PageSpec p;
        p.w = 5;
        p.h = 3;
        p.bits = 16;
        p.spp = 3;
        p.photometric = 2;
        p.rowsPerStrip = 3;
        p.planes = planes;
        BytesTarget s(MakePage(p, true));
        cRecordingTiff t;
        ASSERT_TRUE(t.Load(&s)) << t.GetRefusal().Text();
        EXPECT_TRUE(t.Is16Bit());
        EXPECT_EQ(Calls(t), planes ? "Reset\nValidate\nBeginStrips 1 3 3\nDecode 30 rows 3 width 5\nE 0 plane 0\n"
                                     "Decode 30 rows 3 width 5\nE 0 plane 1\nDecode 30 rows 3 width 5\nE 0 plane 2\n"
                                     "EndStrips\n"
                                   : "Reset\nValidate\nBeginStrips 0 3 3\nDecode 90 rows 3 width 5\nF 0\nEndStrips\n");
        const u64 px = t.GetPixels64Ptr()[2 * 5 + 4];
        EXPECT_EQ(px, (u64)0xFFFF << 48 | (u64)SampleOf(p, 4, 0, 0) << 32 | (u64)SampleOf(p, 4, 0, 1) << 16 |
                          SampleOf(p, 4, 0, 2));
    }
}

// Each page is read from its own IFD: a tiled page of the picture's size
// with SampleFormat 3 before a striped 8-bit page leaves nothing behind.
TEST(TiffHooks, PagesStartFromTheirOwnDefaults)
{
    Builder b(false, false);
    std::string floats;
    for (int i = 0; i < 16; ++i)
        floats += b.U32({0x3F000000u});
    const u64 tileAt = b.Append(floats);
    const u64 stripAt = b.Append(std::string(16, '\x40'));
    const u64 first = b.AddIfd({b.Long(256, {4}), b.Long(257, {4}), b.Short(258, {32}), b.Short(262, {1}),
                                b.Long(322, {4}), b.Long(323, {4}), b.Long(324, {(u32)tileAt}), b.Long(325, {64}),
                                b.Short(339, {3})});
    const u64 second = b.AddIfd({b.Long(256, {4}), b.Long(257, {4}), b.Short(258, {8}), b.Short(262, {1}),
                                 b.Long(273, {(u32)stripAt}), b.Long(279, {16})});
    b.SetNext(first, second);
    BytesTarget s(b.bytes);
    cPictTIFF t;
    ASSERT_TRUE(t.LoadPage(&s, 0)) << t.GetRefusal().Text();
    EXPECT_TRUE(t.Is16Bit());
    EXPECT_EQ(t.GetPixels64Ptr()[0] & 0xFFFF, 32767u);
    s.Seek(0);
    ASSERT_TRUE(t.LoadPage(&s, 1)) << t.GetRefusal().Text();
    EXPECT_FALSE(t.Is16Bit());
    EXPECT_FALSE(t.IsTiled());
    EXPECT_EQ(t.GetPixels32Ptr()[0], 0xFF404040u);
    s.Seek(0);
    EXPECT_EQ(t.GetPageCount(&s), 2);
}

// A stream that reports closed after a number of questions.
class ClosingTarget : public BytesTarget {
public:
    ClosingTarget(std::string bytes, int open) : BytesTarget(std::move(bytes)), left(open) {}
    bool IsOpen() override { return left-- > 0; }
    int left;
};

TEST(TiffHooks, ClosedStreamEndsTheDecodeAfterTheRow)
{
    PageSpec p;
    p.w = 8;
    p.h = 12;
    for (int open : {0, 5}) {
        ClosingTarget s(MakePage(p), open);
        cPictTIFF t;
        EXPECT_FALSE(t.Load(&s));
        EXPECT_STREQ(t.GetRefusal().Text(), "the stream was closed while the picture was decoded");
        // The rows written before it stay.
        ASSERT_TRUE(t.GetPixels32Ptr());
        EXPECT_EQ(t.GetPixels32Ptr()[11 * 8], 0xFF000000u);
        EXPECT_EQ(t.GetPixels32Ptr()[(11 - open) * 8 + 1], 0xFF000000u | SampleOf(p, 1, open, 0) * 0x010101u);
        if (open) {
            EXPECT_EQ(t.GetPixels32Ptr()[(11 - open - 1) * 8 + 1], 0u);
        }
    }
}

TEST(TiffCodecs, PackBits)
{
    _typebuf<u8> out;
    const u8 noop[] = {0x80};
    EXPECT_FALSE(TiffPackBitsDecode(noop, 1, &out, 100));
    EXPECT_FALSE(TiffPackBitsDecode(noop, 0, &out, 100));
    const u8 runs[] = {0x02, 'a', 'b', 'c', 0xFE, 'x', 0x80, 0x00, 'z'};
    ASSERT_TRUE(TiffPackBitsDecode(runs, sizeof runs, &out, 100));
    EXPECT_EQ(std::string((const char*)out.data, (size_t)out.count), "abcxxxz");
    // Decoding stops at the limit, inside a run.
    ASSERT_TRUE(TiffPackBitsDecode(runs, sizeof runs, &out, 4));
    EXPECT_EQ(std::string((const char*)out.data, (size_t)out.count), "abcx");
    const u8 cutLiteral[] = {0x05, 'a', 'b'}, cutRepeat[] = {0x01, 'a', 'b', 0xF0};
    EXPECT_FALSE(TiffPackBitsDecode(cutLiteral, sizeof cutLiteral, &out, 100));
    EXPECT_EQ(out.count, 0);
    EXPECT_FALSE(TiffPackBitsDecode(cutRepeat, sizeof cutRepeat, &out, 100));
    // The same cut runs past what the strip needs do not matter.
    ASSERT_TRUE(TiffPackBitsDecode(cutRepeat, sizeof cutRepeat, &out, 2));
    EXPECT_EQ(out.count, 2);
}

TEST(TiffCodecs, HorizontalPredictor)
{
    // 8 bits, 2 samples a pixel, rows of 3 pixels; a byte past the last
    // whole row is left alone.
    u8 b8[] = {1, 2, 1, 1, 255, 2, 9, 9, 1, 1, 1, 1, 77};
    ASSERT_TRUE(TiffUndoHorizontalPredictor(b8, sizeof b8, 3, 2, 8, false));
    const u8 w8[] = {1, 2, 2, 3, 1, 5, 9, 9, 10, 10, 11, 11, 77};
    EXPECT_EQ(0, memcmp(b8, w8, sizeof b8));
    u8 one[] = {5, 6, 7};
    ASSERT_TRUE(TiffUndoHorizontalPredictor(one, 3, 1, 1, 8, false));
    EXPECT_EQ(one[1], 6);
    // Every sample count, two rows of 7 pixels, each sample the running sum
    // of its own channel along the row, modulo 256.
    for (u32 spp = 1; spp <= 5; ++spp) {
        SCOPED_TRACE(spp);
        std::vector<u8> rows(2 * 7 * spp + 1), want(rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
            rows[i] = (u8)(i * 97 + 13);
        want = rows;
        for (size_t r = 0; r < 2; ++r)
            for (size_t i = spp; i < 7 * spp; ++i)
                want[r * 7 * spp + i] = (u8)(want[r * 7 * spp + i] + want[r * 7 * spp + i - spp]);
        ASSERT_TRUE(TiffUndoHorizontalPredictor(rows.data(), (i64)rows.size(), 7, spp, 8, false));
        EXPECT_EQ(rows, want);
    }
    // 16 and 32 bits in either byte order, modulo their width.
    u8 le[] = {0xFF, 0xFF, 0x02, 0x00, 0x10, 0x00};
    ASSERT_TRUE(TiffUndoHorizontalPredictor(le, 6, 3, 1, 16, false));
    EXPECT_EQ(LoadLE16(le + 2), 1);
    EXPECT_EQ(LoadLE16(le + 4), 17);
    u8 be[] = {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02};
    ASSERT_TRUE(TiffUndoHorizontalPredictor(be, 8, 2, 1, 32, true));
    EXPECT_EQ(LoadBE32(be + 4), 0x102u);
    u8 b64[16] = {0};
    StoreLE64(b64, 0x123456789ull);
    StoreLE64(b64 + 8, 0x10ull);
    ASSERT_TRUE(TiffUndoHorizontalPredictor(b64, 16, 2, 1, 64, false));
    EXPECT_EQ(LoadLE64(b64 + 8), 0x123456799ull);
    // Other widths stay as they are.
    u8 b12[] = {1, 2, 3};
    EXPECT_FALSE(TiffUndoHorizontalPredictor(b12, 3, 2, 1, 12, false));
    EXPECT_EQ(b12[2], 3);
}

TEST(TiffRows, ExtractBits)
{
    const u8 b[] = {0xB5, 0x3C, 0xFF, 0x00, 0x81, 0x42, 0x24, 0x18, 0x99, 0x66};
    u32 v = 0;
    ASSERT_TRUE(ExtractBits(b, 0, 3, 7, &v));
    EXPECT_EQ(v, 0x54u); // 1 0101 00 from 1011 0101 0011 1100
    ASSERT_TRUE(ExtractBits(b, 1, 0, 12, &v));
    EXPECT_EQ(v, 0x3CFu);
    ASSERT_TRUE(ExtractBits(b, 0, 0, 32, &v));
    EXPECT_EQ(v, 0xB53CFF00u);
    u64 w = 0;
    ASSERT_TRUE(ExtractBits64(b, 1, 4, 64, &w));
    EXPECT_EQ(w, 0xCFF0081422418996ull);
    EXPECT_FALSE(ExtractBits(b, 0, 0, 33, &v));
    EXPECT_FALSE(ExtractBits(b, 0, 8, 1, &v));
    EXPECT_FALSE(ExtractBits64(b, 0, 0, 0, &w));
}

u16 Float16Of(u64 bits, u32 width)
{
    u32 f = 0;
    EXPECT_TRUE(TiffFloatSampleToFloat(bits, width, &f));
    return TiffFloatTo16(f);
}

u64 DoubleBits(double d)
{
    u64 b;
    memcpy(&b, &d, 8);
    return b;
}

TEST(TiffRows, FloatSamples)
{
    EXPECT_EQ(Float16Of(0x3F000000u, 32), 32767); // 0.5
    EXPECT_EQ(Float16Of(0x3C00, 16), 65535);      // half 1.0
    EXPECT_EQ(Float16Of(DoubleBits(1.0), 64), 65535);
    EXPECT_EQ(Float16Of(DoubleBits(0.0), 64), 0); // not white
    EXPECT_EQ(Float16Of(DoubleBits(0.25), 64), 16383);
    EXPECT_EQ(Float16Of(0x3FC00000u, 32), 65535); // 1.5 stays white
    EXPECT_EQ(Float16Of(0xBC00, 16), 0);          // -1
    EXPECT_EQ(Float16Of(0x7E00, 16), 0);          // NaN
    EXPECT_EQ(Float16Of(DoubleBits(-1e300), 64), 0);
    EXPECT_EQ(Float16Of(DoubleBits(1e300), 64), 65535);
    EXPECT_EQ(Float16Of(0x3F0000, 24), 65535); // 1.0
    EXPECT_EQ(Float16Of(0xBE0000, 24), 0);     // -0.5
    u32 f = 0;
    ASSERT_TRUE(TiffFloatSampleToFloat(0x0001, 16, &f));
    EXPECT_EQ(f, 0x33800000u); // 2^-24
    ASSERT_TRUE(TiffFloatSampleToFloat(0x8000, 16, &f));
    EXPECT_EQ(f, 0x80000000u);
    ASSERT_TRUE(TiffFloatSampleToFloat(0x7C00, 16, &f));
    EXPECT_EQ(f, 0x7F800000u);
    ASSERT_TRUE(TiffFloatSampleToFloat(0x3C0000 | 0x8000, 24, &f));
    float g;
    memcpy(&g, &f, 4);
    EXPECT_FLOAT_EQ(g, 0.1875f);
    EXPECT_FALSE(TiffFloatSampleToFloat(0, 8, &f));
    EXPECT_FALSE(TiffFloatSampleToFloat(0, 48, &f));
}

TEST(TiffRows, PixelConversions)
{
    const u8 white[4] = {0, 0, 0, 0}, black[4] = {255, 255, 255, 0};
    EXPECT_EQ(cPictTIFF::ConvertPixel8(white, 4, 5), 0xFFFFFFFFu);
    EXPECT_EQ(cPictTIFF::ConvertPixel8(black, 4, 5), 0xFF000000u);
    const u8 half[5] = {128, 0, 255, 64, 77};
    // trunc(127/255 x 191/255 x 255) = 95, trunc(255/255 x 191) = 191.
    EXPECT_EQ(cPictTIFF::ConvertPixel8(half, 5, 5), 0x4D5FBF00u);
    // 195/255 x 153 / 255 x 255 is 116.99999999999999 in doubles, in every
    // architecture (the i386 unit's wider registers made 117).
    const u8 edge[4] = {60, 60, 60, 102};
    EXPECT_EQ(cPictTIFF::ConvertPixel8(edge, 4, 5), 0xFF747474u);
    const u8 lab[4] = {255, 0, 0, 255}, dark[3] = {0, 0, 0};
    EXPECT_EQ(cPictTIFF::ConvertPixel8(lab, 3, 8), 0xFFF0FFF2u);
    EXPECT_EQ(cPictTIFF::ConvertPixel8(lab, 4, 8), 0xFFFFFFFFu);
    EXPECT_EQ(cPictTIFF::ConvertPixel8(dark, 3, 8), 0xFF000000u);
    const u8 s[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(cPictTIFF::ConvertPixel8(s, 2, 1), 0u); // grey with alpha: transparent black
    EXPECT_EQ(cPictTIFF::ConvertPixel8(s, 3, 6), 0u); // YCbCr samples
    EXPECT_EQ(cPictTIFF::ConvertPixel8(s, 4, 65534), 0x04030201u);
    EXPECT_EQ(cPictTIFF::ConvertPixel8(s, 4, 2), 0x04010203u);
    EXPECT_EQ(cPictTIFF::ConvertPixel8(s, 1, 0), 0xFFFEFEFEu); // white is zero
    EXPECT_EQ(cPictTIFF::ConvertPixel8(s, 1, 1), 0xFF010101u);
    const u16 w16[4] = {0, 0, 0, 0}, g16[1] = {0x1234};
    EXPECT_EQ(cPictTIFF::ConvertPixel16(w16, 4, 5), ~(u64)0);
    EXPECT_EQ(cPictTIFF::ConvertPixel16(g16, 1, 1), 0xFFFF123412341234ull);
    EXPECT_EQ(cPictTIFF::ConvertPixel16(g16, 1, 0), 0xFFFFEDCBEDCBEDCBull);
    const u16 lab16[3] = {65535, 0, 0};
    const u64 l = cPictTIFF::ConvertPixel16(lab16, 3, 8);
    EXPECT_EQ(l >> 48, 0xFFFFu);
    // a and b of 0 read as 32768 / 255 - 128: a faint red-green shift.
    EXPECT_EQ(l >> 32 & 0xFFFF, 63732u);
    EXPECT_EQ(l >> 16 & 0xFFFF, 65535u);
    EXPECT_EQ(l & 0xFFFF, 63024u);
    EXPECT_EQ(kTiffSampleScale[2] * 3, 240);
    EXPECT_EQ(kTiffSampleScale[4] * 15, 255);
    EXPECT_EQ(kTiffSampleScale[7] * 127, 254);
}

// A BigTIFF whose strip lies beyond 4 GiB (a sparse file): LONG8 offsets
// are used whole.
TEST(TiffFile, StripBeyondFourGiB)
{
    kvtest::TempDir dir;
    const u64 far = ((u64)5 << 30) + 12;
    Builder b(false, true);
    Entry offsets = b.Raw(273, 16, b.U64({far}));
    offsets.count = 1;
    Entry counts = b.Raw(279, 16, b.U64({6}));
    counts.count = 1;
    b.AddIfd({b.Long(256, {3}), b.Long(257, {2}), b.Short(258, {8}), b.Short(262, {1}), offsets, counts});
    const std::string path = dir.file("far.tif");
    {
        std::ofstream f(path, std::ios::binary);
        f.write(b.bytes.data(), (std::streamsize)b.bytes.size());
        f.seekp((std::streamoff)far);
        f.write("\x01\x02\x03\x04\x05\x06", 6);
        if (!f)
            GTEST_SKIP() << "no sparse file of 5 GiB here";
    }
    cFileIO file;
    ASSERT_TRUE(file.OpenRegular(path.c_str()));
    cPictTIFF t;
    ASSERT_TRUE(t.Load(&file)) << t.GetRefusal().Text();
    EXPECT_EQ(t.GetPixels32Ptr()[0], 0xFF040404u);
    EXPECT_EQ(t.GetPixels32Ptr()[5], 0xFF030303u);
}

// The first strip without a byte count reads rows x row bytes of the
// picture, even when RowsPerStrip says more rows than there are.
TEST(TiffFile, FirstStripWithoutByteCount)
{
    Builder b(true, false);
    const u64 at = b.Append("\x10\x20\x30\x40\x50\x60");
    b.AddIfd({b.Long(256, {3}), b.Long(257, {2}), b.Short(258, {8}), b.Short(262, {1}), b.Long(273, {(u32)at}),
              b.Long(278, {0xFFFFFFFFu})});
    BytesTarget s(b.bytes);
    cPictTIFF t;
    ASSERT_TRUE(t.Load(&s)) << t.GetRefusal().Text();
    EXPECT_EQ(t.GetPixels32Ptr()[0], 0xFF404040u);
}

// Strips that cannot give every row of the page are refused before the
// strip hook and the first strip's decode, so that nothing of the page's
// declared size is made: too few strips for the rows (compressed or not),
// and an uncompressed strip whose byte count or rows run past the end of
// the file.
TEST(TiffFile, StripsThatCannotFillThePageAreRefusedFirst)
{
    const std::string rows(32, '\x40');
    struct {
        const char* name;
        u32 height, rowsPerStrip, compression;
        bool secondStrip;
        u32 secondCount;
        i32 refusal;
    } cases[] = {
        {"one strip of 2 rows for 100000 rows", 100000, 2, 1, false, 0, kTiffRefStripRows},
        {"packed strips of 2 rows for 100000 rows", 100000, 2, 32773, true, 8, kTiffRefStripRows},
        {"second strip's byte count past the end", 4, 2, 1, true, 1000, kTiffRefStripPastEnd},
        {"second strip's rows past the end", 4, 2, 1, true, 1, kTiffRefStripPastEnd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Builder b(false, false);
        const u64 first = b.Append(rows);
        std::vector<u32> offsets = {(u32)first}, counts = {(u32)rows.size()};
        if (c.secondStrip) {
            // The second strip starts at the file's last byte.
            offsets.push_back(0);
            counts.push_back(c.secondCount);
        }
        std::vector<Entry> e = {b.Long(256, {16}),
                                b.Long(257, {c.height}),
                                b.Short(258, {8}),
                                b.Short(259, {c.compression}),
                                b.Short(262, {1}),
                                b.Long(273, offsets),
                                b.Long(278, {c.rowsPerStrip}),
                                b.Long(279, counts)};
        b.AddIfd(e);
        if (c.secondStrip) {
            b.bytes += 'x';
            // Patch the second offset: the 273 entry's array follows the IFD.
            const size_t at = b.bytes.find(std::string("\x11\x01\x04\x00\x02\x00\x00\x00", 8));
            ASSERT_NE(at, std::string::npos);
            const u32 array = LoadLE32((const u8*)&b.bytes[at + 8]);
            StoreLE32((u8*)&b.bytes[array + 4], (u32)b.bytes.size() - 1);
        }
        BytesTarget s(b.bytes);
        cRecordingTiff t;
        EXPECT_FALSE(t.Load(&s));
        EXPECT_EQ(t.GetRefusal().code, c.refusal) << t.GetRefusal().Text();
        for (const std::string& call : t.calls)
            EXPECT_TRUE(call.rfind("BeginStrips", 0) != 0 && call.rfind("Decode", 0) != 0) << call;
        EXPECT_FALSE(t.GetPixels32Ptr() || t.GetPixels64Ptr());
    }
    // The same strips with the rows they need load.
    Builder b(false, false);
    const u64 first = b.Append(rows), second = b.Append(rows);
    b.AddIfd({b.Long(256, {16}), b.Long(257, {4}), b.Short(258, {8}), b.Short(262, {1}),
              b.Long(273, {(u32)first, (u32)second}), b.Long(278, {2}), b.Long(279, {32, 32})});
    BytesTarget s(b.bytes);
    cPictTIFF t;
    EXPECT_TRUE(t.Load(&s)) << t.GetRefusal().Text();
}

// Files a fuzzer found, kept as they were found: each header reads as it
// stands, and a decode, the page count and a thumbnail through the sink
// end with the reason of the refusal, allocating nothing for the page.
struct sFinding {
    const char* file;
    u32 width, height;
    i32 refusal;
};

const sFinding kFindings[] = {
    // A width and height both above 2^31, whose product a caller's 64-bit
    // bound check overflowed.
    {"page-4e9-by-4e9.tif", 4244635713u, 3758096384u, kTiffRefTooLarge},
};

TEST(TiffFindings, HeadersReadAndDecodesRefusedWithTheirReasons)
{
    for (const sFinding& f : kFindings) {
        SCOPED_TRACE(f.file);
        BytesTarget s(kvtest::ReadFile(kvtest::SourceDir() + "/tests/data/pictures/tiff/findings/" + f.file));
        cPictTIFF t;
        u32 w = 0, h = 0;
        ASSERT_TRUE(t.ReadHeaderPage(&s, 0, &w, &h)) << t.GetRefusal().Text();
        EXPECT_EQ(w, f.width);
        EXPECT_EQ(h, f.height);
        EXPECT_GE(t.GetPageCount(&s), 1);
        EXPECT_FALSE(t.Load(&s));
        EXPECT_EQ(t.GetRefusal().code, f.refusal) << t.GetRefusal().Text();
        EXPECT_FALSE(t.GetPixels32Ptr() || t.GetPixels64Ptr());
        cPictDummy thumb;
        EXPECT_FALSE(t.LoadThumbnail(&s, &thumb, 48, 48, 0, true, 0));
        EXPECT_EQ(t.GetRefusal().code, f.refusal) << t.GetRefusal().Text();
        s.Seek(0);
        cPictDummy viaProbe;
        EXPECT_NE(PictLoadThumbnail(&s, &viaProbe, 48, 48, true), kPictLoadDone);
    }
}

} // namespace
