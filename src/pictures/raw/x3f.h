// cPictX3F: the RAW files of cameras whose sensor records red, green and
// blue at every pixel. A section directory at the end of the file lists
// the raw image section and JPEG previews; raw data of format 5 (table
// indices summed along the row) and format 30 (three coded colour planes)
// is decoded and developed without demosaicing, any other format shows
// the largest preview.
#ifndef KV_PICTURES_RAW_X3F_H
#define KV_PICTURES_RAW_X3F_H

#include "base/avltree.h"
#include "base/fileiotarget.h"
#include "pictures/pictbase.h"

// From the format.
enum : u32 {
    kX3fMinDirectoryOffset = 40,
    kX3fDirectoryHeadBytes = 12,
    kX3fEntryBytes = 12,
    kX3fSectionHeadBytes = 28,
    kX3fPreviewType = 2,
    kX3fJpegFormat = 18,
    kX3fFormatTable = 5,
    kX3fFormatCoded = 30,
    // Format 5: the table of 1024 signed 16-bit values before the words.
    kX3fTableEntries = 1024,
    // Format 30: where the code entries and the plane sizes lie after the
    // section header, and where the first plane starts.
    kX3fCodesAt = 8,
    kX3fCodeCount = 13,
    kX3fPlaneSizesAt = 36,
    kX3fFirstPlaneAt = 48,
    kX3fPlaneAlign = 16,
    kX3fPredictorStart = 512,
};

// Why an X3F operation refused (GetRefusal).
enum : i32 {
    kX3fNotX3f = kPictNotThisFormat,
    kX3fNoStream = 2,
    kX3fCut,
    kX3fBadDirectoryOffset,
    kX3fNoDirectory,
    kX3fBadCount,
    kX3fNoSection,
    kX3fOutside,
    kX3fNoRaw,
    kX3fTooLarge,
    kX3fNoMemory,
    kX3fShortData,
    kX3fBadPlane,
    kX3fBadFormat,
    kX3fNoPreview,
};

// A JPEG preview: where its data lies and the size its section records.
struct sX3FPreview {
    u32 offset;
    u32 length;
    u32 width;
    u32 height;
};

class cPictX3F : public cPictBase {
public:
    // Previews by pixel count (columns x rows).
    struct sPreviewTag : sAvlTag<sX3FPreview> {};
    typedef _avltree<u64, sPreviewTag> tPreviews;

    cPictX3F();
    ~cPictX3F() override;

    static bool Probe(cFileIOTarget* stream, PictHeaderInfo* info);

    i32 GetFormatId() override { return kPictFormatX3F; }
    bool ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info) override;
    bool Load(cFileIOTarget* stream) override;
    bool LoadEmbeddedPreview(cFileIOTarget* stream, cPictBase* dst, i64* width, i64* height) override;
    // Pixels, previews and the raw section's place and format forgotten.
    virtual void Reset();

    // The raw data of format 5 or 30 decoded into the picture's 16-bit
    // buffer (rows bottom-up), not developed: Load's first half, for the
    // tests and the benchmark.
    bool DecodeRaw(cFileIOTarget* stream);

    // What the last parse found (for tests).
    const tPreviews& Previews() const { return previews; }
    u32 RawFormat() const { return rawFormat; }

private:
    bool ParseDirectory(cFileIOTarget* stream);
    bool DecodeParsed(cFileIOTarget* stream);
    bool DecodeTable(cFileIOTarget* stream);
    bool DecodeCoded(cFileIOTarget* stream);
    bool Develop(cFileIOTarget* stream);

    tPreviews previews;
    u32 rawOffset;
    u32 rawLength;
    u32 rawFormat;
    u32 rawWidth;
    u32 rawHeight;
};

#endif
