// cPictARW: the RAW files of Sony cameras (ARW, SR2). A TIFF file whose
// IFD0 names the camera and holds the JPEG preview and the offsets of
// Sony's private data (an MRW-style block with the white balance, or an
// IFD leading to the enciphered SR2 block); the first sub-IFD describes
// the sensor data: 16-bit words, 12-bit packed, Huffman-coded columns or
// 16-sample blocks of 7-bit offsets. The model gives levels, colour
// corrections, a right margin and the curve's power.
//
// cARWExtProps: the walker of the deciphered SR2 IFD (white balance).
#ifndef KV_PICTURES_RAW_ARW_H
#define KV_PICTURES_RAW_ARW_H

#include "bayerfilter.h"
#include "demosaic.h"
#include "rawciphers.h"
#include "rawtifftags.h"

#include "pictures/pictbase.h"
#include "pictures/tiff/tiffgeneric.h"

// From the format.
enum : u32 {
    kArwCompressionNone = 1,
    kArwCompressionSony = 32767,
    kArwTagSr2Offset = 0x7200,
    kArwTagSr2Length = 0x7201,
    kArwTagSr2Key = 0x7221,
    kArwTagMrwOffset = 0x7250,
    kArwTagSr2Block = 0x7251,
    kArwTagPrivateData = 0xC634,
    kArwTagSr2Balance = 0x7313,
    kArwHuffmanBits = 15,
    kArwHuffmanExtraRows = 8,
    kArwCodedMax = 4095,
    kArwBlockBytes = 16,
    kArwBlockMax = 0x7FF,
    kArwA100ExtraRows = 8,
};

// Why an ARW operation refused (GetRefusal).
enum : i32 {
    kArwNotArw = kPictNotThisFormat,
    kArwBadTiff = 2,
    kArwNoSubIfd,
    kArwNoSize,
    kArwTooLarge,
    kArwOutside,
    kArwBadLayout,
    kArwBadColour,
    kArwNoMemory,
    kArwShortData,
    kArwCodedValue,
    kArwNoPreview,
};

// Deciphers the first length / 4 little-endian words of data in place
// with the pad made from key (the format's multiplier and addend are
// kArwSr2Multiplier and kArwSr2Addend); the bytes after the last whole
// word stay as they are.
void DecipherSR2Block(u32 key, u32 multiplier, u32 addend, u8* data, u32 length);

class cARWExtProps : public cTiffGeneric {
public:
    explicit cARWExtProps(u32 base);
    bool OnEntry(u32 tag, u32 type, const u8* inlineData, u64 size, u64 valueOffset) override;
    void ResetMultipliers();

    double multipliers[4];
    u32 baseOffset;
};

class cPictARW : public cPictBase, public cRawTiffTags {
public:
    cPictARW();
    ~cPictARW() override;

    static bool Probe(cFileIOTarget* stream, PictHeaderInfo* info);

    i32 GetFormatId() override { return kPictFormatARW; }
    bool ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info) override;
    bool Load(cFileIOTarget* stream) override;
    bool CanScaleWhileDecoding() override { return false; }
    bool LoadEmbeddedPreview(cFileIOTarget* stream, cPictBase* dst, i64* width, i64* height) override;
    bool OnTag(u32 tag, u32 type, const u8* data, i32 size) override;
    bool OnEntry(u32 tag, u32 type, const u8* inlineData, u64 size, u64 valueOffset) override;
    void Reset();
    bool ReadMrwBlock(cFileIOTarget* stream, u64 offset);

    using cPictBase::GetRefusal;

    // What the last parse found (for tests).
    const double* WhiteBalance() const { return whiteBalance; }
    const double* Factors() const { return factors; }
    u32 BlackLevel() const { return blackLevel; }
    u32 WhiteLevel() const { return whiteLevel; }
    bool Levels14() const { return levels14 != 0; }
    double Power() const { return power; }
    const RawActiveArea& Area() const { return area; }

private:
    bool Parse(cFileIOTarget* stream, bool load);
    void OnModel(const u8* data, i32 size) override;
    bool DecodeHuffman(cFileIOTarget* stream, u64 offset, u16* sensor);
    bool DecodeBlocks(cFileIOTarget* stream, u64 offset, u16* rows, u64 count);

    RawActiveArea area;
    double whiteBalance[4];
    u8 a100;
    u32 blackLevel;
    u32 whiteLevel;
    double factors[3];
    u8 levels14;
    double power;
    u32 sr2Key;
    u32 sr2Length;
    u32 sr2Offset;
    u32 firstNextIfd;
};

#endif
