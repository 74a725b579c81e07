// The vocabulary of path drawing: the path-point record in which callers
// hand over outlines, the optional per-pixel colour source, and Bezier
// evaluation of up to six control points.
#ifndef KV_RASTER_PATH_PATHPOINT_H
#define KV_RASTER_PATH_PATHPOINT_H

#include "base/types.h"

// Point types. A curve of degree d is d points of type d + 1 (control
// points, then the end point) after the current point.
enum {
    kPathMoveTo = 1,
    kPathLineTo = 2,
    kPathQuadratic = 3,
    kPathCubic = 4,
    kPathQuartic = 5,
    kPathQuintic = 6,
};

// The most control points a curve has (a quintic).
enum { kBezierMaxPoints = 6 };

struct PathPoint {
    float x;
    float y;
    u8 type;
};

// A point as a bare pair.
struct sPointF {
    float x;
    float y;
};

// Asked for the colour of each pixel instead of the operation's colour;
// false leaves the pixel alone.
class cRasterColourSource {
public:
    virtual bool GetColour8(i32 x, i32 y, u8& value) = 0;
    virtual bool GetColour32(i32 x, i32 y, u32& colour) = 0;
    virtual bool GetColour64(i32 x, i32 y, u64& colour) = 0;
    virtual ~cRasterColourSource() {}
};

// The curve of n control points (1 to 6) at t in [0, 1]; false, with the
// outputs untouched, for anything else.
bool EvalBezierXY(const sPointF* points, i32 n, float& x, float& y, double t);
bool EvalBezierPath(const PathPoint* points, i32 n, float& x, float& y, double t);
bool EvalBezierXYD(const sPointF* points, i32 n, double& x, double& y, double t);
bool EvalBezierPathD(const PathPoint* points, i32 n, double& x, double& y, double t);

// Length of the polyline through the n points.
double ControlPolygonLength(const PathPoint* points, i32 n);

#endif
