// cPictNEF: Nikon camera raw files (NEF, and NRW of compact cameras).
// They are TIFF files: the first IFD holds a small thumbnail, its SubIFDs
// the full-size JPEG preview and the sensor data, and the Exif maker note
// Nikon's own IFD (compression variant, linearization curve, colour
// balance). Every operation first walks the whole file into a separate
// TIFF picture (the scout) for Make, Model, maker note and SubIFDs; the
// raw SubIFD is then walked into this picture, and the TIFF reader's strip
// pass hands each strip to the Nikon unpacking (nefunpack.h) and the
// collected sensor array to the development.
//
// cNEFProps reads the maker note's IFD, cNEFJpegPreview the preview
// SubIFD.
#ifndef KV_PICTURES_RAW_NEF_H
#define KV_PICTURES_RAW_NEF_H

#include "bayerfilter.h"
#include "nefwhitebalance.h"
#include "rawfamily.h"

#include "pictures/tiff/picttiff.h"

// Tags of the maker note, of the raw SubIFD and of the preview SubIFD.
enum : u32 {
    kNefTagNrwColour = 0x0014,
    kNefTagSerialNumber = 0x001D,
    kNefTagCompressionType = 0x0093,
    kNefTagLinearization = 0x0096,
    kNefTagColourBalance = 0x0097,
    kNefTagShutterCount = 0x00A7,
    kNefTagPreview = 0x0100,
    kNefTagCfaRepeatPatternDim = 33421,
    kNefTagCfaPattern = 33422,
    kNefTagJpegOffset = 513,
    kNefTagJpegLength = 514,
    // TIFF compression of Nikon-compressed strips.
    kNefCompressionNikon = 34713,
};

// Maker-note forms and sizes: ReadHeader wants more than 9 bytes, the
// other operations at least 6; type 1 keeps its IFD 8 bytes in, type 2 a
// whole TIFF header at byte 10. NRW colour data of version "0100" holds
// its values at 1556 (at least 1572 bytes), others at 56 (72 bytes).
enum : u32 {
    kNefSignatureBytes = 6,
    kNefMakerNoteHeaderMin = 10,
    kNefMakerNoteMin = 6,
    kNefType1Skip = 8,
    kNefType2Header = 10,
    kNefNrwMinimum = 8,
    kNefNrwShortAt = 56,
    kNefNrwShortSize = 72,
    kNefNrwLongAt = 1556,
    kNefNrwLongSize = 1572,
};

// LoadEmbeddedPreview keeps the thumbnail unless the requested size needs
// at least this enlargement of it.
const double kNefPreviewEnlargement = 1.5;

// Why a Nikon operation refused (beside the TIFF reader's codes and the
// unpacking's).
enum : i32 {
    kNefNotNef = kPictNotThisFormat,
    kNefRefNoStream = 500,
    kNefRefNoMakerNote,
    kNefRefMakerNoteForm,
    kNefRefMakerNoteWalk,
    kNefRefNoSubIfd,
    kNefRefRawIfd,
    kNefRefThumbnail,
    kNefRefPreview,
    kNefRefNoMemory,
    kNefRefSensor,
    kNefRefLevels,
    kNefRefResample,
    kNefRefCompressionType,
};

// The maker note's IFD.
class cNEFProps : public cTiffGeneric {
public:
    cNEFProps();
    bool OnTag(u32 tag, u32 type, const u8* data, i32 size) override;

    u16 compressionType;
    _typebuf<u8> linearization;
    _typebuf<u8> colourBalance;
    u32 shutterCount;
    u32 serialNumber;
    _typebuf<u8> preview;
    sNikonNrwBalance nrw;
};

// The serial number text as a number: each byte up to the first zero
// adds a decimal digit ('0' to '9' their own, any other byte its code
// modulo 10), in unsigned 32-bit arithmetic.
u32 NikonSerialNumber(const u8* text, i64 size);

// The preview SubIFD: where its JPEG lies.
class cNEFJpegPreview : public cTiffGeneric {
public:
    cNEFJpegPreview();
    bool OnTag(u32 tag, u32 type, const u8* data, i32 size) override;

    u32 jpegOffset;
    u32 jpegLength;
};

// The maker-note forms.
enum : i32 {
    kNefMakerNotePlain = 0,
    kNefMakerNoteType1 = 1,
    kNefMakerNoteType2 = 2,
    kNefMakerNoteOther = 3,
};
i32 NikonMakerNoteForm(const u8* data, i64 size);

class cPictNEF : public cPictTIFF, protected cRawDevelopment {
public:
    cPictNEF();
    ~cPictNEF() override;

    static bool Probe(cFileIOTarget* stream, PictHeaderInfo* info);

    i32 GetFormatId() override { return kPictFormatNEF; }
    // The raw SubIFD's size and whether a thumbnail or preview is there.
    bool ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info) override;
    // The developed 16-bit picture; the thumbnail as property 13, the
    // JPEG preview as property 14.
    bool Load(cFileIOTarget* stream) override;
    bool CanScaleWhileDecoding() override { return false; }
    bool IsMultiImage() override { return false; }
    i32 GetPageCount(cFileIOTarget*) override { return 1; }
    bool ReadHeaderPage(cFileIOTarget* stream, i32 page, u32* width, u32* height) override;
    bool LoadPage(cFileIOTarget* stream, i32 page) override;
    bool LoadThumbnail(cFileIOTarget* stream, cPictBase* dst, i64 maxWidth, i64 maxHeight, i32 page, bool allowFull,
                       u32 background) override;
    // The thumbnail, or the JPEG preview when the requested size needs
    // more than the thumbnail gives (or no size is requested).
    bool LoadEmbeddedPreview(cFileIOTarget* stream, cPictBase* target, i64* width, i64* height) override;

    void Reset() override;
    bool Validate() override;
    bool OnTag(u32 tag, u32 type, const u8* data, i32 size) override;
    bool DecodeStripsOrTiles(_typebuf<u8>* input, sTiffStripData* strip) override;
    bool WriteRowsF(u32 firstRow, sTiffStripData* strip) override;
    bool BeginStrips(bool severalStrips, u32 rowsPerStrip, u32 height) override;
    bool EndStrips() override;

    // What the last operation read (for tests).
    const cNEFProps& Props() const { return props; }
    const sNikonModel* Model() const { return model; }
    u32 SampleBits() const { return sampleBits; }

private:
    struct sScout;
    // The maker note of the scout walked into props; false when there is
    // none, it is shorter than minimum, of another form or does not walk.
    bool WalkMakerNote(cFileIOTarget* s, cPictTIFF* scout, bool scoutBigEndian, bool scoutBigTiff, i64 minimum,
                       i32* form);
    // The whole file walked into this picture (its first IFD in hand).
    bool WalkOwnFile(cFileIOTarget* s, bool mustValidate);
    // The raw SubIFD at offset walked into this picture, then Validate.
    bool WalkRawIfd(cFileIOTarget* s, u64 offset, bool bigEndian, bool bigTiff);
    // The JPEG of the preview SubIFD: its window in the stream.
    bool PreviewWindow(cFileIOTarget* s, u64 ifd, bool bigEndian, bool bigTiff, u64* offset, u64* length);
    bool Unpack(_typebuf<u8>* input, sTiffStripData* strip);

    cNEFProps props;
    cNEFJpegPreview jpegPreview;
    _typebuf<u8> cfaPattern;
    u16 cfaRows;
    u16 cfaColumns;
    _typebuf<u16> sensor;
    u32 sampleBits;
    RawActiveArea area;
    u8 plainStrip;
    const sNikonModel* model;
    u8 severalStrips;
};

#endif
