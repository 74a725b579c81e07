/*
 * Pixel writes for the three target depths run through two shared templates, Blend for one pixel
 * and Span for part of a row. Both ask the target for clip coverage, turn it into a mix mode and a
 * strength, and leave the write to the Put function of that depth. Only Span has a shortcut that
 * stores the colour directly. Clip and opacity are read anew on each call, so a change to either
 * shows in the next draw, and the clip control must outlive its use by the target.
 */
#include "drawtarget.h"

#include "clipcontrol.h"
#include "colourconv.h"
#include "pixelmix.h"
#include "rastermath.h"

bool cRasterDrawTarget::HasClip() const
{
    return false;
}
u32 cRasterDrawTarget::ClipCoverage(i32, i32) const
{
    // The low byte reads 255, open; the set bits above it tell this value from a clip control's
    // own 0 to 255.
    return 0xFFFFFFFFu;
}
i32 cRasterDrawTarget::MinX() const
{
    return 0;
}
i32 cRasterDrawTarget::MinY() const
{
    return 0;
}
i32 cRasterDrawTarget::MaxX() const
{
    // An empty target answers -1, so its range from MinX to MaxX holds no column.
    return width - 1;
}
i32 cRasterDrawTarget::MaxY() const
{
    return height - 1;
}
bool cRasterDrawTarget::BlendPixel8(i32, i32, u8, float)
{
    return false;
}
bool cRasterDrawTarget::BlendPixel32(i32, i32, u32, float)
{
    return false;
}
bool cRasterDrawTarget::BlendPixel64(i32, i32, u64, float)
{
    return false;
}
bool cRasterDrawTarget::FillSpan8(i32, i32, i32, u8)
{
    return false;
}
bool cRasterDrawTarget::FillSpan32(i32, i32, i32, u32)
{
    return false;
}
bool cRasterDrawTarget::FillSpan64(i32, i32, i32, u64)
{
    return false;
}
cRasterDrawTarget::~cRasterDrawTarget() {}

namespace {

using namespace rastermix;

inline bool Outside(const cRasterDrawTarget& t, i32 x, i32 y)
{
    return x < 0 || y < 0 || x >= t.width || y >= t.height;
}

// Clips a span to the row. False: refused; true with length <= 0: nothing
// to do.
inline bool ClipSpan(const cRasterDrawTarget& t, i32 x, i32 y, i32 length, i32& start, i32& len)
{
    // The sum is taken in 64 bits because x + length can overflow i32. A negative length still
    // passes when x + length stays above 0: x 5 with length -2 ends as an empty span and true.
    if ((i64)x + length <= 0 || y < 0 || y >= t.height || x >= t.width)
        return false;
    // With x -3, length 10 and width 5, the first step leaves 7 pixels from column 0 and the
    // second cuts them to 5.
    i64 s = x, n = length;
    if (s < 0) {
        n = s + n;
        s = 0;
    }
    if (s + n >= t.width)
        n = t.width - s;
    start = (i32)s;
    len = n > 0 ? (i32)n : 0;
    return true;
}

template <class P, class C, class Put>
bool Blend(cRasterDrawTarget& t, P* pixels, float opacity, i32 x, i32 y, C colour, float alpha, Put put)
{
    if (Outside(t, x, y))
        return false;
    u32 c = 0;
    eMix m = BlendCoverage(t.ClipCoverage(x, y), alpha, opacity, c);
    // A pixel that the clip or a low alpha leaves untouched still counts as handled; false is kept
    // for positions outside the target.
    if (m != kMixNone)
        put(pixels[(size_t)y * (size_t)t.width + (size_t)x], colour, m, c);
    return true;
}

template <class P, class C, class Put>
bool Span(cRasterDrawTarget& t, P* pixels, float opacity, i32 x, i32 y, i32 length, C colour, Put put)
{
    // Checked before the bounds, so an empty span succeeds even on a row outside the target.
    if (length == 0)
        return true;
    i32 start, len;
    if (!ClipSpan(t, x, y, length, start, len))
        return false;
    if (len <= 0)
        return true;
    // Widened before multiplying, since row times width may not fit in i32.
    P* row = pixels + (size_t)y * (size_t)t.width;
    // This path writes the colour as given, without Put, so the caller must already have made its
    // alpha opaque.
    if (!t.HasClip() && opacity >= 1.0f) {
        for (i32 i = start, end = start + len; i < end; ++i)
            row[i] = colour;
        return true;
    }
    // Coverage is asked for at each column, since a clip edge may cross the row.
    for (i32 i = start, end = start + len; i < end; ++i) {
        u32 c = 0;
        eMix m = SpanCoverage(t.ClipCoverage(i, y), opacity, c);
        if (m != kMixNone)
            put(row[i], colour, m, c);
    }
    return true;
}

bool ClipHasItems(const cClipControl* clip)
{
    // A clip control with nothing pushed and no base counts as no clip, which keeps Span on its
    // direct path.
    return clip && clip->HasItems();
}

u32 ClipAt(const cClipControl* clip, i32 x, i32 y)
{
    return clip ? clip->CoverageAt(x, y) : 0xFFFFFFFFu;
}

} // namespace

// ---- 8-bit ----

cRasterDrawTarget8::cRasterDrawTarget8(u8* p, i32 w, i32 h, cClipControl* c) : opacity(1.0f), pixels(0), clip(c)
{
    // Size and buffer are set together or not at all. Otherwise the target stays 0 x 0, and the
    // bounds checks turn down each pixel before the null buffer is touched.
    if (w > 0 && h > 0 && p) {
        width = w;
        height = h;
        pixels = p;
    }
}

bool cRasterDrawTarget8::HasClip() const
{
    return ClipHasItems(clip);
}
u32 cRasterDrawTarget8::ClipCoverage(i32 x, i32 y) const
{
    return ClipAt(clip, x, y);
}

bool cRasterDrawTarget8::BlendPixel8(i32 x, i32 y, u8 value, float alpha)
{
    return Blend(*this, pixels, opacity, x, y, value, alpha, Put8);
}
bool cRasterDrawTarget8::BlendPixel32(i32 x, i32 y, u32 colour, float alpha)
{
    // Pure blue 0xFF0000FF becomes gray 29 (0.114 x 255 = 29.07, truncated).
    return BlendPixel8(x, y, Color32ToGray8(colour), alpha);
}
bool cRasterDrawTarget8::BlendPixel64(i32 x, i32 y, u64 colour, float alpha)
{
    return BlendPixel8(x, y, Color64ToGray8(colour), alpha);
}
bool cRasterDrawTarget8::FillSpan8(i32 x, i32 y, i32 length, u8 value)
{
    return Span(*this, pixels, opacity, x, y, length, value, Put8);
}
bool cRasterDrawTarget8::FillSpan32(i32 x, i32 y, i32 length, u32 colour)
{
    return FillSpan8(x, y, length, Color32ToGray8(colour));
}
bool cRasterDrawTarget8::FillSpan64(i32 x, i32 y, i32 length, u64 colour)
{
    return FillSpan8(x, y, length, Color64ToGray8(colour));
}

// ---- 32-bit ----

cRasterDrawTarget32::cRasterDrawTarget32(u32* p, i32 w, i32 h, cClipControl* c) : opacity(1.0f), pixels(0), clip(c)
{
    if (w > 0 && h > 0 && p) {
        width = w;
        height = h;
        pixels = p;
    }
}

bool cRasterDrawTarget32::HasClip() const
{
    return ClipHasItems(clip);
}
u32 cRasterDrawTarget32::ClipCoverage(i32 x, i32 y) const
{
    return ClipAt(clip, x, y);
}

bool cRasterDrawTarget32::BlendPixel8(i32 x, i32 y, u8 value, float alpha)
{
    return BlendPixel32(x, y, Gray8ToColor32(value), alpha);
}
bool cRasterDrawTarget32::BlendPixel32(i32 x, i32 y, u32 colour, float alpha)
{
    // The colour goes in without forced alpha, unlike in FillSpan32, because Blend writes only
    // through Put32.
    return Blend(*this, pixels, opacity, x, y, colour, alpha, Put32);
}
bool cRasterDrawTarget32::BlendPixel64(i32 x, i32 y, u64 colour, float alpha)
{
    return BlendPixel32(x, y, Color64ToColor32(colour), alpha);
}
bool cRasterDrawTarget32::FillSpan8(i32 x, i32 y, i32 length, u8 value)
{
    return FillSpan32(x, y, length, Gray8ToColor32(value));
}
bool cRasterDrawTarget32::FillSpan32(i32 x, i32 y, i32 length, u32 colour)
{
    // Span may store this value directly, so alpha is set here: 0x00112233 is written as
    // 0xFF112233.
    return Span(*this, pixels, opacity, x, y, length, colour | kColour32AlphaMask, Put32);
}
bool cRasterDrawTarget32::FillSpan64(i32 x, i32 y, i32 length, u64 colour)
{
    return FillSpan32(x, y, length, Color64ToColor32(colour));
}

// ---- 64-bit ----

cRasterDrawTarget64::cRasterDrawTarget64(u64* p, i32 w, i32 h, cClipControl* c) : opacity(1.0f), pixels(0), clip(c)
{
    if (w > 0 && h > 0 && p) {
        width = w;
        height = h;
        pixels = p;
    }
}

bool cRasterDrawTarget64::HasClip() const
{
    return ClipHasItems(clip);
}
u32 cRasterDrawTarget64::ClipCoverage(i32 x, i32 y) const
{
    return ClipAt(clip, x, y);
}

bool cRasterDrawTarget64::BlendPixel8(i32 x, i32 y, u8 value, float alpha)
{
    return BlendPixel64(x, y, Gray8ToColor64(value), alpha);
}
bool cRasterDrawTarget64::BlendPixel32(i32 x, i32 y, u32 colour, float alpha)
{
    return BlendPixel64(x, y, Color32ToColor64(colour), alpha);
}
bool cRasterDrawTarget64::BlendPixel64(i32 x, i32 y, u64 colour, float alpha)
{
    return Blend(*this, pixels, opacity, x, y, colour, alpha, Put64);
}
bool cRasterDrawTarget64::FillSpan8(i32 x, i32 y, i32 length, u8 value)
{
    return FillSpan64(x, y, length, Gray8ToColor64(value));
}
bool cRasterDrawTarget64::FillSpan32(i32 x, i32 y, i32 length, u32 colour)
{
    // A colour with alpha 0 is still zero there after widening; FillSpan64 makes it opaque.
    return FillSpan64(x, y, length, Color32ToColor64(colour));
}
bool cRasterDrawTarget64::FillSpan64(i32 x, i32 y, i32 length, u64 colour)
{
    // Sets bits 48 to 63 for the same direct store as in the 32-bit target.
    return Span(*this, pixels, opacity, x, y, length, colour | kColour64AlphaMask, Put64);
}
