/*
 * Carries the two edges of a wide stroke across a joint and, at the end of a run, merges them into
 * one closed outline. The last point of each edge is what links one step to the next: a join reads
 * it and draws on from there towards the next segment's start. A join therefore has to run before
 * the next segment's edges are added, and the caps come last, since they append right to left. An
 * edge without points ends the call with nothing more drawn.
 */
#include "strokejoin.h"

#include "raster/path/penmembers.h"
#include "raster/rastermath.h"

namespace {

const double kPi = 3.141592653589793;
const double kQuarterPi = 0.7853981633974483;

// Fails on a null collector or one that yields no last point, and then leaves x and y unwritten,
// so callers must test the result first.
bool LastPoint(cPointsCollectionProvider* c, float& x, float& y)
{
    sPointsIterator it;
    if (!c || !c->Last(it))
        return false;
    x = it.point->x;
    y = it.point->y;
    return true;
}

bool FirstPoint(cPointsCollectionProvider* c, float& x, float& y)
{
    sPointsIterator it;
    if (!c || !c->First(it))
        return false;
    x = it.point->x;
    y = it.point->y;
    return true;
}

inline PathPoint Pt(double x, double y, u8 type)
{
    PathPoint p;
    p.x = F32(x);
    p.y = F32(y);
    p.type = type;
    return p;
}

template <class D>
void Join(cRasterDrawTarget* t, i32 style, cPointsCollectionProvider* left, cPointsCollectionProvider* right,
          typename D::Colour colour, cRasterColourSource* source, float ax, float ay, float bx, float by, float px,
          float py, float limit, float width, float nlx, float nly, float nrx, float nry)
{
    typedef sPenMembers<D> M;
    const double la = sqrt((double)F32(F32(ax * ax) + F32(ay * ay)));
    const double lb = sqrt((double)F32(F32(bx * bx) + F32(by * by)));
    // A segment shorter than a tenth of the width gets a bevel whatever style was asked for: at
    // width 20, a length of 1.5 does. For a width above 0 this also keeps la and lb from being 0
    // where they are divided by below.
    if (la < 0.1 * width || lb < 0.1 * width)
        style = kJoinBevel;
    const float cross = F32(F32(F32(F32(px + ax) - px) * F32(F32(py + by) - py)) -
                            F32(F32(F32(py + ay) - py) * F32(F32(px + bx) - px)));
    // The sign of the cross product of a and b tells which way the path turns, and so which edge
    // lies on the inside; the next starts are swapped along with the edges.
    cPointsCollectionProvider* inner = cross < 0 ? left : right;
    cPointsCollectionProvider* outer = cross < 0 ? right : left;
    const float ix = cross < 0 ? nlx : nrx, iy = cross < 0 ? nly : nry;
    const float qx = cross < 0 ? nrx : nlx, qy = cross < 0 ? nry : nly;

    float lx, ly;
    if (!LastPoint(inner, lx, ly))
        return;
    M::Line(t, colour, true, source, inner, lx, ly, ix, iy, 1.0f);

    double theta = 0;
    if (style == kJoinMiter || style == kJoinRound) {
        const float d = F32(F32(ax * bx) + F32(ay * by));
        // Rounding can push the cosine just past 1; it is held to [-1, 1].
        double cosine = F64(F64((double)d / la) / lb);
        cosine = cosine > 1 ? 1 : (cosine < -1 ? -1 : cosine);
        // The angle between the two segments at the joint, not the turn: straight on gives pi, a
        // right angle pi/2 and a reversal 0.
        theta = F64(kPi - acos(cosine));
    }
    float ox, oy;
    auto bevel = [&]() {
        if (LastPoint(outer, ox, oy))
            M::Line(t, colour, false, source, outer, ox, oy, qx, qy, 1.0f);
    };
    // The intersection of the line through o along b with the line through
    // q along a.
    auto miterPoint = [&](float c, float& mx, float& my) {
        // With a = (0, 10), b = (10, 0), o = (50, 48) and q = (52, 50): c = -100, k1 = -520 and k2
        // = 480, so mx = -5200 / -100 = 52 and my = -4800 / -100 = 48. The caller must have filled
        // in ox and oy, and c must not be 0.
        const float k1 = F32(F32(qy * ax) - F32(qx * ay)), k2 = F32(F32(bx * oy) - F32(by * ox));
        mx = F32(F32(F32(bx * k1) - F32(ax * k2)) / c);
        my = F32(F32(F32(by * k1) - F32(ay * k2)) / c);
    };
    if (style == kJoinMiter) {
        // 1 / sin(theta / 2) is the miter's length over the stroke's width. A right angle gives
        // 1.41 and passes a limit of 10; 10 degrees gives 11.5 and falls back to the bevel. The
        // test against 0.0001 comes first, so a reversal does not divide by 0.
        const double s = sin(theta / 2);
        if (s < 0.0001 || F32(1.0 / s) > limit) {
            bevel();
            return;
        }
        const float c = F32(F32(ax * by) - F32(ay * bx));
        if (c == 0.0f)
            return;
        if (!LastPoint(outer, ox, oy))
            return;
        // Nearly parallel lines have no well-defined crossing: dividing by so small a c would
        // throw the point far off, so the edge goes straight to the next start.
        if (fabsf(c) < 0.05f) {
            M::Line(t, colour, false, source, outer, ox, oy, qx, qy, 1.0f);
            return;
        }
        float mx, my;
        miterPoint(c, mx, my);
        if (M::Line(t, colour, false, source, outer, ox, oy, mx, my, 1.0f))
            M::Line(t, colour, false, source, outer, mx, my, qx, qy, 1.0f);
        return;
    }
    if (style == kJoinRound) {
        if (!LastPoint(outer, ox, oy))
            return;
        if (theta < kQuarterPi) {
            // Below 45 degrees the miter point lies far out, so a cubic is used instead, with one
            // handle onward along b and one back against a. The factors stretch the directions to
            // 0.75 of the width: at width 8 and lb 12, kb is 0.5 and the handle 6 long.
            const double kb = F64(0.75 * width / lb), ka = F64(0.75 * width / la);
            const PathPoint curve[4] = {Pt(ox, oy, kPathMoveTo), Pt(ox + bx * kb, oy + by * kb, kPathCubic),
                                        Pt(qx - ax * ka, qy - ay * ka, kPathCubic), Pt(qx, qy, kPathCubic)};
            M::Curve(t, curve, 4, colour, false, source, outer, 1.0f);
            return;
        }
        const float c = F32(F32(ax * by) - F32(ay * bx));
        if (fabsf(c) < 0.05f) {
            M::Line(t, colour, false, source, outer, ox, oy, qx, qy, 1.0f);
            return;
        }
        float mx, my;
        miterPoint(c, mx, my);
        // With the miter point as control, the curve leaves the old edge along b and reaches the
        // next start along a, so it meets both without a kink.
        const PathPoint curve[3] = {Pt(ox, oy, kPathMoveTo), Pt(mx, my, kPathQuadratic), Pt(qx, qy, kPathQuadratic)};
        M::Curve(t, curve, 3, colour, false, source, outer, 1.0f);
        return;
    }
    if (style == kJoinBevel)
        bevel();
}

template <class D>
void Caps(cRasterDrawTarget* t, i32 style, cPointsCollectionProvider* left, cPointsCollectionProvider* right,
          typename D::Colour colour, cRasterColourSource* source, double dx0, double dy0, double dx1, double dy1,
          float width)
{
    typedef sPenMembers<D> M;
    float lx, ly, rx, ry;
    if (!LastPoint(left, lx, ly) || !LastPoint(right, rx, ry))
        return;
    double e0x = 0, e0y = 0, e1x = 0, e1y = 0;
    if (style == kCapRound || style == kCapSquare) {
        const double l0 = sqrt(F64(F64(dx0 * dx0) + F64(dy0 * dy0))), l1 = sqrt(F64(F64(dx1 * dx1) + F64(dy1 * dy1)));
        // A zero direction has no unit vector; round and square caps then return before anything
        // is drawn or appended. A butt cap needs no direction.
        if (l0 == 0 || l1 == 0)
            return;
        e0x = F64(dx0 / l0);
        e0y = F64(dy0 / l0);
        e1x = F64(dx1 / l1);
        e1y = F64(dy1 / l1);
    }
    const double h = 0.5 * width, k = 0.75 * width;
    if (style == kCapSquare) {
        const float l1x = F32(lx + e1x * h), l1y = F32(ly + e1y * h), r1x = F32(rx + e1x * h), r1y = F32(ry + e1y * h);
        M::Line(t, colour, false, source, left, lx, ly, l1x, l1y, 1.0f);
        M::Line(t, colour, false, source, left, l1x, l1y, r1x, r1y, 1.0f);
        M::Line(t, colour, false, source, left, r1x, r1y, rx, ry, 1.0f);
    } else if (style == kCapRound) {
        // Both handles point outwards, and the middle of the curve reaches 0.75 of their length:
        // at width 8, handles of 6 and a reach of 4.5.
        const PathPoint curve[4] = {Pt(lx, ly, kPathMoveTo), Pt(lx + e1x * k, ly + e1y * k, kPathCubic),
                                    Pt(rx + e1x * k, ry + e1y * k, kPathCubic), Pt(rx, ry, kPathCubic)};
        if (!M::Curve(t, curve, 4, colour, false, source, left, 1.0f))
            return;
    } else {
        M::Line(t, colour, false, source, left, lx, ly, rx, ry, 1.0f);
    }
    float l0x, l0y, r0x, r0y;
    if (!FirstPoint(left, l0x, l0y) || !FirstPoint(right, r0x, r0y))
        return;
    // Left now ends where right ends, so right reversed continues from there and finishes at its
    // first point. The start cap sets out from that point, steps back against e0 and returns to
    // left's first point.
    left->Append(right, true);
    if (style == kCapSquare) {
        const float ax = F32(r0x - e0x * h), ay = F32(r0y - e0y * h), bx = F32(l0x - e0x * h), by = F32(l0y - e0y * h);
        M::Line(t, colour, false, source, left, r0x, r0y, ax, ay, 1.0f);
        M::Line(t, colour, false, source, left, ax, ay, bx, by, 1.0f);
        M::Line(t, colour, false, source, left, bx, by, l0x, l0y, 1.0f);
    } else if (style == kCapRound) {
        const PathPoint curve[4] = {Pt(r0x, r0y, kPathMoveTo), Pt(r0x - e0x * k, r0y - e0y * k, kPathCubic),
                                    Pt(l0x - e0x * k, l0y - e0y * k, kPathCubic), Pt(l0x, l0y, kPathCubic)};
        M::Curve(t, curve, 4, colour, false, source, left, 1.0f);
    } else {
        M::Line(t, colour, false, source, left, r0x, r0y, l0x, l0y, 1.0f);
    }
}

} // namespace

// One expansion makes the join and the caps of a depth, as declared in strokejoin.h. T has to fit
// the colour type of DEPTH.
#define KV_STROKE_JOIN(N, DEPTH, T) \
    void StrokeJoin##N(cRasterDrawTarget* t, i32 style, cPointsCollectionProvider* l, cPointsCollectionProvider* r, \
                       T colour, cRasterColourSource* s, float ax, float ay, float bx, float by, float px, float py, \
                       float limit, float width, float nlx, float nly, float nrx, float nry) \
    { \
        Join<DEPTH>(t, style, l, r, colour, s, ax, ay, bx, by, px, py, limit, width, nlx, nly, nrx, nry); \
    } \
    void StrokeCaps##N(cRasterDrawTarget* t, i32 style, cPointsCollectionProvider* l, cPointsCollectionProvider* r, \
                       T colour, cRasterColourSource* s, double dx0, double dy0, double dx1, double dy1, float width) \
    { \
        Caps<DEPTH>(t, style, l, r, colour, s, dx0, dy0, dx1, dy1, width); \
    }

KV_STROKE_JOIN(8, sDepth8, u8)
KV_STROKE_JOIN(32, sDepth32, u32)
KV_STROKE_JOIN(64, sDepth64, u64)
