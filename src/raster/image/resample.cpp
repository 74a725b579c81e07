/*
 * Resizes, mirrors and matrix-transforms pixel arrays of 8, 32 or 64 bits a pixel, and pulls an
 * 8-bit plane out of 32-bit pixels. The templates hold the algorithms, sPix gives them channel
 * access, and the public functions pick the pixel type. Image resamples across the source rows to
 * build one destination column at a time and hands it to Line for the vertical pass; both
 * interpolate when enlarging and average when shrinking. Transform walks the destination instead,
 * maps sub-samples back through the inverse matrix and averages the source pixels they hit.
 */
#include "resample.h"

#include "raster/colourconv.h"
#include "raster/rastermath.h"

#include <new>

namespace {

// Channel access of the three pixel kinds; all channels are treated alike.
template <class P>
struct sPix;

template <>
struct sPix<u8> {
    enum { kChannels = 1 };
    static u32 Get(u8 p, int) { return p; }
    static u32 Max() { return 0xFF; }
    static void Put(u8& p, int, u32 v) { p = (u8)v; }
};

template <>
struct sPix<u32> {
    enum { kChannels = 4 };
    static u32 Get(u32 p, int ch) { return (p >> (8 * ch)) & 0xFF; }
    static u32 Max() { return 0xFF; }
    // The value must already fit the channel: it is not masked, so a larger one would spill into
    // the channel above.
    static void Put(u32& p, int ch, u32 v) { p = (p & ~(0xFFu << (8 * ch))) | (v << (8 * ch)); }
};

template <>
struct sPix<u64> {
    enum { kChannels = 4 };
    static u32 Get(u64 p, int ch) { return (u32)(p >> (16 * ch)) & 0xFFFF; }
    static u32 Max() { return 0xFFFF; }
    static void Put(u64& p, int ch, u32 v) { p = (p & ~((u64)0xFFFF << (16 * ch))) | ((u64)v << (16 * ch)); }
};

// Clamps each channel to its range before the cast and drops the fraction, so 254.9 is stored as
// 254.
template <class P>
P FromSums(const double* v)
{
    P p = 0;
    for (int ch = 0; ch < sPix<P>::kChannels; ++ch) {
        double c = v[ch];
        u32 x = c <= 0 ? 0 : (c >= (double)sPix<P>::Max() ? sPix<P>::Max() : (u32)c);
        sPix<P>::Put(p, ch, x);
    }
    return p;
}

// Linear interpolation between pixel centres at s, ends held: px(i) is
// the i-th source pixel of the run.
template <class P, class Px>
P Interpolate(Px px, i32 n, double s)
{
    i32 i = (i32)s;
    double t = F64(s - i);
    // A fraction of 0.5 is a pixel's centre, so that pixel is taken alone. Below it the left
    // neighbour is blended in, above it the right one: s = 2.25 gives 0.75 of pixel 2 and 0.25 of
    // pixel 1, s = 2.75 gives 0.75 of pixel 2 and 0.25 of pixel 3.
    if (t == 0.5)
        return px(i);
    i32 other;
    double w;
    if (t < 0.5) {
        if (i <= 0)
            return px(0);
        w = F64(0.5 + t);
        other = i - 1;
    } else {
        if (i >= n - 1)
            return px(i);
        w = F64(1.5 - t);
        other = i + 1;
    }
    P a = px(i), b = px(other);
    double v[4];
    for (int ch = 0; ch < sPix<P>::kChannels; ++ch)
        v[ch] = F64(F64(w * sPix<P>::Get(a, ch)) + F64(F64(1.0 - w) * sPix<P>::Get(b, ch)));
    return FromSums<P>(v);
}

// Area average of the source interval [s0, s1).
template <class P, class Px>
P Average(Px px, i32 n, double s0, double s1)
{
    double v[4] = {0, 0, 0, 0};
    double total = 0;
    auto add = [&](i32 k, double w) {
        P p = px(k);
        for (int ch = 0; ch < sPix<P>::kChannels; ++ch)
            v[ch] = F64(v[ch] + F64(w * sPix<P>::Get(p, ch)));
        total = F64(total + w);
    };
    // With 5 pixels shrunk to 2, the interval [0, 2.5) weighs pixels 0, 1 and 2 by 1, 1 and 0.5,
    // and [2.5, 5) weighs pixels 2, 3 and 4 by 0.5, 1 and 1. Callers come here just when
    // shrinking, so the interval is at least one pixel long and its two partial pixels are
    // different ones.
    i32 i0 = (i32)s0, i1 = (i32)s1;
    i32 k = i0;
    if (s0 != (double)i0) {
        if (i0 < n)
            add(i0, F64(1.0 - F64(s0 - i0)));
        k = i0 + 1;
    }
    for (; k < i1 && k < n; ++k)
        add(k, 1.0);
    double f = F64(s1 - i1);
    if (f > 0 && i1 < n)
        add(i1, f);
    // Nothing was added when the interval starts at or past the end of the run; the nearest valid
    // pixel stands in and the division by zero is avoided.
    if (!(total > 0))
        return px(i0 < n ? i0 : n - 1);
    // Dividing by the weight actually gathered, not by the interval's length, keeps a last
    // interval cut off at n from turning darker.
    double inv = F64(1.0 / total);
    for (int ch = 0; ch < sPix<P>::kChannels; ++ch)
        v[ch] = F64(v[ch] * inv);
    return FromSums<P>(v);
}

template <class P>
void Line(const P* src, i32 n, P* dst, i32 m, i32 stride, bool reverse)
{
    if (!src || !dst || n <= 0 || m <= 0)
        return;
    // Reversal changes where results are written, not how they are computed. The stride counts
    // pixels, and the index is widened before the multiplication so that a long column does not
    // overflow i32.
    auto out = [&](i32 j) -> P& { return dst[(ptrdiff_t)(reverse ? m - 1 - j : j) * stride]; };
    auto px = [src](i32 i) { return src[i]; };
    if (m == n) {
        for (i32 j = 0; j < m; ++j)
            out(j) = src[j];
        return;
    }
    double r = F64((double)n / m);
    if (m > n) {
        double s = 0;
        for (i32 j = 0; j < m; ++j) {
            out(j) = Interpolate<P>(px, n, s);
            s = F64(s + r);
        }
        return;
    }
    double s0 = 0;
    for (i32 j = 0; j < m; ++j) {
        // Each end becomes the next start, so neighbouring intervals meet without gap or overlap
        // even though r is rounded.
        double s1 = F64(s0 + r);
        out(j) = Average<P>(px, n, s0, s1);
        s0 = s1;
    }
}

template <class P>
bool FitsPixels(i32 w, i32 h)
{
    // The product of two positive i32 values fits u64, so this test itself cannot overflow; it
    // ensures the size in bytes fits size_t.
    return w > 0 && h > 0 && (u64)w * (u64)h <= (u64)(SIZE_MAX / sizeof(P));
}

// Source and destination must not overlap, since pixels are read after others have been written.
// Returns false for null pointers, sizes that are not positive or too large, or when the column
// buffer cannot be allocated.
template <class P>
bool Image(const P* src, i32 sw, i32 sh, P* dst, i32 dw, i32 dh, bool mirrorH, bool mirrorV)
{
    if (!src || !dst || !FitsPixels<P>(sw, sh) || !FitsPixels<P>(dw, dh))
        return false;
    const size_t W = (size_t)sw, H = (size_t)sh;
    if (sw == dw && sh == dh) {
        const size_t n = W * H;
        if (!mirrorH && !mirrorV) {
            memcpy(dst, src, n * sizeof(P));
        } else if (mirrorV && !mirrorH) {
            for (size_t y = 0; y < H; ++y)
                memcpy(dst + y * W, src + (H - 1 - y) * W, W * sizeof(P));
        } else if (mirrorH && !mirrorV) {
            for (size_t y = 0; y < H; ++y)
                for (size_t x = 0; x < W; ++x)
                    dst[y * W + x] = src[y * W + (W - 1 - x)];
        } else {
            // Mirroring both ways equals reversing the whole array.
            for (size_t i = 0; i < n; ++i)
                dst[i] = src[n - 1 - i];
        }
        return true;
    }
    // Holds one destination column at source height, so the temporary memory is H pixels and not a
    // whole intermediate picture.
    P* column = new (std::nothrow) P[H];
    if (!column)
        return false;
    const double r = F64((double)sw / dw);
    double s0 = 0;
    for (i32 j = 0; j < dw; ++j) {
        double s1 = F64(s0 + r);
        for (size_t y = 0; y < H; ++y) {
            const P* row = src + y * W;
            auto px = [row](i32 i) { return row[i]; };
            if (sw == dw)
                column[y] = row[mirrorH ? sw - 1 - j : j];
            else if (sw < dw)
                column[y] = Interpolate<P>(px, sw, s0);
            else
                column[y] = Average<P>(px, sw, s0, s1);
        }
        // Horizontal mirroring happens once: at equal widths the source column was already picked
        // mirrored above, otherwise the destination column is mirrored here.
        i32 dcol = (mirrorH && sw != dw) ? dw - 1 - j : j;
        Line<P>(column, sh, dst + dcol, dh, dw, mirrorV);
        s0 = s1;
    }
    delete[] column;
    return true;
}

// Integer extent of a bounds interval, rounded outwards by 0.95.
bool Extent(float lo, float size, i32& from, i32& to)
{
    double hi = (double)lo + (double)size;
    if (!RasterCoordOk(lo) || !RasterCoordOk(hi))
        return false;
    // The cast truncates towards zero, so -0.5 becomes -1.45 and then -1, while an overhang under
    // 0.05, such as -0.04, gives 0.
    from = lo < 0 ? (i32)F64((double)lo - 0.95) : (i32)lo;
    float hf = F32(lo + size);
    // In the same way 3.2 ends at 4 but 3.04 ends at 3; a negative end is rounded up by the cast
    // alone.
    to = hf < 0 ? (i32)hf : (i32)F64((double)hf + 0.95);
    return true;
}

// Sub-sample step along one axis: at least two samples per output pixel,
// one more per halving of the size.
float SubStep(i32 outSize, i32 inSize)
{
    double q = (double)outSize / inSize;
    if (q < 1) {
        // Shrinking 350 pixels to 100 gives 1 / q = 3.5, hence 3 samples and a step of 1/3. The
        // output size must not be zero, which Transform has ruled out.
        i32 n = (i32)(1.0 / q);
        if (n < 2)
            n = 2;
        return F32(1.0 / n);
    }
    return 0.5f;
}

template <class P>
bool Transform(const P* src, i32 w, i32 h, const sMatrix2x3& m, _typebuf<P>& out, i32& outW, i32& outH, float& offX,
               float& offY, bool bottomUp, bool alphaFade, bool* empty)
{
    if (empty)
        *empty = false;
    // The old buffer is released before anything is read, so src must not point into out.
    out.BufFree();
    if (!src || w <= 0 || h <= 0 || !MatrixIsFinite(m))
        return false;
    sMatrix2x3 lin = m;
    // The translation is left out of the result: the returned offsets are relative to where the
    // matrix puts the source origin, and the caller has to add e and f.
    lin.e = lin.f = 0;
    sRectF src_rect = {0.0f, 0.0f, (float)w, (float)h}, b;
    TransformRectBounds(src_rect, lin, b);
    i32 left, right, top, bottom;
    if (!Extent(b.x, b.w, left, right) || !Extent(b.y, b.h, top, bottom))
        return false;
    i64 ow = (i64)right - left, oh = (i64)bottom - top;
    // A picture can shrink to nothing, as 3 rows scaled by 0.01 end at 0.03 and round to height 0.
    // The empty flag lets the caller tell this from a real failure, as both return false.
    if (ow <= 0 || oh <= 0) {
        if (empty)
            *empty = true;
        return false;
    }
    if (ow * oh > kRasterMaxImagePixels)
        return false;
    // A singular matrix squeezes the picture onto a line: no inverse, no
    // picture.
    float det = F32(F32(m.a * m.d) - F32(m.c * m.b));
    if (det == 0.0f || !RasterFinite(det))
        return false;
    // Inverse of the linear part. A tiny determinant can still overflow these quotients, hence the
    // second finiteness test.
    float ia = F32(m.d / det), ib = F32(-m.b / det), ic = F32(-m.c / det), id = F32(m.a / det);
    if (!RasterFinite(ia) || !RasterFinite(ib) || !RasterFinite(ic) || !RasterFinite(id))
        return false;
    if (!out.ResizeByteBuffer(ow * oh))
        return false;
    const float stepX = SubStep((i32)ow, w), stepY = SubStep((i32)oh, h);
    // Sub-sample offsets step/2, step/2 + step, ... below 1; the count is
    // bounded by 1 / step so that a step lost in rounding cannot loop.
    const i32 limitX = (i32)(1.0f / stepX) + 1, limitY = (i32)(1.0f / stepY) + 1;
    // Counted with the same additions as the sampling loops: a step of 0.5 gives 0.25 and 0.75, so
    // two samples.
    u64 nx = 0, ny = 0;
    for (float s = F32(stepX * 0.5f); s < 1.0f && nx < (u64)limitX; s = F32(s + stepX))
        ++nx;
    for (float s = F32(stepY * 0.5f); s < 1.0f && ny < (u64)limitY; s = F32(s + stepY))
        ++ny;
    // When the far corner (w, h) lands on the negative side, the output is stored from the right
    // edge leftwards, and offX then names that right edge. A pure mirror therefore yields an
    // unmirrored picture; my does the same for rows.
    const bool mx = F32(F32(m.a * (float)w) + F32(m.c * (float)h)) < 0;
    const bool my = F32(F32(m.b * (float)w) + F32(m.d * (float)h)) < 0;
    const u64 all = nx * ny;
    P* o = out.data;
    for (i64 r = 0; r < oh; ++r) {
        float yr = (float)(my ? oh - 1 - r : r);
        for (i64 k = 0; k < ow; ++k) {
            float xk = (float)(mx ? ow - 1 - k : k);
            u64 sum[4] = {0, 0, 0, 0};
            u64 inside = 0;
            float sy = F32(stepY * 0.5f);
            for (u64 j = 0; j < ny; ++j, sy = F32(sy + stepY)) {
                float Y = F32(F32(yr + b.y) + sy);
                float sx = F32(stepX * 0.5f);
                for (u64 i = 0; i < nx; ++i, sx = F32(sx + stepX)) {
                    float X = F32(F32(xk + b.x) + sx);
                    float fu = F32(F32(ia * X) + F32(ic * Y));
                    float fv = F32(F32(ib * X) + F32(id * Y));
                    // Tested as floats before the cast, and negated so that NaN is rejected too.
                    // Values between -1 and 0 pass and truncate to 0, reading the first column or
                    // row.
                    if (!(fu > -1.0f && fv > -1.0f && fu < (float)w && fv < (float)h))
                        continue;
                    i32 u = (i32)fu, v = (i32)fv;
                    if (u < 0 || v < 0 || u >= w || v >= h)
                        continue;
                    size_t row = (size_t)(bottomUp ? h - 1 - v : v);
                    P p = src[row * (size_t)w + (size_t)u];
                    for (int ch = 0; ch < sPix<P>::kChannels; ++ch)
                        sum[ch] += sPix<P>::Get(p, ch);
                    ++inside;
                }
            }
            P px = 0;
            if (inside) {
                for (int ch = 0; ch < sPix<P>::kChannels; ++ch) {
                    // Colour is averaged over the samples that hit the picture, alpha over all
                    // samples, so edges fade without darkening. One hit in four with alpha 255
                    // gives alpha 63 and the unchanged colour.
                    bool isAlpha = alphaFade && ch == 3;
                    sPix<P>::Put(px, ch, (u32)(sum[ch] / (isAlpha ? all : inside)));
                }
            }
            *o++ = px;
        }
    }
    outW = (i32)ow;
    outH = (i32)oh;
    offX = mx ? F32(b.x + b.w) : b.x;
    offY = my ? F32(b.y + b.h) : b.y;
    return true;
}

} // namespace

void ResampleLine8(const u8* src, i32 n, u8* dst, i32 m, i32 stride, bool reverse)
{
    Line(src, n, dst, m, stride, reverse);
}
void ResampleLine32(const u32* src, i32 n, u32* dst, i32 m, i32 stride, bool reverse)
{
    Line(src, n, dst, m, stride, reverse);
}
void ResampleLine64(const u64* src, i32 n, u64* dst, i32 m, i32 stride, bool reverse)
{
    Line(src, n, dst, m, stride, reverse);
}

bool ResampleImage8(const u8* src, i32 sw, i32 sh, u8* dst, i32 dw, i32 dh, bool mirrorH, bool mirrorV)
{
    return Image(src, sw, sh, dst, dw, dh, mirrorH, mirrorV);
}
bool ResampleImage32(const u32* src, i32 sw, i32 sh, u32* dst, i32 dw, i32 dh, bool mirrorH, bool mirrorV)
{
    return Image(src, sw, sh, dst, dw, dh, mirrorH, mirrorV);
}
bool ResampleImage64(const u64* src, i32 sw, i32 sh, u64* dst, i32 dw, i32 dh, bool mirrorH, bool mirrorV)
{
    return Image(src, sw, sh, dst, dw, dh, mirrorH, mirrorV);
}

bool TransformImage8(const u8* src, i32 w, i32 h, const sMatrix2x3& m, _typebuf<u8>& out, i32& outW, i32& outH,
                     float& offsetX, float& offsetY, bool bottomUp, bool* empty)
{
    // With a single channel there is no alpha to fade, so a partly covered edge pixel keeps the
    // full average of its hits.
    return Transform(src, w, h, m, out, outW, outH, offsetX, offsetY, bottomUp, false, empty);
}
bool TransformImage32(const u32* src, i32 w, i32 h, const sMatrix2x3& m, _typebuf<u32>& out, i32& outW, i32& outH,
                      float& offsetX, float& offsetY, bool bottomUp, bool* empty)
{
    return Transform(src, w, h, m, out, outW, outH, offsetX, offsetY, bottomUp, true, empty);
}
bool TransformImage64(const u64* src, i32 w, i32 h, const sMatrix2x3& m, _typebuf<u64>& out, i32& outW, i32& outH,
                      float& offsetX, float& offsetY, bool bottomUp, bool* empty)
{
    return Transform(src, w, h, m, out, outW, outH, offsetX, offsetY, bottomUp, true, empty);
}

bool ExtractPlane8(const u32* pixels, i32 w, i32 h, _typebuf<u8>& out, bool gray, bool keep, bool rowFlag)
{
    if (w < 1 || h < 1 || !pixels)
        return false;
    if (!out.ResizeByteBuffer((i64)w * h))
        return false;
    // The row flag works in opposite senses: it flips the rows of a gray plane when set, and those
    // of an alpha plane when clear.
    const bool reverse = gray ? rowFlag : !rowFlag;
    for (i32 y = 0; y < h; ++y) {
        const u32* row = pixels + (size_t)y * (size_t)w;
        u8* dst = out.data + (size_t)(reverse ? h - 1 - y : y) * (size_t)w;
        for (i32 x = 0; x < w; ++x) {
            u8 v = gray ? Color32ToGray8(row[x]) : (u8)(row[x] >> 24);
            // Without keep the plane is inverted, so 200 becomes 55.
            dst[x] = keep ? v : (u8)(255 - v);
        }
    }
    return true;
}
