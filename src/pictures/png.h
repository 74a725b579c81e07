// cPictPNG: the PNG decoder. Every colour type and bit depth, both
// interlace methods, the five row filters, the palette and simple
// transparency; chunks are read one at a time and image data is inflated
// as it arrives, so neither the compressed nor the filtered image is ever
// held whole. Other chunks are checked (CRC) and ignored.
#ifndef KV_PICTURES_PNG_H
#define KV_PICTURES_PNG_H

#include "pictbase.h"

#include "base/zdecompress.h"

// From the PNG format.
static const u8 kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
enum : u32 {
    kPngMaxChunkLength = 0x7FFFFFFF, // a chunk length above this is invalid
    kPngHeaderLength = 13,           // IHDR data bytes that are read
    kPngMaxPaletteEntries = 256,
};

// Limits of this decoder. Chunk data passes through a block of
// kPngReadBlock bytes, so no chunk length ever sizes an allocation. The
// image data a file can deliver is at most kPngMaxInflateRatio times its
// compressed size (the most deflate can expand), so a header that asks for
// more rows than its file can hold is refused before its rows are made.
enum : u32 {
    kPngReadBlock = 65536,
    kPngMaxInflateRatio = 1032,
};

// Why the decoder refused a file (GetRefusal).
enum : i32 {
    kPngNotPng = kPictNotThisFormat,
    kPngCannotRead,
    kPngNoEnd,
    kPngCut,
    kPngChunkTooLong,
    kPngBadCrc,
    kPngHeaderDamaged,
    kPngNoHeader,
    kPngZeroSize,
    kPngTooLarge,
    kPngBadFormat,
    kPngBadPalette,
    kPngBadTransparency,
    kPngEmptyImageData,
    kPngMoreRowsThanData,
    kPngBadImageData,
    kPngBadPaletteIndex,
    kPngNoImageData,
    kPngRowsMissing,
    kPngBadEnd,
    kPngNoMemory,
};

class cPictPNG : public cPictBase {
public:
    cPictPNG();
    ~cPictPNG() override;

    // Reads the header from the stream's current position through a
    // temporary decoder; a refusal is recorded in the thread's refusal.
    static bool Probe(cFileIOTarget* stream, PictHeaderInfo* info);

    i32 GetFormatId() override { return kPictFormatPNG; }
    // Fills info with the header's size; the picture stays empty.
    bool ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info) override;
    // Decodes the picture into its own buffer or through the sink.
    bool Load(cFileIOTarget* stream) override;
    bool CanScaleWhileDecoding() override { return true; }

    // Row hooks, called for every decoded row before its pixels are
    // converted, with the address of the row's first pixel in the
    // picture's buffer (null while the sink is active) and the width. True
    // means the hook has dealt with the row.
    virtual bool HandleRow32(cPictBase* pict, u32* row, i64 width);
    virtual bool HandleRow64(cPictBase* pict, u64* row, i64 width);

private:
    bool RunReader(cFileIOTarget* stream);
    bool ReadChunks(cFileIOTarget* stream);
    bool ReadBytes(cFileIOTarget* stream, void* buffer, u32 length);
    bool OnHeader(const u8* data);
    bool OnPalette(const u8* data, u32 length);
    bool OnTransparency(const u8* data, u32 length);
    bool StartImageData();
    bool InflateData(const u8* data, u32 length);
    bool NextPass();
    bool FinishRow();
    bool StartPicture();
    bool ConvertRow(const u8* row, i64 columns, u32* out32, u64* out64);

    u32 headerWidth;
    u32 headerHeight;
    u8 bitDepth;
    u8 colourType;
    u8 compressionMethod;
    u8 filterMethod;
    u8 interlaceMethod;
    _typebuf<u32> palette;
    u8 hasKey;
    u8 scaledOutput;
    u32 key8;
    u64 key16;
    i64 currentRow;
    i32 currentPass;
    u8 headerOnly;
    _typebuf<u8> prevRow;
    _typebuf<u8> curRow;
    i64 fillPosition;
    cZDecompress inflater;

    // Decode state beyond the header.
    _typebuf<u8> block;   // chunk data on its way through
    _typebuf<u32> line32; // one converted row for scattering
    _typebuf<u64> line64;
    i64 consumed;   // bytes read since the decode began
    i64 streamSize; // -1 when the stream cannot tell
    u8 seenHeader;
    u8 imageStarted;   // row buffers made
    u8 pictureStarted; // size set, sink begun or buffer made
    u8 imageComplete;  // every row of every pass delivered
    u8 inflateEnded;   // the zlib stream reached its end
    u32 bitsPerPixel;
    u32 filterDistance;
    i64 rowLength; // bytes of the current pass's rows, filter byte included
    i64 passColumns;
    i64 passFirstColumn;
    i64 passColumnStep;
    i64 passRowStep;
};

#endif
