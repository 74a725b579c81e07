// cPictCRW: Canon CRW files, a short header and a heap whose directory
// sits at its end and whose records point to data or to nested heaps. Three
// small processors read the root heap (raw data, preview, image heap), the
// image heap (picture size, Exif heap) and the Exif heap (white balance,
// sensor size, decoder table, model id). The sensor data is one Huffman-
// coded stream, optionally after a block of two extra low bits per sample
// (crwdata.cpp); it is developed like every RAW picture, and the embedded
// JPEG preview is decoded on request.
#ifndef KV_PICTURES_RAW_CRW_H
#define KV_PICTURES_RAW_CRW_H

#include "bayerfilter.h"
#include "demosaic.h"

#include "pictures/pictbase.h"

// From the format.
enum : u32 {
    kCrwHeaderBytes = 18,
    kCrwRecordBytes = 10,
    kCrwTagRawData = 0x2005,
    kCrwTagPreview = 0x2007,
    kCrwTagImageHeap = 0x300A,
    kCrwTagImageRecord = 0x1810,
    kCrwTagExifHeap = 0x300B,
    kCrwTagWhiteBalanceIndex = 0x102A,
    kCrwTagSensorRecord = 0x1031,
    kCrwTagWhiteBalanceLevels = 0x10A9,
    kCrwTagModelId = 0x1834,
    kCrwTagDecoderTable = 0x1835,
    kCrwImageRecordBytes = 28,
    kCrwSensorRecordBytes = 14,
    kCrwDecoderTableBytes = 16,
    // Samples per block of the compressed stream.
    kCrwBlockSamples = 64,
    // Node pools of the two decoding trees.
    kCrwFirstTreeNodes = 32,
    kCrwLaterTreeNodes = 512,
    kCrwSampleBase = 512,
};

// Why a CRW operation refused (GetRefusal).
enum : i32 {
    kCrwNotCrw = kPictNotThisFormat,
    kCrwNoStream = 2,
    kCrwBadHeap,
    kCrwBadRecord,
    kCrwMissing,
    kCrwOutside,
    kCrwTooLarge,
    kCrwNoMemory,
    kCrwBadData,
    kCrwBadArea,
    kCrwStopped,
    kCrwNoPreview,
};

// Walks one heap and hands each record to OnTag: the tag (its low 14
// bits), A and B (size and offset of data in the heap, or the record's own
// eight bytes) and whether the data lies in the heap.
class cCRWTagProcessor {
public:
    virtual bool OnTag(cFileIOTarget* heap, u32 tag, u32 a, u32 b, bool inHeap) = 0;
    virtual ~cCRWTagProcessor() {}

    bool ParseHeap(cFileIOTarget* heap, bool bigEndian);
    // Why the last walk refused (a short English text; "" when it did not).
    const char* Why() const { return why; }

protected:
    bool Fail(const char* text)
    {
        why = text;
        return false;
    }
    // A record's data in the heap (size and offset as OnTag got them).
    bool ReadData(cFileIOTarget* heap, u32 b, void* out, u32 bytes);

    u8 bigEndian = 0;
    const char* why = "";
};

class cMainCRWProps : public cCRWTagProcessor {
public:
    bool OnTag(cFileIOTarget* heap, u32 tag, u32 a, u32 b, bool inHeap) override;
    u32 rawOffset = 0, rawSize = 0, previewOffset = 0, previewSize = 0, imageOffset = 0, imageSize = 0;
};

class cImageCRWProps : public cCRWTagProcessor {
public:
    bool OnTag(cFileIOTarget* heap, u32 tag, u32 a, u32 b, bool inHeap) override;
    u32 width = 0, height = 0, exifOffset = 0, exifSize = 0;
};

class cExifCRWProps : public cCRWTagProcessor {
public:
    bool OnTag(cFileIOTarget* heap, u32 tag, u32 a, u32 b, bool inHeap) override;
    u16 wbIndex = 1;
    u16 wbLevels[4] = {84, 52, 51, 65};
    u32 tableNumber = 0;
    u32 dataOffset = 0;
    u32 modelId = 0;
    // Word 1 sensor width, 2 sensor height, 5 left border, 6 top border.
    u16 sensor[7] = {};
};

class cPictCRW : public cPictBase {
public:
    cPictCRW();
    ~cPictCRW() override;

    static bool Probe(cFileIOTarget* stream, PictHeaderInfo* info);

    i32 GetFormatId() override { return kPictFormatCRW; }
    bool ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info) override;
    bool Load(cFileIOTarget* stream) override;
    bool CanScaleWhileDecoding() override { return false; }
    // The embedded JPEG at its own size (the maxima are not applied).
    bool LoadEmbeddedPreview(cFileIOTarget* stream, cPictBase* dst, i64* width, i64* height) override;

    // The sensor data: count samples into out, rows of rowLength; reads
    // the low-bits flag. False when the stream ends before the last sample
    // is coded.
    bool DecompressRaw(cFileIOTarget* stream, u16* out, i64 count, u32 rowLength, u32 tableNumber);
    void SetLowBits(bool on) { lowBits = on ? 1 : 0; }

    using cPictBase::GetRefusal;

    // What the last parse and load found (for tests).
    const cExifCRWProps& ExifProps() const { return exif; }
    const double* Multipliers() const { return multipliers; }
    bool HasLowBits() const { return lowBits != 0; }
    u32 Black() const { return black; }
    u32 White() const { return white; }

private:
    bool Decode(cFileIOTarget* stream);
    bool Develop(cFileIOTarget* stream, _typebuf<u16>* samples);

    u8 headerOnly;
    u8 bigEndian;
    u32 previewOffset;
    u32 previewSize;
    u8 lowBits;
    cExifCRWProps exif;
    double multipliers[4];
    u32 black;
    u32 white;
};

#endif
