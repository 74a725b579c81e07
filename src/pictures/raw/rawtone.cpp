/*
 * Measures and reshapes the tones of packed pixels, in 16-bit channels (64-bit pixels) or 8-bit
 * channels (32-bit pixels). A histogram is built first, levels are read from its combined bins, a
 * gamma or equalizing table is made from those levels, and the table is then applied to every
 * colour channel; saturation is a separate pass. The pixel passes leave the topmost channel
 * unchanged, may work in place and stop with false when a progress report fails. Intermediate
 * results go through F64 so that rounding stays the same between builds.
 */
#include "rawtone.h"

#include "raster/rastermath.h"

#include <math.h>
#include <stdint.h>

namespace {

// Passes report at every pixel whose address is a multiple of 64 KiB.
inline bool AtProgressPoint(const void* p)
{
    // For 8-byte pixels that is one report in 8192, for 4-byte pixels one in 16384. A small buffer
    // may contain no such address and finish without a single report.
    return ((uintptr_t)p & 0xFFFF) == 0;
}

inline bool Report(cProgressNotifyTarget* progress, const void* p, i64 i, i64 count)
{
    // The answer is false only when the target itself asks to stop; no target, or a pixel between
    // progress points, means carry on. Callers have already refused a count of 0, which would
    // divide by zero.
    return !progress || !AtProgressPoint(p) || progress->OnProgress((double)i * 100.0 / (double)count);
}

inline bool PowerOfTwo(i64 n)
{
    // The test for n above 0 is needed because 0 & -1 is also 0.
    return n > 0 && (n & (n - 1)) == 0;
}

// trunc(v) limited to 0..top; NaN gives 0.
inline u32 Clamp(double v, u32 top)
{
    // Written as a negated comparison so that NaN lands here as well. Both limits are tested
    // before the cast because converting a double outside the range of u32 is undefined.
    if (!(v > 0))
        return 0;
    if (v >= (double)top)
        return top;
    return (u32)v;
}

// Y = trunc(G x 0.59 + R x 0.3 + B x 0.11), summed in that order, and a
// channel moved away from it by the factor; every step rounded to double
// so that both builds agree.
inline double Luma(double r, double g, double b)
{
    // For r 100, g 200, b 50 the sum is 118 + 30 + 5.5, giving 153.
    return trunc(F64(F64(F64(g * 0.59) + F64(r * 0.3)) + F64(b * 0.11)));
}

inline double Saturate(double v, double y, double factor)
{
    // Factor 1 changes nothing and 0 gives grey. With y 153 and factor 1.5, channels of 100, 200
    // and 50 become 73.5, 223.5 and -1.5, which Clamp turns into 73, 223 and 0.
    return F64(F64((v - y) * factor) + y);
}

inline u32 Range(u32 bits)
{
    // The answer 0 marks an unsupported depth, which the callers refuse.
    return bits == 8 ? 256u : bits == 16 ? 65536u : 0u;
}

} // namespace

bool RawHistogramBuild(const u64* pixels, i64 count, RawHistogram* hist, i64 bins, cProgressNotifyTarget* progress)
{
    if (!hist || count <= 0 || !pixels || !PowerOfTwo(bins) || bins > kRawHistogramMaxBins)
        return false;
    bool ok = true;
    // The resize stands before "&& ok" so that it is tried on all four arrays even after one has
    // failed.
    for (_typebuf<u32>& b : hist->bins)
        ok = b.ResizeByteBuffer(bins) && ok;
    if (!ok)
        return false;
    const u32 shift = (u32)__builtin_ctzll((u64)(kRawHistogramMaxBins / bins));
    u32 *all = hist->bins[0].data, *red = hist->bins[1].data, *green = hist->bins[2].data, *blue = hist->bins[3].data;
    for (i64 i = 0; i < count; ++i) {
        const u64 p = pixels[i];
        const u32 b2 = (u32)((p >> 32) & 0xFFFF) >> shift;
        const u32 b1 = (u32)((p >> 16) & 0xFFFF) >> shift;
        const u32 b0 = (u32)(p & 0xFFFF) >> shift;
        ++red[b2];
        ++green[b1];
        ++blue[b0];
        // The combined bins take three counts per pixel, so their total is three times the pixel
        // count.
        ++all[b2];
        ++all[b1];
        ++all[b0];
        if (!Report(progress, pixels + i, i, count))
            return false;
    }
    return true;
}

void RawHistogramRelease(RawHistogram* hist)
{
    if (hist)
        for (_typebuf<u32>& b : hist->bins)
            b.BufFree();
}

bool RawHistogramLevels(const RawHistogram* hist, u32 bits, u32* lo, u32* mid, u32* hi, double clip)
{
    if (!hist || !lo || !mid || !hi)
        return false;
    const _typebuf<u32>& b = hist->bins[0];
    const u32 range = Range(bits);
    // More bins than values would make the bin width w come out as 0 below.
    if (!b.data || !PowerOfTwo(b.count) || !(clip > 0) || clip > 1 || !range || b.count > range)
        return false;
    u32 total = 0;
    for (i64 i = 0; i < b.count; ++i)
        total += b.data[i];
    if (!total)
        return false;
    u32* out[3] = {lo, mid, hi};
    // All ones marks a level not found yet; real levels stay within the range of the depth and
    // cannot be mistaken for it.
    for (u32* o : out)
        *o = 0xFFFFFFFF;
    const u32 w = range / (u32)b.count;
    // c is the number of counts cut off at each end. With 3000000 counts and clip 0.999 it is
    // 3000, so lo is sought at 3000 counts and hi at 2997000.
    const u32 c = (u32)F64((double)total * F64(1 - clip));
    const u32 target[3] = {c, total / 2 - c, total - c};
    u32 s = 0;
    for (i64 i = 0; i < b.count && *hi == 0xFFFFFFFF; ++i) {
        const u32 n = b.data[i];
        const u32 s1 = s + n;
        // One bin can settle several levels at once, and a level already found is left alone.
        for (i32 k = 0; k < 3; ++k)
            if (*out[k] == 0xFFFFFFFF && s1 >= target[k]) {
                // The product in 64 bits: bins of more than 2^28 counts
                // would wrap it.
                if (w > 1 && n > 0)
                    *out[k] = (u32)((u64)(s1 - target[k]) * w / n) + (u32)i * w;
                else
                    *out[k] = (u32)i * w;
            }
        s = s1;
    }
    if (*hi == 0xFFFFFFFF)
        *hi = range - 1;
    return *lo != 0xFFFFFFFF && *mid != 0xFFFFFFFF;
}

bool RawGammaCurve(RawCurve* curve, u32 bits, u32 lo, u32 hi, double power)
{
    const u32 range = Range(bits);
    if (!curve || power == 0 || lo >= hi || !range || hi >= range)
        return false;
    if (!curve->table.ResizeByteBuffer(range))
        return false;
    const double top = (double)(range - 1);
    const double g = 1 / power;
    double x0 = 0, a = 0;
    if ((g - 1) * 3.5 <= 0) {
        // The toe: the x where the straight line from 0 meets the power
        // curve (1 + a) x^g - a with the same slope, found by bisection.
        double low = 0, high = 1, t = 0;
        // The search runs on t, which is 4.5 times the meeting point, and 48 halvings pin it to
        // about 2^-48. For power 1 every step lowers high, so t shrinks towards 0 and the curve
        // stays a straight line. Powers between 0 and 1 skip the toe, leaving x0 and a at 0.
        for (i32 k = 0; k < 48; ++k) {
            t = (low + high) / 2;
            const double f = F64(F64(F64(pow(F64(t / 4.5), -g)) - 1) / g) - F64(1 / t);
            if (f > -1)
                high = t;
            else
                low = t;
        }
        x0 = F64(t / 4.5);
        a = F64(F64(F64(1 / g) - 1) * t);
    }
    const double step = 1 / (double)(hi - lo);
    u32* t = curve->table.data;
    for (u32 i = 0; i < range; ++i) {
        // This test also keeps the unsigned i - lo below from wrapping.
        if (i < lo) {
            t[i] = 0;
            continue;
        }
        // x runs from 0 at lo to 1 at hi. With 16 bits, lo 1000, hi 50000 and power 2.2, entry
        // 1001 lies in the toe and becomes 4.5 * 65535 / 49000, cut to 6; entries above 50000 are
        // 65535.
        const double x = F64((double)(i - lo) * step);
        if (x < x0)
            t[i] = (u32)F64(F64(x * 4.5) * top);
        else if (x < 1)
            t[i] = Clamp(F64(F64(F64((1 + a) * F64(pow(x, g))) - a) * top), (u32)top);
        else
            t[i] = (u32)top;
    }
    return true;
}

bool RawEqualizeCurve(const RawHistogram* hist, RawCurve* curve, u32 bits, u32 lo, u32 hi, double amount)
{
    const u32 range = Range(bits);
    if (!hist || !curve || !range)
        return false;
    const _typebuf<u32>& b = hist->bins[0];
    if (!b.data || !PowerOfTwo(b.count) || b.count > range || !(lo < hi && hi < range) || !(amount > 0) || amount > 1)
        return false;
    const u32 w = range / (u32)b.count;
    double s = 0;
    // Whole bins are summed, including those that lo and hi fall inside.
    for (u32 i = lo / w; i <= hi / w; ++i)
        s += b.data[i];
    // No counts between lo and hi: nothing to spread (the scale would be
    // a division by zero).
    if (s == 0)
        return false;
    // The table is resized only after every check on the input, so a refusal up to here leaves the
    // caller's curve as it was.
    if (!curve->table.ResizeByteBuffer(range))
        return false;
    // Dividing by w spreads each bin's share over the w entries it covers, so r climbs to at most
    // about amount * (range - 1).
    const double k = F64(F64(F64(F64(1 / s) / w) * amount) * (range - 1));
    u32* t = curve->table.data;
    double r = 0;
    for (u32 i = 0; i < range; ++i) {
        // Each entry mixes the identity line with the running sum, both cut to integers. For 8
        // bits, 256 bins and amount 0.5, entry 255 is 127 + 127 = 254. Neither part ever falls, so
        // the order of tones is kept.
        t[i] = (u32)F64((double)i * F64(1 - amount));
        if (i >= lo && i <= hi)
            r = F64(r + F64(b.data[i / w] * k));
        t[i] += (u32)r;
        if (t[i] >= range)
            t[i] = range - 1;
    }
    return true;
}

bool RawCurveApply(const u64* src, u64* dst, i64 count, const RawCurve* curve, cProgressNotifyTarget* progress)
{
    // Samples index the table directly, so only a full 16-bit table will do; an 8-bit curve is
    // refused.
    if (count <= 0 || !src || !dst || !curve || curve->table.count != 65536)
        return false;
    const u32* t = curve->table.data;
    for (i64 i = 0; i < count; ++i) {
        const u64 p = src[i];
        u64 q = p & 0xFFFF000000000000ull;
        for (u32 shift = 0; shift < 48; shift += 16) {
            const u32 v = t[(p >> shift) & 0xFFFF];
            // Table entries are 32 bits wide; the cap keeps a large one from spilling into the
            // next channel.
            q |= (u64)(v > 65535 ? 65535 : v) << shift;
        }
        // The report comes before the write: the source may be the
        // destination.
        const bool go = Report(progress, src + i, i, count);
        dst[i] = q;
        // The current pixel is already written when a stop is honoured. An in-place pass that was
        // stopped therefore leaves converted pixels up to i and old ones after it.
        if (!go)
            return false;
    }
    return true;
}

bool AdjustSaturation16(const u64* src, u64* dst, i64 count, cProgressNotifyTarget* progress, double factor)
{
    if (count <= 0 || !src || !dst)
        return false;
    for (i64 i = 0; i < count; ++i) {
        const u64 p = src[i];
        const double r = (double)((p >> 32) & 0xFFFF), g = (double)((p >> 16) & 0xFFFF), b = (double)(p & 0xFFFF);
        const double y = Luma(r, g, b);
        // All three channels are moved from the same y and the old values, and the limit of 65535
        // keeps each inside its 16 bits when they are packed.
        const u64 nr = Clamp(Saturate(r, y, factor), 65535), ng = Clamp(Saturate(g, y, factor), 65535),
                  nb = Clamp(Saturate(b, y, factor), 65535);
        const bool go = Report(progress, src + i, i, count);
        dst[i] = (p & 0xFFFF000000000000ull) | nr << 32 | ng << 16 | nb;
        if (!go)
            return false;
    }
    return true;
}

bool RawCurveApply8(const u32* src, u32* dst, i64 count, const RawCurve* curve, cProgressNotifyTarget* progress)
{
    // Here the index is 8 bits, so the table must have exactly 256 entries.
    if (count <= 0 || !src || !dst || !curve || curve->table.count != 256)
        return false;
    const u32* t = curve->table.data;
    for (i64 i = 0; i < count; ++i) {
        const u32 p = src[i];
        u32 q = p & 0xFF000000u;
        for (u32 shift = 0; shift < 24; shift += 8) {
            const u32 v = t[(p >> shift) & 0xFF];
            q |= (v > 255 ? 255 : v) << shift;
        }
        const bool go = Report(progress, src + i, i, count);
        dst[i] = q;
        if (!go)
            return false;
    }
    return true;
}

bool AdjustSaturation8(const u32* src, u32* dst, i64 count, cProgressNotifyTarget* progress, double factor)
{
    if (count <= 0 || !src || !dst)
        return false;
    for (i64 i = 0; i < count; ++i) {
        const u32 p = src[i];
        const double r = (double)((p >> 16) & 0xFF), g = (double)((p >> 8) & 0xFF), b = (double)(p & 0xFF);
        const double y = Luma(r, g, b);
        // The same mix as in AdjustSaturation16, limited to 255 so that each channel fits its
        // byte.
        const u32 nr = Clamp(Saturate(r, y, factor), 255), ng = Clamp(Saturate(g, y, factor), 255),
                  nb = Clamp(Saturate(b, y, factor), 255);
        const bool go = Report(progress, src + i, i, count);
        dst[i] = (p & 0xFF000000u) | nr << 16 | ng << 8 | nb;
        if (!go)
            return false;
    }
    return true;
}
