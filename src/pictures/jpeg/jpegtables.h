// Constant tables of the JPEG format: the zig-zag orders of 8 x 8 blocks
// and of the smaller N x N corners that short DQT tables and small scans
// use, the typical Huffman tables that stand in for a table no DHT
// defined, and the quantisation table that stands in for one no DQT
// defined.
#ifndef KV_PICTURES_JPEG_JPEGTABLES_H
#define KV_PICTURES_JPEG_JPEGTABLES_H

#include "base/types.h"

// Each zig-zag order lists the natural (row-major, 8 columns) index of
// every zig-zag position, followed by 16 entries of 63 so that a run that
// passes the end of a block stays inside it.
enum { kJpegZigZagEntries = 64 + 16 };
extern const i32 kJpegZigZag8[kJpegZigZagEntries];
// The order of an N x N block (N = 2 to 7) in the top-left corner of the
// 8 x 8 table; N x N entries, then the 16 entries of 63.
const i32* JpegZigZagOfSize(i32 n);

// The typical tables: bits[0] unused, bits[1..16] the number of codes of
// each length, then the symbols in code order.
struct sJpegStdHuffman {
    u8 bits[17];
    u8 count;
    const u8* symbols;
};
extern const sJpegStdHuffman kJpegStdDcLuminance;
extern const sJpegStdHuffman kJpegStdDcChrominance;
extern const sJpegStdHuffman kJpegStdAcLuminance;
extern const sJpegStdHuffman kJpegStdAcChrominance;

// The default quantisation values in natural order.
extern const u16 kJpegDefaultQuant[64];

#endif
