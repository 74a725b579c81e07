// cPictTIFF_EP: TIFF/EP files that store the sensor's colour-filter data.
// The first IFD carries the standard id (tag 37398) and a reduced-size
// image, the preview; each SubIFD is a page. A page with one sample a
// pixel and a CFA pattern is carried through the TIFF reader four samples
// a pixel (16-bit, 8-bit, packed 12-bit or lossless JPEG strips) and
// developed at the end of its strips; other pages decode as ordinary TIFF
// images.
#ifndef KV_PICTURES_RAW_TIFFEP_H
#define KV_PICTURES_RAW_TIFFEP_H

#include "pictures/tiff/picttiff.h"

// From the format.
enum : u32 {
    kTiffEpTagStandardId = 37398,
    kTiffEpTagCfaRepeatPatternDim = 33421,
    kTiffEpTagCfaPattern = 33422,
    kTiffCompressionPacked12 = 32769,
    // A packed block: 10 samples of 12 bits in 15 bytes and a byte skipped.
    kTiffEpPackedBlockBytes = 16,
    kTiffEpPackedBlockSamples = 10,
};

// Why a TIFF/EP operation refused (beside the TIFF reader's codes).
enum : i32 {
    kTiffEpRefNotTiffEp = kPictNotThisFormat,
    kTiffEpRefNoPage = 380,
    kTiffEpRefNarrow,
    kTiffEpRefSampleFormat,
    kTiffEpRefTiled,
    kTiffEpRefLjpeg,
    kTiffEpRefPackedBits,
    kTiffEpRefTooLarge,
    kTiffEpRefNoMemory,
    kTiffEpRefNoPreview,
};

// 12-bit samples packed in blocks into little-endian u16 samples, block
// by block for as long as both buffers last; answers the samples written.
i64 TiffEpUnpack12(const u8* packed, i64 bytes, u8* out, i64 samples);

class cPictTIFF_EP : public cPictTIFF {
public:
    cPictTIFF_EP();
    ~cPictTIFF_EP() override;

    static bool Probe(cFileIOTarget* stream, PictHeaderInfo* info);

    i32 GetFormatId() override { return kPictFormatTIFF_EP; }
    // Page 0: its width with the low two bits cleared, its height, and
    // whether the first IFD is a picture of its own (the preview).
    bool ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info) override;
    bool Load(cFileIOTarget* src) override { return LoadPage(src, 0); }
    bool CanScaleWhileDecoding() override { return false; }
    bool IsMultiImage() override { return true; }
    // The SubIFDs of the first IFD (0 for a file without the standard id).
    i32 GetPageCount(cFileIOTarget* stream) override;
    bool ReadHeaderPage(cFileIOTarget* stream, i32 page, u32* width, u32* height) override;
    bool LoadPage(cFileIOTarget* stream, i32 page) override;
    bool LoadThumbnail(cFileIOTarget* stream, cPictBase* dst, i64 maxWidth, i64 maxHeight, i32 page, bool allowFull,
                       u32 background) override;
    // The first IFD's image, fitted into *width x *height when given.
    bool LoadEmbeddedPreview(cFileIOTarget* stream, cPictBase* dst, i64* width, i64* height) override;

    void Reset() override;
    bool OnTag(u32 tag, u32 type, const u8* data, i32 size) override;
    bool DecodeStripsOrTiles(_typebuf<u8>* input, sTiffStripData* strip) override;
    bool BeginStrips(bool severalStrips, u32 rowsPerStrip, u32 height) override;
    bool BeginTiles() override;
    bool EndStrips() override;

    // What the walk gave (for tests).
    u32 GetStandardId() const { return standardId; }
    u16 GetCfaRows() const { return cfaRows; }
    u16 GetCfaColumns() const { return cfaColumns; }

private:
    // The first IFD chain, then SubIFD page (walked with image mode set);
    // *firstValid tells whether the first IFD is a picture of its own.
    bool WalkPage(cFileIOTarget* stream, i32 page, bool* firstValid);
    bool WalkFirst(cFileIOTarget* stream);
    bool IsCfa() const { return samplesPerPixel == 1 && cfaCells.count > 0; }

    u32 standardId;
    u8 imageMode;
    _typebuf<u8> cfaCells;
    u16 cfaColumns;
    u16 cfaRows;
};

#endif
