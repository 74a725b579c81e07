// Resampling to an exact size, without keeping the aspect ratio: line
// resamplers and block resizers for 8-bit samples, 32-bit pixels (four
// 8-bit channels) and 64-bit pixels (four 16-bit channels). Every channel
// is resampled on its own, alpha included. Enlarging interpolates between
// the two nearest sample centres; reducing averages the covered interval.
// cPictBase::ResampleTo builds on them (rows first, then columns).
#ifndef KV_PICTURES_RESAMPLE_H
#define KV_PICTURES_RESAMPLE_H

#include "base/types.h"
#include "raster/image/resample.h"

// The line resamplers (ResampleLine8, ResampleLine32, ResampleLine64) are
// the raster library's.

// Each of rows rows from sourceLength to targetLength pixels.
bool ResampleRows32(const u32* source, i32 sourceLength, i32 rows, i32 targetLength, u32* target);
bool ResampleRows64(const u64* source, i32 sourceLength, i32 rows, i32 targetLength, u64* target);

// A width x height block into a height x width block turned a quarter turn
// counter-clockwise: source (x, y) goes to target (y, width - 1 - x).
void TurnLeft32(const u32* source, u32* target, u32 width, u32 height);
void TurnLeft64(const u64* source, u64* target, u32 width, u32 height);

// A block resized into the target block, optionally mirrored; false when a
// size is not positive or a pointer is null.
bool ResizePixels8(const u8* source, i32 sourceWidth, i32 sourceHeight, u8* target, i32 targetWidth,
                   i32 targetHeight, bool mirrorHorizontal, bool mirrorVertical);
bool ResizePixels32(const u32* source, i32 sourceWidth, i32 sourceHeight, u32* target, i32 targetWidth,
                    i32 targetHeight, bool mirrorHorizontal, bool mirrorVertical);
bool ResizePixels64(const u64* source, i32 sourceWidth, i32 sourceHeight, u64* target, i32 targetWidth,
                    i32 targetHeight, bool mirrorHorizontal, bool mirrorVertical);

#endif
