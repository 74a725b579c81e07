// Sample extraction and the constants of the TIFF row writers and pixel
// conversions (cPictTIFF::WriteRows*, ConvertPixel8 and ConvertPixel16 in
// tiffrows.cpp). Samples are packed most significant bit first whatever
// the file's byte order.
#ifndef KV_PICTURES_TIFF_TIFFROWS_H
#define KV_PICTURES_TIFF_TIFFROWS_H

#include "base/types.h"

// The count bits from bit bitOffset (0 the most significant) of
// bytes[byteIndex] on, as an unsigned number whose first bit is the most
// significant; false for a count outside 1-32 (1-64) or an offset above 7.
bool ExtractBits(const u8* bytes, i64 byteIndex, u32 bitOffset, u32 count, u32* out);
bool ExtractBits64(const u8* bytes, i64 byteIndex, u32 bitOffset, u32 count, u64* out);

// Contiguous samples of 2 to 7 bits become 8-bit values v x
// kTiffSampleScale[bits] (3 of 2 bits is 240, 127 of 7 bits 254).
extern const u8 kTiffSampleScale[8];

// CIELab to RGB: the reference whites (X, Z) of 8-bit Lab with three and
// with four samples and of 16-bit Lab.
const double kTiffLabWhite3X = 235.875, kTiffLabWhite3Z = 266.03895;
const double kTiffLabWhite4X = 242.36628, kTiffLabWhite4Z = 277.63227;
const double kTiffLabWhite16X = 60619.875, kTiffLabWhite16Z = 68372.01015;

#endif
