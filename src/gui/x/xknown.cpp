/*
 * Remembers up to kFills solid rectangles painted on a drawable, so that a later read of those
 * pixels can be answered without asking the server. SetClip comes first, because Filled records
 * nothing while the clip is unknown. Touch then drops the rectangles that other drawing reaches,
 * and FillUnder searches the rest for Read. Clear ends the painting and also talks to the GC noted
 * by NoteExposuresOff, so that GC and its display must still exist then, and likewise in the
 * destructor.
 */
#include "xknown.h"

namespace {

bool Overlap(i64 ax, i64 ay, i64 aw, i64 ah, i64 bx, i64 by, i64 bw, i64 bh)
{
    // Strict comparisons: rectangles that merely share an edge do not overlap.
    return ax < bx + bw && bx < ax + aw && ay < by + bh && by < ay + ah;
}

} // namespace

u32 ShownPixelOfColour(const sXPixelFormat& f, u32 colour)
{
    // Runs before the palette is read, since on a palette screen this call may allocate a cell for
    // the colour and update its palette entry.
    const unsigned long p = ColourToPixel(f, colour);
    if (!f.valid)
        return 0xFF000000u;
    if (!f.trueColour)
        return 0xFF000000u | f.palette[p & 0xFF];
    const u32 r = f.decode[0][(p & f.mask[0]) >> f.shift[0]];
    const u32 g = f.decode[1][(p & f.mask[1]) >> f.shift[1]];
    const u32 b = f.decode[2][(p & f.mask[2]) >> f.shift[2]];
    return 0xFF000000u | r << 16 | g << 8 | b;
}

cXKnownContent::cXKnownContent() : count(0), clip(0), clipBox{0, 0, 0, 0}, exposureDisplay(0), exposureGC(0) {}

cXKnownContent::~cXKnownContent()
{
    Clear();
}

void cXKnownContent::NoteExposuresOff(Display* display, GC gc)
{
    exposureDisplay = display;
    exposureGC = gc;
}

void cXKnownContent::RestoreExposures()
{
    if (exposureGC && exposureDisplay)
        XSetGraphicsExposures(exposureDisplay, exposureGC, True);
    exposureDisplay = 0;
    exposureGC = 0;
}

void cXKnownContent::Clear()
{
    RestoreExposures();
    count = 0;
    if (clip)
        XDestroyRegion(clip);
    clip = 0;
}

void cXKnownContent::SetClip(Region region)
{
    if (clip)
        XDestroyRegion(clip);
    // The recorded fills stay, as they describe pixels already drawn and not the clip. clipBox has
    // meaning only while clip is set.
    clip = 0;
    if (!region)
        return;
    clip = XCreateRegion();
    if (clip) {
        XUnionRegion(region, clip, clip);
        XClipBox(clip, &clipBox);
    }
}

bool cXKnownContent::ClipIs(Region region) const
{
    return clip && region && XEqualRegion(clip, region);
}

void cXKnownContent::Touch(i64 x, i64 y, i64 w, i64 h)
{
    i32 kept = 0;
    // A rectangle that is only partly touched is dropped whole, not trimmed; the survivors move
    // down in order, oldest first.
    for (i32 i = 0; i < count; ++i)
        if (!Overlap(fills[i].x, fills[i].y, fills[i].w, fills[i].h, x, y, w, h))
            fills[kept++] = fills[i];
    count = kept;
}

void cXKnownContent::Filled(i64 x, i64 y, i64 w, i64 h, u32 colour)
{
    // Regions hold 16-bit coordinates, so larger values are turned away before the casts. A fill
    // that the clip cuts is not recorded, because some of its pixels never changed.
    if (!clip || w <= 0 || h <= 0 || x < -32768 || y < -32768 || x + w > 32767 || y + h > 32767 ||
        XRectInRegion(clip, (int)x, (int)y, (unsigned)w, (unsigned)h) != RectangleIn)
        return;
    // When the table is full the oldest fill gives way, which costs at most a later round trip.
    if (count == kFills) {
        for (i32 i = 1; i < count; ++i)
            fills[i - 1] = fills[i];
        --count;
    }
    fills[count++] = {x, y, w, h, colour};
}

bool cXKnownContent::FillUnder(i64 x, i64 y, i64 w, i64 h, bool inClip, u32& colour) const
{
    if (w <= 0 || h <= 0)
        return false;
    if (inClip && clip) {
        // What lies outside the clip's bounds is never put.
        const i64 x1 = x + w < clipBox.x + (i64)clipBox.width ? x + w : clipBox.x + (i64)clipBox.width;
        const i64 y1 = y + h < clipBox.y + (i64)clipBox.height ? y + h : clipBox.y + (i64)clipBox.height;
        // With a clip box {10, 10, 20, 20}, a request {0, 0, 40, 15} ends at x1 = 30, y1 = 15 and
        // shrinks to {10, 10, 20, 5}.
        x = x > clipBox.x ? x : clipBox.x;
        y = y > clipBox.y ? y : clipBox.y;
        w = x1 - x;
        h = y1 - y;
        if (w <= 0 || h <= 0)
            return false;
    }
    // Newest first: where fills lie on top of each other, the last one painted gives the visible
    // colour.
    for (i32 i = count - 1; i >= 0; --i) {
        const sFill& f = fills[i];
        if (x >= f.x && y >= f.y && x + w <= f.x + f.w && y + h <= f.y + f.h) {
            colour = f.colour;
            return true;
        }
    }
    return false;
}

bool cXKnownContent::Read(const sXPixelFormat& format, i64 x, i64 y, i64 w, i64 h, bool inClip, cPicture& out) const
{
    u32 colour = 0;
    // The picture has the full requested size even when inClip let only the clipped part be
    // covered.
    return FillUnder(x, y, w, h, inClip, colour) &&
           out.CreateFilled(ShownPixelOfColour(format, colour), (i32)w, (i32)h);
}
