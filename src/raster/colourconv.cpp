/*
 * Converts colours by shifting channels out, resizing them and packing them again. Both gray
 * conversions send unequal channels through one shared float sum, the 64-bit one at 16-bit
 * precision. Widening a byte and narrowing it again gives back the same byte.
 */
#include "colourconv.h"

#include "rastermath.h"

u32 GrayWeightedSum(u32 blue, u32 green, u32 red)
{
    float s = F32(F32(0.114f * (float)blue) + F32(0.587f * (float)green));
    s = F32(s + F32(0.2989f * (float)red));
    return (u32)s;
}

u8 Color32ToGray8(u32 colour)
{
    u32 b = colour & 0xFF, g = (colour >> 8) & 0xFF, r = (colour >> 16) & 0xFF;
    // The weights add up to 0.9999, so white sent through the sum would truncate to 254. Equal
    // channels skip it, and 0xFFFFFF stays 255.
    if (r == g && g == b)
        return (u8)r;
    return (u8)GrayWeightedSum(b, g, r);
}

u8 Color64ToGray8(u64 colour)
{
    u32 r = (u32)(colour >> kColour64RedShift) & 0xFFFF;
    u32 g = (u32)(colour >> kColour64GreenShift) & 0xFFFF;
    u32 b = (u32)(colour >> kColour64BlueShift) & 0xFFFF;
    if (r == g && g == b)
        return (u8)(r >> 8);
    return (u8)(GrayWeightedSum(b, g, r) >> 8);
}

u32 Gray8ToColor32(u8 v)
{
    return 0xFF000000u | (u32)v * 0x010101u;
}

u64 Gray8ToColor64(u8 v)
{
    // 257 is 0x101, which repeats the byte: 0x80 becomes 0x8080 and 0xFF becomes 0xFFFF, so full
    // strength stays full.
    u64 c = (u64)v * 257u;
    return (c << kColour64RedShift) | (c << kColour64GreenShift) | (c << kColour64BlueShift) | kColour64AlphaMask;
}

u32 Color64ToColor32(u64 colour)
{
    u32 r = (u32)(colour >> (kColour64RedShift + 8)) & 0xFF;
    u32 g = (u32)(colour >> (kColour64GreenShift + 8)) & 0xFF;
    u32 b = (u32)(colour >> (kColour64BlueShift + 8)) & 0xFF;
    u32 a = (u32)(colour >> (kColour64AlphaShift + 8)) & 0xFF;
    return (a << 24) | (r << 16) | (g << 8) | b;
}

u64 Color32ToColor64(u32 colour)
{
    u64 b = (u64)(colour & 0xFF) * 257u;
    u64 g = (u64)((colour >> 8) & 0xFF) * 257u;
    u64 r = (u64)((colour >> 16) & 0xFF) * 257u;
    u64 a = (u64)((colour >> 24) & 0xFF) * 257u;
    return (r << kColour64RedShift) | (g << kColour64GreenShift) | (b << kColour64BlueShift) |
           (a << kColour64AlphaShift);
}
