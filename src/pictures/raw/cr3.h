// cPictCR3: Canon CR3 files, boxes of the ISO base media file format. The
// decoder checks the file-type box, takes the picture size from the TIFF
// structure of the "CMT1" box inside "moov", and decodes pictures from
// JPEG streams: Load the one that begins the "mdat" payload, the embedded
// preview the "PRVW" JPEG inside a top-level "uuid" box. The camera's own
// sensor encoding is not decoded.
#ifndef KV_PICTURES_RAW_CR3_H
#define KV_PICTURES_RAW_CR3_H

#include "pictures/pictbase.h"
#include "pictures/tiff/tiffgeneric.h"

// From the format, and how deep "uuid" boxes may nest inside "moov".
enum : u32 {
    kCr3FileTypeBytes = 20, // size, type, major brand, minor version, first compatible brand
    kCr3BoxHeader = 16,
    kCr3PreviewHeader = 48,
    kCr3MaxUuidDepth = 16,
};

// Why a CR3 operation refused (GetRefusal).
enum : i32 {
    kCr3NotCr3 = kPictNotThisFormat,
    kCr3NoStream = 2,
    kCr3BadBox,
    kCr3TooDeep,
    kCr3BadTiff,
    kCr3Incomplete,
    kCr3BadJpeg,
    kCr3NoPreview,
};

class cPictCR3 : public cPictBase, public cTiffGeneric {
public:
    cPictCR3();
    ~cPictCR3() override;

    static bool Probe(cFileIOTarget* stream, PictHeaderInfo* info);

    i32 GetFormatId() override { return kPictFormatCR3; }
    bool ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info) override;
    // The full-size JPEG at the start of "mdat".
    bool Load(cFileIOTarget* stream) override;
    bool CanScaleWhileDecoding() override { return false; }
    // The "PRVW" JPEG, scaled down to fit the maxima when it is larger.
    bool LoadEmbeddedPreview(cFileIOTarget* stream, cPictBase* dst, i64* maxWidth, i64* maxHeight) override;
    bool OnTag(u32 tag, u32 type, const u8* data, i32 size) override;

    using cPictBase::GetRefusal;

    u64 MdatOffset() const { return mdatOffset; }
    u64 MdatSize() const { return mdatSize; }
    u64 PreviewOffset() const { return previewOffset; }
    u64 PreviewLength() const { return previewLength; }

private:
    // The walk of the whole file; every operation makes it again.
    bool ParseFile(cFileIOTarget* stream, bool keepPicture);
    bool WalkFile(cFileIOTarget* stream);
    bool WalkBoxes(cFileIOTarget* box, u32 depth);

    u64 mdatOffset;
    u64 mdatSize;
    u64 previewOffset;
    u64 previewLength;
};

#endif
