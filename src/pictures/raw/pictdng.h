// cPictDNG: digital negatives. The TIFF reader walks the file; the tag
// handler also keeps the camera tags (version, colour filter pattern,
// levels, crop, white balance). A raw IFD of one sample per pixel with a
// pattern is unpacked into a 16-bit sensor array (uncompressed, through the
// TIFF codecs, or lossless JPEG strips and tiles) and developed; a linear
// raw RGB image is decoded by the TIFF reader and tone-developed when the
// file gives a white balance. Pages are the raw IFDs below the first one.
#ifndef KV_PICTURES_RAW_PICTDNG_H
#define KV_PICTURES_RAW_PICTDNG_H

#include "bayerfilter.h"
#include "rawfamily.h"

#include "pictures/tiff/picttiff.h"

// The camera tags the decoder reads.
enum : u32 {
    kDngTagCfaRepeatPatternDim = 33421,
    kDngTagCfaPattern = 33422,
    kDngTagVersion = 50706,
    kDngTagBlackLevel = 50714,
    kDngTagWhiteLevel = 50717,
    kDngTagDefaultCropOrigin = 50719,
    kDngTagDefaultCropSize = 50720,
    kDngTagAsShotNeutral = 50728,
    kDngTagActiveArea = 50829,
};

// Versions up to this one put an odd crop origin one row lower; versions
// up to kDngNoVersion mean no version (or a first byte of 0).
const u32 kDngNoVersion = 0x00FFFFFF;
const u32 kDngOddOriginVersion = 0x0103FFFF;
// The black level one camera does not record.
const u32 kDngFixedBlack = 3700;

// Why a digital negative was refused (beside the TIFF reader's codes).
enum : i32 {
    kDngRefNotDng = kPictNotThisFormat,
    kDngRefNoPage = 300,
    kDngRefTooLarge,
    kDngRefNoMemory,
    kDngRefStrip,
    kDngRefSampleFormat,
    kDngRefBits,
    kDngRefLjpeg,
    kDngRefNoPreview,
    kDngRefShortData,
};

class cPictDNG : public cPictTIFF, protected cRawDevelopment {
public:
    cPictDNG();
    ~cPictDNG() override;

    static bool Probe(cFileIOTarget* stream, PictHeaderInfo* info);

    i32 GetFormatId() override { return kPictFormatDNG; }
    // Page 0's raw image: its crop size (or image size), the width rounded
    // down to a multiple of 4; a preview when a thumbnail IFD is there.
    bool ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info) override;
    bool Load(cFileIOTarget* src) override { return LoadPage(src, 0); }
    bool CanScaleWhileDecoding() override { return false; }
    // The raw IFDs below the first one (1 without any).
    i32 GetPageCount(cFileIOTarget* stream) override;
    bool ReadHeaderPage(cFileIOTarget* stream, i32 page, u32* width, u32* height) override;
    bool LoadPage(cFileIOTarget* stream, i32 page) override;
    // The embedded preview fitted into maxWidth x maxHeight.
    bool LoadThumbnail(cFileIOTarget* stream, cPictBase* dst, i64 maxWidth, i64 maxHeight, i32 page, bool allowFull,
                       u32 background) override;
    // The thumbnail IFD beside the raw image, fitted into *width x *height
    // when given (null: its own size).
    bool LoadEmbeddedPreview(cFileIOTarget* stream, cPictBase* dst, i64* width, i64* height) override;

    void Reset() override;
    bool OnTag(u32 tag, u32 type, const u8* data, i32 size) override;

    // What the tags of the walk gave (for tests).
    u32 GetVersion() const { return version; }
    const _typebuf<double>& GetWhiteBalance() const { return whiteBalance; }
    // The crop margins of the last development.
    const RawActiveArea& GetMargins() const { return margins; }

protected:
    bool AfterLevels(u64* pixels, i64 count, u32* lo, u32* hi, cProgressNotifyTarget* guard) override;
    // Called once the raw IFD of a load is in hand, before the colour
    // filter decides how it is decoded; false ends the load.
    virtual bool BeginRawImage() { return true; }
    // One lossless JPEG strip or tile of width x rows samples into samples
    // (u16, row-major); false with a reason when it does not decode.
    virtual bool DecodeLosslessPiece(const _typebuf<u8>& input, u32 width, u32 rows, _typebuf<u8>* samples);

    u32 version;
    CfaPattern pattern;

private:
    // The first walk (flag 0): the IFD chain, then the version check.
    bool WalkFirst(cFileIOTarget* stream);
    // The raw IFD of page (-1: the first IFD again) walked with the flag
    // set; *fromSubIfd tells which rule chose it.
    bool WalkRaw(cFileIOTarget* stream, i32 page, bool rewalkFirst, bool* fromSubIfd);
    bool UsesSubIfds() const;
    bool WalkIfd(cFileIOTarget* stream, u64 offset);
    bool MakerIs(const char* make, const char* model);
    bool IsCfa() const { return samplesPerPixel == 1 && pattern.cells.count > 0; }
    // The sensor array of the raw IFD and its development.
    bool UnpackSensor(cFileIOTarget* stream);
    bool UnpackPiece(cFileIOTarget* stream, u64 offset, u64 size, u32 x, u32 y, u32 width, u32 rows);
    bool DevelopCfa(cFileIOTarget* stream);
    bool DevelopLinear(cFileIOTarget* stream);
    void ApplyWhiteBalance(u64* pixels, i64 count) const;

    u8 rawIfd;
    u32 whiteLevel;
    u32 blackLevel;
    _typebuf<u32> cropSize;
    _typebuf<u32> cropOrigin;
    _typebuf<double> whiteBalance;

    _typebuf<u16> sensor;
    i64 sensorWidth;
    i64 sensorHeight;
    RawActiveArea margins;
};

#endif
