// Path stroking. Thin strokes are drawn directly with the pen's lines and
// curves; wide strokes become filled outlines: the two edges, half the
// width to either side of the path, are drawn into two points collectors,
// bridged by joins, closed by caps or a closing join, and filled under
// the non-zero rule. Strokes may be dashed.
#ifndef KV_RASTER_STROKE_STROKE_H
#define KV_RASTER_STROKE_STROKE_H

#include "raster/drawtarget.h"
#include "raster/matrix.h"
#include "raster/path/pathpoint.h"

// The widest stroke drawn directly by an anti-aliased pen; solid pens
// reach up to kPenMaxSolid.
static const float kStrokeMinWidth = 0.1f;
// A dash pattern whose lengths add up to less than this, in pixels, draws
// the stroke undashed.
static const float kDashMinPeriod = 0.01f;
static const float kDefaultMiterLimit = 10.0f;

// Butt caps, miter joins (limit 10), the anti-aliased pen, no dashes.
bool StrokePathByFormat(cRasterDrawTarget* target, const PathPoint* points, i32 count, u64 colour, i32 format,
                        float width);

// False without points or target, for a count of 0, a malformed path (an
// invalid type, a curve missing its further points), a coordinate or width
// that is not finite or lies beyond kRasterCoordLimit, or a failing thin
// line or curve. A dash pattern is used when its index lies within it and
// its lengths are finite, not negative and add up, scaled, to at least
// kDashMinPeriod; otherwise the stroke is undashed.
bool StrokePath8(const PathPoint* points, i32 count, cRasterDrawTarget* target, u8 value, i32 capStyle, i32 joinStyle,
                 bool solid, const sDashPattern* dash, cRasterColourSource* source, float width, float miterLimit);
bool StrokePath32(const PathPoint* points, i32 count, cRasterDrawTarget* target, u32 colour, i32 capStyle,
                  i32 joinStyle, bool solid, const sDashPattern* dash, cRasterColourSource* source, float width,
                  float miterLimit);
bool StrokePath64(const PathPoint* points, i32 count, cRasterDrawTarget* target, u64 colour, i32 capStyle,
                  i32 joinStyle, bool solid, const sDashPattern* dash, cRasterColourSource* source, float width,
                  float miterLimit);

#endif
