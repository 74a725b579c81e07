// Straightforward forms of the raster drawers, for the differential tests:
// a draw target that logs every call and does its pixel arithmetic in the
// plainest way, and the mask drawing, pen dabs, lines, curves and path
// filling written as the simple loops they are, with every pixel going
// through the target's virtual operations and the crossings kept in a
// std::map. The library's fast paths must give the same calls and pixels.
#ifndef KV_TESTS_RASTER_REFERENCE_H
#define KV_TESTS_RASTER_REFERENCE_H

#include "raster/clipcontrol.h"
#include "raster/colourconv.h"
#include "raster/drawtarget.h"
#include "raster/image/maskdraw.h"
#include "raster/path/pathpoint.h"
#include "raster/path/pen.h"
#include "raster/path/scanfill.h"
#include "raster/rastermath.h"
#include "recorder.h"

#include <cmath>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace kvref {

using kvtest::Call;

// Alphas are compared by their bytes, so 0.0 and -0.0 count as different and a NaN equals a NaN
// with the same bits. A plain == would miss the first and report the second.
inline bool SameCall(const Call& a, const Call& b)
{
    return a.kind == b.kind && a.depth == b.depth && a.x == b.x && a.y == b.y && a.length == b.length &&
           a.colour == b.colour && memcmp(&a.alpha, &b.alpha, sizeof(float)) == 0 && a.result == b.result;
}

// The index of the first call where two logs differ, or -1.
inline long FirstDifference(const std::vector<Call>& a, const std::vector<Call>& b)
{
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i)
        if (!SameCall(a[i], b[i]))
            return (long)i;
    // When one log is a prefix of the other, the length of the shorter is returned, so the index
    // can lie one past its end: logs of 3 and 5 calls that agree on the first 3 give 3.
    return a.size() == b.size() ? -1 : (long)n;
}

// The calls of a log that reach a w x h target, spans cut to it: what
// falls outside touches nothing, and the library leaves out such calls
// for edges far outside the target.
inline std::vector<Call> CallsInside(const std::vector<Call>& calls, int w, int h)
{
    std::vector<Call> out;
    for (Call c : calls) {
        if (c.y < 0 || c.y >= h)
            continue;
        if (c.kind == 'S') {
            // The ends are worked out in 64 bits so that x + length cannot overflow. With w = 10,
            // a span at x = -3 of length 5 becomes s = 0, e = 2 and is kept as x = 0, length 2. An
            // empty span is dropped by s >= e.
            long long s = c.x, e = (long long)c.x + c.length;
            s = s < 0 ? 0 : s;
            e = e > w ? w : e;
            if (s >= e)
                continue;
            c.x = (int)s;
            c.length = (int)(e - s);
            // The result is set to true because the shortened span lies wholly inside. Two logs
            // that cut their spans differently can then still compare equal.
            c.result = true;
        } else if (c.x < 0 || c.x >= w) {
            continue;
        }
        out.push_back(c);
    }
    return out;
}

// ---- pixel arithmetic ----

inline u32 Mix(u32 s, u32 d, u32 c)
{
    // The weights c and 255 - c add up to 255 and the division rounds down: s = 200, d = 100, c =
    // 128 gives 38300 / 255 = 150. Even 16-bit channels fit, as 65535 * 255 is below the limit of
    // u32. c must not exceed 255.
    return (s * c + d * (255 - c)) / 255;
}

// 0 leave, 1 store, 2 blend with c.
inline int BlendMode(u32 cov, float alpha, float opacity, u32& c)
{
    // The order of the two products, with F32 around each, decides the rounding and so the last
    // unit of c. Coverage 255, alpha 0.5 and opacity 1 give 127.5, hence c = 127.
    float a = F32(F32((float)(cov & 0xFF) * alpha) * opacity);
    // The negated test also sends NaN to 0. A value between 0 and 1 passes and gives mode 2 with c
    // = 0: the colour channels stay, but Put still sets the alpha bits of a 32- or 64-bit pixel.
    if (!(a > 0.0f))
        return 0;
    if (a >= 255.0f)
        return 1;
    c = (u32)a;
    return 2;
}

// Picks the same modes for a span pixel, which has no alpha of its own. The lower bound is 1 here
// and not 0, so a weight of 0.5 leaves the pixel alone where BlendMode would rewrite it with c =
// 0.
inline int SpanMode(u32 cov, float opacity, u32& c)
{
    float f = F32((float)(cov & 0xFF) * opacity);
    if (!(f >= 1.0f))
        return 0;
    if (f >= 255.0f)
        return 1;
    c = (u32)f;
    return 2;
}

// Put expects mode 1 or 2. Callers must leave out mode 0 themselves, because anything other than 1
// is blended.
inline void Put(u8& p, u8 v, int m, u32 c)
{
    p = m == 1 ? v : (u8)Mix(v, p, c);
}

inline void Put(u32& p, u32 v, int m, u32 c)
{
    if (m == 1) {
        p = v | 0xFF000000u;
        return;
    }
    // Just the three low bytes are mixed, each on its own so that no carry crosses channels. The
    // top byte is set to opaque whatever v or the old pixel held there.
    u32 out = 0xFF000000u;
    for (int sh = 0; sh < 24; sh += 8)
        out |= Mix((v >> sh) & 0xFF, (p >> sh) & 0xFF, c) << sh;
    p = out;
}

inline void Put(u64& p, u64 v, int m, u32 c)
{
    if (m == 1) {
        p = v | 0xFFFF000000000000ull;
        return;
    }
    u64 out = 0xFFFF000000000000ull;
    // The channels are 16 bits wide, but the weight c still runs to 255. Each mixed value is
    // widened to u64 before the shift, since a shift by 32 would be undefined on a u32.
    for (int sh = 0; sh < 48; sh += 16)
        out |= (u64)Mix((u32)(v >> sh) & 0xFFFF, (u32)(p >> sh) & 0xFFFF, c) << sh;
    p = out;
}

// The Convert overloads are chosen by both the source type and the type of the output argument.
// This lets a template that knows just its pixel type P convert from each of the three call
// depths; equal types pass through unchanged.
inline void Convert(u8 v, u8& o)
{
    o = v;
}
inline void Convert(u32 v, u8& o)
{
    o = Color32ToGray8(v);
}
inline void Convert(u64 v, u8& o)
{
    o = Color64ToGray8(v);
}
inline void Convert(u8 v, u32& o)
{
    o = Gray8ToColor32(v);
}
inline void Convert(u32 v, u32& o)
{
    o = v;
}
inline void Convert(u64 v, u32& o)
{
    o = Color64ToColor32(v);
}
inline void Convert(u8 v, u64& o)
{
    o = Gray8ToColor64(v);
}
inline void Convert(u32 v, u64& o)
{
    o = Color32ToColor64(v);
}
inline void Convert(u64 v, u64& o)
{
    o = v;
}

// Sets the alpha bits that 32- and 64-bit pixels carry at the top. The 8-bit form has none and
// returns its value, so templates can call Opaque at each depth.
inline u8 Opaque(u8 v)
{
    return v;
}
inline u32 Opaque(u32 v)
{
    return v | 0xFF000000u;
}
inline u64 Opaque(u64 v)
{
    return v | 0xFFFF000000000000ull;
}

// A target of pixel type P (u8, u32 or u64) that is none of the library's
// own classes: it logs each call the way kvtest::Recorder does.
template <class P>
class Target : public cRasterDrawTarget {
public:
    // Pixels row by row, width per row without padding, zero at the start. Pixel (x, y) is at y *
    // width + x.
    std::vector<P> buffer;
    std::vector<Call> calls;
    // May be null, which means no clipping. The target does not delete it, so it must outlive the
    // target's use.
    cClipControl* clip;
    float opacity;

    Target(int w, int h, cClipControl* c, float op) : buffer((size_t)w * h), clip(c), opacity(op)
    {
        width = w;
        height = h;
    }

    bool HasClip() const override { return clip && clip->HasItems(); }
    // Without a clip control all bits are set. The users take the low byte, which then reads 255,
    // full coverage.
    u32 ClipCoverage(i32 x, i32 y) const override { return clip ? clip->CoverageAt(x, y) : 0xFFFFFFFFu; }
    bool BlendPixel8(i32 x, i32 y, u8 v, float a) override { return LogBlend(8, x, y, v, a); }
    bool BlendPixel32(i32 x, i32 y, u32 v, float a) override { return LogBlend(32, x, y, v, a); }
    bool BlendPixel64(i32 x, i32 y, u64 v, float a) override { return LogBlend(64, x, y, v, a); }
    bool FillSpan8(i32 x, i32 y, i32 n, u8 v) override { return LogSpan(8, x, y, n, v); }
    bool FillSpan32(i32 x, i32 y, i32 n, u32 v) override { return LogSpan(32, x, y, n, v); }
    bool FillSpan64(i32 x, i32 y, i32 n, u64 v) override { return LogSpan(64, x, y, n, v); }

private:
    // Converts the colour to the target's depth, blends it and logs the call with the colour as it
    // was passed in. The result tells whether the position was inside the target, not whether the
    // pixel changed: full clipping still gives true.
    template <class C>
    bool LogBlend(int depth, i32 x, i32 y, C v, float a)
    {
        P own;
        Convert(v, own);
        bool r = false;
        if (!(x < 0 || y < 0 || x >= width || y >= height)) {
            u32 c = 0;
            int m = BlendMode(ClipCoverage(x, y), a, opacity, c);
            if (m)
                Put(buffer[(size_t)y * width + x], own, m, c);
            r = true;
        }
        calls.push_back({'B', depth, x, y, 0, (unsigned long long)v, a, r});
        return r;
    }

    template <class C>
    bool LogSpan(int depth, i32 x, i32 y, i32 n, C v)
    {
        P own;
        Convert(v, own);
        // SpanInto can store the colour directly, without going through Put, so the alpha bits
        // have to be set beforehand.
        own = Opaque(own);
        bool r = SpanInto(x, y, n, own);
        calls.push_back({'S', depth, x, y, n, (unsigned long long)v, 0, r});
        return r;
    }

    // Cuts the span to the row and fills it from left to right. With width 10, x = -2 and length 5
    // fill pixels 0 to 2, and x = 8 and length 5 fill pixels 8 and 9.
    bool SpanInto(i32 x, i32 y, i32 length, P colour)
    {
        // This test comes before the bounds tests, so an empty span succeeds even when its
        // position is off the target.
        if (length == 0)
            return true;
        if ((long long)x + length <= 0 || y < 0 || y >= height || x >= width)
            return false;
        long long s = x, n = length;
        if (s < 0) {
            n += s;
            s = 0;
        }
        if (s + n >= width)
            n = width - s;
        for (long long i = s; i < s + n; ++i) {
            P& p = buffer[(size_t)y * width + (size_t)i];
            // With neither clip items nor reduced opacity the colour is stored as it is. A clip
            // control that has no items counts as no clip here, and its coverage is not asked for.
            if (!HasClip() && opacity >= 1.0f) {
                p = colour;
                continue;
            }
            u32 c = 0;
            int m = SpanMode(ClipCoverage((i32)i, y), opacity, c);
            if (m)
                Put(p, colour, m, c);
        }
        return true;
    }
};

// ---- depth traits ----

struct D8 {
    typedef u8 Colour;
    static bool Blend(cRasterDrawTarget* t, i32 x, i32 y, u8 c, float a) { return t->BlendPixel8(x, y, c, a); }
    static bool Span(cRasterDrawTarget* t, i32 x, i32 y, i32 n, u8 c) { return t->FillSpan8(x, y, n, c); }
    static bool Source(cRasterColourSource* s, i32 x, i32 y, u8& c) { return s->GetColour8(x, y, c); }
};
struct D32 {
    typedef u32 Colour;
    static bool Blend(cRasterDrawTarget* t, i32 x, i32 y, u32 c, float a) { return t->BlendPixel32(x, y, c, a); }
    static bool Span(cRasterDrawTarget* t, i32 x, i32 y, i32 n, u32 c) { return t->FillSpan32(x, y, n, c); }
    static bool Source(cRasterColourSource* s, i32 x, i32 y, u32& c) { return s->GetColour32(x, y, c); }
};
struct D64 {
    typedef u64 Colour;
    static bool Blend(cRasterDrawTarget* t, i32 x, i32 y, u64 c, float a) { return t->BlendPixel64(x, y, c, a); }
    static bool Span(cRasterDrawTarget* t, i32 x, i32 y, i32 n, u64 c) { return t->FillSpan64(x, y, n, c); }
    static bool Source(cRasterColourSource* s, i32 x, i32 y, u64& c) { return s->GetColour64(x, y, c); }
};

// ---- masks ----

// An unscaled mask at a whole-pixel position (x, y), as the mask drawers
// do it for a target that is not one of the library's own: column by
// column, every mask byte blended, mirrored as asked.
template <class D>
bool MaskAt(cRasterDrawTarget* t, const u8* mask, i32 W, i32 H, typename D::Colour colour, bool mirrorH, bool mirrorV,
            long long x0, long long y0)
{
    const typename D::Colour c = Opaque(colour);
    const long long minX = t->MinX(), minY = t->MinY(), maxX = t->MaxX(), maxY = t->MaxY();
    // The rows inside the target are collected once and reused for each column. Positions are
    // 64-bit, so a mask placed near the ends of the i32 range does not overflow.
    std::vector<long long> rows;
    for (long long r = 0; r < H; ++r) {
        const long long ty = y0 + r;
        if (ty > maxY)
            break;
        if (ty >= minY)
            rows.push_back(ty);
    }
    // The first and last mask columns that land on the target. With x0 = -3, W = 8 and a target
    // from 0 to 99, c0 is 3 and c1 is 7.
    const long long c0 = x0 < minX ? minX - x0 : 0, c1 = x0 + W - 1 > maxX ? maxX - x0 : W - 1;
    for (long long col = c0; col <= c1; ++col)
        for (long long ty : rows) {
            const long long j = ty - y0;
            // Mirroring changes which mask byte is read, not where or in what order pixels are
            // drawn: with W = 8, target column 0 reads mask column 7.
            const long long sc = mirrorH ? W - 1 - col : col, sr = mirrorV ? H - 1 - j : j;
            // A zero mask byte is blended too, with alpha 0, so the log holds a call for each
            // position inside the target.
            D::Blend(t, (i32)(x0 + col), (i32)ty, c, F32((float)mask[sr * W + sc] * kAlpha8Factor));
        }
    return true;
}

// The scaled mask drawer's source interval [s, e) of one target column
// (or row), its first and last source index and their weights.
struct ScaleSpan {
    double s, e;
    long long k0, k1;
    // Weights of k0 and k1 and the sum of all weights, the inner indexes counting 1 each. hasLast
    // is false when the interval ends exactly on k1, which then contributes nothing.
    double first, last, total;
    bool hasLast;
};

// Example: s = 1.5 and step = 2.25 give e = 3.75, k0 = 1, k1 = 3, first = 0.5, last = 0.75 and
// total = 0.5 + 1 + 0.75 = 2.25. When k0 equals k1 the weights do not describe the overlap, so
// callers test for that case first and take the single source value.
inline ScaleSpan MakeScaleSpan(double s, double step)
{
    ScaleSpan sp;
    sp.s = s;
    sp.e = F64(s + step);
    sp.k0 = (long long)std::floor(s);
    double k1 = std::trunc(F64(sp.e + 0.01));
    // Undoes the 0.01 when it carried the end over a whole number: e = 2.995 truncates to 3 and is
    // taken back to 2.
    if (k1 > sp.e)
        k1 -= 1;
    sp.k1 = (long long)k1;
    const double frac = F64(s - std::trunc(s));
    // For a negative s the truncation goes towards zero, so frac is negative and -frac is the
    // distance to the next whole number: s = -0.25 has k0 = -1 and first = 0.25.
    sp.first = s >= 0 ? F64(1.0 - frac) : -frac;
    sp.total = sp.first;
    for (long long k = sp.k0 + 1; k < sp.k1; ++k)
        sp.total = F64(sp.total + 1.0);
    sp.hasLast = sp.e > (double)sp.k1;
    sp.last = sp.hasLast ? F64(sp.e - (double)sp.k1) : 0;
    if (sp.hasLast)
        sp.total = F64(sp.total + sp.last);
    return sp;
}

// The weighted sum of v(k) over a span, in the drawer's order: indexes
// outside 0 .. n - 1 keep their weight and add nothing.
template <class V>
double ScaleSum(const ScaleSpan& sp, long long n, V v)
{
    // v is not called for an index outside the source, so the callers' lambdas need no bounds
    // checks. As the total still counts such weights, the average fades towards zero at the mask's
    // edges.
    auto in = [&](long long k) { return k >= 0 && k < n; };
    double sum = F64(sp.first * (in(sp.k0) ? (double)v(sp.k0) : 0.0));
    for (long long k = sp.k0 + 1; k < sp.k1; ++k)
        if (in(k))
            sum = F64(sum + (double)v(k));
    if (sp.hasLast && sp.k1 < n)
        sum = F64(sum + F64(sp.last * (in(sp.k1) ? (double)v(sp.k1) : 0.0)));
    return sum;
}

// A mask stretched onto the rectangle (x, y, w, h) by area averaging, as
// the drawer walks it: target columns left to right, each averaged into
// one work column of H bytes, then that column's target rows top to
// bottom, every pixel through the target's blend.
template <class D>
bool MaskScaled(cRasterDrawTarget* t, const u8* mask, i32 W, i32 H, typename D::Colour colour, bool mirrorH,
                bool mirrorV, float x, float y, float w, float h)
{
    if (!t || !mask || W < 1 || H < 1)
        return false;
    // The sizes are tested as !(w >= limit), which also refuses a NaN. The later divisions by w
    // and h depend on this.
    if (!RasterCoordOk(x) || !RasterCoordOk(y) || !RasterCoordOk(w) || !RasterCoordOk(h) || !(w >= kMaskMinScale) ||
        !(h >= kMaskMinScale))
        return false;
    const typename D::Colour c = Opaque(colour);
    const long long x0 = (long long)std::floor(x), y0 = (long long)std::floor(y);
    const long long x1 = (long long)std::ceil(F32(x + w)), y1 = (long long)std::ceil(F32(y + h));
    const long long ncols = x1 - x0, nrows = y1 - y0;
    // Source columns and rows per target pixel: a mask 8 wide drawn 4 wide has kx = 2.
    const double kx = F64((double)W / w), ky = F64((double)H / h);
    // The source position of the left edge of column x0, zero or negative, because x0 is x rounded
    // down. With x = 2.25 and kx = 2 it is -0.5, so part of the first column's interval lies
    // before the mask.
    const double xs0 = F64(-F64((double)x - (double)x0) * kx);
    const double ys0 = F64(-F64((double)y - (double)y0) * ky);
    if (ncols < 0 || std::floor(xs0) >= W)
        return true;
    const long long minX = t->MinX(), minY = t->MinY(), maxX = t->MaxX(), maxY = t->MaxY();
    auto pixel = [&](long long k, long long j) -> u32 {
        const long long col = mirrorH ? W - 1 - k : k, row = mirrorV ? H - 1 - j : j;
        return mask[(size_t)row * W + (size_t)col];
    };
    std::vector<u8> work((size_t)H);
    double s = xs0;
    // The bound is inclusive, and the loop normally ends earlier, once a column's interval reaches
    // W. With x = 0, w = 4 and W = 8 the fourth interval is [6, 8), its k1 is 8, and the walk
    // stops after drawing it.
    for (long long col = 0; col <= ncols; ++col) {
        const ScaleSpan cs = MakeScaleSpan(s, kx);
        const long long tx = x0 + col;
        if (tx >= minX && tx <= maxX) {
            for (long long j = 0; j < H; ++j) {
                if (cs.k0 == cs.k1) {
                    work[j] = (u8)(cs.k0 < 0 || cs.k0 >= W ? 0 : pixel(cs.k0, j));
                } else {
                    const double sum = ScaleSum(cs, W, [&](long long k) { return pixel(k, j); });
                    // The average is cut to a whole byte before the vertical pass. Keeping the
                    // fraction would change the alphas that the second pass computes.
                    work[j] = (u8)(cs.total > 0 ? (u32)F64(sum / cs.total) : 0);
                }
            }
            double u = ys0;
            // Each column starts its rows again at ys0. Rows above the target are not drawn but
            // still advance u, so the rounding built up by the additions does not depend on the
            // target's bounds.
            for (long long r = 0; nrows >= 0 && std::floor(ys0) < H && r <= nrows; ++r) {
                const ScaleSpan rs = MakeScaleSpan(u, ky);
                const long long ty = y0 + r;
                if (ty > maxY)
                    break;
                if (ty >= minY) {
                    if (rs.k0 == rs.k1) {
                        // A target row that falls wholly on a source row before the mask makes no
                        // call, whereas an interval over several rows is blended even if its sum
                        // is 0.
                        if (rs.k1 >= 0)
                            D::Blend(t, (i32)tx, (i32)ty, c, F32((float)(rs.k1 < H ? work[rs.k1] : 0) * kAlpha8Factor));
                    } else {
                        const double sum = ScaleSum(rs, H, [&](long long m) { return work[m]; });
                        D::Blend(t, (i32)tx, (i32)ty, c,
                                 rs.total > 0 ? F32(F64(F64(sum * (double)kAlpha8Factor) / rs.total)) : 0.0f);
                    }
                }
                if (rs.k1 >= H)
                    break;
                u = F64(u + ky);
            }
        }
        if (cs.k1 >= W)
            break;
        // s advances for columns off the target as well. It is summed step by step and not
        // computed as xs0 + col * kx, since the two can round differently.
        s = F64(s + kx);
    }
    return true;
}

// Draws an unscaled mask row by row, in the depth named by format. Unlike MaskAt it leaves out
// zero mask bytes and works the clip coverage into the alpha before the call.
inline bool MaskByFormat(cRasterDrawTarget* t, const u8* mask, i32 width, i32 height, i32 x, i32 y, u64 colour,
                         i32 format)
{
    if (!t || !mask || width <= 0 || height <= 0)
        return false;
    for (i32 j = 0; j < height; ++j) {
        const long long ty = (long long)y + j;
        if (ty < t->MinY() || ty > t->MaxY())
            continue;
        for (i32 i = 0; i < width; ++i) {
            const long long tx = (long long)x + i;
            if (tx < t->MinX() || tx > t->MaxX())
                continue;
            const u32 m = mask[(size_t)j * width + i];
            if (!m)
                continue;
            const u32 cov = t->ClipCoverage((i32)tx, (i32)ty) & 0xFF;
            if (!cov)
                continue;
            // Rounded down, so weak products vanish: 128 and 128 give 64, but 100 and 2 give 0 and
            // the pixel is skipped. A mask byte of 255 passes the coverage on unchanged.
            const u32 a = m == 255 ? cov : m * cov / 255;
            if (!a)
                continue;
            const float alpha = a == 255 ? 1.0f : F32((float)a * kAlphaByFormatFactor);
            // A format other than these three draws nothing, yet the function still returns true.
            if (format == kPixelFormat8)
                t->BlendPixel8((i32)tx, (i32)ty, (u8)colour, alpha);
            else if (format == kPixelFormat32)
                t->BlendPixel32((i32)tx, (i32)ty, (u32)colour, alpha);
            else if (format == kPixelFormat64)
                t->BlendPixel64((i32)tx, (i32)ty, colour, alpha);
        }
    }
    return true;
}

// ---- pen, lines, curves ----

struct Point {
    float x, y;
    u8 flag;
};

// The points collector of one contour walked forwards.
struct Collector {
    std::vector<Point> points;
    // Drops a point that falls on the same whole coordinates as the last stored one, which keeps
    // dense samples short. A move is dropped just when the last entry is a move too; after a plain
    // point it must stay, because it separates two contours.
    void Add(int flag, float x, float y)
    {
        if (!points.empty()) {
            const Point& s = points.back();
            if (TruncSat(x) == TruncSat(s.x) && TruncSat(y) == TruncSat(s.y) &&
                (flag == kCollectPoint || (flag == kCollectMoveTo && s.flag == kCollectMoveTo)))
                return;
        }
        points.push_back({x, y, (u8)flag});
    }
};

inline void DabAxis(double c, float h, i32 ic, float& before, float& centre, float& after)
{
    float hi = F32(c + h);
    i32 eh = (i32)hi;
    if (eh > ic) {
        after = F32(hi - (float)eh);
        centre = 1.0f;
    } else {
        after = 0.0f;
        centre = F32(hi - (float)ic);
    }
    float lo = F32(c - h);
    i32 el = (i32)lo;
    if (el < ic) {
        before = F32(1.0f - F32(lo - (float)el));
    } else {
        before = 0.0f;
        // The lower end lies inside the centre pixel, so the part before it is taken off the
        // weight found from the upper end.
        centre = F32(centre - F32(lo - (float)ic));
    }
}

template <class D>
void Dot(cRasterDrawTarget* t, typename D::Colour colour, bool solid, double x, double y, float size)
{
    if (!t || !RasterFinite(x) || !RasterFinite(y) || !RasterFinite(size) || fabsf(size) > kRasterCoordLimit)
        return;
    const i32 minX = t->MinX(), minY = t->MinY(), maxX = t->MaxX(), maxY = t->MaxY();
    // The centre decides for the whole dab: with maxX = 9, x = 9.5 draws nothing. The test also
    // keeps the casts to i32 below within range.
    if (x < (double)minX || y < (double)minY || x > (double)maxX || y > (double)maxY)
        return;
    const i32 ix = (i32)x, iy = (i32)y;
    if (solid) {
        const typename D::Colour c = Opaque(colour);
        D::Blend(t, ix, iy, c, 1.0f);
        // A solid dab is one pixel, or a block of 2 x 2 to the right and below from size 2 on;
        // larger sizes add no more. Pixels past maxX or maxY are left out here, before the target
        // is called.
        if (size >= 2.0f) {
            const bool right = (double)maxX >= F64(x + 1);
            if (right)
                D::Blend(t, ix + 1, iy, c, 1.0f);
            if ((double)maxY >= F64(y + 1)) {
                D::Blend(t, ix, iy + 1, c, 1.0f);
                if (right)
                    D::Blend(t, ix + 1, iy + 1, c, 1.0f);
            }
        }
        return;
    }
    const float h = F32(size * 0.5f);
    float above, row, below, left, col, right;
    DabAxis(y, h, iy, above, row, below);
    DabAxis(x, h, ix, left, col, right);
    const i32 dx[3] = {0, -1, 1};
    const float wx[3] = {col, left, right};
    // The order is centre, left, right column, and within each the row itself, below, above. The
    // centre pixel is blended whatever its weight. A neighbour may lie off the target; the call is
    // still made and the target refuses it.
    for (int k = 0; k < 3; ++k) {
        if (k > 0 && !(wx[k] > 0))
            continue;
        D::Blend(t, ix + dx[k], iy, colour, F32(row * wx[k]));
        if (below > 0)
            D::Blend(t, ix + dx[k], iy + 1, colour, F32(below * wx[k]));
        if (above > 0)
            D::Blend(t, ix + dx[k], iy - 1, colour, F32(above * wx[k]));
    }
}

template <class D>
bool Line(cRasterDrawTarget* t, typename D::Colour colour, bool solid, cRasterColourSource* source, Collector* k,
          float x0, float y0, float x1, float y1, float width)
{
    typedef typename D::Colour Colour;
    if (!t)
        return false;
    if (!RasterCoordOk(x0) || !RasterCoordOk(y0) || !RasterCoordOk(x1) || !RasterCoordOk(y1) || !RasterFinite(width))
        return false;
    // A very thin line becomes a solid one of width 1. This must come before the width limits,
    // which depend on solid.
    if (width < kPenMinWidth) {
        solid = true;
        width = 1.0f;
    }
    if (width > kPenMaxAntiAliased && (!solid || width >= kPenMaxSolid))
        return false;
    const float dx = F32(x1 - x0), dy = F32(y1 - y0);
    const float length = F32(sqrtf(F32(F32(dx * dx) + F32(dy * dy))));
    if (length < 1.0f) {
        if (k)
            k->Add(kCollectPoint, x0, y0);
        Colour c = colour;
        // For this single dab the source's result is ignored, while sample below skips the dab
        // when the source gives no colour.
        if (source)
            D::Source(source, (i32)x0, (i32)y0, c);
        Dot<D>(t, c, solid, x0, y0, width);
        return true;
    }
    const bool xMajor = fabsf(dy) <= fabsf(dx);
    const float M0 = xMajor ? x0 : y0, N0 = xMajor ? y0 : x0;
    const float M1 = xMajor ? x1 : y1, N1 = xMajor ? y1 : x1;
    const float dM = F32(M1 - M0);
    // Change of the minor coordinate per step of 1 along the major axis. Dividing by the absolute
    // length keeps its sign right for walks in either direction.
    const float slope = F32(F32(N1 - N0) / fabsf(dM));
    const bool forward = dM >= 0;
    const float s = forward ? 1.0f : -1.0f;
    auto sample = [&](float m, float n, float size) {
        const float x = xMajor ? m : n, y = xMajor ? n : m;
        // The point is collected before the source is asked. A pixel without a colour leaves a gap
        // in the drawing but not in the contour that is filled later.
        if (k)
            k->Add(kCollectPoint, x, y);
        Colour c = colour;
        if (source && !D::Source(source, (i32)F64((double)x + 0.5), (i32)F64((double)y + 0.5), c))
            return;
        Dot<D>(t, c, solid, x, y, size);
    };
    // Brings the walk onto pixel centres. With M0 = 2.2 going forward, c is 2.5, so the first dab
    // has 0.3 of the width and the full steps begin at 2.5. If c does not lie ahead of M0, the
    // walk starts at M0 itself.
    const i32 r = RoundHalfAway(M0);
    const float c = forward ? F32((float)r + 0.5f) : F32((float)r - 0.5f);
    float M;
    double N;
    if (forward ? c > M0 : c < M0) {
        const float a = fabsf(F32(c - M0));
        sample(M0, N0, F32(width * a));
        M = c;
        N = F64((double)N0 + (double)F32(a * slope));
    } else {
        M = M0;
        N = N0;
    }
    while (forward ? M < M1 : M > M1) {
        sample(M, F32(N), width);
        M = F32(M + s);
        N = F64(N + (double)slope);
    }
    // A walk that lands exactly on the end adds no dab there, so the end point is not collected
    // either.
    if (M == M1)
        return true;
    // M has passed the end by f, and the last dab gets the rest of the step: with M1 = 6.2 the
    // walk stops at 6.5, f is 0.3 and the width is multiplied by 0.7.
    const float f = fabsf(F32(M - M1));
    if (f >= 1.0f)
        return true;
    sample(M1, N1, F32(width * F32(1.0f - f)));
    return true;
}

template <class D>
bool Bezier(cRasterDrawTarget* t, const PathPoint* p, i32 n, typename D::Colour colour, bool solid,
            cRasterColourSource* source, Collector* k, float width)
{
    typedef typename D::Colour Colour;
    if (!t || !p || n < 1)
        return false;
    if (!RasterFinite(width) || (!solid && width > kPenMaxAntiAliased) || width >= kPenMaxSolid)
        return false;
    // The bound stops the scan at kBezierMaxPoints. A larger n is refused further down, before the
    // curve is evaluated.
    for (i32 i = 0; i < n && i < kBezierMaxPoints; ++i)
        if (!RasterCoordOk(p[i].x) || !RasterCoordOk(p[i].y))
            return false;
    if (n == 2)
        return Line<D>(t, colour, solid, source, k, p[0].x, p[0].y, p[1].x, p[1].y, width);
    if (n > kBezierMaxPoints)
        return false;
    const double L = ControlPolygonLength(p, n);
    if (n == 1 || L <= 1.0) {
        if (k)
            k->Add(kCollectPoint, p[0].x, p[0].y);
        Colour c = colour;
        if (source)
            D::Source(source, (i32)p[0].x, (i32)p[0].y, c);
        Dot<D>(t, c, solid, p[0].x, p[0].y, width);
        return true;
    }
    // The control polygon is at least as long as the curve, so a parameter step of 1 / L moves
    // about one pixel or less on average: L = 50 gives 0.02. Stretches where the curve runs faster
    // are handled in the loop.
    const double step = F64(1.0 / L);
    double px = p[0].x, py = p[0].y;
    i32 pcx = (i32)p[0].x, pcy = (i32)p[0].y;
    double tt = 0, dt = 0;
    int adjustments = 0;
    // The first pass has dt = 0 and so draws the start of the curve. Each later pass tries tt + dt
    // and moves tt on just when the point is accepted.
    for (;;) {
        double cx, cy;
        if (!EvalBezierPathD(p, n, cx, cy, F64(tt + dt)))
            return true;
        const i32 ccx = (i32)cx, ccy = (i32)cy;
        // A jump of two or more whole pixels on either axis is retried with a smaller dt, before
        // anything is drawn or collected. A distance of 2 divides dt by 2.82. After 200 tries the
        // point is taken as it is, which bounds the loop.
        if (dt > 0 && (ccx - pcx >= 2 || pcx - ccx >= 2 || ccy - pcy >= 2 || pcy - ccy >= 2) && adjustments < 200) {
            const double d = sqrt(F64(F64((cx - px) * (cx - px)) + F64((cy - py) * (cy - py))));
            dt = F64(dt / F64(d * 1.41));
            ++adjustments;
            continue;
        }
        Colour c = colour;
        if (!source || D::Source(source, (i32)F64(cx + 0.5), (i32)F64(cy + 0.5), c))
            Dot<D>(t, c, solid, cx, cy, width);
        if (k)
            k->Add(kCollectPoint, F32(cx), F32(cy));
        tt = F64(tt + dt);
        dt = step;
        px = cx;
        py = cy;
        pcx = ccx;
        pcy = ccy;
        adjustments = 0;
        // Ends when a further full step would pass 1, so the last dab can fall slightly short of
        // the curve's end point.
        if (F64(tt + step) > 1.0)
            return true;
    }
}

// ---- scan conversion ----

inline i32 Doubled(float v)
{
    return RoundHalfAway(F32(v * 2.0f));
}

// The crossings of a walk over the points in their walking order, in a
// map keyed by (doubled row, doubled column).
class Walk {
public:
    // The value is a winding sum for the non-zero rule and a parity bit otherwise. Polygon relies
    // on the key order, rows first and columns rising within a row.
    std::map<std::pair<i32, i32>, i32> map;
    bool failed = false;

    Walk(const std::vector<Point>& pts, bool nonZero) : p_(pts), nonZero_(nonZero) {}

    // Each contour goes through Start, a Take for each of its points, and Close. After a move the
    // contour begins at the point that follows it; the move's own position takes no part. On a bad
    // coordinate the map stays half filled and failed is set, so it must not be used.
    void Run()
    {
        size_t i = 0;
        if (p_.empty())
            return;
        Start(i);
        for (;;) {
            if (failed)
                return;
            const Point& q = p_[i];
            if (!RasterCoordOk(q.x) || !RasterCoordOk(q.y)) {
                failed = true;
                return;
            }
            if (q.flag == kCollectMoveTo) {
                if (taken_)
                    Close();
                if (++i >= p_.size())
                    return;
                Start(i);
                continue;
            }
            Take(i);
            if (++i >= p_.size()) {
                Close();
                return;
            }
        }
    }

private:
    const std::vector<Point>& p_;
    bool nonZero_;
    // The previous point on the doubled grid, and below it the same point doubled but not rounded.
    // Subdivide needs the exact one for its slope.
    i32 prevX_ = 0, prevY_ = 0;
    float prevFX_ = 0, prevFY_ = 0;
    // Direction of the last vertical move, 1 or -1, and 0 until there is one. firstDir_ is the
    // index of the point whose move set it first, which is where Close stops.
    i32 lastDir_ = 0;
    long firstDir_ = -1;
    size_t start_ = 0;
    bool taken_ = false;
    i32 firstX_ = 0, firstY_ = 0;

    void Record(i32 x, i32 y, i32 dir)
    {
        // A new key starts at 0. Crossings that cancel stay in the map with the value 0 and still
        // end one span and begin another, so erasing them would change the calls made.
        i32& v = map[std::make_pair(y, x)];
        v = nonZero_ ? v + dir : v ^ 1;
    }

    void Start(size_t i)
    {
        prevFX_ = F32(p_[i].x * 2.0f);
        prevFY_ = F32(p_[i].y * 2.0f);
        prevX_ = Doubled(p_[i].x);
        prevY_ = Doubled(p_[i].y);
        lastDir_ = 0;
        firstDir_ = -1;
        start_ = i;
        taken_ = false;
    }

    // Records the rows crossed between the previous point and (x, y) in n steps, n being the
    // larger distance. Callers ensure n is at least 2, so the divisions are sound.
    void Subdivide(float X, float Y, i32 x, i32 y, i32 dir)
    {
        const i32 dx = x > prevX_ ? x - prevX_ : prevX_ - x, dy = y > prevY_ ? y - prevY_ : prevY_ - y;
        const i32 n = dx > dy ? dx : dy;
        const float sx = F32(F32(X - prevFX_) / (float)n), sy = F32(F32(Y - prevFY_) / (float)n);
        float fx = prevFX_, fy = prevFY_;
        i32 lx = prevX_, ly = prevY_;
        for (i32 k = 1; k < n; ++k) {
            fx = F32(fx + sx);
            fy = F32(fy + sy);
            const i32 rx = RoundHalfAway(fx), ry = RoundHalfAway(fy);
            if (rx == lx && ry == ly)
                continue;
            // Rows are recorded on entry, apart from the end row, which the next vertical move
            // settles. From (0, 0) to (4, 4) this records rows 1, 2 and 3; recording row 4 here
            // could count it twice.
            if (ry != ly && ry != y)
                Record(rx, ry, dir);
            lx = rx;
            ly = ry;
        }
    }

    void Take(size_t i)
    {
        const Point& q = p_[i];
        const float X = F32(q.x * 2.0f), Y = F32(q.y * 2.0f);
        const i32 x = Doubled(q.x), y = Doubled(q.y);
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
                // The previous point is a crossing just when the walk goes on in the same
                // direction. Rows 2, 3, 4 record row 3, while 2, 3, 2 turn there and record
                // nothing. A horizontal move leaves lastDir_ alone, so a flat stretch is judged by
                // the moves around it.
                if (dir == lastDir_)
                    Record(prevX_, prevY_, dir);
                if (lastDir_ == 0)
                    firstDir_ = (long)i;
                lastDir_ = dir;
            }
            prevX_ = x;
            prevY_ = y;
        }
        prevFX_ = X;
        prevFY_ = Y;
    }

    // Joins the last point to the first, then walks the opening points again up to firstDir_,
    // because their crossings could not be judged before the closing direction was known. For rows
    // 2, 3, 4, 3 the first pass records row 3 once; here the move back to 2 records it again, and
    // the turn at row 2 records nothing.
    void Close()
    {
        if (firstX_ - prevX_ > 1 || prevX_ - firstX_ > 1 || firstY_ - prevY_ > 1 || prevY_ - firstY_ > 1)
            Subdivide((float)firstX_, (float)firstY_, firstX_, firstY_, firstY_ < prevY_ ? -1 : 1);
        for (size_t w = start_;; ++w) {
            const Point& q = p_[w];
            if (q.flag == kCollectMoveTo && w != start_)
                return;
            const i32 qx = Doubled(q.x), qy = Doubled(q.y);
            if (qy != prevY_) {
                const i32 d = qy > prevY_ ? 1 : -1;
                if (d == lastDir_)
                    Record(prevX_, prevY_, d);
                else if (lastDir_ == 0)
                    return;
                else
                    lastDir_ = d;
            }
            // Tested after the move into this point has been handled, since that move settles the
            // point before it. Going further would record crossings that Take has already stored.
            if ((long)w == firstDir_)
                return;
            prevX_ = qx;
            prevY_ = qy;
            if (w + 1 >= p_.size())
                return;
        }
    }
};

template <class D>
bool Polygon(cRasterDrawTarget* t, const std::vector<Point>& pts, i32 rule, typename D::Colour colour,
             cRasterColourSource* source)
{
    if (!t)
        return false;
    // Any other rule value fills by parity.
    const bool nonZero = rule == kFillNonZero;
    Walk walk(pts, nonZero);
    walk.Run();
    if (walk.failed)
        return false;
    for (auto cur = walk.map.begin(); cur != walk.map.end();) {
        const i32 y = cur->first.first;
        i32 acc = cur->second;
        auto next = std::next(cur);
        for (; next != walk.map.end() && next->first.first == y; ++next) {
            if (acc != 0) {
                // Halving brings the doubled grid back to pixels. Doubled rows 6 and 7 both become
                // pixel row 3, so a pixel row can be filled twice.
                const i32 px = cur->first.second >> 1, py = y >> 1;
                // Rounded up, so neighbouring columns still give one pixel. Doubled columns 3 and
                // 8 start at pixel 1 with length 3. The difference is taken in 64 bits to avoid
                // overflow.
                const i32 len = (i32)(((long long)next->first.second - cur->first.second + 1) >> 1);
                if (!source) {
                    D::Span(t, px, py, len, colour);
                } else {
                    for (i32 k = 0; k < len; ++k) {
                        typename D::Colour cc = colour;
                        // With a source the span is split into single blends at full alpha, and
                        // pixels for which the source gives no colour are left as they are.
                        if (D::Source(source, px + k, py, cc))
                            D::Blend(t, px + k, py, cc, 1.0f);
                    }
                }
            }
            // Updated after the span is drawn, so acc holds the state to the right of the crossing
            // just passed. It starts afresh on each row.
            acc = nonZero ? acc + next->second : acc ^ next->second;
            cur = next;
        }
        cur = next;
    }
    return true;
}

// The points of a library collector in its walking order.
inline std::vector<Point> Flatten(cPointsCollectionProvider& c)
{
    std::vector<Point> v;
    sPointsIterator it;
    for (bool ok = c.First(it); ok; ok = c.Next(it))
        v.push_back({it.point->x, it.point->y, it.point->flag});
    return v;
}

// Draws the outline segment by segment and collects its sample points in k, then fills the
// contours made from them. The outline's calls therefore come before the fill's in the log.
template <class D>
bool Path(const PathPoint* p, i32 count, cRasterDrawTarget* t, i32 rule, typename D::Colour colour,
          cRasterColourSource* source)
{
    if (count == 0 || !p || !t)
        return false;
    // All coordinates are checked before anything is drawn, so a bad one leaves the target
    // untouched. A bad segment type is found later, when earlier segments may already be on the
    // target.
    for (i32 i = 0; i < count; ++i)
        if (!RasterCoordOk(p[i].x) || !RasterCoordOk(p[i].y))
            return false;
    Collector k;
    // The current point starts at the origin, so a path that does not open with a move draws its
    // first segment from (0, 0).
    float cx = 0, cy = 0;
    for (i32 i = 0; i < count;) {
        const u8 type = p[i].type;
        if (type == kPathMoveTo) {
            k.Add(kCollectMoveTo, p[i].x, p[i].y);
            cx = p[i].x;
            cy = p[i].y;
            ++i;
        } else if (type == kPathLineTo) {
            if (!Line<D>(t, colour, false, source, &k, cx, cy, p[i].x, p[i].y, 1.0f))
                return false;
            cx = p[i].x;
            cy = p[i].y;
            ++i;
        } else if (type >= kPathQuadratic && type <= kPathQuintic) {
            // The type value is also the number of control points, counting the current point.
            // Type 3 has more = 1: it reads p[i] and p[i + 1] and passes three points to Bezier.
            // All entries of one curve must carry the same type.
            const i32 more = type - 2;
            if ((long long)i + more >= count)
                return false;
            PathPoint ctrl[kBezierMaxPoints];
            ctrl[0].x = cx;
            ctrl[0].y = cy;
            ctrl[0].type = 0;
            for (i32 j = 0; j <= more; ++j) {
                if (p[i + j].type != type)
                    return false;
                ctrl[j + 1] = p[i + j];
            }
            if (!Bezier<D>(t, ctrl, type, colour, false, source, &k, 1.0f))
                return false;
            cx = p[i + more].x;
            cy = p[i + more].y;
            i += more + 1;
        } else {
            return false;
        }
    }
    return Polygon<D>(t, k.points, rule, colour, source);
}

} // namespace kvref

#endif
