/*
 * Blends coverage masks in one colour, and whole pictures, into a draw target at three depths,
 * through an optional matrix. Place maps the corners first and so picks the route: an axis-aligned
 * mask is area averaged and an axis-aligned picture copied or resampled, while anything else is
 * transformed into a scratch buffer that CopyLoop walks. Masks bound for the library's own targets
 * leave for the row blitters, and other targets get one blend call per pixel in a fixed order. The
 * depth and picture classes passed as template arguments carry what differs between depths. For
 * the drawers, false means refused input or failed work, and having nothing to draw is a success.
 */
#include "maskdraw.h"

#include "raster/colourconv.h"
#include "raster/image/maskblit.h"
#include "raster/image/maskspan.h"
#include "raster/image/resample.h"
#include "raster/path/pendepth.h"
#include "raster/rastermath.h"

#include <new>
#include <typeinfo>

namespace {

using namespace maskspan;

// Where the source's origin and its x and y edges land, for the test of
// whether a matrix only scales, mirrors and translates.
struct sPlacement {
    // p0 is the image of the source's (0, 0), p1 of (0, height) and p2 of (width, 0). The drawing
    // position is not part of them.
    float p0x, p0y, p1x, p1y, p2x, p2y;
    float px, py; // the mapped position
    bool axisAligned;
};

// Coordinates are tested before and after mapping, so every value that is later rounded to a whole
// pixel has passed RasterCoordOk. A null matrix leaves the points as they are.
bool Place(i32 width, i32 height, const sMatrix2x3* m, float x, float y, sPlacement& pl)
{
    if (!RasterCoordOk(x) || !RasterCoordOk(y) || (m && !MatrixIsFinite(*m)))
        return false;
    pl.p0x = 0;
    pl.p0y = 0;
    pl.p1x = 0;
    pl.p1y = (float)height;
    pl.p2x = (float)width;
    pl.p2y = 0;
    pl.px = x;
    pl.py = y;
    if (m) {
        TransformPoint(*m, pl.p0x, pl.p0y);
        TransformPoint(*m, pl.p1x, pl.p1y);
        TransformPoint(*m, pl.p2x, pl.p2y);
        TransformPoint(*m, pl.px, pl.py);
    }
    const float all[8] = {pl.p0x, pl.p0y, pl.p1x, pl.p1y, pl.p2x, pl.p2y, pl.px, pl.py};
    for (float v : all)
        if (!RasterCoordOk(v))
            return false;
    // The test is made on rounded pixels, so a skew too small to move an edge to another pixel
    // still counts as aligned: an x edge ending at y 0.3 rounds to the origin's row 0. Without a
    // matrix the result is always true, which is why the transform routes can dereference m
    // unchecked.
    pl.axisAligned = RoundHalfAway(pl.p0y) == RoundHalfAway(pl.p2y) && RoundHalfAway(pl.p0x) == RoundHalfAway(pl.p1x);
    return true;
}

// Walks a buffer of w x h pixels into the target from (sx, sy), rows from
// the top or the bottom of the buffer, moving left (mx) or up (my); rows
// outside the target are skipped and a row stops at the target's edge.
template <class P, class Op>
void CopyLoop(cRasterDrawTarget* t, const P* data, i32 w, i32 h, bool fromBottom, i32 sx, i32 sy, bool mx, bool my,
              Op op)
{
    // Positions are kept in 64 bits so that stepping past an edge near the end of the 32-bit range
    // cannot wrap.
    const i64 minX = t->MinX(), minY = t->MinY(), maxX = t->MaxX(), maxY = t->MaxY();
    const i64 dx = mx ? -1 : 1, dy = my ? -1 : 1;
    i64 ty = sy;
    for (i32 r = 0; r < h; ++r) {
        if (ty >= minY && ty <= maxY) {
            const P* row = data + (size_t)(fromBottom ? h - 1 - r : r) * (size_t)w;
            i64 tx = sx;
            for (i32 i = 0; i < w; ++i) {
                op((i32)tx, (i32)ty, row[i]);
                tx += dx;
                // Only the edge being walked towards ends the row. Columns before the near edge
                // still reach op: with a target of 0 .. 99 and sx = -5, the first five calls carry
                // tx -5 .. -1, so op must accept positions outside the target.
                if (mx ? tx < minX : tx > maxX)
                    break;
            }
        }
        ty += dy;
        if (my ? ty < minY : ty > maxY)
            break;
    }
}

// The library's own targets, whose pixel operations are independent of
// the order in which pixels are visited (a derived target may log them).
bool IsLibraryTarget(const cRasterDrawTarget* t)
{
    const std::type_info& k = typeid(*t);
    return k == typeid(cRasterDrawTarget8) || k == typeid(cRasterDrawTarget32) || k == typeid(cRasterDrawTarget64);
}

// Two positive 32-bit sides multiply to less than 2^62, so the product cannot wrap. The comparison
// with SIZE_MAX matters where size_t is 32 bits wide, since row offsets are computed in that type.
bool MaskArgsOk(const cRasterDrawTarget* t, const void* mask, i32 w, i32 h)
{
    return t && mask && w >= 1 && h >= 1 && (u64)w * (u64)h <= (u64)SIZE_MAX;
}

// The rectangle (x, y, w, h) of a W x H mask as the scaled drawer lays it
// out; false for a rectangle it refuses.
bool ScaledPlace(i32 W, i32 H, bool mirrorH, bool mirrorV, float x, float y, float w, float h, sMaskScaledPlace& p)
{
    // The scale tests are written as negated comparisons so that a NaN fails them too.
    if (!RasterCoordOk(x) || !RasterCoordOk(y) || !RasterCoordOk(w) || !RasterCoordOk(h) || !(w >= kMaskMinScale) ||
        !(h >= kMaskMinScale))
        return false;
    p.width = W;
    p.height = H;
    // The fraction lost by flooring the corner comes back as a negative source start. With x =
    // 2.5, w = 4 and W = 8: x0 is 2, ncols is 7 - 2 = 5, kx is 2 and xs0 is -1, so target column 0
    // averages source -1 .. 1, of which only the second half holds mask.
    p.x0 = (i64)floor(x);
    p.y0 = (i64)floor(y);
    p.ncols = (i64)ceil(F32(x + w)) - p.x0;
    p.nrows = (i64)ceil(F32(y + h)) - p.y0;
    p.kx = F64((double)W / w);
    p.ky = F64((double)H / h);
    p.xs0 = F64(-F64((double)x - (double)p.x0) * p.kx);
    p.ys0 = F64(-F64((double)y - (double)p.y0) * p.ky);
    p.mirrorH = mirrorH;
    p.mirrorV = mirrorV;
    return true;
}

// Takes one of four routes: unscaled or averaged, each either through the row blitters or pixel by
// pixel. The routes have to agree on the pixels, so a change to the arithmetic in one needs the
// same change in its counterpart.
template <class D>
bool MaskScaled(cRasterDrawTarget* t, const u8* mask, i32 W, i32 H, typename D::Colour colour, bool mirrorH,
                bool mirrorV, float x, float y, float w, float h)
{
    if (!MaskArgsOk(t, mask, W, H))
        return false;
    sMaskScaledPlace place;
    if (!ScaledPlace(W, H, mirrorH, mirrorV, x, y, w, h, place))
        return false;
    const typename D::Colour c = D::Solid(colour);
    const i64 x0 = place.x0, y0 = place.y0, ncols = place.ncols, nrows = place.nrows;
    const double kx = place.kx, ky = place.ky, xs0 = place.xs0, ys0 = place.ys0;
    if (ncols < 0 || floor(xs0) >= W)
        return true;
    const i64 minX = t->MinX(), minY = t->MinY(), maxX = t->MaxX(), maxY = t->MaxY();
    // Exact comparison is meant here: a width equal to W divides to exactly 1.0, and a whole-pixel
    // corner gives an offset of -0.0, which compares equal to 0.0.
    const bool unscaled = kx == 1.0 && ky == 1.0 && xs0 == 0.0 && ys0 == 0.0;
    if (unscaled && IsLibraryTarget(t)) {
        // Every mask pixel lands on one whole target pixel and is blended
        // once, so for the library's own targets the order is free: the
        // rows that the walk below would keep, blended a row at a time.
        if (nrows < 0 || maxY < minY)
            return true;
        sMaskBlit b;
        b.mask = mask;
        b.width = W;
        b.height = H;
        b.x0 = x0;
        b.y0 = y0;
        // A mask of width 10 at x0 = -3 on a target starting at 0 begins with column 3; at x0 = 95
        // on a target ending at 99 it stops after column 4. Wholly off to the right, col1 falls
        // below col0 and the range is empty.
        b.col0 = x0 < minX ? minX - x0 : 0;
        b.col1 = x0 + W - 1 > maxX ? maxX - x0 : W - 1;
        b.row0 = y0 < minY ? minY - y0 : 0;
        b.row1 = H - 1 < nrows ? H - 1 : nrows;
        if (y0 + b.row1 > maxY)
            b.row1 = maxY - y0;
        b.mirrorH = mirrorH;
        b.mirrorV = mirrorV;
        return BlitMaskToLibraryTarget(t, b, c, D::kFormat, kMaskAlphaDraw);
    }
    if (IsLibraryTarget(t)) {
        // Every target pixel is blended once whatever the order: for the
        // library's own targets the same averages, a row at a time.
        const sScaledMaskBlit b = {mask, W, H, x0, y0, ncols, nrows, kx, ky, xs0, ys0, mirrorH, mirrorV};
        return BlitScaledMaskToLibraryTarget(t, b, c, D::kFormat);
    }

    // The rows depend only on their index: their source spans are walked
    // once, and those that land inside the target are kept.
    struct sRow {
        sSpan span;
        i64 y;
    };
    i64 visible = 0;
    sRow* rows = 0;
    if (nrows >= 0 && floor(ys0) < H && maxY >= minY) {
        // No more rows can be kept than the target has or the rectangle holds, so the smaller of
        // the two is enough room.
        i64 cap = maxY - minY + 1;
        if (cap > nrows + 1)
            cap = nrows + 1;
        rows = new (std::nothrow) sRow[(size_t)cap];
        if (!rows)
            return false;
        // The position is summed step by step, through rows above the target as well. Jumping to
        // the first visible row with ys0 + r x ky could round differently and shift a span, and
        // with it the averages.
        double tpos = ys0;
        for (i64 r = 0; r <= nrows; ++r) {
            const sSpan sp = MakeSpan(tpos, ky);
            const i64 ty = y0 + r;
            if (ty > maxY)
                break;
            if (ty >= minY && visible < cap) {
                rows[visible].span = sp;
                rows[visible].y = ty;
                ++visible;
            }
            // Tested after the row is stored, so the row that reaches the mask's lower end is
            // still drawn.
            if (sp.k1 >= H)
                break;
            tpos = F64(tpos + ky);
        }
    }
    // Holds one target column at a time: for each mask row, the average across that column's
    // source span.
    u8* work = new (std::nothrow) u8[(size_t)H];
    if (!work) {
        delete[] rows;
        return false;
    }

    // Mirroring happens only in this read, so spans and weights stay in unmirrored coordinates:
    // with W = 8 and mirrorH, k = 0 reads column 7. It checks no bounds; k and j must already lie
    // inside the mask.
    auto pixel = [&](i64 k, i64 j) -> u32 {
        const i64 col = mirrorH ? W - 1 - k : k, row = mirrorV ? H - 1 - j : j;
        return mask[(size_t)row * (size_t)W + (size_t)col];
    };
    if (unscaled) {
        // Unscaled at a whole-pixel position: every span is one whole mask
        // pixel, so the averages are the mask bytes themselves.
        const i64 c0 = x0 < minX ? minX - x0 : 0, c1 = x0 + W - 1 > maxX ? maxX - x0 : W - 1;
        // Goes column by column like the averaging walk below, since a derived target may depend
        // on the order of its calls. With ys0 at zero, the target row less y0 is the mask row.
        for (i64 col = c0; col <= c1; ++col)
            for (i64 k = 0; k < visible; ++k)
                D::Blend(t, (i32)(x0 + col), (i32)rows[k].y, c, F32((float)pixel(col, rows[k].y - y0) * kAlpha8Factor));
        delete[] rows;
        delete[] work;
        return true;
    }
    // Row weights do not depend on the column, so they are worked out once and reused for each
    // one. With no visible row the pointer stays null and the loops never touch it.
    sWeights* rowWeights = visible ? new (std::nothrow) sWeights[(size_t)visible] : 0;
    if (visible && !rowWeights) {
        delete[] rows;
        delete[] work;
        return false;
    }
    for (i64 k = 0; k < visible; ++k)
        rowWeights[k] = SpanWeights(rows[k].span);
    double spos = xs0;
    // Averages in two passes, first across each mask row into work, then down work for each
    // visible target row. Columns off the target skip both passes but still advance spos.
    for (i64 col = 0; col <= ncols; ++col) {
        const sSpan cs = MakeSpan(spos, kx);
        const i64 tx = x0 + col;
        if (tx >= minX && tx <= maxX && visible) {
            const sWeights cw = SpanWeights(cs);
            for (i64 j = 0; j < H; ++j) {
                // A span inside a single source column needs no weights, as its average is that
                // byte; outside the mask it counts as 0.
                if (cs.k0 == cs.k1) {
                    work[j] = (u8)(cs.k0 < 0 || cs.k0 >= W ? 0 : pixel(cs.k0, j));
                } else {
                    const double sum = SpanSum(cs, cw, W, [&](i64 k) { return pixel(k, j); });
                    // The horizontal average is cut to a whole byte before the vertical pass:
                    // equal shares of 10 and 11 give 10.5 and are stored as 10. Keeping the
                    // fraction would change the drawn pixels. The test on total keeps a span
                    // without weight from dividing by zero.
                    work[j] = (u8)(cw.total > 0 ? (u32)F64(sum / cw.total) : 0);
                }
            }
            for (i64 k = 0; k < visible; ++k) {
                const sSpan& rs = rows[k].span;
                float alpha;
                if (rs.k0 == rs.k1) {
                    // A row lying in one source row above the mask makes no blend call at all,
                    // while one past the mask's end makes a call with alpha 0. A target that
                    // overrides its blends can tell the two apart.
                    if (rs.k1 < 0)
                        continue;
                    alpha = F32((float)(rs.k1 < H ? work[rs.k1] : 0) * kAlpha8Factor);
                } else {
                    const sWeights& rw = rowWeights[k];
                    const double sum = SpanSum(rs, rw, H, [&](i64 m) { return work[m]; });
                    // The factor is applied before the division and each step is rounded by
                    // itself; reordering them can change the last bit of alpha.
                    alpha = rw.total > 0 ? F32(F64(F64(sum * (double)kAlpha8Factor) / rw.total)) : 0.0f;
                }
                D::Blend(t, (i32)tx, (i32)rows[k].y, c, alpha);
            }
        }
        // This column already took in the mask's last source column, so those to its right would
        // find nothing.
        if (cs.k1 >= W)
            break;
        spos = F64(spos + kx);
    }
    delete[] rowWeights;
    delete[] rows;
    delete[] work;
    return true;
}

// The rectangle and mirrors an axis-aligned matrix gives a mask: false
// when the mask is drawn too thin to show.
struct sAxisPlace {
    // Once AxisPlace succeeds, sx and sy are positive and (px, py) is the corner with the smallest
    // coordinates, whichever way the matrix pointed.
    float px, py, sx, sy;
    bool mirrorH, mirrorV;
};
// Reads only a and d of the matrix, as Place has already found the skew too small to matter. A
// negative extent becomes a mirror and a moved corner: a = -1, W = 10 and px = 50 give sx = 10, px
// = 40 and mirrorH.
bool AxisPlace(i32 W, i32 H, bool bottomUp, const sMatrix2x3* m, const sPlacement& pl, sAxisPlace& a)
{
    a.sx = m ? F32(m->a * (float)W) : (float)W;
    a.sy = m ? F32(m->d * (float)H) : (float)H;
    a.mirrorH = a.mirrorV = false;
    a.px = pl.px;
    a.py = pl.py;
    if (a.sx < 0) {
        a.mirrorH = true;
        a.sx = -a.sx;
        a.px = F32(a.px - a.sx);
    }
    if (a.sy < 0) {
        a.mirrorV = true;
        a.sy = -a.sy;
        a.py = F32(a.py - a.sy);
    }
    if (a.sx < kMaskMinScale || a.sy < kMaskMinScale)
        return false;
    // Two flips cancel: a bottom-up mask under a negative d is read from its first row, and either
    // one alone reads it from its last.
    a.mirrorV = a.mirrorV != bottomUp;
    return true;
}

// Draws a mask through a matrix, either as an upright rectangle by MaskScaled or, when turned or
// skewed, from a transformed copy. A mask too thin to show is reported as drawn.
template <class D>
bool Mask(cRasterDrawTarget* t, const u8* mask, i32 W, i32 H, typename D::Colour colour, bool bottomUp,
          const sMatrix2x3* m, float x, float y)
{
    if (!MaskArgsOk(t, mask, W, H))
        return false;
    sPlacement pl;
    if (!Place(W, H, m, x, y, pl))
        return false;
    if (pl.axisAligned) {
        sAxisPlace a;
        if (!AxisPlace(W, H, bottomUp, m, pl, a))
            return true;
        return MaskScaled<D>(t, mask, W, H, colour, a.mirrorH, a.mirrorV, a.px, a.py, a.sx, a.sy);
    }
    _typebuf<u8> buf;
    i32 ow = 0, oh = 0;
    float offX = 0, offY = 0;
    bool empty = false;
    // Failure with empty set means the result has no pixels, which counts as success; failure
    // without it is passed on. The transform is told about bottomUp, so CopyLoop takes the copy's
    // rows from the top.
    if (!TransformImage8(mask, W, H, *m, buf, ow, oh, offX, offY, bottomUp, &empty))
        return empty;
    // The walk runs towards smaller x or y when the matrix, translation aside, sends (W, H) that
    // way. A quarter turn with a = 0, b = 1, c = -1, d = 0 on a 10 x 20 mask gives -20 and 10:
    // leftwards, but not upwards.
    const bool mx = F32(F32(m->a * (float)W) + F32(m->c * (float)H)) < 0;
    const bool my = F32(F32(m->b * (float)W) + F32(m->d * (float)H)) < 0;
    const i32 sx = RoundHalfAway(F32(offX + pl.px)), sy = RoundHalfAway(F32(offY + pl.py));
    CopyLoop(t, buf.data, ow, oh, false, sx, sy, mx, my,
             [&](i32 tx, i32 ty, u8 v) { D::Blend(t, tx, ty, colour, F32((float)v * kAlpha8Factor)); });
    return true;
}

// What the picture drawers pass for each pixel.
struct sImage8 {
    // Each of these picture classes splits a pixel into a colour and a blend fraction. This depth
    // has no alpha bits, so its fraction is always 1.
    typedef u8 Pixel;
    typedef sDepth8 Depth;
    static u8 Colour(u8 p) { return p; }
    static float Alpha(u8) { return 1.0f; }
    static bool Resample(const u8* s, i32 sw, i32 sh, u8* d, i32 dw, i32 dh)
    {
        return ResampleImage8(s, sw, sh, d, dw, dh, false, false);
    }
    static bool Transform(const u8* s, i32 w, i32 h, const sMatrix2x3& m, _typebuf<u8>& o, i32& ow, i32& oh, float& ox,
                          float& oy, bool bu, bool* e)
    {
        return TransformImage8(s, w, h, m, o, ow, oh, ox, oy, bu, e);
    }
};

struct sImage32 {
    typedef u32 Pixel;
    typedef sDepth32 Depth;
    // The pixel's alpha travels separately as the blend fraction, so the colour goes out with its
    // alpha bits set and the alpha is not applied twice.
    static u32 Colour(u32 p) { return p | kColour32AlphaMask; }
    static float Alpha(u32 p) { return F32((float)(p >> 24) * kAlpha8Factor); }
    static bool Resample(const u32* s, i32 sw, i32 sh, u32* d, i32 dw, i32 dh)
    {
        return ResampleImage32(s, sw, sh, d, dw, dh, false, false);
    }
    static bool Transform(const u32* s, i32 w, i32 h, const sMatrix2x3& m, _typebuf<u32>& o, i32& ow, i32& oh,
                          float& ox, float& oy, bool bu, bool* e)
    {
        return TransformImage32(s, w, h, m, o, ow, oh, ox, oy, bu, e);
    }
};

struct sImage64 {
    typedef u64 Pixel;
    typedef sDepth64 Depth;
    static u64 Colour(u64 p) { return p | kColour64AlphaMask; }
    static float Alpha(u64 p) { return F32((float)(u32)(p >> kColour64AlphaShift) * kAlpha16Factor); }
    static bool Resample(const u64* s, i32 sw, i32 sh, u64* d, i32 dw, i32 dh)
    {
        return ResampleImage64(s, sw, sh, d, dw, dh, false, false);
    }
    static bool Transform(const u64* s, i32 w, i32 h, const sMatrix2x3& m, _typebuf<u64>& o, i32& ow, i32& oh,
                          float& ox, float& oy, bool bu, bool* e)
    {
        return TransformImage64(s, w, h, m, o, ow, oh, ox, oy, bu, e);
    }
};

// Draws a picture through a matrix: aligned at its own size straight from the source, aligned at
// another size by way of a resampled copy, otherwise from a transformed one. Unlike masks, an
// aligned picture snaps to whole pixels.
template <class I>
bool Image(cRasterDrawTarget* t, const typename I::Pixel* pixels, i32 W, i32 H, bool bottomUp, const sMatrix2x3* m,
           float x, float y)
{
    typedef typename I::Pixel P;
    if (!MaskArgsOk(t, pixels, W, H))
        return false;
    sPlacement pl;
    if (!Place(W, H, m, x, y, pl))
        return false;
    auto op = [&](i32 tx, i32 ty, P p) { I::Depth::Blend(t, tx, ty, I::Colour(p), I::Alpha(p)); };
    if (pl.axisAligned) {
        // The size is the distance between rounded edges, not a rounded length: edges at 0.4 and
        // 10.6 round to 0 and 11 and give 11 columns. The sign tells the direction, and 64 bits
        // hold the difference of any two 32-bit values.
        const i64 dw = (i64)RoundHalfAway(pl.p2x) - RoundHalfAway(pl.p0x);
        const i64 dh = (i64)RoundHalfAway(pl.p1y) - RoundHalfAway(pl.p0y);
        if (!dw || !dh)
            return true;
        const i32 sx = RoundHalfAway(pl.px), sy = RoundHalfAway(pl.py);
        const i64 aw = dw < 0 ? -dw : dw, ah = dh < 0 ? -dh : dh;
        if (aw == W && ah == H) {
            // A mirrored picture starts on sx itself and moves left, so three columns from sx = 10
            // land on 10, 9 and 8. No corner is shifted as it is for masks.
            CopyLoop(t, pixels, W, H, bottomUp, sx, sy, dw < 0, dh < 0, op);
            return true;
        }
        if (aw * ah > kRasterMaxImagePixels)
            return false;
        P* tmp = new (std::nothrow) P[(size_t)(aw * ah)];
        if (!tmp)
            return false;
        // The copy is made at the absolute size; direction and bottom-up order are left to
        // CopyLoop, just as for the unscaled picture.
        bool ok = I::Resample(pixels, W, H, tmp, (i32)aw, (i32)ah);
        if (ok)
            CopyLoop(t, tmp, (i32)aw, (i32)ah, bottomUp, sx, sy, dw < 0, dh < 0, op);
        delete[] tmp;
        return ok;
    }
    _typebuf<P> buf;
    i32 ow = 0, oh = 0;
    float offX = 0, offY = 0;
    bool empty = false;
    // As in Mask, an empty result is a success and any other failure is returned.
    if (!I::Transform(pixels, W, H, *m, buf, ow, oh, offX, offY, bottomUp, &empty))
        return empty;
    const bool mx = F32(F32(m->a * (float)W) + F32(m->c * (float)H)) < 0;
    const bool my = F32(F32(m->b * (float)W) + F32(m->d * (float)H)) < 0;
    const i32 sx = RoundHalfAway(F32(offX + pl.px)), sy = RoundHalfAway(F32(offY + pl.py));
    CopyLoop(t, buf.data, ow, oh, false, sx, sy, mx, my, op);
    return true;
}

} // namespace

bool DrawMask8(cRasterDrawTarget* t, const u8* mask, i32 w, i32 h, u8 value, bool bottomUp, const sMatrix2x3* m,
               float x, float y)
{
    return Mask<sDepth8>(t, mask, w, h, value, bottomUp, m, x, y);
}
bool DrawMask32(cRasterDrawTarget* t, const u8* mask, i32 w, i32 h, u32 colour, bool bottomUp, const sMatrix2x3* m,
                float x, float y)
{
    return Mask<sDepth32>(t, mask, w, h, colour, bottomUp, m, x, y);
}
bool DrawMask64(cRasterDrawTarget* t, const u8* mask, i32 w, i32 h, u64 colour, bool bottomUp, const sMatrix2x3* m,
                float x, float y)
{
    return Mask<sDepth64>(t, mask, w, h, colour, bottomUp, m, x, y);
}

bool DrawImage8(cRasterDrawTarget* t, const u8* pixels, i32 w, i32 h, bool bottomUp, const sMatrix2x3* m, float x,
                float y)
{
    return Image<sImage8>(t, pixels, w, h, bottomUp, m, x, y);
}
bool DrawImage32(cRasterDrawTarget* t, const u32* pixels, i32 w, i32 h, bool bottomUp, const sMatrix2x3* m, float x,
                 float y)
{
    return Image<sImage32>(t, pixels, w, h, bottomUp, m, x, y);
}
bool DrawImage64(cRasterDrawTarget* t, const u64* pixels, i32 w, i32 h, bool bottomUp, const sMatrix2x3* m, float x,
                 float y)
{
    return Image<sImage64>(t, pixels, w, h, bottomUp, m, x, y);
}

// Draws a mask unscaled at a whole pixel, first row on top, with the depth chosen at run time. An
// unknown format draws nothing yet returns true, on both routes.
bool DrawMaskByFormat(cRasterDrawTarget* t, const u8* mask, i32 width, i32 height, i32 x, i32 y, u64 colour, i32 format)
{
    if (!t || !mask || width <= 0 || height <= 0)
        return false;
    const i64 minX = t->MinX(), minY = t->MinY(), maxX = t->MaxX(), maxY = t->MaxY();
    if (IsLibraryTarget(t)) {
        // Each pixel is blended once: rows at a time, straight into the
        // target's pixels.
        sMaskBlit b;
        b.mask = mask;
        b.width = width;
        b.height = height;
        b.x0 = x;
        b.y0 = y;
        b.col0 = x < minX ? minX - x : 0;
        // Widened before adding, because x + width can pass the 32-bit range.
        b.col1 = (i64)x + width - 1 > maxX ? maxX - x : width - 1;
        b.row0 = y < minY ? minY - y : 0;
        b.row1 = (i64)y + height - 1 > maxY ? maxY - y : height - 1;
        b.mirrorH = b.mirrorV = false;
        if (format == kPixelFormat8 || format == kPixelFormat32 || format == kPixelFormat64)
            BlitMaskToLibraryTarget(t, b, colour, format, kMaskAlphaByFormat);
        return true;
    }
    for (i32 j = 0; j < height; ++j) {
        const i64 ty = (i64)y + j;
        if (ty < minY || ty > maxY)
            continue;
        const u8* row = mask + (size_t)j * (size_t)width;
        for (i32 i = 0; i < width; ++i) {
            const i64 tx = (i64)x + i;
            if (tx < minX || tx > maxX)
                continue;
            const u32 m = row[i];
            if (!m)
                continue;
            const u32 cov = t->ClipCoverage((i32)tx, (i32)ty) & 0xFF;
            if (!cov)
                continue;
            // The division drops the fraction: 128 under a clip of 200 gives 25600 / 255 = 100,
            // and a mask byte of 1 under the same clip gives 0 and is skipped below.
            const u32 a = m == 255 ? cov : m * cov / 255;
            if (!a)
                continue;
            // Full coverage is passed as exactly 1.0, so it does not hang on how the factor
            // rounds.
            const float alpha = a == 255 ? 1.0f : F32((float)a * kAlphaByFormatFactor);
            switch (format) {
            case kPixelFormat8:
                t->BlendPixel8((i32)tx, (i32)ty, (u8)colour, alpha);
                break;
            case kPixelFormat32:
                t->BlendPixel32((i32)tx, (i32)ty, (u32)colour, alpha);
                break;
            case kPixelFormat64:
                t->BlendPixel64((i32)tx, (i32)ty, colour, alpha);
                break;
            default:
                break;
            }
        }
    }
    return true;
}

// Runs the same steps as Mask, so that coverage made from the place matches what the drawer would
// do. It refuses turned, too thin, empty and unscaled masks, which are left to the drawer itself.
// The place may have been filled in even when the answer is false, so only the return value tells
// whether to use it.
bool PlaceMaskScaled(i32 width, i32 height, bool bottomUp, const sMatrix2x3* m, float x, float y, sMaskScaledPlace& out)
{
    if (width < 1 || height < 1)
        return false;
    sPlacement pl;
    sAxisPlace a;
    if (!Place(width, height, m, x, y, pl) || !pl.axisAligned || !AxisPlace(width, height, bottomUp, m, pl, a) ||
        !ScaledPlace(width, height, a.mirrorH, a.mirrorV, a.px, a.py, a.sx, a.sy, out))
        return false;
    // The drawer's own cases: nothing to draw, or the mask at its own size.
    if (out.ncols < 0 || out.nrows < 0 || floor(out.xs0) >= width || !(floor(out.ys0) < height))
        return false;
    return !(out.kx == 1.0 && out.ky == 1.0 && out.xs0 == 0.0 && out.ys0 == 0.0);
}

// These entries skip the matrix and take the rectangle and mirrors as given. A side below
// kMaskMinScale is refused with false here, whereas DrawMask8 and its siblings report a mask that
// thin as drawn.
bool DrawMaskScaled8(cRasterDrawTarget* t, const u8* mask, i32 width, i32 height, u8 value, bool mirrorH, bool mirrorV,
                     float x, float y, float w, float h)
{
    return MaskScaled<sDepth8>(t, mask, width, height, value, mirrorH, mirrorV, x, y, w, h);
}
bool DrawMaskScaled32(cRasterDrawTarget* t, const u8* mask, i32 width, i32 height, u32 colour, bool mirrorH,
                      bool mirrorV, float x, float y, float w, float h)
{
    return MaskScaled<sDepth32>(t, mask, width, height, colour, mirrorH, mirrorV, x, y, w, h);
}
bool DrawMaskScaled64(cRasterDrawTarget* t, const u8* mask, i32 width, i32 height, u64 colour, bool mirrorH,
                      bool mirrorV, float x, float y, float w, float h)
{
    return MaskScaled<sDepth64>(t, mask, width, height, colour, mirrorH, mirrorV, x, y, w, h);
}
