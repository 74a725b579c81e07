#include "resample.h"

#include "pictbase.h"

namespace {

// Channel access of the three sample kinds.
template <class T>
struct sSampleKind;

template <>
struct sSampleKind<u8> {
    enum { kChannels = 1 };
    static double Get(u8 v, int) { return v; }
    static u8 Make(const double* c) { return (u8)c[0]; }
};

template <>
struct sSampleKind<u32> {
    enum { kChannels = 4 };
    static double Get(u32 v, int c) { return (double)((v >> (8 * c)) & 0xFF); }
    static u32 Make(const double* c)
    {
        return (u32)c[0] | ((u32)c[1] << 8) | ((u32)c[2] << 16) | ((u32)c[3] << 24);
    }
};

template <>
struct sSampleKind<u64> {
    enum { kChannels = 4 };
    static double Get(u64 v, int c) { return (double)((v >> (16 * c)) & 0xFFFF); }
    static u64 Make(const double* c)
    {
        return (u64)c[0] | ((u64)c[1] << 16) | ((u64)c[2] << 32) | ((u64)c[3] << 48);
    }
};

// Target sample i of a line of n samples resampled to m samples; the
// source is read at s[k * stride].
template <class T>
T KernelSample(const T* s, i64 stride, i32 n, i32 m, i32 i)
{
    typedef sSampleKind<T> K;
    double out[4] = {0, 0, 0, 0};
    const double r = (double)n / (double)m;
    if (m >= n) {
        double p = (double)i * r;
        i64 k = (i64)p;
        if (k > n - 1)
            k = n - 1;
        double f = p - (double)k;
        for (int c = 0; c < K::kChannels; ++c) {
            double v;
            if (f < 0.5 && k >= 1)
                v = K::Get(s[k * stride], c) * (f + 0.5) + K::Get(s[(k - 1) * stride], c) * (0.5 - f);
            else if (f > 0.5 && k < n - 1)
                v = K::Get(s[k * stride], c) * (1.5 - f) + K::Get(s[(k + 1) * stride], c) * (f - 0.5);
            else
                v = K::Get(s[k * stride], c);
            out[c] = v < 0 ? 0 : v;
        }
        return K::Make(out);
    }
    double a = (double)i * r, b = a + r;
    if (b > (double)n)
        b = (double)n;
    i64 first = (i64)a, last = (i64)b;
    double wsum = 0;
    for (i64 k = first; k <= last && k < n; ++k) {
        double w;
        if (k == first && a != (double)first)
            w = 1.0 - (a - (double)first);
        else if (k == last) {
            w = b - (double)last;
            if (!(w > 0.0))
                continue;
        } else
            w = 1.0;
        for (int c = 0; c < K::kChannels; ++c)
            out[c] += K::Get(s[k * stride], c) * w;
        wsum += w;
    }
    for (int c = 0; c < K::kChannels; ++c)
        out[c] = wsum > 0 ? out[c] / wsum : 0;
    return K::Make(out);
}

template <class T>
void ResampleLine(const T* source, i32 n, T* target, i32 m, i32 step, bool reverse)
{
    if (!source || !target || n <= 0 || m <= 0)
        return;
    for (i32 i = 0; i < m; ++i) {
        T v = n == m ? source[i] : KernelSample(source, 1, n, m, i);
        i64 at = reverse ? (i64)(m - 1 - i) : (i64)i;
        target[at * step] = v;
    }
}

template <class T>
void TurnLeft(const T* source, T* target, u32 w, u32 h)
{
    for (u64 y = 0; y < h; ++y)
        for (u64 x = 0; x < w; ++x)
            target[(w - 1 - x) * h + y] = source[y * w + x];
}

// The inverse of TurnLeft: a w x h block into an h x w block turned a
// quarter turn clockwise: source (x, y) goes to target (h - 1 - y, x).
template <class T>
void TurnRight(const T* source, T* target, u32 w, u32 h)
{
    for (u64 y = 0; y < h; ++y)
        for (u64 x = 0; x < w; ++x)
            target[x * h + (h - 1 - y)] = source[y * w + x];
}

template <class T>
bool ResizePixels(const T* source, i32 sw, i32 sh, T* target, i32 tw, i32 th, bool mh, bool mv)
{
    if (!source || !target || sw <= 0 || sh <= 0 || tw <= 0 || th <= 0)
        return false;
    if (sw == tw && sh == th) {
        for (i64 y = 0; y < sh; ++y)
            for (i64 x = 0; x < sw; ++x) {
                i64 sx = mh ? sw - 1 - x : x, sy = mv ? sh - 1 - y : y;
                target[y * sw + x] = source[sy * sw + sx];
            }
        return true;
    }
    _typebuf<T> column;
    if (!column.ResizeByteBuffer(sh))
        return false;
    for (i32 j = 0; j < tw; ++j) {
        i32 jj = mh ? tw - 1 - j : j;
        for (i64 y = 0; y < sh; ++y) {
            const T* row = source + y * sw;
            column.data[y] = sw == tw ? row[jj] : KernelSample(row, 1, sw, tw, jj);
        }
        ResampleLine(column.data, sh, target + j, th, tw, mv);
    }
    return true;
}

template <class T>
bool ResampleRows(const T* source, i32 n, i32 rows, i32 m, T* target)
{
    if (!source || !target || n <= 0 || m <= 0 || rows <= 0)
        return true;
    for (i64 r = 0; r < rows; ++r)
        ResampleLine(source + r * n, n, target + r * m, m, 1, false);
    return true;
}

// Whether a w x h block may be allocated as a picture buffer.
bool BlockFits(i64 w, i64 h)
{
    return w > 0 && h > 0 && w <= kPictMaxSide && h <= kPictMaxSide && w * h <= kPictMaxPixels;
}

// src (w x h) resampled to W x H into out; rows first, then columns.
template <class T>
bool ResampleBlock(const T* src, i64 w, i64 h, i64 W, i64 H, _typebuf<T>& out)
{
    if (!BlockFits(W, H) || !BlockFits(W, h) || !BlockFits(w, H))
        return false;
    if (W == w && H == h) {
        if (!out.ResizeByteBuffer(w * h))
            return false;
        for (i64 i = 0; i < w * h; ++i)
            out.data[i] = src[i];
        return true;
    }
    _typebuf<T> wide;
    const T* cur = src;
    if (W != w) {
        if (!wide.ResizeByteBuffer(W * h))
            return false;
        ResampleRows(src, (i32)w, (i32)h, (i32)W, wide.data);
        cur = wide.data;
    }
    if (H == h) {
        out.Swap(wide);
        return true;
    }
    // Columns: turned left they are rows of h pixels, one per column.
    _typebuf<T> turned, tall;
    if (!turned.ResizeByteBuffer(W * h) || !tall.ResizeByteBuffer(W * H))
        return false;
    TurnLeft(cur, turned.data, (u32)W, (u32)h);
    wide.BufFree();
    ResampleRows(turned.data, (i32)h, (i32)W, (i32)H, tall.data);
    turned.BufFree();
    if (!out.ResizeByteBuffer(W * H))
        return false;
    TurnRight(tall.data, out.data, (u32)H, (u32)W);
    return true;
}

} // namespace

bool ResampleRows32(const u32* s, i32 n, i32 rows, i32 m, u32* t)
{
    return ResampleRows(s, n, rows, m, t);
}

bool ResampleRows64(const u64* s, i32 n, i32 rows, i32 m, u64* t)
{
    return ResampleRows(s, n, rows, m, t);
}

void TurnLeft32(const u32* s, u32* t, u32 w, u32 h)
{
    TurnLeft(s, t, w, h);
}

void TurnLeft64(const u64* s, u64* t, u32 w, u32 h)
{
    TurnLeft(s, t, w, h);
}

bool ResizePixels8(const u8* s, i32 sw, i32 sh, u8* t, i32 tw, i32 th, bool mh, bool mv)
{
    return ResizePixels(s, sw, sh, t, tw, th, mh, mv);
}

bool ResizePixels32(const u32* s, i32 sw, i32 sh, u32* t, i32 tw, i32 th, bool mh, bool mv)
{
    return ResizePixels(s, sw, sh, t, tw, th, mh, mv);
}

bool ResizePixels64(const u64* s, i32 sw, i32 sh, u64* t, i32 tw, i32 th, bool mh, bool mv)
{
    return ResizePixels(s, sw, sh, t, tw, th, mh, mv);
}

bool cPictBase::ResampleWidth32(u32 newWidth, _typebuf<u32>* holder)
{
    if (!holder || newWidth == 0 || !BlockFits(width, height) || !pix32.data || pix32.count != width * height ||
        !BlockFits(newWidth, height))
        return false;
    if (!holder->ResizeByteBuffer((i64)newWidth * height))
        return false;
    ResampleRows(pix32.data, (i32)width, (i32)height, (i32)newWidth, holder->data);
    return true;
}

bool cPictBase::ResampleWidth64(u32 newWidth, _typebuf<u64>* holder)
{
    if (!holder || newWidth == 0 || !BlockFits(width, height) || !pix64.data || pix64.count != width * height ||
        !BlockFits(newWidth, height))
        return false;
    if (!holder->ResizeByteBuffer((i64)newWidth * height))
        return false;
    ResampleRows(pix64.data, (i32)width, (i32)height, (i32)newWidth, holder->data);
    return true;
}

bool cPictBase::ResampleTo(u32 newWidth, u32 newHeight, cPictBase* dst)
{
    if (!dst || dst == this || newWidth == 0 || newHeight == 0 || !BlockFits(width, height))
        return false;
    const i64 W = newWidth, H = newHeight;
    if (is16) {
        if (!pix64.data || pix64.count != width * height)
            return false;
        _typebuf<u64> out;
        if (!ResampleBlock(pix64.data, width, height, W, H, out))
            return false;
        dst->pix32.BufFree();
        dst->pix64.Swap(out);
    } else {
        if (!pix32.data || pix32.count != width * height)
            return false;
        _typebuf<u32> out;
        if (!ResampleBlock(pix32.data, width, height, W, H, out))
            return false;
        dst->pix64.BufFree();
        dst->pix32.Swap(out);
    }
    dst->width = W;
    dst->height = H;
    dst->is16 = is16;
    if (is16) {
        dst->scale = scale;
        dst->offset = offset;
    }
    return true;
}
