// cPictORF: the RAW files of Olympus and OM System cameras. A TIFF
// structure with its own signature ("IIRO", "IIRS", "MMOR", "MMSR"): IFD0
// holds the sensor strips (12-bit packed in three layouts, 16-bit words
// or the maker's own predictive code), the Exif IFD leads to the maker
// note with the white balance, the black level and the JPEG preview, and
// the model chooses the sensor margins and the packing.
//
// cExtORFProps: the walker of the maker note's ImageProcessing sub-IFD
// (white balance and black level).
#ifndef KV_PICTURES_RAW_ORF_H
#define KV_PICTURES_RAW_ORF_H

#include "demosaic.h"
#include "rawtifftags.h"

#include "pictures/pictbase.h"

// From the format.
enum : u32 {
    kOrfSignatureRO = 0x4F52,
    kOrfSignatureRS = 0x5352,
    kOrfHeaderBytes = 8,
    kOrfMakerNoteHead = 12,
    kOrfBaseOld = 0,
    kOrfBaseNew = 12,
    kOrfBaseOM = 16,
    kOrfOldIfdAt = 8,
    // Compressed strips begin with this many bytes the decoder passes over.
    kOrfCodedSkip = 7,
    kOrfCodedMax = 4095,
    kOrfTagPreview = 0x0100,
    kOrfTagRedBalance = 0x1017,
    kOrfTagBlueBalance = 0x1018,
    kOrfTagImageProcessing = 0x2040,
    kOrfTagIpBalance = 0x0100,
    kOrfTagIpBlack = 0x0600,
};

// Why an ORF operation refused (GetRefusal).
enum : i32 {
    kOrfNotOrf = kPictNotThisFormat,
    kOrfBadTiff = 2,
    kOrfNoSize,
    kOrfBadStrips,
    kOrfTooLarge,
    kOrfOutside,
    kOrfNoMemory,
    kOrfShortData,
    kOrfCodedEnds,
    kOrfCodedValue,
    kOrfNoPreview,
};

class cPictORF : public cRawTiffTags, public cPictBase {
public:
    cPictORF();
    ~cPictORF() override;

    static bool Probe(cFileIOTarget* stream, PictHeaderInfo* info);

    bool ParseHeader(cFileIOTarget* stream, u64 size) override;
    bool OnEntry(u32 tag, u32 type, const u8* inlineData, u64 size, u64 valueOffset) override;
    bool OnTag(u32 tag, u32 type, const u8* data, i32 size) override;
    void Reset();

    i32 GetFormatId() override { return kPictFormatORF; }
    bool ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info) override;
    bool Load(cFileIOTarget* stream) override;
    bool CanScaleWhileDecoding() override { return false; }
    bool LoadEmbeddedPreview(cFileIOTarget* stream, cPictBase* dst, i64* width, i64* height) override;

    using cPictBase::GetRefusal;

    // What the last parse found (for tests).
    const double* Multipliers() const { return multipliers; }
    const RawActiveArea& Area() const { return area; }
    u32 BlackLevel() const { return blackLevel; }
    u32 PreviewOffset() const { return previewOffset; }
    u32 PreviewLength() const { return previewLength; }
    bool TwoFields() const { return twoFields != 0; }
    bool MsbFirst() const { return msbFirst != 0; }
    bool WordSwapped() const { return wordSwapped != 0; }

private:
    bool Parse(cFileIOTarget* stream);
    bool OnMakerNote(u64 valueOffset, u64 size);
    void OnModel(const u8* data, i32 size) override;
    bool UnpackRows(const u8* bytes, u64 count, u32 layout, u16* sensor, u64 firstRow, u64 step, u64 rows);
    bool DecodeCoded(cFileIOTarget* stream, u64 offset, u64 count, u16* sensor, u64 firstRow, u64 rows);

    u32 photometric;
    double multipliers[4];
    RawActiveArea area;
    u32 blackLevel;
    u8 twoFields;
    u8 msbFirst;
    u8 wordSwapped;
    u8 inMakerNote;
    u32 makerNoteBase;
    // The maker note's window (new and OM forms) starts at this file
    // offset; 0 while the file itself is walked.
    u64 windowStart;
};

// The ImageProcessing sub-IFD: offsets of its values count from the maker
// note's start, base bytes before the stream it is walked on.
class cExtORFProps : public cTiffGeneric {
public:
    explicit cExtORFProps(u32 base);
    bool OnEntry(u32 tag, u32 type, const u8* inlineData, u64 size, u64 valueOffset) override;

    u32 makerNoteBase;
    double red;
    double blue;
    u32 blackLevel;

private:
    // The 8 bytes of an entry's value at its offset less the base.
    bool ReadValue(u64 valueOffset, u8* out);
};

#endif
