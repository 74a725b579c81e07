// Leaf MOS files made by tests/data/pictures/raw/mos.py: the sensor array
// handed to the development must be the generator's samples for every
// layout (byte orders, 8 and 16 bits, lossless JPEG of both compressions
// and row orders, strips, tiles, the stored ZIP form, a width that is not
// a multiple of 4); the record walk, the pattern choice and the ZIP test
// on their own by tables; header, preview sizes, development and damaged
// files.
#include "rawtest.h"

#include "base/byteorder.h"
#include "pictures/probe.h"
#include "pictures/raw/mos.h"
#include "pictures/raw/rawfamily.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// Checks the MOS reader at two levels: whole generated files go through probing, header, preview
// and load, and hand-built byte strings go straight to the record walk and the ZIP test. For whole
// files a spy created before the load captures the sensor passed to the development, which is then
// compared with the generator's samples. Record and Mosaic build the nested profile records for
// the table tests, where rotation and start value together choose the pattern. The last tests feed
// refused, cut and altered files, and compare the record values with exiftool's reading.
rawtest::Generated Make(u32 w, u32 h, const std::vector<std::string>& extra)
{
    return rawtest::GenerateWithSensor("mos.py", w, h, extra);
}

TEST(PictMos, ProbeChainUnpacksTheSensor)
{
    RAW_REQUIRE_NUMPY();
    struct Case {
        const char* name;
        u32 w, h;
        std::vector<std::string> args;
    };
    // The sizes leave partly used pieces on purpose of coverage: 13 rows in strips of 5 end with a
    // strip of 3, 20 rows in tiles of 16 use only 4 rows of the second tile row, and 48 columns in
    // tiles of 32 fill half of the second tile.
    const Case cases[] = {
        {"uncompressed, little-endian", 48, 12, {}},
        {"uncompressed, big-endian, strips", 48, 13, {"--big-endian", "--rows-per-strip", "5"}},
        {"8-bit samples", 48, 12, {"--bits", "8"}},
        {"lossless JPEG, compression 7", 48, 12, {"--compression", "7"}},
        {"lossless JPEG, compression 99, row order 1", 48, 12, {"--compression", "99", "--row-order", "1"}},
        {"lossless JPEG strips, big-endian, row order 1",
         48,
         14,
         {"--compression", "7", "--big-endian", "--rows-per-strip", "5", "--row-order", "1"}},
        {"uncompressed tiles", 48, 20, {"--tiles", "16", "16"}},
        {"lossless JPEG tiles", 48, 20, {"--tiles", "32", "16", "--compression", "99"}},
        {"stored ZIP entry 0.mos", 48, 12, {"--zip", "stored", "--zip-name", "0.mos", "--compression", "7"}},
        // The rows keep their length; the last 1 to 3 samples are not part
        // of the sensor.
        {"4001 samples wide", 4001, 3, {}},
        {"odd width, lossless JPEG", 23, 6, {"--compression", "7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const rawtest::Generated m = Make(c.w, c.h, c.args);
        ASSERT_EQ(m.sensor.size(), (size_t)c.w * c.h);
        // The spy has to exist before the picture is loaded, because it records the sensor while
        // the load runs.
        rawtest::SensorSpy spy;
        rawtest::Bytes s(m.bytes);
        // No Load call follows, yet the size and the spy's sensor are checked below: probing
        // without a PictHeaderInfo has to return a picture that is already loaded.
        std::unique_ptr<cPictBase> p(OpenPictByProbing(&s, nullptr));
        ASSERT_TRUE(p) << ThreadRefusal().Text();
        EXPECT_EQ(p->GetFormatId(), kPictFormatMOS);
        // Clearing the two low bits rounds down to a multiple of 4: 4001 gives 4000, 23 gives 20
        // and 48 stays 48.
        const i64 sw = c.w & ~3u;
        EXPECT_EQ(p->GetWidth(), sw);
        EXPECT_EQ(p->GetHeight(), (i64)c.h);
        EXPECT_TRUE(p->Is16Bit());
        ASSERT_EQ(spy.width, sw);
        ASSERT_EQ(spy.height, (i64)c.h);
        // The full width c.w is passed because the generator's rows keep their dropped samples;
        // stepping by sw would shift each row after the first.
        EXPECT_EQ(rawtest::SensorMismatches(spy, m.sensor, c.w), 0u);
        const double want[4] = {1.1, 1.0, 1.33, 1.0};
        for (int i = 0; i < 4; ++i)
            EXPECT_DOUBLE_EQ(spy.multipliers[i], want[i]) << i;
    }
}

// Records as the format lays them out, in either byte order.
std::string Record(bool be, const std::string& name, const std::string& data, size_t nameBytes = 0)
{
    // A record is a 52-byte head followed by its data: the magic at 0, the name from 8 and the
    // data size at 48. The zero fill ends any name shorter than the 40 bytes between 8 and 48.
    std::string r(52, '\0');
    if (be) {
        StoreBE32((u8*)&r[0], kMosPktsMagic);
        StoreBE32((u8*)&r[48], (u32)data.size());
    } else {
        StoreLE32((u8*)&r[0], kMosPktsMagic);
        StoreLE32((u8*)&r[48], (u32)data.size());
    }
    // A name of exactly 40 bytes fills its field and leaves no zero byte. A longer one would
    // overwrite the size stored above, so callers must stay within 40.
    memcpy(&r[8], name.data(), nameBytes ? nameBytes : name.size());
    return r + data;
}

// Builds the 8 bytes of a mosaic pattern record: four digits, each followed by a space, with a 1
// marking the start value. The marks do not run in numerical order: the second digit stands for
// start 1, the third for 3 and the fourth for 2, and start 0 leaves all four at zero.
std::string Mosaic(int start)
{
    std::string m = "0 0 0 0 ";
    if (start == 1)
        m[2] = '1';
    if (start == 3)
        m[4] = '1';
    if (start == 2)
        m[6] = '1';
    return m;
}

TEST(PictMos, PatternFromRotationAndStart)
{
    struct Case {
        const char* name;
        std::string rotation; // empty: no rotation record
        int start;
        // Puts the pattern record before the rotation record, to show that the order of the
        // records matters.
        bool patternFirst;
        u8 cells[4];
    };
    // The expected cells follow (start + rotation / 90) modulo 4. For 180 and start 3 that is 3 +
    // 2 = 5, so pattern 1 with cells 1 0 2 1; for 0x5A, which is 90, and start 2 it is pattern 3.
    // A rotation that is no quarter turn or does not scan adds nothing, and one that comes after
    // the pattern arrives too late to change it.
    const Case cases[] = {
        {"no rotation, start 0", "", 0, false, {0, 1, 1, 2}},
        {"no rotation, start 1", "", 1, false, {1, 0, 2, 1}},
        {"no rotation, start 2", "", 2, false, {2, 1, 1, 0}},
        {"no rotation, start 3", "", 3, false, {1, 2, 0, 1}},
        {"270 and start 1 wrap to 0", "270", 1, false, {0, 1, 1, 2}},
        {"90, start 0", "90", 0, false, {1, 0, 2, 1}},
        {"180, start 3", "180", 3, false, {1, 0, 2, 1}},
        {"hexadecimal 0x5A is 90", "0x5A", 2, false, {1, 2, 0, 1}},
        {"45 is no rotation", "45", 1, false, {1, 0, 2, 1}},
        {"text that does not scan", "left", 0, false, {0, 1, 1, 2}},
        {"rotation after the pattern is not used", "90", 0, true, {0, 1, 1, 2}},
    };
    for (bool be : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (be ? ", big-endian" : ""));
            // The rotation text is stored with its closing zero byte, which the record's size
            // counts.
            const std::string rot = c.rotation.empty() ? ""
                                                       : Record(be, "CaptProf_raw_data_rotation", c.rotation + '\0');
            const std::string pat = Record(be, "CaptProf_mosaic_pattern", Mosaic(c.start));
            const std::string profile = Record(be, "CamProf_capture_profile", c.patternFirst ? pat + rot : rot + pat);
            // The pattern sits two levels down, so the walk has to descend through camera_profile
            // and then CamProf_capture_profile to reach it.
            const std::string tree = Record(be, "camera_profile", profile);
            cPictMOS d;
            // The order must be set before parsing, since both the magic and the sizes of these
            // records are written in it.
            d.SetRecordByteOrder(be);
            ASSERT_TRUE(d.ParseProfileRecords((const u8*)tree.data(), (i64)tree.size())) << d.GetRefusal().Text();
            EXPECT_TRUE(d.HasCaptureProfile());
            const CfaPattern& p = d.GetPattern();
            ASSERT_EQ(p.cells.count, 4);
            EXPECT_EQ(p.rows, 2);
            EXPECT_EQ(p.columns, 2);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(p.cells.data[i], c.cells[i]) << i;
        }
}

TEST(PictMos, RecordWalk)
{
    // The explicit length keeps the three zero bytes, which a plain C string would lose; the four
    // bytes are the little-endian value 1.
    const std::string rows = Record(false, "Rows_data", std::string("\x01\0\0\0", 4));
    const std::string pat = Record(false, "CaptProf_mosaic_pattern", Mosaic(0));
    std::string nested = pat;
    // The pattern record itself is level 1, so 15 wrappings make 16 levels, the deepest that is
    // accepted, and the next wrapping makes the 17th, which is refused.
    for (int i = 0; i < 15; ++i)
        nested = Record(false, "camera_profile", nested);
    const std::string deeper = Record(false, "camera_profile", nested);
    std::string badMagic = rows;
    badMagic[0] = 'X';
    std::string longSize = rows;
    // The record holds 4 bytes of data, so a size of 5 reaches just one byte past the end.
    StoreLE32((u8*)&longSize[48], 5);
    struct Case {
        const char* name;
        std::string data;
        bool ok;
        i32 code;
        u32 rowOrder;
        bool pattern;
    };
    // The two name cases carry 2 bytes of data. If Rows_data2 were matched by its first 9
    // characters only, those 2 bytes would be refused as a bad Rows_data record; instead it is
    // skipped and the real record behind it sets row order 1.
    const Case cases[] = {
        {"51 bytes set nothing", std::string(51, 'x'), true, 0, 0, false},
        {"Rows_data", rows, true, 0, 1, false},
        {"fewer than 52 bytes after a record end the walk", rows + std::string(51, 'x'), true, 0, 1, false},
        {"a wrong magic", badMagic, false, kMosRefMagic, 0, false},
        {"a size beyond the data", longSize, false, kMosRefRecordSize, 0, false},
        {"Rows_data of 3 bytes", Record(false, "Rows_data", "abc"), false, kMosRefRowsData, 0, false},
        {"a mosaic pattern of 9 bytes", Record(false, "CaptProf_mosaic_pattern", Mosaic(0) + "x"), false,
         kMosRefMosaicSize, 0, false},
        {"a name compared with its zero byte", Record(false, "Rows_data2", "ab") + rows, true, 0, 1, false},
        {"a name of 40 bytes without its zero byte", Record(false, std::string(40, 'R'), "ab", 40) + rows, true, 0, 1,
         false},
        {"other records are skipped", Record(false, "Unknown", std::string(100, 'z')) + pat, true, 0, 0, true},
        {"16 levels of records", nested, true, 0, 0, true},
        {"17 levels of records", deeper, false, kMosRefTooDeep, 0, false},
        {"a failure inside a nested record", Record(false, "camera_profile", badMagic), false, kMosRefMagic, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cPictMOS d;
        EXPECT_EQ(d.ParseProfileRecords((const u8*)c.data.data(), (i64)c.data.size()), c.ok);
        if (!c.ok) {
            EXPECT_EQ(d.GetRefusal().code, c.code);
            EXPECT_STRNE(d.GetRefusal().Text(), "");
        }
        // The values are checked after refusals too: a failed walk in this table leaves the row
        // order at 0 and no pattern.
        EXPECT_EQ(d.GetRowOrder(), c.rowOrder);
        EXPECT_EQ(d.GetPattern().cells.count, c.pattern ? 4 : 0);
    }
    // The record after a mosaic pattern begins 8 bytes after its data.
    std::string padded = Record(false, "CaptProf_mosaic_pattern", Mosaic(0)) + rows;
    cPictMOS d;
    ASSERT_TRUE(d.ParseProfileRecords((const u8*)padded.data(), (i64)padded.size()));
    // The pattern's data is 8 bytes long, so the next record begins at 52 + 8 = 60; a row order of
    // 1 shows that the walk went on from there.
    EXPECT_EQ(d.GetRowOrder(), 1u);
}

TEST(PictMos, ZipWrapper)
{
    struct Case {
        const char* name;
        u32 signature;
        u16 method;
        const char* entry;
        // The expected offset of the TIFF data, or 0 when the bytes are not an accepted wrapper. A
        // ZIP local header takes 30 bytes and the name 5, and 30 + 5 is 35, so the remaining 4
        // bytes up to 39 are an extra field.
        u32 start;
    };
    const Case cases[] = {
        {"stored 0.MOS", 0x04034B50, 0, "0.MOS", 39},
        {"stored 0.mos", 0x04034B50, 0, "0.mos", 39},
        {"stored 0.MoX, four characters compared", 0x04034B50, 0, "0.MoX", 39},
        {"deflated", 0x04034B50, 8, "0.MOS", 0},
        {"another name", 0x04034B50, 0, "1.MOS", 0},
        {"no ZIP signature", 0x04034B51, 0, "0.MOS", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The 34 bytes are the 30 of the fixed ZIP header and the first four characters of the
        // name.
        u8 o[34] = {};
        StoreLE32(o, c.signature);
        StoreLE16(o + 8, c.method);
        // Only four characters fit, so the fifth never reaches the function: 0.MoX arrives as
        // 0.Mo, which is accepted whatever its letter case.
        memcpy(o + 30, c.entry, 4);
        EXPECT_EQ(cPictMOS::TiffStart(o), c.start);
    }
}

TEST(PictMos, HeaderAndPreview)
{
    RAW_REQUIRE_NUMPY();
    if (!kvtest::HavePeer("convert-im6.q16"))
        GTEST_SKIP() << "convert-im6.q16 (imagemagick) is not installed";
    const rawtest::Generated m = Make(48, 12, {"--preview", "1000", "750", "--compression", "7"});
    rawtest::Bytes s(m.bytes);
    cPictMOS d;
    PictHeaderInfo info{};
    ASSERT_TRUE(d.ReadHeader(&s, &info)) << d.GetRefusal().Text();
    EXPECT_EQ(info.width, 48);
    EXPECT_EQ(info.height, 12);
    EXPECT_EQ(info.hasEmbeddedPreview, 1);
    struct Size {
        i64 w, h;
        bool withHeight;
        i64 outW, outH;
    } sizes[] = {{200, 0, false, 200, 150}, {2000, 2000, true, 1000, 750}, {100, 100, true, 100, 75}};
    for (const Size& z : sizes) {
        cPictDummy preview;
        i64 w = z.w, h = z.h;
        ASSERT_TRUE(d.LoadEmbeddedPreview(&s, &preview, &w, z.withHeight ? &h : nullptr)) << d.GetRefusal().Text();
        EXPECT_EQ(preview.GetWidth(), z.outW);
        EXPECT_EQ(preview.GetHeight(), z.outH);
    }
    // The whole picture still loads after its preview was taken.
    ASSERT_TRUE(d.Load(&s)) << d.GetRefusal().Text();
    EXPECT_EQ(d.GetWidth(), 48);

    const rawtest::Generated plain = Make(48, 12, {});
    rawtest::Bytes t(plain.bytes);
    cPictMOS e;
    ASSERT_TRUE(e.ReadHeader(&t, &info));
    // The structure still holds the 1 read from the first file, so a 0 here means that ReadHeader
    // wrote the field rather than leaving it alone.
    EXPECT_EQ(info.hasEmbeddedPreview, 0);
    cPictDummy none;
    EXPECT_FALSE(e.LoadEmbeddedPreview(&t, &none, nullptr, nullptr));
    EXPECT_EQ(e.GetRefusal().code, kMosRefNoPreview);
}

// The development is the family's with the pattern and the multipliers
// 1.1, 1.0, 1.33, 1.0: the same steps on the observed sensor give the
// same pixels.
TEST(PictMos, DevelopsWithItsMultipliers)
{
    RAW_REQUIRE_NUMPY();
    const rawtest::Generated m = Make(64, 24, {"--rotation", "90", "--start", "0"});
    rawtest::SensorSpy spy;
    rawtest::Bytes s(m.bytes);
    cPictMOS d;
    ASSERT_TRUE(d.Load(&s)) << d.GetRefusal().Text();
    // A rotation of 90 with start 0 selects pattern 1, whose first row is 1 0; without the
    // rotation it would be 0 1.
    EXPECT_EQ(spy.colours[0], 1);
    EXPECT_EQ(spy.colours[1], 0);

    const u8 cells[4] = {1, 0, 2, 1};
    const double multipliers[4] = {1.1, 1.0, 1.33, 1.0};
    // The captured sensor is developed again with the cells and multipliers written out here, so a
    // wrong pattern or multiplier in the reader shows as differing pixels.
    EXPECT_TRUE(rawtest::DevelopsLikeTheFamily(spy, cells, multipliers, &d));
}

TEST(PictMos, RefusedFiles)
{
    RAW_REQUIRE_NUMPY();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // Whether ReadHeader accepts the file. A file can have a readable header and still be
        // refused by Load, as with a missing pattern.
        bool header;
        i32 loadCode;
    };
    // A width of 3 rounds down to 0 usable columns, which the header read lets pass and the load
    // refuses as too narrow. The deflated entry and the 20 nested levels already fail in
    // ReadHeader, and Load then reports the TIFF code, not one of the MOS codes.
    const Case cases[] = {
        {"no mosaic pattern", {"--no-pattern"}, true, kMosRefNoPattern},
        {"no capture profile", {"--no-profile"}, false, kMosRefNoPattern},
        {"deflated ZIP entry", {"--zip", "deflated"}, false, kTiffRefIfd},
        {"records nested 20 deep", {"--nest", "20"}, false, kTiffRefIfd},
        {"3 samples wide", {"--size", "3", "4"}, true, kMosRefNarrow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const rawtest::Generated m = Make(48, 12, c.args);
        rawtest::Bytes s(m.bytes);
        cPictMOS d;
        EXPECT_EQ(d.ReadHeader(&s, nullptr), c.header);
        // Load runs on the same object after ReadHeader, so the code checked next has to be the
        // one Load set, even where ReadHeader had failed before it.
        EXPECT_FALSE(d.Load(&s));
        EXPECT_EQ(d.GetRefusal().code, c.loadCode) << d.GetRefusal().Text();
        EXPECT_STRNE(d.GetRefusal().Text(), "");
        EXPECT_EQ(d.GetPixels64Ptr(), nullptr);
    }
    // A fuzzing finding: four lossless JPEG tiles of 290 bytes for a sensor
    // of 8192 x 16400 samples; the load, and the thumbnail that falls back
    // to it, developed the whole sensor (seconds, gigabytes).
    {
        const std::string f = kvtest::ReadFile(rawtest::DataDir() + "/mos-findings/four-tiles-for-134m-samples.mos");
        rawtest::Bytes s(f);
        cPictMOS d;
        EXPECT_FALSE(d.Load(&s));
        // Four tiles of 290 bytes hold 9280 bits, while 8192 x 16400 is 134348800 samples, so the
        // data cannot supply even one bit for each sample.
        EXPECT_EQ(d.GetRefusal().code, kMosRefShortData) << d.GetRefusal().Text();
        EXPECT_EQ(d.GetPixels64Ptr(), nullptr);
        cPictDummy thumb;
        s.Seek(0);
        // The thumbnail must be refused as well, since its fallback would otherwise develop the
        // same sensor.
        EXPECT_FALSE(d.LoadThumbnail(&s, &thumb, 48, 48, 0, true, 0));
    }
    // Files whose damaged sizes stay small are loaded (a height of 2^22
    // rows is a valid picture, and slow).
    auto loadSmall = [](rawtest::Bytes* s) {
        cPictMOS d;
        PictHeaderInfo info{};
        // The undamaged file has 48 x 12 = 576 samples and passes this limit. The results are
        // ignored because a damaged file may load or be refused; the loops only require that the
        // reader returns.
        if (d.ReadHeader(s, &info) && info.width * info.height <= 4096)
            d.Load(s);
    };
    const rawtest::Generated m = Make(48, 12, {"--compression", "7"});
    // Starts with an empty file and cuts 9 bytes later each time, so that the ends fall in
    // different structures.
    for (size_t len = 0; len < m.bytes.size(); len += 9) {
        rawtest::Bytes s(m.bytes.substr(0, len));
        loadSmall(&s);
    }
    for (size_t i = 0; i < m.bytes.size(); i += 13) {
        std::string bad = m.bytes;
        // The mask is not zero, so the chosen byte always changes, with four of its bits flipped.
        bad[i] = (char)(bad[i] ^ 0xA5);
        rawtest::Bytes s(bad);
        loadSmall(&s);
    }
}

// exiftool reads the records of a big-endian file.
TEST(PictMos, RecordsAsExiftoolReadsThem)
{
    RAW_REQUIRE_NUMPY();
    if (!kvtest::HavePeer("exiftool"))
        GTEST_SKIP() << "exiftool (libimage-exiftool-perl) is not installed";
    kvtest::TempDir dir;
    ASSERT_TRUE(rawtest::Generate("mos.py", {dir.file("a.mos"), dir.file("s.raw"), "--size", "48", "12", "--big-endian",
                                             "--rotation", "180", "--start", "3"}));
    std::string out;
    ASSERT_EQ(
        kvtest::Run({"exiftool", "-a", "-G1", "-s", "-RawDataRotation", "-MosaicPattern", dir.file("a.mos")}, "", &out),
        0);
    EXPECT_NE(out.find("RawDataRotation                 : 180"), std::string::npos) << out;
    // Start 3 is a 1 in the third place, the same order of digits that Mosaic writes.
    EXPECT_NE(out.find("MosaicPattern                   : 0 0 1 0"), std::string::npos) << out;
    rawtest::Bytes s(kvtest::ReadFile(dir.file("a.mos")));
    cPictMOS d;
    // Reading the header alone has to be enough to set the rotation and the pattern checked below.
    ASSERT_TRUE(d.ReadHeader(&s, nullptr));
    EXPECT_EQ(d.GetRotation(), 180u);
    // 180 degrees is two quarter turns, and 3 + 2 modulo 4 is 1, which selects these cells.
    const u8 want[4] = {1, 0, 2, 1};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(d.GetPattern().cells.data[i], want[i]);
}

} // namespace
