// Path filling: a path's outline is drawn with an anti-aliased pen one
// pixel wide while its positions are recorded into a points collector,
// and the recorded polygon is scan-converted on a grid of twice the
// target's resolution and its inside painted with whole-pixel spans. The
// inside is hard-edged; the soft rim comes from the outline's pen dots.
// The work follows what can reach the target: pieces of lines and curves
// farther than 512 pixels outside it are walked as their chords, and
// polygon edges farther than 256 pixels outside without stepping.
#ifndef KV_RASTER_PATH_SCANFILL_H
#define KV_RASTER_PATH_SCANFILL_H

#include "raster/drawtarget.h"
#include "raster/path/pathpoint.h"
#include "raster/path/pointscollector.h"

// Fill rules: 0 non-zero winding, any other value even-odd.
enum {
    kFillNonZero = 0,
    kFillEvenOdd = 1,
};

// Depth budget for crossings kept in a tree. The filler keeps its own in a
// sorted array, which needs none; the name stays for callers.
enum { kCrossingMapBudget = 1024 };

// The colour's depth by its pixel-format code. The rule is even-odd unless
// the caller names another (outline fonts ask for non-zero winding).
bool FillPathByFormat(cRasterDrawTarget* target, const PathPoint* points, i32 count, u64 colour, i32 format,
                      i32 fillRule = kFillEvenOdd);

// False without points or target, for a count of 0, an invalid point type,
// a curve missing its further points, a coordinate that is not finite or
// lies beyond kRasterCoordLimit, or a failing line or curve drawing (what
// was drawn of the outline then stays).
bool FillPath8(const PathPoint* points, i32 count, cRasterDrawTarget* target, i32 fillRule, u8 value,
               cRasterColourSource* source);
bool FillPath32(const PathPoint* points, i32 count, cRasterDrawTarget* target, i32 fillRule, u32 colour,
                cRasterColourSource* source);
bool FillPath64(const PathPoint* points, i32 count, cRasterDrawTarget* target, i32 fillRule, u64 colour,
                cRasterColourSource* source);

// Scan-converts the collected polygon (only read). False when a recorded
// position lies beyond kRasterCoordLimit or a crossing cannot be stored.
bool FillPolygon8(cRasterDrawTarget* target, cPointsCollectionProvider* collector, i32 fillRule, u8 value,
                  cRasterColourSource* source);
bool FillPolygon32(cRasterDrawTarget* target, cPointsCollectionProvider* collector, i32 fillRule, u32 colour,
                   cRasterColourSource* source);
bool FillPolygon64(cRasterDrawTarget* target, cPointsCollectionProvider* collector, i32 fillRule, u64 colour,
                   cRasterColourSource* source);

#endif
