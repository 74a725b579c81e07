// The TIFF writer: a picture or raw sample bytes as a little-endian
// classic TIFF page with one strip, uncompressed or deflated, starting a
// file or appended to one and linked into its chain of IFDs.
#ifndef KV_PICTURES_TIFF_TIFFWRITER_H
#define KV_PICTURES_TIFF_TIFFWRITER_H

#include "base/buffers"
#include "base/fileiotarget.h"

class cPictBase;

// Why a write was refused (ThreadRefusal()).
enum eTiffWriteRefusal {
    kTiffWriteRefArgument = 2,
    kTiffWriteRefSize,
    kTiffWriteRefTooLarge,
    kTiffWriteRefNoHeader,
    kTiffWriteRefLink,
    kTiffWriteRefNoMemory,
    kTiffWriteRefWrite,
};

// Compression values the writer knows.
enum : u32 {
    kTiffWriteNone = 1,
    kTiffWriteDeflate = 32946,
};

// The description of a page to write. Texts are written with the byte
// length they hold, which is their TIFF count: a caller includes the
// terminating zero.
struct sTiffWriteInfo {
    _typebuf<u8> make;
    _typebuf<u8> model;
    _typebuf<u8> software;
    // Seconds since 1970 (UTC); 0 and 0xFFFFFFFF mean none.
    u32 dateTime;
    // Negative: none.
    i32 pageNumber;
    // Dots per inch.
    u32 resolution;
    u32 photometric;
    // kTiffWriteNone or kTiffWriteDeflate (the latter only with allowDeflate).
    u32 compression;
    u32 samplesPerPixel;
    u8 allowDeflate;
    _typebuf<u8> makerNote;

    sTiffWriteInfo();
    // Copies text (length bytes) into one of the buffers above.
    static bool SetBytes(_typebuf<u8>* field, const void* text, i64 length);
};

// Starts a new file with the picture as its first page; *nextField gets
// the position of the page's next-IFD field. info may be null (defaults).
bool TiffWritePicture(cPictBase* pict, cFileIOTarget* stream, const sTiffWriteInfo* info, i64* nextField);
// Appends the picture as a page and writes its IFD's offset into the
// previous IFD's next-IFD field at previousField.
bool TiffAppendPicture(cPictBase* pict, cFileIOTarget* stream, i64 previousField, const sTiffWriteInfo* info,
                       i64* nextField);
// The same for raw sample bytes: a new file, or one page at the end of
// the stream (previousField < 0: no link is written).
bool TiffWriteFile(cFileIOTarget* stream, const u8* data, i64 size, u32 width, u32 height, u32 bitsPerSample,
                   const sTiffWriteInfo* info, i64* nextField);
bool TiffWriteIFD(cFileIOTarget* stream, const u8* data, i64 size, u32 width, u32 height, u32 bitsPerSample,
                  i64 previousField, const sTiffWriteInfo* info, i64* nextField);

// A 32-bit picture as RGBA bytes, top row first (8 bits per sample), and
// a 16-bit one as RGBA little-endian words (16 bits per sample).
bool TiffPixels32ToRGBA8(cPictBase* pict, _typebuf<u8>* out, u32* bitsPerSample);
bool TiffPixels64ToRGBA16(cPictBase* pict, _typebuf<u8>* out, u32* bitsPerSample);

#endif
