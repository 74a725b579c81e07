// The pen dot, line and curve members of one colour depth, by the depth's
// traits, for the drawing families built on them. Private to the raster
// library.
#ifndef KV_RASTER_PATH_PENMEMBERS_H
#define KV_RASTER_PATH_PENMEMBERS_H

#include "raster/path/curve.h"
#include "raster/path/pendepth.h"
#include "raster/path/pen.h"

template <class D>
struct sPenMembers;

#define KV_PEN_MEMBERS(DEPTH, N) \
    template <> \
    struct sPenMembers<DEPTH> { \
        typedef DEPTH::Colour Colour; \
        static bool Dot(cRasterDrawTarget* t, Colour c, bool solid, double x, double y, float size) \
        { \
            return DrawPenDot##N(t, c, solid, x, y, size); \
        } \
        static bool Line(cRasterDrawTarget* t, Colour c, bool solid, cRasterColourSource* s, \
                         cPointsCollectionProvider* k, float x0, float y0, float x1, float y1, float w) \
        { \
            return DrawLine##N(t, c, solid, s, k, x0, y0, x1, y1, w); \
        } \
        static bool Curve(cRasterDrawTarget* t, const PathPoint* p, i32 n, Colour c, bool solid, \
                          cRasterColourSource* s, cPointsCollectionProvider* k, float w) \
        { \
            return DrawBezier##N(t, p, n, c, solid, s, k, w); \
        } \
    };

KV_PEN_MEMBERS(sDepth8, 8)
KV_PEN_MEMBERS(sDepth32, 32)
KV_PEN_MEMBERS(sDepth64, 64)

#undef KV_PEN_MEMBERS

#endif
