/*
 * Strokes a path in one of two ways, chosen from the width after the input has been checked.
 * Narrow strokes are drawn piece by piece with a pen of the stroke's width. Wider ones are built
 * as a left and a right edge, drawn one pixel wide and recorded in two collectors, then connected
 * by joins and caps and filled as a polygon. The walker keeps the current point, the last
 * direction and the open run between segments, so segments must be handled in path order. The dash
 * state is set up before the walk and runs on across segments and move-tos.
 */
#include "stroke.h"

#include "raster/path/penmembers.h"
#include "raster/path/pointscollector.h"
#include "raster/path/scanfill.h"
#include "raster/rastermath.h"
#include "raster/stroke/strokejoin.h"
#include "raster/stroke/tangent.h"

namespace {

// The join, caps and scan conversion of one colour depth.
template <class D>
struct sStrokeMembers;

// Binds a depth tag to the functions with the matching suffix, so the stroker is written once for
// all depths. Fill asks for non-zero winding because the two edges and the joins of a stroke can
// overlap one another; under even-odd, areas covered twice would become holes.
#define KV_STROKE_MEMBERS(DEPTH, N) \
    template <> \
    struct sStrokeMembers<DEPTH> { \
        typedef DEPTH::Colour Colour; \
        static void Join(cRasterDrawTarget* t, i32 s, cPointsCollectionProvider* l, cPointsCollectionProvider* r, \
                         Colour c, cRasterColourSource* src, float ax, float ay, float bx, float by, float px, \
                         float py, float limit, float w, float nlx, float nly, float nrx, float nry) \
        { \
            StrokeJoin##N(t, s, l, r, c, src, ax, ay, bx, by, px, py, limit, w, nlx, nly, nrx, nry); \
        } \
        static void Caps(cRasterDrawTarget* t, i32 s, cPointsCollectionProvider* l, cPointsCollectionProvider* r, \
                         Colour c, cRasterColourSource* src, double dx0, double dy0, double dx1, double dy1, float w) \
        { \
            StrokeCaps##N(t, s, l, r, c, src, dx0, dy0, dx1, dy1, w); \
        } \
        static bool Fill(cRasterDrawTarget* t, cPointsCollectionProvider* c, Colour colour, cRasterColourSource* src) \
        { \
            return FillPolygon##N(t, c, kFillNonZero, colour, src); \
        } \
    };

KV_STROKE_MEMBERS(sDepth8, 8)
KV_STROKE_MEMBERS(sDepth32, 32)
KV_STROKE_MEMBERS(sDepth64, 64)
#undef KV_STROKE_MEMBERS

// More step adjustments than this for one sample of a dashed curve and
// the candidate is taken as it is.
const int kMaxStepAdjustments = 200;

// Where the stroke stands in its dash pattern: an even index is a dash, an
// odd one a gap, r what is left of the current length.
struct sDash {
    // While this is false the other fields mean nothing and the stroke is drawn without gaps.
    bool on = false;
    // Borrowed from the caller's pattern, not copied, so that array must outlive the walk.
    const float* lengths = 0;
    i64 count = 0;
    i64 i = 0;
    float r = 0;
    float scale = 1;

    bool Even() const { return (i & 1) == 0; }
    // Wraps to entry 0 after the last one. With lengths 4, 2, 3 the entry after index 2 is index
    // 0, and both are even, so two dashes follow each other there. The new length may be 0; the
    // walking loops then take an empty piece and advance again.
    void Advance()
    {
        i = i + 1 >= count ? 0 : i + 1;
        r = F32(lengths[i] * scale);
    }

    // A pattern that could never advance (no positive length, a zero or
    // negative scale, lengths that are not numbers) leaves the stroke
    // undashed.
    void SetUp(const sDashPattern* p)
    {
        on = false;
        if (!p || !p->lengths.data || p->index < 0 || p->index >= p->lengths.count)
            return;
        if (!RasterFinite(p->scale) || !(p->scale > 0) || !RasterFinite(p->phase))
            return;
        // The period is summed over the scaled lengths. Single zeros are allowed as long as the
        // sum reaches the minimum, which is what guarantees that the loops consuming the dash make
        // progress.
        double period = 0;
        for (i64 k = 0; k < p->lengths.count; ++k) {
            const float v = p->lengths.data[k];
            if (!RasterFinite(v) || v < 0)
                return;
            period += (double)v * p->scale;
        }
        // Written as a negated comparison so that a NaN sum is refused too.
        if (!(period >= kDashMinPeriod) || !RasterFinite(period))
            return;
        on = true;
        lengths = p->lengths.data;
        count = p->lengths.count;
        scale = p->scale;
        i = p->index;
        // The phase is in unscaled units and shortens only the starting entry. With length 4,
        // phase 1 and scale 2 the first piece is 6 long. A phase of 4 or more leaves nothing, and
        // the entry is then used in full, 8; the excess is not carried into the next entry.
        r = F32(F32(lengths[i] - p->phase) * scale);
        if (r <= 0)
            r = F32(lengths[i] * scale);
    }
};

struct sPoint {
    float x, y;
};

// Walks one path at one depth. Thin and Wide are alternatives: Thin ignores cap, join and miter
// limit, while Wide ignores the solid flag, as its edges are drawn with the anti-aliased pen.
template <class D>
class cStroker {
public:
    typedef typename D::Colour Colour;
    typedef sPenMembers<D> Pen;
    typedef sStrokeMembers<D> Parts;

    cStroker(cRasterDrawTarget* t, Colour c, i32 cap, i32 join, bool solid, cRasterColourSource* src, float w,
             float limit)
        : t_(t), colour_(c), cap_(cap), join_(join), solid_(solid), src_(src), w_(w), h_(w / 2.0), limit_(limit)
    {
    }

    // Must be set up before Thin or Wide is called. Neither resets it at a move-to, so the pattern
    // continues from one subpath into the next.
    sDash dash;

    // Draws straight to the target without collecting points, so whatever was drawn before a
    // failure stays. A path that does not begin with a move-to starts at the origin.
    bool Thin(const PathPoint* p, i32 count)
    {
        float cx = 0, cy = 0;
        for (i32 i = 0; i < count;) {
            const u8 type = p[i].type;
            if (type == kPathMoveTo) {
                cx = p[i].x;
                cy = p[i].y;
                ++i;
            } else if (type == kPathLineTo) {
                if (!ThinLine(cx, cy, p[i].x, p[i].y))
                    return false;
                cx = p[i].x;
                cy = p[i].y;
                ++i;
            } else if (type >= kPathQuadratic && type <= kPathQuintic) {
                PathPoint ctrl[kBezierMaxPoints];
                // The type code less one is the number of points the curve takes from the path.
                // The current point is put in front of them, which makes k + 1 control points.
                const i32 k = type - 1;
                if (!CurvePoints(p, count, i, cx, cy, ctrl))
                    return false;
                if (!dash.on) {
                    if (!Pen::Curve(t_, ctrl, k + 1, colour_, solid_, src_, 0, w_))
                        return false;
                } else if (!ThinDashedCurve(ctrl, k + 1)) {
                    return false;
                }
                cx = ctrl[k].x;
                cy = ctrl[k].y;
                i += k;
            } else {
                return false;
            }
        }
        return true;
    }

    // Handles one subpath at a time: collects its edges, then closes or caps the run still open
    // and fills it. Subpaths are filled separately, so they do not cut holes in each other.
    bool Wide(const PathPoint* p, i32 count)
    {
        cur_.x = cur_.y = 0;
        for (i32 i = 0; i < count;) {
            // Of several move-tos in a row only the last one counts.
            while (i < count && p[i].type == kPathMoveTo) {
                cur_.x = p[i].x;
                cur_.y = p[i].y;
                ++i;
            }
            if (i >= count)
                return true;
            open_ = false;
            // A zero direction marks that no segment has been drawn yet in this subpath, so its
            // first segment gets no join.
            prev_.x = prev_.y = 0;
            bool ok = true;
            while (ok && i < count && p[i].type != kPathMoveTo) {
                const u8 type = p[i].type;
                if (type == kPathLineTo) {
                    sPoint to = {p[i].x, p[i].y};
                    WideLine(to);
                    ++i;
                } else if (type >= kPathQuadratic && type <= kPathQuintic) {
                    PathPoint ctrl[kBezierMaxPoints];
                    const i32 k = type - 1;
                    ok = CurvePoints(p, count, i, cur_.x, cur_.y, ctrl) && WideCurve(ctrl, k + 1);
                    i += k;
                } else {
                    ok = false;
                }
            }
            // On a failure the collected edges are dropped without a fill, though their pen dots
            // are already on the target. No run is open when every line was too short or the dash
            // pattern ended in a gap.
            if (ok && open_) {
                // An end near the start counts as closed and gets a join instead of caps. The
                // tolerance is a tenth of the width on each axis: at width 20, a gap of less than
                // 2 pixels.
                if (fabsf(F32(start_.x - cur_.x)) < F32(0.1f * w_) && fabsf(F32(start_.y - cur_.y)) < F32(0.1f * w_)) {
                    // The closing join turns from the last direction into the run's first one, and
                    // so needs the values that OpenRun saved.
                    Parts::Join(t_, join_, &left_, &right_, colour_, src_, firstDir_.x, firstDir_.y, prev_.x, prev_.y,
                                cur_.x, cur_.y, limit_, w_, firstLeft_.x, firstLeft_.y, firstRight_.x, firstRight_.y);
                    left_.Append(&right_, true);
                    Parts::Fill(t_, &left_, colour_, src_);
                } else {
                    CloseRun(prev_.x, prev_.y);
                }
            }
            left_.Clear();
            right_.Clear();
            open_ = false;
            if (!ok)
                return false;
        }
        return true;
    }

private:
    cRasterDrawTarget* t_;
    Colour colour_;
    i32 cap_, join_;
    bool solid_;
    cRasterColourSource* src_;
    float w_;
    double h_;
    float limit_;

    // Wide strokes: the two edges of the open run and its bookkeeping.
    cLPointsCollector left_, right_;
    // True while left_ and right_ hold a run that a following segment may continue.
    bool open_ = false;
    // Where the open run began: its direction, centre point and edge points, kept for the closing
    // join and the start cap.
    sPoint firstDir_ = {0, 0}, start_ = {0, 0}, firstLeft_ = {0, 0}, firstRight_ = {0, 0};
    // prev_ is the direction vector of the last segment, not normalised; cur_ is the point where
    // it ended.
    sPoint prev_ = {0, 0}, cur_ = {0, 0};

    // The current point and the curve's k points of its type, or false
    // when the path ends too early or a point has another type.
    static bool CurvePoints(const PathPoint* p, i32 count, i32 i, float cx, float cy, PathPoint* ctrl)
    {
        const u8 type = p[i].type;
        const i32 k = type - 1;
        // The sum is formed in 64 bits so that it cannot overflow. With i = 5, k = 3 and count = 7
        // it gives 8, and the curve is refused before a point past the end is read.
        if ((i64)i + k > count)
            return false;
        ctrl[0].x = cx;
        ctrl[0].y = cy;
        ctrl[0].type = 0;
        for (i32 j = 0; j < k; ++j) {
            if (p[i + j].type != type)
                return false;
            ctrl[j + 1] = p[i + j];
        }
        return true;
    }

    bool ThinLine(float x0, float y0, float x1, float y1)
    {
        if (!dash.on)
            return Pen::Line(t_, colour_, solid_, src_, 0, x0, y0, x1, y1, w_);
        const double dx = (double)x1 - x0, dy = (double)y1 - y0;
        const double L = sqrt(F64(F64(dx * dx) + F64(dy * dy)));
        // A segment no longer than the pen is wide is not split; it is drawn or skipped whole by
        // the state at its start. Its length is taken off the dash, and an overshoot is dropped:
        // with 1 left and a length of 1.5 the next entry begins in full.
        if (L <= w_) {
            if (dash.Even() && !Pen::Line(t_, colour_, solid_, src_, 0, x0, y0, x1, y1, w_))
                return false;
            dash.r = F32(dash.r - L);
            if (dash.r <= 0)
                dash.Advance();
            return true;
        }
        const double ux = F64(dx / L), uy = F64(dy / L);
        double left = L;
        float sx = x0, sy = y0;
        while (left > 0) {
            // Each piece ends at the end of the line or of the dash entry, whichever comes first.
            // A line of 10 with lengths 4 and 2 gives a dash of 4, a gap of 2 and a dash of 4, and
            // the next line then starts in the gap.
            const double piece = left < (double)dash.r ? left : (double)dash.r;
            const float ex = F32(sx + F64(ux * piece)), ey = F32(sy + F64(uy * piece));
            if (dash.Even() && !Pen::Line(t_, colour_, solid_, src_, 0, sx, sy, ex, ey, w_))
                return false;
            left = F64(left - piece);
            dash.r = F32(dash.r - piece);
            if (dash.r <= 0)
                dash.Advance();
            sx = ex;
            sy = ey;
        }
        return true;
    }

    // A dashed thin curve walked with pen dots about a pixel apart, each
    // taking 1 off the dash length.
    bool ThinDashedCurve(const PathPoint* c, i32 n)
    {
        const double L = ControlPolygonLength(c, n);
        if (L <= 1.0) {
            if (dash.Even() && !Pen::Line(t_, colour_, solid_, src_, 0, c[0].x, c[0].y, c[n - 1].x, c[n - 1].y, w_))
                return false;
            dash.r = F32(dash.r - L);
            if (dash.r <= 0)
                dash.Advance();
        }
        // A Bezier curve is no longer than its control polygon, so a parameter step of 1 / L moves
        // about a pixel or less on average. For L = 50 it is 0.02.
        const double step = F64(1.0 / L);
        double tt = 0, dt = 0, px = c[0].x, py = c[0].y;
        // Plain casts suffice: Stroke has bounded the control points, and the curve stays within
        // their hull.
        i32 pcx = (i32)c[0].x, pcy = (i32)c[0].y;
        int adjustments = 0;
        // tt is the last accepted parameter and dt the step being tried. The first round has dt =
        // 0 and is accepted at once, which places the dot at the start of the curve.
        for (;;) {
            double x, y;
            const double at = F64(tt + dt);
            if (!EvalBezierPathD(c, n, x, y, at > 1.0 ? 1.0 : at))
                return false;
            const i32 cx = (i32)x, cy = (i32)y;
            if (dt > 0 && adjustments < kMaxStepAdjustments) {
                // Still in the pixel of the last dot: the step grows by 1.3, capped so that it
                // lands on 1.0, and is tried again. Being there already at 1.0 ends the walk.
                if (cx == pcx && cy == pcy) {
                    if (at >= 1.0)
                        return true;
                    dt = F64(dt * 1.3);
                    if (F64(tt + dt) > 1.0)
                        dt = F64(1.0 - tt);
                    ++adjustments;
                    continue;
                }
                // Two or more pixels away on an axis would leave a hole in the line, so the step
                // is divided by the distance covered. A step of 0.02 that moved 2.5 pixels becomes
                // 0.008.
                if (cx - pcx >= 2 || pcx - cx >= 2 || cy - pcy >= 2 || pcy - cy >= 2) {
                    dt = F64(dt / sqrt(F64(F64((x - px) * (x - px)) + F64((y - py) * (y - py)))));
                    ++adjustments;
                    continue;
                }
            }
            adjustments = 0;
            if (tt >= 1.0)
                return true;
            if (dash.Even())
                Pen::Dot(t_, colour_, solid_, x, y, w_);
            dash.r = F32(dash.r - 1.0f);
            if (dash.r <= 0)
                dash.Advance();
            tt = F64(tt + dt);
            px = x;
            py = y;
            pcx = cx;
            pcy = cy;
            // The walk stops once a full step no longer fits, so the last dot can fall short of
            // the end by less than one step.
            if (F64(tt + step) > 1.0)
                return true;
            dt = step;
        }
    }

    // Ends the open run, or a dash that began and ended within one segment. The caps must come
    // before the fill, which reads left_ alone, and the collectors must be emptied before the next
    // dash records into them.
    void CloseRun(float ldx, float ldy)
    {
        Parts::Caps(t_, cap_, &left_, &right_, colour_, src_, firstDir_.x, firstDir_.y, ldx, ldy, w_);
        Parts::Fill(t_, &left_, colour_, src_);
        left_.Clear();
        right_.Clear();
        open_ = false;
    }

    // Only saves the start of the run; the edge points themselves are recorded by the caller.
    void OpenRun(sPoint dir, sPoint start, sPoint l, sPoint r)
    {
        open_ = true;
        firstDir_ = dir;
        start_ = start;
        firstLeft_ = l;
        firstRight_ = r;
    }

    // The one-pixel anti-aliased line serves twice: it draws the soft rim of the stroke on the
    // target and records its positions for the fill.
    void Edge(cPointsCollectionProvider* c, sPoint a, sPoint b)
    {
        Pen::Line(t_, colour_, false, src_, c, a.x, a.y, b.x, b.y, 1.0f);
    }

    // Draws to p when it lies in another pixel than the last point drawn to.
    void Extend(cPointsCollectionProvider* c, sPoint& last, sPoint p)
    {
        // When nothing is drawn last stays where it was, so small moves add up until they reach
        // another pixel.
        if (TruncSat(p.x) != TruncSat(last.x) || TruncSat(p.y) != TruncSat(last.y)) {
            Edge(c, last, p);
            last = p;
        }
    }

    // Must be called before the new segment's edges are recorded and before prev_ and cur_ move
    // on, since it links the ends of the old edges to the starts ls and rs of the new ones.
    void Join(sPoint a, sPoint ls, sPoint rs)
    {
        Parts::Join(t_, join_, &left_, &right_, colour_, src_, a.x, a.y, prev_.x, prev_.y, cur_.x, cur_.y, limit_, w_,
                    ls.x, ls.y, rs.x, rs.y);
    }

    void WideLine(sPoint to)
    {
        const sPoint d = {F32(to.x - cur_.x), F32(to.y - cur_.y)};
        const float quarter = F32(w_ / 4.0f);
        // Too short to draw: merged into the next segment.
        if (fabsf(d.x) <= quarter && fabsf(d.y) <= quarter)
            return;
        const float len = F32(sqrtf(F32(F32(d.x * d.x) + F32(d.y * d.y))));
        // The direction scaled to half the width; turned by a right angle it leads from the centre
        // line to the edges. From (0,0) to (10,0) at width 8, hx is 4 and hy is 0, so the left
        // edge runs at y = 4 and the right one at y = -4.
        const float hx = F32(F32(d.x / len) * (float)h_), hy = F32(F32(d.y / len) * (float)h_);
        const sPoint ls = {F32(cur_.x - hy), F32(cur_.y + hx)}, rs = {F32(cur_.x + hy), F32(cur_.y - hx)};
        const sPoint le = {F32(to.x - hy), F32(to.y + hx)}, re = {F32(to.x + hy), F32(to.y - hx)};
        const bool turned = prev_.x != 0 || prev_.y != 0;
        if (!dash.on) {
            if (turned)
                Join(d, ls, rs);
            Edge(&left_, ls, le);
            Edge(&right_, rs, re);
            if (!open_)
                OpenRun(d, cur_, ls, rs);
        } else {
            if (dash.Even() && turned)
                Join(d, ls, rs);
            if (!dash.Even() && open_)
                CloseRun(prev_.x, prev_.y);
            const double L = sqrt((double)F32(F32(d.x * d.x) + F32(d.y * d.y)));
            const double ux = F64(d.x / L), uy = F64(d.y / L);
            const sPoint unit = {F32(ux), F32(uy)};
            double left = L;
            sPoint pl = ls, pr = rs;
            while (left > 0) {
                const double piece = left < (double)dash.r ? left : (double)dash.r;
                const double mx = F64(ux * piece), my = F64(uy * piece);
                const sPoint nl = {F32(pl.x + mx), F32(pl.y + my)}, nr = {F32(pr.x + mx), F32(pr.y + my)};
                if (dash.Even()) {
                    // A dash that also ends in this segment goes to CloseRun without passing
                    // through OpenRun, so the direction for its first cap has to be set here.
                    if (!open_)
                        firstDir_ = unit;
                    Edge(&left_, pl, nl);
                    Edge(&right_, pr, nr);
                    // The line ran out before the dash did: the run stays open for the next
                    // segment to continue. Otherwise the dash ends at this point and is capped and
                    // filled at once.
                    if (piece < (double)dash.r) {
                        if (!open_)
                            OpenRun(d, cur_, ls, rs);
                    } else {
                        CloseRun(unit.x, unit.y);
                    }
                }
                left = F64(left - piece);
                dash.r = F32(dash.r - piece);
                if (dash.r <= 0)
                    dash.Advance();
                pl = nl;
                pr = nr;
            }
        }
        prev_ = d;
        cur_ = to;
    }

    // The two points at half the width on either side of the curve at parameter t.
    bool Offsets(const PathPoint* c, i32 n, double t, sPoint& l, sPoint& r)
    {
        sPointF a, b;
        if (!BezierOffsetPath(c, n, a, b, t, h_))
            return false;
        l.x = a.x;
        l.y = a.y;
        r.x = b.x;
        r.y = b.y;
        return true;
    }

    bool WideCurve(const PathPoint* c, i32 n)
    {
        sPoint l0, r0;
        if (!Offsets(c, n, 0.0, l0, r0))
            return false;
        // The first leg of the control polygon gives the direction in which the curve starts, for
        // the join and the start cap.
        const sPoint tangent = {F32(c[1].x - c[0].x), F32(c[1].y - c[0].y)};
        const bool turned = prev_.x != 0 || prev_.y != 0;
        const double L = ControlPolygonLength(c, n);
        sPoint lastL = l0, lastR = r0;
        if (!dash.on) {
            if (!open_)
                OpenRun(tangent, cur_, l0, r0);
            if (turned)
                Join(tangent, l0, r0);
            // One sample per 10 pixels of the control polygon, but at least 4 steps: a length of
            // 200 gives 20 steps, a length of 30 gives 4. The samples are connected by straight
            // edges.
            const double steps = L * 0.1 > 4.0 ? L * 0.1 : 4.0;
            const double dt = F64(1.0 / steps);
            for (double t = 0; t <= 1.0; t = F64(t + dt)) {
                sPoint l, r;
                if (!Offsets(c, n, t, l, r))
                    return false;
                Extend(&left_, lastL, l);
                Extend(&right_, lastR, r);
            }
            sPoint l, r;
            // The summed steps may miss 1.0 by rounding, so the end is sampled once more. If the
            // loop did reach it, Extend finds the same pixel and draws nothing.
            if (!Offsets(c, n, 1.0, l, r))
                return false;
            Extend(&left_, lastL, l);
            Extend(&right_, lastR, r);
        } else {
            if (dash.Even() && turned)
                Join(tangent, l0, r0);
            if (!dash.Even() && open_)
                CloseRun(prev_.x, prev_.y);
            // About one sample per pixel of length, finer than for an undashed curve, because a
            // dash can start or end only at a sample.
            const double steps = L > 4.0 ? L : 4.0;
            const double dt = F64(1.0 / steps);
            sPoint pc = cur_;
            for (double t = 0; t <= 1.0; t = F64(t + dt)) {
                sPoint q = pc;
                EvalBezierPath(c, n, q.x, q.y, t);
                const sPoint s = {F32(q.x - pc.x), F32(q.y - pc.y)};
                if (dash.Even()) {
                    sPoint l, r;
                    if (!Offsets(c, n, t, l, r))
                        return false;
                    if (open_) {
                        Extend(&left_, lastL, l);
                    } else if (s.x != 0 && s.y != 0) {
                        OpenRun(s, pc, l, r);
                        lastL = l;
                        lastR = r;
                    } else {
                        lastL = l;
                        lastR = r;
                    }
                    Extend(&right_, lastR, r);
                }
                // Dashes and gaps alike are used up by the chord between samples. What a chord
                // takes beyond the end of an entry is not carried into the next one.
                dash.r = F32(dash.r - sqrt((double)F32(F32(s.x * s.x) + F32(s.y * s.y))));
                if (dash.r <= 0) {
                    if (dash.Even())
                        CloseRun(s.x, s.y);
                    dash.Advance();
                }
                pc = q;
            }
        }
        // The last leg of the control polygon is the direction in which the curve ends, which the
        // next join or the end cap reads.
        prev_.x = F32(c[n - 1].x - c[n - 2].x);
        prev_.y = F32(c[n - 1].y - c[n - 2].y);
        cur_.x = c[n - 1].x;
        cur_.y = c[n - 1].y;
        return true;
    }
};

// Checks the input before anything is drawn, so a refusal leaves the target untouched. A count of
// 0 is a failure, a negative one a success that draws nothing.
template <class D>
bool Stroke(const PathPoint* p, i32 count, cRasterDrawTarget* t, typename D::Colour colour, i32 cap, i32 join,
            bool solid, const sDashPattern* dash, cRasterColourSource* source, float width, float limit)
{
    if (count == 0 || !p || !t)
        return false;
    if (count < 0)
        return true;
    if (!RasterFinite(width) || width > kRasterCoordLimit)
        return false;
    for (i32 i = 0; i < count; ++i)
        if (!RasterCoordOk(p[i].x) || !RasterCoordOk(p[i].y))
            return false;
    // A width of zero or less means a solid line one pixel wide; a small positive width is raised
    // to the minimum and keeps the caller's solid flag.
    if (width <= 0) {
        solid = true;
        width = 1.0f;
    } else if (width < kStrokeMinWidth) {
        width = kStrokeMinWidth;
    }
    cStroker<D> s(t, colour, cap, join, solid, source, width, limit);
    s.dash.SetUp(dash);
    // The pen draws solid lines up to a different width limit than anti-aliased ones, so the
    // choice between the two ways depends on the flag as well as the width.
    const bool thin = width <= kPenMaxAntiAliased || (solid && width < kPenMaxSolid);
    return thin ? s.Thin(p, count) : s.Wide(p, count);
}

} // namespace

// Strokes with butt caps, miter joins, no dashes and no colour source. The narrower depths take
// the low 8 or 32 bits of the colour, and an unknown format code returns false.
bool StrokePathByFormat(cRasterDrawTarget* t, const PathPoint* points, i32 count, u64 colour, i32 format, float width)
{
    if (!t || !points || count == 0)
        return false;
    switch (format) {
    case kPixelFormat8:
        return StrokePath8(points, count, t, (u8)colour, kCapButt, kJoinMiter, false, 0, 0, width, kDefaultMiterLimit);
    case kPixelFormat32:
        return StrokePath32(points, count, t, (u32)colour, kCapButt, kJoinMiter, false, 0, 0, width,
                            kDefaultMiterLimit);
    case kPixelFormat64:
        return StrokePath64(points, count, t, colour, kCapButt, kJoinMiter, false, 0, 0, width, kDefaultMiterLimit);
    default:
        return false;
    }
}

// The entry points for the three depths differ only in the depth tag and the colour type. A null
// dash pattern gives an undashed stroke.
bool StrokePath8(const PathPoint* p, i32 count, cRasterDrawTarget* t, u8 value, i32 cap, i32 join, bool solid,
                 const sDashPattern* dash, cRasterColourSource* source, float width, float limit)
{
    return Stroke<sDepth8>(p, count, t, value, cap, join, solid, dash, source, width, limit);
}
bool StrokePath32(const PathPoint* p, i32 count, cRasterDrawTarget* t, u32 colour, i32 cap, i32 join, bool solid,
                  const sDashPattern* dash, cRasterColourSource* source, float width, float limit)
{
    return Stroke<sDepth32>(p, count, t, colour, cap, join, solid, dash, source, width, limit);
}
bool StrokePath64(const PathPoint* p, i32 count, cRasterDrawTarget* t, u64 colour, i32 cap, i32 join, bool solid,
                  const sDashPattern* dash, cRasterColourSource* source, float width, float limit)
{
    return Stroke<sDepth64>(p, count, t, colour, cap, join, solid, dash, source, width, limit);
}
