// cPictIIQ: Phase One raw files, plain or as the first, stored entry of a
// ZIP archive. A directory of 16-byte entries gives the sensor size,
// margins, white balance, the row table of the bit-coded sensor data and
// two black-level tables; the TIFF picture the file also holds is its
// embedded preview.
#ifndef KV_PICTURES_RAW_IIQ_H
#define KV_PICTURES_RAW_IIQ_H

#include "demosaic.h"

#include "base/fileiotarget.h"
#include "pictures/pictbase.h"

// From the format.
enum : u32 {
    kIiqZipBase = 39,
    kIiqMarkerAt = 8,
    kIiqEntryBytes = 16,
    kIiqZipHeadBytes = 59,
    kIiqPreviewHeadBytes = 34,
    kIiqMinFormat = 3,
    kIiqExpandedFormat = 5,
    kIiqPlainLength = 14,
};

// Why an IIQ operation refused (GetRefusal).
enum : i32 {
    kIiqNotIiq = kPictNotThisFormat,
    kIiqNoStream = 2,
    kIiqCut,
    kIiqBadCount,
    kIiqNoSize,
    kIiqBadMargins,
    kIiqTooLarge,
    kIiqBadFormat,
    kIiqOutside,
    kIiqNoLength,
    kIiqBadValue,
    kIiqNoMemory,
    kIiqNoPreview,
    kIiqShortData,
};

// The bit reader of the sensor rows: 32-bit little-endian words, the
// highest unread bits first; words past the end read as 0.
struct sIIQBitReader {
    const u8* data;
    u64 size;
    u64 next;
    u64 accumulator;
    u32 count;
};
u32 IIQGetBits(sIIQBitReader* reader, u32 n);

class cPictIIQ : public cPictBase {
public:
    cPictIIQ();

    static bool Probe(cFileIOTarget* stream, PictHeaderInfo* info);

    i32 GetFormatId() override { return kPictFormatIIQ; }
    bool ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info) override;
    bool Load(cFileIOTarget* stream) override;
    bool LoadEmbeddedPreview(cFileIOTarget* stream, cPictBase* dst, i64* width, i64* height) override;
    virtual void ResetFields();

    // The white-balance multipliers of the last parse (for tests).
    const double* Multipliers() const { return multipliers; }

private:
    friend bool IIQParseDirectory(cPictIIQ* pict, cFileIOTarget* stream, u32* base);
    bool Parse(cFileIOTarget* stream, u32* base);
    bool DecodeRows(cFileIOTarget* stream, _typebuf<u16>* samples);

    u32 rawFormat;
    u32 blackLevel;
    u32 rowBlackSplit;
    u32 rowBlackAt;
    u32 columnBlackSplit;
    u32 columnBlackAt;
    RawActiveArea area;
    u32 rowTableAt;
    u32 rawAt;
    u32 rawLength;
    double multipliers[4];
    u32 sensorWidth;
    u32 sensorHeight;
    u64 origin;
};

// The layout check and directory walk: fills the decoder's fields;
// base (null: not wanted) receives where the IIQ data starts.
bool IIQParseDirectory(cPictIIQ* pict, cFileIOTarget* stream, u32* base);

#endif
