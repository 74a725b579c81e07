// What the 8-, 32- and 64-bit members of the drawing families differ in:
// the colour type, the target's blend and span operations, the colour
// source's operation and the solid colour. Private to the raster library.
#ifndef KV_RASTER_PATH_PENDEPTH_H
#define KV_RASTER_PATH_PENDEPTH_H

#include "raster/colourconv.h"
#include "raster/drawtarget.h"
#include "raster/path/pathpoint.h"
#include "raster/pixelmix.h"

struct sDepth8 {
    typedef u8 Colour;
    enum { kFormat = kPixelFormat8 };
    // The library target of this depth and its blend, called directly.
    typedef cRasterDrawTarget8 Target;
    static bool Native(Target& t, i32 x, i32 y, u8 c, float a) { return rastermix::NativeBlend8(t, x, y, c, a); }
    static bool NativeSpan(Target& t, i32 x, i32 y, i32 n, u8 c) { return rastermix::NativeSpan8(t, x, y, n, c); }
    static void Put(u8& p, u8 v, rastermix::eMix m, u32 c) { rastermix::Put8(p, v, m, c); }
    // A blend by mix factor (0 keeps the pixel, 255 stores the value); an
    // 8-bit pixel mixed with 0 is the pixel unchanged, so touch is not
    // needed here.
    static void PutMix(u8& p, u8 v, u32 c, bool) { p = (u8)rastermix::Mix(v, p, c); }
    static bool Blend(cRasterDrawTarget* t, i32 x, i32 y, u8 c, float a) { return t->BlendPixel8(x, y, c, a); }
    static bool Span(cRasterDrawTarget* t, i32 x, i32 y, i32 n, u8 c) { return t->FillSpan8(x, y, n, c); }
    static bool Source(cRasterColourSource* s, i32 x, i32 y, u8& c) { return s->GetColour8(x, y, c); }
    static u8 Solid(u8 c) { return c; }
};

struct sDepth32 {
    typedef u32 Colour;
    enum { kFormat = kPixelFormat32 };
    typedef cRasterDrawTarget32 Target;
    static bool Native(Target& t, i32 x, i32 y, u32 c, float a) { return rastermix::NativeBlend32(t, x, y, c, a); }
    static bool NativeSpan(Target& t, i32 x, i32 y, i32 n, u32 c) { return rastermix::NativeSpan32(t, x, y, n, c); }
    static void Put(u32& p, u32 v, rastermix::eMix m, u32 c) { rastermix::Put32(p, v, m, c); }
    // A pixel left alone keeps its alpha, which a mix would set.
    static void PutMix(u32& p, u32 v, u32 c, bool touch)
    {
        u32 q = p;
        rastermix::Put32(q, v, rastermix::kMixBlend, c);
        p = touch ? q : p;
    }
    static bool Blend(cRasterDrawTarget* t, i32 x, i32 y, u32 c, float a) { return t->BlendPixel32(x, y, c, a); }
    static bool Span(cRasterDrawTarget* t, i32 x, i32 y, i32 n, u32 c) { return t->FillSpan32(x, y, n, c); }
    static bool Source(cRasterColourSource* s, i32 x, i32 y, u32& c) { return s->GetColour32(x, y, c); }
    static u32 Solid(u32 c) { return c | kColour32AlphaMask; }
};

struct sDepth64 {
    typedef u64 Colour;
    enum { kFormat = kPixelFormat64 };
    typedef cRasterDrawTarget64 Target;
    static bool Native(Target& t, i32 x, i32 y, u64 c, float a) { return rastermix::NativeBlend64(t, x, y, c, a); }
    static bool NativeSpan(Target& t, i32 x, i32 y, i32 n, u64 c) { return rastermix::NativeSpan64(t, x, y, n, c); }
    static void Put(u64& p, u64 v, rastermix::eMix m, u32 c) { rastermix::Put64(p, v, m, c); }
    static void PutMix(u64& p, u64 v, u32 c, bool touch)
    {
        u64 q = p;
        rastermix::Put64(q, v, rastermix::kMixBlend, c);
        p = touch ? q : p;
    }
    static bool Blend(cRasterDrawTarget* t, i32 x, i32 y, u64 c, float a) { return t->BlendPixel64(x, y, c, a); }
    static bool Span(cRasterDrawTarget* t, i32 x, i32 y, i32 n, u64 c) { return t->FillSpan64(x, y, n, c); }
    static bool Source(cRasterColourSource* s, i32 x, i32 y, u64& c) { return s->GetColour64(x, y, c); }
    static u64 Solid(u64 c) { return c | kColour64AlphaMask; }
};

#endif
