// cPictDIB: device-independent bitmaps, the Windows bitmap without its
// file header, as found in icon files, in the icons of Windows programs
// and in bare DIB files; cPictBMP: BMP files, the same bitmap behind a
// 14-byte file header. Core (12-byte) and info headers of 40 to 124
// bytes; 1, 4, 8, 16, 24 and 32 bits a pixel; uncompressed, run-length
// coded (dibrle.cpp), with bit-field masks, or with PNG data inside.
// Icon bitmaps (both icon switches set) count colour and mask rows in
// their height and take their transparency from the AND mask.
#ifndef KV_PICTURES_DIB_H
#define KV_PICTURES_DIB_H

#include "pictbase.h"

// From the bitmap format.
enum : u32 {
    kDibCoreHeaderSize = 12,
    kDibInfoHeaderSize = 40,
    kDibMaxHeaderSize = 124,
    kBmpFileHeaderSize = 14,
    kDibMaxSide = 65536, // width and height beyond this are refused
};

// Compression values of the header.
enum : u32 {
    kDibRGB = 0,
    kDibRLE8 = 1,
    kDibRLE4 = 2,
    kDibBitFields = 3,
    kDibJPEG = 4,
    kDibPNG = 5,
    kDibAlphaBitFields = 6,
    kDibFourccRGB2 = 0x32424752, // "RGB2", as 0
    kDibFourccRLE4 = 0x34454c52, // "RLE4", as 2
    kDibFourccRLE8 = 0x38454c52, // "RLE8", as 1
};

// Why a bitmap was refused (GetRefusal; DIBHeaderCheck records its
// reason in the thread's refusal).
enum {
    kDibRefusalNone = 0,
    kDibNoStream,
    kDibHeaderCut,
    kDibBadHeaderSize,
    kDibBadWidth,
    kDibBadHeight,
    kDibBadPlanes,
    kDibBadBitCount,
    kDibBadCompression,
    kDibBadFileHeader,
    kDibPaletteCut,
    kDibNoPalette,
    kDibGapCut,
    kDibTooManyPixels,
    kDibNoMemory,
    kDibDataPastEnd,
    kDibRowsCut,
    kDibBadIndex,
    kDibBadPadding,
    kDibNoMasks,
    kDibRleInIcon,
    kDibRleBitCount,
    kDibRleCut,
    kDibRleAfterLastRow,
    kDibRleDeltaPastEnd,
    kDibJpegFailed,
    kDibPngFailed,
};

// Reads and checks a bitmap header at the stream's current position; the
// stream stays behind it. With info: the width, the absolute height
// (halved toward zero when halve is set and the data is not JPEG or PNG,
// as in icons) and no embedded preview.
bool DIBHeaderCheck(cFileIOTarget* stream, PictHeaderInfo* info, bool halve);

class cPictDIB : public cPictBase {
public:
    cPictDIB();
    ~cPictDIB() override;

    i32 GetFormatId() override { return kPictFormatDIB; }
    bool ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info) override;
    // Decodes the bitmap whose header starts at the stream's current
    // position (0 for a bare DIB).
    bool Load(cFileIOTarget* stream) override;
    bool CanScaleWhileDecoding() override { return true; }

    // Icon bitmaps: the header height counts the colour and the mask rows.
    void SetIconMode(bool value) { iconMode = value ? 1 : 0; }
    // The palette follows the header even where no pixel offset says so.
    void SetInlinePalette(bool value) { inlinePalette = value ? 1 : 0; }

protected:
    // The decode behind the header; consumed, data end and pixel offset
    // are set by the caller for a file with a file header.
    bool DecodeBitmap(cFileIOTarget* stream, bool bare);

    u8 header[kDibMaxHeaderSize];
    i64 dataEnd;     // from the header's start, where the bitmap data must end
    i64 pixelOffset; // from the header's start, where the pixel data begins
    _typebuf<u32> palette;
    i64 consumed; // bytes of the stream read, counted from its position 0
    u8 iconMode;
    u8 inlinePalette;
    u8 scaledOutput;

private:
    struct sLine;
    struct sMasks;
    bool ReadPalette(cFileIOTarget* stream, u32 headerSize);
    bool SkipGap(cFileIOTarget* stream, i64 headerStart);
    bool DecodeUncompressed(cFileIOTarget* stream);
    bool DecodeEmbeddedPng(cFileIOTarget* stream);
    bool DecodeEmbeddedJpeg(cFileIOTarget* stream);
    bool ReadAndMask(cFileIOTarget* stream, i64 rows, _typebuf<u8>* mask);
    void ApplyAndMask(const _typebuf<u8>& mask, i64 rows);
    bool ConvertRow(const u8* src, u32* dst, const sMasks& masks, i64 stride);
    bool StoreRow(i64 row, const u32* pixels);
    bool StartRunLength(sLine& line, u32 bits);
    bool PutIndexRow(sLine& line);
    bool FinishRunLength(sLine& line);
    bool ReadRunLength(cFileIOTarget* stream, u32 bits);

    u32 Width() const;
    i64 HeaderHeight() const;
    u16 BitCount() const;
    u32 Compression() const;
};

// A BMP file: the 14-byte file header, then a bitmap.
class cPictBMP : public cPictDIB {
public:
    // Checks the file header, then the bitmap header behind it.
    static bool Probe(cFileIOTarget* stream, PictHeaderInfo* info);

    i32 GetFormatId() override { return kPictFormatBMP; }
    bool ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info) override;
    bool Load(cFileIOTarget* stream) override;
};

#endif
