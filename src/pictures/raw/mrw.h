// cPictMRW: the RAW files of Minolta cameras. The file is a chain of
// tagged blocks (sensor size, white balance, a TIFF structure with the
// preview and the model) followed by 12-bit samples of a 2 x 2 colour
// filter, packed three bytes to two samples or in 16-bit words.
#ifndef KV_PICTURES_RAW_MRW_H
#define KV_PICTURES_RAW_MRW_H

#include "bayerfilter.h"
#include "demosaic.h"

#include "pictures/pictbase.h"
#include "pictures/tiff/tiffgeneric.h"

// From the format.
enum : u32 {
    kMrwBlockHeader = 8,
    kMrwPrdBytes = 16,
    kMrwWbgBytes = 12,
    kMrwWhite = 4095,
};

// Why an MRW operation refused (GetRefusal).
enum : i32 {
    kMrwNotMrw = kPictNotThisFormat,
    kMrwNoStream = 2,
    kMrwCut,
    kMrwBlockTooLong,
    kMrwBadTiff,
    kMrwNoSize,
    kMrwTooLarge,
    kMrwShortData,
    kMrwNoMemory,
    kMrwBadColour,
    kMrwNoPreview,
};

class cPictMRW : public cPictBase, public cTiffGeneric {
public:
    cPictMRW();
    ~cPictMRW() override;

    static bool Probe(cFileIOTarget* stream, PictHeaderInfo* info);

    i32 GetFormatId() override { return kPictFormatMRW; }
    bool ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info) override;
    bool Load(cFileIOTarget* stream) override;
    bool CanScaleWhileDecoding() override { return false; }
    bool LoadEmbeddedPreview(cFileIOTarget* stream, cPictBase* dst, i64* width, i64* height) override;
    bool OnTag(u32 tag, u32 type, const u8* data, i32 size) override;

    using cPictBase::GetRefusal;

    // What the last parse found (for tests).
    const double* WhiteBalance() const { return whiteBalance; }
    const CfaPattern& Pattern() const { return pattern; }
    // The multipliers of the last load, by colour (red, green, blue, green).
    const double* Multipliers() const { return multipliers; }

private:
    void ResetFields();
    bool ParseBlocks(cFileIOTarget* stream);
    bool ReadSensor(cFileIOTarget* stream, _typebuf<u16>* samples, i64 n);

    double whiteBalance[4];
    u32 previewOffset;
    u32 previewLength;
    u64 dataOffset;
    RawActiveArea area;
    CfaPattern pattern;
    u32 width;
    u32 height;
    // Where the TTW block's data starts (preview offsets count from it).
    u64 tiffStart;
    // The byte order of the sensor words: the TIFF header's, or the first
    // tag's in a file without a TTW block.
    bool sensorBigEndian;
    double multipliers[4];
};

#endif
