// The SSE2 forms of the JPEG decoder's inner loops: the integer inverse
// DCT and the YCbCr, grey and merged-chroma conversions into 32-bit
// pixels. Each gives exactly the plain code's bytes: the integer sums are
// the plain code's, regrouped so that every product of the butterflies is
// one 16 x 16-bit multiply-add and every sum is exact modulo 2^32, and the
// range limit is the plain table's, with its wrap. Call them only when
// PictUseSse2() says yes.
#ifndef KV_PICTURES_JPEG_JPEGSIMD_H
#define KV_PICTURES_JPEG_JPEGSIMD_H

#include "base/types.h"

// One block of natural-order coefficients dequantised with 16-bit
// multipliers into 8 rows of 8 bytes. False, with nothing written, for a
// block whose dequantised coefficients or first-pass values do not fit in
// 16 bits: the plain code (64-bit sums) decodes it.
bool JpegIdctSse2(const i16* coefficients, const i16* multipliers, u8* out, i64 stride);

// Two blocks at once, each exactly as JpegIdctSse2 would give it; false,
// with nothing written, when either of them would be refused there. Call
// it only when PictUseAvx2() says yes.
bool JpegIdctPairAvx2(const i16* coefficientsA, const i16* multipliersA, u8* outA, i64 strideA,
                      const i16* coefficientsB, const i16* multipliersB, u8* outB, i64 strideB);

// Bit i set for each non-zero coefficient i of a block (natural order).
u64 JpegNonZeroSse2(const i16* coefficients);

// Whole groups of 8 pixels of a row of full-width samples; each answers
// how many pixels it converted (count rounded down to a multiple of 8).
i32 JpegYccRowSse2(const u8* y, const u8* cb, const u8* cr, u32* out, i32 count);
i32 JpegGreyRowSse2(const u8* y, u32* out, i32 count);

// One MCU of YCbCr whose chroma (rows of 8 samples) is 1 x 1 under luma
// of 1 or 2 by 1 or 2 (halfH, halfV: a chroma sample covers two pixels
// across, two rows down); luma rows are lumaStride bytes apart. Whole
// groups of 8 pixels of each row; answers how many pixels of a row it
// converted.
i32 JpegYccMergedSse2(const u8* y, i32 lumaStride, const u8* cb, const u8* cr, u32* const* out, i32 rows, i32 width,
                      bool halfH, bool halfV);

#endif
