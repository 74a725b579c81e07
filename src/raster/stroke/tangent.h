// Curve geometry for the stroker: the tangent of a Bezier curve at a
// parameter, the two points at a distance on either side of the curve
// along its normal, and the control-polygon length of bare pairs. The
// evaluation operations themselves come with raster/path/pathpoint.h.
#ifndef KV_RASTER_STROKE_TANGENT_H
#define KV_RASTER_STROKE_TANGENT_H

#include "raster/path/pathpoint.h"

double ControlPolygonLengthXY(const sPointF* points, i32 n);

// The derivative of the curve of n control points (2 to 6) at t, not a
// unit vector.
bool BezierTangentXY(const sPointF* points, i32 n, float& dx, float& dy, double t);
bool BezierTangentPath(const PathPoint* points, i32 n, float& dx, float& dy, double t);

// The curve point at t moved by distance along the normal to either side:
// left on the side reached by turning the tangent from the x axis towards
// the y axis. A zero tangent gives the curve point twice.
bool BezierOffsetXY(const sPointF* points, i32 n, sPointF& left, sPointF& right, double t, double distance);
bool BezierOffsetPath(const PathPoint* points, i32 n, sPointF& left, sPointF& right, double t, double distance);

#endif
