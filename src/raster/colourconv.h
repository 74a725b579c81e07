// Conversions between the three colour depths of the raster library:
// 8-bit values, 32-bit colours 0xAARRGGBB (blue lowest) and 64-bit colours
// with four 16-bit channels (red lowest, alpha highest).
#ifndef KV_RASTER_COLOURCONV_H
#define KV_RASTER_COLOURCONV_H

#include "base/types.h"

// Channel positions of a 64-bit colour.
enum {
    kColour64RedShift = 0,
    kColour64GreenShift = 16,
    kColour64BlueShift = 32,
    kColour64AlphaShift = 48,
};
static const u64 kColour64AlphaMask = 0xFFFF000000000000ull;
static const u32 kColour32AlphaMask = 0xFF000000u;

// Gray of a colour: the common value when red, green and blue agree, else
// 0.114 blue + 0.587 green + 0.2989 red truncated. Alpha is ignored.
u8 Color32ToGray8(u32 colour);
u8 Color64ToGray8(u64 colour);
// v in red, green and blue, alpha opaque.
u32 Gray8ToColor32(u8 v);
u64 Gray8ToColor64(u8 v);
// Each channel, alpha included, narrowed to its high byte or widened by 257.
u32 Color64ToColor32(u64 colour);
u64 Color32ToColor64(u32 colour);

// The weighted gray sum over three channels, in 32-bit floats, truncated.
u32 GrayWeightedSum(u32 blue, u32 green, u32 red);

#endif
