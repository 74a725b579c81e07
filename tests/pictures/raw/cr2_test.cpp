// The Canon CR2 decoder on files of tests/data/pictures/raw/cr2.py: the
// sensor array it develops must be the samples encoded for every layout
// (components, slices, early layout), dcraw must read the same files as
// written, the header size is the sensor less the model's margins, the
// maker-note readers and the tables give the values of the format, the
// development steps (masked black level, multipliers, YCbCr conversion)
// compute as they should, and damaged files end with a reason.
#include "rawtest.h"

#include "base/byteorder.h"
#include "pictures/jpeg/rawlosslessjpeg.h"
#include "pictures/pictprop.h"
#include "pictures/probe.h"
#include "pictures/raw/cr2.h"
#include "pictures/raw/rawfamily.h"
#include "pictures/tiff/tiffgeneric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

#include <unistd.h>

namespace {

using rawtest::Made;
using rawtest::SensorCopy;

// The width and height given to Make reach the generator as --sensor, and the file is written as
// in.cr2, the name the dcraw comparison opens.
const rawtest::Generator kCr2Files = {"cr2.py", "in.cr2", "--sensor", nullptr};

std::string Hex(u32 v)
{
    char b[16];
    snprintf(b, sizeof b, "0x%X", v);
    return b;
}

// One generated file and what must come out of it. The margins are applied to the picture only;
// the array handed to the development keeps them.
struct LayoutCase {
    const char* name;
    std::vector<std::string> args;
    u32 w, h;             // sensor as written (early: the frame's W, H)
    // Differs from the written size only for the early layout, whose array has twice the frame's
    // height: 24 rows give 48.
    u32 sensorW, sensorH; // the array the decoder develops
    // In the order left, right, top, bottom. The default {22, 0, 18, 2} turns 64 x 48 into 42 x
    // 28.
    RawActiveArea crop;
    // Indexed by cell, (x & 1) + 2 * (y & 1). The early layout starts on green, hence 1, 0, 2, 1.
    int colours[4];
};

// Slice arguments are a count, the width of those slices and the width of the last one: 2, 24, 16
// covers 2 x 24 + 16 = 64 columns, and 1, 40, 24 covers 40 + 24 = 64. In the case with margins on
// all sides, 64 - 12 - 36 leaves 16 columns and 48 - 11 - 12 leaves 25 rows.
const LayoutCase kLayouts[] = {
    {"two components", {}, 64, 48, 64, 48, {22, 0, 18, 2}, {0, 1, 1, 2}},
    {"one component", {"--components", "1"}, 64, 48, 64, 48, {22, 0, 18, 2}, {0, 1, 1, 2}},
    {"four components", {"--components", "4"}, 64, 48, 64, 48, {22, 0, 18, 2}, {0, 1, 1, 2}},
    {"two components in slices", {"--slices", "2", "24", "16"}, 64, 48, 64, 48, {22, 0, 18, 2}, {0, 1, 1, 2}},
    {"four components in slices",
     {"--components", "4", "--slices", "1", "40", "24"},
     64,
     48,
     64,
     48,
     {22, 0, 18, 2},
     {0, 1, 1, 2}},
    {"12-bit, model without margins",
     {"--precision", "12", "--model-id", "0x1000000"},
     40,
     24,
     40,
     24,
     {0, 0, 0, 0},
     {0, 1, 1, 2}},
    {"model with right and bottom margins",
     {"--model-id", "0x2490000"},
     64,
     48,
     64,
     48,
     {12, 36, 11, 12},
     {0, 1, 1, 2}},
    {"early layout 0x80000167", {"--early", "--model-id", "0x80000167"}, 40, 24, 40, 48, {0, 0, 0, 0}, {1, 0, 2, 1}},
    {"early layout 0x80000001, 12-bit",
     {"--early", "--model-id", "0x80000001", "--precision", "12"},
     40,
     24,
     40,
     48,
     {0, 0, 0, 0},
     {1, 0, 2, 1}},
};

// Follows one file through the probe, the header and the full load. The samples must match in the
// whole sensor, the size only after the margins are taken off.
TEST(Cr2, SensorSamplesAsEncoded)
{
    RAW_REQUIRE_NUMPY();
    for (const LayoutCase& c : kLayouts) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir dir;
        Made m = rawtest::Make(kCr2Files, dir, c.args, c.w, c.h);
        // Makes sure that the reference has the expected size first, so that a wrong case entry
        // isn't taken for a decoding fault.
        ASSERT_EQ(m.sensor.size(), (size_t)c.sensorW * c.sensorH);
        rawtest::Bytes in(m.file);
        PictHeaderInfo info = {};
        std::unique_ptr<cPictBase> probed(OpenPictByProbing(&in, &info));
        ASSERT_TRUE(probed) << ThreadRefusal().Text();
        EXPECT_EQ(probed->GetFormatId(), kPictFormatCR2);
        // The cast comes before the subtraction, so the sizes are signed and can be compared with
        // the picture's i64 width and height.
        const i64 pw = (i64)c.sensorW - c.crop.left - c.crop.right, ph = (i64)c.sensorH - c.crop.top - c.crop.bottom;
        EXPECT_EQ(info.width, pw);
        EXPECT_EQ(info.height, ph);

        SensorCopy seen;
        in.Seek(0);
        ASSERT_TRUE(probed->Load(&in)) << probed->GetRefusal().Text();
        // The development gets the full array, margins included; only the picture checked further
        // down is smaller.
        EXPECT_EQ(seen.width, c.sensorW);
        EXPECT_EQ(seen.height, c.sensorH);
        EXPECT_TRUE(seen.samples == m.sensor);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(seen.colours[i], c.colours[i]) << "cell " << i;
        EXPECT_TRUE(probed->Is16Bit());
        EXPECT_EQ(probed->GetWidth(), pw);
        EXPECT_EQ(probed->GetHeight(), ph);
        ASSERT_TRUE(probed->GetPixels64Ptr());
        // Pixels carry full alpha and some colour.
        const u64* px = probed->GetPixels64Ptr();
        // Gathers the three colour fields of all pixels. If it is still 0 at the end, the picture
        // is black although the samples arrived.
        u64 any = 0;
        for (i64 i = 0; i < pw * ph; ++i) {
            // The top 16 bits are alpha, the 48 below hold the colours, 16 bits each.
            EXPECT_EQ(px[i] >> 48, 0xFFFFu);
            any |= px[i] & 0xFFFFFFFFFFFFull;
        }
        EXPECT_NE(any, 0u);
    }
}

// dcraw reads the files whose layout it knows (not the one-component
// frame, whose rows it takes as half as wide) exactly as encoded.
TEST(Cr2, DcrawReadsTheSameSamples)
{
    RAW_REQUIRE_NUMPY();
    KV_REQUIRE_PEER("dcraw");
    // An empty entry stands for the generator's default, the frame of two components.
    const std::vector<std::string> forms[] = {{},
                                              {"--components", "4"},
                                              {"--slices", "2", "24", "16"},
                                              {"--components", "4", "--slices", "1", "40", "24"},
                                              {"--precision", "12"}};
    for (const auto& form : forms) {
        // The empty form has no form[0], so its name is given apart.
        SCOPED_TRACE(form.empty() ? "two components" : form[0] + " " + form[1]);
        kvtest::TempDir dir;
        Made m = rawtest::Make(kCr2Files, dir, form, 64, 48);
        // The false leaves LibRaw out; only dcraw's samples are compared.
        rawtest::ExpectPeersReadSensor(dir, dir.file("in.cr2"), 64, 48, m.sensor, false);
        SensorCopy seen;
        rawtest::Bytes in(m.file);
        cPictCR2 cr2;
        ASSERT_TRUE(cr2.Load(&in)) << cr2.GetRefusal().Text();
        EXPECT_TRUE(seen.samples == m.sensor);
    }
}

// The white balance of tags 41 and 16385 and the levels it develops with:
// s = 65535 / (white - black), multipliers WB[c] s / min, green repeated.
TEST(Cr2, WhiteBalanceAndLevels)
{
    RAW_REQUIRE_NUMPY();
    // No file here has a masked area, so black is 0 and the scale is 65535 / white. 14605 is the
    // white level of the default model; 16383 and 4095 are the largest 14-bit and 12-bit samples.
    const double s14605 = 65535.0 / 14605, s16383 = 65535.0 / 16383, s4095 = 65535.0 / 4095;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        u32 white;
        double m[4];
    };
    // The --wb values are in colour order with the second green last: 2000 / 1024 = 1.953125 and
    // 1500 / 1024 = 1.46484375. In the 582-value case the second green, 999, is the smallest and
    // so divides all the others, yet its own multiplier is replaced by the first green's, 2048 /
    // 999. Model 0x1100000 brings no white level, so the sample precision decides.
    const Case cases[] = {
        {"colour record, 1000 values",
         {"--wb", "2000", "1024", "1500", "1024"},
         14605,
         {1.953125 * s14605, s14605, 1.46484375 * s14605, s14605}},
        {"colour record, 582 values",
         {"--color-values", "582", "--wb", "1024", "2048", "4096", "999"},
         14605,
         {1024 * s14605 / 999, 2048 * s14605 / 999, 4096 * s14605 / 999, 2048 * s14605 / 999}},
        {"colour record UNDEFINED, 1164 bytes",
         {"--color-type", "undefined", "--color-values", "1164", "--wb", "2000", "1000", "1500", "1000"},
         14605,
         {2 * s14605, s14605, 1.5 * s14605, s14605}},
        {"table 41 at shot index 5",
         {"--wb-tag", "41", "--shot-index", "5", "--wb", "3000", "1500", "2000", "1500"},
         14605,
         {2 * s14605, s14605, 4.0 / 3 * s14605, s14605}},
        {"table 41 at shot index 20",
         {"--wb-tag", "41", "--shot-index", "20", "--wb", "3000", "1500", "2000", "1500"},
         14605,
         {2 * s14605, s14605, 4.0 / 3 * s14605, s14605}},
        {"white from a 14-bit precision",
         {"--model-id", "0x1100000"},
         16383,
         {1.953125 * s16383, s16383, 1.46484375 * s16383, s16383}},
        {"white from a 12-bit precision",
         {"--model-id", "0x1100000", "--precision", "12"},
         4095,
         {1.953125 * s4095, s4095, 1.46484375 * s4095, s4095}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir dir;
        Made m = rawtest::Make(kCr2Files, dir, c.args, 64, 48);
        SensorCopy seen;
        rawtest::Bytes in(m.file);
        cPictCR2 cr2;
        ASSERT_TRUE(cr2.Load(&in)) << cr2.GetRefusal().Text();
        EXPECT_EQ(seen.black, 0u);
        EXPECT_EQ(seen.white, c.white);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(seen.multipliers[i], c.m[i], 1e-9) << "multiplier " << i;
    }
    // The early layout takes tag 164 when no balance was found; one that
    // leaves a colour at 0 is no balance: every multiplier is the scale.
    const double s13150 = 65535.0 / 13150;
    const struct {
        const char* name;
        std::vector<std::string> values;
        double m[4];
    } early[] = {
        {"tag 164", {"2000", "1024", "1500", "1024"}, {1.953125 * s13150, s13150, 1.46484375 * s13150, s13150}},
        {"tag 164 with zeros", {"2000", "0", "0", "0"}, {s13150, s13150, s13150, s13150}},
    };
    for (const auto& c : early) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir dir;
        // With --wb-tag none the file has no balance of the usual kinds, which is the condition
        // for tag 164 to be used.
        std::vector<std::string> args = {"--early", "--model-id", "0x80000167", "--wb-tag", "none", "--wb-values"};
        args.insert(args.end(), c.values.begin(), c.values.end());
        Made m = rawtest::Make(kCr2Files, dir, args, 40, 24);
        SensorCopy seen;
        rawtest::Bytes in(m.file);
        cPictCR2 cr2;
        ASSERT_TRUE(cr2.Load(&in)) << cr2.GetRefusal().Text();
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(seen.multipliers[i], c.m[i], 1e-9) << "multiplier " << i;
    }
}

// The reduced-resolution kinds: the whole sensor converted, although the
// header reported the size less the margins.
TEST(Cr2, YCbCrKindsLoadTheWholeSensor)
{
    RAW_REQUIRE_NUMPY();
    // The slices add up to the coded row, not the picture's width: 2 x 150 + 100 = 400 is two
    // values for each of 200 pixels, and 4 x 120 + 120 = 600 is three.
    const struct {
        const char* name;
        std::vector<std::string> args;
        u32 kind;
    } cases[] = {
        {"4:2:2", {"--ycbcr", "422", "--slices", "2", "150", "100", "--model-id", "0x80000218"}, kRawLjpegMode422},
        {"4:2:0", {"--ycbcr", "420", "--slices", "4", "120", "120", "--model-id", "0x80000250"}, kRawLjpegMode420},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir dir;
        Made m = rawtest::Make(kCr2Files, dir, c.args, 200, 60);
        rawtest::Bytes in(m.file);
        cPictCR2 cr2;
        PictHeaderInfo info = {};
        ASSERT_TRUE(cr2.ReadHeader(&in, &info)) << cr2.GetRefusal().Text();
        // 158 and 51 are the model's left and right, and top and bottom margins added up, leaving
        // 42 x 9.
        EXPECT_EQ(info.width, 200 - 158);
        EXPECT_EQ(info.height, 60 - 51);
        in.Seek(0);
        SensorCopy seen;
        ASSERT_TRUE(cr2.Load(&in)) << cr2.GetRefusal().Text();
        // These kinds are converted by ConvertYCbCr and never reach the sensor development, so the
        // copy must have seen no call.
        EXPECT_EQ(seen.calls, 0);
        EXPECT_EQ(cr2.RawKind(), c.kind);
        EXPECT_EQ(cr2.GetWidth(), 200);
        EXPECT_EQ(cr2.GetHeight(), 60);
        ASSERT_TRUE(cr2.GetPixels64Ptr());
    }
}

// The conversion itself, pixel by pixel, against the formulas.
TEST(Cr2, YCbCrConversion)
{
    struct Px {
        i16 y, cb, cr;
    };
    // A grey, a plain colour, a negative luma that must end at 0, an overflowing one and a zero
    // luma with chroma. For the fine models the fourth pixel meets both limits at once: c0 is
    // 32000 + 56521 and c1 is 32000 - 33967.
    const Px pixels[] = {{1000, 0, 0}, {20000, 3000, -2500}, {-600, 0, 0}, {32000, 8000, 8000}, {0, -4000, 1200}};
    // The first two use the fine matrix. 0x80000217 is the last model with the 512 offset,
    // 0x80000100 lies well below it, and 0x80000300 uses the coarse matrix without the offset.
    const u32 models[] = {0x80000218, 0x80000287, 0x80000217, 0x80000100, 0x80000300};
    for (u32 model : models) {
        SCOPED_TRACE(Hex(model));
        const bool fine = model == 0x80000218 || model == 0x80000287;
        cPictCR2 cr2;
        const i32 W = 5, H = 2;
        // Sets the model by hand, as no maker note is read here. It must come before the
        // conversion, which picks its matrix and offset by model.
        cr2.SetDevelopment(model, RawActiveArea{0, 0, 0, 0}, kRawLjpegMode422);
        ASSERT_TRUE(cr2.Alloc64(W, H));
        sTiffStripData strip = {};
        // Full scale is then 2^15 - 1 = 32767, so values are roughly doubled on the way to 16
        // bits.
        strip.bitsPerSample = 15;
        // Three 16-bit values for each pixel, 6 bytes.
        ASSERT_TRUE(strip.data.ResizeByteBuffer(W * H * 6));
        u16* d = (u16*)strip.data.data;
        for (i32 y = 0; y < H; ++y)
            for (i32 x = 0; x < W; ++x) {
                // Each row starts one pixel further along the list, so swapped or repeated rows
                // can't pass unnoticed.
                const Px& p = pixels[(x + y) % 5];
                u16* q = d + 3 * (y * W + x);
                // Negative values are stored as their 16-bit two's complement and must be read
                // back as signed.
                q[0] = (u16)p.y;
                q[1] = (u16)p.cb;
                q[2] = (u16)p.cr;
            }
        ASSERT_TRUE(cr2.ConvertYCbCr(0, &strip, true));
        const double scale = 65535.0 / 32767;
        // The limits are tested before the conversion to an integer, since turning a negative or
        // too large double into an unsigned type is undefined. The rest is cut, not rounded:
        // 2000.03 becomes 2000.
        auto clamp = [](double v) -> u64 { return v > 65535.0 ? 65535 : v < 0 ? 0 : (u64)v; };
        for (i32 y = 0; y < H; ++y)
            for (i32 x = 0; x < W; ++x) {
                const Px& p = pixels[(x + y) % 5];
                i32 c0, c1, c2;
                if (fine) {
                    // Chroma is multiplied by 4 and kept to 16 bits; the largest value used, 8000,
                    // gives 32000 and still fits.
                    const i32 cb = (i16)(p.cb * 4), cr = (i16)(p.cr * 4);
                    // The factors have 14 fractional bits, so 16384 is 1. For the pixel 20000,
                    // 3000, -2500 the sum is 29040 x 12000 + 101 x 10000 = 349490000, which shifts
                    // down to 21331 and gives c0 = 41331. The shift rounds negative sums down,
                    // where a division would round towards 0.
                    c0 = p.y + ((29040 * cb - 101 * cr) >> 14);
                    c1 = p.y + ((-5640 * cb - 11751 * cr) >> 14);
                    c2 = p.y + ((50 * cb + 22929 * cr) >> 14);
                } else {
                    // The offset is removed from luma only, before chroma is added.
                    const i32 Y = model <= 0x80000217 ? (i16)(p.y - 512) : p.y;
                    c0 = Y + p.cb;
                    // 12 fractional bits here: 2048 is one half and 778 about 0.19.
                    c1 = Y + ((-778 * p.cb - 2048 * p.cr) >> 12);
                    c2 = Y + p.cr;
                }
                // c0 fills the lowest 16 bits, c1 and c2 the next two fields, and alpha is full.
                const u64 want = clamp(c0 * scale) | clamp(c1 * scale) << 16 | clamp(c2 * scale) << 32 |
                                 (u64)0xFFFF << 48;
                // Source row y is picture row H - 1 - y of the bottom-up buffer.
                EXPECT_EQ(cr2.GetPixels64Ptr()[(H - 1 - y) * W + x], want) << x << "," << y;
            }
    }
    // The worked values: Y 1000 at 15 bits is 2000 for the fine models and
    // (1000 - 512) scaled, 976, for the early ones.
    const std::pair<u32, u64> worked[] = {{0x80000218, 2000}, {0x80000200, 976}};
    for (const auto& [model, want] : worked) {
        cPictCR2 cr2;
        cr2.SetDevelopment(model, RawActiveArea{0, 0, 0, 0}, kRawLjpegMode422);
        ASSERT_TRUE(cr2.Alloc64(1, 1));
        sTiffStripData strip = {};
        strip.bitsPerSample = 15;
        ASSERT_TRUE(strip.data.ResizeByteBuffer(6));
        const u16 v[3] = {1000, 0, 0};
        memcpy(strip.data.data, v, 6);
        ASSERT_TRUE(cr2.ConvertYCbCr(0, &strip, true));
        EXPECT_EQ(cr2.GetPixels64Ptr()[0], want | want << 16 | want << 32 | (u64)0xFFFF << 48);
    }
}

// The black level of the masked area: the mean of the four cell averages,
// 0 for a derived area whose cells spread by more than 20, and an area
// reaching past the array read only where it lies inside.
TEST(Cr2, MaskedBlackLevel)
{
    const u32 W = 16, H = 8;
    // Fills a strip with one value for each cell of the 2 x 2 pattern and sets the note's fields
    // directly, so the wanted average of each cell is known in advance. The right and bottom edges
    // are exclusive.
    auto run = [&](const u16 cells[4], u16 x0, u16 y0, u16 x1, u16 y1, bool derived, u32 rows) {
        cPictCR2 cr2;
        cCR2MakerNoteProps& note = cr2.MakerNote();
        note.sensor[kCR2SensorWidth] = W;
        note.sensor[kCR2SensorHeight] = H;
        note.sensor[kCR2SensorMaskLeft] = x0;
        note.sensor[kCR2SensorMaskTop] = y0;
        note.sensor[kCR2SensorMaskRight] = x1;
        note.sensor[kCR2SensorMaskBottom] = y1;
        // Marks the area as worked out from the borders and not stored in the file. Only such an
        // area is dropped when its cells differ too much.
        note.derivedMask = derived ? 1 : 0;
        sTiffStripData strip = {};
        strip.rows = rows;
        EXPECT_TRUE(strip.data.ResizeByteBuffer(W * rows * 2));
        u16* d = (u16*)strip.data.data;
        for (u32 y = 0; y < rows; ++y)
            for (u32 x = 0; x < W; ++x)
                d[y * W + x] = cells[(x & 1) + 2 * (y & 1)];
        return cr2.MaskedBlackLevel(strip);
    };
    // The sums are 8190, 8050 and 8030, so the means are 2047, 2012 and 2007 with the fraction
    // cut. The cells of a, b and c spread by 3, 50 and 15; only b is beyond 20.
    const u16 a[4] = {2047, 2049, 2048, 2046}, b[4] = {2000, 2050, 2000, 2000}, c[4] = {2000, 2015, 2010, 2005};
    EXPECT_EQ(run(a, 0, 0, 4, 4, false, H), 2047);
    EXPECT_EQ(run(a, 0, 0, 4, 4, true, H), 2047);
    EXPECT_EQ(run(b, 0, 0, 4, 4, false, H), 2012);
    EXPECT_EQ(run(b, 0, 0, 4, 4, true, H), 0);
    EXPECT_EQ(run(c, 0, 0, 4, 4, true, H), 2007);
    // Past the array: clipped to its columns and rows.
    EXPECT_EQ(run(a, 12, 6, 60000, 60000, false, H), 2047);
    // Nothing inside: 0.
    EXPECT_EQ(run(a, 20, 0, 30, 4, false, H), 0);
    // A single column: two cells stay empty and count 0 in the mean.
    EXPECT_EQ(run(a, 0, 0, 1, 4, false, H), (2047 + 2048) / 4);

    // The derived area of the maker note: columns from half the left
    // border less 2 to plus 2, the middle half of the rows.
    cCR2MakerNoteProps note;
    u8 rec[34] = {};
    // The first word is the record's own length in bytes, 17 x 2 = 34; then come width 6000 and
    // height 3000, and word 5 is the left border, 100. The words left at 0 give no masked area, so
    // one is derived: 100 / 2 = 50 gives columns 48 to 52, and a quarter and three quarters of
    // 3000 give rows 750 to 2250.
    const u16 words[17] = {34, 6000, 3000, 0, 0, 100};
    for (int i = 0; i < 17; ++i)
        StoreLE16(rec + 2 * i, words[i]);
    ASSERT_TRUE(note.OnTag(kCR2TagSensorRecord, kTiffShort, rec, sizeof rec));
    EXPECT_EQ(note.sensor[kCR2SensorMaskLeft], 48);
    EXPECT_EQ(note.sensor[kCR2SensorMaskRight], 52);
    EXPECT_EQ(note.sensor[kCR2SensorMaskTop], 750);
    EXPECT_EQ(note.sensor[kCR2SensorMaskBottom], 2250);
    EXPECT_EQ(note.derivedMask, 1);
}

// A masked area in the file sets the black level of the development.
TEST(Cr2, MaskedAreaOfTheFile)
{
    RAW_REQUIRE_NUMPY();
    kvtest::TempDir dir;
    Made m = rawtest::Make(kCr2Files, dir, {"--mask", "0", "0", "8", "8"}, 64, 48);
    u32 sum[4] = {}, n[4] = {};
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 8; ++x) {
            // Each cell of the pattern is summed apart, 16 samples each in the 8 x 8 area, because
            // the decoder averages the cells before it averages the four results.
            sum[(x & 1) + 2 * (y & 1)] += m.sensor[y * 64 + x];
            ++n[(x & 1) + 2 * (y & 1)];
        }
    // Four averages of 14-bit samples add up to at most 4 x 16383 = 65532, so the 16-bit total
    // doesn't overflow.
    u16 total = 0;
    for (int c = 0; c < 4; ++c)
        total = (u16)(total + sum[c] / n[c]);
    const u32 want = (u16)(total >> 2);
    SensorCopy seen;
    rawtest::Bytes in(m.file);
    cPictCR2 cr2;
    // The samples decide which way this goes. A black level at or above white leaves no range to
    // scale, and the load must then be refused.
    if (want >= 14605) {
        EXPECT_FALSE(cr2.Load(&in));
        EXPECT_EQ(cr2.GetRefusal().code, kCR2BadLevels);
        return;
    }
    ASSERT_TRUE(cr2.Load(&in)) << cr2.GetRefusal().Text();
    EXPECT_EQ(seen.black, want ? want : 0u);
    // The black level shortens the range, so the scale grows. Green is the smallest of the balance
    // and its multiplier is the scale itself.
    const double s = 65535.0 / (14605.0 - want);
    EXPECT_NEAR(seen.multipliers[1], s, 1e-9);
}

// The maker-note handlers one by one: where tag 41 and tag 16385 take
// the balance from, and which values refuse the walk.
TEST(Cr2, MakerNoteTags)
{
    {
        // Tag 41: index 5 reads at 8 + 32 x 7, index 14 at 8 + 32 x 5,
        // index 20 at 8; a value too short for its entry is passed over.
        const struct {
            u16 index;
            u32 offset;
        } cases[] = {{5, 232}, {14, 168}, {20, 8}, {0, 8}, {3, 8 + 32 * 3}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.index);
            cCR2MakerNoteProps note;
            // 42 bytes is the shortest record accepted; one of 41 is among the refused values
            // below.
            u8 shot[42] = {};
            StoreLE16(shot + 14, c.index);
            // The shot record must come before the table, since the index it leaves in the note
            // chooses the table's entry.
            ASSERT_TRUE(note.OnTag(kCR2TagShotRecord, kTiffShort, shot, sizeof shot));
            // 312 bytes hold every entry used here; the furthest ends at 232 + 16 = 248.
            std::vector<u8> table(312);
            StoreLE32(&table[c.offset], 11);
            StoreLE32(&table[c.offset + 4], 22);
            StoreLE32(&table[c.offset + 8], 33);
            StoreLE32(&table[c.offset + 12], 44);
            ASSERT_TRUE(note.OnTag(kCR2TagWhiteBalanceTable, kTiffByte, table.data(), (i32)table.size()));
            // The table stores green first, then red, blue and the second green, while wb is in
            // colour order. The first two therefore change places.
            EXPECT_EQ(note.wb[0], 22);
            EXPECT_EQ(note.wb[1], 11);
            EXPECT_EQ(note.wb[2], 33);
            EXPECT_EQ(note.wb[3], 44);
            cCR2MakerNoteProps shortValue;
            ASSERT_TRUE(shortValue.OnTag(kCR2TagShotRecord, kTiffShort, shot, sizeof shot));
            // One byte less than the 16 that the entry needs. The walk goes on, and the balance
            // stays at 0.
            ASSERT_TRUE(shortValue.OnTag(kCR2TagWhiteBalanceTable, kTiffByte, table.data(), (i32)c.offset + 15));
            EXPECT_EQ(shortValue.wb[0], 0.0);
        }
    }
    {
        // Tag 16385: the offset by value count; levels R, G, G2, B.
        const struct {
            u32 type;
            i32 bytes;
            u32 offset;
        } cases[] = {{kTiffShort, 2 * 582, 50},   {kTiffShort, 2 * 653, 68},   {kTiffShort, 2 * 5120, 142},
                     {kTiffShort, 2 * 1000, 126}, {kTiffUndefined, 1164, 126}, {kTiffUndefined, 582, 50}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.bytes);
            std::vector<u8> rec((size_t)c.bytes);
            StoreLE16(&rec[c.offset], 100);
            StoreLE16(&rec[c.offset + 2], 200);
            StoreLE16(&rec[c.offset + 4], 300);
            StoreLE16(&rec[c.offset + 6], 400);
            cCR2MakerNoteProps note;
            ASSERT_TRUE(note.OnTag(kCR2TagColorRecord, c.type, rec.data(), c.bytes));
            EXPECT_EQ(note.wb[0], 100);
            EXPECT_EQ(note.wb[1], 200);
            // The record holds the second green before blue, so its third value goes to wb[3] and
            // its fourth to wb[2].
            EXPECT_EQ(note.wb[3], 300);
            EXPECT_EQ(note.wb[2], 400);
        }
    }
    // Shared by the cases below, each of which passes its own length. They are refused for type or
    // length, not for what the bytes say.
    std::vector<u8> zeros(2000);
    u8 rec[26] = {};
    // The length word says 24 while 26 bytes are passed.
    StoreLE16(rec, 24);
    const struct {
        const char* name;
        u32 tag, type;
        const u8* data;
        i32 size;
    } refused[] = {
        {"shot record of 41 bytes", kCR2TagShotRecord, kTiffShort, zeros.data(), 41},
        {"shot record not SHORT", kCR2TagShotRecord, kTiffLong, zeros.data(), 44},
        {"model id not LONG", kCR2TagModelId, kTiffShort, zeros.data(), 2},
        {"sensor offset not LONG", kCR2TagEarlyRawOffset, kTiffShort, zeros.data(), 2},
        {"white-balance table not BYTE", kCR2TagWhiteBalanceTable, kTiffUndefined, zeros.data(), 312},
        {"sensor record of 25 bytes", kCR2TagSensorRecord, kTiffShort, zeros.data(), 25},
        {"sensor record's length word wrong", kCR2TagSensorRecord, kTiffShort, rec, 26},
        {"colour record of 500 values", kCR2TagColorRecord, kTiffShort, zeros.data(), 1000},
        {"colour record of 500 bytes", kCR2TagColorRecord, kTiffUndefined, zeros.data(), 500},
        {"colour record LONG", kCR2TagColorRecord, kTiffLong, zeros.data(), 2000},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        // A new note for each case, so a value left by one can't affect the next.
        cCR2MakerNoteProps note;
        EXPECT_FALSE(note.OnTag(c.tag, c.type, c.data, c.size));
    }
    // Other tags and the next-IFD entry pass.
    cCR2MakerNoteProps note;
    EXPECT_TRUE(note.OnTag(7, kTiffAscii, zeros.data(), 10));
    EXPECT_TRUE(note.OnTag(kTiffNextIfdTag, kTiffLong, zeros.data(), 4));
    EXPECT_TRUE(note.OnTag(kCR2TagWhiteBalanceValues, kTiffLong, zeros.data(), 4));
}

// The model name after the maker's prefix.
TEST(Cr2, ModelName)
{
    // The lengths are given where a value ends in a zero byte, because a std::string made from the
    // literal alone would stop before it. The two prefix-only values have no zero byte within
    // their length, so the reader must go by the size.
    const struct {
        const char* name;
        std::string value;
        std::string want;
    } cases[] = {
        {"prefix, space, zero byte", std::string("Canon EOS 5D\0", 13), "EOS 5D"},
        {"lower case prefix, several spaces", std::string("canon   EOS 20D\0", 16), "EOS 20D"},
        {"exactly the prefix", "Canon", ""},
        {"the prefix and spaces", "CANON   ", ""},
        {"another maker's name", std::string("Other X1\0", 9), "Other X1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cPictCR2 cr2;
        cr2.OnTag(kExifTagModel, kTiffAscii, (const u8*)c.value.data(), (i32)c.value.size());
        _typebuf<char> name;
        cr2.GetModelName(&name);
        // A name that is empty after the prefix is still a string, not a null pointer.
        ASSERT_TRUE(name.data);
        EXPECT_EQ(std::string(name.data), c.want);
    }
}

TEST(Cr2Tables, Lookups)
{
    // Constructing a decoder fills the two tables; before the first one the row counts are 0, as
    // FirstUseChild checks. This line must stay above the counts.
    cPictCR2 make;
    EXPECT_EQ(CR2ColorDataRowCount(), 80);
    EXPECT_EQ(CR2ActiveAreaRowCount(), 74);
    const double fallback1[9] = {1.917578,  -0.957236, 0.039658,  -0.054073, 1.265895,
                                 -0.211822, 0.102728,  -0.541266, 1.438539};
    const double fallback2[9] = {-2.268888, 2.888262,  -2.687824, 0.851138, -0.661897,
                                 0.147596,  -0.091639, 1.10168,   1.257355};
    const double row349[9] = {1.964399,  -1.11971, 0.155311, -0.241156, 1.673722,
                              -0.432566, 0.013887, -0.54982, 1.535933};
    const double row167[9] = {2.469528,  -2.410604, 0.941076,  -0.080818, 1.461854,
                              -0.381036, 0.113871,  -0.579097, 1.465226};
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // A lookup that finds no row still fills its outputs, with values chosen by the range of the
    // id: 0x80000999 gets fallback1 and white 3616, 0x2130000 gets fallback2, and 0x1000000 gets
    // the identity. A null matrix means that the matrix isn't compared.
    const struct {
        u32 id;
        bool found;
        u16 white;
        const double* matrix;
    } cases[] = {
        {0x80000349, true, 0, row349},       {0x80000285, true, 15488, row349},   {0x80000167, true, 13150, row167},
        {0x80000001, true, 3616, fallback1}, {0x80000432, true, 13584, identity}, {0x80000999, false, 3616, fallback1},
        {0x2130000, false, 0, fallback2},    {0x2390000, false, 0, fallback2},    {0x1000000, false, 0, identity},
        {0x80000000, false, 0, identity},    {0x1668000, true, 4000, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.id));
        // Starting at 1 shows that both levels are written, also when the expected value is 0.
        u16 black = 1, white = 1;
        double m[9];
        EXPECT_EQ(cPictCR2::LookupColorData(c.id, &black, &white, m), c.found);
        EXPECT_EQ(black, 0);
        EXPECT_EQ(white, c.white);
        if (c.matrix) {
            for (int i = 0; i < 9; ++i)
                EXPECT_EQ(m[i], c.matrix[i]) << i;
        }
    }
    const struct {
        u32 id;
        bool found;
        RawActiveArea a;
    } areas[] = {
        {0x80000174, true, {74, 0, 12, 0}}, {0x3110000, true, {104, 8, 11, 65}}, {0x80000417, true, {264, 0, 36, 0}},
        {0x2700000, true, {8, 52, 16, 8}},  {0x3550000, true, {96, 24, 18, 13}}, {0x80000167, false, {0, 0, 0, 0}},
    };
    for (const auto& c : areas) {
        SCOPED_TRACE(Hex(c.id));
        // The nines must be overwritten even when no row is found; 0x80000167 expects four zeros.
        RawActiveArea a = {9, 9, 9, 9};
        EXPECT_EQ(cPictCR2::LookupActiveArea(c.id, &a), c.found);
        EXPECT_EQ(a.left, c.a.left);
        EXPECT_EQ(a.right, c.a.right);
        EXPECT_EQ(a.top, c.a.top);
        EXPECT_EQ(a.bottom, c.a.bottom);
    }
}

// Run in a process of its own (the parent test starts it), so that the
// two threads are the first to construct decoders.
TEST(Cr2Tables, FirstUseChild)
{
    // In a normal run other tests may have filled the tables already, so the test is skipped
    // unless the parent has set the variable.
    if (!getenv("KV_CR2_TABLE_CHILD"))
        GTEST_SKIP() << "run by Cr2Tables.ConcurrentFirstUse";
    // Proves that nothing in this process has constructed a decoder yet; otherwise the race would
    // not be tested at all.
    ASSERT_EQ(CR2ColorDataRowCount(), 0);
    int seen[2][2] = {};
    // The counts are read right after construction, in the thread that constructed. Each thread
    // writes only its own row of seen, and the rows are read after both joins, so the test adds no
    // race of its own.
    auto first = [&](int i) {
        cPictCR2 d;
        seen[i][0] = CR2ColorDataRowCount();
        seen[i][1] = CR2ActiveAreaRowCount();
    };
    std::thread a(first, 0), b(first, 1);
    a.join();
    b.join();
    for (auto& s : seen) {
        EXPECT_EQ(s[0], 80);
        EXPECT_EQ(s[1], 74);
    }
}

// Starts this same program again with a filter for the one child test, which gives it a process
// where the tables are still empty.
TEST(Cr2Tables, ConcurrentFirstUse)
{
    // readlink writes no terminating zero. The cleared array and the size less 1 leave one in
    // place.
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    std::string out, err;
    const int rc = kvtest::Run({"/usr/bin/env", "KV_CR2_TABLE_CHILD=1", self, "--gtest_filter=Cr2Tables.FirstUseChild"},
                               "", &out, &err);
    EXPECT_EQ(rc, 0) << out << err;
    // The exit code isn't enough: a skipped test also ends with 0. The line with one passed test
    // shows that the child really ran.
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

// The orientation and the other Exif properties reach the picture; the
// pixels are not turned.
TEST(Cr2, ExifProperties)
{
    RAW_REQUIRE_NUMPY();
    kvtest::TempDir dir;
    Made m = rawtest::Make(kCr2Files, dir, {"--orientation", "6"}, 64, 48);
    rawtest::Bytes in(m.file);
    cPictCR2 cr2;
    ASSERT_TRUE(cr2.Load(&in)) << cr2.GetRefusal().Text();
    // The same 42 x 28 as without an orientation. A picture turned by a quarter would be 28 x 42.
    EXPECT_EQ(cr2.GetWidth(), 42);
    EXPECT_EQ(cr2.GetHeight(), 28);
    cPictPropInt* rotation = cr2.GetIntProperty(kPictPropIdRotation);
    ASSERT_TRUE(rotation);
    EXPECT_NE(rotation->value, 0);
    ASSERT_TRUE(cr2.GetStringProperty(kPictPropIdModel));
    EXPECT_STREQ(cr2.GetStringProperty(kPictPropIdModel)->value.Get(), "Canon EOS TESTCAM");
    // The generator's default model, the one whose margins of 22 columns and 18 + 2 rows give the
    // size above.
    EXPECT_EQ(cr2.GetModelId(), 0x80000176u);
    // Without an orientation tag the properties exist with their defaults.
    Made plain = rawtest::Make(kCr2Files, dir, {}, 64, 48);
    rawtest::Bytes in2(plain.file);
    cPictCR2 other;
    ASSERT_TRUE(other.Load(&in2));
    // Readers may ask for rotation and mirror without checking that the file had the tag; both
    // must exist after every load.
    ASSERT_TRUE(other.GetIntProperty(kPictPropIdRotation));
    EXPECT_EQ(other.GetIntProperty(kPictPropIdRotation)->value, 0);
    ASSERT_TRUE(other.GetIntProperty(kPictPropIdMirror));
    // Without a JPEG beside the sensor data there is no preview.
    cPictDummy preview;
    in2.Seek(0);
    // Null limits ask for no fitting. The refusal must come from the missing JPEG, although this
    // object has just loaded its sensor data.
    EXPECT_FALSE(other.LoadEmbeddedPreview(&in2, &preview, nullptr, nullptr));
    EXPECT_EQ(other.GetRefusal().code, kCR2NoPreview);
}

// The JPEG of IFD0 (else IFD1's) serves previews and thumbnails, fitted
// to the caller's maxima, without developing the sensor data.
TEST(Cr2, PreviewFromTheJpegBesideTheSensorData)
{
    RAW_REQUIRE_NUMPY();
    KV_REQUIRE_PEER("convert-im6.q16");
    kvtest::TempDir dir;
    std::string out, err;
    ASSERT_EQ(
        kvtest::Run({"convert-im6.q16", "-size", "96x64", "gradient:red-blue", dir.file("p.jpg")}, "", &out, &err), 0)
        << err;
    ASSERT_EQ(
        kvtest::Run({"convert-im6.q16", "-size", "40x30", "gradient:green-blue", dir.file("t.jpg")}, "", &out, &err), 0)
        << err;
    // The second case has both JPEGs and must pick IFD0's: 96 x 64 into 48 x 48 gives 48 x 32,
    // while IFD1's 40 x 30 would have fitted unchanged. The other two show that limits above the
    // image's size don't enlarge it.
    const struct {
        const char* name;
        std::vector<std::string> args;
        i64 maxW, maxH, w, h;
    } cases[] = {
        {"IFD0's JPEG at its size", {"--preview", dir.file("p.jpg")}, 200, 200, 96, 64},
        {"IFD0's JPEG fitted", {"--preview", dir.file("p.jpg"), "--thumbnail", dir.file("t.jpg")}, 48, 48, 48, 32},
        {"IFD1's JPEG", {"--thumbnail", dir.file("t.jpg")}, 200, 200, 40, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Made m = rawtest::Make(kCr2Files, dir, c.args, 64, 48);
        rawtest::Bytes in(m.file);
        cPictCR2 cr2;
        PictHeaderInfo info = {};
        ASSERT_TRUE(cr2.ReadHeader(&in, &info)) << cr2.GetRefusal().Text();
        EXPECT_EQ(info.hasEmbeddedPreview, 1);
        cPictDummy preview;
        i64 w = c.maxW, h = c.maxH;
        ASSERT_TRUE(cr2.LoadEmbeddedPreview(&in, &preview, &w, &h)) << cr2.GetRefusal().Text();
        EXPECT_EQ(preview.GetWidth(), c.w);
        EXPECT_EQ(preview.GetHeight(), c.h);
        // A thumbnail takes the preview: no sensor data reaches a development.
        SensorCopy seen;
        cPictDummy thumb;
        rawtest::Bytes again(m.file);
        // Reads a new stream through the general entry, with a decoder of its own, so nothing is
        // carried over from cr2.
        ASSERT_EQ(PictLoadThumbnail(&again, &thumb, 24, 24, true), kPictLoadDone);
        EXPECT_EQ(seen.calls, 0);
        EXPECT_GT(thumb.GetWidth(), 0);
        EXPECT_LE(thumb.GetWidth(), 24);
        EXPECT_LE(thumb.GetHeight(), 24);
    }
}

TEST(Cr2, DamagedFilesRefused)
{
    RAW_REQUIRE_NUMPY();
    kvtest::TempDir dir;
    // Model 0x80000417 has a left margin of 264, more than the 64 columns there are. In the last
    // case the slices still add up to the width, 2 x 0 + 64, so the zero width itself has to be
    // noticed.
    const struct {
        const char* name;
        std::vector<std::string> args;
        i32 code;
    } cases[] = {
        {"another make", {"--make", "Other"}, kPictNotThisFormat},
        {"make shorter than the prefix", {"--make", "Can"}, kPictNotThisFormat},
        {"no maker note", {"--no-maker-note"}, kPictNotThisFormat},
        {"Exif pointer of type SHORT", {"--exif-pointer-short"}, kCR2BadIfd0},
        {"model id 0", {"--model-id", "0"}, kCR2Incomplete},
        {"no white balance", {"--wb-tag", "none"}, kCR2Incomplete},
        {"margins wider than the sensor", {"--model-id", "0x80000417"}, kCR2CropOutside},
        {"slices of width 0", {"--slices", "2", "24", "16", "--slice-tag", "2", "0", "64"}, kCR2BadSensorData},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Made m = rawtest::Make(kCr2Files, dir, c.args, 64, 48);
        rawtest::Bytes in(m.file);
        cPictCR2 cr2;
        EXPECT_FALSE(cr2.Load(&in));
        EXPECT_EQ(cr2.GetRefusal().code, c.code) << cr2.GetRefusal().Text();
        EXPECT_STRNE(cr2.GetRefusal().Text(), "");
        // A refused load must not leave a pixel buffer that a caller could take for a picture.
        EXPECT_FALSE(cr2.GetPixels64Ptr());
    }
    // A make that begins with the prefix in lower case passes.
    {
        Made m = rawtest::Make(kCr2Files, dir, {"--make", "canon inc."}, 64, 48);
        rawtest::Bytes in(m.file);
        cPictCR2 cr2;
        EXPECT_TRUE(cr2.ReadHeader(&in, nullptr)) << cr2.GetRefusal().Text();
    }
    Made m = rawtest::Make(kCr2Files, dir, {"--components", "4", "--slices", "1", "40", "24"}, 64, 48);
    // The strip offset and byte count of IFD3 beyond the file, also where
    // their 32-bit sum would wrap.
    const std::pair<u32, u32> strips[] = {{0xFFFFFF00u, 0x200u}, {8, 0xFFFFFFF0u}};
    for (const auto& [offset, count] : strips) {
        std::string bad = m.file;
        // IFD3 is the first IFD after the sensor data: find its 273 entry.
        size_t at = bad.find(std::string("\x11\x01\x04\x00\x01\x00\x00\x00", 8));
        ASSERT_NE(at, std::string::npos);
        // The bytes searched for are a little-endian entry without its value: tag, type LONG and
        // count 1, 8 bytes in all. The value follows at + 8.
        StoreLE32((u8*)&bad[at + 8], offset);
        // The same for tag 279, the byte count. The length 8 is needed because the bytes contain
        // zeros.
        size_t at2 = bad.find(std::string("\x17\x01\x04\x00\x01\x00\x00\x00", 8));
        ASSERT_NE(at2, std::string::npos);
        StoreLE32((u8*)&bad[at2 + 8], count);
        rawtest::Bytes in(bad);
        cPictCR2 cr2;
        EXPECT_FALSE(cr2.Load(&in));
        EXPECT_EQ(cr2.GetRefusal().code, kCR2StripOutside);
    }
    // An early-layout frame whose doubled height is not 16-bit.
    {
        Made early = rawtest::Make(kCr2Files, dir, {"--early", "--model-id", "0x80000167"}, 40, 24);
        const size_t sof = early.file.find("\xff\xc3");
        ASSERT_NE(sof, std::string::npos);
        // The height comes after the marker (2 bytes), the segment length (2) and the precision
        // (1), and JPEG stores it big-endian. Doubled, 40000 is 80000, above 65535.
        StoreBE16((u8*)&early.file[sof + 5], 40000);
        // Both ways in must refuse: the header alone would otherwise report a size that no load
        // can deliver.
        for (bool header : {true, false}) {
            rawtest::Bytes in(early.file);
            cPictCR2 cr2;
            PictHeaderInfo info = {};
            EXPECT_FALSE(header ? cr2.ReadHeader(&in, &info) : cr2.Load(&in));
            EXPECT_EQ(cr2.GetRefusal().code, kCR2BadSensorData) << cr2.GetRefusal().Text();
        }
    }
    // Cut anywhere: never a crash, and no picture.
    for (size_t len = 0; len < m.file.size(); len += 5) {
        rawtest::Bytes in(m.file.substr(0, len));
        cPictCR2 cr2;
        EXPECT_FALSE(cr2.Load(&in)) << "cut at " << len;
        EXPECT_FALSE(cr2.GetPixels64Ptr());
    }
    // A stream closed during the development stops it.
    for (long after : {0L, 3L, 40L}) {
        rawtest::Bytes in(m.file, after);
        cPictCR2 cr2;
        EXPECT_FALSE(cr2.Load(&in));
        EXPECT_FALSE(cr2.GetPixels64Ptr());
    }
}

// A fuzzing finding: a 4 KB file whose maker note declares a sensor of
// far more positions than its 24 x 24 scan has bits. Neither the sample
// array nor the picture is made for it: the decode refuses before either.
TEST(Cr2, SensorLargerThanItsScanIsRefused)
{
    // Read from the stored test data, as the generator isn't used for this file.
    rawtest::Bytes in(kvtest::ReadFile(rawtest::DataDir() + "/cr2-findings/sensor-beyond-scan.cr2"));
    cPictCR2 cr2;
    EXPECT_FALSE(cr2.Load(&in));
    EXPECT_EQ(cr2.GetRefusal().code, kCR2BadSensorData);
    // The code alone wouldn't tell: slices of width 0 and a doubled height beyond 16 bits give the
    // same one. The text shows that it was the check of the scan's length that refused.
    EXPECT_STREQ(cr2.GetRefusal().Text(), "the scan is too short for the raw layout");
    EXPECT_FALSE(cr2.GetPixels64Ptr());
    // The same bytes once more through the thumbnail entry, which must not get round the refusal
    // by another path.
    in.Seek(0);
    cPictDummy viaProbe;
    EXPECT_NE(PictLoadThumbnail(&in, &viaProbe, 48, 48, true), kPictLoadDone);
}

// One object reads several files in turn, each from its own values.
TEST(Cr2, ObjectReused)
{
    RAW_REQUIRE_NUMPY();
    kvtest::TempDir dir;
    // Files a and b differ in layout, model, white level and height (24 and 48 rows), so a value
    // kept from one would spoil the other.
    Made a = rawtest::Make(kCr2Files, dir, {"--model-id", "0x1000000"}, 40, 24);
    Made b = rawtest::Make(kCr2Files, dir, {"--early", "--model-id", "0x80000167"}, 40, 24);
    Made c = rawtest::Make(kCr2Files, dir, {"--make", "Other"}, 40, 24);
    cPictCR2 cr2;
    // In the second round file a is read right after the refusal of c, so a failed header must not
    // leave anything behind either.
    for (int round = 0; round < 2; ++round) {
        for (const Made* m : {&a, &b}) {
            // New for every load, so the samples compared can only be those of this file.
            SensorCopy seen;
            rawtest::Bytes in(m->file);
            ASSERT_TRUE(cr2.Load(&in)) << cr2.GetRefusal().Text();
            EXPECT_TRUE(seen.samples == m->sensor);
        }
        rawtest::Bytes in(c.file);
        EXPECT_FALSE(cr2.ReadHeader(&in, nullptr));
    }
}

} // namespace
