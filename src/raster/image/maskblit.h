// Unscaled coverage masks blended straight into the library's own draw
// targets: the pixels that the mask drawers would otherwise blend one by
// one through the target's virtual operations, with the same arithmetic,
// a row at a time. Private to the raster library.
#ifndef KV_RASTER_IMAGE_MASKBLIT_H
#define KV_RASTER_IMAGE_MASKBLIT_H

#include "raster/drawtarget.h"

// How a mask byte becomes a blend fraction.
enum eMaskAlphaRule {
    // byte x kAlpha8Factor, the clip coverage applied by the blend: the
    // mask drawers.
    kMaskAlphaDraw,
    // byte x clip coverage / 255 first, 255 as 1.0, else times
    // kAlphaByFormatFactor, then the blend's own clip coverage:
    // DrawMaskByFormat.
    kMaskAlphaByFormat,
};

// A mask at a whole-pixel position: mask column i of row j lands on target
// (x0 + i, y0 + j), read from the mask mirrored as asked. Only columns
// col0 .. col1 and rows row0 .. row1 (both included, mask coordinates)
// are drawn; the caller keeps them inside the target.
struct sMaskBlit {
    const u8* mask;
    i32 width;
    i32 height;
    i64 x0, y0;
    i64 col0, col1, row0, row1;
    bool mirrorH, mirrorV;
};

// Draws the mask in colour, whose depth is given by its pixel-format code
// and which is converted as the target's own blend of that depth converts
// it. False, with nothing drawn, when target is not exactly one of
// cRasterDrawTarget8/32/64 or the format is unknown.
bool BlitMaskToLibraryTarget(cRasterDrawTarget* target, const sMaskBlit& blit, u64 colour, i32 format,
                             eMaskAlphaRule rule);

#endif
