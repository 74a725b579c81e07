/*
 * Turns the samples of a colour-filtered sensor into 64-bit pixels, alpha in the top 16 bits, then
 * red, green and blue. Several interchangeable methods do this: an edge-directed one, two 3 x 3
 * averages, a cosine transform, and two that leave the colours uninterpolated. Each sets up an
 * sGrid from the parameters with Start, reads samples through it and ends in Finish, which hands
 * the smallest and largest sample back in the parameters. The progress callback can stop a run
 * between rows, or between bands of windows; the function then returns false with the output
 * partly written and Finish not reached.
 */
#include "demosaic.h"

#include "rawfamily.h"

#include "raster/rastermath.h"

#include <math.h>
#include <stdlib.h>

namespace {

const u64 kAlpha = 0xFFFF000000000000ull;

// trunc(v) limited to 0..65535; NaN gives 0.
inline u32 Clamp16(double v)
{
    // The negated test catches NaN, for which every ordered comparison is false; v <= 0 would let
    // it through to the cast, which is undefined for NaN.
    if (!(v > 0))
        return 0;
    // The limit comes before the cast because converting a double beyond the range of u32 is
    // undefined. The cast truncates, so 99.9 becomes 99.
    return v >= 65535.0 ? 65535u : (u32)v;
}

// m0 c0 + m1 c1 + m2 c2, each step rounded to double.
inline double Dot(const double* m, double c0, double c1, double c2)
{
    return F64(F64(F64(m[0] * c0) + F64(m[1] * c1)) + F64(m[2] * c2));
}

inline i32 ClampInt(i32 v)
{
    return v < 0 ? 0 : v > 65535 ? 65535 : v;
}

inline i32 Ch(u64 p, i32 c)
{
    // Signed on purpose: the passes subtract channels from each other and the differences may be
    // negative.
    return (i32)((p >> (16 * c)) & 0xFFFF);
}

// Replaces one channel and leaves the other three alone. Interpolated values can leave the 16-bit
// range, so they are clamped first; an unclamped -5 would set bits in the channels above.
inline void SetCh(u64* p, i32 c, i32 v)
{
    *p = (*p & ~((u64)0xFFFF << (16 * c))) | ((u64)(u32)ClampInt(v) << (16 * c));
}

inline u64 Rgb(u32 r, u32 g, u32 b)
{
    return kAlpha | (u64)r << 32 | (u64)g << 16 | b;
}

// The shared frame of every variant: the active area within the sensor,
// its sample accessors and the bookkeeping of the smallest and largest
// sample.
struct sGrid {
    RawDemosaicParams* p;
    i64 left, top, w, h;
    u32 lo, hi;

    // Must succeed before anything else in the grid is used. Borders that use up the sensor are no
    // failure: w and h are then both 0, the loops do not run and no division by h takes place.
    bool Start(RawDemosaicParams* params, const RawActiveArea* area, bool needFilter)
    {
        p = params;
        if (!p || !p->raw || !p->out || p->width <= 0 || p->height <= 0 || (needFilter && !p->filter))
            return false;
        if (cRawSensorObserver* o = GetRawSensorObserver())
            o->OnDemosaic(*p);
        RawActiveSize(*p, area, &w, &h);
        left = area ? area->left : 0;
        top = area ? area->top : 0;
        // Reversed start values, so the first tracked sample sets both. An empty area reports
        // 65535 and 0.
        lo = 65535;
        hi = 0;
        return true;
    }
    // x and y count from the corner of the active area, while the row stride is the full sensor
    // width. Nothing is range-checked here; callers test neighbours against w and h first.
    u32 Sample(i64 x, i64 y) const { return p->raw[(top + y) * p->width + left + x]; }
    u32 Black(i64 x, i64 y) const
    {
        // Samples are unsigned, so one below black has to stop at 0: 100 with a black of 128 would
        // otherwise wrap to a huge number.
        const u32 s = Sample(x, y);
        return s > p->black ? s - p->black : 0;
    }
    void Track(u32 s)
    {
        lo = s < lo ? s : lo;
        hi = s > hi ? s : hi;
    }
    // The filter's colour with a fourth colour counted as green.
    i32 Colour(i64 x, i64 y) const
    {
        // The filter gets active-area coordinates, not sensor ones, so its pattern has to be in
        // phase with the top left corner of the active area.
        const i32 c = p->filter->ColorAt((i32)x, (i32)y);
        return c == 0 || c == 2 ? c : 1;
    }
    i32 RawColour(i64 x, i64 y) const { return p->filter->ColorAt((i32)x, (i32)y); }
    // Output rows are w pixels long without padding. With flipRows, row 0 of the sensor goes to
    // row h - 1.
    u64* Row(i64 y) const { return p->out + (p->flipRows ? h - 1 - y : y) * w; }
    bool Progress(double percent) const { return !p->progress || p->progress->OnProgress(percent); }
    bool Finish()
    {
        p->minimumRaw = lo;
        p->maximumRaw = hi;
        return true;
    }
};

} // namespace

// Either both sizes are positive or both are 0. A width of 100 with borders of 60 and 50 leaves
// -10, so columns and rows both become 0 even if the height was fine.
void RawActiveSize(const RawDemosaicParams& p, const RawActiveArea* area, i64* columns, i64* rows)
{
    i64 w = p.width, h = p.height;
    if (area) {
        w -= (i64)area->left + area->right;
        h -= (i64)area->top + area->bottom;
    }
    *columns = w > 0 && h > 0 ? w : 0;
    *rows = w > 0 && h > 0 ? h : 0;
}

// Works in place in the output buffer, and the order of the passes matters: red and blue are
// interpolated as differences from green, so green has to be complete first. Until the output pass
// red sits in channel 0 and blue in channel 2, the reverse of the finished pixel. m may be null,
// else it holds nine values, three per output colour in the order red, green, blue.
bool Demosaic(RawDemosaicParams* params, const RawActiveArea* area, const double* m)
{
    sGrid g;
    if (!g.Start(params, area, true))
        return false;
    RawDemosaicParams* p = params;
    const i64 W = g.w, H = g.h;
    u64* out = p->out;
    // Scale: each pixel holds its own colour in channel 0 (red), 1 or 2.
    // The pattern repeats every two columns: each row asks the filter for
    // its two colours once.
    for (i64 y = 0; y < H; ++y) {
        u64* row = out + y * W;
        const u16* in = p->raw + (g.top + y) * p->width + g.left;
        const i32 cs[2] = {g.Colour(0, y), g.Colour(1, y)};
        const double ms[2] = {p->multipliers[cs[0]], p->multipliers[cs[1]]};
        const u32 black = p->black;
        u32 lo = g.lo, hi = g.hi;
        for (i64 x = 0; x < W; ++x) {
            const u32 s = in[x];
            lo = s < lo ? s : lo;
            hi = s > hi ? s : hi;
            const i32 k = (i32)(x & 1);
            // The plain assignment also clears the other channels, so whatever the buffer held
            // before does not matter.
            row[x] = (u64)Clamp16(F64((double)(s > black ? s - black : 0) * ms[k])) << (16 * cs[k]);
        }
        g.lo = lo;
        g.hi = hi;
        // Each of the five reporting passes covers 20 points of the percentage.
        if (!g.Progress((double)y * 20 / H))
            return false;
    }
    // Green at red and blue sites, along the direction of least change.
    if (H > 6)
        for (i64 y = 3; y < H - 3; ++y) {
            // Green codes 1 and 3 are both odd, so the low bit moves the start from column 3 to 4
            // when column 3 is green. The margin of 3 is what the reads at q[3 * d] and q[-3 * d]
            // need.
            const i64 x0 = 3 + (g.RawColour(3, y) & 1);
            const i32 c = g.Colour(x0, y);
            for (i64 x = x0; x < W - 3; x += 2) {
                const u64* q = out + y * W + x;
                i32 guess[2], diff[2], lim[2][2];
                // A step of 1 is the neighbour in the row, a step of W the one in the column.
                const i64 ds[2] = {1, W};
                for (i32 k = 0; k < 2; ++k) {
                    const i64 d = ds[k];
                    const i32 gm = Ch(q[-d], 1), gp = Ch(q[d], 1), c0 = Ch(q[0], c);
                    const i32 cm2 = Ch(q[-2 * d], c), cp2 = Ch(q[2 * d], c);
                    // Four times the estimate: the mean of the two greens plus a quarter of the
                    // bend in the site's own colour. With greens 100 and 104, own colour 60 and 50
                    // on both sides it is 264 * 2 - 100 = 428, so 107 after the shift.
                    guess[k] = (gm + c0 + gp) * 2 - cm2 - cp2;
                    // Measures change along this direction. The greens read here belong to green
                    // sites, which this pass does not write, so results do not depend on the order
                    // of the pixels.
                    diff[k] = (abs(cm2 - c0) + abs(cp2 - c0) + abs(gm - gp)) * 3 +
                              (abs(Ch(q[3 * d], 1) - gp) + abs(Ch(q[-3 * d], 1) - gm)) * 2;
                    lim[k][0] = gm < gp ? gm : gp;
                    lim[k][1] = gm < gp ? gp : gm;
                }
                // A tie goes to the row direction.
                const i32 k = diff[0] > diff[1] ? 1 : 0;
                i32 v = guess[k] >> 2;
                // Held between the two adjacent greens to prevent overshoot at edges: the 107 of
                // the example above ends as 104.
                v = v < lim[k][0] ? lim[k][0] : v > lim[k][1] ? lim[k][1] : v;
                SetCh(out + y * W + x, 1, v);
            }
            if (!g.Progress(20 + (double)y * 20 / H))
                return false;
        }
    // Red and blue at green sites: one from the row, the other from the
    // column.
    for (i64 y = 1; y < H - 1; ++y) {
        // Column 2 has the colour of column 0, so this starts at the first green site from column
        // 1 on: 2 if column 2 is green, else 1.
        const i64 x0 = 1 + (g.RawColour(2, y) & 1);
        const i32 c0 = g.Colour(x0 + 1, y);
        for (i64 x = x0; x < W - 1; x += 2) {
            u64* q = out + y * W + x;
            const i64 ds[2] = {1, W};
            // The row neighbours have the row's other colour; 2 - c then swaps red and blue for
            // the column neighbours.
            i32 c = c0;
            for (i32 k = 0; k < 2; ++k, c = 2 - c) {
                const i64 d = ds[k];
                // Own green plus the mean colour-minus-green of the two neighbours. Reds 80 and 90
                // beside greens 100 and 104, with an own green of 103, give (170 + 206 - 204) >> 1
                // = 86.
                SetCh(q, c, (Ch(q[-d], c) + Ch(q[d], c) + 2 * Ch(q[0], 1) - Ch(q[-d], 1) - Ch(q[d], 1)) >> 1);
            }
        }
        if (!g.Progress(40 + (double)y * 20 / H))
            return false;
    }
    // Blue at red sites and red at blue sites, along the better diagonal.
    for (i64 y = 1; y < H - 1; ++y) {
        const i64 x0 = 1 + (g.RawColour(1, y) & 1);
        const i32 c = 2 - g.Colour(x0, y);
        for (i64 x = x0; x < W - 1; x += 2) {
            u64* q = out + y * W + x;
            // W + 1 runs from upper left to lower right, W - 1 from upper right to lower left.
            // These neighbours carry the missing colour as measured, and their green comes from
            // the first interpolation pass.
            const i64 es[2] = {W + 1, W - 1};
            i32 guess[2], diff[2];
            for (i32 k = 0; k < 2; ++k) {
                const i64 e = es[k];
                const i32 g0 = Ch(q[0], 1), gm = Ch(q[-e], 1), gp = Ch(q[e], 1);
                // Twice the estimate, hence the shift by 1 for a single diagonal and by 2 for the
                // sum of both when they tie.
                guess[k] = Ch(q[-e], c) + Ch(q[e], c) + 2 * g0 - gm - gp;
                diff[k] = abs(Ch(q[-e], c) - Ch(q[e], c)) + abs(gm - g0) + abs(gp - g0);
            }
            if (diff[0] != diff[1])
                SetCh(q, c, guess[diff[0] > diff[1] ? 1 : 0] >> 1);
            else
                SetCh(q, c, (guess[0] + guess[1]) >> 2);
        }
        if (!g.Progress(60 + (double)y * 20 / H))
            return false;
    }
    // Output order and colour: camera colours through the matrix, or red
    // moved to channel 2 and blue to channel 0.
    for (i64 y = 0; y < H; ++y) {
        u64* row = out + y * W;
        // Only the upper half swaps, or the lower half would undo it. The row swapped down is
        // still in working order and is converted when the loop reaches it, so each row is
        // converted once.
        if (p->flipRows && y < H / 2) {
            u64* other = out + (H - 1 - y) * W;
            for (i64 x = 0; x < W; ++x) {
                const u64 t = row[x];
                row[x] = other[x];
                other[x] = t;
            }
        }
        for (i64 x = 0; x < W; ++x) {
            const double c0 = Ch(row[x], 0), c1 = Ch(row[x], 1), c2 = Ch(row[x], 2);
            if (m)
                row[x] = Rgb(Clamp16(Dot(m, c0, c1, c2)), Clamp16(Dot(m + 3, c0, c1, c2)),
                             Clamp16(Dot(m + 6, c0, c1, c2)));
            else
                row[x] = Rgb((u32)c0, (u32)c1, (u32)c2);
        }
        if (!g.Progress(80 + (double)y * 20 / H))
            return false;
    }
    // The frame, which the passes above do not reach: the 3 x 3 mean of
    // each other colour beside the pixel's own.
    for (i64 y = 0; y < H; ++y) {
        // Four pixels deep: green starts at 3, and a pixel at 3 would still lean on neighbours at
        // 2 whose green was never filled in.
        const bool edgeRow = y < 4 || y >= H - 4;
        for (i64 x = 0; x < W; ++x) {
            // Inner rows jump from column 4 to the right-hand frame: with W = 20 they visit 0 to 3
            // and 16 to 19. At W = 8 or less nothing is skipped.
            if (!edgeRow && x == 4 && W - 4 > x)
                x = W - 4;
            double sum[3] = {0, 0, 0};
            i32 count[3] = {0, 0, 0};
            for (i64 yy = y - 1; yy <= y + 1; ++yy)
                for (i64 xx = x - 1; xx <= x + 1; ++xx)
                    if (yy >= 0 && yy < H && xx >= 0 && xx < W) {
                        const i32 c = g.Colour(xx, yy);
                        // Reads the sensor samples, not the output, which is already converted and
                        // perhaps flipped.
                        sum[c] += g.Black(xx, yy);
                        ++count[c];
                    }
            const i32 f = g.Colour(x, y);
            u32 v[3];
            // Set before the loop below, which falls back on it for a colour with no neighbour, as
            // in an area one pixel wide.
            v[f] = Clamp16(F64((double)g.Black(x, y) * p->multipliers[f]));
            for (i32 c = 0; c < 3; ++c)
                if (c != f)
                    v[c] = count[c] ? Clamp16(F64(F64(sum[c] * p->multipliers[c]) / count[c])) : v[f];
            g.Row(y)[x] = Rgb(v[0], v[1], v[2]);
        }
    }
    return g.Finish();
}

// Keeps the pixel's own sample for its own colour and averages the neighbours for the others. The
// fourth filter colour is summed apart from green and does not reach the output, so a site of that
// colour takes all three channels from its neighbours. A colour absent from the neighbourhood
// gives 0.
bool DemosaicAverage3x3(RawDemosaicParams* params, const RawActiveArea* area)
{
    sGrid g;
    if (!g.Start(params, area, true))
        return false;
    RawDemosaicParams* p = params;
    for (i64 y = 0; y < g.h; ++y) {
        u64* row = g.Row(y);
        for (i64 x = 0; x < g.w; ++x) {
            g.Track(g.Sample(x, y));
            const i32 f = g.RawColour(x, y) & 3;
            double sum[4] = {0, 0, 0, 0};
            i32 count[4] = {0, 0, 0, 0};
            sum[f] = F64((double)g.Black(x, y) * p->multipliers[f]);
            count[f] = 1;
            for (i64 yy = y - 1; yy <= y + 1; ++yy)
                for (i64 xx = x - 1; xx <= x + 1; ++xx)
                    if (yy >= 0 && yy < g.h && xx >= 0 && xx < g.w) {
                        const i32 c = g.RawColour(xx, yy) & 3;
                        if (c == f)
                            continue;
                        ++count[c];
                        sum[c] = F64(sum[c] + F64((double)g.Black(xx, yy) * p->multipliers[c]));
                    }
            u32 v[3];
            for (i32 c = 0; c < 3; ++c)
                v[c] = count[c] ? Clamp16(F64(sum[c] / count[c])) : 0;
            row[x] = Rgb(v[0], v[1], v[2]);
        }
        if (!g.Progress((double)y * 100 / g.h))
            return false;
    }
    return g.Finish();
}

// wt holds three rows of four weights, one row per output channel and one column per filter
// colour. Each channel is the weighted mean of the pixel and those neighbours that differ from it
// in colour. With weight 1 for an own value of 100 and 0.5 for two neighbours of 60, it is (100 +
// 30 + 30) / 2 = 80.
bool DemosaicAlt(RawDemosaicParams* params, const double* wt, const RawActiveArea* area)
{
    sGrid g;
    if (!g.Start(params, area, true) || !wt)
        return false;
    RawDemosaicParams* p = params;
    for (i64 y = 0; y < g.h; ++y) {
        u64* row = g.Row(y);
        for (i64 x = 0; x < g.w; ++x) {
            g.Track(g.Sample(x, y));
            const i32 f = g.RawColour(x, y) & 3;
            const double v = F64((double)g.Black(x, y) * p->multipliers[f]);
            double sum[3], total[3];
            for (i32 k = 0; k < 3; ++k) {
                sum[k] = F64(wt[4 * k + f] * v);
                total[k] = wt[4 * k + f];
            }
            for (i64 yy = y - 1; yy <= y + 1; ++yy)
                for (i64 xx = x - 1; xx <= x + 1; ++xx)
                    if (yy >= 0 && yy < g.h && xx >= 0 && xx < g.w) {
                        const i32 c = g.RawColour(xx, yy) & 3;
                        if (c == f)
                            continue;
                        const double v2 = F64((double)g.Black(xx, yy) * p->multipliers[c]);
                        for (i32 k = 0; k < 3; ++k) {
                            sum[k] = F64(sum[k] + F64(wt[4 * k + c] * v2));
                            total[k] = F64(total[k] + wt[4 * k + c]);
                        }
                    }
            u32 out[3];
            // Weights that add up to 0 leave the sum undivided instead of dividing by zero.
            for (i32 k = 0; k < 3; ++k)
                out[k] = Clamp16(F64(sum[k] / (total[k] == 0 ? 1 : total[k])));
            row[x] = Rgb(out[0], out[1], out[2]);
        }
        if (!g.Progress((double)y * 100 / g.h))
            return false;
    }
    return g.Finish();
}

// Needs no filter and ignores the colour multipliers; a scale of 0 counts as 1.
bool RawToGrey16(RawDemosaicParams* params, const RawActiveArea* area, double scale)
{
    sGrid g;
    if (!g.Start(params, area, false))
        return false;
    if (scale == 0)
        scale = 1;
    for (i64 y = 0; y < g.h; ++y) {
        u64* row = g.Row(y);
        for (i64 x = 0; x < g.w; ++x) {
            const u32 s = g.Sample(x, y);
            g.Track(s);
            const u32 v = s > params->black ? Clamp16(F64((double)(s - params->black) * scale)) : 0;
            row[x] = Rgb(v, v, v);
        }
        if (!g.Progress((double)y * 100 / g.h))
            return false;
    }
    return g.Finish();
}

bool RawMosaic16(RawDemosaicParams* params, const RawActiveArea* area)
{
    sGrid g;
    if (!g.Start(params, area, true))
        return false;
    // From filter colour to output channel: red goes to 2, blue to 0, and both greens to 1.
    static const i32 kChannel[4] = {2, 1, 0, 1};
    for (i64 y = 0; y < g.h; ++y) {
        u64* row = g.Row(y);
        for (i64 x = 0; x < g.w; ++x) {
            const u32 s = g.Sample(x, y);
            g.Track(s);
            const i32 c = g.RawColour(x, y);
            // Such a pixel keeps what the buffer held, though its sample has been tracked.
            if (c < 0 || c > 3)
                continue;
            if (s <= params->black) {
                row[x] = kAlpha;
                continue;
            }
            // The fourth colour uses the multiplier of green. A red sample of 600 with black 512
            // and multiplier 2 gives 176 in channel 2 and 0 in green and blue.
            const u32 v = Clamp16(F64((double)(s - params->black) * params->multipliers[c == 3 ? 1 : c]));
            row[x] = kAlpha | (u64)v << (16 * kChannel[c]);
        }
        if (!g.Progress((double)y * 100 / g.h))
            return false;
    }
    return g.Finish();
}

namespace {

// The cosine tables of the 4 x 4 transform of one cell plane and of its
// evaluation on the half-sample grid (9 x 9 positions), filled once.
struct sDctTables {
    double t1[4][4][4][4];
    double t2[9][9][4][4];
    sDctTables()
    {
        const double pi = 3.14159265358979323846;
        // These factors make the four-point cosine basis orthonormal, so evaluating the transform
        // at a sample's own position returns that sample, apart from rounding.
        auto k = [](i32 n) { return n == 0 ? 0.5 : sqrt(0.5); };
        for (i32 u = 0; u < 4; ++u)
            for (i32 v = 0; v < 4; ++v) {
                for (i32 y = 0; y < 4; ++y)
                    for (i32 x = 0; x < 4; ++x)
                        t1[u][v][y][x] = F64(F64(k(u) * k(v)) * F64(cos((y + 0.5) * u * pi / 4)) *
                                             F64(cos((x + 0.5) * v * pi / 4)));
                for (i32 i = 0; i < 9; ++i)
                    for (i32 j = 0; j < 9; ++j)
                        t2[i][j][u][v] = F64(F64(k(u) * k(v)) * F64(cos(u * i * pi / 8)) * F64(cos(v * j * pi / 8)));
            }
    }
};

} // namespace

// Treats each of the four cells of the 2 x 2 pattern as a plane of its own, transforms 4 x 4
// samples of it and evaluates the resulting cosine sum at the positions in between. It covers the
// whole sensor, without an active area.
bool DemosaicDCT(RawDemosaicParams* params)
{
    sGrid g;
    if (!g.Start(params, 0, true))
        return false;
    const cBayerFilter8x2* f = dynamic_cast<const cBayerFilter8x2*>(params->filter);
    // A plane must have a single colour, which holds only for a 2 x 2 pattern; other filters are
    // refused.
    if (!f || f->Columns() != 2 || f->Rows() != 2)
        return false;
    static const sDctTables tables;
    RawDemosaicParams* p = params;
    const i64 W = g.w, H = g.h;
    // Windows are 8 wide but advance by 6, so the inner 6 x 6 pixels of neighbouring windows join
    // up: 1 to 6, then 7 to 12. The even step also keeps the pattern in phase.
    for (i64 y0 = 0; y0 < H; y0 += 6) {
        for (i64 x0 = 0; x0 < W; x0 += 6) {
            // The four cell planes of the 8 x 8 window, transformed.
            double coef[2][2][4][4];
            for (i32 cy = 0; cy < 2; ++cy)
                for (i32 cx = 0; cx < 2; ++cx) {
                    double plane[4][4];
                    for (i32 y = 0; y < 4; ++y)
                        for (i32 x = 0; x < 4; ++x) {
                            const i64 sy = y0 + 2 * y + cy, sx = x0 + 2 * x + cx;
                            plane[y][x] = 0;
                            if (sy < H && sx < W) {
                                const u32 v = g.Sample(sx, sy);
                                g.Track(v);
                                plane[y][x] = v;
                            }
                        }
                    for (i32 u = 0; u < 4; ++u)
                        for (i32 v = 0; v < 4; ++v) {
                            double s = 0;
                            for (i32 y = 0; y < 4; ++y)
                                for (i32 x = 0; x < 4; ++x)
                                    s = F64(s + F64(tables.t1[u][v][y][x] * plane[y][x]));
                            coef[cy][cx][u][v] = s;
                        }
                }
            const i32 colour[2][2] = {{g.Colour(x0, y0), g.Colour(x0 + 1, y0)},
                                      {g.Colour(x0, y0 + 1), g.Colour(x0 + 1, y0 + 1)}};
            // Window rows and columns 1 to 6: each plane evaluated at the
            // pixel's position, the planes of a colour averaged.
            for (i64 r = 1; r <= 6 && y0 + r < H; ++r)
                for (i64 c = 1; c <= 6 && x0 + c < W; ++c) {
                    double sum[3] = {0, 0, 0};
                    i32 count[3] = {0, 0, 0};
                    for (i32 cy = 0; cy < 2; ++cy)
                        for (i32 cx = 0; cx < 2; ++cx) {
                            // Sample y of a plane lies at window row 2y + cy and at grid index 2y
                            // + 1, hence r + 1 - cy. Row 3 with cy = 1 gives 3, exactly sample 1;
                            // with cy = 0 it gives 4, halfway between samples 1 and 2. The index
                            // stays within 1 to 7.
                            const i64 i = r + 1 - cy, j = c + 1 - cx;
                            double v = 0;
                            for (i32 u = 0; u < 4; ++u)
                                for (i32 w = 0; w < 4; ++w)
                                    v = F64(v + F64(tables.t2[i][j][u][w] * coef[cy][cx][u][w]));
                            const i32 k = colour[cy][cx];
                            sum[k] = F64(sum[k] + v);
                            ++count[k];
                        }
                    u32 out[3];
                    // The 0.5 rounds to nearest, as Clamp16 truncates. Green normally has two
                    // planes, so its sum is halved.
                    for (i32 k = 0; k < 3; ++k)
                        out[k] = count[k] ? Clamp16(F64(F64(p->multipliers[k] * F64(sum[k] / count[k])) + 0.5)) : 0;
                    g.Row(y0 + r)[x0 + c] = Rgb(out[0], out[1], out[2]);
                }
        }
        if (!g.Progress((double)(H - y0) * 100 / H))
            return false;
    }
    return g.Finish();
}
