// The pixel arithmetic of the library's draw targets: the effective
// coverage of a blend or span pixel and the integer blend of each channel.
// Also inline forms of the targets' own blends, for drawers that know a
// target's exact type. Private to the raster library.
#ifndef KV_RASTER_PIXELMIX_H
#define KV_RASTER_PIXELMIX_H

#include "clipcontrol.h"
#include "colourconv.h"
#include "drawtarget.h"
#include "rastermath.h"

namespace rastermix {

// How a pixel is to be changed: left, stored, or blended with c (1..254).
enum eMix { kMixNone, kMixStore, kMixBlend };

// (s x c + d x (255 - c)) / 255, truncating; the division is the exact
// multiply-and-shift form for every 32-bit dividend.
inline u32 Div255(u32 v)
{
    return (u32)(((u64)v * 0x80808081ull) >> 39);
}
inline u32 Mix(u32 s, u32 d, u32 c)
{
    return Div255(s * c + d * (255 - c));
}

// The effective coverage of a blend: clip coverage x alpha x opacity.
// NaN counts as nothing.
inline eMix BlendCoverage(u32 cov, float alpha, float opacity, u32& c)
{
    float a = F32(F32((float)(cov & 0xFF) * alpha) * opacity);
    if (!(a > 0.0f))
        return kMixNone;
    if (a >= 255.0f)
        return kMixStore;
    c = (u32)a;
    return kMixBlend;
}

// The coverage of one span pixel: clip coverage x opacity, truncated.
inline eMix SpanCoverage(u32 cov, float opacity, u32& c)
{
    float f = F32((float)(cov & 0xFF) * opacity);
    if (!(f >= 1.0f))
        return kMixNone;
    if (f >= 255.0f)
        return kMixStore;
    c = (u32)f;
    return kMixBlend;
}

inline void Put8(u8& p, u8 v, eMix m, u32 c)
{
    if (m == kMixStore)
        p = v;
    else
        p = (u8)Mix(v, p, c);
}

inline void Put32(u32& p, u32 v, eMix m, u32 c)
{
    if (m == kMixStore) {
        p = v | kColour32AlphaMask;
        return;
    }
    u32 d = p;
    u32 b = Mix(v & 0xFF, d & 0xFF, c);
    u32 g = Mix((v >> 8) & 0xFF, (d >> 8) & 0xFF, c);
    u32 r = Mix((v >> 16) & 0xFF, (d >> 16) & 0xFF, c);
    p = kColour32AlphaMask | (r << 16) | (g << 8) | b;
}

inline void Put64(u64& p, u64 v, eMix m, u32 c)
{
    if (m == kMixStore) {
        p = v | kColour64AlphaMask;
        return;
    }
    u64 d = p;
    u64 r = Mix((u32)(v >> kColour64RedShift) & 0xFFFF, (u32)(d >> kColour64RedShift) & 0xFFFF, c);
    u64 g = Mix((u32)(v >> kColour64GreenShift) & 0xFFFF, (u32)(d >> kColour64GreenShift) & 0xFFFF, c);
    u64 b = Mix((u32)(v >> kColour64BlueShift) & 0xFFFF, (u32)(d >> kColour64BlueShift) & 0xFFFF, c);
    p = kColour64AlphaMask | (r << kColour64RedShift) | (g << kColour64GreenShift) | (b << kColour64BlueShift);
}

inline u32 NativeCoverage(const cClipControl* clip, i32 x, i32 y)
{
    return clip ? clip->CoverageAt(x, y) : 0xFFFFFFFFu;
}

// What cRasterDrawTarget8/32/64::BlendPixel8/32/64 do, for a target whose
// dynamic type is exactly that class.
template <class T, class C, class Put>
inline bool NativeBlend(T& t, i32 x, i32 y, C colour, float alpha, Put put)
{
    if (x < 0 || y < 0 || x >= t.width || y >= t.height)
        return false;
    u32 c = 0;
    eMix m = BlendCoverage(NativeCoverage(t.clip, x, y), alpha, t.opacity, c);
    if (m != kMixNone)
        put(t.pixels[(size_t)y * (size_t)t.width + (size_t)x], colour, m, c);
    return true;
}

// What cRasterDrawTarget8/32/64::FillSpan8/32/64 do, for a target whose
// dynamic type is exactly that class (the 32- and 64-bit colour with its
// alpha already set).
template <class T, class C, class Put>
inline bool NativeSpan(T& t, i32 x, i32 y, i32 length, C colour, Put put)
{
    if (length == 0)
        return true;
    if ((i64)x + length <= 0 || y < 0 || y >= t.height || x >= t.width)
        return false;
    i64 s = x, n = length;
    if (s < 0) {
        n = s + n;
        s = 0;
    }
    if (s + n >= t.width)
        n = t.width - s;
    if (n <= 0)
        return true;
    C* row = t.pixels + (size_t)y * (size_t)t.width;
    const i32 start = (i32)s, end = (i32)(s + n);
    if ((!t.clip || !t.clip->HasItems()) && t.opacity >= 1.0f) {
        for (i32 i = start; i < end; ++i)
            row[i] = colour;
        return true;
    }
    for (i32 i = start; i < end; ++i) {
        u32 c = 0;
        eMix m = SpanCoverage(NativeCoverage(t.clip, i, y), t.opacity, c);
        if (m != kMixNone)
            put(row[i], colour, m, c);
    }
    return true;
}

inline bool NativeBlend8(cRasterDrawTarget8& t, i32 x, i32 y, u8 v, float a)
{
    return NativeBlend(t, x, y, v, a, Put8);
}
inline bool NativeBlend32(cRasterDrawTarget32& t, i32 x, i32 y, u32 v, float a)
{
    return NativeBlend(t, x, y, v, a, Put32);
}
inline bool NativeBlend64(cRasterDrawTarget64& t, i32 x, i32 y, u64 v, float a)
{
    return NativeBlend(t, x, y, v, a, Put64);
}
inline bool NativeSpan8(cRasterDrawTarget8& t, i32 x, i32 y, i32 n, u8 v)
{
    return NativeSpan(t, x, y, n, v, Put8);
}
inline bool NativeSpan32(cRasterDrawTarget32& t, i32 x, i32 y, i32 n, u32 v)
{
    return NativeSpan(t, x, y, n, v | kColour32AlphaMask, Put32);
}
inline bool NativeSpan64(cRasterDrawTarget64& t, i32 x, i32 y, i32 n, u64 v)
{
    return NativeSpan(t, x, y, n, v | kColour64AlphaMask, Put64);
}

} // namespace rastermix

#endif
