// What a mask drawn by area averaging does to each pixel of its rectangle,
// worked out once: laid onto a 32-bit target of the library without a
// clip at full opacity, it gives the pixels DrawMask32 gives, in any
// colour and at any corner, without averaging the mask again. Text draws
// each glyph at a few places per size, so its coverage is kept.
#ifndef KV_RASTER_IMAGE_MASKCOVERAGE_H
#define KV_RASTER_IMAGE_MASKCOVERAGE_H

#include "base/buffers"
#include "raster/drawtarget.h"
#include "raster/image/maskdraw.h"

class cMaskCoverage {
public:
    cMaskCoverage() : cols(0), rows(0) {}

    // The coverage of a mask at a place (PlaceMaskScaled); false when the
    // place is not one the scaled drawer draws or memory runs out.
    bool Make(const u8* mask, const sMaskScaledPlace& place);
    // Draws it with its rectangle's corner at (x0, y0) in colour (as
    // DrawMask32 takes it); false, with nothing drawn, when the target is
    // not exactly a cRasterDrawTarget32 or has a clip or less than full
    // opacity, where the caller draws with DrawMask32.
    bool Draw32(cRasterDrawTarget* target, i64 x0, i64 y0, u32 colour) const;
    // The memory it holds, in bytes.
    u64 Size() const { return (u64)(coverage.count + leave.count + spans.count) * 4; }

    cMaskCoverage(const cMaskCoverage&) = delete;
    cMaskCoverage& operator=(const cMaskCoverage&) = delete;

private:
    i64 cols, rows;
    // Per pixel its coverage four times over and whether it is left; per
    // row the columns that change a pixel.
    _typebuf<u32> coverage;
    _typebuf<u32> leave;
    _typebuf<i32> spans;
};

// Whether a target takes coverage laid on it (Draw32 answers true).
bool TakesMaskCoverage32(const cRasterDrawTarget* target);

#endif
