// Coverage masks blended straight into the library's own draw targets,
// unscaled or stretched by area averaging: the pixels that the mask
// drawers would otherwise blend one by one through the target's virtual
// operations, with the same arithmetic, a row at a time. Private to the
// raster library.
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

// A mask stretched by area averaging, laid out as the scaled mask drawer
// lays it out: target column x0 + c averages the source columns from
// xs0 + c x kx (the positions accumulated) to kx further on, target row
// y0 + r the source rows from ys0 + r x ky; columns 0 .. ncols and rows
// 0 .. nrows are drawn, cut at the target's edges and where the mask
// ends. The mask is read mirrored as asked.
struct sScaledMaskBlit {
    const u8* mask;
    i32 width;
    i32 height;
    i64 x0, y0;
    i64 ncols, nrows;
    double kx, ky;
    double xs0, ys0;
    bool mirrorH, mirrorV;
};

// Draws the mask in colour (depth by pixel-format code, converted as for
// BlitMaskToLibraryTarget), every pixel blended once with the alpha that
// the drawer's column-by-column walk would hand to the target's blend.
// False, with nothing drawn, when the target is not exactly one of
// cRasterDrawTarget8/32/64, the format is unknown or the working memory
// cannot be had.
bool BlitScaledMaskToLibraryTarget(cRasterDrawTarget* target, const sScaledMaskBlit& blit, u64 colour, i32 format);

// What BlitScaledMaskToLibraryTarget does to each pixel of the blit's
// rectangle (columns 0 .. ncols, rows 0 .. nrows from x0, y0) on a target
// without a clip at full opacity, which is the same whatever the colour
// and the target's size: kMaskCoverageLeave, or a blend at the coverage in
// the low byte (255 stores the colour). effects gets (ncols + 1) x
// (nrows + 1) values, rows top first. False when memory runs out.
enum : u16 { kMaskCoverageLeave = 0x100 };
bool ScaledMaskCoverage(const sScaledMaskBlit& blit, u16* effects);

// Such effects ready to be laid onto 32-bit pixels: per pixel its
// coverage in each of four bytes and a word of all ones where it is left,
// and per row the first and one past the last column that changes a pixel.
struct sCoverageQuads {
    const u32* coverage;
    const u32* leave;
    const i32* spans;
    i64 cols, rows;
};

// Lays such effects onto a 32-bit target at (x0, y0) in colour, the parts
// off the target left out: the pixels the blit would give. The caller
// makes sure that the target is a cRasterDrawTarget32 without a clip at
// full opacity.
void BlitCoverageToTarget32(cRasterDrawTarget32& target, const sCoverageQuads& quads, i64 x0, i64 y0, u32 colour);

#endif
