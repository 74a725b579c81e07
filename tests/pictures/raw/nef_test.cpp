// The Nikon raw decoder on files of tests/data/pictures/raw/nef.py: the
// sensor array it collects must be the generator's samples (mapped through
// the generator's curve) for every unpacking variant, curve form, byte
// order and maker-note form; dcraw, LibRaw and exiftool must read the same
// files; the SubIFD roles, the preview choice, the camera table, the white
// balance and the development follow their rules; damaged files end with
// a reason.
#include "rawtest.h"

#include "base/byteorder.h"
#include "pictures/probe.h"
#include "pictures/raw/nef.h"
#include "pictures/raw/nefmodels.h"
#include "pictures/raw/nefunpack.h"
#include "pictures/raw/nefwhitebalance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

namespace {

using rawtest::Made;
using rawtest::SensorCopy;

// Checks a Nikon raw decoder from whole files down to single unpacking functions. The upper tests
// have a generator script write a file together with the samples it encoded, load it, and compare
// what a SensorCopy caught on the way to the development with those samples. The SensorCopy is not
// handed to the decoder, so it has to exist before Load runs. A stream that has been read or
// probed is rewound before the next operation on it. The lower tests skip files and call the model
// tables, white-balance functions, curve builder and unpackers on hand-made bytes, where sizes and
// single bits can be traced.
const rawtest::Generator kNefFiles = {"nef.py", "in.nef", "--size", nullptr};

// Outcome of one load, kept after the decoder is gone. Its SensorCopy member starts to listen when
// the struct is constructed, so declare a fresh Loaded before each LoadNef call whose samples or
// levels are to be checked.
struct Loaded {
    bool ok = false;
    std::string why;
    SensorCopy seen;
    i64 width = 0, height = 0;
};

// Loads from memory with a decoder that lives only for this call, and asserts nothing itself:
// tests that expect a refusal use it as well as tests that expect success. The caller has to check
// ok before it relies on the sizes or on seen.
void LoadNef(const std::string& file, Loaded* out)
{
    rawtest::Bytes in(file);
    cPictNEF nef;
    out->ok = nef.Load(&in);
    // Copied into a std::string because the decoder that gave the text is destroyed on return.
    out->why = nef.GetRefusal().Text();
    out->width = nef.GetWidth();
    out->height = nef.GetHeight();
}

// The Huffman variant wants a table; the plain variants are chosen by the
// compression type or, uncompressed, by the model.
TEST(Nef, SensorSamplesAsWritten)
{
    RAW_REQUIRE_NUMPY();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        u32 w, h;
    };
    // The sizes are picked to hit uneven ends. With 16-byte blocks a 12-bit block holds 10
    // samples, so width 25 needs three blocks with the last half full; at 14 bits a block holds 9,
    // so width 21 splits into 9, 9 and 3. Three rows per strip on 8 rows gives strips of 3, 3 and
    // 2. The D5 case is written in blocks although the model table lists that camera for plain
    // 16-bit samples, so the file's compression type has to win over the model.
    const Case cases[] = {
        {"Huffman 12-bit, interpolated curve, type 2, II", {}, 24, 10},
        {"Huffman 12-bit, big-endian", {"--order", "MM"}, 24, 10},
        {"Huffman 14-bit, 683 points", {"--bits", "14", "--curve-points", "683"}, 20, 8},
        {"Huffman 12-bit, curve of the points themselves", {"--curve", "44", "--curve-points", "3000"}, 20, 8},
        {"Huffman 14-bit, version 0x46 trees and identity", {"--bits", "14", "--curve", "46"}, 20, 8},
        {"Huffman 12-bit, version 0x46", {"--curve", "46", "--order", "MM"}, 20, 8},
        {"Huffman 12-bit, split row (type 4)",
         {"--compression-type", "4", "--split-row", "5", "--curve-points", "40", "--seed", "3"},
         20,
         12},
        {"Huffman 14-bit, split row (type 4), big-endian",
         {"--bits", "14", "--compression-type", "4", "--split-row", "3", "--curve-points", "60", "--order", "MM"},
         20,
         9},
        {"type 4 with a split row of 0 does not switch", {"--compression-type", "4", "--split-row", "0"}, 20, 8},
        {"compression type 0 with a table is Huffman", {"--compression-type", "0"}, 20, 8},
        {"Huffman, type 3, plain maker note", {"--compression-type", "3", "--maker-note", "plain"}, 20, 8},
        {"Huffman, type-1 maker note (raw image in IFD 0)", {"--maker-note", "type1"}, 20, 8},
        {"bit-packed rows, 12-bit", {"--variant", "bits"}, 24, 8},
        {"bit-packed rows, 14-bit, MM, three strips",
         {"--variant", "bits", "--bits", "14", "--order", "MM", "--rows-per-strip", "3"},
         18,
         8},
        {"fields of E5400", {"--variant", "fields", "--model", "E5400"}, 20, 8},
        {"16-bit samples of the D500, two strips",
         {"--variant", "raw16", "--bits", "14", "--model", "NIKON D500", "--rows-per-strip", "4"},
         20,
         8},
        {"byte-packed 12-bit (type 10)", {"--variant", "lsb"}, 20, 8},
        {"byte-packed 14-bit (type 0 without table)",
         {"--variant", "lsb", "--bits", "14", "--compression-type", "0"},
         20,
         8},
        {"16-byte blocks, 12-bit", {"--variant", "blocks"}, 25, 6},
        {"16-byte blocks, 14-bit, MM, on the D5",
         {"--variant", "blocks", "--bits", "14", "--order", "MM", "--model", "NIKON D5"},
         21,
         6},
        {"12 bits in 16-bit words (type 7)", {"--variant", "12high"}, 20, 8},
        {"12-bit pairs (type 9)", {"--variant", "12pairs", "--order", "MM"}, 20, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir dir;
        Made m = rawtest::Make(kNefFiles, dir, c.args, c.w, c.h);
        // Checked before any decoding: if the generator delivered no samples, an empty capture
        // would compare equal to them and the case would prove nothing.
        ASSERT_EQ(m.sensor.size(), (size_t)c.w * c.h);
        rawtest::Bytes in(m.file);
        PictHeaderInfo info = {};
        // Goes through the probe chain instead of naming cPictNEF, so the case also proves that no
        // other format claims the file first.
        std::unique_ptr<cPictBase> probed(OpenPictByProbing(&in, &info));
        // With no decoder returned there is no object to ask for a reason, hence the refusal kept
        // per thread.
        ASSERT_TRUE(probed) << ThreadRefusal().Text();
        EXPECT_EQ(probed->GetFormatId(), kPictFormatNEF);
        EXPECT_EQ(info.width, c.w);
        EXPECT_EQ(info.height, c.h);
        SensorCopy seen;
        // Probing has moved the stream, and Load expects to start at the first byte of the file.
        in.Seek(0);
        ASSERT_TRUE(probed->Load(&in)) << probed->GetRefusal().Text();
        EXPECT_EQ(seen.width, c.w);
        EXPECT_EQ(seen.height, c.h);
        // Compared inside EXPECT_TRUE, so a mismatch reports false instead of printing both sample
        // arrays.
        EXPECT_TRUE(seen.samples == m.sensor);
        // Holds for the 12-bit and 14-bit cases too: the developed picture has 16 bits per channel
        // whatever the depth of the samples.
        EXPECT_TRUE(probed->Is16Bit());
        EXPECT_EQ(probed->GetWidth(), c.w);
        EXPECT_EQ(probed->GetHeight(), c.h);
    }
}

// dcraw and LibRaw on Huffman-coded and uncompressed files of a camera in
// their tables. Their curves differ from the decoder's where the format
// leaves the last entries open, so the values stay below them; the table
// carries a split row of 0, which they read whatever the compression type.
TEST(Nef, OutsideReadersAgree)
{
    RAW_REQUIRE_NUMPY();
    KV_REQUIRE_PEER("dcraw");
    KV_REQUIRE_PEER("unprocessed_raw");
    const u32 w = 64, h = 48;
    // The maximum of 4080 or 16300 keeps the samples under the curve entries on which the readers
    // differ. The form with curve 46 needs no such limit, since that version yields the identity,
    // as the LinearizationCurve test shows.
    const std::vector<std::string> forms[] = {
        {"--bits", "12", "--max-value", "4080", "--split-row", "0"},
        {"--bits", "12", "--max-value", "4080", "--split-row", "0", "--order", "MM"},
        {"--bits", "14", "--curve-points", "683", "--max-value", "16300", "--split-row", "0", "--order", "MM"},
        {"--bits", "14", "--curve", "46"},
        {"--variant", "bits", "--order", "MM", "--rows-per-strip", "5"},
    };
    for (const auto& form : forms) {
        // Names the case by the value after the first option, such as 14 or bits, so each form
        // must have at least two entries.
        SCOPED_TRACE(form[1]);
        kvtest::TempDir dir;
        Made m = rawtest::Make(kNefFiles, dir, form, w, h);
        // The outside readers take the file from the directory while our decoder takes the same
        // bytes from memory. Both are held against the generator's samples, not against each
        // other, so an error common to all readers would still show.
        rawtest::ExpectPeersReadSensor(dir, dir.file("in.nef"), w, h, m.sensor, true);
        Loaded l;
        LoadNef(m.file, &l);
        ASSERT_TRUE(l.ok) << l.why;
        EXPECT_TRUE(l.seen.samples == m.sensor);
    }
}

// Exiftool first confirms that the generator writes a maker note the way cameras do; only then is
// the decoder's reading of the same three tags worth comparing. Without the first half, generator
// and decoder could share one misreading and still agree.
TEST(Nef, ExiftoolReadsTheMakerNote)
{
    RAW_REQUIRE_NUMPY();
    KV_REQUIRE_PEER("exiftool");
    for (const char* form : {"plain", "type2"}) {
        SCOPED_TRACE(form);
        kvtest::TempDir dir;
        Made m = rawtest::Make(
            kNefFiles, dir,
            {"--maker-note", form, "--serial", "7654321", "--shutter", "98765", "--compression-type", "3"}, 16, 8);
        std::string out, err;
        ASSERT_EQ(kvtest::Run({"exiftool", "-a", "-G1", "-s", "-Nikon:all", dir.file("in.nef")}, "", &out, &err), 0)
            << err;
        // With -s exiftool pads the tag name to 32 columns before the colon, so the blanks are
        // part of the expected text: 12 letters and 20 blanks here.
        EXPECT_NE(out.find("SerialNumber                    : 7654321"), std::string::npos) << out;
        EXPECT_NE(out.find("ShutterCount                    : 98765"), std::string::npos) << out;
        EXPECT_NE(out.find("NEFCompression"), std::string::npos) << out;
        rawtest::Bytes in(m.file);
        cPictNEF nef;
        ASSERT_TRUE(nef.Load(&in)) << nef.GetRefusal().Text();
        EXPECT_EQ(nef.Props().serialNumber, 7654321u);
        EXPECT_EQ(nef.Props().shutterCount, 98765u);
        EXPECT_EQ(nef.Props().compressionType, 3);
    }
}

// Which SubIFD is raw and which is the preview, by their count; what the
// header reports and what Load stores as thumbnail and preview.
TEST(Nef, SubIfdRolesAndEmbeddedPictures)
{
    RAW_REQUIRE_NUMPY();
    KV_REQUIRE_PEER("convert-im6.q16");
    // preview and thumbnail say what the generator is asked to write; hasPreview is the flag that
    // the header must report, which can be 1 even where Load stores no preview picture.
    struct Case {
        int subifds;
        bool preview;
        bool thumbnail;
        int hasPreview;
    };
    // With one SubIFD, that one is the raw image, so the header flag hangs on the thumbnail alone:
    // 1 with it, 0 without. From two SubIFDs on the flag is 1 even without a thumbnail. The last
    // case is given no preview picture and still reports 1, while Load must store none.
    const Case cases[] = {
        {1, true, true, 1}, {1, true, false, 0}, {2, true, true, 1},   {3, true, false, 1},
        {4, true, true, 1}, {5, true, true, 1},  {2, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("SubIFDs " + std::to_string(c.subifds) + (c.thumbnail ? " with thumbnail" : ""));
        kvtest::TempDir dir;
        std::vector<std::string> args = {"--subifds", std::to_string(c.subifds), "--thumbnail", "10", "6"};
        if (c.preview)
            args.insert(args.end(), {"--preview", "40", "30"});
        // The thumbnail size is passed in every case and this switch then takes the thumbnail
        // away, so the argument list stays the same otherwise.
        if (!c.thumbnail)
            args.push_back("--no-thumbnail");
        Made m = rawtest::Make(kNefFiles, dir, args, 20, 8);
        rawtest::Bytes in(m.file);
        cPictNEF nef;
        PictHeaderInfo info = {};
        ASSERT_TRUE(nef.ReadHeader(&in, &info)) << nef.GetRefusal().Text();
        // The size must be that of the raw image, 20 x 8, and not the 10 x 6 of the thumbnail in
        // the first IFD.
        EXPECT_EQ(info.width, 20);
        EXPECT_EQ(info.height, 8);
        EXPECT_EQ(info.hasEmbeddedPreview, c.hasPreview);
        in.Seek(0);
        SensorCopy seen;
        ASSERT_TRUE(nef.Load(&in)) << nef.GetRefusal().Text();
        EXPECT_TRUE(seen.samples == m.sensor) << "the raw SubIFD was the wrong one";
        cPictPropImage* thumb = nef.GetImageProperty(kPictPropIdExifThumbnail);
        // A missing property and a property without a picture both count as no thumbnail.
        ASSERT_EQ(thumb && thumb->value, c.thumbnail);
        if (thumb && thumb->value) {
            EXPECT_EQ(thumb->value->GetWidth(), 10);
            EXPECT_EQ(thumb->value->GetHeight(), 6);
            EXPECT_TRUE(thumb->value->GetPixels32Ptr());
        }
        cPictPropImage* preview = nef.GetImageProperty(kPictPropIdPreview);
        // With a single SubIFD there is no place for a preview beside the raw image, so none is
        // expected even when the generator was given a preview size.
        const bool wantPreview = c.preview && c.subifds >= 2;
        ASSERT_EQ(preview && preview->value, wantPreview);
        if (wantPreview) {
            EXPECT_EQ(preview->value->GetWidth(), 40);
            EXPECT_EQ(preview->value->GetHeight(), 30);
        }
        const char* model = nef.GetStringProperty(kPictPropIdModel)->value.Get();
        EXPECT_STREQ(model, "NIKON D3X");
    }
}

// The thumbnail serves unless the request needs 1.5 times its size; a
// request without any size takes the preview.
TEST(Nef, EmbeddedPreviewChoice)
{
    RAW_REQUIRE_NUMPY();
    KV_REQUIRE_PEER("convert-im6.q16");
    kvtest::TempDir dir;
    // Thumbnail and preview have the same shape, 160 x 120 and 400 x 300, so the width of the
    // result alone tells which of them was taken. The limit lies at 1.5 x 160 = 240 columns or 1.5
    // x 120 = 180 rows.
    Made m = rawtest::Make(kNefFiles, dir, {"--thumbnail", "160", "120", "--preview", "400", "300", "--subifds", "3"},
                           16, 8);
    struct Case {
        const char* name;
        i64 w, h;
        bool giveW, giveH;
        i64 gotW;
    };
    // The factor is the request over the thumbnail's size: 230 / 160 = 1.44 stays with the
    // thumbnail, 320 / 160 = 2 and 200 / 120 = 1.67 go to the preview. A request for width 100
    // still yields 160, because the decoder hands over the stored picture without fitting it.
    const Case cases[] = {
        {"width 100, no height: thumbnail", 100, 0, true, false, 160},
        {"width 230: thumbnail (f below 1.5)", 230, 0, true, false, 160},
        {"width 320: preview", 320, 0, true, false, 400},
        {"height 200: preview", 0, 200, false, true, 400},
        {"no size: preview", 0, 0, false, false, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rawtest::Bytes in(m.file);
        cPictNEF nef;
        cPictDummy target;
        // Copies, because the size arguments are pointers to non-const values and the table is
        // const. A side that is not requested is passed as a null pointer, not as 0.
        i64 w = c.w, h = c.h;
        ASSERT_TRUE(nef.LoadEmbeddedPreview(&in, &target, c.giveW ? &w : nullptr, c.giveH ? &h : nullptr))
            << nef.GetRefusal().Text();
        EXPECT_EQ(target.GetWidth(), c.gotW);
        EXPECT_TRUE(target.GetPixels32Ptr());
    }
    // Through the picture library: the preview loader fits what it gets.
    rawtest::Bytes in(m.file);
    // Here the fitting does happen: the stored thumbnail is 160 wide and the result has to be at
    // most 64.
    cPictDummy thumb;
    EXPECT_EQ(PictLoadThumbnail(&in, &thumb, 64, 64, true), kPictLoadDone);
    EXPECT_LE(thumb.GetWidth(), 64);
}

// Make, maker-note forms and lengths, and the maker-note tags whose form
// is checked.
TEST(Nef, MakerNoteRules)
{
    RAW_REQUIRE_NUMPY();
    kvtest::TempDir dir;
    // Reads the header with a new decoder each time, so that no refusal is carried over from an
    // earlier file, and stores the refusal code on success as well as on failure.
    auto header = [](const std::string& file, i32* code) {
        rawtest::Bytes in(file);
        cPictNEF nef;
        PictHeaderInfo info = {};
        const bool ok = nef.ReadHeader(&in, &info);
        *code = nef.GetRefusal().code;
        return ok;
    };
    i32 code = 0;
    // Upper and lower case do not matter in the make, and a bare brand name without a company
    // suffix is enough.
    for (const char* make : {"Nikon Corporation", "NIKON CORPORATION", "nikon"}) {
        SCOPED_TRACE(make);
        EXPECT_TRUE(header(rawtest::Make(kNefFiles, dir, {"--make", make}, 16, 8).file, &code));
    }
    {
        Made m = rawtest::Make(kNefFiles, dir, {"--make", "Nikkon"}, 16, 8);
        EXPECT_FALSE(header(m.file, &code));
        EXPECT_EQ(code, kPictNotThisFormat);
        // The probe chain goes on to the plain TIFF reader (the thumbnail).
        rawtest::Bytes in(m.file);
        PictHeaderInfo info = {};
        std::unique_ptr<cPictBase> d(OpenPictByProbing(&in, &info));
        ASSERT_TRUE(d);
        EXPECT_EQ(d->GetFormatId(), kPictFormatTIFF);
    }
    {
        // Signature with byte 6 = 3: refused by all three operations.
        std::string bad = rawtest::Make(kNefFiles, dir, {}, 16, 8).file;
        // The length 7 is given because the signature contains a zero byte; without it the string
        // would end after the five letters and the search could match the make instead of the
        // maker note.
        const size_t at = bad.find(std::string("Nikon\0\x02", 7));
        ASSERT_NE(at, std::string::npos);
        bad[at + 6] = 3;
        EXPECT_FALSE(header(bad, &code));
        EXPECT_EQ(code, kNefRefMakerNoteForm);
        rawtest::Bytes in(bad);
        // One decoder serves both operations, so the second refusal must come from reading the
        // file again and not depend on a fresh object.
        cPictNEF nef;
        EXPECT_FALSE(nef.Load(&in));
        EXPECT_EQ(nef.GetRefusal().code, kNefRefMakerNoteForm);
        cPictDummy target;
        in.Seek(0);
        EXPECT_FALSE(nef.LoadEmbeddedPreview(&in, &target, nullptr, nullptr));
        EXPECT_EQ(nef.GetRefusal().code, kNefRefMakerNoteForm);
    }
    // A plain maker note counted 10 bytes passes the header's minimum, 9
    // does not; Load's minimum is 6.
    EXPECT_TRUE(
        header(rawtest::Make(kNefFiles, dir, {"--maker-note", "plain", "--note-length", "10"}, 16, 8).file, &code));
    {
        Made m = rawtest::Make(kNefFiles, dir, {"--maker-note", "plain", "--note-length", "9"}, 16, 8);
        EXPECT_FALSE(header(m.file, &code));
        EXPECT_EQ(code, kNefRefNoMakerNote);
        Loaded l;
        LoadNef(m.file, &l);
        EXPECT_TRUE(l.ok) << l.why;
    }
    for (const char* tag : {"ctype", "shutter"}) {
        SCOPED_TRACE(tag);
        EXPECT_FALSE(header(rawtest::Make(kNefFiles, dir, {"--bad-tag", tag}, 16, 8).file, &code));
        EXPECT_EQ(code, kNefRefMakerNoteWalk);
    }
}

// The development's levels, filter and multipliers per camera and record.
TEST(Nef, DevelopmentValues)
{
    RAW_REQUIRE_NUMPY();
    // Scale of a 12-bit picture with black level 0, about 16.004. The E5700 case divides by it so
    // that its expected multipliers come out as exactly the unit value 1 after the scaling below.
    const double s12 = 65535.0 / 4095.0;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        u32 black, white;
        int colours[4];
        double w[4]; // multipliers over the scale 65535 / (white - black)
    };
    // Coefficients are divided by the smallest of all four, even though the fourth multiplier
    // repeats the green one: 500, 400, 300, 250 gives 2, 1.6, 1.2, 1.6. The NRW values 100, 500,
    // 150, 300 count as 4 x 100, 500 + 300 and 4 x 150, that is 400, 800 and 600, or 1, 2 and 1.5.
    // For the P6000 the filter in the file is overruled by the model, whereas the last case keeps
    // what the file says.
    const Case cases[] = {
        {"unknown model: defaults", {"--model", "NIKON D9999"}, 0, 4095, {0, 1, 1, 2}, {2, 1, 1.5, 1}},
        {"P7800 shares the P7700's black level", {"--model", "COOLPIX P7800"}, 200, 4095, {0, 1, 1, 2}, {2, 1, 1.5, 1}},
        {"D1 with its trailing space: its own defaults",
         {"--model", "NIKON D1 "},
         0,
         4095,
         {0, 1, 1, 2},
         {1 / 1.0, 1.16, 1.04, 1.16}},
        {"record 0100", {"--wb-record", "100", "500", "400", "300", "250"}, 0, 4095, {0, 1, 1, 2}, {2, 1.6, 1.2, 1.6}},
        {"record 0102", {"--wb-record", "102", "500", "400", "300", "250"}, 0, 4095, {0, 1, 1, 2}, {2, 1.6, 1.2, 1.6}},
        {"record 0103, big-endian",
         {"--wb-record", "103", "500", "400", "300", "250", "--order", "MM"},
         0,
         4095,
         {0, 1, 1, 2},
         {2, 1.6, 1.2, 1.6}},
        {"record 0500", {"--wb-record", "500", "300", "600", "450", "100"}, 0, 4095, {0, 1, 1, 2}, {3, 6, 4.5, 6}},
        {"record with a zero coefficient: NRW values",
         {"--wb-record", "103", "500", "0", "300", "250", "--nrw", "short", "100", "500", "150", "300"},
         0,
         4095,
         {0, 1, 1, 2},
         {400.0 / 400, 800.0 / 400, 600.0 / 400, 800.0 / 400}},
        {"NRW 0100 of 1572 bytes",
         {"--nrw", "long", "100", "500", "150", "300"},
         0,
         4095,
         {0, 1, 1, 2},
         {1, 2, 1.5, 2}},
        {"NRW 0100 of 1571 bytes is ignored",
         {"--nrw", "long", "100", "500", "150", "300", "--nrw-size", "1571"},
         0,
         4095,
         {0, 1, 1, 2},
         {2, 1, 1.5, 1}},
        {"P6000's own filter",
         {"--model", "COOLPIX P6000", "--cfa", "2", "1", "1", "0"},
         0,
         4095,
         {0, 1, 1, 2},
         {2, 1, 1.5, 1}},
        {"E5700: colour matrix, unit multipliers",
         {"--model", "E5700", "--variant", "12high"},
         0,
         4095,
         {0, 3, 1, 2},
         {1 / s12, 1 / s12, 1 / s12, 1 / s12}},
        {"file pattern blue first", {"--cfa", "2", "1", "1", "0"}, 0, 4095, {2, 1, 1, 0}, {2, 1, 1.5, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir dir;
        Made m = rawtest::Make(kNefFiles, dir, c.args, 20, 8);
        Loaded l;
        LoadNef(m.file, &l);
        ASSERT_TRUE(l.ok) << l.why;
        EXPECT_EQ(l.seen.black, c.black);
        EXPECT_EQ(l.seen.white, c.white);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(l.seen.colours[i], c.colours[i]) << "cell " << i;
        // A raised black level widens the scale: the P7800 has 65535 / (4095 - 200), about 16.83,
        // so its red multiplier is about 33.65 and not 32.01.
        const double scale = 65535.0 / (double)(c.white - c.black);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(l.seen.multipliers[i], c.w[i] * scale, 1e-6) << "multiplier " << i;
    }
}

// The enciphered colour-balance versions: records of random coefficients,
// serial numbers and shutter counts enciphered by the generator; the
// decoder's multipliers come from the generated coefficients, and exiftool
// deciphers the same four values from the same files.
TEST(Nef, EncipheredColourBalance)
{
    RAW_REQUIRE_NUMPY();
    // The fixed seed repeats the same records on every run. The numbers are taken from the engine
    // by remainder because its output is laid down by the C++ standard, while that of the standard
    // distributions differs between libraries.
    std::mt19937 rng(56);
    struct Case {
        u32 version;
        double w[4];
        std::string file;
    };
    std::vector<Case> cases;
    // One directory for all versions, outside the loop, because exiftool reads the files only
    // after the last of them has been written.
    kvtest::TempDir dir;
    for (u32 version = 200; version <= 216; ++version) {
        SCOPED_TRACE(version);
        Case c;
        c.version = version;
        // From 1 to 4000 and never 0, since a zero among the first three coefficients makes the
        // decoder drop the record and fall back to other values.
        for (double& v : c.w)
            v = (double)(rng() % 4000 + 1);
        // At most eight digits, which fits the 32-bit serial number; the shutter count below uses
        // the full 32 bits.
        const std::string serial = std::to_string(rng() % 100000000);
        const std::string shutter = std::to_string(rng());
        c.file = dir.file("wb" + std::to_string(version) + ".nef");
        std::string err;
        // Calls the generator directly to give each version its own file name. Odd versions are
        // written big-endian and even ones little-endian, so both orders meet the cipher; the
        // casts to int lose nothing because the coefficients are whole numbers.
        ASSERT_TRUE(
            rawtest::Generate("nef.py",
                              {c.file, dir.file("sensor.raw"), "--size", "20", "8", "--seed", std::to_string(version),
                               "--order", version & 1 ? "MM" : "II", "--wb-record", std::to_string(version),
                               std::to_string((int)c.w[0]), std::to_string((int)c.w[1]), std::to_string((int)c.w[2]),
                               std::to_string((int)c.w[3]), "--serial", serial, "--shutter", shutter},
                              &err))
            << err;
        Loaded l;
        LoadNef(kvtest::ReadFile(c.file), &l);
        ASSERT_TRUE(l.ok) << l.why;
        const double m = std::min(std::min(c.w[0], c.w[1]), std::min(c.w[2], c.w[3]));
        const double scale = 65535.0 / 4095.0;
        // The second green takes the first green's coefficient, but the fourth coefficient still
        // counts for the minimum: 400, 300, 200, 100 gives factors 4, 3, 2, 3.
        const double want[4] = {c.w[0], c.w[1], c.w[2], c.w[1]};
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(l.seen.multipliers[i], want[i] * scale / m, 1e-9) << "multiplier " << i;
        // Another serial number deciphers other values.
        rawtest::Bytes in(kvtest::ReadFile(c.file));
        cPictNEF nef;
        ASSERT_TRUE(nef.Load(&in)) << nef.GetRefusal().Text();
        double w[4];
        const cNEFProps& p = nef.Props();
        // The raw record from the file is deciphered with a serial number one too high. The byte
        // order must repeat the one chosen for the file above, or the values would differ for that
        // reason instead.
        NikonWhiteBalance(p.colourBalance.data, p.colourBalance.count, version & 1, p.serialNumber + 1, p.shutterCount,
                          p.nrw, nullptr, w);
        // One differing coefficient is enough; a wrong key may leave some of the four equal by
        // chance.
        EXPECT_FALSE(w[0] == c.w[0] && w[1] == c.w[1] && w[2] == c.w[2] && w[3] == c.w[3]);
        cases.push_back(c);
    }
    // Required only here, after the loop, so that the decoder's own checks have already run when
    // this tool is absent.
    KV_REQUIRE_PEER("exiftool");
    std::vector<std::string> files;
    for (const Case& c : cases)
        files.push_back(c.file);
    std::vector<std::vector<std::string>> rows;
    std::string err;
    // One call for all files; each row holds the two tags in the order asked, with a dash for the
    // tag that a file does not have.
    ASSERT_TRUE(rawtest::ExiftoolValues({"WB_RGGBLevels", "WB_GRBGLevels"}, files, &rows, &err)) << err;
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.version);
        ASSERT_EQ(rows[k].size(), 2u);
        const std::string &rggb = rows[k][0], &grbg = rows[k][1], line = rggb + " / " + grbg;
        double v[4];
        // Red, green, green, blue are w0, w1, w3, w2; green, red, blue,
        // green are w1, w0, w2, w3.
        if (rggb != "-") {
            ASSERT_EQ(std::sscanf(rggb.c_str(), "%lf %lf %lf %lf", &v[0], &v[1], &v[3], &v[2]), 4) << line;
        } else {
            // The same coefficients appear here as 400 500 300 250 and end up in v in the same
            // order as above.
            ASSERT_EQ(std::sscanf(grbg.c_str(), "%lf %lf %lf %lf", &v[1], &v[0], &v[2], &v[3]), 4) << line;
        }
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(v[i], c.w[i]) << "coefficient " << i << ": " << line;
    }
}

// Margins shrink the picture; the D1X is resampled to trunc(width x sx)
// by trunc(height x sy).
TEST(Nef, DevelopedSizes)
{
    RAW_REQUIRE_NUMPY();
    struct Case {
        const char* model;
        u32 w, h;
        i64 outW, outH;
    };
    const double sx = 0.7475149105367793, sy = 1.48036253776435;
    // The D3100 loses 6 + 22 = 28 columns. The D1X first loses 4 columns and is then resampled:
    // 128 x 0.7475 = 95.68 gives 95 and 40 x 1.4804 = 59.21 gives 59. Scaling the uncut 132
    // columns would give 98, so the order of the two steps shows in the result.
    const Case cases[] = {
        {"NIKON D3100", 40, 8, 40 - 28, 8},
        {"NIKON D80", 24, 12, 20, 9},
        {"NIKON D1X", 132, 40, (i64)(128 * sx), (i64)(40 * sy)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        kvtest::TempDir dir;
        Made m = rawtest::Make(kNefFiles, dir, {"--model", c.model, "--variant", "12high"}, c.w, c.h);
        Loaded l;
        LoadNef(m.file, &l);
        ASSERT_TRUE(l.ok) << l.why;
        EXPECT_EQ(l.width, c.outW);
        EXPECT_EQ(l.height, c.outH);
    }
    // The two factors at a full-size sensor. The height product falls just under 1960, so cutting
    // off the fraction gives 1959 where rounding would give 1960.
    EXPECT_EQ((i64)(4024 * sx), 3008);
    EXPECT_EQ((i64)(1324 * sy), 1959);
}

// Cut and altered files end with false and a reason, never a crash.
TEST(Nef, DamagedFilesEndCleanly)
{
    RAW_REQUIRE_NUMPY();
    kvtest::TempDir dir;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"--variant", "blocks", "--maker-note", "plain"}, {"--maker-note", "type1"}}) {
        Made m = rawtest::Make(kNefFiles, dir, args, 20, 8);
        // Starts with the empty file and moves in steps of 37 bytes, so the cuts fall in headers,
        // directories, maker note and samples without trying every length.
        for (size_t cut = 0; cut < m.file.size(); cut += 37) {
            rawtest::Bytes in(m.file.substr(0, cut));
            cPictNEF nef;
            PictHeaderInfo info = {};
            // The result is ignored because a cut behind the directories can leave the header
            // readable. The same object then goes on to Load and the preview, so leftovers of a
            // failed call must not upset the next one.
            nef.ReadHeader(&in, &info);
            in.Seek(0);
            if (!nef.Load(&in)) {
                EXPECT_STRNE(nef.GetRefusal().Text(), "") << "cut at " << cut;
            }
            cPictDummy target;
            in.Seek(0);
            nef.LoadEmbeddedPreview(&in, &target, nullptr, nullptr);
        }
        for (size_t at = 0; at < m.file.size(); at += 11) {
            std::string bad = m.file;
            // XOR with a value other than 0 changes the byte whatever it held. Some changes hit
            // data that leaves the file loadable, so no result is expected, only that Load
            // returns.
            bad[at] = (char)(bad[at] ^ 0xA5);
            rawtest::Bytes in(bad);
            cPictNEF nef;
            nef.Load(&in);
        }
    }
    // A first IFD of 16 x 16776972 pixels whose one strip holds 12 rows: the
    // thumbnail does not decode, and nothing of its claimed size is made.
    {
        rawtest::Bytes in(kvtest::ReadFile(rawtest::DataDir() + "/nef-findings/thumbnail-rows-missing.nef"));
        cPictNEF nef;
        EXPECT_FALSE(nef.Load(&in));
        EXPECT_EQ(nef.GetRefusal().code, kNefRefThumbnail);
        cPictDummy target;
        in.Seek(0);
        EXPECT_FALSE(nef.LoadEmbeddedPreview(&in, &target, nullptr, nullptr));
        EXPECT_EQ(nef.GetRefusal().code, kNefRefThumbnail);
        in.Seek(0);
        nef.SetFlag(0);
        // Without embedded pictures the thumbnail is not what stops the load
        // (the fuzzer also damaged the raw SubIFD).
        EXPECT_FALSE(nef.Load(&in));
        EXPECT_NE(nef.GetRefusal().code, kNefRefThumbnail);
    }
    // A first IFD of 16 x 16776972 pixels without strip byte counts whose
    // one strip holds 12 rows: refused before a picture of its size is
    // made, also when the thumbnail is asked for alone.
    {
        rawtest::Bytes in(kvtest::ReadFile(rawtest::DataDir() + "/nef-findings/thumbnail-strip-of-12-rows.nef"));
        cPictNEF nef;
        EXPECT_FALSE(nef.Load(&in));
        EXPECT_EQ(nef.GetRefusal().code, kNefRefThumbnail);
        // Neither pixel form may exist after the refusal, so the claimed size has not led to a
        // picture being kept.
        EXPECT_FALSE(nef.GetPixels32Ptr() || nef.GetPixels64Ptr());
        cPictDummy target;
        in.Seek(0);
        EXPECT_FALSE(nef.LoadEmbeddedPreview(&in, &target, nullptr, nullptr));
        EXPECT_FALSE(target.GetPixels32Ptr());
    }
    // Huffman data cut short is a failure, not a tail of zeros.
    Made m = rawtest::Make(kNefFiles, dir, {"--strip-count-less", "3"}, 20, 8);
    Loaded l;
    LoadNef(m.file, &l);
    EXPECT_FALSE(l.ok);
    EXPECT_STREQ(l.why.c_str(), "the Huffman-coded raw data ends before the last row");
}

// Pins the camera table itself, without any file: which names are found, which share an entry, and
// what each accessor gives for a known model, for a model without the property and for null.
TEST(NefTables, ModelMap)
{
    i32 count = 0;
    const sNikonModelName* names = NikonModelNames(&count);
    // Names outnumber entries because two names can lead to the same entry, as the P7800 and the
    // P7700 do. A new camera changes these counts and has to be entered here too.
    EXPECT_EQ(count, 84);
    EXPECT_EQ(NikonModelEntryCount(), 83);
    for (i32 i = 0; i < count; ++i)
        EXPECT_NE(NikonModelLookup(names[i].name), nullptr) << names[i].name;
    // Compares the pointers, so the two names must lead to one shared entry and not to two entries
    // with equal contents.
    EXPECT_EQ(NikonModelLookup("COOLPIX P7800"), NikonModelLookup("COOLPIX P7700"));
    EXPECT_NE(NikonModelLookup("COOLPIX P7100"), NikonModelLookup("COOLPIX P7700"));
    // The lookup is exact, including upper and lower case and the trailing blank that these two
    // models carry. Trimming the model text before the lookup would lose both cameras.
    EXPECT_NE(NikonModelLookup("NIKON D1 "), nullptr);
    EXPECT_EQ(NikonModelLookup("NIKON D1"), nullptr);
    EXPECT_NE(NikonModelLookup("NIKON D100 "), nullptr);
    EXPECT_EQ(NikonModelLookup("NIKON D100"), nullptr);
    EXPECT_EQ(NikonModelLookup("nikon d3x"), nullptr);
    EXPECT_EQ(NikonModelLookup(nullptr), nullptr);

    struct Case {
        const char* name;
        u16 black, white;
        RawActiveArea margins;
        bool hasMargins;
    };
    // A level of 0 is what the accessor returns for a model whose table entry gives none. The
    // margins are left, right, top and bottom; the D3100's 6 and 22 are the 28 columns that
    // DevelopedSizes takes from its width.
    const Case cases[] = {
        {"NIKON D3300", 150, 0, {0, 0, 0, 0}, false},   {"COOLPIX P950", 200, 0, {0, 0, 0, 0}, false},
        {"COOLPIX B700", 207, 0, {0, 0, 0, 0}, false},  {"NIKON D750", 350, 0, {0, 0, 0, 0}, false},
        {"NIKON D850", 450, 0, {0, 0, 0, 0}, false},    {"NIKON D810", 596, 0, {0, 0, 0, 0}, false},
        {"NIKON Z 50", 768, 0, {0, 0, 0, 0}, false},    {"NIKON Z 30", 1024, 0, {0, 0, 0, 0}, false},
        {"NIKON E950", 0, 989, {0, 0, 0, 0}, false},    {"COOLPIX A1000", 0, 3840, {0, 0, 0, 0}, false},
        {"NIKON D200", 0, 4028, {2, 4, 0, 0}, true},    {"NIKON D1X", 0, 5120, {0, 4, 0, 0}, true},
        {"NIKON D5100", 0, 15846, {0, 44, 0, 0}, true}, {"NIKON D600", 0, 15879, {0, 46, 0, 0}, true},
        {"NIKON D70", 0, 0, {0, 1, 0, 0}, true},        {"NIKON D60", 0, 0, {0, 4, 0, 3}, true},
        {"NIKON D300s", 0, 0, {0, 32, 0, 0}, true},     {"NIKON D3S", 0, 0, {2, 2, 0, 0}, true},
        {"NIKON Df", 0, 0, {2, 50, 0, 0}, true},        {"NIKON D3100", 0, 0, {6, 22, 0, 0}, true},
        {"NIKON Z 9", 1024, 0, {0, 0, 0, 0}, false},    {"NIKON 1 AW1", 0, 0, {0, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const sNikonModel* m = NikonModelLookup(c.name);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(NikonBlackLevel(m), c.black);
        EXPECT_EQ(NikonWhiteLevel(m), c.white);
        RawActiveArea a;
        // The margins are compared even where the result is false: the function must then write
        // zeros, so a caller can subtract them without looking at the result.
        EXPECT_EQ(NikonActiveArea(m, &a), c.hasMargins);
        EXPECT_EQ(a.left, c.margins.left);
        EXPECT_EQ(a.right, c.margins.right);
        EXPECT_EQ(a.top, c.margins.top);
        EXPECT_EQ(a.bottom, c.margins.bottom);
    }
    double w[4], sx, sy;
    EXPECT_TRUE(NikonDefaultWhiteBalance(NikonModelLookup("NIKON D1 "), w));
    EXPECT_EQ(w[1], 1.16);
    // False means that the values are not the model's own, but w is still filled with the general
    // defaults 2, 1, 1.5, 1.
    EXPECT_FALSE(NikonDefaultWhiteBalance(nullptr, w));
    EXPECT_EQ(w[0], 2.0);
    EXPECT_TRUE(NikonPixelAspect(NikonModelLookup("NIKON D1X"), &sx, &sy));
    EXPECT_EQ(sx, 0.7475149105367793);
    EXPECT_EQ(sy, 1.48036253776435);
    // As with the balance, a false result still leaves usable factors of 1.
    EXPECT_FALSE(NikonPixelAspect(NikonModelLookup("NIKON D2X"), &sx, &sy));
    EXPECT_EQ(sx, 1.0);
    // The E5700 is the camera whose development above expects four different colours in the
    // filter. An unknown model counts as having the ordinary red, green and blue one.
    EXPECT_FALSE(NikonHasPrimaryFilter(NikonModelLookup("E5700")));
    EXPECT_TRUE(NikonHasPrimaryFilter(NikonModelLookup("E5400")));
    EXPECT_TRUE(NikonHasPrimaryFilter(nullptr));
    for (const char* name : {"NIKON D5", "NIKON D500", "COOLPIX A1000"})
        EXPECT_EQ(NikonModelLookup(name)->unpack, kNikonUnpackRaw16) << name;
    // This layout is the model's choice for uncompressed data. The E5700 file in DevelopmentValues
    // is written in another layout by its compression type and still loads.
    for (const char* name : {"E5400", "E5700"})
        EXPECT_EQ(NikonModelLookup(name)->unpack, kNikonUnpackFields) << name;
}

// Calls the record reader directly to show for each version where the coefficients lie, in what
// order, how many bytes are needed and what takes over when a record is unusable: the NRW values
// first, then the model's defaults, then the general ones.
TEST(NefTables, WhiteBalanceRecords)
{
    // Builds a zero-filled record with the four version digits at the start and the values from
    // offset at on. A value that would cross the end is left out, so a 0100 record of 79 bytes
    // lacks its last value, which needs bytes 78 and 79. The size must be at least 4 for the
    // version.
    auto record = [](const char* version, size_t size, size_t at, std::vector<u16> values, bool be) {
        std::string r(size, '\0');
        memcpy(&r[0], version, 4);
        for (size_t i = 0; i < values.size(); ++i)
            if (at + 2 * i + 2 <= size) {
                if (be)
                    StoreBE16((u8*)&r[at + 2 * i], values[i]);
                else
                    StoreLE16((u8*)&r[at + 2 * i], values[i]);
            }
        return r;
    };
    sNikonNrwBalance none = {0, {0, 0, 0, 0}};
    // The first member marks the values as present. The fourth is 0 on purpose and must come
    // through unchanged.
    sNikonNrwBalance nrw = {1, {4, 5, 6, 0}};
    struct Case {
        const char* name;
        std::string rec;
        bool be;
        const sNikonNrwBalance* nrw;
        const char* model;
        bool result;
        double w[4];
    };
    // The same stored values 10, 20, 30, 40 come out in a different order per version: 10, 30, 20,
    // 40 for 0100, 10, 20, 40, 30 for 0102, unchanged for 0103 and 20, 10, 30, 40 for 0500. A zero
    // in one of the first three coefficients rejects the record, a zero in the fourth does not.
    // The result is true for model defaults too and false only for the general ones.
    const Case cases[] = {
        {"0100 of 80 bytes", record("0100", 80, 72, {10, 20, 30, 40}, false), false, &none, "", true, {10, 30, 20, 40}},
        {"0100 of 79 bytes: defaults",
         record("0100", 79, 72, {10, 20, 30, 40}, false),
         false,
         &none,
         "",
         false,
         {2, 1, 1.5, 1}},
        {"0100 of 79 bytes: NRW values",
         record("0100", 79, 72, {10, 20, 30, 40}, false),
         false,
         &nrw,
         "",
         true,
         {4, 5, 6, 0}},
        {"0102", record("0102", 34, 10, {10, 20, 30, 40}, true), true, &none, "", true, {10, 20, 40, 30}},
        {"0102 of 33 bytes", record("0102", 33, 10, {10, 20, 30, 40}, true), true, &none, "", false, {2, 1, 1.5, 1}},
        {"0103", record("0103", 28, 20, {10, 20, 30, 40}, false), false, &none, "", true, {10, 20, 30, 40}},
        {"0500", record("0500", 12, 4, {10, 20, 30, 40}, false), false, &none, "", true, {20, 10, 30, 40}},
        {"zero w2: NRW", record("0103", 28, 20, {10, 20, 0, 40}, false), false, &nrw, "", true, {4, 5, 6, 0}},
        {"zero w0: D1 defaults",
         record("0103", 28, 20, {0, 20, 30, 40}, false),
         false,
         &none,
         "NIKON D1 ",
         true,
         {1, 1.16, 1.04, 1.16}},
        {"zero w3 is kept", record("0103", 28, 20, {10, 20, 30, 0}, false), false, &none, "", true, {10, 20, 30, 0}},
        {"enciphered 0205 of 25 bytes: NRW values",
         record("0205", 25, 0, {}, false),
         false,
         &nrw,
         "",
         true,
         {4, 5, 6, 0}},
        {"enciphered 0210 of 284 bytes: defaults",
         record("0210", 284, 0, {}, false),
         false,
         &none,
         "",
         false,
         {2, 1, 1.5, 1}},
        {"enciphered 0211 of 307 bytes: defaults",
         record("0211", 307, 0, {}, false),
         false,
         &none,
         "",
         false,
         {2, 1, 1.5, 1}},
        {"three bytes", std::string("010"), false, &none, "", false, {2, 1, 1.5, 1}},
        {"no record", std::string(), false, &none, "", false, {2, 1, 1.5, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled with -1, which no case expects, so a value that the function fails to write is
        // noticed.
        double w[4] = {-1, -1, -1, -1};
        EXPECT_EQ(NikonWhiteBalance((const u8*)c.rec.data(), (i64)c.rec.size(), c.be, 1234, 5678, *c.nrw,
                                    NikonModelLookup(c.model), w),
                  c.result);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(w[i], c.w[i]) << i;
    }
    EXPECT_EQ(NikonBalanceVersion((const u8*)"0100", 4), 100u);
    EXPECT_EQ(NikonBalanceVersion((const u8*)"0216", 4), 216u);
    // Characters other than digits count by their code modulo 10: A, B and C are 65, 66 and 67 and
    // give 5, 6 and 7.
    EXPECT_EQ(NikonSerialNumber((const u8*)"ABC", 3), 567u);
    // Reading stops at the zero byte although the length covers the two digits behind it.
    EXPECT_EQ(NikonSerialNumber((const u8*)"40\0"
                                           "99",
                                5),
              40u);
    // This is 2^32, one more than 32 bits can hold, and it comes out as 0.
    EXPECT_EQ(NikonSerialNumber((const u8*)"4294967296", 10), 0u);
}

// Turns coefficients into multipliers: divide by the smallest, scale, and let the second green
// repeat the first. The zero cases differ by position.
TEST(NefTables, Multipliers)
{
    const double s = 16.0;
    struct Case {
        double w[4];
        double m[4];
    };
    // In the last case the divisor is the fourth coefficient, 1, although its own place then takes
    // the green value 2. A zero green is not used as a divisor and stays 0 in both green places,
    // while a zero red yields the plain scale in all four.
    const Case cases[] = {
        {{2.0, 1.0, 1.5, 1.0}, {2 * s, s, 1.5 * s, s}},
        {{2.0, 0.0, 1.5, 1.0}, {2 * s, 0, 1.5 * s, 0}},
        {{0.0, 1.0, 1.0, 1.0}, {s, s, s, s}},
        {{4.0, 2.0, 8.0, 1.0}, {4 * s, 2 * s, 8 * s, 2 * s}},
    };
    for (const Case& c : cases) {
        double out[4];
        NikonMultipliers(c.w, s, out);
        for (int i = 0; i < 4; ++i)
            EXPECT_DOUBLE_EQ(out[i], c.m[i]) << c.w[0] << " " << c.w[1] << " #" << i;
    }
}

// ---- the variants on bytes of their own ----

void Strip(sTiffStripData& sd, u32 rowBytes, u32 bits, u32 rows, bool be = false)
{
    sd.rowBytes = rowBytes;
    sd.bitsPerSample = bits;
    sd.samplesPerPixel = 1;
    sd.rows = rows;
    sd.planarConfig = 1;
    sd.photometric = 32803;
    sd.sampleFormat = 1;
    sd.bigEndian = be ? 1 : 0;
    // Rounded down to whole samples: 3 bytes at 12 bits make 2, 17 bytes make 11. The division
    // needs bits above 0, so a test of depth 0 has to set that field afterwards.
    sd.width = rowBytes * 8 / bits;
}

void Bytes(_typebuf<u8>& b, const std::vector<u8>& v)
{
    b.ResizeByteBuffer((i64)v.size());
    // An empty vector may return a null pointer, which memcpy must not be given even for a length
    // of 0.
    if (!v.empty())
        memcpy(b.data, v.data(), v.size());
}

std::vector<u16> SamplesOf(const sTiffStripData& sd)
{
    std::vector<u16> out(sd.data.count / 2);
    // Copies bytes into 16-bit samples in the machine's own order; memcpy avoids reading a byte
    // buffer through a u16 pointer.
    memcpy(out.data(), sd.data.data, out.size() * 2);
    return out;
}

// The signature shared by the unpacking variants, so that a table can hold them. The input pointer
// is not const, so the tests build a new input buffer for each call.
typedef bool (*tVariant)(_typebuf<u8>*, sTiffStripData*, sRefusal*);

// Shows each layout on a few bytes that can be worked out by hand. Whatever the input order, the
// result must be little-endian 16-bit samples with the fields of the strip updated to match.
TEST(NefUnpack, ByteLayouts)
{
    struct Case {
        const char* name;
        tVariant variant;
        u32 rowBytes, bits, rows;
        bool be;
        std::vector<u8> bytes;
        std::vector<u16> want;
        u32 bitsAfter;
    };
    // Byte packing starts at the low bits: 21 43 65 gives 0x21 with the low digit of 0x43 on top,
    // 0x321, then 0x654. Pairs start at the high bits: 12 34 56 gives 0x123 and 0x456.
    // Little-endian bit packing goes by 32-bit words, so 56 34 12 00 is 0x00123456, read from the
    // top as 0x001 and 0x234. In the fields layout the stored rows 1, 2, 3, 4 belong to rows 0, 2,
    // 1 and 3, hence 1, 3, 2, 4.
    const Case cases[] = {
        {"12-bit byte packing", &NikonUnpackLsb, 3, 12, 1, false, {0x21, 0x43, 0x65}, {0x321, 0x654}, 12},
        {"14-bit byte packing", &NikonUnpackLsb, 7, 14, 1, false, {0xFF, 0x3F, 0, 0, 0, 0, 0}, {0x3FFF, 0, 0, 0}, 14},
        {"12-bit pairs", &NikonUnpack12Pairs, 3, 12, 1, false, {0x12, 0x34, 0x56}, {0x123, 0x456}, 12},
        {"12 high bits", &NikonUnpack12High, 2, 12, 1, false, {0x12, 0x34}, {0x123}, 12},
        {"bit-packed, little-endian words",
         &NikonUnpackBits,
         3,
         12,
         1,
         false,
         {0x56, 0x34, 0x12, 0x00},
         {0x001, 0x234},
         12},
        {"bit-packed, big-endian words", &NikonUnpackBits, 3, 12, 1, true, {0x12, 0x34, 0x56}, {0x123, 0x456}, 12},
        {"fields: even rows first", &NikonUnpackFields, 2, 16, 4, true, {0, 1, 0, 2, 0, 3, 0, 4}, {1, 3, 2, 4}, 16},
        {"16-bit little-endian as stored",
         &NikonTakeRaw16,
         3,
         12,
         1,
         false,
         {0x34, 0x12, 0xCD, 0xAB},
         {0x1234, 0xABCD},
         16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _typebuf<u8> in;
        Bytes(in, c.bytes);
        sTiffStripData sd;
        Strip(sd, c.rowBytes, c.bits, c.rows, c.be);
        sRefusal why;
        ASSERT_TRUE(c.variant(&in, &sd, &why)) << why.Text();
        std::vector<u16> got = SamplesOf(sd);
        // Samples beyond the expected ones are not compared. A result that is too short is filled
        // with zeros and so differs wherever a nonzero sample was expected.
        got.resize(c.want.size());
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(sd.bitsPerSample, c.bitsAfter);
        EXPECT_EQ(sd.bigEndian, 0);
        EXPECT_EQ(sd.sampleFormat, 1);
    }
}

// A 12-bit block holds 10 samples; the last 8 bits of each block are
// skipped, and the next block starts afresh.
TEST(NefUnpack, BlocksSkipTheirLastBits)
{
    // Two blocks of 16 bytes, of which the second is used only for its first 12 bits.
    std::vector<u8> bytes(32, 0);
    // Block 0: ten samples 1..10 in big-endian bit order, then 8 bits of
    // ones that must be skipped; block 1: the sample 0xABC.
    std::vector<int> bits;
    // Ten samples of 12 bits fill 120 of the 128 bits, and the eight ones that follow complete the
    // block.
    for (int s = 1; s <= 10; ++s)
        for (int b = 11; b >= 0; --b)
            bits.push_back((s >> b) & 1);
    for (int b = 0; b < 8; ++b)
        bits.push_back(1);
    for (int b = 11; b >= 0; --b)
        bits.push_back((0xABC >> b) & 1);
    // Puts the first bit into the highest position of its byte: bit 11, the last of sample 1, goes
    // to byte 1 shifted by 4.
    for (size_t i = 0; i < bits.size(); ++i)
        bytes[i / 8] |= (u8)(bits[i] << (7 - i % 8));
    _typebuf<u8> in;
    Bytes(in, bytes);
    sTiffStripData sd;
    Strip(sd, 17, 12, 1, true); // spr 11
    sRefusal why;
    ASSERT_TRUE(NikonUnpackBlocks(&in, &sd, &why)) << why.Text();
    // If the filler were read as data, the eleventh sample would be 0xFFA, eight ones and the
    // first digit of 0xABC.
    std::vector<u16> want = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xABC};
    EXPECT_EQ(SamplesOf(sd), want);
}

// Settles for each variant whether the byte count must be exact, may be larger or may not fall
// short, and that refusals carry a text. Only the sizes count here, so the contents are one
// repeated byte.
TEST(NefUnpack, SizeRules)
{
    struct Case {
        const char* name;
        tVariant variant;
        u32 rowBytes, bits, rows;
        size_t bytes;
        bool ok;
    };
    // Two samples per row as 16-bit words in two rows need 8 bytes, so 7 are too few for raw16 and
    // 9 too many for 12high. The byte-packed layout takes its stride as bytes over rows: 11 / 2 =
    // 5 is below the row's 6, while 8 / 2 = 4 covers 3. A row of ten 12-bit samples fills one
    // block, so two rows need 32 bytes. A depth of 121 is refused although one such sample would
    // fit into the 16 bytes.
    const Case cases[] = {
        {"bits: exact", &NikonUnpackBits, 3, 12, 2, 6, true},
        {"bits: one byte short", &NikonUnpackBits, 3, 12, 2, 5, false},
        {"raw16: one byte short", &NikonTakeRaw16, 3, 12, 2, 7, false},
        {"lsb: 10 bits", &NikonUnpackLsb, 3, 10, 2, 6, false},
        {"lsb: row stride below the row", &NikonUnpackLsb, 6, 12, 2, 11, false},
        {"lsb: wider stride", &NikonUnpackLsb, 3, 12, 2, 8, true},
        {"blocks: one short", &NikonUnpackBlocks, 15, 12, 2, 31, false},
        {"blocks: 121 bits", &NikonUnpackBlocks, 16, 121, 1, 16, false},
        {"12high: one more", &NikonUnpack12High, 3, 12, 2, 9, false},
        {"12pairs: one more", &NikonUnpack12Pairs, 3, 12, 2, 7, false},
        {"12pairs: exact", &NikonUnpack12Pairs, 3, 12, 2, 6, true},
        {"0 bits", &NikonUnpackBits, 3, 0, 2, 6, false},
        {"more samples than a picture", &NikonUnpackBits, 0x40000000, 16, 64, 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _typebuf<u8> in;
        Bytes(in, std::vector<u8>(c.bytes, 0x5A));
        sTiffStripData sd;
        // Passes 1 in place of a depth of 0 to avoid a division by zero in Strip; the next line
        // then stores the depth under test.
        Strip(sd, c.rowBytes, c.bits ? c.bits : 1, c.rows);
        sd.bitsPerSample = c.bits;
        sRefusal why;
        EXPECT_EQ(c.variant(&in, &sd, &why), c.ok);
        if (!c.ok) {
            EXPECT_STRNE(why.Text(), "");
        }
    }
}

// Builds the table that precedes the decoding: two version bytes, the number of points at offset
// 10 and the points from offset 12, little-endian, with bytes 2 to 9 left zero. The count n is
// independent of the points given, so a blob can claim more than it holds. A size other than 0
// cuts or extends the finished blob.
void CurveBlob(_typebuf<u8>& out, u8 v0, u8 v1, u16 n, const std::vector<u16>& points, size_t size = 0)
{
    std::vector<u8> b(12 + 2 * points.size(), 0);
    b[0] = v0;
    b[1] = v1;
    StoreLE16(&b[10], n);
    for (size_t i = 0; i < points.size(); ++i)
        StoreLE16(&b[12 + 2 * i], points[i]);
    // Applied last, so a size of 11 cuts through the two bytes of the count just written.
    if (size)
        b.resize(size, 0);
    Bytes(out, b);
}

// Follows the curve through its forms: points spread over the range with interpolation, the
// identity, and the points taken as they are. The same output buffer is used throughout, so each
// call must replace both contents and count.
TEST(NefUnpack, LinearizationCurve)
{
    _typebuf<u16> c;
    // 683 points at 14 bits: step 24, points at 0, 24, ... 16368.
    std::vector<u16> pts(683);
    // The largest point is 682 x 90 = 61380, which still fits into 16 bits.
    for (size_t i = 0; i < pts.size(); ++i)
        pts[i] = (u16)(i * 90);
    {
        _typebuf<u8> blob;
        CurveBlob(blob, 0x44, 0x20, 683, pts);
        ASSERT_TRUE(NikonLinearizationCurve(blob, 14, false, &c));
    }
    ASSERT_EQ(c.count, 16384);
    EXPECT_EQ(c.data[24], 90);
    EXPECT_EQ(c.data[16368], 682 * 90);
    EXPECT_EQ(c.data[12], 45);               // interpolated
    // Entry 16359 lies 15 past the point at 16344, so 90 x 15 / 24 = 56.25 is added and the
    // fraction dropped. Interpolation ends at 16384 - 24 = 16360.
    EXPECT_EQ(c.data[16359], 681 * 90 + 56); // the last interpolated entry
    EXPECT_EQ(c.data[16360], 682 * 90);      // never interpolated: the last point
    EXPECT_EQ(c.data[16383], 682 * 90);
    // Points the blob does not hold are not read; the rest holds the
    // last one read.
    {
        _typebuf<u8> blob;
        CurveBlob(blob, 0x44, 0x20, 683, {7, 100});
        ASSERT_TRUE(NikonLinearizationCurve(blob, 14, false, &c));
    }
    // Halfway between 7 and 100 is 53.5, cut to 53.
    EXPECT_EQ(c.data[12], 53);
    EXPECT_EQ(c.data[24], 100);
    EXPECT_EQ(c.data[5000], 100);
    // Version 0x46 with n = 0: identity; 0x44 0x20 with n = 1: one entry;
    // another second byte: the points themselves, as far as the blob goes.
    {
        _typebuf<u8> blob;
        CurveBlob(blob, 0x46, 0x20, 0, {});
        ASSERT_TRUE(NikonLinearizationCurve(blob, 12, false, &c));
    }
    ASSERT_EQ(c.count, 4096);
    EXPECT_EQ(c.data[4095], 4095);
    {
        _typebuf<u8> blob;
        CurveBlob(blob, 0x44, 0x20, 1, {9});
        ASSERT_TRUE(NikonLinearizationCurve(blob, 12, false, &c));
    }
    // The count is the number of valid values, so a one-entry curve accepts the value 0 alone; the
    // range case of HuffmanRefusals relies on this.
    ASSERT_EQ(c.count, 1);
    EXPECT_EQ(c.data[0], 9);
    {
        _typebuf<u8> blob;
        CurveBlob(blob, 0x44, 0x30, 5, {1, 2, 3});
        ASSERT_TRUE(NikonLinearizationCurve(blob, 12, false, &c));
    }
    // Five points are claimed but three are in the blob, and the curve is as long as what was
    // found.
    ASSERT_EQ(c.count, 3);
    {
        _typebuf<u8> blob;
        CurveBlob(blob, 0x46, 0x20, 5, {1, 2, 3});
        ASSERT_TRUE(NikonLinearizationCurve(blob, 12, false, &c));
    }
    EXPECT_EQ(c.count, 4096);
    {
        _typebuf<u8> blob;
        // Under 12 bytes there is no complete count to read. The curve function falls back to the
        // identity here, while NikonDecodeHuffman refuses a blob of the same length.
        CurveBlob(blob, 0x44, 0x20, 5, {1}, 11);
        ASSERT_TRUE(NikonLinearizationCurve(blob, 12, false, &c));
    }
    EXPECT_EQ(c.count, 4096) << "a blob under 12 bytes gives the identity";
}

// Huffman data: a table too short, data that runs out, a value beyond
// the curve.
TEST(NefUnpack, HuffmanRefusals)
{
    // Shared by the blocks below; each expected refusal overwrites the code of the one before.
    sRefusal why;
    {
        _typebuf<u8> in;
        Bytes(in, {0xFF, 0xFF});
        sTiffStripData sd;
        Strip(sd, 3, 12, 1);
        {
            _typebuf<u8> blob;
            CurveBlob(blob, 0x44, 0x20, 2, {0, 4095}, 11);
            EXPECT_FALSE(NikonDecodeHuffman(&in, &sd, blob, false, 1, &why));
        }
        EXPECT_EQ(why.code, kNefUnpackCurve);
        {
            _typebuf<u8> blob;
            // The blob is extended to 100 bytes, which still does not reach the split row. What
            // refuses is the missing field and not its value, since a file with a split row of 0
            // loads in SensorSamplesAsWritten.
            CurveBlob(blob, 0x44, 0x20, 2, {0, 4095}, 100);
            EXPECT_FALSE(NikonDecodeHuffman(&in, &sd, blob, false, 4, &why));
        }
        EXPECT_EQ(why.code, kNefUnpackCurve) << "type 4 with version 0x44 0x20 needs the split row";
    }
    {
        // Tree 0: the code 00 is the symbol 5, followed by 5 raw bits; one
        // byte holds the first sample, not the second.
        _typebuf<u8> in;
        // The first sample uses 2 + 5 = 7 bits and leaves one, too few for the next code. Its
        // difference is -31 from a predictor of 0, yet the expected refusal is for the missing
        // data and not for the range.
        Bytes(in, {0x00});
        sTiffStripData sd;
        Strip(sd, 3, 12, 1);
        {
            _typebuf<u8> blob;
            CurveBlob(blob, 0x44, 0x20, 2, {0, 4095});
            EXPECT_FALSE(NikonDecodeHuffman(&in, &sd, blob, false, 1, &why));
        }
        EXPECT_EQ(why.code, kNefUnpackEnded);
    }
    {
        // A one-entry curve: any running value of 1 or more fails.
        _typebuf<u8> in;
        // Sixteen bytes are more than two samples need, so the data cannot run out before the
        // range check.
        Bytes(in, std::vector<u8>(16, 0x00));
        sTiffStripData sd;
        Strip(sd, 3, 12, 1);
        _typebuf<u8> blob;
        CurveBlob(blob, 0x44, 0x20, 1, {9});
        // Written after CurveBlob, which leaves the predictors zero. The running value 9 is then
        // looked up in a curve whose only index is 0.
        StoreLE16(blob.data + 2, 40); // predictor of column 0: 40 - 31 = 9
        EXPECT_FALSE(NikonDecodeHuffman(&in, &sd, blob, false, 1, &why));
        EXPECT_EQ(why.code, kNefUnpackRange);
    }
    // The trees are numbered 0 to 5, and each must build by itself, without a curve or coded data.
    for (i32 t = 0; t < 6; ++t) {
        _typebuf<u16> table;
        EXPECT_TRUE(NikonHuffmanTable(t, &table)) << t;
    }
}

} // namespace
