// cPictRWL: the RAW files of Panasonic cameras and the Leica cameras built
// on them (RW2, RWL). A little-endian TIFF-like structure with version
// 0x55: IFD0 holds the sensor size, colour-filter layout and white balance
// under the maker's own tags, the strips or one raw-data offset, and the
// model, which gives margins, black level and for two cameras the packed
// form. Samples are 16-bit words, 12-bit groups with a pad byte, or packed
// blocks of 14 samples. There is no embedded preview.
//
// ReadRwlBlockBits: the reader of the packed blocks, which takes its bits
// from the top of 0x4000-byte blocks downwards.
#ifndef KV_PICTURES_RAW_RW2_H
#define KV_PICTURES_RAW_RW2_H

#include "demosaic.h"
#include "rawtifftags.h"

#include "pictures/pictbase.h"

// From the format.
enum : u32 {
    kRwlVersion = 0x55,
    kRwlHeaderBytes = 8,
    kRwlBlockBytes = 0x4000,
    kRwlSplitAt = 0x2008,
    kRwlNoStrip = 0xFFFFFFFFu,
    kRwlTagRawOffset = 280,
    // Packed data may end this many rows before the bottom.
    kRwlShortRows = 7,
    kRwlPackedGroup = 14,
};

// Why an RW2 operation refused (GetRefusal).
enum : i32 {
    kRwlNotRwl = kPictNotThisFormat,
    kRwlBadTiff = 2,
    kRwlNoSize,
    kRwlBadStrips,
    kRwlTooLarge,
    kRwlOutside,
    kRwlNoMemory,
    kRwlShortData,
    kRwlTooLong,
    kRwlBadFilter,
};

struct RwlBitState {
    // The block and one byte after it, which holds the low byte of the
    // bit position of the last take.
    u8 buffer[kRwlBlockBytes + 1];
    u32 position;
    cFileIOTarget* stream;
    u8 endOfData;
    u8 split;
};

// A fresh reader on the stream at its current position.
void RwlBitStateInit(RwlBitState* state, cFileIOTarget* stream, bool split);
// The next n bits (1 to 16).
u32 ReadRwlBlockBits(u32 n, RwlBitState* state);

class cPictRWL : public cRawTiffTags, public cPictBase {
public:
    cPictRWL();
    ~cPictRWL() override;

    static bool Probe(cFileIOTarget* stream, PictHeaderInfo* info);

    bool ParseHeader(cFileIOTarget* stream, u64 size) override;
    bool OnTag(u32 tag, u32 type, const u8* data, i32 size) override;
    void Reset();

    i32 GetFormatId() override { return kPictFormatRWL; }
    bool ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info) override;
    bool Load(cFileIOTarget* stream) override;
    bool CanScaleWhileDecoding() override { return false; }

    using cPictBase::GetRefusal;

    // What the last parse found (for tests).
    const double* Multipliers() const { return multipliers; }
    const RawActiveArea& Area() const { return area; }
    u32 BlackLevel() const { return blackLevel; }
    bool Packed() const { return packed != 0; }
    bool Split() const { return split != 0; }

private:
    bool Parse(cFileIOTarget* stream);
    void OnModel(const u8* data, i32 size) override;
    bool DecodePacked(cFileIOTarget* stream, u16* sensor);

    double multipliers[4];
    RawActiveArea area;
    u8 packed;
    u8 split;
    u32 cfaCode;
    u32 blackLevel;
};

#endif
