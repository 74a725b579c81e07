// The inverse transforms on arrays: the inverse 5/3 of a forward 5/3
// written here is exact (odd origins, width 1), the inverse 9/7 matches a
// double-precision reference and inverts a forward 9/7, RCT and ICT round
// trips, the decoding matrix, the DC shift and clamp, and a whole tile
// reconstructed through its records; the SSE2 forms of the 9/7 filter, the
// 5/3 filter, the ICT and the DC shifts give the plain code's bits.
#include "j2ktest.h"

#include "pictures/jpeg2000/j2kdwt.h"
#include "pictures/jpeg2000/j2kmct.h"
#include "pictures/pictsimd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace j2ktest;

namespace {

i64 Mirror(i64 k, i64 n)
{
    return k < 0 ? -k : k >= n ? 2 * (n - 1) - k : k;
}

i64 CeilDiv(i64 a, i64 b)
{
    return a >= 0 ? (a + b - 1) / b : -((-a) / b);
}

bool IsLow(i64 p, u32 parity)
{
    return ((p & 1) == 0) == (parity == 0);
}

// Interleaved line to low samples first, then high ones.
template <class T>
std::vector<T> Split(const std::vector<T>& x, u32 parity)
{
    std::vector<T> lo, hi;
    for (size_t p = 0; p < x.size(); ++p)
        (IsLow((i64)p, parity) ? lo : hi).push_back(x[p]);
    lo.insert(lo.end(), hi.begin(), hi.end());
    return lo;
}

i64 Floor(i64 a, i64 b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The forward 5/3 of T.800 F.4.8.2 on a line whose first sample stands at
// a position of the given parity.
std::vector<i32> Forward53(std::vector<i32> x, u32 parity)
{
    i64 n = (i64)x.size();
    if (n == 1) {
        if (parity == 1)
            x[0] *= 2;
        return x;
    }
    for (i64 p = 0; p < n; ++p)
        if (!IsLow(p, parity))
            x[p] -= (i32)Floor((i64)x[Mirror(p - 1, n)] + x[Mirror(p + 1, n)], 2);
    for (i64 p = 0; p < n; ++p)
        if (IsLow(p, parity))
            x[p] += (i32)Floor((i64)x[Mirror(p - 1, n)] + x[Mirror(p + 1, n)] + 2, 4);
    return Split(x, parity);
}

const double kLow = 1.2301741, kHigh = 1.6257324;
const double kLift[4] = {-0.44350687, -0.8829111, 0.052980117, 1.5861343};

// The exact inverse of the decoder's 9/7 steps, in double precision.
std::vector<double> Forward97(std::vector<double> x, u32 parity)
{
    i64 n = (i64)x.size();
    if (n == 1)
        return x;
    auto lift = [&](bool low, double c) {
        for (i64 p = 0; p < n; ++p)
            if (IsLow(p, parity) == low)
                x[p] -= c * (x[Mirror(p - 1, n)] + x[Mirror(p + 1, n)]);
    };
    lift(false, kLift[3]);
    lift(true, kLift[2]);
    lift(false, kLift[1]);
    lift(true, kLift[0]);
    for (i64 p = 0; p < n; ++p)
        x[p] /= IsLow(p, parity) ? kLow : kHigh;
    return Split(x, parity);
}

// The decoder's 9/7 steps in double precision, on a split line.
std::vector<double> Inverse97(const std::vector<double>& split, i64 sn, u32 parity)
{
    i64 n = (i64)split.size();
    std::vector<double> x(n);
    i64 lo = 0, hi = sn;
    for (i64 p = 0; p < n; ++p)
        x[p] = IsLow(p, parity) ? split[lo++] : split[hi++];
    if (n == 1)
        return x;
    for (i64 p = 0; p < n; ++p)
        x[p] *= IsLow(p, parity) ? kLow : kHigh;
    auto lift = [&](bool low, double c) {
        for (i64 p = 0; p < n; ++p)
            if (IsLow(p, parity) == low)
                x[p] += c * (x[Mirror(p - 1, n)] + x[Mirror(p + 1, n)]);
    };
    lift(true, kLift[0]);
    lift(false, kLift[1]);
    lift(true, kLift[2]);
    lift(false, kLift[3]);
    return x;
}

// A component of x0..x1 by y0..y1 with `levels` levels: the resolutions'
// bounds as the decoder lays them out.
std::vector<J2KResolution> Resolutions(i64 x0, i64 y0, i64 x1, i64 y1, u32 levels)
{
    std::vector<J2KResolution> res(levels + 1);
    for (u32 r = 0; r <= levels; ++r) {
        i64 d = (i64)1 << (levels - r);
        res[r] = {};
        res[r].x0 = CeilDiv(x0, d);
        res[r].y0 = CeilDiv(y0, d);
        res[r].x1 = CeilDiv(x1, d);
        res[r].y1 = CeilDiv(y1, d);
    }
    return res;
}

// The forward 2-D transform (columns, then rows, finest level first) of a
// w x h array in place, with the bands in the top-left as the decoder
// expects them.
template <class T, class F>
void Forward2D(std::vector<T>& a, i64 w, const std::vector<J2KResolution>& res, F line)
{
    for (size_t r = res.size() - 1; r >= 1; --r) {
        const J2KResolution& c = res[r];
        i64 rw = c.x1 - c.x0, rh = c.y1 - c.y0;
        for (i64 x = 0; x < rw; ++x) {
            std::vector<T> col(rh);
            for (i64 y = 0; y < rh; ++y)
                col[y] = a[y * w + x];
            if (rh)
                col = line(col, (u32)(c.y0 & 1));
            for (i64 y = 0; y < rh; ++y)
                a[y * w + x] = col[y];
        }
        for (i64 y = 0; y < rh; ++y) {
            std::vector<T> row(a.begin() + y * w, a.begin() + y * w + rw);
            if (rw)
                row = line(row, (u32)(c.x0 & 1));
            std::copy(row.begin(), row.end(), a.begin() + y * w);
        }
    }
}

} // namespace

TEST(J2kTransform, Inverse53IsExact)
{
    std::mt19937 gen(5);
    struct Area {
        i64 x0, y0, x1, y1;
        u32 levels;
    } areas[] = {
        {0, 0, 16, 16, 4}, {3, 5, 40, 22, 3}, {7, 1, 8, 30, 3}, // width 1 at an odd origin
        {2, 9, 3, 10, 2},                                       // one sample at an even origin
        {5, 5, 7, 6, 2},   {1, 0, 64, 3, 5},  {0, 0, 33, 1, 5}, {11, 13, 12, 14, 0}, {1, 2, 201, 19, 3},
    };
    for (const Area& ar : areas) {
        i64 w = ar.x1 - ar.x0, h = ar.y1 - ar.y0;
        std::vector<i32> original(w * h);
        for (i32& v : original)
            v = (i32)(gen() % 512) - 256;
        std::vector<J2KResolution> res = Resolutions(ar.x0, ar.y0, ar.x1, ar.y1, ar.levels);
        std::vector<i32> a = original;
        Forward2D(a, w, res, Forward53);
        _j2karray<i32> w53 = {};
        _j2karray<float> w97 = {};
        ASSERT_TRUE(J2KDwtDecodeSamples(a.data(), w, res.data(), ar.levels, true, &w53, &w97));
        EXPECT_EQ(a, original) << ar.x0 << "," << ar.y0 << " " << w << "x" << h << " levels " << ar.levels;
        w53.Free();
        w97.Free();
    }
}

TEST(J2kTransform, SingleSamplesAtOddOrigins)
{
    // A high-pass sample alone is halved towards zero by 5/3 and left by 9/7.
    i32 line[2] = {7, -7};
    J2KDwtDecode53Line(line, 0, 1, 1, 2);
    EXPECT_EQ(line[0], 3);
    EXPECT_EQ(line[1], -3);
    i32 low = 9;
    J2KDwtDecode53Line(&low, 1, 0, 0, 1);
    EXPECT_EQ(low, 9);
    float f[4] = {7.5f, -1, 2, 3};
    J2KDwtDecode97(f, 0, 1, 1);
    EXPECT_EQ(f[0], 7.5f);
    EXPECT_EQ(f[1], -1.0f);
}

TEST(J2kTransform, Inverse97MatchesDoubleReference)
{
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> dist(-300, 300);
    for (u32 parity = 0; parity < 2; ++parity) {
        for (i64 n : {2, 3, 4, 5, 8, 17, 64}) {
            std::vector<double> split(n);
            for (double& v : split)
                v = dist(gen);
            i64 sn = parity == 0 ? (n + 1) / 2 : n / 2;
            std::vector<double> want = Inverse97(split, sn, parity);
            // Four lanes: the same line scaled differently in each.
            std::vector<float> line(n * 4);
            for (i64 p = 0; p < n; ++p) {
                i64 src = IsLow(p, parity) ? p / 2 : sn + p / 2;
                for (int g = 0; g < 4; ++g)
                    line[p * 4 + g] = (float)(split[src] * (g + 1));
            }
            J2KDwtDecode97(line.data(), sn, n - sn, parity);
            for (i64 p = 0; p < n; ++p)
                for (int g = 0; g < 4; ++g)
                    EXPECT_NEAR(line[p * 4 + g], want[p] * (g + 1), 2e-3 * (g + 1) * (1 + std::fabs(want[p])))
                        << "n " << n << " parity " << parity << " at " << p;
        }
    }
}

TEST(J2kTransform, Inverse97InvertsTheForwardTransform)
{
    std::mt19937 gen(8);
    struct Area {
        i64 x0, y0, x1, y1;
        u32 levels;
    } areas[] = {{0, 0, 32, 32, 5}, {3, 7, 41, 20, 3}, {5, 0, 6, 9, 2}, {1, 1, 9, 6, 2}, {2, 3, 150, 21, 4}};
    for (const Area& ar : areas) {
        i64 w = ar.x1 - ar.x0, h = ar.y1 - ar.y0;
        std::vector<double> original(w * h);
        for (double& v : original)
            v = (double)(gen() % 256) - 128;
        std::vector<J2KResolution> res = Resolutions(ar.x0, ar.y0, ar.x1, ar.y1, ar.levels);
        std::vector<double> a = original;
        Forward2D(a, w, res, Forward97);
        std::vector<float> f(a.begin(), a.end());
        _j2karray<i32> w53 = {};
        _j2karray<float> w97 = {};
        ASSERT_TRUE(J2KDwtDecodeSamples((i32*)(void*)f.data(), w, res.data(), ar.levels, false, &w53, &w97));
        for (i64 i = 0; i < w * h; ++i)
            ASSERT_NEAR(f[i], original[i], 0.02) << "sample " << i << " of " << w << "x" << h;
        w53.Free();
        w97.Free();
    }
}

TEST(J2kTransform, ComponentTransforms)
{
    // RCT: the forward of T.800 G.2 and back.
    std::mt19937 gen(9);
    std::vector<i32> r(500), g(500), b(500), y(500), u(500), v(500);
    for (int i = 0; i < 500; ++i) {
        r[i] = (i32)(gen() % 4096) - 2048;
        g[i] = (i32)(gen() % 4096) - 2048;
        b[i] = (i32)(gen() % 4096) - 2048;
        y[i] = (i32)Floor((i64)r[i] + 2 * g[i] + b[i], 4);
        u[i] = b[i] - g[i];
        v[i] = r[i] - g[i];
    }
    J2KInverseRCT(y.data(), u.data(), v.data(), 500);
    EXPECT_EQ(y, r);
    EXPECT_EQ(u, g);
    EXPECT_EQ(v, b);
    // ICT: the forward of T.800 G.3 and back, within rounding.
    float fy[3], fu[3], fv[3];
    const float rgb[3][3] = {{255, 0, 0}, {12.5f, 200, 99}, {-128, 127, 0}};
    for (int i = 0; i < 3; ++i) {
        float R = rgb[i][0], G = rgb[i][1], B = rgb[i][2];
        fy[i] = 0.299f * R + 0.587f * G + 0.114f * B;
        fu[i] = -0.16875f * R - 0.33126f * G + 0.5f * B;
        fv[i] = 0.5f * R - 0.41869f * G - 0.08131f * B;
    }
    J2KInverseICT(fy, fu, fv, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(fy[i], rgb[i][0], 0.05);
        EXPECT_NEAR(fu[i], rgb[i][1], 0.05);
        EXPECT_NEAR(fv[i], rgb[i][2], 0.05);
    }
    // A decoding matrix over integer and float components: integers go
    // through floats and back, float samples are never read as integers.
    i32 c0[2] = {10, -3};
    float c1f[2] = {0.5f, 2.25f};
    i32 c1[2];
    memcpy(c1, c1f, sizeof(c1));
    i32 c2[2] = {7, 1};
    i32* comps[3] = {c0, c1, c2};
    bool rev[3] = {true, false, true};
    const float m[9] = {0, 0, 1, 1, 0, 0, 0, 2, 0}; // (c2, c0, 2 c1)
    ASSERT_TRUE(J2KDecodingMatrix(comps, rev, 3, 2, m));
    EXPECT_EQ(c0[0], 7);
    EXPECT_EQ(c0[1], 1);
    memcpy(c1f, c1, sizeof(c1));
    EXPECT_EQ(c1f[0], 10.0f);
    EXPECT_EQ(c1f[1], -3.0f);
    EXPECT_EQ(c2[0], 1);
    EXPECT_EQ(c2[1], 4);
}

TEST(J2kTransform, DcShiftAndClamp)
{
    i64 lo, hi;
    J2KSampleBounds(8, false, &lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 255);
    // 254.7 + 128 is clamped to 255; -0.6 truncates to 0 before the shift.
    float f[4] = {254.7f, -0.6f, -200.0f, 1e30f};
    J2KDcShiftFloat((i32*)(void*)f, 4, 4, 1, 128, lo, hi);
    i32 out[4];
    memcpy(out, f, sizeof(out));
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 128);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 255);
    i32 s[3] = {100, 200, -300};
    J2KDcShiftInt(s, 3, 3, 1, 128, lo, hi);
    EXPECT_EQ(s[0], 228);
    EXPECT_EQ(s[1], 255);
    EXPECT_EQ(s[2], 0);
    J2KSampleBounds(12, true, &lo, &hi);
    EXPECT_EQ(lo, -2048);
    EXPECT_EQ(hi, 2047);
    // 38-bit samples: the bounds and shift are 64-bit, the results stay
    // within 32 bits.
    J2KSampleBounds(38, false, &lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, INT32_MAX);
    i32 big[2] = {INT32_MAX, -5};
    J2KDcShiftInt(big, 2, 2, 1, (i64)1 << 37, lo, hi);
    EXPECT_EQ(big[0], INT32_MAX);
    EXPECT_EQ(big[1], INT32_MAX);
    // Only the decoded area is touched: w x h inside a wider stride.
    i32 area[6] = {1, 2, 3, 4, 5, 6};
    J2KDcShiftInt(area, 3, 2, 2, 10, 0, 255);
    EXPECT_EQ(area[2], 3);
    EXPECT_EQ(area[4], 15);
}

// The SSE2 paths against the plain code, bit for bit: the 9/7 and 5/3
// filters on areas whose rows and columns leave partial groups of four
// (odd origins, one sample wide or high), the ICT, and the DC shift of
// floats that include NaN, infinities, huge values, negative zero and
// halves, and of integers from the 32-bit ends, under bounds that take the
// fast path and 38-bit ones that do not.
TEST(J2kTransform, SseFormsGiveThePlainBits)
{
    struct PlainOnly {
        PlainOnly() { PictAllowSse2(false); }
        ~PlainOnly() { PictAllowSse2(true); }
    };
    std::mt19937 gen(12);
    std::uniform_real_distribution<float> coef(-300.0f, 300.0f);
    struct Area {
        i64 x0, y0, x1, y1;
        u32 levels;
    } areas[] = {{0, 0, 64, 64, 5}, {3, 7, 141, 70, 4}, {5, 0, 6, 9, 2}, {1, 1, 9, 6, 2},
                 {2, 3, 150, 4, 3}, {0, 1, 67, 133, 6}, {7, 7, 8, 8, 1}};
    for (const Area& ar : areas) {
        const i64 w = ar.x1 - ar.x0, h = ar.y1 - ar.y0;
        std::vector<float> a(w * h);
        for (float& v : a)
            v = coef(gen);
        std::vector<float> b = a;
        std::vector<J2KResolution> res = Resolutions(ar.x0, ar.y0, ar.x1, ar.y1, ar.levels);
        _j2karray<i32> w53 = {};
        _j2karray<float> w97 = {};
        ASSERT_TRUE(J2KDwtDecodeSamples((i32*)(void*)a.data(), w, res.data(), ar.levels, false, &w53, &w97));
        {
            PlainOnly plain;
            ASSERT_TRUE(J2KDwtDecodeSamples((i32*)(void*)b.data(), w, res.data(), ar.levels, false, &w53, &w97));
        }
        EXPECT_EQ(memcmp(a.data(), b.data(), a.size() * 4), 0) << w << "x" << h << " at " << ar.x0 << "," << ar.y0;
        // The 5/3 filter on integers up to the 32-bit ends, where the sums
        // wrap.
        std::vector<i32> ia(w * h);
        for (i32& v : ia)
            v = gen() % 4 == 0 ? (i32)gen() : (i32)(gen() % 2001) - 1000;
        std::vector<i32> ib = ia;
        ASSERT_TRUE(J2KDwtDecodeSamples(ia.data(), w, res.data(), ar.levels, true, &w53, &w97));
        {
            PlainOnly plain;
            ASSERT_TRUE(J2KDwtDecodeSamples(ib.data(), w, res.data(), ar.levels, true, &w53, &w97));
        }
        EXPECT_EQ(ia, ib) << "5/3 " << w << "x" << h << " at " << ar.x0 << "," << ar.y0;
        w53.Free();
        w97.Free();
    }
    const i64 n = 103;
    std::vector<float> y(n), u(n), v(n);
    for (i64 i = 0; i < n; ++i) {
        y[i] = coef(gen);
        u[i] = coef(gen);
        v[i] = coef(gen);
    }
    std::vector<float> y2 = y, u2 = u, v2 = v;
    J2KInverseICT(y.data(), u.data(), v.data(), n);
    {
        PlainOnly plain;
        J2KInverseICT(y2.data(), u2.data(), v2.data(), n);
    }
    EXPECT_EQ(memcmp(y.data(), y2.data(), n * 4), 0);
    EXPECT_EQ(memcmp(u.data(), u2.data(), n * 4), 0);
    EXPECT_EQ(memcmp(v.data(), v2.data(), n * 4), 0);
    std::vector<float> f = {NAN,     -NAN,    INFINITY, -INFINITY, 3e9f,    -3e9f,      2147483520.0f,
                            -0.0f,   0.5f,    -0.5f,    -1.5f,     254.99f, 255.0f,     255.5f,
                            -128.0f, -128.5f, -129.0f,  127.5f,    1e-40f,  16777217.0f};
    for (int i = 0; i < 60; ++i)
        f.push_back(coef(gen) * 3);
    struct Bounds {
        u32 prec;
        bool sgnd;
        i64 shift;
    } bounds[] = {{8, false, 128}, {8, true, 0},  {12, false, 2048},
                  {16, true, 0},   {1, false, 1}, {38, false, (i64)1 << 37}};
    for (const Bounds& bd : bounds) {
        i64 lo, hi;
        J2KSampleBounds(bd.prec, bd.sgnd, &lo, &hi);
        // Rows of 37 inside a stride of 40: the tail of each row and what
        // lies past it.
        const i64 rowsOf = 2, stride = 40, width = 37;
        std::vector<i32> fast(rowsOf * stride), plain(rowsOf * stride);
        memcpy(fast.data(), f.data(), fast.size() * 4);
        plain = fast;
        J2KDcShiftFloat(fast.data(), stride, width, rowsOf, bd.shift, lo, hi);
        {
            PlainOnly off;
            J2KDcShiftFloat(plain.data(), stride, width, rowsOf, bd.shift, lo, hi);
        }
        EXPECT_EQ(fast, plain) << bd.prec << (bd.sgnd ? " signed" : "");
        // Integer samples from the 32-bit ends and around the bounds.
        std::vector<i32> ints = {INT32_MIN,
                                 INT32_MAX,
                                 INT32_MIN + 1,
                                 INT32_MAX - 1,
                                 -1,
                                 0,
                                 1,
                                 127,
                                 128,
                                 -129,
                                 (i32)(lo - bd.shift),
                                 (i32)(hi - bd.shift),
                                 (i32)(hi - bd.shift + 1)};
        while (ints.size() < fast.size())
            ints.push_back(ints.size() % 3 ? (i32)(gen() % 70001) - 35000 : (i32)gen());
        plain = ints;
        J2KDcShiftInt(ints.data(), stride, width, rowsOf, bd.shift, lo, hi);
        {
            PlainOnly off;
            J2KDcShiftInt(plain.data(), stride, width, rowsOf, bd.shift, lo, hi);
        }
        EXPECT_EQ(ints, plain) << "integers " << bd.prec << (bd.sgnd ? " signed" : "");
    }
}

TEST(J2kTransform, LosslessTileThroughItsRecords)
{
    // Three 8-bit components at an odd origin with three levels and RCT:
    // the forward transforms written here, then the tile's reconstruction,
    // give back the samples exactly after the DC shift of 128.
    Siz siz;
    siz.x0 = 3;
    siz.y0 = 5;
    siz.x1 = 40;
    siz.y1 = 34;
    siz.tdx = 64;
    siz.tdy = 64;
    siz.comps.assign(3, Component());
    Cod cod;
    cod.levels = 3;
    cod.mct = 1;
    std::vector<u8> exps(10, 8);
    Session s(Codestream(SizSegment(siz) + CodSegment(cod) + QcdSegment(2, exps),
                         TilePart(0, 0, 1, "", std::string(1, '\0'))));
    ASSERT_TRUE(s.Header());
    J2KTileHeaderInfo info;
    ASSERT_TRUE(J2KReadTileHeader(&s.d, &s.stream, &info) && info.ready) << s.Refusal();
    J2KTileDecoder* td = s.d.tileDecoder;
    const i64 w = 37, h = 29;
    std::mt19937 gen(11);
    std::vector<i32> rgb[3];
    for (u32 c = 0; c < 3; ++c) {
        rgb[c].resize(w * h);
        for (i32& v : rgb[c])
            v = (i32)(gen() % 256);
        s.d.header->comps[c].resnoDecoded = 3;
    }
    std::vector<J2KResolution> res = Resolutions(3, 5, 40, 34, 3);
    std::vector<i32> yuv[3] = {std::vector<i32>(w * h), std::vector<i32>(w * h), std::vector<i32>(w * h)};
    for (i64 i = 0; i < w * h; ++i) {
        i32 R = rgb[0][i] - 128, G = rgb[1][i] - 128, B = rgb[2][i] - 128;
        yuv[0][i] = (i32)Floor((i64)R + 2 * G + B, 4);
        yuv[1][i] = B - G;
        yuv[2][i] = R - G;
    }
    for (u32 c = 0; c < 3; ++c) {
        Forward2D(yuv[c], w, res, Forward53);
        J2KTileComponent* tc = &td->tile->comps[c];
        ASSERT_EQ(tc->data.count, w * h);
        memcpy(tc->data.data, yuv[c].data(), (size_t)(w * h) * 4);
    }
    ASSERT_TRUE(J2KReconstructTile(td)) << s.Refusal();
    for (u32 c = 0; c < 3; ++c)
        EXPECT_EQ(std::vector<i32>(td->tile->comps[c].data.data, td->tile->comps[c].data.data + w * h), rgb[c]) << c;
}

TEST(J2kTransform, ComponentTransformNeedsMatchingComponents)
{
    // Component 1 sub-sampled: the RCT would mix arrays of different sizes.
    Siz siz;
    siz.comps = {Component(), Component{7, 2, 1}, Component()};
    Cod cod;
    cod.mct = 1;
    Session s(Codestream(SizSegment(siz) + CodSegment(cod) + QcdSegment(2, {8}),
                         TilePart(0, 0, 1, "", std::string(1, '\0'))));
    ASSERT_TRUE(s.Header());
    J2KTileHeaderInfo info;
    ASSERT_TRUE(J2KReadTileHeader(&s.d, &s.stream, &info) && info.ready);
    EXPECT_FALSE(J2KMctDecode(s.d.tileDecoder));
    EXPECT_EQ(s.d.refusal.code, kJ2kBadTile);
    // Component 2 irreversible while the others are reversible.
    Siz same;
    same.comps.assign(3, Component());
    Session t(Codestream(SizSegment(same) + CodSegment(cod) + QcdSegment(2, {8}) +
                             Segment(0xFF53, std::string{2, 0, 0, 4, 4, 0, 0}),
                         TilePart(0, 0, 1, "", std::string(1, '\0'))));
    ASSERT_TRUE(t.Header()) << t.Refusal();
    ASSERT_TRUE(J2KReadTileHeader(&t.d, &t.stream, &info) && info.ready);
    EXPECT_FALSE(J2KMctDecode(t.d.tileDecoder));
    EXPECT_NE(std::string(t.d.refusal.Text()).find("reversible"), std::string::npos);
}
