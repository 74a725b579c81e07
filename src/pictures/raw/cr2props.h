// The small IFD readers of the Canon CR2 decoder and its two per-model
// tables. cCR2MakerNoteProps walks the Canon maker note (sensor geometry,
// shot settings, white balance, model id, the sensor offset of the early
// layout); cCR2ExifProps reads the Exif pixel size; cCR2DataProps reads the
// strip and slice layout of the raw IFD; cCR2JpegProps and cCR2SkipIFD walk
// the IFDs in between for their next-IFD offsets. The tables (levels and
// colour matrix, sensor margins) are built once per process under one lock
// and read without it afterwards.
#ifndef KV_PICTURES_RAW_CR2PROPS_H
#define KV_PICTURES_RAW_CR2PROPS_H

#include "demosaic.h"

#include "pictures/tiff/picttiff.h"

// Canon maker-note tags and what the readers require of them.
enum : u32 {
    kCR2TagShotRecord = 4,
    kCR2TagModelId = 16,
    kCR2TagWhiteBalanceTable = 41,
    kCR2TagEarlyRawOffset = 129,
    kCR2TagWhiteBalanceValues = 164,
    kCR2TagSensorRecord = 224,
    kCR2TagColorRecord = 16385,
    kCR2TagSliceLayout = 50752,
    kCR2TagPixelXDimension = 40962,
    kCR2TagPixelYDimension = 40963,

    kCR2ShotRecordWords = 21,
    kCR2ShotRecordBytes = 42,
    kCR2SensorRecordWords = 13,
    kCR2SensorRecordBytes = 26,
    kCR2ColorRecordMinValues = 501,
    // The white-balance entries of tag 41, from the shot record's index.
    kCR2WhiteBalanceTableStart = 8,
    kCR2WhiteBalanceTableStride = 32,
    kCR2WhiteBalanceTableBytes = 16,
};

// Words of the sensor record.
enum : u32 {
    kCR2SensorLength = 0,
    kCR2SensorWidth = 1,
    kCR2SensorHeight = 2,
    kCR2SensorLeftBorder = 5,
    kCR2SensorMaskLeft = 9,
    kCR2SensorMaskTop = 10,
    kCR2SensorMaskRight = 11,
    kCR2SensorMaskBottom = 12,
};

class cCR2MakerNoteProps : public cTiffGeneric {
public:
    cCR2MakerNoteProps();
    void Reset();
    bool OnTag(u32 tag, u32 type, const u8* data, i32 size) override;

    u16 sensor[kCR2SensorRecordWords];
    u8 derivedMask;
    u16 shot[kCR2ShotRecordWords];
    u8 shotPresent;
    u32 earlyRawOffset;
    u32 wbTable[4];
    // Red, green, blue, the second green.
    double wb[4];
    u32 modelId;

private:
    bool OnShotRecord(const u8* data, i32 size, u32 type);
    bool OnWhiteBalanceTable(const u8* data, i32 size, u32 type);
    bool OnSensorRecord(const u8* data, i32 size);
    bool OnColorRecord(const u8* data, i32 size, u32 type);
};

class cCR2ExifProps : public cExifDecoder {
public:
    cCR2ExifProps();
    void Reset();
    bool OnTag(u32 tag, u32 type, const u8* data, i32 size) override;
    bool ParseIFDAt(cPictBase* picture, cFileIOTarget* stream, u32 ifdTag, u64 offset, bool bigEndian, bool bigTiff,
                    u64 size) override;

    u32 exifWidth;
    u32 exifHeight;

private:
    u32 walkTag;
};

class cCR2DataProps : public cPictTIFF {
public:
    cCR2DataProps();
    void Reset() override;
    bool OnTag(u32 tag, u32 type, const u8* data, i32 size) override;
    bool ParseIFDAt(cPictBase* picture, cFileIOTarget* stream, u32 ifdTag, u64 offset, bool bigEndian, bool bigTiff,
                    u64 size) override;

    // Slice count, slice width, last-slice width (0 without tag 50752).
    u16 slices[3];
    u32 stripOffset;
    u32 stripByteCount;
};

class cCR2JpegProps : public cPictTIFF {
public:
    cCR2JpegProps();
    bool OnTag(u32 tag, u32 type, const u8* data, i32 size) override;
    bool ParseIFDAt(cPictBase* picture, cFileIOTarget* stream, u32 ifdTag, u64 offset, bool bigEndian, bool bigTiff,
                    u64 size) override;

    u32 jpegOffset;
    u32 jpegLength;
};

class cCR2SkipIFD : public cPictTIFF {
public:
    bool ParseIFDAt(cPictBase* picture, cFileIOTarget* stream, u32 ifdTag, u64 offset, bool bigEndian, bool bigTiff,
                    u64 size) override;
};

// One model's levels and matrix (row r gives output red, green, blue from
// camera colours 0, 1 and 2).
struct sCR2ColorData {
    u16 black;
    u16 white;
    double matrix[9];
};

// The first keys of the tables: a table that holds it is complete.
enum : u32 {
    kCR2ColorFirstKey = 0x1140000,
    kCR2AreaFirstKey = 0x80000174,
};

// Make sure the tables are complete (built on the first call of the
// process, under the table lock).
void BuildCR2ColorDataTable();
void BuildCR2ActiveAreaTable();
// The rows in the tables (for tests).
i32 CR2ColorDataRowCount();
i32 CR2ActiveAreaRowCount();
// The model's row, or the fallbacks (see cr2props.cpp); true when a row
// was found.
bool CR2LookupColorData(u32 modelId, u16* black, u16* white, double* matrix);
bool CR2LookupActiveArea(u32 modelId, RawActiveArea* area);

#endif
