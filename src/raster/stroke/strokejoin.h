// The pieces that shape a wide stroke's outline: the join where one
// segment meets the next (miter, round or bevel on the outer side, a solid
// line closing the inner side) and the caps that end a run (butt, round or
// square) and join its two edges into one closed outline.
#ifndef KV_RASTER_STROKE_STROKEJOIN_H
#define KV_RASTER_STROKE_STROKEJOIN_H

#include "raster/drawtarget.h"
#include "raster/path/pathpoint.h"
#include "raster/path/pointscollector.h"

// Cap styles; any other value is a butt cap.
enum {
    kCapButt = 0,
    kCapRound = 1,
    kCapSquare = 2,
};

// Join styles; any other value draws only the inner side.
enum {
    kJoinMiter = 0,
    kJoinRound = 1,
    kJoinBevel = 2,
};

// a: the next segment's direction, b: the previous one's; (px, py) the
// joint; the next starts are where the next segment's edges begin.
void StrokeJoin8(cRasterDrawTarget* target, i32 style, cPointsCollectionProvider* left,
                 cPointsCollectionProvider* right, u8 value, cRasterColourSource* source, float ax, float ay, float bx,
                 float by, float px, float py, float miterLimit, float width, float nextLeftX, float nextLeftY,
                 float nextRightX, float nextRightY);
void StrokeJoin32(cRasterDrawTarget* target, i32 style, cPointsCollectionProvider* left,
                  cPointsCollectionProvider* right, u32 colour, cRasterColourSource* source, float ax, float ay,
                  float bx, float by, float px, float py, float miterLimit, float width, float nextLeftX,
                  float nextLeftY, float nextRightX, float nextRightY);
void StrokeJoin64(cRasterDrawTarget* target, i32 style, cPointsCollectionProvider* left,
                  cPointsCollectionProvider* right, u64 colour, cRasterColourSource* source, float ax, float ay,
                  float bx, float by, float px, float py, float miterLimit, float width, float nextLeftX,
                  float nextLeftY, float nextRightX, float nextRightY);

// Draws the end cap into the left edge, appends the right edge to it
// reversed and draws the start cap: the left edge then holds the outline.
void StrokeCaps8(cRasterDrawTarget* target, i32 style, cPointsCollectionProvider* left,
                 cPointsCollectionProvider* right, u8 value, cRasterColourSource* source, double dx0, double dy0,
                 double dx1, double dy1, float width);
void StrokeCaps32(cRasterDrawTarget* target, i32 style, cPointsCollectionProvider* left,
                  cPointsCollectionProvider* right, u32 colour, cRasterColourSource* source, double dx0, double dy0,
                  double dx1, double dy1, float width);
void StrokeCaps64(cRasterDrawTarget* target, i32 style, cPointsCollectionProvider* left,
                  cPointsCollectionProvider* right, u64 colour, cRasterColourSource* source, double dx0, double dy0,
                  double dx1, double dy1, float width);

#endif
