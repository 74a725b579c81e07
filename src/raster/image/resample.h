// Bringing a mask or picture to the size and orientation it will have in
// the target: separable resampling (linear interpolation when enlarging,
// area averaging when shrinking) with optional mirroring, and
// transformation by inverse mapping with sub-pixel samples for matrices
// that rotate or shear. 8-bit members serve masks too. This is the
// program's one resampler: the raster drawers, cPictBase::ResampleTo and
// the toolkit's cPicture::ScaleInto all resize through it.
#ifndef KV_RASTER_IMAGE_RESAMPLE_H
#define KV_RASTER_IMAGE_RESAMPLE_H

#include "raster/matrix.h"

// The largest picture, in pixels, that a transformation or a resampling
// drawer allocates.
static const i64 kRasterMaxImagePixels = (i64)1 << 26;

// A run of n pixels resampled to m pixels written stride pixels apart from
// dst (reversed: the first result at the far end).
void ResampleLine8(const u8* src, i32 n, u8* dst, i32 m, i32 stride, bool reverse);
void ResampleLine32(const u32* src, i32 n, u32* dst, i32 m, i32 stride, bool reverse);
void ResampleLine64(const u64* src, i32 n, u64* dst, i32 m, i32 stride, bool reverse);

// Fills dst (dw x dh pixels) with the resampled src (sw x sh).
bool ResampleImage8(const u8* src, i32 sw, i32 sh, u8* dst, i32 dw, i32 dh, bool mirrorH, bool mirrorV);
bool ResampleImage32(const u32* src, i32 sw, i32 sh, u32* dst, i32 dw, i32 dh, bool mirrorH, bool mirrorV);
bool ResampleImage64(const u64* src, i32 sw, i32 sh, u64* dst, i32 dw, i32 dh, bool mirrorH, bool mirrorV);

// Maps src through the linear part of m into a new buffer of outW x outH
// pixels; (offsetX, offsetY) is where its first pixel belongs relative to
// the image of the source origin. A matrix that cannot be inverted, or a
// result larger than kRasterMaxImagePixels, answers false. When empty is
// given it tells whether a false answer came from an empty result.
bool TransformImage8(const u8* src, i32 w, i32 h, const sMatrix2x3& m, _typebuf<u8>& out, i32& outW, i32& outH,
                     float& offsetX, float& offsetY, bool bottomUp, bool* empty = 0);
bool TransformImage32(const u32* src, i32 w, i32 h, const sMatrix2x3& m, _typebuf<u32>& out, i32& outW, i32& outH,
                      float& offsetX, float& offsetY, bool bottomUp, bool* empty = 0);
bool TransformImage64(const u64* src, i32 w, i32 h, const sMatrix2x3& m, _typebuf<u64>& out, i32& outW, i32& outH,
                      float& offsetX, float& offsetY, bool bottomUp, bool* empty = 0);

// One byte a pixel: the gray value (gray) or the alpha byte, inverted
// unless keep is set. rowFlag reverses the row order of the gray plane,
// and keeps it for the alpha plane.
bool ExtractPlane8(const u32* pixels, i32 w, i32 h, _typebuf<u8>& out, bool gray, bool keep, bool rowFlag);

#endif
