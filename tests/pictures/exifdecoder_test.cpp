// The Exif decoder: the three tables, the orientation and resolution-unit
// rules, GPS positions with their references and seconds, the maker note,
// the sub-IFD rules (cycles, depth, pointers at the end), refusals that
// end a walk, and Exif blocks written by exiftool read as exiftool reads
// them.
#include "pictest.h"
#include "testsupport.h"
#include "tiffbuild.h"

#include "pictures/tiff/exifdecoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

using namespace pictest;
using tiffbuild::Builder;
using tiffbuild::Entry;

namespace {

// The outcome of one parse, with the error code copied out because the decoder is gone by the time
// a test looks at it.
struct Parsed {
    bool ok;
    u32 code;
};

// Runs a new decoder over the block, so no state passes from one parse to the next. The picture
// belongs to the caller and can be examined after a refusal too, which is how the tests see what
// was stored before the walk ended.
Parsed ParseBlock(const std::string& block, cPictBase* pict, u8 option = 0)
{
    BytesTarget s(block);
    cExifDecoder d;
    d.SetOption(option);
    bool ok = d.ParseStream(pict, &s);
    return {ok, d.GetErrorCode()};
}

// A block of IFD0 with optional Exif and GPS IFDs, whose pointers are
// appended to IFD0.
std::string MakeBlock(Builder& b, std::vector<Entry> ifd0, const std::vector<Entry>& exif = {},
                      const std::vector<Entry>& gps = {})
{
    // The sub-IFDs go into the block before IFD0, because a pointer entry needs the offset that
    // AddIfd returns. An empty list leaves out both the IFD and its pointer. The pointers come
    // after the caller's entries, so IFD0's own values stand ahead of anything that may be refused
    // further down.
    if (!exif.empty())
        ifd0.push_back(b.Long(kExifTagExifIfd, {(u32)b.AddIfd(exif)}));
    if (!gps.empty())
        ifd0.push_back(b.Long(kExifTagGpsIfd, {(u32)b.AddIfd(gps)}));
    b.SetFirst(b.AddIfd(ifd0));
    return b.bytes;
}

// A missing property reads as -999, so a test can expect absence with the same comparison as a
// value. No expected value in these tests may therefore be a real -999.
i32 Int(cPictBase& p, i32 id)
{
    cPictPropInt* v = p.GetIntProperty(id);
    return v ? v->value : -999;
}

double Dbl(cPictBase& p, i32 id)
{
    cPictPropDouble* v = p.GetDoubleProperty(id);
    return v ? v->value : -999.0;
}

std::string Str(cPictBase& p, i32 id)
{
    cPictPropString* v = p.GetStringProperty(id);
    return v && v->value.Get() ? v->value.Get() : "<none>";
}

// Prints the fields in the layout of Exif date text, so that a stamp can be compared directly with
// the string it was written from. The zero padding matters: month 2 has to come out as 02.
std::string Stamp(cPictBase& p, i32 id)
{
    cPictPropTimestamp* v = p.GetTimestampProperty(id);
    if (!v)
        return "<none>";
    char b[32];
    snprintf(b, sizeof b, "%04u:%02u:%02u %02u:%02u:%02u", v->value.year, v->value.month, v->value.day, v->value.hour,
             v->value.minute, v->value.second);
    return b;
}

TEST(ExifTables, EveryTagInBothByteOrders)
{
    for (bool be : {false, true}) {
        SCOPED_TRACE(be ? "MM" : "II");
        Builder b(be, false);
        // The length is given because the note contains zero bytes; without it the string would
        // end after "NIKON". The 18 bytes must come back unchanged.
        const std::string note("NIKON\0\x02\x10\0\0MM\0*\0\0\0\x08", 18);
        u64 interop = b.AddIfd({b.Ascii(1, "R98")});
        // ISO speed carries two values, of which the first, 400, is expected. The interoperability
        // IFD was added earlier so that its offset is known here.
        std::vector<Entry> exif = {b.Rational(kExifTagExposureTime, {{1, 250}}),
                                   b.Rational(kExifTagFNumber, {{28, 10}}),
                                   b.Short(kExifTagIsoSpeed, {400, 800}),
                                   b.Ascii(kExifTagDateTimeOriginal, "2023:07:14 09:08:07"),
                                   b.Raw(kExifTagMakerNote, 7, note),
                                   b.Long(kExifTagInteropIfd, {(u32)interop})};
        // South, west and altitude reference 1 each turn the sign. The latitude is 10 + 30/60 =
        // 10.5 and becomes -10.5, the altitude is 120/2 = 60 and becomes -60. The longitude has
        // its seconds as 4032/100 = 40.32.
        std::vector<Entry> gps = {b.Raw(0, 1, std::string("\x02\x03\0\0", 4)),
                                  b.Ascii(kExifGpsLatitudeRef, "S"),
                                  b.Rational(kExifGpsLatitude, {{10, 1}, {30, 1}, {0, 1}}),
                                  b.Ascii(kExifGpsLongitudeRef, "W"),
                                  b.Rational(kExifGpsLongitude, {{2, 1}, {17, 1}, {4032, 100}}),
                                  b.Raw(kExifGpsAltitudeRef, 1, std::string(1, '\x01')),
                                  b.Rational(kExifGpsAltitude, {{120, 2}})};
        std::string block = MakeBlock(
            b,
            {b.Short(kExifTagImageWidth, {640}), b.Long(kExifTagImageLength, {480}), b.Short(kExifTagCompression, {1}),
             b.Ascii(kExifTagMake, "Acme"), b.Ascii(kExifTagModel, "X-100 \"pro\""), b.Short(kExifTagOrientation, {6}),
             b.Rational(kExifTagXResolution, {{300, 1}}), b.SRational(kExifTagYResolution, {{144, 2}}),
             b.Short(kExifTagResolutionUnit, {3}), b.Ascii(kExifTagDateTime, "2024:02:29 23:59:58")},
            exif, gps);
        cPictDummy p;
        Parsed r = ParseBlock(block, &p);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.code, 0u);
        EXPECT_EQ(Int(p, kPictPropIdImageWidth), 640);
        EXPECT_EQ(Int(p, kPictPropIdImageLength), 480);
        EXPECT_EQ(Int(p, kPictPropIdCompression), 1);
        EXPECT_EQ(Str(p, kPictPropIdMake), "Acme");
        EXPECT_EQ(Str(p, kPictPropIdModel), "X-100 \"pro\"");
        // Orientation 6 is expected as a rotation of 270 without mirroring.
        EXPECT_EQ(Int(p, kPictPropIdMirror), 0);
        EXPECT_EQ(Int(p, kPictPropIdRotation), 270);
        EXPECT_EQ(Dbl(p, kPictPropIdXResolution), 300.0);
        // The Y resolution was written as the signed rational 144/2, so this covers both the
        // second rational type and the division.
        EXPECT_EQ(Dbl(p, kPictPropIdYResolution), 72.0);
        EXPECT_EQ(Int(p, kPictPropIdResolutionUnit), 0);
        EXPECT_EQ(Stamp(p, kPictPropIdDateTime), "2024:02:29 23:59:58");
        EXPECT_EQ(Stamp(p, kPictPropIdDateTaken), "2023:07:14 09:08:07");
        EXPECT_DOUBLE_EQ(Dbl(p, kPictPropIdExposureTime), 0.004);
        EXPECT_DOUBLE_EQ(Dbl(p, kPictPropIdFNumber), 2.8);
        EXPECT_EQ(Int(p, kPictPropIdIsoSpeed), 400);
        EXPECT_DOUBLE_EQ(Dbl(p, kPictPropIdGpsLatitude), -10.5);
        EXPECT_DOUBLE_EQ(Dbl(p, kPictPropIdGpsLongitude), -(2 + 17 / 60.0 + 40.32 / 3600));
        EXPECT_DOUBLE_EQ(Dbl(p, kPictPropIdGpsAltitude), -60.0);
        cPictPropRaw* mn = p.GetRawProperty(kPictPropIdMakerNote);
        ASSERT_TRUE(mn);
        EXPECT_EQ(std::string((const char*)mn->data.data, (size_t)mn->data.count), note);
        // The note is too long for the value field of its entry, so it has a place of its own
        // behind the 8-byte header. The position counts from the start of the block, as the
        // comparison below shows.
        EXPECT_GT(mn->position, 8);
        EXPECT_EQ(block.compare((size_t)mn->position, note.size(), note), 0);
        EXPECT_FALSE(p.GetProperty(kPictPropIdExifThumbnail, false));
    }
}

TEST(ExifTables, OrientationResolutionUnitAndIgnoredValues)
{
    // Both tables are indexed by the orientation value. 0 and 9 lie outside the defined range of 1
    // to 8 and must give no transform, without a refusal. Orientation 5, for example, expects
    // mirror 1 with rotation 90, and 7 the same mirror with 270.
    const i32 mirror[] = {0, 0, 1, 0, 2, 1, 0, 1, 0, 0};
    const i32 rotation[] = {0, 0, 0, 180, 0, 90, 270, 270, 90, 0};
    for (u32 o = 0; o <= 9; ++o) {
        SCOPED_TRACE(o);
        // Bit 0 of the value picks the byte order and bit 1 the field type, so LONG and SHORT
        // orientations both occur in both byte orders. Value 3, for instance, is a big-endian
        // LONG.
        Builder b(o & 1, false);
        std::vector<Entry> ifd0 = {o & 2 ? b.Long(kExifTagOrientation, {o}) : b.Short(kExifTagOrientation, {o}),
                                   b.Short(kExifTagResolutionUnit, {o})};
        cPictDummy p;
        ASSERT_TRUE(ParseBlock(MakeBlock(b, ifd0), &p).ok);
        EXPECT_EQ(Int(p, kPictPropIdMirror), mirror[o]);
        EXPECT_EQ(Int(p, kPictPropIdRotation), rotation[o]);
        // Unit 3, centimetres, gives 0. The other values, 0 and 9 among them, give 1.
        EXPECT_EQ(Int(p, kPictPropIdResolutionUnit), o == 3 ? 0 : 1);
    }
    // A resolution of 0, a one-byte make and a date that does not parse are
    // ignored; the walk goes on.
    Builder b(false, false);
    cPictDummy p;
    Parsed r = ParseBlock(
        MakeBlock(b, {b.Ascii(kExifTagMake, ""), b.Rational(kExifTagXResolution, {{0, 1}}),
                      b.Rational(kExifTagYResolution, {{5, 0}}), b.Ascii(kExifTagDateTime, "2024:13:01 00:00:00"),
                      b.Ascii(kExifTagDateTimeOriginal, "2024:12:01 00:00"), b.Short(kExifTagIsoSpeed, {100})}),
        &p);
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(p.GetProperty(kPictPropIdMake, false));
    EXPECT_FALSE(p.GetProperty(kPictPropIdXResolution, false));
    EXPECT_FALSE(p.GetProperty(kPictPropIdYResolution, false));
    EXPECT_FALSE(p.GetProperty(kPictPropIdDateTime, false));
    EXPECT_FALSE(p.GetProperty(kPictPropIdDateTaken, false));
    // ISO speed is the last entry, so its value shows that the walk got past all the ignored ones.
    EXPECT_EQ(Int(p, kPictPropIdIsoSpeed), 100);
}

// Date counts 9, 10, 11, 19 and 20 (the text and its 0 where it has one).
TEST(ExifTables, DateCounts)
{
    // The field walk tells whether the entries after the date are still read, and want is the
    // stamp that results. A date can be dropped without ending the walk.
    struct Case {
        std::string bytes;
        bool walk;
        const char* want;
    };
    // Nine bytes are refused outright. Ten bytes without a final 0 and 19 bytes with a cut second
    // are passed over without a stamp. Eleven bytes hold a date alone and give midnight, and 20
    // bytes hold date and time. The lengths are explicit where the final 0 has to be part of the
    // string.
    const Case cases[] = {
        {"2023:07:1", false, "<none>"},
        {"2023:07:14", true, "<none>"},
        {std::string("2023:07:14\0", 11), true, "2023:07:14 00:00:00"},
        {std::string("2023:07:14 09:08:0\0", 19), true, "<none>"},
        {std::string("2023:07:14 09:08:07\0", 20), true, "2023:07:14 09:08:07"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        Builder b(true, false);
        cPictDummy p;
        Parsed r = ParseBlock(
            MakeBlock(b, {b.Raw(kExifTagDateTime, kTiffAscii, c.bytes), b.Short(kExifTagIsoSpeed, {50})}), &p);
        EXPECT_EQ(r.ok, c.walk);
        EXPECT_EQ(r.code, c.walk ? 0u : (u32)kTiffErrHandler);
        EXPECT_EQ(Stamp(p, kPictPropIdDateTime), c.want);
        // ISO speed follows the date, so it is missing exactly when the count was refused.
        EXPECT_EQ(Int(p, kPictPropIdIsoSpeed), c.walk ? 50 : -999);
    }
}

TEST(ExifGps, ReferencesSecondsAndAltitude)
{
    // One GPS IFD and what remains of it. A wanted value of -999 means that the property must be
    // missing, as Dbl reports it.
    struct Case {
        const char* name;
        std::string latRef, lonRef;
        std::vector<std::pair<u32, u32>> lat;
        u32 altRefType; // 1 BYTE, 3 SHORT, 5 RATIONAL
        u32 altRef;
        bool ok;
        double wantLat, wantLon, wantAlt;
    };
    // The longitude is the same in all cases, about 2.29453 degrees; the cases change its
    // reference alone.
    const double lon = 2 + 17 / 60.0 + 40.32 / 3600;
    // With seconds the latitude is 10 + 30/60 + 36/3600 = 10.51. A zero denominator counts as 0,
    // so 10/0, 30/1, 36/0 leaves 0.5 degrees. An altitude reference given as a rational is passed
    // over and the altitude stays positive, while a BYTE reference of 2 is refused. That refusal
    // comes after latitude and longitude were stored, so they survive; a bad latitude reference
    // leaves nothing.
    const Case cases[] = {
        {"south, minutes only", "S", "E", {{10, 1}, {30, 1}}, 1, 0, true, -10.5, lon, 60},
        {"north with seconds", "N", "W", {{10, 1}, {30, 1}, {36, 1}}, 1, 1, true, 10.51, -lon, -60},
        {"empty references", "", "", {{48, 1}, {5153, 100}, {0, 1}}, 3, 1, true, 48 + 51.53 / 60, lon, -60},
        {"zero denominators", "S", "E", {{10, 0}, {30, 1}, {36, 0}}, 1, 0, true, -0.5, lon, 60},
        {"altitude reference as rational", "N", "E", {{1, 1}, {0, 1}}, 5, 7, true, 1, lon, 60},
        {"altitude reference 2", "N", "E", {{1, 1}, {0, 1}}, 1, 2, false, 1, lon, -999},
        {"latitude reference X", "X", "E", {{1, 1}, {0, 1}}, 1, 0, false, -999, -999, -999},
        {"one rational", "N", "E", {{1, 1}}, 1, 0, false, -999, -999, -999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Builder b(true, false);
        Entry altRef = c.altRefType == 1   ? b.Raw(kExifGpsAltitudeRef, 1, std::string(1, (char)c.altRef))
                       : c.altRefType == 3 ? b.Short(kExifGpsAltitudeRef, {c.altRef})
                                           : b.Rational(kExifGpsAltitudeRef, {{c.altRef, 1}});
        // Each reference stands before the value it applies to, and the altitude comes after both
        // coordinates. The wanted values of the refused cases depend on this order.
        std::vector<Entry> gps = {b.Ascii(kExifGpsLatitudeRef, c.latRef),
                                  b.Rational(kExifGpsLatitude, c.lat),
                                  b.Ascii(kExifGpsLongitudeRef, c.lonRef),
                                  b.Rational(kExifGpsLongitude, {{2, 1}, {17, 1}, {4032, 100}}),
                                  altRef,
                                  b.Rational(kExifGpsAltitude, {{120, 2}}),
                                  b.Ascii(29, "2024:01:01")};
        // An empty reference is written as two zero bytes, the usual count for a letter and its
        // final 0. Ascii with an empty string would give a single byte and so test the size
        // instead.
        if (c.latRef.empty())
            gps[0] = b.Raw(kExifGpsLatitudeRef, 2, std::string(2, '\0'));
        if (c.lonRef.empty())
            gps[2] = b.Raw(kExifGpsLongitudeRef, 2, std::string(2, '\0'));
        cPictDummy p;
        Parsed r = ParseBlock(MakeBlock(b, {b.Short(kExifTagIsoSpeed, {1})}, {}, gps), &p);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_NEAR(Dbl(p, kPictPropIdGpsLatitude), c.wantLat, 1e-12);
        EXPECT_NEAR(Dbl(p, kPictPropIdGpsLongitude), c.wantLon, 1e-12);
        EXPECT_NEAR(Dbl(p, kPictPropIdGpsAltitude), c.wantAlt, 1e-12);
        // A refusal in the GPS IFD refuses the pointer in IFD0 as well.
        EXPECT_EQ(r.code, c.ok ? 0u : (u32)kTiffErrHandler);
    }
}

// Refused forms end the walk of their IFD with error 7; what was read
// before stays.
TEST(ExifTables, WrongTypesAndSizesAreRefused)
{
    // The entry comes from a function because it has to be made with the builder of the block it
    // goes into, and that exists only inside the loop.
    struct Case {
        const char* name;
        Entry (*make)(const Builder&);
    };
    // Type and count are both tested. Two SHORTs are refused for the compression, although ISO
    // speed accepts two and takes the first. LONG is refused for ISO speed but is a valid type for
    // the orientation, so the permitted types differ from tag to tag.
    const Case cases[] = {
        {"width as RATIONAL",
         [](const Builder& b) {
             return b.Rational(kExifTagImageWidth, {{1, 1}});
         }},
        {"compression of two SHORTs",
         [](const Builder& b) {
             return b.Short(kExifTagCompression, {1, 1});
         }},
        {"orientation as BYTE", [](const Builder& b) { return b.Raw(kExifTagOrientation, 1, "\x06\0"); }},
        {"make as UNDEFINED", [](const Builder& b) { return b.Raw(kExifTagMake, 7, "Acme"); }},
        {"make of no bytes", [](const Builder& b) { return b.Raw(kExifTagMake, 2, ""); }},
        {"resolution as LONG", [](const Builder& b) { return b.Long(kExifTagXResolution, {300}); }},
        {"resolution unit as LONG of 2",
         [](const Builder& b) {
             return b.Long(kExifTagResolutionUnit, {2, 2});
         }},
        {"ISO as LONG", [](const Builder& b) { return b.Long(kExifTagIsoSpeed, {400}); }},
        {"exposure as SHORT", [](const Builder& b) { return b.Short(kExifTagExposureTime, {1}); }},
        {"Exif pointer as one SHORT", [](const Builder& b) { return b.Short(kExifTagExifIfd, {1}); }},
        {"Exif pointer beyond the end", [](const Builder& b) { return b.Long(kExifTagExifIfd, {100000}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Builder b(false, false);
        cPictDummy p;
        // The refused entry stands between two good ones: the model must be kept and the ISO speed
        // must not be reached.
        Parsed r = ParseBlock(
            MakeBlock(b, {b.Ascii(kExifTagModel, "before"), c.make(b), b.Short(kExifTagIsoSpeed, {100})}), &p);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.code, (u32)kTiffErrHandler);
        EXPECT_EQ(Str(p, kPictPropIdModel), "before");
        EXPECT_EQ(Int(p, kPictPropIdIsoSpeed), -999);
    }
}

TEST(ExifSubIfds, PointersAtTheEndAndOneByteShort)
{
    // A pointer to exactly the end of the block is accepted with nothing to walk there. One byte
    // earlier there is a byte but no room for an IFD, and the parse fails.
    for (int extra : {0, 1}) {
        SCOPED_TRACE(extra);
        Builder b(true, false);
        u64 ifd0 = b.AddIfd({b.Long(kExifTagExifIfd, {0}), b.Short(kExifTagIsoSpeed, {100})});
        // The pointer was written as 0 and is patched now, since the size of the block is not
        // known until the IFD is in it. The ISO entry behind it shows whether the walk went on.
        b.SetField(ifd0, 0, b.bytes.size() - extra);
        cPictDummy p;
        Parsed r = ParseBlock(b.bytes, &p);
        EXPECT_EQ(r.ok, extra == 0);
        EXPECT_EQ(Int(p, kPictPropIdIsoSpeed), extra == 0 ? 100 : -999);
    }
}

// Pointers back to an IFD on the way down are accepted without a walk,
// and the rest of the IFD is read.
TEST(ExifSubIfds, CyclesAreCut)
{
    Builder b(false, false);
    // The two pointers are placeholders, because neither the offset of this IFD nor that of IFD0
    // exists yet. They are entries 0 and 1, the indices that SetField uses below; the F-number
    // behind them must still be read.
    u64 exif = b.AddIfd(
        {b.Long(kExifTagExifIfd, {0}), b.Long(kExifTagInteropIfd, {0}), b.Rational(kExifTagFNumber, {{4, 1}})});
    u64 ifd0 = b.AddIfd(
        {b.Ascii(kExifTagMake, "Loop"), b.Long(kExifTagExifIfd, {(u32)exif}), b.Short(kExifTagIsoSpeed, {200})});
    // The thumbnail offset lies far outside the block but goes with a length of 0, and the parse
    // is still expected to succeed.
    u64 ifd1 = b.AddIfd({b.Short(kExifTagCompression, {6}), b.Long(kExifTagThumbnailOffset, {1000000}),
                         b.Long(kExifTagThumbnailLength, {0})});
    b.SetFirst(ifd0);
    b.SetField(exif, 0, exif); // itself
    b.SetField(exif, 1, ifd0); // the IFD that led to it
    b.SetNext(ifd0, ifd1);
    b.SetNext(ifd1, ifd0); // IFD1's own next is not followed
    cPictDummy p;
    // The source is set up here instead of through ParseBlock because the test needs its read
    // counter afterwards.
    BytesTarget s(b.bytes);
    cExifDecoder d;
    ASSERT_TRUE(d.ParseStream(&p, &s));
    EXPECT_EQ(Str(p, kPictPropIdMake), "Loop");
    EXPECT_EQ(Dbl(p, kPictPropIdFNumber), 4.0);
    EXPECT_EQ(Int(p, kPictPropIdIsoSpeed), 200);
    // A correct result alone would not show that a loop was walked several times before it was
    // cut; the number of reads does.
    EXPECT_LT(s.reads, 100);

    // IFD1 at the offset of IFD0 is not walked again.
    Builder c(true, false);
    u64 only = c.AddIfd({c.Short(kExifTagIsoSpeed, {300})});
    c.SetNext(only, only);
    cPictDummy q;
    EXPECT_TRUE(ParseBlock(c.bytes, &q).ok);
    EXPECT_EQ(Int(q, kPictPropIdIsoSpeed), 300);
}

// Nesting deeper than 8 levels is accepted without a walk, and pointers
// from many entries to the same IFDs do not multiply the work.
TEST(ExifSubIfds, DepthAndFanOutAreBounded)
{
    // The chain is built from the innermost IFD outwards, since each pointer needs the offset of
    // the IFD below it. Level 0 ends up outermost and becomes the first IFD.
    Builder b(false, false);
    u64 next = 0;
    for (int level = 12; level >= 0; --level) {
        std::vector<Entry> e = {b.Short(kExifTagIsoSpeed, {(u32)level})};
        if (next)
            e.push_back(b.Long(kExifTagExifIfd, {(u32)next}));
        next = b.AddIfd(e);
    }
    b.SetFirst(next);
    cPictDummy p;
    ASSERT_TRUE(ParseBlock(b.bytes, &p).ok);
    // Each level has its own number as ISO speed, ahead of the pointer that leads further down.
    // The value left at the end is therefore that of the deepest IFD walked, and levels beyond the
    // limit leave no trace.
    EXPECT_EQ(Int(p, kPictPropIdIsoSpeed), kExifMaxIfdDepth);

    Builder f(true, false);
    u64 below = f.AddIfd({f.Short(kExifTagIsoSpeed, {7})});
    // Eight layers of 300 pointers each, all to the IFD below. Followed one by one they would lead
    // to 300^8, about 6.6e19, visits of the innermost IFD.
    for (int level = 0; level < 8; ++level)
        below = f.AddIfd(std::vector<Entry>(300, f.Long(kExifTagExifIfd, {(u32)below})));
    f.SetFirst(below);
    cPictDummy q;
    BytesTarget s(f.bytes);
    cExifDecoder d;
    EXPECT_TRUE(d.ParseStream(&q, &s));
    // The innermost IFD lies eight levels down, so the limit on walks must not keep the first way
    // to it from being followed.
    EXPECT_EQ(Int(q, kPictPropIdIsoSpeed), 7);
    // The bound allows two reads for each of 300 entries, over one IFD more than the limit on
    // walks.
    EXPECT_LT(s.reads, 2 * 300 * (kExifMaxIfdWalks + 1));
}

TEST(ExifMakerNote, InLineAndOutOfLine)
{
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "BigTIFF" : "classic");
        Builder b(true, big);
        std::string longNote(40, 'n');
        // Three bytes fit into the value field of the entry, which holds 4 bytes in classic TIFF
        // and 8 in BigTIFF.
        std::string block = MakeBlock(b, {}, {b.Raw(kExifTagMakerNote, 7, "abc")});
        cPictDummy p;
        ASSERT_TRUE(ParseBlock(block, &p).ok);
        cPictPropRaw* mn = p.GetRawProperty(kPictPropIdMakerNote);
        ASSERT_TRUE(mn);
        EXPECT_EQ(std::string((const char*)mn->data.data, (size_t)mn->data.count), "abc");
        // Position 0 marks a note stored within its entry, which has no place of its own in the
        // block.
        EXPECT_EQ(mn->position, 0);

        Builder c(false, big);
        // Forty bytes exceed the value field of both formats, so the note lies outside the entry.
        // It also stands directly in IFD0 here, where it is accepted as in the Exif IFD.
        block = MakeBlock(c, {c.Raw(kExifTagMakerNote, 7, longNote)});
        cPictDummy q;
        ASSERT_TRUE(ParseBlock(block, &q).ok);
        mn = q.GetRawProperty(kPictPropIdMakerNote);
        ASSERT_TRUE(mn);
        ASSERT_EQ(mn->data.count, 40);
        EXPECT_EQ(block.substr((size_t)mn->position, 40), longNote);

        // A maker note in the GPS IFD is not one, and one that lies past the
        // end fails the fetch (error 6).
        Builder d(false, big);
        u64 ifd = d.AddIfd({d.AtOffset(kExifTagMakerNote, 7, 10, 0)});
        // Ten bytes are claimed from 5 before the end, so the last 5 are missing. The start is
        // inside the block, which makes the length the reason for the failure.
        d.SetField(ifd, 0, d.bytes.size() - 5);
        block = d.bytes;
        cPictDummy r;
        Parsed res = ParseBlock(block, &r);
        EXPECT_FALSE(res.ok);
        // The value could not be fetched, and this has a code different from that of an entry
        // refused for its type or size.
        EXPECT_EQ(res.code, (u32)kTiffErrValue);
        Builder g(false, big);
        block = MakeBlock(g, {g.Short(kExifTagIsoSpeed, {1})}, {}, {g.Raw(kExifTagMakerNote, 7, longNote)});
        cPictDummy t;
        // The note in the GPS IFD is passed over, not refused, so the parse succeeds.
        ASSERT_TRUE(ParseBlock(block, &t).ok);
        EXPECT_FALSE(t.GetProperty(kPictPropIdMakerNote, false));
    }
}

TEST(ExifThumbnail, FieldsAndWindow)
{
    // Each case supplies the entries of IFD1, made with the builder of its own block. The flag ok
    // is the result of the whole parse, to which a refusal in IFD1 counts even if IFD0 was read in
    // full.
    struct Case {
        const char* name;
        std::vector<Entry> (*ifd1)(const Builder&);
        bool ok;
    };
    const Case cases[] = {
        {"compression as LONG", [](const Builder& b) { return std::vector<Entry>{b.Long(kExifTagCompression, {6})}; },
         false},
        {"offset as SHORT", [](const Builder& b) { return std::vector<Entry>{b.Short(kExifTagThumbnailOffset, {6})}; },
         false},
        {"window outside the block",
         [](const Builder& b) {
             return std::vector<Entry>{b.Short(kExifTagCompression, {6}), b.Long(kExifTagThumbnailOffset, {90000}),
                                       b.Long(kExifTagThumbnailLength, {100})};
         },
         false},
        {"not JPEG",
         [](const Builder& b) {
             // The window is the one refused in the case before. With compression 1 instead of 6
             // it is no JPEG thumbnail, and its place does not matter.
             return std::vector<Entry>{b.Short(kExifTagCompression, {1}), b.Long(kExifTagThumbnailOffset, {90000}),
                                       b.Long(kExifTagThumbnailLength, {100})};
         },
         true},
        {"length 0",
         [](const Builder& b) {
             // An empty window is accepted and yields no thumbnail.
             return std::vector<Entry>{b.Short(kExifTagCompression, {6}), b.Long(kExifTagThumbnailOffset, {9}),
                                       b.Long(kExifTagThumbnailLength, {0})};
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Builder b(false, false);
        u64 ifd1 = b.AddIfd(c.ifd1(b));
        // IFD1 was added first so that its offset can be given here as the next IFD of IFD0.
        u64 ifd0 = b.AddIfd({b.Ascii(kExifTagMake, "M")}, ifd1);
        b.SetFirst(ifd0);
        cPictDummy p;
        Parsed r = ParseBlock(b.bytes, &p, 1);
        EXPECT_EQ(r.ok, c.ok);
        // IFD0 is read before IFD1, so the make is there in the refused cases as well.
        EXPECT_EQ(Str(p, kPictPropIdMake), "M");
        EXPECT_FALSE(p.GetProperty(kPictPropIdExifThumbnail, false));
    }
}

// Exif written by exiftool into cjpeg files, in both byte orders, read as
// exiftool reads it.
class ExifPeer : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Without the two programs nothing is prepared and dir stays null. SetUp then deals with
        // the missing programs for each test.
        if (!kvtest::HavePeer("exiftool") || !kvtest::HavePeer("cjpeg"))
            return;
        dir = new kvtest::TempDir;
        std::string ppm = "P6\n16 12\n255\n";
        for (int i = 0; i < 16 * 12; ++i)
            ppm += std::string{(char)(i * 3), (char)(i * 7), (char)(255 - i)};
        std::string jpeg;
        ASSERT_EQ(kvtest::Run({"cjpeg", "-quality", "90"}, ppm, &jpeg), 0);
        // All files are written by a single exiftool process: the argument list holds one command
        // per file, with -execute between them.
        std::vector<std::string> argv = {"exiftool", "-q", "-q", "-overwrite_original"};
        const char* gps[2][6] = {{"48 51 29.88", "S", "2 17 40.32", "W", "1", "12.5"},
                                 {"10 30 36", "N", "151 12 33.6", "E", "0", "3050.25"}};
        for (int i = 0; i < 12; ++i) {
            const bool be = i & 1;
            std::string f = dir->file("e" + std::to_string(i) + ".jpg");
            kvtest::WriteFile(f, jpeg);
            files.push_back(f);
            if (i)
                argv.push_back("-execute");
            // The GPS set changes every two files and the byte order every file, so files 0 to 3
            // already pair both sets with both orders.
            const char** g = gps[(i >> 1) & 1];
            // A # after a tag name makes exiftool take the raw number instead of its text form.
            // The values vary with the file number, so that a mix-up of rows would show: file 3
            // has width 19, orientation 4, centimetres and ISO 400. Orientations 1 to 8 all occur
            // within the first eight files.
            std::vector<std::string> tags = {std::string("-ExifByteOrder=") + (be ? "Big-endian" : "Little-endian"),
                                             "-IFD0:ImageWidth=" + std::to_string(16 + i),
                                             "-IFD0:ImageHeight=12",
                                             "-IFD0:Compression#=1",
                                             "-Make=Acme Optical " + std::to_string(i),
                                             "-Model=X-" + std::to_string(100 + i) + " \"pro\"",
                                             "-Orientation#=" + std::to_string(i % 8 + 1),
                                             "-XResolution=" + std::to_string(72 + i * 10),
                                             "-YResolution=72.5",
                                             std::string("-ResolutionUnit=") + (i % 3 ? "inches" : "cm"),
                                             "-ModifyDate=2024:02:29 23:59:" + std::to_string(10 + i),
                                             "-DateTimeOriginal=2023:07:14 09:08:0" + std::to_string(i % 10),
                                             "-ExposureTime=" + std::string(i % 2 ? "0.004" : "1.5"),
                                             "-FNumber=" + std::to_string(1.4 + i),
                                             "-ISO=" + std::to_string(100 * (i + 1)),
                                             "-InteropIndex=R98",
                                             std::string("-GPSLatitude=") + g[0],
                                             std::string("-GPSLatitudeRef=") + g[1],
                                             std::string("-GPSLongitude=") + g[2],
                                             std::string("-GPSLongitudeRef=") + g[3],
                                             std::string("-GPSAltitudeRef#=") + g[4],
                                             std::string("-GPSAltitude=") + g[5]};
            argv.insert(argv.end(), tags.begin(), tags.end());
            argv.push_back(f);
        }
        std::string out, err;
        ASSERT_EQ(kvtest::Run(argv, "", &out, &err), 0) << err;
    }
    static void TearDownTestSuite()
    {
        // If the programs were missing, dir is null and the delete does nothing. Clearing the list
        // matters when the suite is repeated in one process, as the setup appends to it.
        delete dir;
        dir = 0;
        files.clear();
    }
    void SetUp() override
    {
        KV_REQUIRE_PEER("exiftool");
        KV_REQUIRE_PEER("cjpeg");
    }

    // exiftool's reading of the tags, one row per file.
    static std::vector<std::vector<std::string>> Reference(const std::vector<std::string>& tags)
    {
        // With -n exiftool prints numbers instead of descriptions, and with -T one line per file
        // with tabs between the values. A missing tag appears as "-", so the columns keep their
        // places.
        std::vector<std::string> argv = {"exiftool", "-n", "-T"};
        for (auto& t : tags)
            argv.push_back("-" + t);
        argv.insert(argv.end(), files.begin(), files.end());
        std::string out;
        // An ASSERT would not compile here, since it returns without a value. The caller notices a
        // failed run by the number of rows.
        EXPECT_EQ(kvtest::Run(argv, "", &out), 0);
        std::vector<std::vector<std::string>> rows;
        std::istringstream lines(out);
        std::string line;
        while (std::getline(lines, line)) {
            std::vector<std::string> row;
            std::istringstream cells(line);
            std::string cell;
            // An empty value at the end of a line yields no cell; the size check in the test
            // catches such a short row.
            while (std::getline(cells, cell, '\t'))
                row.push_back(cell);
            rows.push_back(row);
        }
        return rows;
    }

    // Static because the files are made once for the suite and shared by its tests, which must not
    // change them.
    static kvtest::TempDir* dir;
    static std::vector<std::string> files;
};

kvtest::TempDir* ExifPeer::dir = 0;
std::vector<std::string> ExifPeer::files;

void ExpectRelative(double got, const std::string& want)
{
    // The tolerance grows with the value: for 10.51 it is about 1e-8, and for 0 it is 0, so zero
    // must match exactly. Text that is no number, such as the "-" of a missing tag, makes stod
    // throw and the test fail.
    double w = std::stod(want);
    EXPECT_NEAR(got, w, std::fabs(w) * 1e-9) << "exiftool: " << want;
}

TEST_F(ExifPeer, PropertiesEqualExiftoolsReading)
{
    // The position in this list is the column number used below, so a new tag belongs at the end.
    // The composite GPS tags already have their sign from the references, as the decoder's
    // properties do.
    const std::vector<std::string> tags = {"ExifByteOrder",
                                           "IFD0:ImageWidth",
                                           "IFD0:ImageHeight",
                                           "IFD0:Compression",
                                           "Make",
                                           "Model",
                                           "Orientation",
                                           "XResolution",
                                           "YResolution",
                                           "ResolutionUnit",
                                           "ModifyDate",
                                           "DateTimeOriginal",
                                           "ExposureTime",
                                           "FNumber",
                                           "ISO",
                                           "Composite:GPSLatitude",
                                           "Composite:GPSLongitude",
                                           "Composite:GPSAltitude"};
    auto rows = Reference(tags);
    // The rows follow the order in which the files were passed, which lets one index serve both.
    ASSERT_EQ(rows.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        const auto& r = rows[i];
        ASSERT_EQ(r.size(), tags.size());
        EXPECT_EQ(r[0], i & 1 ? "MM" : "II");
        std::string block = tiffbuild::ExifBlockOf(ReadFile(files[i]));
        ASSERT_FALSE(block.empty());
        cPictDummy p;
        ASSERT_TRUE(ParseBlock(block, &p).ok);
        // The width comes from the tag and not from the JPEG image: the picture is 16 wide in
        // every file, while the tag says 16 + i.
        EXPECT_EQ(Int(p, kPictPropIdImageWidth), std::stoi(r[1]));
        EXPECT_EQ(Int(p, kPictPropIdImageLength), std::stoi(r[2]));
        EXPECT_EQ(Int(p, kPictPropIdCompression), std::stoi(r[3]));
        EXPECT_EQ(Str(p, kPictPropIdMake), r[4]);
        EXPECT_EQ(Str(p, kPictPropIdModel), r[5]);
        i32 mirror, rotation;
        // The wanted transform is computed from exiftool's number by the library's own function.
        // The fixed tables in the orientation test above are what ties that mapping to known
        // values.
        PictOrientationToTransform(std::stoi(r[6]), &mirror, &rotation);
        // Checks that exiftool stored the orientation asked for; otherwise some of the eight
        // values might go untested.
        EXPECT_EQ(std::stoi(r[6]), (int)(i % 8 + 1));
        EXPECT_EQ(Int(p, kPictPropIdMirror), mirror);
        EXPECT_EQ(Int(p, kPictPropIdRotation), rotation);
        ExpectRelative(Dbl(p, kPictPropIdXResolution), r[7]);
        ExpectRelative(Dbl(p, kPictPropIdYResolution), r[8]);
        // exiftool reports the raw tag value, 3 for centimetres and 2 for inches, which the
        // property holds as 0 and 1.
        EXPECT_EQ(Int(p, kPictPropIdResolutionUnit), r[9] == "3" ? 0 : 1);
        EXPECT_EQ(Stamp(p, kPictPropIdDateTime), r[10]);
        EXPECT_EQ(Stamp(p, kPictPropIdDateTaken), r[11]);
        ExpectRelative(Dbl(p, kPictPropIdExposureTime), r[12]);
        ExpectRelative(Dbl(p, kPictPropIdFNumber), r[13]);
        EXPECT_EQ(Int(p, kPictPropIdIsoSpeed), std::stoi(r[14]));
        ExpectRelative(Dbl(p, kPictPropIdGpsLatitude), r[15]);
        ExpectRelative(Dbl(p, kPictPropIdGpsLongitude), r[16]);
        ExpectRelative(Dbl(p, kPictPropIdGpsAltitude), r[17]);
    }
}

} // namespace
