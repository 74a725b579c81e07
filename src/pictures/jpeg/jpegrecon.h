// Reconstruction of decoded blocks: the integer inverse DCT (13-bit fixed
// point, the separable Loeffler-Ligtenberg-Moschytz form) with its
// range-limit table. ConvertMCU and the row converters are members of
// cJPEGParser (jpegrecon.cpp).
#ifndef KV_PICTURES_JPEG_JPEGRECON_H
#define KV_PICTURES_JPEG_JPEGRECON_H

#include "jpegparser.h"

// The range-limit table of precision P: 5M + M/2 entries (M = 2^P); the
// centre is entry M. Relative to it: -M..-1 give 0, 0..M-1 themselves,
// M..2M+M/2-1 give M-1, then 0 up to 4M-1, then 0..M/2-1.
bool JpegBuildRangeLimit(i32 precision, _typebuf<u16>* table, const u16** centre);

// One 8 x 8 block, dequantised with the component's multipliers, into 8
// rows of 8 bytes at out (rows stride bytes apart). rangeCentre is the
// centre of the table of precision 8.
void JpegIdctInt(const sJPEGComponent& component, const sJPEGBlock& block, u8* out, i64 stride, const u16* rangeCentre);

// JpegIdctInt through the SSE2 form when sse2 is set and the block lets
// it (the same bytes).
void JpegIdctBlock(const sJPEGComponent& component, const sJPEGBlock& block, u8* out, i64 stride,
                   const u16* rangeCentre, bool sse2);

// The YCbCr conversion terms for x = 0..255.
struct sJpegYccTables {
    i32 cbToBlue[256];
    i32 crToRed[256];
    i32 cbToGreen[256];
    i32 crToGreen[256];
};
const sJpegYccTables& JpegYccTables();

#endif
