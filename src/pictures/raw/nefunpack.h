// The sensor-data forms of Nikon raw strips: bit-packed rows (plain or as
// two fields), 16-bit samples as stored, 12- and 14-bit little-endian byte
// packing, bit-packed 16-byte blocks, two 12-bit forms of older cameras and
// Huffman-coded differences mapped through the linearization curve of the
// maker note. Each variant turns one strip's bytes into row count x spr
// 16-bit samples in the machine's order (spr = row bytes x 8 / bits) and
// describes them in the strip record; every size rule is checked in 64
// bits before anything is written.
#ifndef KV_PICTURES_RAW_NEFUNPACK_H
#define KV_PICTURES_RAW_NEFUNPACK_H

#include "base/refusal.h"
#include "pictures/tiff/picttiff.h"

// Layout values of the strips and of the linearization table.
enum : u32 {
    kNefBlockBytes = 16,
    kNefCurveHeader = 12,
    kNefSplitRowAt = 562,
    kNefSplitBlobMin = 564,
    kNefMaxCurvePoints = 16385,
    kNefSplitCompressionType = 4,
    kNefHuffmanTrees = 6,
    // After the split row the limit grows by this and values are offset.
    kNefSplitLimitGrowth = 32,
    kNefSplitOffset = 16,
};

// Version bytes of the linearization table.
enum : u8 {
    kNefCurveVersion44 = 0x44,
    kNefCurveVersion46 = 0x46,
    kNefCurveVersion20 = 0x20,
};

// Why an unpacking failed (the picture's refusal).
enum : i32 {
    kNefUnpackNoBits = 400,
    kNefUnpackShort,
    kNefUnpackSize,
    kNefUnpackTooLarge,
    kNefUnpackNoMemory,
    kNefUnpackCurve,
    kNefUnpackRange,
    kNefUnpackCode,
    kNefUnpackEnded,
    kNefUnpackType,
};

// Bit-packed rows, a fresh reader per row.
bool NikonUnpackBits(_typebuf<u8>* bytes, sTiffStripData* strip, sRefusal* why);
// Bit-packed rows stored as all even rows, then all odd rows.
bool NikonUnpackFields(_typebuf<u8>* bytes, sTiffStripData* strip, sRefusal* why);
// Little-endian 16-bit samples; the strip's buffer is taken over.
bool NikonTakeRaw16(_typebuf<u8>* bytes, sTiffStripData* strip, sRefusal* why);
// 12 bits in 3 bytes or 14 bits in 7 bytes, low bits first.
bool NikonUnpackLsb(_typebuf<u8>* bytes, sTiffStripData* strip, sRefusal* why);
// 16-byte blocks of (128 - 8) / bits samples, each block read afresh.
bool NikonUnpackBlocks(_typebuf<u8>* bytes, sTiffStripData* strip, sRefusal* why);
// The top 12 bits of big-endian 16-bit words.
bool NikonUnpack12High(_typebuf<u8>* bytes, sTiffStripData* strip, sRefusal* why);
// Two 12-bit samples in 3 bytes, the first in the high bits.
bool NikonUnpack12Pairs(_typebuf<u8>* bytes, sTiffStripData* strip, sRefusal* why);
// Huffman-coded differences; blob is the maker note's linearization table
// (its 16-bit fields in the file's byte order), compressionType the maker
// note's.
bool NikonDecodeHuffman(_typebuf<u8>* bytes, sTiffStripData* strip, const _typebuf<u8>& blob, bool bigEndian,
                        u16 compressionType, sRefusal* why);

// The curve from decoded values to samples (possibly empty). Entries
// between and after the points that the interpolation does not reach hold
// the last point's value; points past the end of the blob are not read.
bool NikonLinearizationCurve(const _typebuf<u8>& blob, u32 bits, bool bigEndian, _typebuf<u16>* curve);

// The decode table of tree 0 to 5 (BuildRawHuffmanTable's form).
bool NikonHuffmanTable(i32 tree, _typebuf<u16>* table);

#endif
