// The X3F decoder on files of tests/data/pictures/raw/x3f.py: formats 5
// and 30 must decode to the generator's values before development (file
// rows from the top of the picture down) and develop with the family's
// tone steps; the preview choice follows pixel counts; other formats show
// the largest preview; damaged files end with a reason.
#include "rawtest.h"

#include "base/byteorder.h"
#include "pictures/jpeg/pictjpeg.h"
#include "pictures/probe.h"
#include "pictures/raw/fittedpreview.h"
#include "pictures/raw/rawfamily.h"
#include "pictures/raw/x3f.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

struct Made {
    std::string file;
    // Red, green, blue per pixel, rows from the top.
    std::vector<u16> expected;
};

Made Make(const kvtest::TempDir& dir, u32 w, u32 h, const std::vector<std::string>& extra)
{
    const rawtest::Made m = rawtest::Make({"x3f.py", "in.x3f", "--size", nullptr}, dir, extra, w, h);
    return {m.file, m.sensor};
}

// A JPEG of w x h from ImageMagick, its path.
std::string Jpeg(const kvtest::TempDir& dir, const std::string& name, int w, int h, const char* colours)
{
    const std::string path = dir.file(name);
    std::string out, err;
    EXPECT_EQ(kvtest::Run({"convert-im6.q16", "-size", std::to_string(w) + "x" + std::to_string(h),
                           std::string("gradient:") + colours, path},
                          "", &out, &err),
              0)
        << err;
    return path;
}

// The expected values as the 64-bit buffer holds them: rows bottom-up,
// blue in the low bits, alpha 65535.
std::vector<u64> AsBuffer(const std::vector<u16>& rgb, u32 w, u32 h)
{
    std::vector<u64> px((size_t)w * h);
    for (u32 r = 0; r < h; ++r)
        for (u32 c = 0; c < w; ++c) {
            const u16* v = &rgb[3 * ((size_t)r * w + c)];
            px[(size_t)(h - 1 - r) * w + c] = (u64)0xFFFF << 48 | (u64)v[0] << 32 | (u64)v[1] << 16 | v[2];
        }
    return px;
}

// The tone steps of the family over decoded pixels (histogram of 4096
// bins, levels at 0.999, gamma 2.2, no saturation).
std::vector<u64> Developed(std::vector<u64> px)
{
    sRawDevelopment d;
    RawDevelopmentDefaults(&d);
    cRawDevelopment steps;
    rawtest::Bytes open("x");
    cStreamGuardProgressTarget guard(&open);
    sRefusal why;
    EXPECT_TRUE(steps.Tone(px.data(), (i64)px.size(), d, &guard, &why)) << why.Text();
    return px;
}

std::vector<u64> Pixels(cPictBase* p)
{
    const u64* px = p->GetPixels64Ptr();
    if (!px)
        return {};
    return std::vector<u64>(px, px + p->GetWidth() * p->GetHeight());
}

// The directory of a generated file: its offset, and where entry i lies.
u32 DirectoryAt(const std::string& f)
{
    return LoadLE32((const u8*)f.data() + f.size() - 4);
}
u32 EntryAt(const std::string& f, u32 i)
{
    return DirectoryAt(f) + 12 + 12 * i;
}
// Where the image section header of entry i begins.
u32 SectionAt(const std::string& f, u32 i)
{
    return LoadLE32((const u8*)f.data() + EntryAt(f, i));
}

TEST(X3f, RawDataAsWritten)
{
    struct Case {
        const char* name;
        u32 w, h;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"format 30", 37, 12, {}},
        {"format 30, one column", 1, 5, {}},
        {"format 30, every code of 8 bits",
         9,
         4,
         {"--lengths", "4", "4", "4", "4", "4", "4", "4", "4", "4", "4", "4", "4", "4"}},
        {"format 30, a position no code covers ends the green plane", 20, 6, {"--no-code-at", "1", "2", "7"}},
        {"format 30, no code covers the first position of red", 8, 3, {"--no-code-at", "0", "0", "0"}},
        {"format 5", 33, 10, {"--format", "5"}},
        {"format 5, sums above 65535", 40, 6, {"--format", "5", "--table-range", "20000", "32767"}},
        {"format 5, negative sums", 40, 6, {"--format", "5", "--table-range", "-32768", "300"}},
        {"the last raw section counts; others skipped", 16, 7, {"--second-raw", "--other-entry", "--short-preview"}},
        {"raw section of type 1 listed first", 12, 5, {"--raw-type", "1", "--raw-at", "0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir dir;
        Made m = Make(dir, c.w, c.h, c.args);
        ASSERT_EQ(m.expected.size(), (size_t)3 * c.w * c.h);
        rawtest::Bytes in(m.file);
        PictHeaderInfo info = {};
        std::unique_ptr<cPictBase> probed(OpenPictByProbing(&in, &info));
        ASSERT_TRUE(probed) << ThreadRefusal().Text();
        EXPECT_EQ(probed->GetFormatId(), kPictFormatX3F);
        EXPECT_EQ(info.width, c.w);
        EXPECT_EQ(info.height, c.h);
        EXPECT_EQ(info.hasEmbeddedPreview, 0);

        const std::vector<u64> want = AsBuffer(m.expected, c.w, c.h);
        cPictX3F raw;
        ASSERT_TRUE(raw.DecodeRaw(&in)) << raw.GetRefusal().Text();
        ASSERT_EQ(raw.GetWidth(), c.w);
        ASSERT_EQ(raw.GetHeight(), c.h);
        EXPECT_TRUE(raw.Is16Bit());
        const std::vector<u64> got = Pixels(&raw);
        size_t bad = 0;
        for (size_t i = 0; i < want.size(); ++i)
            bad += got[i] != want[i];
        EXPECT_EQ(bad, 0u);

        in.Seek(0);
        ASSERT_TRUE(probed->Load(&in)) << probed->GetRefusal().Text();
        EXPECT_TRUE(probed->Is16Bit());
        EXPECT_TRUE(Pixels(probed.get()) == Developed(want)) << "development differs";
    }
}

// A raw section at the end of the file whose blue plane is cut: the
// reader takes the directory offset's bytes as the plane's last bits, and
// where the data ends (at a look-up, which needs all of its 8 bits, or at
// a symbol's bits) the rest of the plane decodes with difference 0. The
// cut grows until both kinds of end were seen.
TEST(X3f, DataEndingInsideTheLastPlane)
{
    kvtest::TempDir dir;
    bool atSymbol = false, atBits = false;
    for (int cut = 0; cut < 60 && !(atSymbol && atBits); ++cut) {
        SCOPED_TRACE("cut " + std::to_string(cut));
        std::string out, err;
        ASSERT_EQ(kvtest::Run({"/usr/bin/python3",
                               rawtest::DataDir() + "/x3f.py",
                               dir.file("in.x3f"),
                               dir.file("expected.raw"),
                               "--size",
                               "8",
                               "2",
                               "--end-in-plane",
                               std::to_string(cut),
                               "--lengths",
                               "4",
                               "4",
                               "4",
                               "4",
                               "4",
                               "4",
                               "4",
                               "4",
                               "4",
                               "4",
                               "4",
                               "4",
                               "3"},
                              "", &out, &err),
                  0)
            << err;
        atSymbol = atSymbol || out == "blue plane ends: symbol\n";
        atBits = atBits || out == "blue plane ends: extra\n";
        rawtest::Bytes in(kvtest::ReadFile(dir.file("in.x3f")));
        cPictX3F x;
        ASSERT_TRUE(x.DecodeRaw(&in)) << x.GetRefusal().Text();
        EXPECT_TRUE(Pixels(&x) == AsBuffer(rawtest::ReadU16(dir.file("expected.raw")), 8, 2));
    }
    EXPECT_TRUE(atSymbol);
    EXPECT_TRUE(atBits);
}

// Rows: the file's first row is the top of the picture, the last row of
// the bottom-up buffer. A run of symbol 0 keeps the running values, so a
// plane of nothing else stays at the predictors' start of 512.
TEST(X3f, RowPlacementAndRepeats)
{
    kvtest::TempDir dir;
    {
        Made m = Make(dir, 6, 4, {"--symbols", "0"});
        rawtest::Bytes in(m.file);
        cPictX3F x;
        ASSERT_TRUE(x.DecodeRaw(&in)) << x.GetRefusal().Text();
        for (u64 p : Pixels(&x))
            EXPECT_EQ(p, 0xFFFF020002000200ull);
    }
    Made m = Make(dir, 5, 3, {"--format", "5"});
    rawtest::Bytes in(m.file);
    cPictX3F x;
    ASSERT_TRUE(x.DecodeRaw(&in));
    const u64* px = x.GetPixels64Ptr();
    for (u32 c = 0; c < 5; ++c) {
        EXPECT_EQ(px[2 * 5 + c] >> 32 & 0xFFFF, m.expected[3 * c]) << "top row, column " << c;
        EXPECT_EQ(px[c] & 0xFFFF, m.expected[3 * (2 * 5 + c) + 2]) << "bottom row, column " << c;
    }
}

// Format 5 by hand: table value 30000 at index 1 and -7 at index 2; the
// red sums 30000, 60000, 90000 and 120000 keep their low 16 bits, the
// blue ones below 0 give 0 and climb back.
TEST(X3f, TableSumsWrapAndClampAtZero)
{
    kvtest::TempDir dir;
    Made m = Make(dir, 4, 1, {"--format", "5"});
    std::string f = m.file;
    const u32 data = SectionAt(f, 0) + 28;
    u8* p = (u8*)&f[data];
    memset(p, 0, 2048);
    StoreLE16(p + 2, 30000);
    StoreLE16(p + 4, (u16)(i16)-7);
    StoreLE16(p + 6, 5);
    // Blue indices 2, 2, 3, 3 (sums -7, -14, -9, -4); green 3 each; red 1.
    const u32 blue[4] = {2, 2, 3, 3};
    for (u32 c = 0; c < 4; ++c)
        StoreLE32(p + 2048 + 4 * c, blue[c] | 3u << 10 | 1u << 20);
    rawtest::Bytes in(f);
    cPictX3F x;
    ASSERT_TRUE(x.DecodeRaw(&in)) << x.GetRefusal().Text();
    const u64* px = x.GetPixels64Ptr();
    const u32 red[4] = {30000, 60000, 90000 & 0xFFFF, 120000 & 0xFFFF};
    for (u32 c = 0; c < 4; ++c) {
        EXPECT_EQ(px[c] >> 32 & 0xFFFF, red[c]) << c;
        EXPECT_EQ(px[c] >> 16 & 0xFFFF, 5 * (c + 1)) << c;
        EXPECT_EQ(px[c] & 0xFFFF, 0u) << c;
    }
}

// Which preview answers a maximum size: the one of exactly that many
// pixels (the first listed of equal counts), else the largest below, else
// the largest of all, scaled to fit.
TEST(X3f, PreviewChoice)
{
    KV_REQUIRE_PEER("convert-im6.q16");
    kvtest::TempDir dir;
    const std::string big = Jpeg(dir, "big.jpg", 64, 48, "red-blue");
    const std::string wide = Jpeg(dir, "wide.jpg", 32, 24, "green-yellow");
    const std::string tall = Jpeg(dir, "tall.jpg", 24, 32, "white-black");
    const std::string small = Jpeg(dir, "small.jpg", 16, 12, "blue-red");
    struct Case {
        const char* name;
        bool tallFirst;
        const i64* maxW;
        const i64* maxH;
        i64 w, h;
    };
    const i64 k32 = 32, k24 = 24, k40 = 40, k30 = 30, k10 = 10, k100 = 100, k16 = 16;
    const Case cases[] = {
        {"no maxima: the largest", false, nullptr, nullptr, 64, 48},
        {"exact count, wide listed first", false, &k32, &k24, 32, 24},
        {"exact count, tall listed first, then fitted", true, &k32, &k24, 18, 24},
        {"the largest below", false, &k40, &k30, 32, 24},
        {"every preview larger: the largest, scaled", false, &k10, &k10, 10, 8},
        {"a width alone: the largest", false, &k100, nullptr, 64, 48},
        {"a height alone, scaled", false, nullptr, &k16, 21, 16},
        {"the smallest exactly", false, &k16, &k16, 16, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--preview", small, "16", "12", "--preview", big, "64", "48"};
        const std::vector<std::string> pair = {"--preview", wide, "32", "24", "--preview", tall, "24", "32"};
        std::vector<std::string> ordered = pair;
        if (c.tallFirst)
            ordered = {"--preview", tall, "24", "32", "--preview", wide, "32", "24"};
        args.insert(args.end(), ordered.begin(), ordered.end());
        Made m = Make(dir, 8, 4, args);
        rawtest::Bytes in(m.file);
        cPictX3F x;
        PictHeaderInfo info = {};
        ASSERT_TRUE(x.ReadHeader(&in, &info));
        EXPECT_EQ(info.hasEmbeddedPreview, 1);
        EXPECT_EQ(x.Previews().Last()->key, 64u * 48u);
        cPictDummy preview;
        ASSERT_TRUE(x.LoadEmbeddedPreview(&in, &preview, (i64*)c.maxW, (i64*)c.maxH)) << x.GetRefusal().Text();
        EXPECT_EQ(preview.GetWidth(), c.w);
        EXPECT_EQ(preview.GetHeight(), c.h);
        EXPECT_FALSE(preview.Is16Bit());
    }
}

// A raw format other than 5 and 30: the header reports the largest
// preview and Load gives it, 8-bit, as the JPEG decoder decodes it;
// without previews the file does not load.
TEST(X3f, OtherFormatShowsTheLargestPreview)
{
    KV_REQUIRE_PEER("convert-im6.q16");
    kvtest::TempDir dir;
    const std::string big = Jpeg(dir, "big.jpg", 40, 30, "red-blue");
    const std::string small = Jpeg(dir, "small.jpg", 20, 10, "green-white");
    Made m = Make(dir, 16, 8, {"--format", "35", "--preview", big, "40", "30", "--preview", small, "20", "10"});
    rawtest::Bytes in(m.file);
    PictHeaderInfo info = {};
    std::unique_ptr<cPictBase> probed(OpenPictByProbing(&in, &info));
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->GetFormatId(), kPictFormatX3F);
    EXPECT_EQ(info.width, 40);
    EXPECT_EQ(info.height, 30);
    EXPECT_EQ(info.hasEmbeddedPreview, 1);
    in.Seek(0);
    ASSERT_TRUE(probed->Load(&in)) << probed->GetRefusal().Text();
    EXPECT_FALSE(probed->Is16Bit());
    ASSERT_EQ(probed->GetWidth(), 40);
    ASSERT_EQ(probed->GetHeight(), 30);
    rawtest::Bytes jpegIn(kvtest::ReadFile(big));
    cPictJPEG jpeg;
    ASSERT_TRUE(jpeg.Load(&jpegIn));
    EXPECT_EQ(memcmp(jpeg.GetPixels32Ptr(), probed->GetPixels32Ptr(), 40 * 30 * 4), 0);
    cPictX3F raw;
    EXPECT_FALSE(raw.DecodeRaw(&in));
    EXPECT_EQ(raw.GetRefusal().code, kX3fBadFormat);

    Made none = Make(dir, 16, 8, {"--format", "35"});
    rawtest::Bytes noneIn(none.file);
    cPictX3F x;
    EXPECT_TRUE(x.ReadHeader(&noneIn, nullptr));
    EXPECT_FALSE(x.ReadHeader(&noneIn, &info));
    EXPECT_EQ(x.GetRefusal().code, kX3fNoPreview);
    EXPECT_FALSE(x.Load(&noneIn));
    EXPECT_EQ(x.GetRefusal().code, kX3fNoPreview);
    cPictDummy preview;
    EXPECT_FALSE(x.LoadEmbeddedPreview(&noneIn, &preview, nullptr, nullptr));
    EXPECT_EQ(x.GetRefusal().code, kX3fNoPreview);
    std::unique_ptr<cPictBase> fails(OpenPictByProbing(&noneIn, nullptr));
    EXPECT_FALSE(fails);
}

// One object used on two files answers from the second file alone: the
// previews of the first are forgotten.
TEST(X3f, EveryOperationParsesAfresh)
{
    KV_REQUIRE_PEER("convert-im6.q16");
    kvtest::TempDir dir;
    const std::string big = Jpeg(dir, "big.jpg", 48, 32, "red-blue");
    const std::string small = Jpeg(dir, "small.jpg", 12, 8, "green-white");
    const Made first = Make(dir, 8, 4, {"--preview", big, "48", "32"});
    const Made second = Make(dir, 10, 6, {"--format", "5", "--preview", small, "12", "8"});
    cPictX3F x;
    rawtest::Bytes a(first.file), b(second.file);
    cPictDummy preview;
    ASSERT_TRUE(x.LoadEmbeddedPreview(&a, &preview, nullptr, nullptr));
    EXPECT_EQ(preview.GetWidth(), 48);
    ASSERT_TRUE(x.LoadEmbeddedPreview(&b, &preview, nullptr, nullptr));
    EXPECT_EQ(preview.GetWidth(), 12);
    EXPECT_EQ(preview.GetHeight(), 8);
    PictHeaderInfo info = {};
    ASSERT_TRUE(x.ReadHeader(&b, &info));
    EXPECT_EQ(info.width, 10);
    EXPECT_EQ(x.RawFormat(), 5u);
    i32 count = 0;
    for (auto* n = x.Previews().First(); n; n = x.Previews().Next(n))
        ++count;
    EXPECT_EQ(count, 1);
    ASSERT_TRUE(x.Load(&b));
    EXPECT_EQ(x.GetWidth(), 10);
    EXPECT_TRUE(x.Is16Bit());
}

TEST(X3f, DamagedFilesRefused)
{
    kvtest::TempDir dir;
    const Made m = Make(dir, 12, 6, {"--other-entry"});
    const Made m5 = Make(dir, 12, 6, {"--format", "5"});
    const u32 size = (u32)m.file.size();
    const u32 raw = SectionAt(m.file, 0);
    struct Case {
        const char* name;
        const std::string* file;
        u32 at;
        u32 value;
        i32 code;
    };
    const Case cases[] = {
        {"signature", &m.file, 0, 0x62564F46 ^ 0x20, kPictNotThisFormat},
        {"directory offset 39", &m.file, size - 4, 39, kX3fBadDirectoryOffset},
        {"directory offset at the last word", &m.file, size - 4, size - 4, kX3fBadDirectoryOffset},
        {"directory offset 2^32 - 1", &m.file, size - 4, 0xFFFFFFFFu, kX3fBadDirectoryOffset},
        {"no SECd", &m.file, DirectoryAt(m.file), 0x64434553 ^ 0x100, kX3fNoDirectory},
        {"entry count 2^32 - 1", &m.file, DirectoryAt(m.file) + 8, 0xFFFFFFFFu, kX3fBadCount},
        {"entry count one too many", &m.file, DirectoryAt(m.file) + 8, 3, kX3fBadCount},
        {"section offset past the end", &m.file, EntryAt(m.file, 0), size + 100, kX3fOutside},
        {"section length past the end", &m.file, EntryAt(m.file, 0) + 4, 0xFFFFFFF0u, kX3fOutside},
        {"no SECi", &m.file, raw, 0x69434553 ^ 0x100, kX3fNoSection},
        {"raw section of zero size", &m.file, EntryAt(m.file, 0) + 4, 0, kX3fNoRaw},
        {"zero columns", &m.file, raw + 16, 0, kX3fNoRaw},
        {"columns 2^31", &m.file, raw + 16, 0x80000000u, kX3fTooLarge},
        {"rows 2^29", &m.file, raw + 20, 1u << 29, kX3fTooLarge},
        {"more rows than format 5 data", &m5.file, SectionAt(m5.file, 0) + 20, 7, kX3fShortData},
        {"first plane larger than the section", &m.file, raw + 28 + 36, 0x7FFFFFFF, kX3fBadPlane},
        {"last plane past the section", &m.file, raw + 28 + 44, 0xFFFFFFFFu, kX3fBadPlane},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bad = *c.file;
        StoreLE32((u8*)&bad[c.at], c.value);
        rawtest::Bytes in(bad);
        cPictX3F x;
        EXPECT_FALSE(x.Load(&in));
        EXPECT_EQ(x.GetRefusal().code, c.code);
        EXPECT_STRNE(x.GetRefusal().Text(), "");
        EXPECT_EQ(x.GetPixels64Ptr(), nullptr);
        EXPECT_EQ(x.GetPixels32Ptr(), nullptr);
    }
    // A fuzzing finding: a preview recorded 14 million times as tall as
    // wide, whose bytes are no JPEG, asked for with a width alone: its
    // fitted picture of about 900 MB was made before the bytes were read.
    {
        rawtest::Bytes in(kvtest::ReadFile(rawtest::DataDir() + "/x3f-findings/preview-size-beyond-its-jpeg.x3f"));
        cPictX3F x;
        cPictDummy preview;
        i64 side = 16;
        EXPECT_FALSE(x.LoadEmbeddedPreview(&in, &preview, &side, nullptr));
        EXPECT_EQ(x.GetRefusal().code, kRawPreviewNotJpeg) << x.GetRefusal().Text();
        EXPECT_EQ(preview.GetPixels32Ptr(), nullptr);
    }
    // Cut anywhere: the directory offset goes with the end, so every cut
    // refuses.
    for (const Made* f : {&m, &m5})
        for (size_t len = 0; len < f->file.size(); len += 3) {
            rawtest::Bytes in(f->file.substr(0, len));
            cPictX3F x;
            EXPECT_FALSE(x.Load(&in)) << "cut at " << len;
            in.Seek(0);
            EXPECT_FALSE(x.ReadHeader(&in, nullptr)) << "cut at " << len;
        }
}

std::string Kvtool()
{
    return kvtest::BuildDir() + "/tools/kvtool";
}

// kvtool through the probe chain: info gives the format id, the raw size
// and the preview flag; decode writes the developed picture; --sensor
// fails (no colour-filter sensor); thumb, scaled and preview work.
TEST(X3f, Kvtool)
{
    KV_REQUIRE_PEER("convert-im6.q16");
    kvtest::TempDir dir;
    const std::string jpeg = Jpeg(dir, "p.jpg", 40, 20, "red-blue");
    Made m = Make(dir, 24, 10, {"--preview", jpeg, "40", "20"});
    kvtest::WriteFile(dir.file("a.x3f"), m.file);
    std::string out, err;
    ASSERT_EQ(kvtest::Run({Kvtool(), "pict", "info", dir.file("a.x3f")}, "", &out, &err), 0) << err;
    EXPECT_EQ(out, "format 28\nwidth 24\nheight 10\n16bit 1\npages 1\npreview 1\n");
    ASSERT_EQ(kvtest::Run({Kvtool(), "pict", "decode", dir.file("a.x3f"), dir.file("o.pam")}, "", &out, &err), 0)
        << err;
    EXPECT_NE(kvtest::ReadFile(dir.file("o.pam")).find("WIDTH 24\nHEIGHT 10\n"), std::string::npos);
    EXPECT_EQ(
        kvtest::Run({Kvtool(), "pict", "decode", "--sensor", dir.file("s.pgm"), dir.file("a.x3f"), dir.file("o2.pam")},
                    "", &out, &err),
        1);
    EXPECT_NE(err.find("no sensor data"), std::string::npos) << err;
    for (const char* verb : {"thumb", "scaled", "preview"}) {
        SCOPED_TRACE(verb);
        ASSERT_EQ(
            kvtest::Run({Kvtool(), "pict", verb, dir.file("a.x3f"), "20", "20", dir.file("t.pam")}, "", &out, &err), 0)
            << err;
    }
    kvtest::WriteFile(dir.file("bad.x3f"), m.file.substr(0, m.file.size() - 1));
    EXPECT_EQ(kvtest::Run({Kvtool(), "pict", "info", dir.file("bad.x3f")}, "", &out, &err), 1);
}

} // namespace
