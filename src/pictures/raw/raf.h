// cPictRAF: the RAW files of Fuji cameras. A fixed big-endian header points
// at a JPEG preview, a directory of sensor records and the sensor data,
// which may open with a small TIFF structure of private tags. Samples are
// 14-bit packed, 12-bit packed (two packings), 16-bit or compressed, on a
// 2 x 2 filter, the 6 x 6 X-Trans filter, or a grid turned by 45 degrees
// that is turned square for the demosaic and back afterwards.
#ifndef KV_PICTURES_RAW_RAF_H
#define KV_PICTURES_RAW_RAF_H

#include "bayerfilter.h"
#include "demosaic.h"

#include "pictures/pictbase.h"
#include "pictures/tiff/tiffgeneric.h"

// From the format.
enum : u32 {
    kRafHeaderBytes = 124,
    kRafModelAt = 28,
    kRafModelBytes = 32,
    kRafBlackDefault = 240,
    // Nested 0xF000 directories followed at most this deep.
    kRafMaxNesting = 4,
    kRafMaxVisited = 64,
};

// Why a RAF operation refused (GetRefusal).
enum : i32 {
    kRafNotRaf = kPictNotThisFormat,
    kRafNoStream = 2,
    kRafCut,
    kRafBadSections,
    kRafBadDirectory,
    kRafBadTiff,
    kRafNoSize,
    kRafTooLarge,
    kRafBadMargins,
    kRafShortData,
    kRafNoMemory,
    kRafBadBits,
    kRafBadCompressed,
    kRafNoFilter,
    kRafNoPreview,
    kRafRawBeyondSensor,
};

class cPictRAF : public cPictBase, public cTiffGeneric {
public:
    cPictRAF();
    ~cPictRAF() override;

    static bool Probe(cFileIOTarget* stream, PictHeaderInfo* info);

    i32 GetFormatId() override { return kPictFormatRAF; }
    bool ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info) override;
    bool Load(cFileIOTarget* stream) override;
    bool CanScaleWhileDecoding() override { return false; }
    bool LoadEmbeddedPreview(cFileIOTarget* stream, cPictBase* dst, i64* width, i64* height) override;
    bool OnTag(u32 tag, u32 type, const u8* data, i32 size) override;

    using cPictBase::GetRefusal;

    // What the last parse found (for tests): multipliers in the order red,
    // green, blue, green; margins; the X-Trans and rotated-layout flags.
    const double* Multipliers() const { return multipliers; }
    const RawActiveArea& Margins() const { return area; }
    u32 Black() const { return black; }
    bool IsXTrans() const { return xTrans != 0; }
    bool IsRotated() const { return rotated != 0; }
    u32 BitsPerSample() const { return bitsPerSample; }

private:
    void ResetFields();
    bool ReadFileHeader(cFileIOTarget* stream);
    bool ReadCFAHeader(cFileIOTarget* stream);
    // The TIFF structure of the CFA data block, when its length is not
    // that of plain 16-bit samples; answers the sample offset and length.
    bool ParseDataTiff(cFileIOTarget* stream, u64* offset, u64* length);
    void ApplyModelSettings();
    bool CheckBalance();
    bool AllocSamples(_typebuf<u16>* samples);
    bool ReadSamples(cFileIOTarget* stream, u64 offset, u64 length, _typebuf<u16>* samples);
    bool ReadCompressed(cFileIOTarget* stream, u64 offset, u64 length, _typebuf<u16>* samples);
    bool DevelopRotated(cFileIOTarget* stream, _typebuf<u16>* samples, const cBayerFilter* filter, double ratio);

    RawActiveArea area;
    double multipliers[4];
    u8 header[kRafHeaderBytes];
    u32 jpegOffset, jpegLength, cfaHeaderOffset, cfaHeaderLength, cfaOffset, cfaLength;
    u32 flagWord;
    u8 rotated, doubledWidth, rotationVariant, wordPacked12, xTrans;
    u32 black;
    i64 rawWidth, rawHeight;
    u8 byteSwapped;
    u32 bitsPerSample;
    u32 sampleOffset, sampleBytes;
    u8 cells[4];
    // Picture width and height before cropping (tags 0x100, 0xF001/0xF002).
    i64 width, height;
    // The 0xF000 walk: its depth and the directories it has visited.
    u32 nesting;
    u64 visited[kRafMaxVisited];
    u32 visitedCount;
};

#endif
