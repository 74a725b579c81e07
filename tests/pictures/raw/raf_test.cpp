// The Fuji RAW decoder on files of tests/data/pictures/raw/raf.py: every
// sample road must hand the generator's samples to the development (plain
// 16-bit, TIFF with the 0xF00x tags flat or nested, 14-bit, both 12-bit
// packings, the turned layout, compressed data from the test encoder);
// the model table, white balance, the turned picture pixel by pixel, the
// X-Trans arrangement, dcraw and LibRaw reading the same files and damaged
// files are checked beside them.
#include "fujiencoder.h"
#include "rawtest.h"

#include "base/byteorder.h"
#include "pictures/probe.h"
#include "pictures/raw/bayerfilter.h"
#include "pictures/raw/demosaic.h"
#include "pictures/raw/raf.h"
#include "pictures/raw/rawfamily.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

TEST(Raf, SensorSamplesOfEveryRoad)
{
    struct Case {
        const char* name;
        u32 w, h;
        std::vector<std::string> args;
        i64 infoW, infoH;
    };
    const Case cases[] = {
        {"plain 16-bit block", 40, 12, {"--road", "plain16", "--model", "Other"}, 40, 12},
        {"TIFF 16-bit", 36, 10, {"--road", "tiff16", "--model", "Other"}, 36, 10},
        {"TIFF 16-bit little-endian nested", 36, 10, {"--road", "tiff16", "--order", "II", "--nest"}, 36, 10},
        {"14-bit, tail of each row unwritten", 40, 8, {"--road", "tiff14", "--nest", "--model", "Other"}, 40, 8},
        {"12-bit three-byte packing", 38, 6, {"--road", "tiff12", "--model", "Other"}, 38, 6},
        {"12-bit word packing", 42, 6, {"--road", "tiff12w", "--model", "FinePix SL1000"}, 42, 6},
        {"X-Trans model", 160, 24, {"--road", "tiff16", "--model", "X-T3"}, 160 - 131, 24 - 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const rawtest::Generated g = rawtest::GenerateWithSensor("raf.py", c.w, c.h, c.args);
        rawtest::Bytes in(g.bytes);
        PictHeaderInfo info = {};
        std::unique_ptr<cPictBase> probed(OpenPictByProbing(&in, &info));
        ASSERT_TRUE(probed);
        EXPECT_EQ(probed->GetFormatId(), kPictFormatRAF);
        EXPECT_EQ(info.width, c.infoW);
        EXPECT_EQ(info.height, c.infoH);
        rawtest::SensorSpy spy;
        in.Seek(0);
        const bool loaded = probed->Load(&in);
        ASSERT_TRUE(loaded) << probed->GetRefusal().Text();
        EXPECT_EQ(spy.width, c.w);
        EXPECT_TRUE(spy.samples == g.sensor);
        EXPECT_TRUE(probed->Is16Bit());
        EXPECT_EQ(probed->GetWidth(), c.infoW);
    }
}

TEST(Raf, ModelsMarginsAndBalance)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        u32 left, right, top, black;
        bool xTrans;
        double m[4];
    };
    const Case cases[] = {
        {"X-T3 is exact over eight bytes", {"--model", "X-T3"}, 0, 131, 6, 1000, true, {1, 1, 1, 1}},
        {"X-T30 II matches by its prefix", {"--model", "X-T30 II extra"}, 1, 132, 1, 1000, true, {1, 1, 1, 1}},
        {"X-T3x is not X-T3", {"--model", "X-T3x"}, 0, 0, 0, 240, false, {1, 1, 1, 1}},
        {"FinePix name after eight bytes", {"--model", "FinePix S200EXR"}, 34, 32, 0, 300, false, {1, 1, 1, 1}},
        {"directory balance",
         {"--model", "Other", "--wb", "512", "256", "300", "384"},
         0,
         0,
         0,
         240,
         false,
         {1, 2, 1.5, 300.0 / 256}},
        {"TIFF balance",
         {"--model", "Other", "--road", "tiff16", "--tiff-wb", "300", "500", "250"},
         0,
         0,
         0,
         240,
         false,
         {1, 1.2, 2, 1.2}},
        {"a zero level is no balance",
         {"--model", "Other", "--wb", "0", "256", "300", "384"},
         0,
         0,
         0,
         240,
         false,
         {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const rawtest::Generated g = rawtest::GenerateWithSensor("raf.py", 400, 24, c.args);
        rawtest::Bytes in(g.bytes);
        cPictRAF d;
        PictHeaderInfo info = {};
        ASSERT_TRUE(d.ReadHeader(&in, &info)) << d.GetRefusal().Text();
        EXPECT_EQ(d.Margins().left, c.left);
        EXPECT_EQ(d.Margins().right, c.right);
        EXPECT_EQ(d.Margins().top, c.top);
        EXPECT_EQ(d.Black(), c.black);
        EXPECT_EQ(d.IsXTrans(), c.xTrans);
        for (int i = 0; i < 4; ++i)
            EXPECT_DOUBLE_EQ(d.Multipliers()[i], c.m[i]) << i;
        EXPECT_EQ(info.width, 400 - c.left - c.right);
    }
}

// The turned layout: the plane before the turn is the file's, the picture
// is the turned-back size, and both rotation variants develop.
TEST(Raf, TurnedLayout)
{
    for (bool variant : {false, true}) {
        SCOPED_TRACE(variant);
        std::vector<std::string> args = {"--road", "rotated", "--model", "Other"};
        if (variant)
            args.push_back("--variant");
        const rawtest::Generated g = rawtest::GenerateWithSensor("raf.py", 32, 20, args);
        rawtest::Bytes in(g.bytes);
        cPictRAF d;
        PictHeaderInfo info = {};
        ASSERT_TRUE(d.ReadHeader(&in, &info)) << d.GetRefusal().Text();
        EXPECT_TRUE(d.IsRotated());
        EXPECT_EQ(info.width, (i64)(16 * std::sqrt(2.0)));
        EXPECT_EQ(info.height, (i64)(20 * std::sqrt(2.0)));
        rawtest::SensorSpy spy;
        in.Seek(0);
        ASSERT_TRUE(d.Load(&in)) << d.GetRefusal().Text();
        EXPECT_TRUE(spy.samples == g.sensor);
        EXPECT_EQ(d.GetWidth(), info.width);
        EXPECT_EQ(d.GetHeight(), info.height);
    }
}

// What the turned layout must give, worked out from the file's samples:
// each sample placed on the turned grid (W = raw height + raw width / 2
// wide, W - 1 high), the grid demosaiced as a whole, the picture read back
// from the grid at the half-root-two positions (black where they fall
// outside it), then the tone steps with the decoder's clip, power and
// saturation. Counts the pixels whose source lies outside the grid.
// The samples on the turned grid (W = raw height + raw width / 2 wide,
// W - 1 high), 0 where none lands.
std::vector<u16> TurnedGrid(const std::vector<u16>& s, i64 width, i64 height, bool variant)
{
    const i64 fw = width / 2, gw = height + fw, gh = gw - 1;
    std::vector<u16> grid((size_t)(gw * gh), 0);
    for (i64 r = 0; r < height; ++r)
        for (i64 c = 0; c < (variant ? fw : 2 * fw); ++c) {
            const i64 row = variant ? fw - 1 + r / 2 - c : fw - 1 + r - c / 2;
            const i64 col = variant ? (r + 1) / 2 + c : r + (c + 1) / 2;
            if (row >= 0 && row < gh && col >= 0 && col < gw)
                grid[(size_t)(row * gw + col)] = s[(size_t)(r * width + c)];
        }
    return grid;
}

struct sTurnReference {
    std::vector<u64> pixels;
    i64 width = 0, height = 0;
    std::vector<bool> outside;
};

bool TurnReference(const std::vector<u16>& s, i64 width, i64 height, bool variant, const cPictRAF& d,
                   sTurnReference* ref)
{
    const i64 fw = width / 2, gw = height + fw, gh = gw - 1;
    const std::vector<u16> grid = TurnedGrid(s, width, height, variant);
    std::unique_ptr<cBayerFilter> filter;
    if (d.IsXTrans()) {
        filter.reset(CreateXTransFilter());
    } else {
        const u8 cells[4] = {1, 2, 0, 1};
        CfaPattern pattern;
        if (!CfaPatternSet(&pattern, 2, 2, cells))
            return false;
        filter.reset(CreateBayerFilter(pattern));
    }
    if (!filter)
        return false;
    rawtest::Bytes open("x");
    cStreamGuardProgressTarget guard(&open);
    std::vector<u64> turned((size_t)(gw * gh));
    RawDemosaicParams p = {};
    p.raw = grid.data();
    p.out = turned.data();
    p.width = gw;
    p.height = gh;
    p.filter = filter.get();
    p.progress = &guard;
    const double* m = d.Multipliers();
    p.multipliers[0] = m[0];
    p.multipliers[1] = m[1];
    p.multipliers[2] = m[2];
    p.multipliers[3] = m[1];
    p.flipRows = 1;
    p.black = d.Black();
    const RawActiveArea none = {0, 0, 0, 0};
    if (!(d.IsXTrans() ? DemosaicAverage3x3(&p, &none) : Demosaic(&p, &none, nullptr)))
        return false;

    const RawActiveArea& a = d.Margins();
    ref->width = (i64)(fw * 1.4142135623730951) - a.left - a.right;
    ref->height = (i64)(height * 1.4142135623730951) - a.bottom - a.top;
    ref->pixels.assign((size_t)(ref->width * ref->height), 0);
    ref->outside.assign(ref->pixels.size(), false);
    for (i64 y = 0; y < ref->height; ++y)
        for (i64 x = 0; x < ref->width; ++x) {
            const i64 gy = (i64)((a.bottom + y + a.left + x) * 0.7071067811865475 + 0.5);
            const i64 gx = (i64)((ref->height - (a.bottom + y) + a.left + x) * 0.7071067811865475 + 0.5);
            const size_t at = (size_t)(y * ref->width + x);
            if (gy >= 0 && gy < gh && gx >= 0 && gx < gw)
                ref->pixels[at] = turned[(size_t)(gy * gw + gx)];
            else
                ref->outside[at] = true;
        }

    double hi = 1, lo = 1;
    for (int i = 1; i <= 2; ++i) {
        hi = std::max(hi, m[i]);
        lo = std::min(lo, m[i]);
    }
    sRawDevelopment t;
    RawDevelopmentDefaults(&t);
    t.clip = 0.99;
    t.power = 8.0;
    t.saturation = 1.2;
    t.maximumRaw = p.maximumRaw;
    cRawCappedDevelopment development(&t, lo / hi);
    sRefusal why;
    return development.Tone(ref->pixels.data(), (i64)ref->pixels.size(), t, &guard, &why);
}

// The turned layout pixel by pixel, in both rotation variants, with the
// crop margins (the bottom one is the vertical start here) and with the
// X-Trans filter on the turned grid.
TEST(Raf, TurnedLayoutPixels)
{
    struct Case {
        const char* name;
        u32 w, h;
        bool variant;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"first variant, balance", 32, 20, false, {"--model", "Other", "--wb", "300", "256", "420", "256"}},
        {"second variant", 32, 20, true, {"--model", "Other"}},
        {"first variant, odd height", 30, 17, false, {"--model", "Other"}},
        {"left and top margins", 64, 24, false, {"--model", "FinePix S5Pro"}},
        {"second variant, X-Trans, four margins", 200, 24, true, {"--model", "X-T5"}},
    };
    size_t outsideSeen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--road", "rotated"});
        if (c.variant)
            args.push_back("--variant");
        const rawtest::Generated g = rawtest::GenerateWithSensor("raf.py", c.w, c.h, args);
        rawtest::Bytes in(g.bytes);
        cPictRAF d;
        ASSERT_TRUE(d.Load(&in)) << d.GetRefusal().Text();
        ASSERT_TRUE(d.IsRotated());
        sTurnReference ref;
        ASSERT_TRUE(TurnReference(g.sensor, c.w, c.h, c.variant, d, &ref));
        ASSERT_EQ(d.GetWidth(), ref.width);
        ASSERT_EQ(d.GetHeight(), ref.height);
        const u64* got = d.GetPixels64Ptr();
        ASSERT_TRUE(got);
        size_t wrong = 0, outside = 0;
        for (size_t i = 0; i < ref.pixels.size(); ++i) {
            wrong += got[i] != ref.pixels[i];
            if (ref.outside[i]) {
                ++outside;
                EXPECT_EQ(got[i], 0u) << "pixel " << i << " has no source on the grid";
            }
        }
        EXPECT_EQ(wrong, 0u) << "of " << ref.pixels.size();
        outsideSeen += outside;
    }
    // The sizes above turn some pixels back to positions off the grid.
    EXPECT_GT(outsideSeen, 0u);
}

// X-Trans placement: a sensor whose every sample is the level of its
// colour in the 6 x 6 arrangement counted from the first pixel of the
// active area develops to one colour wherever a pixel's 3 x 3 window lies
// inside the area, red above blue above green as the levels are; the
// arrangement started a row or a column off does not.
TEST(Raf, XTransPlacement)
{
    struct Case {
        const char* name;
        const char* model;
        int originX, originY;
        bool flat;
    };
    const Case cases[] = {
        {"X-T4, margins left 1 and top 7", "X-T4", 1, 7, true},
        {"X-T3, margins left 0 and top 6", "X-T3", 0, 6, true},
        {"pattern from the sensor's corner", "X-T4", 0, 0, false},
        {"pattern a column off", "X-T3", 1, 6, false},
        {"pattern a row off", "X-T3", 0, 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const rawtest::Generated g = rawtest::GenerateWithSensor(
            "raf.py", 180, 30,
            {"--road", "tiff16", "--model", c.model, "--levels", "9000", "3000", "6000", "--origin",
             std::to_string(c.originX), std::to_string(c.originY)});
        rawtest::Bytes in(g.bytes);
        cPictRAF d;
        ASSERT_TRUE(d.Load(&in)) << d.GetRefusal().Text();
        ASSERT_TRUE(d.IsXTrans());
        const i64 w = d.GetWidth(), h = d.GetHeight();
        ASSERT_EQ(w, 180 - (i64)d.Margins().left - d.Margins().right);
        ASSERT_GT(h, 2);
        const u64* px = d.GetPixels64Ptr();
        ASSERT_TRUE(px);
        const u64 first = px[w + 1];
        size_t differ = 0;
        for (i64 y = 1; y + 1 < h; ++y)
            for (i64 x = 1; x + 1 < w; ++x)
                differ += px[y * w + x] != first;
        if (c.flat) {
            EXPECT_EQ(differ, 0u);
            const u32 r = (u32)(first >> 32 & 0xFFFF), gr = (u32)(first >> 16 & 0xFFFF), b = (u32)(first & 0xFFFF);
            EXPECT_GT(r, b);
            EXPECT_GT(b, gr);
        } else {
            EXPECT_GT(differ, 0u);
        }
    }
}

TEST(Raf, CompressedData)
{
    for (int bits : {12, 14}) {
        SCOPED_TRACE(bits);
        fujitest::Options o;
        o.bits = bits;
        o.blocks = 2;
        o.roundedWidth = 2 * 768 - 24;
        o.height = 12;
        // Smooth data: 12-bit data is taken as compressed only when it is
        // shorter than packed samples would be.
        o.target = fujitest::Ramp(2 * 768, 12, bits, 3);
        const fujitest::Result r = fujitest::Encode(o);
        if (bits == 12) {
            ASSERT_LT(r.data.size(), (size_t)o.roundedWidth * 12 * 3 / 2);
        } else {
            ASSERT_NE(r.data.size(), (size_t)o.roundedWidth * 12 * 14 / 8);
        }
        kvtest::TempDir dir;
        kvtest::WriteFile(dir.file("data.bin"), r.data);
        std::string err;
        ASSERT_TRUE(rawtest::Generate("raf.py",
                                      {dir.file("in.raf"), dir.file("s.raw"), "--size", std::to_string(o.roundedWidth),
                                       "12", "--road", "data", "--data", dir.file("data.bin"), "--bits",
                                       std::to_string(bits), "--model", "X-T2"},
                                      &err))
            << err;
        rawtest::Bytes in(kvtest::ReadFile(dir.file("in.raf")));
        cPictRAF d;
        rawtest::SensorSpy spy;
        ASSERT_TRUE(d.Load(&in)) << d.GetRefusal().Text();
        EXPECT_TRUE(spy.samples == r.plane);
        EXPECT_TRUE(d.IsXTrans());
        // The bit depth of the stream must be the file's.
        std::string bytes = kvtest::ReadFile(dir.file("in.raf"));
        const size_t at = bytes.find(std::string("\x49\x53\x01\x10", 4));
        ASSERT_NE(at, std::string::npos);
        bytes[at + 4] = (char)(bits == 12 ? 14 : 12);
        rawtest::Bytes bad(bytes);
        EXPECT_FALSE(d.Load(&bad));
    }
}

// dcraw's TIFF of a file (-D: the samples as stored, or the turned grid
// of the turned layout) as u16 values.
std::vector<u16> DcrawSamples(const kvtest::TempDir& dir, const std::string& file)
{
    std::string out, err;
    EXPECT_EQ(
        kvtest::Run({"/bin/sh", "-c",
                     "timeout 120 dcraw -D -4 -T -c \"$1\" > \"$2\" && /usr/bin/python3 -c 'import sys, tifffile; "
                     "sys.stdout.buffer.write(tifffile.imread(sys.argv[1]).astype(\"<u2\").tobytes())' "
                     "\"$2\" > \"$3\"",
                     "sh", file, dir.file("dcraw.tiff"), dir.file("dcraw.raw")},
                    "", &out, &err),
        0)
        << err;
    return rawtest::ReadU16(dir.file("dcraw.raw"));
}

// LibRaw's unprocessed_raw PGM of a file (the samples before any turn).
std::vector<u16> LibRawSamples(const std::string& file, u32* w, u32* h)
{
    std::string out, err;
    remove((file + ".pgm").c_str());
    EXPECT_EQ(kvtest::Run({"timeout", "120", "unprocessed_raw", file}, "", &out, &err), 0) << err;
    std::vector<u16> samples;
    *w = *h = 0;
    EXPECT_TRUE(rawtest::ReadPgm16(kvtest::ReadFile(file + ".pgm"), w, h, &samples)) << "LibRaw refused the file";
    return samples;
}

// dcraw and LibRaw read what the generator and the test encoder wrote.
// They want the make and model in a preview's Exif block, whose byte order
// they take for 16-bit samples (little-endian here), and LibRaw the
// X-Trans colours in a directory record, which the decoder skips. LibRaw
// sizes packed samples of X-Trans models by a camera table of its own, so
// the packed files name a 2 x 2 model. dcraw -D gives the turned layout as
// its turned grid; neither reads the 12-bit packings, the second turn
// variant as the generator writes it, or dcraw compressed data.
TEST(Raf, OutsideReadersAgree)
{
    KV_REQUIRE_PEER("dcraw");
    KV_REQUIRE_PEER("unprocessed_raw");
    KV_REQUIRE_PEER("exiftool");
    KV_REQUIRE_PEER("convert-im6.q16");
    kvtest::TempDir dir;
    std::string out, err;
    for (const char* model : {"X-T3", "X-A3", "FinePix S5Pro"}) {
        const std::string jpeg = dir.file(std::string(model) + ".jpg");
        ASSERT_EQ(kvtest::Run({"convert-im6.q16", "-size", "32x16", "gradient:red-blue", jpeg}, "", &out, &err), 0)
            << err;
        ASSERT_EQ(kvtest::Run({"exiftool", "-q", "-overwrite_original", "-JFIF:all=", "-ExifByteOrder=II",
                               "-Make=FUJIFILM", std::string("-Model=") + model, jpeg},
                              "", &out, &err),
                  0)
            << err;
    }
    struct Case {
        const char* name;
        const char* road;
        int bits; // compressed data of this depth (0: the road's samples)
        const char* model;
        bool dcraw;
    };
    const Case cases[] = {
        {"plain 16-bit block", "plain16", 0, "X-A3", true}, {"TIFF 16-bit", "tiff16", 0, "X-A3", true},
        {"TIFF 14-bit", "tiff14", 0, "X-A3", false},        {"compressed 12-bit", "data", 12, "X-T3", false},
        {"compressed 14-bit", "data", 14, "X-T3", false},   {"turned layout", "rotated", 0, "FinePix S5Pro", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        u32 w = 96, h = 48;
        std::vector<std::string> args = {"--road", c.road};
        std::vector<u16> want;
        if (c.bits) {
            fujitest::Options o;
            o.bits = c.bits;
            o.blocks = 2;
            o.roundedWidth = w = 2 * 768 - 24;
            o.height = h = 12;
            o.target = fujitest::Ramp(2 * 768, 12, c.bits, 5);
            const fujitest::Result r = fujitest::Encode(o);
            want = r.plane;
            kvtest::WriteFile(dir.file("data.bin"), r.data);
            args.insert(args.end(), {"--data", dir.file("data.bin"), "--bits", std::to_string(c.bits)});
        }
        args.insert(args.begin(),
                    {dir.file("in.raf"), dir.file("s.raw"), "--size", std::to_string(w), std::to_string(h), "--model",
                     c.model, "--xtrans-record", "--preview", dir.file(std::string(c.model) + ".jpg")});
        ASSERT_TRUE(rawtest::Generate("raf.py", args, &err)) << err;
        if (!c.bits)
            want = rawtest::ReadU16(dir.file("s.raw"));
        rawtest::Bytes in(kvtest::ReadFile(dir.file("in.raf")));
        cPictRAF d;
        rawtest::SensorSpy spy;
        ASSERT_TRUE(d.Load(&in)) << d.GetRefusal().Text();
        EXPECT_TRUE(spy.samples == want);
        u32 pw = 0, ph = 0;
        EXPECT_TRUE(LibRawSamples(dir.file("in.raf"), &pw, &ph) == want) << "LibRaw's samples differ";
        EXPECT_EQ(pw, w);
        EXPECT_EQ(ph, h);
        if (c.dcraw) {
            const bool turned = std::string(c.road) == "rotated";
            EXPECT_TRUE(DcrawSamples(dir, dir.file("in.raf")) == (turned ? TurnedGrid(want, w, h, false) : want))
                << "dcraw's samples differ";
        }
    }
}

// Damaged files end with a reason: cuts at many lengths, a directory count
// of 2^32 - 1, sections past the end, margins larger than the sensor.
TEST(Raf, DamagedFiles)
{
    const rawtest::Generated g = rawtest::GenerateWithSensor("raf.py", 36, 10, {"--road", "tiff14", "--nest"});
    for (size_t cut = 0; cut < g.bytes.size(); cut += (cut < 300 ? 7 : 61)) {
        rawtest::Bytes in(g.bytes.substr(0, cut));
        cPictRAF d;
        EXPECT_FALSE(d.Load(&in)) << cut;
        EXPECT_TRUE(d.GetRefusal().Refused()) << cut;
    }
    const u32 dirAt = LoadBE32((const u8*)g.bytes.data() + 92);
    struct Case {
        const char* name;
        size_t at;
        u32 value;
        i32 code;
    };
    const Case cases[] = {
        {"directory count 2^32 - 1", dirAt, 0xFFFFFFFFu, kRafBadDirectory},
        {"directory count 0", dirAt, 0, kRafBadDirectory},
        {"data offset past the end", 100, 0x7FFFFFF0u, kRafBadSections},
        {"data length past the end", 104, 0xFFFFFFF0u, kRafBadSections},
        {"directory offset 0", 92, 0, kRafBadSections},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string b = g.bytes;
        StoreBE32((u8*)&b[c.at], c.value);
        rawtest::Bytes in(b);
        cPictRAF d;
        EXPECT_FALSE(d.Load(&in));
        EXPECT_EQ(d.GetRefusal().code, c.code) << d.GetRefusal().Text();
    }
    // A fuzzing finding: a sensor of 157286400 samples over a data block of
    // a few bytes is refused before the array for it is made.
    {
        rawtest::Bytes in(kvtest::ReadFile(rawtest::DataDir() + "/raf-findings/sensor-beyond-data.raf"));
        cPictRAF d;
        EXPECT_FALSE(d.Load(&in));
        EXPECT_EQ(d.GetRefusal().code, kRafShortData) << d.GetRefusal().Text();
        EXPECT_STREQ(d.GetRefusal().Text(), "the sensor data is too short for the sensor");
    }
    // A fuzzing finding: a turned layout of 12 x 12 samples whose raw
    // height of 8704 made an 8713 x 8712 grid, demosaiced and turned back.
    {
        rawtest::Bytes in(kvtest::ReadFile(rawtest::DataDir() + "/raf-findings/raw-height-beyond-sensor.raf"));
        cPictRAF d;
        EXPECT_FALSE(d.Load(&in));
        EXPECT_EQ(d.GetRefusal().code, kRafRawBeyondSensor) << d.GetRefusal().Text();
    }
    const rawtest::Generated small = rawtest::GenerateWithSensor("raf.py", 36, 10, {"--model", "X-T4"});
    rawtest::Bytes in(small.bytes);
    cPictRAF d;
    EXPECT_FALSE(d.Load(&in));
    EXPECT_EQ(d.GetRefusal().code, kRafBadMargins);
}

TEST(Raf, EmbeddedPreview)
{
    kvtest::TempDir dir;
    std::string out, err;
    ASSERT_EQ(
        kvtest::Run({"convert-im6.q16", "-size", "24x16", "gradient:red-blue", dir.file("p.jpg")}, "", &out, &err), 0)
        << err;
    const rawtest::Generated g = rawtest::GenerateWithSensor("raf.py", 36, 10, {"--preview", dir.file("p.jpg")});
    rawtest::Bytes in(g.bytes);
    cPictRAF d;
    PictHeaderInfo info = {};
    ASSERT_TRUE(d.ReadHeader(&in, &info));
    EXPECT_TRUE(info.hasEmbeddedPreview);
    cPictDummy preview;
    i64 w = 100, h = 100;
    in.Seek(0);
    ASSERT_TRUE(d.LoadEmbeddedPreview(&in, &preview, &w, &h)) << d.GetRefusal().Text();
    EXPECT_EQ(preview.GetWidth(), 24);
    const rawtest::Generated none = rawtest::GenerateWithSensor("raf.py", 36, 10, {});
    rawtest::Bytes in2(none.bytes);
    EXPECT_FALSE(d.LoadEmbeddedPreview(&in2, &preview, &w, &h));
    EXPECT_EQ(d.GetRefusal().code, kRafNoPreview);
}

} // namespace
