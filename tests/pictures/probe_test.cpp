// The probe chain and the loading front ends.
#include "pictest.h"
#include "testsupport.h"

#include "pictures/png.h"
#include "pictures/probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <sstream>

using namespace pictest;

namespace {

// A decoder that accepts everything and whose Load indexes past a buffer.
struct ThrowingDecoder : cPictDummy {
    // Succeeds for whatever the stream holds and reports 10 x 10 with no embedded preview. A null
    // info is allowed, since a caller may want only the yes or no.
    static bool Probe(cFileIOTarget*, PictHeaderInfo* info)
    {
        if (info)
            *info = PictHeaderInfo{10, 10, 0};
        return true;
    }
    // The buffer is never given a size, so index 3 is out of range and the exception comes out of
    // the probe itself, before any Load.
    static bool ThrowingProbe(cFileIOTarget*, PictHeaderInfo*)
    {
        _typebuf<u8> b;
        return b[3] != 0;
    }
    // Forwards to Probe so that reading the header succeeds; in the loading tests the exception
    // can then only come from Load.
    bool ReadHeader(cFileIOTarget* s, PictHeaderInfo* info) override { return Probe(s, info); }
    bool Load(cFileIOTarget*) override
    {
        _typebuf<u32> b;
        b.ResizeByteBuffer(4);
        // Index 4 is past the end whether the 4 above counts bytes (a single u32) or elements (0
        // to 3).
        return b[4] != 0;
    }
    bool CanScaleWhileDecoding() override { return scaling; }
    // The test flips this on a live decoder to send PictLoadPreview first down the
    // scale-while-decoding path and then down the load-and-render path.
    bool scaling = true;
};

// A 32-bit decoder that cannot scale while decoding: a fixed 6 x 3 picture.
struct PlainDecoder : cPictDummy {
    bool ReadHeader(cFileIOTarget*, PictHeaderInfo* info) override
    {
        if (info)
            *info = PictHeaderInfo{6, 3, 0};
        return true;
    }
    // The size must agree with the 6 x 3 that ReadHeader reports. Every pixel is opaque blue, so a
    // rendering at any scale should still give exactly 0xFF0000FF.
    bool Load(cFileIOTarget*) override { return AllocPixels32Filled(6, 3, 0xFF0000FFu); }
};

// A picture whose top rows are red and bottom rows blue.
std::string RedOverBlue(u32 w, u32 h)
{
    PngImage img;
    img.width = w;
    img.height = h;
    img.depth = 8;
    // Colour type 2 is PNG truecolour without alpha, so each pixel below adds exactly three
    // samples, row by row from the top.
    img.colourType = 2;
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) {
            // Integer division puts the middle row of an odd height in the blue half. For a height
            // of 50, rows 0 to 24 are red and rows 25 to 49 are blue.
            bool top = y < h / 2;
            img.samples.insert(img.samples.end(), {top ? 255u : 0u, 0u, top ? 0u : 255u});
        }
    return EncodePng(img);
}

} // namespace

TEST(Probe, ChainOrder)
{
    // The ids are compared position by position, so a format added to the table needs its id
    // inserted at the same place here and the count below raised.
    const i32 order[] = {1,  3,  11, 6,  5,  7,  8, 9,  12, 29, 26, 21, 27, 28, 24, 25, 23,
                         22, 19, 14, 16, 10, 40, 4, 18, 15, 17, 2,  30, 31, 32, 33, 36, 34};
    i32 count = 0;
    const sPictProbeEntry* table = PictProbeTable(&count);
    // This has to stop the test on a mismatch: the loop runs to count, and a larger table would
    // read past the end of order.
    ASSERT_EQ(count, 34);
    // Only the formats built so far have probes; the others refuse.
    const i32 built[] = {kPictFormatJPEG,  kPictFormatPNG,  kPictFormatGIF,   kPictFormatBMP,         kPictFormatDIB,
                         kPictFormatICO,   kPictFormatICNS, kPictFormatTGA,   kPictFormatPCX,         kPictFormatPPM,
                         kPictFormatJBIG2, kPictFormatXPM,  kPictFormatDICOM, kPictFormatDICOMLegacy, kPictFormatTIFF,
                         kPictFormatJ2K,   kPictFormatJP2,  kPictFormatDNG,   kPictFormatMRW,         kPictFormatIIQ,
                         kPictFormatRAF,   kPictFormat3FR,  kPictFormatMOS,   kPictFormatTIFF_EP,     kPictFormatORF,
                         kPictFormatPEF,   kPictFormatCR2,  kPictFormatCRW,   kPictFormatCR3,         kPictFormatARW,
                         kPictFormatSRW,   kPictFormatRWL,  kPictFormatNEF,   kPictFormatX3F};
    for (i32 i = 0; i < count; ++i) {
        EXPECT_EQ(table[i].formatId, order[i]) << i;
        // The comparison works in both directions: a listed format without a probe fails, and so
        // does a probe for a format that is not listed.
        bool isBuilt = std::find(std::begin(built), std::end(built), table[i].formatId) != std::end(built);
        EXPECT_EQ(table[i].probe != nullptr, isBuilt) << i;
    }
}

TEST(Probe, OpensByContent)
{
    std::string png = EncodePng(RandomImage(9, 4, 8, 6, 0, 1));
    BytesTarget stream(png);
    // The preview flag starts at 1 so that the 0 expected below shows that the probe wrote it.
    PictHeaderInfo info = {0, 0, 1};
    cPictBase* d = OpenPictByProbing(&stream, &info);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetFormatId(), kPictFormatPNG);
    EXPECT_EQ(info.width, 9);
    EXPECT_EQ(info.height, 4);
    EXPECT_EQ(info.hasEmbeddedPreview, 0);
    EXPECT_EQ(d->GetPixels32Ptr(), nullptr) << "with an info record nothing is loaded";
    delete d;
    BytesTarget again(png);
    again.pos = 17; // the chain starts from position 0 itself
    d = OpenPictByProbing(&again, nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_NE(d->GetPixels32Ptr(), nullptr);
    delete d;

    // An empty stream, a bare GIF signature, and a PNG cut at 30 bytes. The PNG signature, chunk
    // length, type and IHDR data take 8 + 4 + 4 + 13 = 29 bytes, so the cut falls inside the
    // header's checksum: the size is readable, yet the file must still be refused.
    for (const std::string& bytes : {std::string(), std::string("GIF89a"), png.substr(0, 30)}) {
        BytesTarget s(bytes);
        // Starting from non-zero values shows that a failed open clears the caller's record
        // instead of leaving the old width in it.
        PictHeaderInfo i = {5, 5, 1};
        EXPECT_EQ(OpenPictByProbing(&s, &i), nullptr);
        EXPECT_EQ(i.width, 0);
        BytesTarget t(bytes);
        cPictDummy dst;
        EXPECT_EQ(PictLoadThumbnail(&t, &dst, 16, 16, true), kPictLoadNoFormat);
    }
    EXPECT_EQ(OpenPictByProbing(nullptr, nullptr), nullptr);
}

// A cException from a buffer index inside a decoder is a refusal or a
// failed load, never an escape.
TEST(Probe, BufferIndexExceptionsAreFailures)
{
    BytesTarget stream(std::string(32, 'x'));
    // The entries are built by hand and run directly, outside the table. The stream's content does
    // not matter because ThrowingDecoder never reads it.
    sPictProbeEntry loads = {99, &ThrowingDecoder::Probe, &NewPictDecoder<ThrowingDecoder>};
    EXPECT_EQ(PictRunProbeEntry(loads, &stream, nullptr), nullptr);
    sPictProbeEntry probes = {99, &ThrowingDecoder::ThrowingProbe, &NewPictDecoder<ThrowingDecoder>};
    EXPECT_EQ(PictRunProbeEntry(probes, &stream, nullptr), nullptr);
    // With an info record the entry only probes and does not load, so the same decoder that failed
    // above is now returned and can be used for the preview calls.
    PictHeaderInfo info = {0, 0, 0};
    cPictBase* d = PictRunProbeEntry(loads, &stream, &info);
    ASSERT_NE(d, nullptr);
    cPictDummy dst;
    // ThrowingDecoder claims it can scale while decoding, so a scale target is attached when Load
    // throws. It must be detached on that path too, or the decoder would keep a pointer to a
    // target that is gone.
    EXPECT_EQ(PictLoadPreview(d, &info, &stream, &dst, 4, 4, true, 0), kPictLoadFailed);
    EXPECT_FALSE(d->HasScaleTarget()) << "the failed decode leaves no target attached";
    // The cast is valid because the entry's factory made a ThrowingDecoder. From here the preview
    // goes through a full load, which throws in the same way.
    static_cast<ThrowingDecoder*>(d)->scaling = false;
    EXPECT_EQ(PictLoadPreview(d, &info, &stream, &dst, 4, 4, true, 0), kPictLoadFailed);
    EXPECT_FALSE(d->LoadThumbnail(&stream, &dst, 4, 4, 0, true, 0));
    delete d;
}

TEST(Probe, Thumbnails)
{
    std::string png = RedOverBlue(100, 50);
    // The picture is fitted inside the limits with its proportions kept and is not enlarged. For
    // 40 x 40 the factor is min(40/100, 40/50) = 0.4, giving 40 x 20; for 10 x 1 it is min(0.1,
    // 0.02) = 0.02, giving 2 x 1.
    struct {
        i64 maxW, maxH;
        i64 w, h;
    } cases[] = {{40, 40, 40, 20}, {400, 400, 100, 50}, {100, 50, 100, 50}, {10, 1, 2, 1}};
    for (auto& c : cases) {
        BytesTarget stream(png);
        cPictDummy dst;
        ASSERT_EQ(PictLoadThumbnail(&stream, &dst, c.maxW, c.maxH, true), kPictLoadDone) << c.maxW;
        EXPECT_EQ(dst.GetWidth(), c.w);
        EXPECT_EQ(dst.GetHeight(), c.h);
        ASSERT_NE(dst.GetPixels32Ptr(), nullptr);
        // Stored rows run bottom-up: the last row is the file's top (red).
        if (c.h > 1) {
            // The first pixel of the last stored row, index 19 * 40 = 760 for the 40 x 20 case. A
            // result one row high is left out because red and blue share that row.
            EXPECT_EQ(dst.GetPixels32Ptr()[(c.h - 1) * c.w], 0xFFFF0000u) << c.maxW;
            EXPECT_EQ(dst.GetPixels32Ptr()[0], 0xFF0000FFu) << c.maxW;
        }
    }
    BytesTarget untouched(png);
    cPictDummy dst;
    EXPECT_EQ(PictLoadThumbnail(&untouched, &dst, 0, 40, true), kPictLoadBadArguments);
    // The zero width must be refused before the stream is touched, which the read counter shows.
    EXPECT_EQ(untouched.reads, 0);
    EXPECT_EQ(PictLoadThumbnail(nullptr, &dst, 4, 4, true), kPictLoadBadArguments);

    // Without an embedded preview and without full decoding: status 5.
    BytesTarget stream(png);
    PictHeaderInfo info = {0, 0, 0};
    cPictBase* d = OpenPictByProbing(&stream, &info);
    ASSERT_NE(d, nullptr);
    // The false forbids a full decode, and the header reported no embedded preview, so there is
    // nothing to make a picture from.
    EXPECT_EQ(PictLoadPreview(d, &info, &stream, &dst, 10, 10, false, 0), kPictLoadNoPreview);
    EXPECT_EQ(PictLoadPreview(d, &info, &stream, &dst, 0, 10, true, 0), kPictLoadBadArguments);
    EXPECT_EQ(PictLoadPreview(nullptr, &info, &stream, &dst, 10, 10, true, 0), kPictLoadBadArguments);
    // The base LoadThumbnail reads the header itself.
    ASSERT_TRUE(d->LoadThumbnail(&stream, &dst, 10, 10, 0, true, 0));
    EXPECT_EQ(dst.GetWidth(), 10);
    EXPECT_EQ(dst.GetHeight(), 5);
    delete d;

    // A decoder that cannot scale while decoding is loaded and rendered.
    PlainDecoder plain;
    PictHeaderInfo pinfo = {6, 3, 0};
    // The stream still holds the PNG, but PlainDecoder ignores it. Fitting 6 x 3 into 2 x 2 scales
    // by 1/3 and gives 2 x 1, replacing the 10 x 5 picture left in dst.
    ASSERT_EQ(PictLoadPreview(&plain, &pinfo, &stream, &dst, 2, 2, true, 0), kPictLoadDone);
    EXPECT_EQ(dst.GetWidth(), 2);
    EXPECT_EQ(dst.GetHeight(), 1);
    EXPECT_EQ(dst.GetPixels32Ptr()[1], 0xFF0000FFu);
}

TEST(Probe, Scaled)
{
    std::string png = RedOverBlue(100, 50);
    // A limit of 0 leaves that side free: 50 x 0 gives 50 x 25, and 0 x 0 keeps the full size. At
    // 1 x 1 the height would come to 0.5 and is held at one pixel. A negative limit is an error.
    struct {
        i64 w, h;
        i32 status;
        i64 gotW, gotH;
    } cases[] = {
        {0, 0, kPictLoadDone, 100, 50},  {200, 200, kPictLoadDone, 100, 50}, {50, 0, kPictLoadDone, 50, 25},
        {50, 50, kPictLoadDone, 50, 25}, {1, 1, kPictLoadDone, 1, 1},        {-1, 5, kPictLoadBadArguments, 0, 0},
    };
    for (auto& c : cases) {
        BytesTarget stream(png);
        cPictDummy dst;
        ASSERT_EQ(PictLoadScaled(&stream, &dst, c.w, c.h, 0), c.status) << c.w << "x" << c.h;
        // The refused case has no picture whose size or pixels could be checked.
        if (c.status != kPictLoadDone)
            continue;
        EXPECT_EQ(dst.GetWidth(), c.gotW);
        EXPECT_EQ(dst.GetHeight(), c.gotH);
        EXPECT_FALSE(dst.Is16Bit());
        if (c.gotH > 1) {
            EXPECT_EQ(dst.GetPixels32Ptr()[(c.gotH - 1) * c.gotW], 0xFFFF0000u);
        }
    }
    // A 16-bit picture at its own size arrives as 32-bit pixels.
    BytesTarget wide(EncodePng(RandomImage(5, 5, 16, 6, 1, 3)));
    cPictDummy dst;
    // No scaling is asked for, so this covers the case where the only work left is the reduction
    // from 16 to 8 bits a channel.
    ASSERT_EQ(PictLoadScaled(&wide, &dst, 0, 0, 0), kPictLoadDone);
    EXPECT_FALSE(dst.Is16Bit());
    EXPECT_NE(dst.GetPixels32Ptr(), nullptr);
    EXPECT_EQ(dst.GetPixels64Ptr(), nullptr);
    BytesTarget junk(std::string("junk"));
    EXPECT_EQ(PictLoadScaled(&junk, &dst, 0, 0, 0), kPictLoadNoFormat);
}

// Pictures one or two pixels thin in every format an outside writer makes
// here (tests/data/pictures/thin_pictures.py): thumbnails and scaled
// pictures keep a line of pixels a side, in the colour the peer reads.
TEST(Probe, ThinPicturesOfEveryFormat)
{
    KV_REQUIRE_PEER("convert-im6.q16");
    KV_REQUIRE_PEER("opj_compress");
    kvtest::TempDir dir;
    std::string err;
    ASSERT_EQ(
        kvtest::Run({"/usr/bin/python3", kvtest::SourceDir() + "/tests/data/pictures/thin_pictures.py", dir.path()}, "",
                    nullptr, &err),
        0)
        << "python3-pil, python3-numpy and python3-pydicom are needed: " << err;
    std::istringstream manifest(kvtest::ReadFile(dir.file("manifest.txt")));
    std::string name;
    i64 w, h;
    int r, g, b, tolerance, checked = 0;
    // Each entry gives a file name, its size, the expected colour and the allowed difference per
    // channel. The loop also ends at a field that does not parse, so only the count at the end
    // tells a complete run from a short one.
    while (manifest >> name >> w >> h >> r >> g >> b >> tolerance) {
        const std::string bytes = kvtest::ReadFile(dir.file(name));
        // Into 20 x 20 the long side becomes 20 and the thin one stays 1.
        const i64 wantW = w > h ? 20 : 1, wantH = w > h ? 1 : 20;
        for (int scaled = 0; scaled < 2; ++scaled) {
            const std::string what = name + (scaled ? " scaled" : " thumbnail");
            BytesTarget stream(bytes);
            cPictDummy dst;
            const i32 status = scaled ? PictLoadScaled(&stream, &dst, 20, 20, 0x00FFFFFF)
                                      : PictLoadThumbnail(&stream, &dst, 20, 20, true);
            ASSERT_EQ(status, kPictLoadDone) << what << ": " << ThreadRefusal().Text();
            ASSERT_EQ(dst.GetWidth(), wantW) << what;
            ASSERT_EQ(dst.GetHeight(), wantH) << what;
            ASSERT_NE(dst.GetPixels32Ptr(), nullptr) << what;
            for (i64 i = 0; i < wantW * wantH; ++i) {
                const u32 p = dst.GetPixels32Ptr()[i];
                // Takes the largest difference over red, green and blue. Each channel is cast to
                // int before the subtraction, because in unsigned arithmetic 10 - 12 would wrap to
                // a huge value instead of -2.
                const int d = std::max({std::abs((int)(p >> 16 & 255) - r), std::abs((int)(p >> 8 & 255) - g),
                                        std::abs((int)(p & 255) - b)});
                // Alpha must be exactly 255; the tolerance covers the colour channels only.
                ASSERT_TRUE(p >> 24 == 255 && d <= tolerance)
                    << what << ": pixel " << i << " is " << std::hex << p << std::dec << ", the peer reads " << r << ","
                    << g << "," << b;
            }
        }
        ++checked;
    }
    // Without this count an empty or broken manifest would let the test pass with nothing
    // compared.
    EXPECT_EQ(checked, 26);
}

// Pictures of more than 8 bits a sample (tests/data/pictures/
// deep_pictures.py): a thumbnail or scaled picture at the picture's own
// size shows exactly the 8-bit pixels of its full decode.
TEST(Probe, DeepPicturesShowTheTonesOfTheFullDecode)
{
    KV_REQUIRE_PEER("convert-im6.q16");
    KV_REQUIRE_PEER("opj_compress");
    KV_REQUIRE_PEER("jpeg");
    kvtest::TempDir dir;
    std::string err;
    ASSERT_EQ(
        kvtest::Run({"/usr/bin/python3", kvtest::SourceDir() + "/tests/data/pictures/deep_pictures.py", dir.path()}, "",
                    nullptr, &err),
        0)
        << "python3-pil, python3-numpy and python3-tifffile are needed: " << err;
    std::istringstream manifest(kvtest::ReadFile(dir.file("manifest.txt")));
    std::string name;
    int checked = 0;
    while (manifest >> name) {
        SCOPED_TRACE(name);
        const std::string bytes = kvtest::ReadFile(dir.file(name));
        BytesTarget stream(bytes);
        cPictBase* dec = OpenPictByProbing(&stream, nullptr);
        ASSERT_NE(dec, nullptr);
        // Opening without an info record has already read from the stream, so it is rewound before
        // the explicit Load.
        stream.Seek(0);
        ASSERT_TRUE(dec->Load(&stream)) << dec->GetRefusal().Text();
        const i64 w = dec->GetWidth(), h = dec->GetHeight();
        _typebuf<u32> full;
        // The pixels go into a buffer of the test's own, because the decoder is deleted before
        // they are compared.
        ASSERT_TRUE(dec->GetPixels32(&full));
        delete dec;
        for (int scaled = 0; scaled < 2; ++scaled) {
            BytesTarget s(bytes);
            cPictDummy dst;
            // The limits equal the picture's own size, so the scale is 1 and a difference can only
            // come from how deep samples are brought down to 8 bits.
            ASSERT_EQ(scaled ? PictLoadScaled(&s, &dst, w, h, 0) : PictLoadThumbnail(&s, &dst, w, h, true),
                      kPictLoadDone);
            ASSERT_EQ(dst.GetWidth(), w);
            ASSERT_EQ(dst.GetHeight(), h);
            ASSERT_NE(dst.GetPixels32Ptr(), nullptr);
            // An exact comparison with no tolerance. The size checks above keep it within both
            // buffers, which hold w * h pixels in the same row order.
            EXPECT_TRUE(std::equal(full.data, full.data + w * h, dst.GetPixels32Ptr()))
                << (scaled ? "scaled" : "thumbnail");
        }
        ++checked;
    }
    EXPECT_EQ(checked, 10);
}
