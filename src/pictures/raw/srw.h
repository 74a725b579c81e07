// cPictSRW: the RAW files of Samsung cameras. A TIFF file whose IFD0
// names the camera and points at two sub-IFDs, the second (or the first)
// describing the sensor data: 16-bit words, 12-bit packed, a row-coded
// form with a table of row offsets, Huffman-coded differences, or a
// block-coded form. The model gives margins, the packing order and for
// one camera the colour filter; the white balance is fixed.
//
// ReadWordBits: the bit reader of the row- and block-coded forms, taking
// little-endian 32-bit words most significant bit first.
#ifndef KV_PICTURES_RAW_SRW_H
#define KV_PICTURES_RAW_SRW_H

#include "bayerfilter.h"
#include "demosaic.h"
#include "rawtifftags.h"

#include "pictures/pictbase.h"

// From the format.
enum : u32 {
    kSrwCompressionPlain = 32769,
    kSrwCompressionPacked = 32770,
    kSrwCompressionHuffman = 32772,
    kSrwCompressionBlocks = 32773,
    kSrwTagRowTable = 0xA010,
    kSrwBlockHeaderBytes = 16,
    kSrwRowAlign = 16,
    kSrwHuffmanBits = 10,
    kSrwRowCodedLeft = 128,
};

// Why an SRW operation refused (GetRefusal).
enum : i32 {
    kSrwNotSrw = kPictNotThisFormat,
    kSrwBadTiff = 2,
    kSrwNoSubIfds,
    kSrwNoSize,
    kSrwTooLarge,
    kSrwOutside,
    kSrwBadLayout,
    kSrwNoRowTable,
    kSrwBadRowOffset,
    kSrwNoMemory,
    kSrwShortData,
    kSrwBadSample,
    kSrwNoPreview,
};

// The stream is read this many bytes at a time.
const u32 kWordBitsChunk = 4096;

struct WordBitState {
    u64 bitBuffer;
    u32 bitCount;
    cFileIOTarget* stream;
    // Bytes of the words moved into the bit buffer.
    u64 bytesRead;
    u32 next;
    u32 filled;
    u8 chunk[kWordBitsChunk];
};

// A fresh reader on the stream at its current position.
void WordBitStateInit(WordBitState* state, cFileIOTarget* stream);
// The next n bits (0 to 32); 0 for n = 0 or above 32, and 0 without a
// change once no whole word is left.
u32 ReadWordBits(u32 n, WordBitState* state);

class cPictSRW : public cPictBase, public cRawTiffTags {
public:
    cPictSRW();
    ~cPictSRW() override;

    static bool Probe(cFileIOTarget* stream, PictHeaderInfo* info);

    i32 GetFormatId() override { return kPictFormatSRW; }
    bool ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info) override;
    bool Load(cFileIOTarget* stream) override;
    bool CanScaleWhileDecoding() override { return false; }
    bool LoadEmbeddedPreview(cFileIOTarget* stream, cPictBase* dst, i64* width, i64* height) override;
    bool OnTag(u32 tag, u32 type, const u8* data, i32 size) override;
    void Reset();

    using cPictBase::GetRefusal;

    // What the last parse found (for tests).
    const RawActiveArea& Area() const { return area; }
    bool MsbFirst() const { return msbFirst != 0; }
    const CfaPattern& Pattern() const { return pattern; }

private:
    bool Parse(cFileIOTarget* stream, bool preview);
    void OnModel(const u8* data, i32 size) override;
    bool WalkSubIfd(cFileIOTarget* stream, u32 offset);
    bool DecodeRows(cFileIOTarget* stream, u64 offset, u64 count, u64 strip, u16* sensor, u64 first, u64 rows);
    bool DecodeHuffman(cFileIOTarget* stream, u64 offset, u16* sensor, u64 first, u64 rows);
    bool DecodeBlocks(cFileIOTarget* stream, u64 offset, u16* sensor, u64 first, u64 rows);

    RawActiveArea area;
    u32 rowTable;
    u8 msbFirst;
};

#endif
