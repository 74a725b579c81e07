// The strip codecs of the TIFF reader that stand on their own: PackBits
// run lengths and the horizontal predictor. LZW, deflate and JPEG strips
// go through their decoders in src/base and src/pictures/jpeg
// (cPictTIFF::DecodeStripsOrTiles, tiffcodecs.cpp).
#ifndef KV_PICTURES_TIFF_TIFFCODECS_H
#define KV_PICTURES_TIFF_TIFFCODECS_H

#include "base/buffers"

// Decodes PackBits runs into output, which is freed and sized to what the
// runs give, at most limit bytes: decoding stops with success once limit
// bytes are out. False for empty input or runs that give nothing, and for
// a run that reaches past the end of the input (the output is then
// empty).
bool TiffPackBitsDecode(const u8* input, i64 length, _typebuf<u8>* output, i64 limit);

// Undoes horizontal differencing (predictor 2) in place over every whole
// row of count bytes: each sample after the first pixel of a row becomes
// itself plus the same component of the pixel before, modulo its width.
// Samples of 8, 16, 32 and 64 bits (the wider ones in the file's byte
// order); rows of other widths are left as they are (false).
bool TiffUndoHorizontalPredictor(u8* bytes, i64 count, u32 width, u32 samplesPerPixel, u32 bitsPerSample,
                                 bool bigEndian);

#endif
