// The DICOM readers on data sets built byte by byte: the walk's rules in
// both encodings, data-set numbering and frame splitting, the grey,
// planar and interleaved conversions, encapsulated frames, thumbnails,
// and the limits that hold hostile lengths, sizes and nesting.
#include "dicomtest.h"
#include "jpegtest.h"
#include "pictest.h"
#include "testsupport.h"

#include "pictures/dicom/dicom.h"
#include "pictures/dicom/dicomlegacy.h"
#include "pictures/jpeg/pictjpeg.h"
#include "pictures/probe.h"
#include "pictures/scale.h"

#include <gtest/gtest.h>

using namespace dicomtest;
using pictest::BytesTarget;
using pictest::Rgba;

namespace {

struct Decoded {
    bool ok = false;
    i32 pages = 0;
    Rgba px;
    i32 code = 0;
    std::string why;
};

// Page `page` of bytes read by a decoder of class T.
template <class T>
Decoded DecodeWith(const std::string& bytes, i32 page = 0)
{
    Decoded d;
    BytesTarget stream(bytes);
    T dec;
    d.pages = dec.GetPageCount(&stream);
    d.ok = dec.LoadPage(&stream, page);
    d.code = dec.GetRefusal().code;
    d.why = dec.GetRefusal().Text();
    if (d.ok)
        d.px = pictest::FromPicture(&dec);
    return d;
}

Decoded Explicit(const std::string& dataSet, i32 page = 0)
{
    return DecodeWith<cPictDICOM>(File(dataSet), page);
}

Decoded Bare(const std::string& dataSet, i32 page = 0)
{
    return DecodeWith<cPictDICOMLegacy>(dataSet, page);
}

// The grey values of a decoded picture, top row first.
std::vector<u32> Grey(const Rgba& px)
{
    std::vector<u32> g;
    for (size_t i = 0; i < px.px.size(); i += 4)
        g.push_back(px.px[i]);
    return g;
}

// The format id the probe chain gives the bytes, 0 for none.
i32 ProbedFormat(const std::string& bytes)
{
    BytesTarget stream(bytes);
    PictHeaderInfo info = {0, 0, 0};
    cPictBase* p = OpenPictByProbing(&stream, &info);
    i32 id = p ? p->GetFormatId() : 0;
    delete p;
    return id;
}

const Image kGrey8; // 2 x 2, one sample, 8 bits

TEST(Dicom, GreyRangePasses)
{
    struct Case {
        const char* what;
        Image img;
        std::vector<u32> samples;
        bool bare;
        std::vector<u32> want;
        bool wide;
    };
    Image g16;
    g16.allocated = g16.stored = 16;
    Image g12 = g16;
    g12.stored = 12;
    Image g6 = kGrey8;
    g6.stored = 6;
    const Case cases[] = {
        {"8 bits all stored: the minimum subtracted only", kGrey8, {10, 20, 30, 40}, false, {0, 10, 20, 30}, false},
        {"16 bits stretched", g16, {10, 20, 30, 40}, false, {0, 21845, 43690, 65535}, true},
        {"12 in 16, one value: minimum 0 and the 12-in-16 factor",
         g12,
         {100, 100, 100, 100},
         false,
         {1600, 1600, 1600, 1600},
         true},
        {"6 in 8 stretched", g6, {1, 2, 3, 5}, false, {0, 63, 127, 255}, false},
        {"bare 8 bits always stretched", kGrey8, {10, 20, 30, 40}, true, {0, 85, 170, 255}, false},
        {"bare 16 bits as in the file reader", g16, {10, 20, 30, 40}, true, {0, 21845, 43690, 65535}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Decoded d = c.bare ? Bare(ImageDataSet(c.img, c.samples, true)) : Explicit(ImageDataSet(c.img, c.samples));
        ASSERT_TRUE(d.ok) << d.why;
        EXPECT_EQ(d.px.wide, c.wide);
        EXPECT_EQ(Grey(d.px), c.want);
        for (size_t i = 3; i < d.px.px.size(); i += 4)
            EXPECT_EQ(d.px.px[i], c.wide ? 0xFFFFu : 0xFFu);
    }
}

TEST(Dicom, RowsBottomUpAndSizes)
{
    BytesTarget stream(File(ImageDataSet(kGrey8, {10, 20, 30, 40})));
    cPictDICOM dec;
    PictHeaderInfo info = {0, 0, 1};
    ASSERT_TRUE(dec.ReadHeader(&stream, &info));
    EXPECT_EQ(info.width, 2);
    EXPECT_EQ(info.height, 2);
    EXPECT_EQ(info.hasEmbeddedPreview, 0);
    EXPECT_TRUE(dec.IsMultiImage());
    EXPECT_TRUE(dec.CanScaleWhileDecoding());
    ASSERT_TRUE(dec.Load(&stream));
    // The file's first row (0, 10) is the buffer's last row.
    const u32* p = dec.GetPixels32Ptr();
    EXPECT_EQ(p[2], 0xFF000000u);
    EXPECT_EQ(p[3], 0xFF0A0A0Au);
    EXPECT_EQ(p[0], 0xFF141414u);
}

// Signed samples are sign-extended from bits stored before the range pass,
// so that negative values stay below positive ones.
TEST(Dicom, SignedSamplesSignExtended)
{
    Image img;
    img.allocated = 16;
    img.stored = 16;
    img.representation = 1;
    Decoded d = Explicit(ImageDataSet(img, {(u16)-1000, 0, 1000, 2000}));
    ASSERT_TRUE(d.ok) << d.why;
    EXPECT_EQ(Grey(d.px), (std::vector<u32>{0, 21845, 43690, 65535}));

    // 12 bits stored with the high bits of the word set by the writer.
    img.stored = 12;
    d = Explicit(ImageDataSet(img, {0xF800 /* -2048 */, 0x0FFF /* -1 */, 0x0000, 0x07FF /* 2047 */}));
    ASSERT_TRUE(d.ok) << d.why;
    std::vector<u32> g = Grey(d.px);
    EXPECT_EQ(g[0], 0u);
    EXPECT_EQ(g[3], 65535u);
    EXPECT_LT(g[1], g[2]);

    // One negative value throughout: placed in the signed range.
    img.stored = 16;
    d = Explicit(ImageDataSet(img, {(u16)-1, (u16)-1, (u16)-1, (u16)-1}));
    ASSERT_TRUE(d.ok) << d.why;
    EXPECT_EQ(Grey(d.px)[0], 32767u);

    // Pixel Representation 0: the same words as unsigned.
    img.representation = 0;
    d = Explicit(ImageDataSet(img, {(u16)-1000, 0, 1000, 2000}));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(Grey(d.px)[0], 65535u);
    EXPECT_EQ(Grey(d.px)[1], 0u);
}

TEST(Dicom, MonochromeOneNotInverted)
{
    std::string mono1 = El(0x0028, 0x0004, "CS", "MONOCHROME1 ");
    std::string ds = US(0x0028, 0x0002, 1) + mono1 + US(0x0028, 0x0010, 2) + US(0x0028, 0x0011, 2) +
                     US(0x0028, 0x0100, 8) + US(0x0028, 0x0101, 8) +
                     El(0x7FE0, 0x0010, "OB", Samples({10, 20, 30, 40}, 8));
    Decoded d = Explicit(ds);
    ASSERT_TRUE(d.ok) << d.why;
    EXPECT_EQ(Grey(d.px), (std::vector<u32>{0, 10, 20, 30}));
}

TEST(Dicom, ColourLayouts)
{
    Image rgb;
    rgb.samples = 3;
    rgb.rows = 1;
    rgb.columns = 2;
    struct Case {
        const char* what;
        u32 allocated, stored;
        int planar;
        std::vector<u32> samples;
        std::vector<u32> want; // r, g, b, a per pixel
    };
    const Case cases[] = {
        {"planar 8: planes red, green, blue", 8, 8, 1, {255, 255, 0, 0, 0, 0}, {255, 0, 0, 255, 255, 0, 0, 255}},
        {"interleaved 8", 8, 8, 0, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 255, 4, 5, 6, 255}},
        {"interleaved 6 in 8 scaled", 8, 6, 0, {63, 0, 1, 2, 3, 4}, {255, 0, 4, 255, 8, 12, 16, 255}},
        {"planar 16",
         16,
         16,
         1,
         {1000, 2000, 3000, 4000, 5000, 6000},
         {1000, 3000, 5000, 65535, 2000, 4000, 6000, 65535}},
        {"planar 12 in 16 scaled", 16, 12, 1, {4095, 0, 1, 2, 3, 4}, {65535, 16, 48, 65535, 0, 32, 64, 65535}},
        {"interleaved 16", 16, 16, 0, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 65535, 4, 5, 6, 65535}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image img = rgb;
        img.allocated = c.allocated;
        img.stored = c.stored;
        img.planar = c.planar;
        Decoded d = Explicit(ImageDataSet(img, c.samples));
        ASSERT_TRUE(d.ok) << d.why;
        EXPECT_EQ(d.px.px, c.want);
    }
    // Pure red from planes 255..., 0..., 0... as the 32-bit pixel.
    Image img = rgb;
    img.planar = 1;
    BytesTarget stream(File(ImageDataSet(img, {255, 255, 0, 0, 0, 0})));
    cPictDICOM dec;
    ASSERT_TRUE(dec.Load(&stream));
    EXPECT_EQ(dec.GetPixels32Ptr()[0], 0xFFFF0000u);
}

TEST(Dicom, MultiFramePagesAndNumbering)
{
    std::vector<u32> three = {1, 2, 3, 4, 10, 20, 30, 40, 7, 7, 7, 7};
    Decoded d = Explicit(ImageDataSet(kGrey8, three), 2);
    EXPECT_EQ(d.pages, 3);
    ASSERT_TRUE(d.ok) << d.why;
    EXPECT_EQ(Grey(d.px), (std::vector<u32>{7, 7, 7, 7})); // one value: minimum 0, factor 1
    d = Explicit(ImageDataSet(kGrey8, three), 1);
    EXPECT_EQ(Grey(d.px), (std::vector<u32>{0, 10, 20, 30}));
    EXPECT_FALSE(Explicit(ImageDataSet(kGrey8, three), 3).ok);

    // Two and a half frames: one page that does not decode.
    d = Explicit(ImageDataSet(kGrey8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(d.pages, 1);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.code, kDicomFrameDecode) << d.why;

    // An icon image in a sequence item: its page before the frames, which
    // are numbered after every data set.
    Image icon;
    icon.rows = 1;
    icon.columns = 1;
    std::string iconItem = Item(ImageDataSet(icon, {99}));
    std::string ds = El(0x0008, 0x0060, "CS", "OT") + Attributes(kGrey8) + Sequence(0x0088, 0x0200, iconItem) +
                     El(0x7FE0, 0x0010, "OB", Samples(three, 8));
    d = Explicit(ds, 0);
    EXPECT_EQ(d.pages, 4);
    ASSERT_TRUE(d.ok) << d.why;
    EXPECT_EQ(d.px.width, 1);
    d = Explicit(ds, 2);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(Grey(d.px), (std::vector<u32>{0, 10, 20, 30}));
}

TEST(Dicom, WalkRules)
{
    const std::string image = ImageDataSet(kGrey8, {10, 20, 30, 40});
    struct Case {
        const char* what;
        std::string dataSet;
        i32 code; // 0: decodes
    };
    const Case cases[] = {
        {"undefined-length sequence of undefined-length items, then the image",
         OpenSequence(0x0008, 0x1140, OpenItem(El(0x0008, 0x1155, "UI", "1.2")) + OpenItem("")) + image, 0},
        {"nested undefined lengths",
         OpenSequence(0x0008, 0x1140,
                      OpenItem(OpenSequence(0x0008, 0x1150, OpenItem(El(0x0008, 0x0100, "SH", "AB"))))) +
             image,
         0},
        {"group FFFE at the top level ends the walk; what follows is ignored",
         image + ItemDelimiter() + "garbage that is not an element", 0},
        {"padding groups FFFA and FFFC go on", image + El(0xFFFC, 0xFFFC, "OB", std::string(6, '\0')), 0},
        {"element out of order", El(0x0010, 0x0010, "PN", "AB") + El(0x0008, 0x0060, "CS", "OT") + image,
         kDicomOutOfOrder},
        {"element repeated", El(0x0008, 0x0060, "CS", "OT") + El(0x0008, 0x0060, "CS", "OT") + image, kDicomOutOfOrder},
        {"VR UC", El(0x0008, 0x0119, "UC", "AB") + image, kDicomBadVR},
        {"VR UR", El(0x0008, 0x0120, "UR", "AB") + image, kDicomBadVR},
        {"VR OL", El(0x0008, 0x0121, "OL", "ABCD") + image, kDicomBadVR},
        {"long form with a reserved field", LE16(8) + LE16(0x60) + "OB" + LE16(1) + LE32(0) + image, kDicomBadVR},
        {"group from 8000 up", image + El(0x8000, 0x0001, "CS", "AB"), kDicomBadGroup},
        {"OB of undefined length takes the rest: the image attributes after it are missed",
         Header(0x0009, 0x0010, "OB", kUndefined) + image, kDicomNoImage},
        {"Rows 0 in a sequence item fails the whole parse",
         Sequence(0x0008, 0x1140, Item(US(0x0028, 0x0010, 0))) + image, kDicomBadAttribute},
        {"Rows as a US of 4 bytes", US(0x0028, 0x0002, 1) + El(0x0028, 0x0010, "US", LE32(2)) + image.substr(20),
         kDicomBadAttribute},
        {"Rows as SS", US(0x0028, 0x0002, 1) + El(0x0028, 0x0010, "SS", LE16(2)) + image.substr(20),
         kDicomBadAttribute},
        {"no pixel data", Attributes(kGrey8), kDicomNoImage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Decoded d = Explicit(c.dataSet);
        EXPECT_EQ(d.ok, c.code == 0) << d.why;
        EXPECT_EQ(d.code, c.code) << d.why;
        if (c.code) {
            EXPECT_STRNE(d.why.c_str(), "");
        }
    }
    // Rows as UL is accepted.
    Decoded d = Explicit(US(0x0028, 0x0002, 1) + UL(0x0028, 0x0010, 2) + image.substr(20));
    EXPECT_TRUE(d.ok) << d.why;

    // Implicit VR after the meta group: the first element's length stands
    // where the VR should.
    std::string implicitFile = File("") + ImageDataSet(kGrey8, {10, 20, 30, 40}, true);
    BytesTarget stream(implicitFile);
    cPictDICOM dec;
    EXPECT_FALSE(dec.ReadHeader(&stream, 0));
    EXPECT_EQ(dec.GetRefusal().code, kDicomBadVR);
    // Nor does any other reader take it.
    EXPECT_EQ(ProbedFormat(implicitFile), 0);
    EXPECT_EQ(ProbedFormat(File(image)), kPictFormatDICOM);
}

TEST(DicomLegacy, WalkRules)
{
    const std::string image = ImageDataSet(kGrey8, {10, 20, 30, 40}, true);
    struct Case {
        const char* what;
        std::string dataSet;
        i32 code;
    };
    const Case cases[] = {
        {"no samples per pixel: taken as 1", image, 0},
        {"a lower group after Pixel Data ends the walk", image + IEl(0x0008, 0x0060, "OT"), 0},
        {"a lower group before Pixel Data fails", IEl(0x0010, 0x0010, "AB") + IEl(0x0008, 0x0060, "OT") + image,
         kDicomNotThisFormat},
        {"eight zero bytes end the data set", image + std::string(8, '\0') + "ignored", 0},
        {"two zero bytes at the end", image + std::string(2, '\0'), 0},
        {"two other bytes at the end", image + "\x01\x00", kDicomCut},
        {"undefined length walked as a sequence",
         IHeader(0x0008, 0x1140, kUndefined) + OpenItem(IEl(0x0008, 0x1155, "1.2")) + SequenceDelimiter() + image, 0},
        {"a length above 2^31 - 2", image.substr(0, 10) + IHeader(0x0028, 0x0011, 0x7FFFFFFF), kDicomBadLength},
        {"an attribute of 4 bytes", IUS(0x0028, 0x0002, 1) + IEl(0x0028, 0x0010, LE32(2)) + image.substr(20),
         kDicomBadAttribute},
        {"Rows 0 with no other image: dropped", Attributes(Image{0, 2}, true) + IEl(0x7FE0, 0x0010, "abcd"),
         kDicomNoImage},
        {"Pixel Data of undefined length: fragments that are no elements",
         Attributes(kGrey8, true) + IHeader(0x7FE0, 0x0010, kUndefined) + ItemHeader(0) + Item("\x01\x02\x03\x04xxxx") +
             SequenceDelimiter(),
         kDicomPastEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Decoded d = Bare(c.dataSet);
        EXPECT_EQ(d.ok, c.code == 0) << d.why;
        EXPECT_EQ(d.code, c.code) << d.why;
    }
    // A PS3.10 file is not read here: its zero preamble ends the walk at
    // once and leaves no image; the probe chain gives it to cPictDICOM.
    const std::string file = File(ImageDataSet(kGrey8, {10, 20, 30, 40}));
    Decoded d = Bare(file);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(ProbedFormat(file), kPictFormatDICOM);
    EXPECT_EQ(ProbedFormat(image), kPictFormatDICOMLegacy);
}

TEST(DicomLegacy, OneOrTwoFrames)
{
    Decoded d = Bare(ImageDataSet(kGrey8, {10, 20, 30, 40, 1, 1, 1, 1}, true));
    EXPECT_EQ(d.pages, 1);
    ASSERT_TRUE(d.ok) << d.why;
    EXPECT_EQ(Grey(d.px), (std::vector<u32>{0, 85, 170, 255}));
    d = Bare(ImageDataSet(kGrey8, {10, 20, 30, 40, 1, 1, 1, 1, 2, 2, 2, 2}, true));
    EXPECT_EQ(d.pages, 1);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.code, kDicomFrameDecode);
}

// A stream that claims one byte more than it holds.
class ShortStream : public BytesTarget {
public:
    using BytesTarget::BytesTarget;
    i64 GetSize() override { return (i64)data.size() + 1; }
};

TEST(DicomLegacy, ShortAttributeReadRefused)
{
    // Rows whose second byte is missing at the end of the stream.
    std::string bytes = IUS(0x0028, 0x0011, 2) + IHeader(0x0028, 0x0100, 2) + "\x08";
    ShortStream stream(bytes);
    cPictDICOMLegacy dec;
    EXPECT_FALSE(dec.ReadHeader(&stream, 0));
    EXPECT_STREQ(dec.GetRefusal().Text(), "an image attribute's value is cut short");
}

// A stream that claims 2^32 + 4 bytes, whatever it holds.
class HugeStream : public BytesTarget {
public:
    using BytesTarget::BytesTarget;
    i64 GetSize() override { return ((i64)1 << 32) + 4; }
};

// A size beyond 2^32 - 1 is taken as 2^32 - 1, not cut to its low 32 bits
// (which would put the end before the first element); data sets that end
// by their own marker still decode.
TEST(Dicom, StreamSizeAbove32Bits)
{
    const std::string ends[] = {
        File(ImageDataSet(kGrey8, {10, 20, 30, 40})) + ItemDelimiter(),
        ImageDataSet(kGrey8, {10, 20, 30, 40}, true) + std::string(8, '\0'),
    };
    for (int bare = 0; bare < 2; ++bare) {
        SCOPED_TRACE(bare);
        HugeStream stream(ends[bare]);
        cPictDICOM file;
        cPictDICOMLegacy legacy;
        cPictBase* dec = bare ? (cPictBase*)&legacy : (cPictBase*)&file;
        ASSERT_TRUE(dec->LoadPage(&stream, 0)) << dec->GetRefusal().Text();
        EXPECT_EQ(dec->GetPageCount(&stream), 1);
        const std::vector<u32> want = bare ? std::vector<u32>{0, 85, 170, 255} : std::vector<u32>{0, 10, 20, 30};
        EXPECT_EQ(Grey(pictest::FromPicture(dec)), want);
    }
}

// Lengths that wrap a 32-bit sum, frames whose 32-bit size wraps, nesting
// beyond the cap and pages beyond the cap end cleanly with their reasons.
TEST(Dicom, HostileSizes)
{
    const std::string image = ImageDataSet(kGrey8, {10, 20, 30, 40});
    auto nest = [](int levels, bool implicit) {
        std::string s = implicit ? IEl(0x0008, 0x0100, "AB") : El(0x0008, 0x0100, "SH", "AB");
        for (int i = 0; i < levels; ++i)
            s = implicit ? IHeader(0x0008, 0x1140, kUndefined) + OpenItem(s) + SequenceDelimiter()
                         : OpenSequence(0x0008, 0x1140, OpenItem(s));
        return s;
    };
    struct Case {
        const char* what;
        std::string dataSet;
        i32 code;
    };
    Image huge;
    huge.rows = huge.columns = 65535;
    huge.samples = 3;
    huge.allocated = huge.stored = 16;
    Image wide;
    wide.rows = 20000;
    wide.columns = 20000;
    const Case cases[] = {
        {"an element's length wraps the offset",
         El(0x0008, 0x0060, "CS", "OT") + Header(0x0009, 0x1000, "OB", 0xFFFFFFF0u) + "abcd" + image, kDicomPastEnd},
        {"a sequence's length wraps", Header(0x0008, 0x1140, "SQ", 0xFFFFFFF8u) + Item("") + image, kDicomPastEnd},
        {"an item's length wraps inside its sequence",
         Sequence(0x0008, 0x1140, ItemHeader(0xFFFFFFF8u) + El(0x0008, 0x0100, "SH", "AB")) + image, kDicomPastEnd},
        {"an item longer than its sequence",
         Sequence(0x0008, 0x1140, ItemHeader(100) + El(0x0008, 0x0100, "SH", "AB")) + image, kDicomPastEnd},
        {"64 levels of sequences", nest(64, false) + image, 0},
        {"65 levels of sequences", nest(65, false) + image, kDicomTooDeep},
        {"65535 x 65535 x 3 x 2 wraps in 32 bits: not split, too large to decode",
         Attributes(huge) + El(0x7FE0, 0x0010, "OW", std::string(1 << 12, '\0')), kDicomTooLarge},
        {"rows x columns above the pixel limit", Attributes(wide) + El(0x7FE0, 0x0010, "OB", std::string(64, '\0')),
         kDicomTooLarge},
        {"an encapsulated window needs pixel data beyond the skip",
         Attributes(Image{3, 3}) + El(0x7FE0, 0x0010, "OB", std::string(16, '\0')), kDicomFrameDecode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Decoded d = Explicit(c.dataSet);
        EXPECT_EQ(d.ok, c.code == 0) << d.why;
        EXPECT_EQ(d.code, c.code) << d.why;
    }
    // The huge frame reports its size and one page.
    Decoded d = Explicit(Attributes(huge) + El(0x7FE0, 0x0010, "OW", std::string(1 << 12, '\0')));
    EXPECT_EQ(d.pages, 1);

    // The bare reader's nesting and 64-bit two-frame test.
    EXPECT_TRUE(Bare(nest(64, true) + ImageDataSet(kGrey8, {1, 2, 3, 4}, true)).ok);
    d = Bare(nest(65, true) + ImageDataSet(kGrey8, {1, 2, 3, 4}, true));
    EXPECT_EQ(d.code, kDicomNotThisFormat);
    EXPECT_STREQ(d.why.c_str(), "sequences nest more than 64 levels deep");
    // 34346 x 62525 = 2^31 + 2 bytes: twice that is 4 in 32 bits.
    Image wrap;
    wrap.rows = 34346;
    wrap.columns = 62525;
    d = Bare(ImageDataSet(wrap, {1, 2, 3, 4}, true));
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.code, kDicomTooLarge);
}

TEST(Dicom, PagesHeldToTheCap)
{
    Image one;
    one.rows = one.columns = 1;
    Decoded d = Explicit(Attributes(one) + El(0x7FE0, 0x0010, "OB", std::string(70000, '\x05')), 65534);
    EXPECT_EQ(d.pages, 65535);
    EXPECT_TRUE(d.ok) << d.why;

    // Records of data sets beyond the cap.
    std::string items;
    for (int i = 0; i < 65536; ++i)
        items += Item(US(0x0028, 0x0010, 1));
    d = Explicit(Sequence(0x0008, 0x1140, items) + ImageDataSet(kGrey8, {1, 2, 3, 4}));
    EXPECT_EQ(d.code, kDicomTooManyImages);
}

TEST(Dicom, EncapsulatedFrames)
{
    if (!kvtest::HavePeer("cjpeg"))
        GTEST_SKIP() << "cjpeg is not installed";
    kvtest::TempDir dir;
    kvtest::WriteFile(dir.file("a.ppm"), jpegtest::Photo(16, 8, 3));
    ASSERT_EQ(kvtest::Run({"cjpeg", "-outfile", dir.file("a.jpg"), dir.file("a.ppm")}, "", nullptr), 0);
    const std::string jpeg = kvtest::ReadFile(dir.file("a.jpg"));
    Image rgb;
    rgb.rows = 8;
    rgb.columns = 16;
    rgb.samples = 3;
    rgb.planar = 0;
    auto fragments = [&](const std::string& table, const std::string& frame) {
        std::string f = frame.size() % 2 ? frame + '\0' : frame;
        return Attributes(rgb) + Header(0x7FE0, 0x0010, "OB", kUndefined) + ItemHeader((u32)table.size()) + table +
               ItemHeader((u32)f.size()) + f + SequenceDelimiter();
    };
    // Reference: the JPEG decoded alone, stretched by CopyPixelsFrom.
    cPictJPEG ref;
    BytesTarget js(jpeg);
    ASSERT_TRUE(ref.Load(&js));
    cPictDummy stretched;
    ASSERT_TRUE(stretched.CopyPixelsFrom(&ref));
    const Rgba want = pictest::FromPicture(&stretched);
    for (u32 entries : {0u, 1u}) {
        SCOPED_TRACE(entries);
        Decoded d = Explicit(fragments(std::string(4 * entries, '\0'), jpeg));
        ASSERT_TRUE(d.ok) << d.why;
        EXPECT_EQ(d.px.px, want.px);
    }
    // Two entries put the frame at 24, and more further on: the items say
    // where it is.
    for (u32 entries : {2u, 5u}) {
        SCOPED_TRACE(entries);
        Decoded d = Explicit(fragments(std::string(4 * entries, '\0'), jpeg));
        ASSERT_TRUE(d.ok) << d.why;
        EXPECT_EQ(d.px.px, want.px);
    }
    Decoded d;
    // The bare reader does not look for JPEG.
    EXPECT_FALSE(Bare(Attributes(rgb, true) + IEl(0x7FE0, 0x0010, ItemHeader(4) + LE32(0) + ItemHeader(0) + jpeg)).ok);

    // A JPEG 2000 code stream whose header the decoder does not take is
    // refused, after an empty table and at skip 20 (real ones behind
    // either table are decoded: dicom_peers_test.cpp).
    const std::string j2k = std::string("\xFF\x4F\xFF\x51", 4) + std::string(60, '\0');
    d = Explicit(fragments("", j2k));
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.code, kDicomFrameDecode);
    i32 count = 0;
    const sPictProbeEntry* table = PictProbeTable(&count);
    bool j2kDecoder = false;
    for (i32 i = 0; i < count; ++i)
        j2kDecoder |= table[i].formatId == kPictFormatJ2K && table[i].probe;
    d = Explicit(fragments(std::string(4, '\0'), j2k));
    EXPECT_FALSE(d.ok);
    if (!j2kDecoder) {
        EXPECT_EQ(d.code, kDicomNoFrameDecoder) << d.why;
    }
    // A damaged JPEG frame names the JPEG decoder's reason.
    d = Explicit(fragments(std::string(4, '\0'), jpeg.substr(0, jpeg.size() / 2)));
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.code, kDicomFrameDecode);
    EXPECT_STRNE(d.why.c_str(), "");
}

TEST(Dicom, Thumbnails)
{
    Image g16;
    g16.rows = 4;
    g16.columns = 8;
    g16.allocated = g16.stored = 16;
    std::vector<u32> s;
    for (u32 i = 0; i < 32; ++i)
        s.push_back(i * 1000);
    const std::string file = File(ImageDataSet(g16, s));

    // A box as large as the frame: an exact 32-bit copy.
    BytesTarget stream(file);
    cPictDICOM dec;
    cPictDummy out;
    ASSERT_TRUE(dec.LoadThumbnail(&stream, &out, 8, 4, 0, true, 0xFFFFFFFF));
    EXPECT_EQ(out.GetWidth(), 8);
    EXPECT_EQ(out.GetHeight(), 4);
    EXPECT_FALSE(out.Is16Bit());
    ASSERT_TRUE(out.GetPixels32Ptr());
    cPictDICOM full;
    ASSERT_TRUE(full.Load(&stream));
    _typebuf<u32> want;
    ASSERT_TRUE(full.GetPixels32(&want));
    for (i64 i = 0; i < 32; ++i)
        EXPECT_EQ(out.GetPixels32Ptr()[i], want.data[i]);

    // A smaller box: w x h of the fit, filled through the sink.
    cPictDummy small;
    ASSERT_TRUE(dec.LoadThumbnail(&stream, &small, 4, 4, 0, true, 0xFF00FF00));
    EXPECT_EQ(small.GetWidth(), 4);
    EXPECT_EQ(small.GetHeight(), 2);
    EXPECT_FALSE(dec.HasScaleTarget());
    EXPECT_FALSE(dec.GetPixels32Ptr() || dec.GetPixels64Ptr());
    for (i64 i = 0; i < 8; ++i)
        EXPECT_EQ(small.GetPixels32Ptr()[i] >> 24, 0xFFu);
    // The bottom-right output pixel averages the brightest samples.
    EXPECT_GT(small.GetPixels32Ptr()[3] & 0xFF, small.GetPixels32Ptr()[4] & 0xFF);
    // A page that is not there.
    EXPECT_FALSE(dec.LoadThumbnail(&stream, &small, 4, 4, 1, true, 0));
    EXPECT_EQ(dec.GetRefusal().code, kDicomNoSuchPage);

    // Planar colour through the sink at zoom 1 and reduced, as through the
    // probe chain's loading front ends.
    Image rgb;
    rgb.samples = 3;
    rgb.planar = 1;
    rgb.rows = 2;
    rgb.columns = 4;
    std::vector<u32> planes(24, 0);
    for (int i = 0; i < 8; ++i)
        planes[i] = 255;
    BytesTarget cs(File(ImageDataSet(rgb, planes)));
    cPictDummy t1, t2;
    ASSERT_EQ(PictLoadScaled(&cs, &t1, 4, 2, 0), kPictLoadDone);
    EXPECT_EQ(t1.GetPixels32Ptr()[0], 0xFFFF0000u);
    ASSERT_EQ(PictLoadThumbnail(&cs, &t2, 2, 2, true), kPictLoadDone);
    EXPECT_EQ(t2.GetWidth(), 2);
    EXPECT_EQ(t2.GetPixels32Ptr()[0], 0xFFFF0000u);
}

// Every cut of small files ends cleanly: a refusal with a reason, or a
// shorter file that is still whole.
TEST(Dicom, EveryCutEndsCleanly)
{
    Image rgb;
    rgb.samples = 3;
    rgb.planar = 0;
    const std::string files[] = {
        File(OpenSequence(0x0008, 0x1140, OpenItem(El(0x0008, 0x1155, "UI", "1.2"))) +
             ImageDataSet(kGrey8, {1, 2, 3, 4, 5, 6, 7, 8})),
        File(ImageDataSet(rgb, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})),
        IHeader(0x0008, 0x1140, kUndefined) + OpenItem(IEl(0x0008, 0x1155, "1.2")) + SequenceDelimiter() +
            ImageDataSet(kGrey8, {1, 2, 3, 4}, true),
    };
    for (const std::string& f : files)
        for (size_t n = 0; n < f.size(); ++n) {
            SCOPED_TRACE(n);
            const std::string cut = f.substr(0, n);
            Decoded a = DecodeWith<cPictDICOM>(cut), b = DecodeWith<cPictDICOMLegacy>(cut);
            if (!a.ok) {
                EXPECT_STRNE(a.why.c_str(), "");
            }
            if (!b.ok) {
                EXPECT_STRNE(b.why.c_str(), "");
            }
        }
}

} // namespace
