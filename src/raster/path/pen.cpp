/*
 * Draws single pen dabs and straight lines at three pixel depths. The public functions choose a
 * depth record, and the templates let WithPen select direct or virtual pixel access before running
 * PenDotOn or LineOn with it.
 */
#include "pen.h"

#include "raster/path/pendraw.h"

namespace {

using namespace pendraw;

template <class D>
bool PenDot(cRasterDrawTarget* t, typename D::Colour colour, bool solid, double x, double y, float size)
{
    // A missing target counts as success for a dot, unlike for a line, which answers false.
    if (!t)
        return true;
    // With no colour source, a native target without clip items gets the open pen, which skips
    // clip lookups.
    return WithPen<D>(t, nullptr, [&](const auto& ops) {
        // PenDotOn returns nothing, so a dot it skips, such as one out of bounds, still answers
        // true.
        PenDotOn<D>(ops, colour, solid, x, y, size);
        return true;
    });
}

template <class D>
bool Line(cRasterDrawTarget* t, typename D::Colour colour, bool solid, cRasterColourSource* source,
          cPointsCollectionProvider* collector, float x0, float y0, float x1, float y1, float width)
{
    if (!t)
        return false;
    // WithPen needs the source too: its callbacks may change the clip, so its presence rules out
    // the open pen.
    return WithPen<D>(t, source, [&](const auto& ops) {
        return LineOn<D>(ops, colour, solid, source, collector, x0, y0, x1, y1, width);
    });
}

} // namespace

bool DrawPenDot8(cRasterDrawTarget* t, u8 value, bool solid, double x, double y, float size)
{
    return PenDot<sDepth8>(t, value, solid, x, y, size);
}
bool DrawPenDot32(cRasterDrawTarget* t, u32 colour, bool solid, double x, double y, float size)
{
    return PenDot<sDepth32>(t, colour, solid, x, y, size);
}
bool DrawPenDot64(cRasterDrawTarget* t, u64 colour, bool solid, double x, double y, float size)
{
    return PenDot<sDepth64>(t, colour, solid, x, y, size);
}

bool DrawLine8(cRasterDrawTarget* t, u8 value, bool solid, cRasterColourSource* source,
               cPointsCollectionProvider* collector, float x0, float y0, float x1, float y1, float width)
{
    return Line<sDepth8>(t, value, solid, source, collector, x0, y0, x1, y1, width);
}
bool DrawLine32(cRasterDrawTarget* t, u32 colour, bool solid, cRasterColourSource* source,
                cPointsCollectionProvider* collector, float x0, float y0, float x1, float y1, float width)
{
    return Line<sDepth32>(t, colour, solid, source, collector, x0, y0, x1, y1, width);
}
bool DrawLine64(cRasterDrawTarget* t, u64 colour, bool solid, cRasterColourSource* source,
                cPointsCollectionProvider* collector, float x0, float y0, float x1, float y1, float width)
{
    return Line<sDepth64>(t, colour, solid, source, collector, x0, y0, x1, y1, width);
}
