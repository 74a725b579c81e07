// Draw targets: the pixel sinks of every raster operation. A target wraps
// a caller's pixel buffer (it owns neither the pixels nor its clip
// control) and offers clip coverage, bounds, single-pixel blending and
// span filling in the three colour depths; a colour of another depth is
// converted and handed to the target's own operation.
#ifndef KV_RASTER_DRAWTARGET_H
#define KV_RASTER_DRAWTARGET_H

#include "base/types.h"

class cClipControl;

// The depth of a colour chosen at run time.
enum PixelFormatCode {
    kPixelFormat8 = 1,  // an 8-bit value
    kPixelFormat32 = 2, // 0xAARRGGBB
    kPixelFormat64 = 3, // red bits 0-15, green 16-31, blue 32-47, alpha 48-63
};

// The base answers "no clip", coverage open, the bounds of its size, and
// refuses every pixel operation.
class cRasterDrawTarget {
public:
    i32 width;
    i32 height;

    cRasterDrawTarget() : width(0), height(0) {}

    virtual bool HasClip() const;
    // The low 8 bits are the coverage (0 clipped, 255 open).
    virtual u32 ClipCoverage(i32 x, i32 y) const;
    virtual i32 MinX() const;
    virtual i32 MinY() const;
    virtual i32 MaxX() const;
    virtual i32 MaxY() const;
    // Blends one pixel; alpha is a fraction (1.0 full strength). False when
    // (x, y) lies outside the target.
    virtual bool BlendPixel8(i32 x, i32 y, u8 value, float alpha);
    virtual bool BlendPixel32(i32 x, i32 y, u32 colour, float alpha);
    virtual bool BlendPixel64(i32 x, i32 y, u64 colour, float alpha);
    // Sets (or, under a clip or reduced opacity, blends) length pixels of
    // row y from column x.
    virtual bool FillSpan8(i32 x, i32 y, i32 length, u8 value);
    virtual bool FillSpan32(i32 x, i32 y, i32 length, u32 colour);
    virtual bool FillSpan64(i32 x, i32 y, i32 length, u64 colour);
    virtual ~cRasterDrawTarget();

    cRasterDrawTarget(const cRasterDrawTarget&) = delete;
    cRasterDrawTarget& operator=(const cRasterDrawTarget&) = delete;
};

// One byte a pixel: gray values and coverage masks.
class cRasterDrawTarget8 : public cRasterDrawTarget {
public:
    // Multiplied into every blend; 1.0 unless the caller changes it.
    float opacity;
    u8* pixels;
    cClipControl* clip;

    cRasterDrawTarget8(u8* pixels, i32 width, i32 height, cClipControl* clip);

    bool HasClip() const override;
    u32 ClipCoverage(i32 x, i32 y) const override;
    bool BlendPixel8(i32 x, i32 y, u8 value, float alpha) override;
    bool BlendPixel32(i32 x, i32 y, u32 colour, float alpha) override;
    bool BlendPixel64(i32 x, i32 y, u64 colour, float alpha) override;
    bool FillSpan8(i32 x, i32 y, i32 length, u8 value) override;
    bool FillSpan32(i32 x, i32 y, i32 length, u32 colour) override;
    bool FillSpan64(i32 x, i32 y, i32 length, u64 colour) override;
};

// 32-bit pixels 0xAARRGGBB; every stored pixel gets alpha 0xFF.
class cRasterDrawTarget32 : public cRasterDrawTarget {
public:
    float opacity;
    u32* pixels;
    cClipControl* clip;

    cRasterDrawTarget32(u32* pixels, i32 width, i32 height, cClipControl* clip);

    bool HasClip() const override;
    u32 ClipCoverage(i32 x, i32 y) const override;
    bool BlendPixel8(i32 x, i32 y, u8 value, float alpha) override;
    bool BlendPixel32(i32 x, i32 y, u32 colour, float alpha) override;
    bool BlendPixel64(i32 x, i32 y, u64 colour, float alpha) override;
    bool FillSpan8(i32 x, i32 y, i32 length, u8 value) override;
    bool FillSpan32(i32 x, i32 y, i32 length, u32 colour) override;
    bool FillSpan64(i32 x, i32 y, i32 length, u64 colour) override;
};

// 64-bit pixels, 16 bits a channel, red lowest; every stored pixel gets
// alpha 0xFFFF.
class cRasterDrawTarget64 : public cRasterDrawTarget {
public:
    float opacity;
    u64* pixels;
    cClipControl* clip;

    cRasterDrawTarget64(u64* pixels, i32 width, i32 height, cClipControl* clip);

    bool HasClip() const override;
    u32 ClipCoverage(i32 x, i32 y) const override;
    bool BlendPixel8(i32 x, i32 y, u8 value, float alpha) override;
    bool BlendPixel32(i32 x, i32 y, u32 colour, float alpha) override;
    bool BlendPixel64(i32 x, i32 y, u64 colour, float alpha) override;
    bool FillSpan8(i32 x, i32 y, i32 length, u8 value) override;
    bool FillSpan32(i32 x, i32 y, i32 length, u32 colour) override;
    bool FillSpan64(i32 x, i32 y, i32 length, u64 colour) override;
};

#endif
