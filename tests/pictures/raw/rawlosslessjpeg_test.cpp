// cRAWLosslessJpeg over files from tests/data/pictures/raw/ljpeg.py, which
// lays the JPEG samples into the raw array by its own arithmetic: plain,
// sliced and interleaved layouts, four-component rows, the three-channel
// modes, restarts, and the layouts refused before anything is divided.
#include "rawtest.h"

#include "pictures/jpeg/rawlosslessjpeg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

// The raw array is w by h, while the JPEG frame is x by y with its own number of components, so
// both sizes are needed: 20 positions of 2 components fill a raw row of 40. sampling may not be
// null, as its first character is read in each case.
struct LayoutCase {
    const char* name;
    u32 w, h, x, y, components, precision;
    u32 slices[3]; // count, width, last width (count 0: none)
    u32 rowOrder;
    const char* sampling; // "", "422" or "420"
    u32 restart;
};

// In the sliced cases count times width plus last width gives the samples of one raw row: 2 * 16 +
// 18 = 50 for a width of 50. The 4:2:2 cases have two samples for a raw column (2 * 16 + 16 = 48
// for 24) and the 4:2:0 cases three (2 * 24 + 24 = 72 for 24).
const LayoutCase kLayouts[] = {
    {"one component", 37, 11, 37, 11, 1, 12, {0, 0, 0}, 0, "", 0},
    {"two components alternate in a row", 40, 9, 20, 9, 2, 14, {0, 0, 0}, 0, "", 0},
    {"four components fill two rows", 24, 10, 12, 5, 4, 12, {0, 0, 0}, 0, "", 0},
    {"four components at a quarter width", 24, 6, 6, 6, 4, 10, {0, 0, 0}, 0, "", 0},
    {"four components at the raw width", 16, 12, 16, 3, 4, 12, {0, 0, 0}, 0, "", 0},
    {"slices", 50, 8, 25, 8, 2, 12, {2, 16, 18}, 0, "", 0},
    {"slices with the last one narrow", 34, 7, 17, 7, 2, 12, {3, 10, 4}, 0, "", 0},
    {"row order 1", 20, 9, 20, 9, 1, 12, {0, 0, 0}, 1, "", 0},
    {"row order 1, two components", 30, 8, 15, 8, 2, 16, {0, 0, 0}, 1, "", 0},
    {"sixteen bits with restarts", 32, 12, 16, 12, 2, 16, {0, 0, 0}, 0, "", 3},
    {"rows past the raw height are dropped", 20, 6, 20, 9, 1, 8, {0, 0, 0}, 0, "", 0},
    {"4:2:2 in slices", 24, 6, 24, 6, 3, 15, {2, 16, 16}, 0, "422", 0},
    {"4:2:2 with restarts", 16, 5, 16, 5, 3, 15, {1, 12, 20}, 0, "422", 1},
    {"4:2:0 in slices", 24, 8, 24, 8, 3, 15, {2, 24, 24}, 0, "420", 0},
    {"4:2:0 uneven slices", 16, 6, 16, 6, 3, 15, {2, 12, 24}, 0, "420", 0},
};

std::string Str(u32 v)
{
    return std::to_string(v);
}

// Generates the case into dir; the JPEG bytes and the expected raw array.
bool Make(const LayoutCase& c, const kvtest::TempDir& dir, std::string* jpeg, std::vector<u16>* expect,
          std::string* err)
{
    // The script writes both files into dir, and both are read into memory below, so the results
    // outlive the directory.
    std::vector<std::string> args = {dir.file("in.ljpg"),
                                     dir.file("expect.raw"),
                                     "--raw",
                                     Str(c.w),
                                     Str(c.h),
                                     "--frame",
                                     Str(c.x),
                                     Str(c.y),
                                     "--components",
                                     Str(c.components),
                                     "--precision",
                                     Str(c.precision),
                                     "--row-order",
                                     Str(c.rowOrder),
                                     "--restart",
                                     Str(c.restart)};
    if (c.slices[0])
        args.insert(args.end(), {"--slices", Str(c.slices[0]), Str(c.slices[1]), Str(c.slices[2])});
    if (*c.sampling)
        args.insert(args.end(), {"--sampling", c.sampling});
    if (!rawtest::Generate("ljpeg.py", args, err))
        return false;
    *jpeg = kvtest::ReadFile(dir.file("in.ljpg"));
    *expect = rawtest::ReadU16(dir.file("expect.raw"));
    return true;
}

// SetLayout takes no row order, so rowOrder counts only in a case without slices; the sliced cases
// of the table have 0 there.
void Configure(cRAWLosslessJpeg& d, const LayoutCase& c)
{
    if (c.slices[0])
        d.SetLayout(c.w, c.h, c.slices[0], c.slices[1], c.slices[2]);
    else
        d.SetSlices(c.w, c.h, c.rowOrder);
}

TEST(RawLosslessJpeg, LayoutsMatchTheGenerator)
{
    RAW_REQUIRE_NUMPY();
    kvtest::TempDir dir;
    for (const LayoutCase& c : kLayouts) {
        SCOPED_TRACE(c.name);
        std::string jpeg, err;
        std::vector<u16> expect;
        ASSERT_TRUE(Make(c, dir, &jpeg, &expect, &err)) << err;
        cRAWLosslessJpeg d;
        Configure(d, c);
        rawtest::Bytes in(jpeg);
        ASSERT_TRUE(d.Load(&in)) << d.GetRefusal().Text();
        u32 mode = 9, precision = 0;
        d.GetSliceInfo(&mode, &precision);
        EXPECT_EQ(precision, c.precision);
        EXPECT_EQ(mode, *c.sampling == 0       ? kRawLjpegModeSamples
                        : c.sampling[2] == '2' ? kRawLjpegMode422
                                               : kRawLjpegMode420);
        // The picture size is that of the JPEG frame, not of the raw array: 20 by 9 for the case
        // of 40 by 9 with two components.
        EXPECT_EQ(d.GetWidth(), c.x);
        EXPECT_EQ(d.GetHeight(), c.y);
        EXPECT_EQ(d.GetPixels32Ptr(), nullptr);
        EXPECT_EQ(d.GetPixels64Ptr(), nullptr);
        _typebuf<u8> record;
        // The target starts with bytes of its own, so the exact count checked at the end shows
        // that a take replaces earlier contents.
        ASSERT_TRUE(record.ResizeByteBuffer(3));
        ASSERT_TRUE(d.TakeBuffer(&record));
        EXPECT_EQ(d.GetRawBuffer()->data, nullptr);
        EXPECT_FALSE(d.TakeBuffer(&record)) << "a second take finds nothing";
        rawtest::Bytes again(jpeg);
        ASSERT_TRUE(d.Load(&again)) << "the layout persists";
        ASSERT_TRUE(d.TakeBuffer(&record));
        ASSERT_EQ((size_t)record.count, expect.size() * 2);
        const u16* got = (const u16*)record.data;
        size_t bad = 0, first = 0;
        // bad++ runs only on a difference and yields 0 just once, so first keeps the earliest
        // index and one message stands for the whole array.
        for (size_t i = 0; i < expect.size(); ++i)
            if (got[i] != expect[i] && bad++ == 0)
                first = i;
        EXPECT_EQ(bad, 0u) << "first difference at value " << first << ": " << got[first] << " for " << expect[first];
    }
}

// The samples of a small generated file and the bytes of its frame header.
struct Made {
    std::string jpeg;
    size_t sof = 0; // offset of the SOF3 marker
};

// Checks with EXPECT_TRUE, since an ASSERT needs a function that returns void. The temporary
// directory may go at the return because Make has copied the files into memory.
Made MakeSimple(const LayoutCase& c)
{
    kvtest::TempDir dir;
    Made m;
    std::vector<u16> expect;
    std::string err;
    EXPECT_TRUE(Make(c, dir, &m.jpeg, &expect, &err)) << err;
    // The offset is that of the 0xFF byte, so sof + 1 is the marker code and sof + 2 starts the
    // segment length.
    m.sof = m.jpeg.find("\xff\xc3");
    return m;
}

// Each call loads with a new object, so no layout or refusal carries over from an earlier case.
// With a count of 0, sw and lw are unused.
bool LoadWith(const std::string& jpeg, u32 w, u32 h, u32 count, u32 sw, u32 lw, std::string* why)
{
    cRAWLosslessJpeg d;
    if (count)
        d.SetLayout(w, h, count, sw, lw);
    else
        d.SetSlices(w, h, 0);
    rawtest::Bytes in(jpeg);
    const bool ok = d.Load(&in);
    *why = d.GetRefusal().Text();
    return ok;
}

TEST(RawLosslessJpeg, RefusedLayoutsGiveReasons)
{
    RAW_REQUIRE_NUMPY();
    const LayoutCase two = {"", 40, 9, 20, 9, 2, 12, {0, 0, 0}, 0, "", 0};
    const LayoutCase four = {"", 24, 10, 12, 5, 4, 12, {0, 0, 0}, 0, "", 0};
    const LayoutCase c420 = {"", 24, 8, 24, 8, 3, 15, {2, 24, 24}, 0, "420", 0};
    const LayoutCase c422 = {"", 24, 6, 24, 6, 3, 15, {2, 16, 16}, 0, "422", 0};
    Made m2 = MakeSimple(two), m4 = MakeSimple(four), m420 = MakeSimple(c420), m422 = MakeSimple(c422);
    // Three components at a precision other than 15.
    std::string three = m422.jpeg;
    // Two marker bytes and two length bytes come first, so byte 4 is the sample precision.
    three[m422.sof + 4] = 12;
    // A subsampled component in one-sample data.
    std::string subsampled = m2.jpeg;
    // After the precision come height and width with two bytes each, the component count at 9 and
    // the first component's id at 10. Byte 11 is its sampling, and 0x21 means 2 across and 1 down.
    subsampled[m2.sof + 11] = 0x21;
    // 65536 * 8193 is one row more than 2^29 positions. The slices 2 * 1500 + 1000 add up to the
    // full 4000, which leaves the short scan as the reason. Four components 12 wide fit raw rows
    // of 24, but rows of 8 are narrower than the frame and rows of 60 are five times as wide. A
    // 4:2:0 slice width of 3 is a single column of three samples.
    struct {
        const char* name;
        const std::string* jpeg;
        u32 w, h, count, sw, lw;
        const char* reason;
    } cases[] = {
        {"no layout", &m2.jpeg, 0, 0, 0, 0, 0, "no raw layout"},
        {"zero height", &m2.jpeg, 40, 0, 0, 0, 0, "no raw layout"},
        {"slice of width 0", &m2.jpeg, 40, 9, 2, 0, 8, "slice of width 0"},
        {"too many positions", &m2.jpeg, 65536, 8193, 0, 0, 0, "too many positions"},
        {"more positions than the scan has bits", &m2.jpeg, 4000, 4000, 0, 0, 0, "too short for the raw layout"},
        {"sliced positions beyond the scan", &m2.jpeg, 4000, 4000, 2, 1500, 1000, "too short for the raw layout"},
        {"three components at 12 bits", &three, 24, 6, 2, 16, 16, "3 or more than 4"},
        {"subsampled one-sample data", &subsampled, 40, 9, 0, 0, 0, "subsampled"},
        {"four components wider than the raw rows", &m4.jpeg, 8, 10, 0, 0, 0, "do not fit"},
        {"four components a fifth of the raw rows", &m4.jpeg, 60, 10, 0, 0, 0, "do not fit"},
        {"three channels without slices", &m422.jpeg, 24, 6, 0, 0, 0, "without slices"},
        {"4:2:2 slices of one sample", &m422.jpeg, 24, 6, 2, 1, 16, "too narrow"},
        {"4:2:0 slices below three samples", &m420.jpeg, 24, 8, 2, 2, 24, "too narrow"},
        {"4:2:0 segment of one column", &m420.jpeg, 24, 8, 2, 3, 24, "too narrow"},
        {"4:2:0 rows past the raw height", &m420.jpeg, 24, 5, 2, 24, 24, "outside the raw height"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_FALSE(LoadWith(*c.jpeg, c.w, c.h, c.count, c.sw, c.lw, &why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
    // The same files load with their own layouts.
    std::string why;
    EXPECT_TRUE(LoadWith(m4.jpeg, 24, 10, 0, 0, 0, &why)) << why;
    EXPECT_TRUE(LoadWith(m420.jpeg, 24, 8, 2, 24, 24, &why)) << why;
}

TEST(RawLosslessJpeg, DctFramesAndCutDataAreRefused)
{
    RAW_REQUIRE_NUMPY();
    const LayoutCase one = {"", 64, 64, 64, 64, 1, 12, {0, 0, 0}, 0, "", 0};
    Made m = MakeSimple(one);
    std::string dct = m.jpeg;
    // 0xC3 marks a lossless frame and 0xC0 a baseline DCT frame; nothing else in the file changes.
    dct[m.sof + 1] = (char)0xC0;
    std::string why;
    EXPECT_FALSE(LoadWith(dct, 64, 64, 0, 0, 0, &why));
    EXPECT_NE(why.find("not lossless"), std::string::npos) << why;
    // The cuts drop the last two bytes, where a JPEG has its end marker, then half the file, then
    // all that follows the first headers. The layout is right each time, so the missing data
    // causes the refusal.
    for (size_t cut : {m.jpeg.size() - 2, m.jpeg.size() / 2, m.sof + 40}) {
        cRAWLosslessJpeg d;
        d.SetSlices(64, 64, 0);
        rawtest::Bytes in(m.jpeg.substr(0, cut));
        EXPECT_FALSE(d.Load(&in)) << cut;
        EXPECT_TRUE(d.GetRefusal().Refused());
    }
    // The header reads without a layout (its frame is all it needs).
    cRAWLosslessJpeg d;
    rawtest::Bytes in(m.jpeg);
    PictHeaderInfo info = {};
    EXPECT_TRUE(d.ReadHeader(&in, &info));
    EXPECT_EQ(info.width, 64);
    EXPECT_EQ(info.height, 64);
}

// Samples no JPEG row reaches are 0, also when the object held a larger
// array before.
TEST(RawLosslessJpeg, UnreachedSamplesAreZero)
{
    RAW_REQUIRE_NUMPY();
    const LayoutCase small = {"", 10, 4, 10, 4, 1, 12, {0, 0, 0}, 0, "", 0};
    Made m = MakeSimple(small);
    cRAWLosslessJpeg d;
    // The raw array has 9 rows of 10 but the frame only 4, so rows 4 to 8 get no sample.
    d.SetSlices(10, 9, 0);
    rawtest::Bytes in(m.jpeg);
    ASSERT_TRUE(d.Load(&in));
    const _typebuf<u8>* raw = d.GetRawBuffer();
    ASSERT_EQ(raw->count, 10 * 9 * 2);
    const u16* s = (const u16*)raw->data;
    // The 4 rows of 10 end at index 39, and the array ends at 9 * 10 = 90.
    for (int i = 40; i < 90; ++i)
        ASSERT_EQ(s[i], 0) << i;
}

} // namespace

namespace {

// The generator's coding is T.81's for one component: an outside lossless
// decoder reads its file as the raw array it expects.
TEST(RawLosslessJpeg, GeneratorAgreesWithAnOutsideDecoder)
{
    RAW_REQUIRE_NUMPY();
    KV_REQUIRE_PEER("jpeg");
    kvtest::TempDir dir;
    const LayoutCase c = {"", 37, 11, 37, 11, 1, 12, {0, 0, 0}, 0, "", 2};
    std::string jpeg, err;
    std::vector<u16> expect;
    ASSERT_TRUE(Make(c, dir, &jpeg, &expect, &err)) << err;
    std::string out;
    ASSERT_EQ(kvtest::Run({"jpeg", dir.file("in.ljpg"), dir.file("out.pgm")}, "", &out), 0);
    const std::string pgm = kvtest::ReadFile(dir.file("out.pgm"));
    unsigned w = 0, h = 0, maxval = 0;
    int n = 0;
    // %n does not add to the result of sscanf, hence 3 and not 4; n becomes the offset just past
    // maxval.
    ASSERT_EQ(sscanf(pgm.c_str(), "P5 %u %u %u%n", &w, &h, &maxval, &n), 3);
    ASSERT_EQ(w * h, expect.size());
    for (size_t i = 0; i < expect.size(); ++i) {
        // One whitespace byte follows maxval, so the samples start at n + 1. They come high byte
        // first, and the u8 casts keep a char of 0x80 or more from turning negative.
        const u16 v = (u16)((u8)pgm[n + 1 + 2 * i] << 8 | (u8)pgm[n + 2 + 2 * i]);
        ASSERT_EQ(v, expect[i]) << i;
    }
    cRAWLosslessJpeg d;
    d.SetSlices(37, 11, 0);
    rawtest::Bytes in(jpeg);
    ASSERT_TRUE(d.Load(&in));
    EXPECT_EQ(memcmp(d.GetRawBuffer()->data, expect.data(), expect.size() * 2), 0);
}

} // namespace
