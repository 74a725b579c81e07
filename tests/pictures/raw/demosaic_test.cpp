// Demosaicing: flat fields and linear ramps come out exactly (the
// interpolation passes are exact on planes), the frame takes 3 x 3 means,
// margins, flipping, the matrix, a fourth colour, progress and the
// arguments refused; the simpler variants on hand-worked pixels.
#include "pictures/raw/demosaic.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

struct Counter : cProgressNotifyTarget {
    explicit Counter(int stopAt = -1) : stop(stopAt) {}
    bool OnProgress(double) override { return ++calls != stop; }
    int stop;
    int calls = 0;
};

u32 R(u64 p)
{
    return (u32)(p >> 32) & 0xFFFF;
}
u32 G(u64 p)
{
    return (u32)(p >> 16) & 0xFFFF;
}
u32 B(u64 p)
{
    return (u32)p & 0xFFFF;
}
u32 A(u64 p)
{
    return (u32)(p >> 48);
}

// A sensor of w x h samples from a function of (x, y) and a run of one
// demosaic over it.
struct Sensor {
    Sensor(i64 w, i64 h, std::function<u32(i64, i64)> f, RawActiveArea a = {0, 0, 0, 0}) : area(a), raw(w * h)
    {
        for (i64 y = 0; y < h; ++y)
            for (i64 x = 0; x < w; ++x)
                raw[y * w + x] = (u16)f(x, y);
        ow = w - a.left - a.right;
        oh = h - a.top - a.bottom;
        out.assign(ow > 0 && oh > 0 ? ow * oh : 1, 0x1234);
        p = {};
        p.raw = raw.data();
        p.out = out.data();
        p.width = w;
        p.height = h;
        p.filter = &rggb;
        for (double& m : p.multipliers)
            m = 1;
        p.flipRows = 0;
    }
    // Pixel x of active row y (before the flip).
    u64 At(i64 x, i64 y) const { return out[(p.flipRows ? oh - 1 - y : y) * ow + x]; }
    RawActiveArea area;
    std::vector<u16> raw;
    std::vector<u64> out;
    i64 ow, oh;
    cStdCFAFilter rggb;
    RawDemosaicParams p;
};

TEST(Demosaic, FlatSensorsDevelopFlat)
{
    struct Case {
        const char* name;
        i64 w, h;
        RawActiveArea area;
        u8 flip;
    } cases[] = {
        {"6 rows: no green pass, every pixel in the frame", 12, 6, {0, 0, 0, 0}, 0},
        {"a larger field", 20, 16, {0, 0, 0, 0}, 1},
        {"margins", 30, 24, {4, 2, 3, 5}, 1},
        {"odd sizes", 13, 11, {1, 0, 0, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Samples 700 in the active area, 65535 in the margins.
        Sensor r(
            c.w, c.h,
            [&](i64 x, i64 y) {
                const bool in = x >= c.area.left && x < c.w - c.area.right && y >= c.area.top &&
                                y < c.h - c.area.bottom;
                return in ? 700u : 65535u;
            },
            c.area);
        r.p.black = 64;
        r.p.flipRows = c.flip;
        ASSERT_TRUE(Demosaic(&r.p, &c.area, nullptr));
        EXPECT_EQ(r.p.minimumRaw, 700u);
        EXPECT_EQ(r.p.maximumRaw, 700u) << "the margins are not counted";
        for (u64 px : r.out)
            ASSERT_EQ(px, 0xFFFF000000000000ull | 636ull << 32 | 636ull << 16 | 636) << std::hex << px;
    }
}

// v = 1000 + 37x + 53y for every colour, scaled by multipliers 2, 1, 3:
// the passes reproduce the planes exactly inside the frame.
u32 Ramp(i64 x, i64 y)
{
    return (u32)(1000 + 37 * x + 53 * y);
}

TEST(Demosaic, PlanesAreReproducedInside)
{
    for (u8 flip : {0, 1}) {
        SCOPED_TRACE(flip);
        Sensor r(24, 20, Ramp);
        r.p.multipliers[0] = 2;
        r.p.multipliers[2] = 3;
        r.p.flipRows = flip;
        ASSERT_TRUE(Demosaic(&r.p, nullptr, nullptr));
        EXPECT_EQ(r.p.minimumRaw, Ramp(0, 0));
        EXPECT_EQ(r.p.maximumRaw, Ramp(23, 19));
        for (i64 y = 4; y < 16; ++y)
            for (i64 x = 4; x < 20; ++x) {
                const u64 px = r.At(x, y);
                const u32 v = Ramp(x, y);
                ASSERT_EQ(R(px), 2 * v) << x << "," << y;
                ASSERT_EQ(G(px), v) << x << "," << y;
                ASSERT_EQ(B(px), 3 * v) << x << "," << y;
                ASSERT_EQ(A(px), 65535u);
            }
        // The frame: the corner is a red site whose window holds greens at
        // (1, 0) and (0, 1) and a blue at (1, 1).
        const u64 corner = r.At(0, 0);
        EXPECT_EQ(R(corner), 2 * Ramp(0, 0));
        EXPECT_EQ(G(corner), (Ramp(1, 0) + Ramp(0, 1)) / 2);
        EXPECT_EQ(B(corner), 3 * Ramp(1, 1));
        // A green site on the top row: reds left and right, a blue below.
        const u64 top = r.At(5, 0);
        EXPECT_EQ(G(top), Ramp(5, 0));
        EXPECT_EQ(R(top), Ramp(4, 0) + Ramp(6, 0));
        EXPECT_EQ(B(top), 3 * Ramp(5, 1));
    }
}

// Green is interpolated along an edge, never across it: a sharp vertical
// or horizontal step stays sharp in every channel inside the frame.
TEST(Demosaic, EdgesStayOnTheirSide)
{
    struct Case {
        const char* name;
        bool vertical;
        i64 at;
    } cases[] = {{"vertical edge at a red column", true, 10},
                 {"vertical edge at a green column", true, 11},
                 {"horizontal edge at a red row", false, 10},
                 {"horizontal edge at a blue row", false, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = [&](i64 x, i64 y) { return (c.vertical ? x : y) < c.at ? 1000u : 5000u; };
        Sensor r(24, 22, f);
        ASSERT_TRUE(Demosaic(&r.p, nullptr, nullptr));
        for (i64 y = 4; y < 18; ++y)
            for (i64 x = 4; x < 20; ++x) {
                const u64 px = r.At(x, y);
                ASSERT_EQ(R(px), f(x, y)) << x << "," << y;
                ASSERT_EQ(G(px), f(x, y)) << x << "," << y;
                ASSERT_EQ(B(px), f(x, y)) << x << "," << y;
            }
    }
}

TEST(Demosaic, MatrixMixesTheInsideOnly)
{
    Sensor r(24, 20, Ramp);
    r.p.multipliers[0] = 2;
    r.p.multipliers[2] = 3;
    // Output red from camera blue, green halved, blue from camera red.
    const double m[9] = {0, 0, 1, 0, 0.5, 0, 1, 0, 0};
    ASSERT_TRUE(Demosaic(&r.p, nullptr, m));
    const u64 px = r.At(10, 9);
    EXPECT_EQ(R(px), 3 * Ramp(10, 9));
    EXPECT_EQ(G(px), Ramp(10, 9) / 2);
    EXPECT_EQ(B(px), 2 * Ramp(10, 9));
    EXPECT_EQ(R(r.At(0, 0)), 2 * Ramp(0, 0)) << "the frame is not mixed";
    // Negative and huge results are clamped.
    Sensor n(16, 16, Ramp);
    const double neg[9] = {-1, 0, 0, 0, 100, 0, 0, 0, 1};
    ASSERT_TRUE(Demosaic(&n.p, nullptr, neg));
    EXPECT_EQ(R(n.At(8, 8)), 0u);
    EXPECT_EQ(G(n.At(8, 8)), 65535u);
}

TEST(Demosaic, FourthColourCountsAsGreen)
{
    CfaPattern pat;
    const u8 cells[4] = {0, 1, 3, 2};
    ASSERT_TRUE(CfaPatternSet(&pat, 2, 2, cells));
    std::unique_ptr<cBayerFilter> f(CreateBayerFilter(pat));
    ASSERT_TRUE(f);
    Sensor r(16, 14, [](i64, i64) { return 1000u; });
    r.p.filter = f.get();
    const double mult[4] = {1, 2, 1, 9};
    for (int i = 0; i < 4; ++i)
        r.p.multipliers[i] = mult[i];
    ASSERT_TRUE(Demosaic(&r.p, nullptr, nullptr));
    for (u64 px : r.out)
        ASSERT_EQ(px, 0xFFFF000000000000ull | 1000ull << 32 | 2000ull << 16 | 1000) << std::hex << px;
}

TEST(Demosaic, ProgressOncePerRowAndPass)
{
    Sensor r(16, 12, Ramp);
    Counter all;
    r.p.progress = &all;
    ASSERT_TRUE(Demosaic(&r.p, nullptr, nullptr));
    // Scale and output: every row; green: rows 3 to H - 4; the two
    // colour passes: rows 1 to H - 2.
    EXPECT_EQ(all.calls, 12 + 6 + 10 + 10 + 12);
    Counter first(1);
    Sensor s(16, 12, Ramp);
    s.p.progress = &first;
    EXPECT_FALSE(Demosaic(&s.p, nullptr, nullptr));
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(s.out[16], 0x1234u) << "the second row was never reached";
    EXPECT_NE(s.out[0], 0x1234u);
}

TEST(Demosaic, EmptyAreasAndRefusals)
{
    RawActiveArea wide = {10, 10, 0, 0};
    Sensor r(16, 12, Ramp, wide);
    r.p.minimumRaw = 5;
    r.p.maximumRaw = 5;
    ASSERT_TRUE(Demosaic(&r.p, &wide, nullptr)) << "margins that leave no column";
    EXPECT_EQ(r.p.minimumRaw, 65535u);
    EXPECT_EQ(r.p.maximumRaw, 0u);
    EXPECT_EQ(r.out[0], 0x1234u);
    RawActiveArea huge = {0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu};
    EXPECT_TRUE(DemosaicAverage3x3(&r.p, &huge)) << "margins far beyond the sensor do not wrap";

    using Fn = std::function<bool(RawDemosaicParams*)>;
    const double w12[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    const Fn fns[] = {
        [](RawDemosaicParams* p) { return Demosaic(p, nullptr, nullptr); },
        [](RawDemosaicParams* p) { return DemosaicAverage3x3(p, nullptr); },
        [&](RawDemosaicParams* p) { return DemosaicAlt(p, w12, nullptr); },
        [](RawDemosaicParams* p) { return RawMosaic16(p, nullptr); },
    };
    for (const Fn& fn : fns) {
        Sensor b(8, 8, Ramp);
        RawDemosaicParams p = b.p;
        p.raw = nullptr;
        EXPECT_FALSE(fn(&p));
        p = b.p;
        p.out = nullptr;
        EXPECT_FALSE(fn(&p));
        p = b.p;
        p.width = 0;
        EXPECT_FALSE(fn(&p));
        p = b.p;
        p.height = 0;
        EXPECT_FALSE(fn(&p));
        p = b.p;
        p.filter = nullptr;
        EXPECT_FALSE(fn(&p));
        EXPECT_EQ(b.out[0], 0x1234u);
        EXPECT_TRUE(fn(&b.p));
    }
    Sensor g(8, 8, Ramp);
    g.p.filter = nullptr;
    EXPECT_TRUE(RawToGrey16(&g.p, nullptr, 1)) << "grey needs no filter";
}

TEST(Demosaic, Average3x3AndAlt)
{
    // The 2 x 2 pattern: a plane comes out exact inside, each colour the
    // mean of its samples around the pixel.
    Sensor r(12, 10, Ramp);
    r.p.flipRows = 1;
    ASSERT_TRUE(DemosaicAverage3x3(&r.p, nullptr));
    for (i64 y = 1; y < 9; ++y)
        for (i64 x = 1; x < 11; ++x) {
            const u64 px = r.At(x, y);
            ASSERT_EQ(R(px), Ramp(x, y));
            ASSERT_EQ(G(px), Ramp(x, y));
            ASSERT_EQ(B(px), Ramp(x, y));
        }
    EXPECT_EQ(G(r.out[9 * 12 + 1]), Ramp(1, 0)) << "the top row is written last";
    EXPECT_EQ(B(r.out[1]), Ramp(1, 9)) << "a blue site of the bottom row";
    // X-Trans: a flat field stays flat.
    cFujiXTransFilter xt;
    Sensor f(18, 12, [](i64, i64) { return 900u; });
    f.p.filter = &xt;
    f.p.black = 100;
    ASSERT_TRUE(DemosaicAverage3x3(&f.p, nullptr));
    for (u64 px : f.out)
        ASSERT_EQ(px, 0xFFFF000000000000ull | 800ull << 32 | 800ull << 16 | 800);

    // DemosaicAlt with unit weights at w[0], w[5], w[10]: at a red site
    // the own red, the mean of the four greens and of the four blues.
    const double w[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    Sensor a(8, 8, [](i64 x, i64 y) { return (u32)((x * 7 + y * 13) % 17) * 100; });
    ASSERT_TRUE(DemosaicAlt(&a.p, w, nullptr));
    auto s = [&](i64 x, i64 y) { return a.raw[y * 8 + x]; };
    const u64 px = a.At(4, 4);
    EXPECT_EQ(R(px), s(4, 4));
    EXPECT_EQ(G(px), (u32)((s(3, 4) + s(5, 4) + s(4, 3) + s(4, 5)) / 4.0));
    EXPECT_EQ(B(px), (u32)((s(3, 3) + s(5, 3) + s(3, 5) + s(5, 5)) / 4.0));
    // Weights that give a colour nothing count as 1.
    const double zero[12] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(DemosaicAlt(&a.p, zero, nullptr));
    EXPECT_EQ(G(a.At(4, 4)), 0u);
    EXPECT_EQ(R(a.At(4, 4)), s(4, 4));
}

TEST(Demosaic, GreyAndMosaic)
{
    Sensor g(4, 2, [](i64 x, i64) { return (u32)(x * 20000); });
    g.p.black = 20000;
    g.p.flipRows = 1;
    ASSERT_TRUE(RawToGrey16(&g.p, nullptr, 2.0));
    EXPECT_EQ(g.At(0, 0), 0xFFFF000000000000ull) << "below black";
    EXPECT_EQ(g.At(1, 0), 0xFFFF000000000000ull) << "at black";
    EXPECT_EQ(g.At(2, 0), 0xFFFF000000000000ull | 40000ull << 32 | 40000ull << 16 | 40000);
    EXPECT_EQ(g.At(3, 1), 0xFFFFFFFFFFFFFFFFull) << "limited to 65535";
    ASSERT_TRUE(RawToGrey16(&g.p, nullptr, 0));
    EXPECT_EQ(B(g.At(2, 0)), 20000u) << "scale 0 counts as 1";

    CfaPattern pat;
    const u8 cells[4] = {0, 3, 1, 2};
    ASSERT_TRUE(CfaPatternSet(&pat, 2, 2, cells));
    std::unique_ptr<cBayerFilter> f(CreateBayerFilter(pat));
    Sensor m(2, 4, [](i64 x, i64 y) { return (u32)(y < 2 ? 1000 + x : 10); });
    m.p.filter = f.get();
    m.p.black = 10;
    const double mult[4] = {2, 3, 4, 99};
    for (int i = 0; i < 4; ++i)
        m.p.multipliers[i] = mult[i];
    ASSERT_TRUE(RawMosaic16(&m.p, nullptr));
    EXPECT_EQ(m.At(0, 0), 0xFFFF000000000000ull | 1980ull << 32);
    EXPECT_EQ(m.At(1, 0), 0xFFFF000000000000ull | 2973ull << 16) << "the fourth colour as green";
    EXPECT_EQ(m.At(0, 1), 0xFFFF000000000000ull | 2970ull << 16);
    EXPECT_EQ(m.At(1, 1), 0xFFFF000000000000ull | 3964ull);
    EXPECT_EQ(m.At(0, 2), 0xFFFF000000000000ull) << "at black: alpha only";
}

} // namespace

namespace {

TEST(Demosaic, DctKeepsFlatFieldsInside)
{
    // 26 x 20 samples of 800: every pixel whose windows read no padding
    // (the last band and column of windows reach past the end) is 800
    // times its colour's multiplier; the first row and column are left.
    Sensor r(26, 20, [](i64, i64) { return 800u; });
    r.p.multipliers[1] = 2;
    r.p.multipliers[2] = 0.5;
    r.p.black = 500; // not subtracted
    r.p.flipRows = 1;
    Counter bands;
    r.p.progress = &bands;
    ASSERT_TRUE(DemosaicDCT(&r.p));
    EXPECT_EQ(bands.calls, 4);
    EXPECT_EQ(r.p.minimumRaw, 800u);
    EXPECT_EQ(r.p.maximumRaw, 800u);
    for (i64 y = 1; y < 13; ++y)
        for (i64 x = 1; x < 19; ++x)
            ASSERT_EQ(r.At(x, y), 0xFFFF000000000000ull | 800ull << 32 | 1600ull << 16 | 400) << x << "," << y;
    EXPECT_EQ(r.At(0, 0), 0x1234u);
    EXPECT_EQ(r.At(5, 0), 0x1234u);
    EXPECT_EQ(r.At(0, 5), 0x1234u);
    EXPECT_NE(r.At(25, 19), 0x1234u) << "the last row and column are written";

    // Only two-column, two-row patterns.
    CfaPattern four;
    const u8 cells[8] = {0, 1, 1, 2, 0, 1, 1, 2};
    ASSERT_TRUE(CfaPatternSet(&four, 4, 2, cells));
    std::unique_ptr<cBayerFilter> f(CreateBayerFilter(four));
    cFujiXTransFilter xt;
    for (const cBayerFilter* bad :
         {(const cBayerFilter*)f.get(), (const cBayerFilter*)&xt, (const cBayerFilter*)nullptr}) {
        Sensor s(12, 12, Ramp);
        s.p.filter = bad;
        EXPECT_FALSE(DemosaicDCT(&s.p));
        EXPECT_EQ(s.out[20], 0x1234u);
    }
    Counter stop(1);
    Sensor s(12, 12, Ramp);
    s.p.progress = &stop;
    EXPECT_FALSE(DemosaicDCT(&s.p));
}

} // namespace
