// Digital negatives made by tests/data/pictures/raw/dng.py (whose sensor
// samples dngfixture_test.cpp checks against dcraw and LibRaw) decoded
// through the probe chain: the sensor array the decoder unpacks, the
// developed size with its crop, pages, previews, white balance, the linear
// raw road and the refusals.
#include "rawtest.h"

#include "pictures/probe.h"
#include "pictures/raw/pictdng.h"
#include "pictures/tiff/picttiff.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Makes digital negatives with dng.py, runs them through cPictDNG or the probe chain and checks
// pixels, sizes, margins and refusals. What the decoder hands to the development is seen through
// an observer: SensorSpy copies the sensor and the white-balance factors, and Spying registers it
// for the length of a scope, which has to begin before the load. Make returns the file's bytes in
// memory, so tests can patch, cut or mutate a copy; FindEntry locates the IFD0 entry to patch.
struct SensorSpy : cRawSensorObserver {
    std::vector<u16> samples;
    i64 width = 0, height = 0;
    RawActiveArea area{0, 0, 0, 0};
    u32 black = 0, white = 0;
    std::vector<double> factors;
    void OnSensor(const sRawDevelopment& d) override
    {
        width = d.width;
        height = d.height;
        area = d.area;
        black = d.black;
        white = d.white;
        // Copies the samples, with rows following each other without gaps, so sample x of row y is
        // at y * width + x.
        samples.assign(d.sensor->data, d.sensor->data + d.width * d.height);
    }
    void OnFactors(const double* f, i32 n) override { factors.assign(f, f + n); }
};

// Registers the observer for a scope. The destructor sets none rather than the previous one, so
// two of these must not be nested. Declare the spy first: locals are destroyed in reverse order,
// so it is unregistered before it goes away, even when an ASSERT leaves the test early.
struct Spying {
    explicit Spying(SensorSpy* s) { SetRawSensorObserver(s); }
    ~Spying() { SetRawSensorObserver(nullptr); }
};

// A generated file and the sensor samples the generator wrote.
struct Made {
    std::string bytes;
    std::vector<u16> sensor;
};

// Returns contents, not a path, so the result does not depend on the temporary directory, which is
// local to this call.
Made Make(u32 w, u32 h, const std::vector<std::string>& extra)
{
    kvtest::TempDir dir;
    const rawtest::Made m = rawtest::Make({"dng.py", "in.dng", "--size", nullptr}, dir, extra, w, h);
    return {m.file, m.sensor};
}

TEST(PictDng, ProbeChainUnpacksTheSensor)
{
    RAW_REQUIRE_NUMPY();
    struct Case {
        const char* name;
        u32 w, h;
        std::vector<std::string> args;
        i64 outW, outH;
    };
    // The active area is given as top, left, bottom, right: 2 4 62 90 leaves 90 - 4 = 86 columns
    // and 62 - 2 = 60 rows. The sensor array is still expected at its full 96 x 64, since the crop
    // applies to the developed picture.
    const Case cases[] = {
        {"uncompressed 16 bits, one strip", 96, 64, {}, 96, 64},
        {"uncompressed 8 bits in strips", 96, 64, {"--bits", "8", "--rows-per-strip", "10"}, 96, 64},
        {"uncompressed 16 bits in tiles", 96, 64, {"--tiles", "32", "48"}, 96, 64},
        {"lossless JPEG strips, 2 components", 96, 64, {"--compression", "ljpeg", "--rows-per-strip", "16"}, 96, 64},
        {"lossless JPEG tiles, 2 components", 96, 64, {"--compression", "ljpeg", "--tiles", "32", "32"}, 96, 64},
        {"lossless JPEG tiles, 1 component, 12 bits, black",
         96,
         64,
         {"--compression", "ljpeg", "--tiles", "48", "16", "--components", "1", "--bits", "12", "--black", "200"},
         96,
         64},
        {"lossless JPEG tiles, 4 components",
         96,
         64,
         {"--compression", "ljpeg", "--tiles", "32", "16", "--components", "4"},
         96,
         64},
        // Columns past the last multiple of 4 are not part of the sensor.
        {"width not a multiple of 4", 98, 40, {}, 96, 40},
        {"sub-IFD below a thumbnail, active area",
         96,
         64,
         {"--compression", "ljpeg", "--tiles", "32", "32", "--thumbnail", "24", "16", "--active-area", "2", "4", "62",
          "90"},
         86,
         60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Made m = Make(c.w, c.h, c.args);
        ASSERT_EQ(m.sensor.size(), (size_t)c.w * c.h);
        SensorSpy spy;
        // Has to come before the probing call, which here also does the loading.
        Spying on(&spy);
        rawtest::Bytes s(m.bytes);
        // With no header info asked for, the chain returns a picture that is already loaded; the
        // pixels are checked below without a call of Load.
        std::unique_ptr<cPictBase> p(OpenPictByProbing(&s, nullptr));
        // On failure there is no picture to ask for a reason, so it is taken from the thread's
        // refusal.
        ASSERT_TRUE(p) << ThreadRefusal().Text();
        EXPECT_EQ(p->GetFormatId(), kPictFormatDNG);
        EXPECT_EQ(p->GetWidth(), c.outW);
        EXPECT_EQ(p->GetHeight(), c.outH);
        EXPECT_TRUE(p->GetPixels64Ptr() != nullptr);
        // Rounds down to a multiple of 4: 98 becomes 96, and 96 stays.
        const i64 sw = c.w & ~3u;
        ASSERT_EQ(spy.width, sw);
        ASSERT_EQ(spy.height, (i64)c.h);
        size_t bad = 0;
        // The two arrays have different row lengths when the width was rounded: for width 98, row
        // 1 starts at 96 in the spy's copy and at 98 in the generator's. Mismatches are counted so
        // that a broken decoder gives one failure, not one for each sample.
        for (u32 y = 0; y < c.h; ++y)
            for (i64 x = 0; x < sw; ++x)
                bad += spy.samples[y * sw + x] != m.sensor[y * c.w + x];
        EXPECT_EQ(bad, 0u);
    }
}

TEST(PictDng, CropMargins)
{
    RAW_REQUIRE_NUMPY();
    struct Case {
        const char* name;
        u32 w, h;
        std::vector<std::string> args;
        RawActiveArea margins; // left, right, top, bottom
    };
    // Crop origin 5, 3 with size 100 x 80: the column moves to 6 and the right edge with it, to
    // 106. The row moves to 4 only for version 1.3, and the bottom edge stays at 3 + 80 = 83,
    // which leaves 79 rows there and 80 for version 1.4. In the crop that is too wide, 8 + 60 = 68
    // passes the 64 columns, so the right margin is 0.
    const Case cases[] = {
        {"active area", 1540, 1030, {"--active-area", "10", "20", "1010", "1520"}, {20, 20, 10, 20}},
        // An odd origin row moves one row down up to version 1.3, an odd
        // origin column to the next even one always.
        {"odd default crop origin, version 1.3",
         160,
         120,
         {"--crop-origin", "5", "3", "--crop-size", "100", "80", "--version", "1.3.0.0"},
         {6, 160 - 106, 4, 120 - 83}},
        {"odd default crop origin, version 1.4",
         160,
         120,
         {"--crop-origin", "5", "3", "--crop-size", "100", "80"},
         {6, 160 - 106, 3, 120 - 83}},
        {"crop wider than the sensor", 64, 48, {"--crop-origin", "8", "2", "--crop-size", "60", "40"}, {8, 0, 2, 6}},
        // Bottom above top: the area is not used.
        {"inside-out active area", 64, 48, {"--active-area", "30", "0", "10", "64"}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Made m = Make(c.w, c.h, c.args);
        rawtest::Bytes s(m.bytes);
        cPictDNG d;
        ASSERT_TRUE(d.Load(&s)) << d.GetRefusal().Text();
        const RawActiveArea& a = d.GetMargins();
        EXPECT_EQ(a.left, c.margins.left);
        EXPECT_EQ(a.right, c.margins.right);
        EXPECT_EQ(a.top, c.margins.top);
        EXPECT_EQ(a.bottom, c.margins.bottom);
        EXPECT_EQ(d.GetWidth(), (i64)(c.w - a.left - a.right));
        EXPECT_EQ(d.GetHeight(), (i64)(c.h - a.top - a.bottom));
    }
}

TEST(PictDng, PagesAndPreview)
{
    RAW_REQUIRE_NUMPY();
    // The raw image in a sub-IFD below a 24 x 16 RGB thumbnail.
    {
        // Three widths come from this one file: ReadHeader gives the crop of 90 rounded down to
        // 88, ReadHeaderPage the uncropped sensor of 98 rounded down to 96, and the loaded page
        // the full crop of 90.
        const Made m = Make(98, 64, {"--thumbnail", "24", "16", "--crop-size", "90", "60"});
        rawtest::Bytes s(m.bytes);
        cPictDNG d;
        PictHeaderInfo info{};
        ASSERT_TRUE(d.ReadHeader(&s, &info)) << d.GetRefusal().Text();
        EXPECT_EQ(info.width, 88);
        EXPECT_EQ(info.height, 60);
        EXPECT_EQ(info.hasEmbeddedPreview, 1);
        // The thumbnail's IFD does not count as a page. The stream is not rewound between these
        // calls, so each method has to find its own place in it.
        EXPECT_EQ(d.GetPageCount(&s), 1);
        u32 w = 0, h = 0;
        ASSERT_TRUE(d.ReadHeaderPage(&s, 0, &w, &h));
        EXPECT_EQ(w, 96u);
        EXPECT_EQ(h, 64u);
        EXPECT_FALSE(d.LoadPage(&s, 1));
        // Runs on the object that has just refused page 1; a failed page must not spoil the next
        // load.
        ASSERT_TRUE(d.LoadPage(&s, 0)) << d.GetRefusal().Text();
        EXPECT_EQ(d.GetWidth(), 90 & ~1);

        cPictDummy full, fitted;
        // The box is larger than the 24 x 16 preview, which must come back unenlarged.
        // LoadThumbnail below does shrink it, to 12 x 8 in a 12 x 12 box.
        i64 fw = 100, fh = 100;
        ASSERT_TRUE(d.LoadEmbeddedPreview(&s, &full, &fw, &fh)) << d.GetRefusal().Text();
        EXPECT_EQ(full.GetWidth(), 24);
        EXPECT_EQ(full.GetHeight(), 16);
        ASSERT_TRUE(d.LoadThumbnail(&s, &fitted, 12, 12, 0, false, 0));
        EXPECT_EQ(fitted.GetWidth(), 12);
        EXPECT_EQ(fitted.GetHeight(), 8);
    }
    // The raw image in the first IFD, no sub-IFDs.
    {
        const Made m = Make(64, 48, {});
        rawtest::Bytes s(m.bytes);
        cPictDNG d;
        PictHeaderInfo info{};
        ASSERT_TRUE(d.ReadHeader(&s, &info));
        EXPECT_EQ(info.hasEmbeddedPreview, 0);
        EXPECT_EQ(d.GetPageCount(&s), 1);
        EXPECT_FALSE(d.LoadPage(&s, 1));
        EXPECT_TRUE(d.LoadPage(&s, 0)) << d.GetRefusal().Text();
        cPictDummy prev;
        EXPECT_FALSE(d.LoadEmbeddedPreview(&s, &prev, nullptr, nullptr));
    }
}

TEST(PictDng, WhiteBalance)
{
    RAW_REQUIRE_NUMPY();
    const Made m = Make(64, 48, {"--neutral", "0.5", "1", "0.8"});
    SensorSpy spy;
    Spying on(&spy);
    rawtest::Bytes s(m.bytes);
    cPictDNG d;
    ASSERT_TRUE(d.Load(&s)) << d.GetRefusal().Text();
    // The factors are the reciprocals of the neutral values: 1 / 0.5 = 2, 1 / 1 = 1 and 1 / 0.8 =
    // 1.25. The size is asserted first because the lines below index the vector.
    ASSERT_EQ(spy.factors.size(), 3u);
    EXPECT_DOUBLE_EQ(spy.factors[0], 2.0);
    EXPECT_DOUBLE_EQ(spy.factors[1], 1.0);
    EXPECT_DOUBLE_EQ(spy.factors[2], 1.25);
}

// Linear raw RGB without a white balance is the TIFF reader's picture;
// with one it is tone-developed.
TEST(PictDng, LinearRaw)
{
    RAW_REQUIRE_NUMPY();
    const Made plain = Make(40, 30, {"--linear"});
    // One stream for each reader, so neither starts where the other stopped.
    rawtest::Bytes s1(plain.bytes), s2(plain.bytes);
    cPictDNG d;
    cPictTIFF t;
    ASSERT_TRUE(d.Load(&s1)) << d.GetRefusal().Text();
    ASSERT_TRUE(t.Load(&s2)) << t.GetRefusal().Text();
    ASSERT_EQ(d.GetWidth(), t.GetWidth());
    ASSERT_EQ(d.GetHeight(), t.GetHeight());
    ASSERT_TRUE(d.GetPixels64Ptr() && t.GetPixels64Ptr());
    // Compares all 40 x 30 pixels at 8 bytes each, 9600 bytes, so the two readers must agree bit
    // for bit.
    EXPECT_EQ(memcmp(d.GetPixels64Ptr(), t.GetPixels64Ptr(), (size_t)(40 * 30) * 8), 0);

    const Made wb = Make(40, 30, {"--linear", "--neutral", "0.5", "1", "0.8"});
    rawtest::Bytes s3(wb.bytes);
    cPictDNG e;
    ASSERT_TRUE(e.Load(&s3)) << e.GetRefusal().Text();
    EXPECT_EQ(e.GetWidth(), 40);
    ASSERT_TRUE(e.GetPixels64Ptr());
    // Compared with the TIFF picture of the file without a neutral: this proves that the balance
    // changes the pixels, not that the new values are right.
    EXPECT_NE(memcmp(e.GetPixels64Ptr(), t.GetPixels64Ptr(), (size_t)(40 * 30) * 8), 0);
}

// Little-endian IFD0 entry of a tag, or npos.
size_t FindEntry(const std::string& b, u16 tag)
{
    // The offset of IFD0 is in bytes 4 to 7, lowest first. The u8 casts keep bytes above 127 from
    // being sign-extended, and the last is widened to u32 so that the shift by 24 cannot reach the
    // sign bit of an int. Nothing is checked against the string's size, so the header and IFD0
    // must be intact.
    const u32 ifd = (u8)b[4] | (u8)b[5] << 8 | (u8)b[6] << 16 | (u32)(u8)b[7] << 24;
    const u32 n = (u8)b[ifd] | (u8)b[ifd + 1] << 8;
    for (u32 i = 0; i < n; ++i) {
        // The entries follow a 2-byte count and take 12 bytes each: tag at 0, type at 2, count at
        // 4, value or offset at 8. Callers patch at those distances from the returned position.
        const size_t at = ifd + 2 + 12 * i;
        if (((u8)b[at] | (u8)b[at + 1] << 8) == tag)
            return at;
    }
    return std::string::npos;
}

TEST(PictDng, Refusals)
{
    RAW_REQUIRE_NUMPY();
    const Made m = Make(64, 48, {});
    struct Case {
        const char* name;
        u16 tag;
        u16 type;
        u32 count;
    };
    // Changes of one IFD0 entry's type and count.
    const Case cases[] = {
        {"DNGVersion as SHORT values", 50706, 3, 2},
        {"CFA pattern of 3 cells", 33422, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string b = m.bytes;
        const size_t at = FindEntry(b, c.tag);
        ASSERT_NE(at, std::string::npos);
        b[at + 2] = (char)c.type;
        b[at + 3] = 0;
        // Writes the count lowest byte first, which fits since the generated file is
        // little-endian. The value field keeps its old contents.
        for (int i = 0; i < 4; ++i)
            b[at + 4 + i] = (char)(c.count >> (8 * i));
        rawtest::Bytes s(b);
        cPictDNG d;
        EXPECT_FALSE(d.Load(&s));
        EXPECT_TRUE(d.GetRefusal().Refused());
        EXPECT_FALSE(d.GetPixels64Ptr());
    }
    // A plain TIFF is no digital negative.
    std::string b = m.bytes;
    const size_t at = FindEntry(b, 50706);
    // Turns the low byte of tag 50706, 0xC612, from 0x12 into 0x10. The entry stays in place but
    // no longer carries the DNG version tag.
    b[at] = (char)0x10;
    rawtest::Bytes s(b);
    PictHeaderInfo info{};
    // The loads above may have left a refusal behind, which would make the last check fail for the
    // wrong reason. Probe has to answer false without recording one: the file is simply not of
    // this format.
    ThreadRefusal().Clear();
    EXPECT_FALSE(cPictDNG::Probe(&s, &info));
    EXPECT_FALSE(ThreadRefusal().Refused());
}

// Absurd sizes are refused before anything is allocated for them; cut
// and mutated files end cleanly, either decoded or refused without pixels.
TEST(PictDng, DamagedFiles)
{
    RAW_REQUIRE_NUMPY();
    const Made m = Make(64, 32, {"--compression", "ljpeg", "--tiles", "32", "16"});
    // One or two IFD entries' values replaced.
    struct Patch {
        const char* name;
        std::vector<std::pair<u16, u32>> values;
    };
    // Each value must lead to a refusal, whether it is too large, zero or unsupported. A width of
    // 3 is too small because rounding down to a multiple of 4 leaves no columns.
    const Patch patches[] = {
        {"width 2^32 - 1", {{256, 0xFFFFFFFFu}}},
        {"height 2^31", {{257, 0x80000000u}}},
        {"sensor of 2^30 samples", {{256, 1u << 15}, {257, 1u << 15}}},
        {"width below 4", {{256, 3}}},
        {"tile width 2^31", {{322, 0x80000000u}}},
        {"tile length 0", {{323, 0}}},
        {"compression 99", {{259, 99}}},
        {"samples of 17 bits", {{258, 17}}},
    };
    for (const Patch& c : patches) {
        SCOPED_TRACE(c.name);
        std::string b = m.bytes;
        for (const auto& v : c.values) {
            const size_t at = FindEntry(b, v.first);
            ASSERT_NE(at, std::string::npos);
            // Replaces just the 4-byte value field; type and count stay as the generator wrote
            // them.
            for (int i = 0; i < 4; ++i)
                b[at + 8 + i] = (char)(v.second >> (8 * i));
        }
        rawtest::Bytes s(b);
        cPictDNG d;
        EXPECT_FALSE(d.Load(&s));
        EXPECT_TRUE(d.GetRefusal().Refused());
        EXPECT_FALSE(d.GetPixels64Ptr());
    }
    // Pieces of fewer bits than the sensor has samples are refused before
    // the sensor array is made: a width of 2^20 over the tiles of 64 x 32,
    // and a fuzzing finding of two lossless JPEG strips of about 550 bytes
    // for 5963808 x 16 samples.
    {
        std::string b = m.bytes;
        const size_t at = FindEntry(b, 256);
        ASSERT_NE(at, std::string::npos);
        for (int i = 0; i < 4; ++i)
            b[at + 8 + i] = (char)((1u << 20) >> (8 * i));
        // The patched file claims 2^20 x 32 = 33554432 samples. The stored one claims 95420928,
        // against roughly 8800 bits of strip data.
        for (const std::string& file :
             {b, kvtest::ReadFile(rawtest::DataDir() + "/dng-findings/sensor-beyond-strips.dng")}) {
            rawtest::Bytes s(file);
            cPictDNG d;
            EXPECT_FALSE(d.Load(&s));
            EXPECT_EQ(d.GetRefusal().code, kDngRefShortData) << d.GetRefusal().Text();
            EXPECT_FALSE(d.GetPixels64Ptr());
        }
    }
    const size_t n = m.bytes.size();
    // From the bare 8-byte header to a file that lacks only its last byte. Where the cut falls
    // decides whether Load can still succeed, so only the absence of pixels after a failure is
    // required.
    for (size_t cut : {(size_t)8, (size_t)100, n / 2, n - 40, n - 1}) {
        SCOPED_TRACE(cut);
        rawtest::Bytes s(m.bytes.substr(0, cut));
        cPictDNG d;
        if (!d.Load(&s)) {
            EXPECT_FALSE(d.GetPixels64Ptr());
        }
    }
    // A fixed seed makes every run try the same 200 files, so a failure can be repeated. The seed
    // carries on from round to round, while each round starts again from the undamaged bytes.
    u32 seed = 12345;
    for (int round = 0; round < 200; ++round) {
        std::string b = m.bytes;
        for (int k = 0; k < 4; ++k) {
            // The product wraps modulo 2^32, which is well defined for an unsigned type. The first
            // step gives 3554416254, whose top byte 211 is the value written; the bits above the
            // lowest 8, modulo the file size, choose the place.
            seed = seed * 1103515245u + 12345u;
            b[(seed >> 8) % b.size()] = (char)(seed >> 24);
        }
        rawtest::Bytes s(b);
        cPictDNG d;
        if (!d.Load(&s)) {
            EXPECT_FALSE(d.GetPixels64Ptr());
        }
    }
}

// A stream closed while the sensor develops ends the load without pixels.
TEST(PictDng, ClosedStreamStopsTheDevelopment)
{
    RAW_REQUIRE_NUMPY();
    const Made m = Make(256, 128, {"--compression", "ljpeg", "--tiles", "64", "64"});
    // Limits after which the stream counts as closed, handed over as the second argument of Bytes.
    // Even the largest must run out before the load is done, so a much smaller picture could make
    // this test fail.
    for (long after : {2L, 6L, 10L, 20L}) {
        SCOPED_TRACE(after);
        rawtest::Bytes s(m.bytes, after);
        cPictDNG d;
        EXPECT_FALSE(d.Load(&s));
        EXPECT_FALSE(d.GetPixels64Ptr());
        // Both pixel forms are checked, so that no partly developed picture is left in either.
        EXPECT_FALSE(d.GetPixels32Ptr());
    }
}

} // namespace
