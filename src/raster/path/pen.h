// The pen: a square dab placed at a real position, anti-aliased (its area
// coverage of each pixel is the blend alpha, sizes up to 2) or solid
// (whole pixels, a 2 x 2 block from size 2), and straight lines drawn as a
// dab on every pixel step, optionally recording each dab's position into
// a points collector and asking a colour source for each dab's colour.
// Without a collector, the parts of a line that lie farther than the far
// margin (512 pixels) outside the target are not stepped through: no dab
// there reaches it.
#ifndef KV_RASTER_PATH_PEN_H
#define KV_RASTER_PATH_PEN_H

#include "raster/drawtarget.h"
#include "raster/path/pathpoint.h"
#include "raster/path/pointscollector.h"

// Widest pens the line drawing takes.
static const float kPenMaxAntiAliased = 2.05f;
static const float kPenMaxSolid = 3.0f; // not included
// Below this a width is drawn as a solid 1-pixel pen.
static const float kPenMinWidth = 0.05f;

// Always true; draws nothing without a target, outside its bounds, or at a
// position or size that is not a finite number.
bool DrawPenDot8(cRasterDrawTarget* target, u8 value, bool solid, double x, double y, float size);
bool DrawPenDot32(cRasterDrawTarget* target, u32 colour, bool solid, double x, double y, float size);
bool DrawPenDot64(cRasterDrawTarget* target, u64 colour, bool solid, double x, double y, float size);

// From (x0, y0) towards (x1, y1). False without a target, for a width the
// pen cannot draw, and for coordinates that are not finite or lie beyond
// kRasterCoordLimit.
bool DrawLine8(cRasterDrawTarget* target, u8 value, bool solid, cRasterColourSource* source,
               cPointsCollectionProvider* collector, float x0, float y0, float x1, float y1, float width);
bool DrawLine32(cRasterDrawTarget* target, u32 colour, bool solid, cRasterColourSource* source,
                cPointsCollectionProvider* collector, float x0, float y0, float x1, float y1, float width);
bool DrawLine64(cRasterDrawTarget* target, u64 colour, bool solid, cRasterColourSource* source,
                cPointsCollectionProvider* collector, float x0, float y0, float x1, float y1, float width);

#endif
