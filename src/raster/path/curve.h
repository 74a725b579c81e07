// Bezier curves of up to six control points drawn as a chain of pen dots
// at an adaptive parameter step, recording the positions drawn into a
// points collector; consecutive samples never lie two pixels apart.
// Without a collector, the pieces of a curve that lie farther than the far
// margin (512 pixels) outside the target are not sampled.
#ifndef KV_RASTER_PATH_CURVE_H
#define KV_RASTER_PATH_CURVE_H

#include "raster/drawtarget.h"
#include "raster/path/pathpoint.h"
#include "raster/path/pointscollector.h"

// points: the start point, the further control points and the end point
// (only x and y are read). False without a target or points, for n below 1
// or above 6, a width the pen cannot draw, or coordinates that are not
// finite or lie beyond kRasterCoordLimit.
bool DrawBezier8(cRasterDrawTarget* target, const PathPoint* points, i32 n, u8 value, bool solid,
                 cRasterColourSource* source, cPointsCollectionProvider* collector, float width);
bool DrawBezier32(cRasterDrawTarget* target, const PathPoint* points, i32 n, u32 colour, bool solid,
                  cRasterColourSource* source, cPointsCollectionProvider* collector, float width);
bool DrawBezier64(cRasterDrawTarget* target, const PathPoint* points, i32 n, u64 colour, bool solid,
                  cRasterColourSource* source, cPointsCollectionProvider* collector, float width);

#endif
