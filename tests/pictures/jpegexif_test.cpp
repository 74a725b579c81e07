// The Exif side of the JPEG picture: properties and the thumbnail flag
// from the header, the thumbnail decoded with the picture and as its
// embedded preview (against djpeg), thumbnails inside thumbnails, damaged
// thumbnails, and hostile Exif blocks that never stop the pixels.
#include "jpegtest.h"
#include "pictest.h"
#include "testsupport.h"
#include "tiffbuild.h"

#include "pictures/jpeg/pictjpeg.h"
#include "pictures/probe.h"
#include "pictures/tiff/exifdecoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

using namespace jpegtest;
using tiffbuild::Builder;
using tiffbuild::Entry;

namespace {

// Runs cjpeg with pnm as its input and returns what it writes. A failed run is an EXPECT, so the
// test goes on with whatever came out, and a later decode failure may only be its echo.
std::string Cjpeg(const std::string& pnm, const std::vector<std::string>& args = {})
{
    std::vector<std::string> argv = {"cjpeg"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    EXPECT_EQ(kvtest::Run(argv, pnm, &out), 0);
    return out;
}

// The reference decode for the tests that demand a difference of 0. The variable keeps
// libjpeg-turbo on its plain C code, "-dct int" picks the accurate integer transform, and
// "-nosmooth" repeats chroma samples instead of interpolating them. Changing one of these can move
// samples by small amounts and break the exact comparisons.
Samples Djpeg(const std::string& jpeg)
{
    std::string out;
    EXPECT_EQ(
        kvtest::Run({"/usr/bin/env", "JSIMD_FORCENONE=1", "djpeg", "-dct", "int", "-nosmooth", "-pnm"}, jpeg, &out), 0);
    Samples s;
    EXPECT_TRUE(ReadNetpbm(out, s));
    return s;
}

// An Exif block: IFD0 with a make and the given entries, IFD1 with a JPEG
// thumbnail when one is given.
std::string ExifWith(bool be, const std::string& thumb, std::vector<Entry> (*more)(const Builder&) = nullptr)
{
    // The second argument chooses between classic TIFF (false) and BigTIFF (true).
    Builder b(be, false);
    // The block is built from the back: the thumbnail bytes first, because IFD1 stores their
    // offset, then IFD1, because IFD0 stores the offset of IFD1. An ifd1 of 0 ends the IFD chain
    // after IFD0.
    u64 thumbAt = thumb.empty() ? 0 : b.Append(thumb);
    u64 ifd1 = 0;
    // Compression 6 is the TIFF code for JPEG data. The offset counts from the start of the block,
    // not from the start of the file the block is later put into.
    if (!thumb.empty())
        ifd1 = b.AddIfd({b.Short(kExifTagCompression, {6}), b.Long(kExifTagThumbnailOffset, {(u32)thumbAt}),
                         b.Long(kExifTagThumbnailLength, {(u32)thumb.size()})});
    std::vector<Entry> ifd0 = {b.Ascii(kExifTagMake, "Acme")};
    if (more) {
        std::vector<Entry> m = more(b);
        ifd0.insert(ifd0.end(), m.begin(), m.end());
    }
    // IFD0 is written last, so the header has to be pointed at it explicitly.
    b.SetFirst(b.AddIfd(ifd0, ifd1));
    return b.bytes;
}

// The shared input is a 40x24 picture and a 24x18 thumbnail, neither with Exif of its own. The
// sizes and contents differ, so a test that got one in place of the other would notice. The tests
// build their files as new strings and leave both members as they are.
class JpegExif : public testing::Test {
protected:
    void SetUp() override
    {
        KV_REQUIRE_PEER("cjpeg");
        KV_REQUIRE_PEER("djpeg");
        main = Cjpeg(Photo(40, 24, 3), {"-sample", "2x2"});
        thumb = Cjpeg(Photo(24, 18, 8));
    }
    std::string main, thumb;
};

TEST_F(JpegExif, HeaderMarksTheThumbnailAndLoadDecodesIt)
{
    // TIFF marks its byte order with "II" for little-endian and "MM" for big-endian, and every
    // check below has to hold for both.
    for (bool be : {false, true}) {
        SCOPED_TRACE(be ? "MM" : "II");
        const std::string file = tiffbuild::WithExifBlock(main, ExifWith(be, thumb));
        pictest::BytesTarget in(file);

        // ReadHeader must report the thumbnail in two places, the flag in info and an image
        // property, while that property's picture still has no pixels.
        cPictJPEG header;
        PictHeaderInfo info = {};
        ASSERT_TRUE(header.ReadHeader(&in, &info));
        EXPECT_EQ(info.width, 40);
        EXPECT_EQ(info.height, 24);
        EXPECT_EQ(info.hasEmbeddedPreview, 1);
        cPictPropImage* t = header.GetImageProperty(kPictPropIdExifThumbnail);
        ASSERT_TRUE(t && t->value);
        EXPECT_FALSE(t->value->GetPixels32Ptr()) << "the header decodes no thumbnail";
        EXPECT_EQ(header.GetStringProperty(kPictPropIdMake)->value.Get(), std::string("Acme"));

        // One target serves all four passes, so it is rewound before each further one. Each pass
        // has a fresh decoder, so no property can be left over from the pass before.
        in.Seek(0);
        cPictJPEG full;
        ASSERT_TRUE(full.Load(&in));
        // The reference is main without the Exif block, so this also shows that adding the block
        // changes no pixel.
        EXPECT_EQ(MaxDifference(FromPicture(&full, 3), Djpeg(main)), 0);
        t = full.GetImageProperty(kPictPropIdExifThumbnail);
        ASSERT_TRUE(t && t->value);
        EXPECT_EQ(MaxDifference(FromPicture(t->value, 3), Djpeg(thumb)), 0);

        // With the picture's flag cleared the thumbnail is only marked.
        in.Seek(0);
        cPictJPEG plain;
        // Clearing the flag must not drop the property: it is still there, as after ReadHeader,
        // only without pixels.
        plain.SetFlag(0);
        ASSERT_TRUE(plain.Load(&in));
        t = plain.GetImageProperty(kPictPropIdExifThumbnail);
        ASSERT_TRUE(t && t->value);
        EXPECT_FALSE(t->value->GetPixels32Ptr());

        // The embedded preview is the thumbnail, moved into the target.
        in.Seek(0);
        cPictJPEG pv;
        cPictDummy dst;
        // The call fills in the preview's own size, 24x18, not the 40x24 of the picture around it.
        i64 w = 0, h = 0;
        ASSERT_TRUE(pv.LoadEmbeddedPreview(&in, &dst, &w, &h));
        EXPECT_EQ(w, 24);
        EXPECT_EQ(h, 18);
        EXPECT_EQ(MaxDifference(FromPicture(&dst, 3), Djpeg(thumb)), 0);
    }
}

// A thumbnail that carries its own Exif thumbnail: the nested decode runs
// with its flag cleared, so the inner one is only marked.
TEST_F(JpegExif, ThumbnailInsideAThumbnailDoesNotRecurse)
{
    // The file is nested from the inside out: inner goes into the Exif of middle, and middle into
    // the Exif of file. The two blocks use opposite byte orders, so the nested parse has to take
    // its order from its own block.
    const std::string inner = Cjpeg(Photo(8, 8, 1));
    const std::string middle = tiffbuild::WithExifBlock(thumb, ExifWith(true, inner));
    const std::string file = tiffbuild::WithExifBlock(main, ExifWith(false, middle));
    pictest::BytesTarget in(file);
    cPictJPEG d;
    ASSERT_TRUE(d.Load(&in));
    cPictPropImage* t = d.GetImageProperty(kPictPropIdExifThumbnail);
    ASSERT_TRUE(t && t->value);
    // The first level is decoded, with pixels and a width of 24. The second is present without
    // pixels.
    EXPECT_EQ(t->value->GetWidth(), 24);
    ASSERT_TRUE(t->value->GetPixels32Ptr());
    cPictPropImage* t2 = t->value->GetImageProperty(kPictPropIdExifThumbnail);
    ASSERT_TRUE(t2 && t2->value);
    EXPECT_FALSE(t2->value->GetPixels32Ptr());
    // The inner picture comes straight from cjpeg and has no Exif block, so the chain of
    // properties ends here.
    EXPECT_FALSE(t2->value->GetImageProperty(kPictPropIdExifThumbnail));
}

// A damaged thumbnail: with decoding asked for, no property and error 8
// (position: past the thumbnail's offset by what the parser consumed) while the
// walk succeeds; the picture decodes, and its preview fails with the reason.
TEST_F(JpegExif, DamagedThumbnail)
{
    // The bytes are cut before the block is built, so the length in IFD1 matches the half that is
    // there. The range therefore lies inside the block, and it is the decoding of the thumbnail
    // that fails, not a bounds check.
    std::string bad = thumb.substr(0, thumb.size() / 2);
    std::string block = ExifWith(false, bad);
    pictest::BytesTarget bin(block);
    cExifDecoder exif;
    // Option 1 asks the Exif decoder to decode the thumbnail too. The block is parsed here on its
    // own, without a JPEG around it.
    exif.SetOption(1);
    cPictDummy holder;
    // A true result does not mean that nothing went wrong: the error code and the refusal text are
    // set although the walk succeeded, and a caller who wants the thumbnail has to look at them.
    EXPECT_TRUE(exif.ParseStream(&holder, &bin));
    EXPECT_EQ(exif.GetErrorCode(), (u32)kTiffErrThumbnail);
    EXPECT_STREQ(exif.GetRefusal().Text(), "the Exif thumbnail cannot be decoded");
    // A classic TIFF header takes 8 bytes and the thumbnail was appended right behind it, so 8 is
    // where the thumbnail starts.
    EXPECT_GT(exif.GetPosition(), 8u);
    EXPECT_FALSE(holder.GetProperty(kPictPropIdExifThumbnail, false));
    EXPECT_EQ(holder.GetStringProperty(kPictPropIdMake)->value.Get(), std::string("Acme"));

    // Without the option it is marked all the same.
    bin.Seek(0);
    // Without the option no thumbnail data is decoded, so the damage goes unnoticed: the error
    // code stays 0 and the property is set.
    cExifDecoder mark;
    cPictDummy marked;
    EXPECT_TRUE(mark.ParseStream(&marked, &bin));
    EXPECT_EQ(mark.GetErrorCode(), 0u);
    EXPECT_TRUE(marked.GetImageProperty(kPictPropIdExifThumbnail));

    const std::string file = tiffbuild::WithExifBlock(main, block);
    pictest::BytesTarget in(file);
    cPictJPEG d;
    // The same block inside a whole file: Load succeeds with exact pixels and just lacks the
    // property, while LoadEmbeddedPreview, which has nothing else to deliver, fails and passes on
    // the Exif decoder's text.
    ASSERT_TRUE(d.Load(&in));
    EXPECT_EQ(MaxDifference(FromPicture(&d, 3), Djpeg(main)), 0);
    EXPECT_FALSE(d.GetImageProperty(kPictPropIdExifThumbnail));
    in.Seek(0);
    cPictJPEG pv;
    cPictDummy dst;
    EXPECT_FALSE(pv.LoadEmbeddedPreview(&in, &dst, 0, 0));
    EXPECT_STREQ(pv.GetRefusal().Text(), "the Exif thumbnail cannot be decoded");

    // And a file without a thumbnail has no preview.
    pictest::BytesTarget none(main);
    cPictJPEG np;
    PictHeaderInfo info = {};
    ASSERT_TRUE(np.ReadHeader(&none, &info));
    EXPECT_EQ(info.hasEmbeddedPreview, 0);
    none.Seek(0);
    EXPECT_FALSE(np.LoadEmbeddedPreview(&none, &dst, 0, 0));
}

// Exif blocks no peer writes. Each one leaves the picture decoding as it
// does without Exif, and what the block gave before a failure stays.
TEST_F(JpegExif, HostileExifNeverStopsThePixels)
{
    // The block builder is a plain function pointer, which only a lambda without captures converts
    // to. That is why the fixture's thumbnail comes in as a parameter.
    struct Case {
        const char* name;
        std::string (*block)(const std::string& thumb);
    };
    const Case cases[] = {
        {"not TIFF", [](const std::string&) { return std::string("nonsense"); }},
        {"empty", [](const std::string&) { return std::string(); }},
        {"BigTIFF in-line values",
         [](const std::string&) {
             // BigTIFF has 8-byte value fields, so the type 16 (LONG8) value and the 72/1 rational
             // both fit inside their entries. In classic TIFF, with 4 bytes, they would have to be
             // stored elsewhere.
             Builder b(true, true);
             Entry l8 = b.Raw(300, 16, b.U64({1}));
             l8.count = 1;
             b.AddIfd({b.Ascii(kExifTagMake, "Big"), l8, b.Rational(kExifTagXResolution, {{72, 1}}),
                       b.Short(kExifTagOrientation, {3})});
             return b.bytes;
         }},
        {"type 0 under tag 5",
         [](const std::string&) {
             // TIFF types start at 1, so type 0 has no element size to work with. The count of 1
             // keeps the entry from passing as merely empty.
             Builder b(false, false);
             Entry e = b.Raw(5, 0, "");
             e.count = 1;
             b.AddIfd({b.Ascii(kExifTagMake, "Kept"), e});
             return b.bytes;
         }},
        {"types 14 and 18",
         [](const std::string&) {
             // Type 14 is not defined by TIFF, and type 18 (IFD8) belongs to BigTIFF while this
             // block is classic.
             Builder b(false, false);
             Entry e = b.Raw(400, 14, "");
             e.count = 1;
             Entry f = b.Raw(401, 18, "");
             f.count = 1;
             b.AddIfd({b.Ascii(kExifTagMake, "Kept"), e, f});
             return b.bytes;
         }},
        {"count and offset past the block",
         [](const std::string&) {
             // The first entry has a huge count at a small offset: 8 + 0xFFFFFFFF is 0x100000007,
             // which wraps to 7 in 32 bits and would pass a careless bounds check. The second has
             // a small count of 20 at an offset far beyond the block.
             Builder b(true, false);
             b.AddIfd({b.Ascii(kExifTagMake, "Kept"), b.AtOffset(kExifTagModel, 2, 0xFFFFFFFF, 8),
                       b.AtOffset(kExifTagDateTime, 2, 20, 0xFFFFFF00)});
             return b.bytes;
         }},
        {"sub-IFD cycle and next-IFD loop",
         [](const std::string& t) {
             Builder b(false, false);
             u64 thumbAt = b.Append(t);
             // The Exif pointer starts as 0 because the IFD's own offset is known only once AddIfd
             // returns. SetField then makes field 0 point back at the IFD that holds it, and
             // SetNext closes a second loop, IFD0 to IFD1 to IFD0. The thumbnail itself is intact.
             u64 exif = b.AddIfd({b.Long(kExifTagExifIfd, {0}), b.Short(kExifTagIsoSpeed, {200})});
             u64 ifd1 = b.AddIfd({b.Short(kExifTagCompression, {6}), b.Long(kExifTagThumbnailOffset, {(u32)thumbAt}),
                                  b.Long(kExifTagThumbnailLength, {(u32)t.size()})});
             u64 ifd0 = b.AddIfd({b.Ascii(kExifTagMake, "Kept"), b.Long(kExifTagExifIfd, {(u32)exif})}, ifd1);
             b.SetField(exif, 0, exif);
             b.SetNext(ifd1, ifd0);
             b.SetFirst(ifd0);
             return b.bytes;
         }},
        {"deep nesting",
         [](const std::string&) {
             Builder b(true, false);
             u64 next = 0;
             // The innermost IFD is built first and has no link, and each later one points to the
             // one before. That gives 40 IFDs joined by 39 Exif pointers, and the last one built
             // is the outermost.
             for (int level = 0; level < 40; ++level) {
                 std::vector<Entry> e = {b.Ascii(kExifTagMake, "Kept")};
                 if (next)
                     e.push_back(b.Long(kExifTagExifIfd, {(u32)next}));
                 next = b.AddIfd(e);
             }
             b.SetFirst(next);
             return b.bytes;
         }},
        {"maker notes in line and out of line, odd dates",
         [](const std::string&) {
             Builder b(false, false);
             // "abc" fits the 4-byte value field and the 300-byte note does not, so both places
             // for a value are used under one tag. The date has 9 characters where an Exif date
             // takes 20 with its NUL.
             u64 exif = b.AddIfd({b.Raw(kExifTagMakerNote, 7, "abc"), b.Raw(kExifTagDateTimeOriginal, 2, "2023:07:1"),
                                  b.Raw(kExifTagMakerNote, 7, std::string(300, 'm'))});
             b.SetFirst(b.AddIfd({b.Ascii(kExifTagMake, "Kept"), b.Long(kExifTagExifIfd, {(u32)exif})}));
             return b.bytes;
         }},
        {"thumbnail outside the block",
         [](const std::string&) {
             Builder b(false, false);
             // The range runs from 60000 to 64000. Both numbers are plausible for an Exif block,
             // which can be nearly 64 KiB long, but this block is far shorter.
             u64 ifd1 = b.AddIfd({b.Short(kExifTagCompression, {6}), b.Long(kExifTagThumbnailOffset, {60000}),
                                  b.Long(kExifTagThumbnailLength, {4000})});
             b.SetFirst(b.AddIfd({b.Ascii(kExifTagMake, "Kept")}, ifd1));
             return b.bytes;
         }},
        {"thumbnail that is the whole block",
         [](const std::string&) {
             Builder b(false, false);
             // The range starts at the second byte of the TIFF header. The 200 bytes added below
             // make sure that it ends inside the block, so it passes as a range, yet it covers the
             // header and the IFDs instead of a JPEG.
             u64 ifd1 = b.AddIfd({b.Short(kExifTagCompression, {6}), b.Long(kExifTagThumbnailOffset, {1}),
                                  b.Long(kExifTagThumbnailLength, {200})});
             b.SetFirst(b.AddIfd({b.Ascii(kExifTagMake, "Kept")}, ifd1));
             b.bytes += std::string(200, '\xFF');
             return b.bytes;
         }},
    };
    const Samples want = Djpeg(main);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = tiffbuild::WithExifBlock(main, c.block(thumb));
        pictest::BytesTarget in(file);
        PictHeaderInfo info = {};
        // Probing reads the header, fills info and hands over a decoder that the loop deletes at
        // its end. The same object then does the full load and the preview, with the target
        // rewound before each.
        cPictBase* d = OpenPictByProbing(&in, &info);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->GetFormatId(), (i32)kPictFormatJPEG);
        EXPECT_EQ(info.width, 40);
        in.Seek(0);
        ASSERT_TRUE(d->Load(&in));
        EXPECT_EQ(MaxDifference(FromPicture(d, 3), want), 0);
        cPictPropString* make = d->GetStringProperty(kPictPropIdMake);
        // The two blocks left out here contain no IFD. In all the others the make is the first
        // entry of IFD0, ahead of whatever is broken, so it has to survive.
        if (std::string(c.name) != "not TIFF" && std::string(c.name) != "empty") {
            ASSERT_TRUE(make);
            EXPECT_TRUE(make->value.Get() == std::string("Kept") || make->value.Get() == std::string("Big"));
        }
        in.Seek(0);
        cPictDummy dst;
        // Whether a preview exists differs from case to case, so both answers are accepted. Any
        // other status is a failure.
        i32 status = PictLoadPreview(d, &info, &in, &dst, 100, 100, false, 0);
        EXPECT_TRUE(status == kPictLoadDone || status == kPictLoadNoPreview) << status;
        delete d;
    }
}

// kvtool pict props, preview and info on exiftool-written files: the
// properties equal exiftool's reading, the preview equals the thumbnail
// exiftool extracts, decoded by djpeg.
class JpegExifPeer : public testing::Test {
protected:
    void SetUp() override
    {
        KV_REQUIRE_PEER("exiftool");
        KV_REQUIRE_PEER("cjpeg");
        KV_REQUIRE_PEER("djpeg");
    }
    static std::string Kvtool() { return kvtest::BuildDir() + "/tools/kvtool"; }
};

// Turns lines such as "id 3: Acme" into m[3] = "Acme". Only the first colon separates, so times
// keep theirs. Lines of another form are skipped, and if an id came twice the later line would
// win.
std::map<int, std::string> PropLines(const std::string& out)
{
    std::map<int, std::string> m;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        int id = -1;
        if (sscanf(line.c_str(), "id %d:", &id) == 1)
            m[id] = line.substr(line.find(':') + 2);
    }
    return m;
}

// The tolerance is relative, about 2.4e-7 for 240, with a tiny absolute part so that a wanted
// value of 0 still has some room. A property that is missing arrives as an empty string, on which
// std::stod throws, so it cannot pass as 0.
void ExpectRel(const std::string& got, const std::string& want)
{
    double g = std::stod(got), w = std::stod(want);
    EXPECT_NEAR(g, w, std::fabs(w) * 1e-9 + 1e-12) << got << " vs exiftool " << want;
}

TEST_F(JpegExifPeer, PropsPreviewAndInfo)
{
    kvtest::TempDir dir;
    kvtest::WriteFile(dir.file("thumb.jpg"), Cjpeg(Photo(40, 30, 6)));
    const std::string base = Cjpeg(Photo(64, 48, 2));
    // One exiftool run writes both files: "-execute" separates the two sets of arguments.
    std::vector<std::string> argv = {"exiftool", "-q", "-q", "-overwrite_original"}, files;
    for (int i = 0; i < 2; ++i) {
        files.push_back(dir.file("p" + std::to_string(i) + ".jpg"));
        kvtest::WriteFile(files.back(), base);
        if (i)
            argv.push_back("-execute");
        // File 0 is little-endian with north, west and an altitude below sea level; file 1 is
        // big-endian with south, east and one above it. So each coordinate is seen with both
        // signs. The tab and the backslash are there to test kvtool's escaping, and "#" makes
        // exiftool take a raw number instead of a name.
        std::vector<std::string> tags = {std::string("-ExifByteOrder=") + (i ? "Big-endian" : "Little-endian"),
                                         "-Make=Acme\tOptical",
                                         "-Model=Back\\slash",
                                         "-Orientation#=" + std::to_string(i ? 7 : 2),
                                         "-XResolution=240",
                                         "-YResolution=240",
                                         "-ResolutionUnit=" + std::string(i ? "cm" : "inches"),
                                         "-ModifyDate=2024:02:29 23:59:58",
                                         "-DateTimeOriginal=2023:07:14 09:08:07",
                                         "-ExposureTime=0.008",
                                         "-FNumber=11",
                                         "-ISO=3200",
                                         std::string("-GPSLatitude=") + (i ? "33 51 24.6" : "64 8 47.3"),
                                         std::string("-GPSLatitudeRef=") + (i ? "S" : "N"),
                                         std::string("-GPSLongitude=") + (i ? "151 12 55.1" : "21 56 33.9"),
                                         std::string("-GPSLongitudeRef=") + (i ? "E" : "W"),
                                         std::string("-GPSAltitudeRef#=") + (i ? "0" : "1"),
                                         "-GPSAltitude=" + std::string(i ? "58.25" : "3.5"),
                                         "-ThumbnailImage<=" + dir.file("thumb.jpg"),
                                         files.back()};
        argv.insert(argv.end(), tags.begin(), tags.end());
    }
    std::string out, err;
    ASSERT_EQ(kvtest::Run(argv, "", &out, &err), 0) << err;
    // "-T" prints one tab-separated row per file and "-n" gives plain numbers. The order of the
    // tags fixes the indices of r below, from r[0] for DateTimeOriginal to r[13] for the altitude,
    // so a tag inserted here shifts them. The Composite tags carry the sign from the N/S, E/W and
    // sea level references.
    std::vector<std::string> ref = {"exiftool",
                                    "-n",
                                    "-T",
                                    "-DateTimeOriginal",
                                    "-ModifyDate",
                                    "-Make",
                                    "-Model",
                                    "-ExposureTime",
                                    "-FNumber",
                                    "-ISO",
                                    "-XResolution",
                                    "-YResolution",
                                    "-ResolutionUnit",
                                    "-Orientation",
                                    "-Composite:GPSLatitude",
                                    "-Composite:GPSLongitude",
                                    "-Composite:GPSAltitude"};
    ref.insert(ref.end(), files.begin(), files.end());
    ASSERT_EQ(kvtest::Run(ref, "", &out), 0);
    std::istringstream rows(out);
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        std::string row;
        ASSERT_TRUE(std::getline(rows, row));
        std::vector<std::string> r;
        std::istringstream cells(row);
        std::string cell;
        while (std::getline(cells, cell, '\t'))
            r.push_back(cell);
        // Guards the fixed indices below: 14 tags were asked for.
        ASSERT_EQ(r.size(), 14u);
        std::string props;
        ASSERT_EQ(kvtest::Run({Kvtool(), "pict", "props", f}, "", &props, &err), 0) << err;
        auto p = PropLines(props);
        // Exiftool writes 2023:07:14 09:08:07 and kvtool 2023-07-14 09:08:07, so only the colons
        // at positions 4 and 7 change.
        auto stamp = [](std::string s) {
            s[4] = s[7] = '-';
            return s;
        };
        EXPECT_EQ(p[1], stamp(r[0]));
        EXPECT_EQ(p[2], stamp(r[1]));
        // The expected text is a backslash followed by t, and two backslashes: kvtool escapes both
        // characters, which keeps each property on one line.
        EXPECT_EQ(p[3], "Acme\\tOptical");
        EXPECT_EQ(p[4], "Back\\\\slash");
        ExpectRel(p[5], r[4]);
        ExpectRel(p[6], r[5]);
        EXPECT_EQ(p[7], r[6]);
        ExpectRel(p[8], r[7]);
        ExpectRel(p[9], r[8]);
        // Exif uses 2 for inches and 3 for centimetres; the property is 1 for inches and 0 for
        // centimetres.
        EXPECT_EQ(p[10], r[9] == "3" ? "0" : "1");
        i32 mirror, rotation;
        // The expected pair comes from the library's own mapping, so this checks that the
        // orientation was read and passed through it, not that the mapping is right.
        PictOrientationToTransform(std::stoi(r[10]), &mirror, &rotation);
        EXPECT_EQ(p[11], std::to_string(mirror));
        EXPECT_EQ(p[12], std::to_string(rotation));
        EXPECT_EQ(p[13], "40x30");
        // Signed decimal degrees: 64 8 47.3 N is 64 + 8/60 + 47.3/3600, about 64.14647, and 33 51
        // 24.6 S is about -33.85683.
        ExpectRel(p[15], r[11]);
        ExpectRel(p[16], r[12]);
        ExpectRel(p[17], r[13]);
        // Uses count because p[14] would itself insert an empty entry.
        EXPECT_EQ(p.count(14), 0u);
        EXPECT_EQ(p.count(21), 0u);

        std::string thumb;
        ASSERT_EQ(kvtest::Run({"exiftool", "-b", "-ThumbnailImage", f}, "", &thumb), 0);
        const Samples want = Djpeg(thumb);
        std::string pam = f + ".pam";
        // The box asked for is the thumbnail's own 40x30, so the output can be compared with
        // djpeg's pixel by pixel.
        ASSERT_EQ(kvtest::Run({Kvtool(), "pict", "preview", f, "40", "30", pam}, "", &out, &err), 0) << err;
        Samples got;
        ASSERT_TRUE(ReadNetpbm(pictest::ReadFile(pam), got));
        ASSERT_EQ(got.channels, 4);
        // Starts as a copy of want only to get its shape. Every sample is then replaced by the
        // first three of each four-channel pixel: for k = 2, samples 6 to 8 come from 8 to 10.
        Samples rgb = want;
        for (size_t k = 0; k < want.v.size() / 3; ++k)
            for (int c = 0; c < 3; ++c)
                rgb.v[k * 3 + c] = got.v[k * 4 + c];
        EXPECT_EQ(MaxDifference(rgb, want), 0);
        ASSERT_EQ(kvtest::Run({Kvtool(), "pict", "info", f}, "", &out, &err), 0) << err;
        EXPECT_NE(out.find("preview 1\n"), std::string::npos) << out;
    }
    // A file without a thumbnail: no preview, and props of what it has.
    kvtest::WriteFile(dir.file("plain.jpg"), base);
    EXPECT_EQ(kvtest::Run({Kvtool(), "pict", "preview", dir.file("plain.jpg"), "40", "30", dir.file("x.pam")}, "", &out,
                          &err),
              1);
    EXPECT_NE(err.find("no embedded preview"), std::string::npos) << err;
    // A file without properties is a success with empty output, while a file that does not exist
    // gives exit status 1.
    ASSERT_EQ(kvtest::Run({Kvtool(), "pict", "props", dir.file("plain.jpg")}, "", &out, &err), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(kvtest::Run({Kvtool(), "pict", "props", dir.file("thumb.jpg") + ".none"}, "", &out, &err), 1);
}

// The camera-like file of the benchmark: every property, the maker note
// with its length and offset in the Exif block.
TEST_F(JpegExifPeer, CameraLikeFile)
{
    kvtest::TempDir dir;
    std::string out, err;
    // The script also writes the bare Exif block to a file of its own, so that the maker note's
    // offset can be checked against it.
    ASSERT_EQ(kvtest::Run({"/usr/bin/python3", kvtest::SourceDir() + "/tests/data/pictures/tiff/camera_jpeg.py",
                           dir.file("cam.jpg"), "--big-endian", "--exif-only", dir.file("cam.exif")},
                          "", &out, &err),
              0)
        << err;
    ASSERT_EQ(kvtest::Run({Kvtool(), "pict", "props", dir.file("cam.jpg")}, "", &out, &err), 0) << err;
    const std::string block = pictest::ReadFile(dir.file("cam.exif"));
    auto p = PropLines(out);
    EXPECT_EQ(p[3], "Acme Optical");
    EXPECT_EQ(p[4], "Acme D850 \"Pro\"");
    EXPECT_EQ(p[11], "0");
    EXPECT_EQ(p[12], "90");
    EXPECT_EQ(p[13], "160x120");
    EXPECT_EQ(p[16], "-2.294533333");
    // The maker note property reads as length@offset.
    size_t at = p[21].find('@');
    ASSERT_NE(at, std::string::npos);
    size_t length = std::stoul(p[21].substr(0, at)), offset = std::stoul(p[21].substr(at + 1));
    // The offset counts from the start of the Exif block, not of the JPEG. The explicit length of
    // 6 keeps the NUL, at which a string built from the bare literal would stop.
    EXPECT_EQ(block.compare(offset, 6, std::string("Nikon\0", 6)), 0);
    std::string note;
    ASSERT_EQ(kvtest::Run({"exiftool", "-b", "-MakerNotes", dir.file("cam.jpg")}, "", &note), 0);
    EXPECT_EQ(note.size(), length);
}

} // namespace
