// The tone functions: histogram bins per channel, levels found inside
// their bins (and the wide-bin product that must not wrap), the gamma
// curve's worked values, curve application and saturation, with the
// arguments each refuses and the progress target that stops them.
#include "pictures/raw/rawtone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Packs one pixel as the 16-bit passes read it: alpha in bits 48 to 63, red in 32 to 47, green in
// 16 to 31, blue in 0 to 15. Nothing is masked, so a channel above 65535 would spill into its
// neighbour; callers keep each argument within 16 bits.
u64 Px(u32 r, u32 g, u32 b, u32 a = 65535)
{
    // The widening has to come before the shift, since moving a 32-bit value by 32 or more is
    // undefined.
    return (u64)a << 48 | (u64)r << 32 | (u64)g << 16 | b;
}

// Counts the reports and answers false from the given one on.
struct Counter : cProgressNotifyTarget {
    // The default -1 matches no call number, because calls counts up from 0, so such a target lets
    // a pass run to its end.
    explicit Counter(int stopAt = -1) : stop(stopAt) {}
    bool OnProgress(double percent) override
    {
        last = percent;
        // Counting before comparing numbers the reports from 1: Counter(2) answers true to the
        // first report and false to the second.
        return ++calls != stop;
    }
    int stop;
    int calls = 0;
    double last = -1;
};

// Pixels whose first one sits at a 64 KiB boundary, so that the passes
// report at known pixels.
struct Aligned {
    // aligned_alloc wants a size that is a multiple of the alignment: 3 x 8192 pixels of 8 bytes
    // are 196608 bytes, 3 x 65536. The memory is not initialised and p is null on failure, so a
    // test checks p and fills the pixels before a pass reads them.
    explicit Aligned(i64 count) : n(count), p((u64*)aligned_alloc(65536, (size_t)count * 8)) {}
    ~Aligned() { free(p); }
    i64 n;
    u64* p;
};

// bins[0] gathers the three colours together and bins[1] to bins[3] hold red, green and blue. With
// 4096 bins each spans 16 values, so red 65535 falls in bin 4095, green 16 in bin 1 and blue 0 in
// bin 0. Alpha is 65535 too and must not be counted, or bin 4095 of bins[0] would hold 2.
TEST(RawTone, HistogramCountsEachChannel)
{
    const u64 px[] = {Px(65535, 16, 0)};
    RawHistogram h;
    ASSERT_TRUE(RawHistogramBuild(px, 1, &h, 4096, nullptr));
    for (const auto& b : h.bins)
        ASSERT_EQ(b.count, 4096);
    // Lists each bin that holds counts, in rising order, so that one comparison also catches a
    // stray count elsewhere.
    auto nonzero = [](const _typebuf<u32>& b) {
        std::vector<std::pair<int, u32>> v;
        for (i64 i = 0; i < b.count; ++i)
            if (b.data[i])
                v.push_back({(int)i, b.data[i]});
        return v;
    };
    using V = std::vector<std::pair<int, u32>>;
    EXPECT_EQ(nonzero(h.bins[0]), (V{{0, 1}, {1, 1}, {4095, 1}}));
    EXPECT_EQ(nonzero(h.bins[1]), (V{{4095, 1}}));
    EXPECT_EQ(nonzero(h.bins[2]), (V{{1, 1}}));
    EXPECT_EQ(nonzero(h.bins[3]), (V{{0, 1}}));
    // A second build starts from zero; 65536 bins are one per value.
    ASSERT_TRUE(RawHistogramBuild(px, 1, &h, 65536, nullptr));
    EXPECT_EQ(nonzero(h.bins[0]), (V{{0, 1}, {16, 1}, {65535, 1}}));
    RawHistogramRelease(&h);
    for (const auto& b : h.bins)
        EXPECT_EQ(b.data, nullptr);

    // Each row spoils one argument of a call that is otherwise valid, so a refusal can only come
    // from that argument.
    struct Bad {
        const char* name;
        const u64* px;
        i64 count, bins;
    } bad[] = {{"no pixels", nullptr, 1, 4096},
               {"count 0", px, 0, 4096},
               {"bins 0", px, 1, 0},
               {"bins not a power of two", px, 1, 3000},
               {"bins above 65536", px, 1, 131072}};
    for (const Bad& b : bad)
        EXPECT_FALSE(RawHistogramBuild(b.px, b.count, &h, b.bins, nullptr)) << b.name;
}

TEST(RawTone, PassesReportEvery64KiBAndStopOnFalse)
{
    // 8192 pixels of 8 bytes fill 64 KiB, so pixels 0, 8192 and 16384 sit on a boundary and each
    // pass has three report points.
    Aligned a(3 * 8192);
    ASSERT_TRUE(a.p);
    for (i64 i = 0; i < a.n; ++i)
        a.p[i] = Px(i & 0xFFFF, 100, 200);
    RawHistogram h;
    Counter all;
    ASSERT_TRUE(RawHistogramBuild(a.p, a.n, &h, 4096, &all));
    EXPECT_EQ(all.calls, 3);
    // The last report comes at pixel 16384 of 24576, about 66.7 percent; finishing the pass adds
    // no report of 100.
    EXPECT_NEAR(all.last, 2 * 8192 * 100.0 / a.n, 1e-9);
    RawCurve curve;
    ASSERT_TRUE(RawGammaCurve(&curve, 16, 0, 65535, 2.2));
    // Each pass stops at the report that answers false.
    Counter second(2);
    EXPECT_FALSE(RawHistogramBuild(a.p, a.n, &h, 4096, &second));
    Counter first(1);
    EXPECT_FALSE(RawCurveApply(a.p, a.p, a.n, &curve, &first));
    Counter sat(1);
    EXPECT_FALSE(AdjustSaturation16(a.p, a.p, a.n, &sat, 1.5));
    Counter none;
    // Pixels 1 to 100 lie between the boundaries at 0 and 8192, so the pass completes without
    // asking the target.
    EXPECT_TRUE(RawCurveApply(a.p + 1, a.p + 1, 100, &curve, &none));
    EXPECT_EQ(none.calls, 0) << "no pixel of an unaligned short run is at a report point";
}

// A histogram of 4096 bins with the given counts.
void Fill(RawHistogram* h, const std::vector<std::pair<int, u32>>& counts, i64 bins = 4096)
{
    // Only the combined bins[0] is filled, which is enough for the levels and the equalising
    // curve. Bins not listed are expected to be 0 after the resize. A failed assertion here leaves
    // this helper only, not the calling test.
    ASSERT_TRUE(h->bins[0].ResizeByteBuffer(bins));
    for (auto& c : counts)
        h->bins[0].data[c.first] = c.second;
}

// The expected numbers follow from c = trunc(total x (1 - clip)) and the targets c for lo, total /
// 2 - c for mid and total - c for hi. The first bin whose running sum S' reaches the target gives
// its first value plus (S' - target) x width / count. For 1000 counts in bin 100 and clip 0.999, c
// is 1 and lo is 1600 + trunc(999 x 16 / 1000) = 1615.
TEST(RawTone, LevelsInsideTheirBins)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, u32>> counts;
        // With clip 1 the target of lo is 0, which bin 0 reaches even when empty: it then gives 0
        // with no count to divide by, while 4 counts there give 4 x 16 / 4 = 16. The three levels
        // need not be ordered; in the second case mid 4812 lies above hi 4800.
        double clip;
        u32 lo, mid, hi;
    } cases[] = {
        {"clip 1, bin 0 holds counts", {{0, 4}, {10, 4}, {300, 8}}, 1.0, 16, 160, 4800},
        {"clip 1, bin 0 empty", {{10, 4}, {300, 8}}, 1.0, 0, 4812, 4800},
        {"all counts in one bin", {{100, 1000}}, 0.999, 1615, 1608, 1600},
        // c = trunc(1000 x (1 - 0.9)) = 99.
        {"clip 0.9 between bins", {{1, 50}, {2, 50}, {3, 900}}, 0.9, 32, 58, 49},
        {"the last bin", {{4095, 1000}}, 0.9, 65534, 65529, 65521},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawHistogram h;
        Fill(&h, c.counts);
        u32 lo = 1, mid = 1, hi = 1;
        ASSERT_TRUE(RawHistogramLevels(&h, 16, &lo, &mid, &hi, c.clip));
        EXPECT_EQ(lo, c.lo);
        EXPECT_EQ(mid, c.mid);
        EXPECT_EQ(hi, c.hi);
    }
}

TEST(RawTone, LevelsOfCrowdedBinsDoNotWrap)
{
    // 2^29 counts in bin 7: (S' - target) x 16 needs more than 32 bits.
    // c = 536870; a 32-bit product would give lo 119 and mid 112.
    RawHistogram h;
    // All counts share one bin, so S' - target is as large as the total allows: for lo it is 2^29
    // - 536870, and 16 times that is about 8.6 x 10^9, twice what 32 bits hold.
    Fill(&h, {{7, 1u << 29}});
    u32 lo, mid, hi;
    ASSERT_TRUE(RawHistogramLevels(&h, 16, &lo, &mid, &hi, 0.999));
    EXPECT_EQ(lo, 7u * 16 + 15);
    EXPECT_EQ(mid, 7u * 16 + 8);
    EXPECT_EQ(hi, 7u * 16);
}

TEST(RawTone, LevelsRefuse)
{
    // empty never gets a bin buffer, while zero below has 4096 bins that hold nothing; the two
    // must be refused separately.
    RawHistogram empty, h, wide;
    Fill(&h, {{3, 10}});
    // 512 bins span 128 values each at 16 bits, but at 8 bits there are only 256 values and the
    // bin width would come out as 0.
    Fill(&wide, {{3, 10}}, 512);
    RawHistogram zero;
    Fill(&zero, {});
    u32 lo, mid, hi;
    EXPECT_FALSE(RawHistogramLevels(&empty, 16, &lo, &mid, &hi, 0.999)) << "no bins";
    EXPECT_FALSE(RawHistogramLevels(&zero, 16, &lo, &mid, &hi, 0.999)) << "no counts";
    EXPECT_FALSE(RawHistogramLevels(&h, 16, &lo, &mid, &hi, 0)) << "clip 0";
    EXPECT_FALSE(RawHistogramLevels(&h, 16, &lo, &mid, &hi, 1.5)) << "clip above 1";
    EXPECT_FALSE(RawHistogramLevels(&h, 12, &lo, &mid, &hi, 0.999)) << "12 bits";
    // With 10 counts and clip 0.4, c is 6, and mid's target 5 - 6 would be negative.
    EXPECT_FALSE(RawHistogramLevels(&h, 16, &lo, &mid, &hi, 0.4)) << "clip below 0.5: mid's target wraps";
    EXPECT_FALSE(RawHistogramLevels(&wide, 8, &lo, &mid, &hi, 0.999)) << "more bins than 8-bit values";
    ASSERT_TRUE(RawHistogramLevels(&wide, 16, &lo, &mid, &hi, 1.0));
    EXPECT_EQ(lo, 0u);
    EXPECT_EQ(hi, 3u * 128);
}

// Input 100 gives 450 for both powers, 4.5 times the input: near black the curve is a straight
// line that these powers do not change. The larger inputs are where the power shows.
TEST(RawTone, GammaCurveWorkedValues)
{
    struct Case {
        double power;
        u32 at100, at10000, at32768;
    } cases[] = {{2.2, 450, 24291, 46133}, {8.0, 450, 31464, 52033}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.power);
        RawCurve curve;
        ASSERT_TRUE(RawGammaCurve(&curve, 16, 0, 65535, c.power));
        ASSERT_EQ(curve.table.count, 65536);
        EXPECT_EQ(curve.table.data[0], 0u);
        EXPECT_EQ(curve.table.data[100], c.at100);
        EXPECT_EQ(curve.table.data[10000], c.at10000);
        EXPECT_EQ(curve.table.data[32768], c.at32768);
        EXPECT_EQ(curve.table.data[65535], 65535u);
        // Equal neighbours are allowed because the upper half is flatter than one step per input:
        // for 2.2 the inputs from 32768 to 65535 share the outputs from 46133 to 65535.
        for (i64 i = 1; i < curve.table.count; ++i)
            ASSERT_GE(curve.table.data[i], curve.table.data[i - 1]) << i;
    }
    // 8 bits: 256 entries; the toe and the power part meet without a jump.
    RawCurve c8;
    ASSERT_TRUE(RawGammaCurve(&c8, 8, 10, 200, 2.2));
    ASSERT_EQ(c8.table.count, 256);
    EXPECT_EQ(c8.table.data[9], 0u);
    EXPECT_EQ(c8.table.data[10], 0u);
    EXPECT_EQ(c8.table.data[200], 255u);
    EXPECT_EQ(c8.table.data[255], 255u);
}

TEST(RawTone, GammaCurveStretchAndRefusals)
{
    RawCurve curve;
    // Power 1 leaves a plain stretch of 1000 to 5000 over the whole range: 3000 is half way and
    // 2000 a quarter. The tolerance of 1 leaves the rounding open.
    ASSERT_TRUE(RawGammaCurve(&curve, 16, 1000, 5000, 1.0));
    const u32* t = curve.table.data;
    EXPECT_EQ(t[999], 0u);
    EXPECT_EQ(t[1000], 0u);
    EXPECT_NEAR((double)t[3000], 65535 / 2.0, 1.0);
    EXPECT_NEAR((double)t[2000], 65535 / 4.0, 1.0);
    EXPECT_EQ(t[5000], 65535u);
    // The arguments must be checked before the table is touched, so a refused call leaves the same
    // buffer and size in place.
    const u32* before = curve.table.data;
    struct Bad {
        const char* name;
        u32 bits, lo, hi;
        double power;
    } bad[] = {{"lo = hi", 16, 500, 500, 2.2},    {"lo above hi", 16, 600, 500, 2.2},
               {"hi = 65536", 16, 0, 65536, 2.2}, {"hi = 256 for 8 bits", 8, 0, 256, 2.2},
               {"power 0", 16, 0, 100, 0},        {"10 bits", 10, 0, 100, 2.2}};
    for (const Bad& b : bad) {
        EXPECT_FALSE(RawGammaCurve(&curve, b.bits, b.lo, b.hi, b.power)) << b.name;
        EXPECT_EQ(curve.table.data, before) << b.name << ": the curve is kept";
        EXPECT_EQ(curve.table.count, 65536);
    }
}

TEST(RawTone, CurveApplyMapsColoursAndKeepsAlpha)
{
    RawCurve curve;
    ASSERT_TRUE(curve.table.ResizeByteBuffer(65536));
    for (u32 i = 0; i < 65536; ++i)
        curve.table.data[i] = i * 3; // above 65535 from 21846 on
    // 30000 x 3 = 90000 is limited to 65535, 21845 x 3 is exactly 65535, and the alphas 77 and 0
    // must come through although the table would change 77.
    u64 px[] = {Px(1, 2, 3, 77), Px(30000, 0, 21845, 0)};
    ASSERT_TRUE(RawCurveApply(px, px, 2, &curve, nullptr));
    EXPECT_EQ(px[0], Px(3, 6, 9, 77));
    EXPECT_EQ(px[1], Px(65535, 0, 65535, 0));
    u64 copy[2];
    // The source was already mapped in place above, so 3, 6 and 9 are tripled once more.
    ASSERT_TRUE(RawCurveApply(px, copy, 1, &curve, nullptr));
    EXPECT_EQ(copy[0], Px(9, 18, 27, 77));

    RawCurve small;
    ASSERT_TRUE(small.table.ResizeByteBuffer(256));
    // The table's size decides which form accepts it: a 16-bit channel could index far past 256
    // entries.
    EXPECT_FALSE(RawCurveApply(px, px, 2, &small, nullptr)) << "an 8-bit curve";
    EXPECT_FALSE(RawCurveApply(px, px, 0, &curve, nullptr));
    EXPECT_FALSE(RawCurveApply(nullptr, px, 1, &curve, nullptr));
    EXPECT_FALSE(RawCurveApply(px, nullptr, 1, &curve, nullptr));

    // The 8-bit form over 0xAARRGGBB words.
    for (u32 i = 0; i < 256; ++i)
        small.table.data[i] = 255 - i + 10;
    u32 argb[] = {0x80102030u};
    // The table holds 265 - i, so 0x10, 0x20 and 0x30 become 249, 233 and 217, which are 0xF9,
    // 0xE9 and 0xD9.
    ASSERT_TRUE(RawCurveApply8(argb, argb, 1, &small, nullptr));
    EXPECT_EQ(argb[0], 0x80F9E9D9u);
    argb[0] = 0x00000005u;
    ASSERT_TRUE(RawCurveApply8(argb, argb, 1, &small, nullptr));
    EXPECT_EQ(argb[0], 0x00FFFFFFu) << "entries above 255 are limited";
    EXPECT_FALSE(RawCurveApply8(argb, argb, 1, &curve, nullptr)) << "a 16-bit curve";
}

// Each colour moves away from the grey Y as Y + (colour - Y) x factor, then is limited to the
// range; alpha is copied. Factor 1 must return each pixel exactly and factor 0 gives Y in all
// three colours.
TEST(RawTone, Saturation)
{
    const u64 src[] = {Px(40000, 20000, 10000, 5), Px(0, 65535, 0), Px(65535, 65535, 65535)};
    u64 dst[3];
    ASSERT_TRUE(AdjustSaturation16(src, dst, 3, nullptr, 1.0));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(dst[i], src[i]);
    // Y = trunc(20000 x 0.59 + 40000 x 0.3 + 10000 x 0.11) = 24900.
    ASSERT_TRUE(AdjustSaturation16(src, dst, 3, nullptr, 0.0));
    EXPECT_EQ(dst[0], Px(24900, 24900, 24900, 5));
    // With Y 24900, red becomes 24900 + 15100 x 1.5 = 47550, green 24900 - 4900 x 1.5 = 17550 and
    // blue 24900 - 14900 x 1.5 = 2550.
    ASSERT_TRUE(AdjustSaturation16(src, dst, 3, nullptr, 1.5));
    EXPECT_EQ(dst[0], Px(47550, 17550, 2550, 5));
    // Green 65535, Y = 38665: red and blue go below 0, green above 65535.
    EXPECT_EQ(dst[1], Px(0, 65535, 0));
    EXPECT_EQ(dst[2], Px(65535, 65535, 65535));
    // The limit has to be applied before the conversion to an integer, as a double this large has
    // no integer value to convert to.
    ASSERT_TRUE(AdjustSaturation16(src, dst, 1, nullptr, 1e300));
    EXPECT_EQ(dst[0], Px(65535, 0, 0, 5)) << "a huge factor is clamped, never wrapped";
    EXPECT_FALSE(AdjustSaturation16(src, dst, 0, nullptr, 1.5));
    EXPECT_FALSE(AdjustSaturation16(nullptr, dst, 1, nullptr, 1.5));

    // 8 bits: Y of (200, 100, 50) = trunc(59 + 60 + 5.5) = 124.
    u32 argb[] = {0x7FC86432u};
    // Red is 124 + 76 x 2 = 276, limited to 255; green is 124 - 24 x 2 = 76, which is 0x4C; blue
    // is 124 - 74 x 2, below 0.
    ASSERT_TRUE(AdjustSaturation8(argb, argb, 1, nullptr, 2.0));
    EXPECT_EQ(argb[0], 0x7FFF4C00u);
}

TEST(RawTone, EqualizeCurve)
{
    // Counts spread evenly over 16 bins of 8-bit values (width 16): full
    // equalisation between 0 and 255 is close to the identity.
    RawHistogram h;
    std::vector<std::pair<int, u32>> flat;
    for (int i = 0; i < 16; ++i)
        flat.push_back({i, 10});
    Fill(&h, flat, 16);
    RawCurve curve;
    ASSERT_TRUE(RawEqualizeCurve(&h, &curve, 8, 0, 255, 1.0));
    ASSERT_EQ(curve.table.count, 256);
    for (u32 i = 0; i < 256; ++i)
        EXPECT_NEAR((double)curve.table.data[i], (double)i, 1.0) << i;
    // Half the amount keeps half of the identity and adds half the spread.
    ASSERT_TRUE(RawEqualizeCurve(&h, &curve, 8, 0, 255, 0.5));
    // On a flat histogram the equalised curve and the identity agree, so any mix of them keeps 128
    // near 128.
    EXPECT_NEAR((double)curve.table.data[128], 128.0, 1.0);
    // Everything in one bin: the curve jumps there.
    RawHistogram one;
    // Bin 8 covers the values 128 to 143, and its counts are spread evenly over them: 128 has
    // reached 1/16 of the total, trunc(255 / 16) = 15, and 143 has reached all of it.
    Fill(&one, {{8, 100}}, 16);
    ASSERT_TRUE(RawEqualizeCurve(&one, &curve, 8, 0, 255, 1.0));
    EXPECT_EQ(curve.table.data[127], 0u);
    EXPECT_EQ(curve.table.data[128], 15u);
    EXPECT_EQ(curve.table.data[143], 255u);
    EXPECT_EQ(curve.table.data[255], 255u);

    EXPECT_FALSE(RawEqualizeCurve(&h, &curve, 8, 0, 255, 0)) << "amount 0";
    EXPECT_FALSE(RawEqualizeCurve(&h, &curve, 8, 0, 255, 1.5)) << "amount above 1";
    EXPECT_FALSE(RawEqualizeCurve(&h, &curve, 8, 200, 100, 1.0)) << "lo above hi";
    EXPECT_FALSE(RawEqualizeCurve(&h, &curve, 8, 0, 256, 1.0)) << "hi outside the range";
    // The only counts start at value 128, above hi 100, so there is no total to divide by.
    EXPECT_FALSE(RawEqualizeCurve(&one, &curve, 8, 0, 100, 1.0)) << "no counts between lo and hi";
}

} // namespace
