// cPictCR2: Canon CR2 camera files. The file is a TIFF structure: IFD0
// with Make, Model and the Exif IFD, whose maker note gives the sensor
// geometry, white balance and model id; the fourth IFD of the chain holds
// the sensor data as one lossless JPEG stream in vertical slices. Two early
// models keep the stream at a maker-note offset instead and pack two sensor
// rows into each decoded row. The samples are developed with the model's
// levels, margins and colour matrix (Bayer data) or converted from YCbCr
// (the reduced-resolution kinds), then toned like every RAW picture.
#ifndef KV_PICTURES_RAW_CR2_H
#define KV_PICTURES_RAW_CR2_H

#include "bayerfilter.h"
#include "cr2props.h"
#include "demosaic.h"

#include "base/fileiosubrange.h"
#include "pictures/tiff/picttiff.h"

// The models of the early layout.
enum : u32 {
    kCR2EarlyModelA = 0x80000001,
    kCR2EarlyModelB = 0x80000167,
    // Models up to this id store luma 512 above the others' (YCbCr kinds).
    kCR2LumaOffsetLastModel = 0x80000217,
    kCR2LumaOffset = 512,
    // A masked-area cell that differs from the mean by more than this makes
    // a derived area useless.
    kCR2MaskedSpread = 20,
    kCR2ThumbnailBackground = 0xFFFFFF,
};

// Why a CR2 operation refused (GetRefusal); the TIFF reader's own codes
// stay below these.
enum : i32 {
    kCR2NotCR2 = kPictNotThisFormat,
    kCR2NoStream = 300,
    kCR2BadIfd0,
    kCR2BadMakerNote,
    kCR2NoIfd,
    kCR2BadIfd,
    kCR2Incomplete,
    kCR2StripOutside,
    kCR2BadSensorData,
    kCR2CropOutside,
    kCR2TooLarge,
    kCR2NoMemory,
    kCR2BadLevels,
    kCR2BadFilter,
    kCR2Stopped,
    kCR2NoPage,
    kCR2NoPreview,
};

class cPictCR2 : public cPictTIFF {
public:
    cPictCR2();
    ~cPictCR2() override;

    static bool Probe(cFileIOTarget* stream, PictHeaderInfo* info);

    i32 GetFormatId() override { return kPictFormatCR2; }
    // The developed size (the sensor less the model's margins) and whether
    // an Exif thumbnail is there.
    bool ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info) override;
    // Decodes the sensor data and develops it into 16-bit pixels.
    bool Load(cFileIOTarget* stream) override;
    bool CanScaleWhileDecoding() override { return false; }
    bool IsMultiImage() override { return false; }
    i32 GetPageCount(cFileIOTarget*) override { return 1; }
    bool ReadHeaderPage(cFileIOTarget* stream, i32 page, u32* width, u32* height) override;
    bool LoadPage(cFileIOTarget* stream, i32 page) override;
    bool LoadThumbnail(cFileIOTarget* stream, cPictBase* dst, i64 maxWidth, i64 maxHeight, i32 page, bool allowFull,
                       u32 background) override;
    // The JPEG beside the sensor data (IFD0's strip, else IFD1's JPEG),
    // scaled down to fit the maxima: a thumbnail without a development.
    bool LoadEmbeddedPreview(cFileIOTarget* stream, cPictBase* dst, i64* maxWidth, i64* maxHeight) override;

    void Reset() override;
    bool Validate() override;
    bool OnTag(u32 tag, u32 type, const u8* data, i32 size) override;
    // The strip pass is never used for the sensor data.
    bool DecodeStripsOrTiles(_typebuf<u8>*, sTiffStripData*) override { return false; }
    // The development: Bayer or YCbCr samples, then the tone steps.
    bool WriteRowsF(u32 firstRow, sTiffStripData* strip) override;
    virtual bool Develop(u32 firstRow, sTiffStripData* strip);
    virtual bool ConvertYCbCr(u32 firstRow, sTiffStripData* strip, bool flipRows);
    // The black level measured in the sensor's masked area; 0 when none
    // is usable.
    u16 MaskedBlackLevel(const sTiffStripData& strip) const;

    static bool LookupColorData(u32 modelId, u16* black, u16* white, double* matrix)
    {
        return CR2LookupColorData(modelId, black, white, matrix);
    }
    static bool LookupActiveArea(u32 modelId, RawActiveArea* area) { return CR2LookupActiveArea(modelId, area); }

    u32 GetModelId() const { return makerNote.modelId; }
    // The model name up to its first zero byte, zero-terminated.
    void GetModelName(_typebuf<char>* out) const;

    using cPictBase::GetRefusal;

    // What the last parse and load found (for tests).
    const cCR2MakerNoteProps& MakerNote() const { return makerNote; }
    cCR2MakerNoteProps& MakerNote() { return makerNote; }
    const RawActiveArea& ActiveArea() const { return activeArea; }
    u32 RawKind() const { return rawKind; }
    const double* Multipliers() const { return multipliers; }
    // Sets what the development reads, for tests of its steps.
    void SetDevelopment(u32 modelId, const RawActiveArea& area, u32 kind);

private:
    bool Opening(cFileIOTarget* stream, u32* ifd1);
    bool Walk(cPictTIFF* reader, cFileIOTarget* stream, u64 offset, const char* which);
    bool Window(cFileIOTarget* stream, u64 offset, u64 length, cFileIOSubRange* window);
    bool CheckCrop(u32 width, u32 height);
    bool EarlyFrame(cFileIOTarget* stream, u32 ifd1, cFileIOSubRange* window, PictHeaderInfo* frame);
    bool DecodeSensor(cFileIOTarget* stream, cFileIOSubRange* window, bool early);
    // IFD0's strip when it is one JPEG (after the opening).
    bool Ifd0Jpeg(u64* offset, u64* length);
    bool IsEarly() const { return makerNote.modelId == kCR2EarlyModelA || makerNote.modelId == kCR2EarlyModelB; }

    CfaPattern pattern;
    cCR2MakerNoteProps makerNote;
    cCR2ExifProps exifProps;
    cCR2DataProps dataProps;
    _typebuf<u8> modelName;
    RawActiveArea activeArea;
    u32 rawKind;
    double multipliers[4];
    cFileIOTarget* developStream;
};

#endif
