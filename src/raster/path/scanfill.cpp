#include "scanfill.h"

#include "base/avltree.h"
#include "raster/path/penmembers.h"
#include "raster/rastermath.h"

namespace {

struct sCrossingTag : sAvlTag<i32> {};
typedef _avltree<sKeyI32x2, sCrossingTag> tCrossings;

// A coordinate on the doubled grid, rounded halves away from zero.
inline i32 Doubled(float v) { return RoundHalfAway(F32(v * 2.0f)); }

// Collects the crossings of a polygon's edges with the doubled rows.
class cCrossingWalk {
public:
    tCrossings map;
    bool failed;

    cCrossingWalk(cPointsCollectionProvider* c, bool nonZero) : map(kCrossingMapBudget), failed(false), c_(c), nonZero_(nonZero) {}

    void Run()
    {
        sPointsIterator it;
        if (!c_->First(it))
            return;
        Start(it);
        for (;;) {
            if (failed)
                return;
            sCollectedPoint* q = it.point;
            if (!RasterCoordOk(q->x) || !RasterCoordOk(q->y)) {
                failed = true;
                return;
            }
            if (q->flag == kCollectMoveTo) {
                if (taken_)
                    Close();
                if (!c_->Next(it))
                    return;
                Start(it);
                continue;
            }
            Take(q);
            if (!c_->Next(it)) {
                Close();
                return;
            }
        }
    }

private:
    cPointsCollectionProvider* c_;
    bool nonZero_;
    // The sub-path being walked.
    i32 prevX_ = 0, prevY_ = 0;
    float prevFX_ = 0, prevFY_ = 0;
    i32 lastDir_ = 0;
    const sCollectedPoint* firstDirPoint_ = 0;
    sPointsIterator start_;
    bool taken_ = false;
    i32 firstX_ = 0, firstY_ = 0;

    void Record(i32 x, i32 y, i32 dir)
    {
        sKeyI32x2 key = {x, y};
        i32* v = map.FindOrInsert(key);
        if (!v) {
            failed = true;
            return;
        }
        if (nonZero_)
            *v += dir;
        else
            *v ^= 1;
    }

    void Start(const sPointsIterator& it)
    {
        const sCollectedPoint* p = it.point;
        prevFX_ = F32(p->x * 2.0f);
        prevFY_ = F32(p->y * 2.0f);
        prevX_ = Doubled(p->x);
        prevY_ = Doubled(p->y);
        lastDir_ = 0;
        firstDirPoint_ = 0;
        start_ = it;
        taken_ = false;
    }

    // The positions strictly between the previous position and (X, Y),
    // stepped by the larger of the two cell differences; a crossing for
    // every position that enters a new row other than the end row.
    void Subdivide(float X, float Y, i32 x, i32 y, i32 dir)
    {
        const i32 dx = x > prevX_ ? x - prevX_ : prevX_ - x, dy = y > prevY_ ? y - prevY_ : prevY_ - y;
        const i32 n = dx > dy ? dx : dy;
        const float sx = F32(F32(X - prevFX_) / (float)n), sy = F32(F32(Y - prevFY_) / (float)n);
        float fx = prevFX_, fy = prevFY_;
        i32 lx = prevX_, ly = prevY_;
        for (i32 k = 1; k < n && !failed; ++k) {
            fx = F32(fx + sx);
            fy = F32(fy + sy);
            const i32 rx = RoundHalfAway(fx), ry = RoundHalfAway(fy);
            if (rx == lx && ry == ly)
                continue;
            if (ry != ly && ry != y)
                Record(rx, ry, dir);
            lx = rx;
            ly = ry;
        }
    }

    void Take(const sCollectedPoint* q)
    {
        const float X = F32(q->x * 2.0f), Y = F32(q->y * 2.0f);
        const i32 x = Doubled(q->x), y = Doubled(q->y);
        if (!taken_) {
            firstX_ = x;
            firstY_ = y;
            taken_ = true;
        }
        if (x != prevX_ || y != prevY_) {
            const i32 dir = y < prevY_ ? -1 : 1;
            if (x - prevX_ > 1 || prevX_ - x > 1 || y - prevY_ > 1 || prevY_ - y > 1)
                Subdivide(X, Y, x, y, dir);
            if (y != prevY_) {
                if (dir == lastDir_)
                    Record(prevX_, prevY_, dir);
                if (lastDir_ == 0)
                    firstDirPoint_ = q;
                lastDir_ = dir;
            }
            prevX_ = x;
            prevY_ = y;
        }
        prevFX_ = X;
        prevFY_ = Y;
    }

    // The implicit closing edge, then the vertices at the sub-path's start,
    // which are decided once the direction of its last edge is known.
    void Close()
    {
        if (firstX_ - prevX_ > 1 || prevX_ - firstX_ > 1 || firstY_ - prevY_ > 1 || prevY_ - firstY_ > 1)
            Subdivide((float)firstX_, (float)firstY_, firstX_, firstY_, firstY_ < prevY_ ? -1 : 1);
        sPointsIterator w = start_;
        for (;;) {
            const sCollectedPoint* q = w.point;
            // A move-to starts the next sub-path; this one's points are done.
            if (q->flag == kCollectMoveTo && q != start_.point)
                return;
            const i32 qx = Doubled(q->x), qy = Doubled(q->y);
            if (qy != prevY_) {
                const i32 d = qy > prevY_ ? 1 : -1;
                if (d == lastDir_)
                    Record(prevX_, prevY_, d);
                else if (lastDir_ == 0)
                    return;
                else
                    lastDir_ = d;
            }
            if (q == firstDirPoint_ || failed)
                return;
            prevX_ = qx;
            prevY_ = qy;
            if (!c_->Next(w))
                return;
        }
    }
};

template <class D>
bool Polygon(cRasterDrawTarget* t, cPointsCollectionProvider* c, i32 rule, typename D::Colour colour,
             cRasterColourSource* source)
{
    if (!t || !c)
        return false;
    const bool nonZero = rule == kFillNonZero;
    cCrossingWalk walk(c, nonZero);
    walk.Run();
    if (walk.failed)
        return false;
    tCrossings& map = walk.map;
    for (tCrossings::Node* row = map.First(); row;) {
        const i32 y = row->key.y;
        tCrossings::Node* cur = row;
        i32 acc = cur->value;
        tCrossings::Node* next;
        for (next = tCrossings::Next(cur); next && next->key.y == y; next = tCrossings::Next(cur)) {
            if (acc != 0) {
                const i32 px = cur->key.x >> 1, py = y >> 1;
                const i32 len = (i32)(((i64)next->key.x - cur->key.x + 1) >> 1);
                if (!source) {
                    D::Span(t, px, py, len, colour);
                } else {
                    for (i32 k = 0; k < len; ++k) {
                        typename D::Colour cc = colour;
                        if (D::Source(source, px + k, py, cc))
                            D::Blend(t, px + k, py, cc, 1.0f);
                    }
                }
            }
            acc = nonZero ? acc + next->value : acc ^ next->value;
            cur = next;
        }
        row = next;
    }
    return true;
}

template <class D>
bool Path(const PathPoint* p, i32 count, cRasterDrawTarget* t, i32 rule, typename D::Colour colour,
          cRasterColourSource* source)
{
    if (count == 0 || !p || !t)
        return false;
    for (i32 i = 0; i < count; ++i)
        if (!RasterCoordOk(p[i].x) || !RasterCoordOk(p[i].y))
            return false;
    cLPointsCollector collector;
    float cx = 0, cy = 0;
    for (i32 i = 0; i < count;) {
        const u8 type = p[i].type;
        if (type == kPathMoveTo) {
            collector.AddPoint(kCollectMoveTo, p[i].x, p[i].y);
            cx = p[i].x;
            cy = p[i].y;
            ++i;
        } else if (type == kPathLineTo) {
            if (!sPenMembers<D>::Line(t, colour, false, source, &collector, cx, cy, p[i].x, p[i].y, 1.0f))
                return false;
            cx = p[i].x;
            cy = p[i].y;
            ++i;
        } else if (type >= kPathQuadratic && type <= kPathQuintic) {
            // A curve of degree type - 1: this point and type - 2 more of
            // the same type after the current point.
            const i32 more = type - 2;
            if ((i64)i + more >= count)
                return false;
            PathPoint ctrl[kBezierMaxPoints];
            ctrl[0].x = cx;
            ctrl[0].y = cy;
            ctrl[0].type = 0;
            for (i32 k = 0; k <= more; ++k) {
                if (p[i + k].type != type)
                    return false;
                ctrl[k + 1] = p[i + k];
            }
            if (!sPenMembers<D>::Curve(t, ctrl, type, colour, false, source, &collector, 1.0f))
                return false;
            cx = p[i + more].x;
            cy = p[i + more].y;
            i += more + 1;
        } else {
            return false;
        }
    }
    return Polygon<D>(t, &collector, rule, colour, source);
}

} // namespace

bool FillPathByFormat(cRasterDrawTarget* t, const PathPoint* points, i32 count, u64 colour, i32 format, i32 rule)
{
    if (!t || !points || count == 0)
        return false;
    switch (format) {
    case kPixelFormat8:
        return FillPath8(points, count, t, rule, (u8)colour, nullptr);
    case kPixelFormat32:
        return FillPath32(points, count, t, rule, (u32)colour, nullptr);
    case kPixelFormat64:
        return FillPath64(points, count, t, rule, colour, nullptr);
    default:
        return false;
    }
}

bool FillPath8(const PathPoint* p, i32 count, cRasterDrawTarget* t, i32 rule, u8 value, cRasterColourSource* s)
{
    return Path<sDepth8>(p, count, t, rule, value, s);
}
bool FillPath32(const PathPoint* p, i32 count, cRasterDrawTarget* t, i32 rule, u32 colour, cRasterColourSource* s)
{
    return Path<sDepth32>(p, count, t, rule, colour, s);
}
bool FillPath64(const PathPoint* p, i32 count, cRasterDrawTarget* t, i32 rule, u64 colour, cRasterColourSource* s)
{
    return Path<sDepth64>(p, count, t, rule, colour, s);
}

bool FillPolygon8(cRasterDrawTarget* t, cPointsCollectionProvider* c, i32 rule, u8 value, cRasterColourSource* s)
{
    return Polygon<sDepth8>(t, c, rule, value, s);
}
bool FillPolygon32(cRasterDrawTarget* t, cPointsCollectionProvider* c, i32 rule, u32 colour, cRasterColourSource* s)
{
    return Polygon<sDepth32>(t, c, rule, colour, s);
}
bool FillPolygon64(cRasterDrawTarget* t, cPointsCollectionProvider* c, i32 rule, u64 colour, cRasterColourSource* s)
{
    return Polygon<sDepth64>(t, c, rule, colour, s);
}
