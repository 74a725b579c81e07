// cPictPEF: the RAW files of Pentax and Ricoh cameras. A plain TIFF file:
// IFD0 holds the sensor strips (12-bit packed, 16-bit words or Huffman
// coded differences) and the Make, the Exif IFD the colour-filter pattern
// and the maker note, IFD1 the JPEG preview.
//
// cPefMeta: the maker note's reader: white balance, sensor crop and the
// Huffman table of coded strips.
#ifndef KV_PICTURES_RAW_PEF_H
#define KV_PICTURES_RAW_PEF_H

#include "bayerfilter.h"
#include "demosaic.h"
#include "rawtifftags.h"

#include "pictures/pictbase.h"
#include "pictures/tiff/tiffgeneric.h"

// From the format.
enum : u32 {
    kPefCompressionNone = 1,
    kPefCompressionPacked = 32773,
    kPefCompressionHuffman = 65535,
    kPefMakerNoteSkip = 6,
    kPefMakerNoteSkipRicoh = 10,
    kPefTableBits = 12,
    kPefTableEntries = 4097,
    kPefTableAt = 14,
    kPefTableSkip022A = 226,
    kPefTableLong022A = 240,
};

// Why a PEF operation refused (GetRefusal).
enum : i32 {
    kPefNotPef = kPictNotThisFormat,
    kPefBadTiff = 2,
    kPefNoSize,
    kPefNoPattern,
    kPefTooLarge,
    kPefOutside,
    kPefBadLayout,
    kPefNoTable,
    kPefNoMemory,
    kPefShortData,
    kPefBadSample,
    kPefNoPreview,
};

class cPefMeta : public cTiffGeneric {
public:
    cPefMeta();
    bool OnTag(u32 tag, u32 type, const u8* data, i32 size) override;
    void Reset();

    double multipliers[4];
    u16 table[kPefTableEntries];
    _typebuf<u32> imageAreaOffset;
    _typebuf<u32> rawImageSize;
    u8 skip0220;

private:
    bool ReadTable(const u8* data, i32 size);
};

class cPictPEF : public cPictBase, public cRawTiffTags {
public:
    cPictPEF();
    ~cPictPEF() override;

    static bool Probe(cFileIOTarget* stream, PictHeaderInfo* info);

    i32 GetFormatId() override { return kPictFormatPEF; }
    bool ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info) override;
    bool Load(cFileIOTarget* stream) override;
    bool CanScaleWhileDecoding() override { return false; }
    bool LoadEmbeddedPreview(cFileIOTarget* stream, cPictBase* dst, i64* width, i64* height) override;
    bool OnEntry(u32 tag, u32 type, const u8* inlineData, u64 size, u64 valueOffset) override;
    void Reset();

    using cPictBase::GetRefusal;

    // What the last parse found (for tests).
    const cPefMeta& Meta() const { return meta; }
    const RawActiveArea& Area() const { return area; }
    const CfaPattern& Pattern() const { return pattern; }

private:
    bool Parse(cFileIOTarget* stream);
    bool CheckSize();
    bool DecodeHuffman(cFileIOTarget* stream, u64 offset, u16* rows, u64 count);

    // The Make named a Ricoh camera (the second of the maker's names).
    bool Ricoh() const { return makeMatched == 2; }

    RawActiveArea area;
    cPefMeta meta;
    u32 firstNextIfd;
};

#endif
