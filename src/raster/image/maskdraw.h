// Putting a block of pixels into a draw target through a 2x3 matrix: a
// coverage mask painted in one colour, or a picture with its own colours.
// A matrix that only scales, mirrors and translates resamples the source
// to its destination size; one that rotates or shears transforms it by
// inverse mapping first. Pictures here are plain pixel arrays, rows top to
// bottom (or bottom to top with the bottom-up flag), width pixels a row.
#ifndef KV_RASTER_IMAGE_MASKDRAW_H
#define KV_RASTER_IMAGE_MASKDRAW_H

#include "raster/drawtarget.h"
#include "raster/matrix.h"

// Mask byte and picture alpha to blend fraction.
static const float kAlpha8Factor = 0.0039216f;
static const float kAlpha16Factor = 0.000015259f;
static const float kAlphaByFormatFactor = 0.003921f;
// A mask scaled below this size in either direction is not drawn.
static const float kMaskMinScale = 0.05f;

// The mask at position (x, y) of the matrix's source space (no matrix: the
// identity). False for bad arguments, a position or matrix that is not
// finite or maps beyond kRasterCoordLimit, or a failed transformation.
bool DrawMask8(cRasterDrawTarget* target, const u8* mask, i32 width, i32 height, u8 value, bool bottomUp,
               const sMatrix2x3* matrix, float x, float y);
bool DrawMask32(cRasterDrawTarget* target, const u8* mask, i32 width, i32 height, u32 colour, bool bottomUp,
                const sMatrix2x3* matrix, float x, float y);
bool DrawMask64(cRasterDrawTarget* target, const u8* mask, i32 width, i32 height, u64 colour, bool bottomUp,
                const sMatrix2x3* matrix, float x, float y);

// A picture blended with its own alpha (8-bit pictures are opaque).
bool DrawImage8(cRasterDrawTarget* target, const u8* pixels, i32 width, i32 height, bool bottomUp,
                const sMatrix2x3* matrix, float x, float y);
bool DrawImage32(cRasterDrawTarget* target, const u32* pixels, i32 width, i32 height, bool bottomUp,
                 const sMatrix2x3* matrix, float x, float y);
bool DrawImage64(cRasterDrawTarget* target, const u64* pixels, i32 width, i32 height, bool bottomUp,
                 const sMatrix2x3* matrix, float x, float y);

// An untransformed mask at a whole-pixel position, the colour's depth
// given by a pixel-format code; an unknown code draws nothing.
bool DrawMaskByFormat(cRasterDrawTarget* target, const u8* mask, i32 width, i32 height, i32 x, i32 y, u64 colour,
                      i32 format);

// Where the mask drawers put a mask that they draw by area averaging (an
// axis-aligned matrix, the mask not at its own size on whole pixels): the
// target pixel of the rectangle's corner, the columns 0 .. ncols and rows
// 0 .. nrows from it, and where each reads the mask. Two draws with equal
// places other than x0, y0 give the same pixels relative to their corner.
struct sMaskScaledPlace {
    i32 width, height;
    i64 x0, y0;
    i64 ncols, nrows;
    double kx, ky, xs0, ys0;
    bool mirrorH, mirrorV;
};
// The place DrawMask8/32/64 (same arguments) draws the mask at; false when
// they would draw it another way or draw nothing.
bool PlaceMaskScaled(i32 width, i32 height, bool bottomUp, const sMatrix2x3* matrix, float x, float y,
                     sMaskScaledPlace& out);

// The whole mask stretched onto the rectangle (x, y, w, h) by area
// averaging. False for bad arguments, or a rectangle that is not finite,
// lies beyond kRasterCoordLimit or is thinner than kMaskMinScale.
bool DrawMaskScaled8(cRasterDrawTarget* target, const u8* mask, i32 width, i32 height, u8 value, bool mirrorH,
                     bool mirrorV, float x, float y, float w, float h);
bool DrawMaskScaled32(cRasterDrawTarget* target, const u8* mask, i32 width, i32 height, u32 colour, bool mirrorH,
                      bool mirrorV, float x, float y, float w, float h);
bool DrawMaskScaled64(cRasterDrawTarget* target, const u8* mask, i32 width, i32 height, u64 colour, bool mirrorH,
                      bool mirrorV, float x, float y, float w, float h);

#endif
