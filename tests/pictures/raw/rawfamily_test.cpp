// The development steps on a picture: a flat field develops to the gamma
// curve's level, margins give the active size, the observer sees the
// sensor, a stream closed at any progress point ends the development with
// no pixels left, the levels hook runs between levels and curve, and the
// capped development lowers the white point to a share of the largest raw
// sample.
#include "rawtest.h"

#include "pictures/raw/rawfamily.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Field {
    Field(i64 w, i64 h, u16 value)
    {
        RawDevelopmentDefaults(&d);
        EXPECT_TRUE(sensor.ResizeByteBuffer(w * h));
        for (i64 i = 0; i < w * h; ++i)
            sensor.data[i] = value;
        d.sensor = &sensor;
        d.width = w;
        d.height = h;
        d.filter = &rggb;
        d.cfaRows = d.cfaColumns = 2;
    }
    _typebuf<u16> sensor;
    cStdCFAFilter rggb;
    sRawDevelopment d;
};

TEST(RawFamily, GuardAsksTheStream)
{
    cStreamGuardProgressTarget none(nullptr);
    EXPECT_FALSE(none.OnProgress(0));
    rawtest::Bytes open("x");
    cStreamGuardProgressTarget guard(&open);
    EXPECT_TRUE(guard.OnProgress(50));
    rawtest::Bytes closing("x", 1);
    cStreamGuardProgressTarget once(&closing);
    EXPECT_TRUE(once.OnProgress(0));
    EXPECT_FALSE(once.OnProgress(1));
}

TEST(RawFamily, FlatFieldDevelopsToTheCurveLevel)
{
    // Every count in one bin leaves the levels no range: the curve spans
    // 0 to 65535, where 10000 becomes 24291.
    struct Case {
        const char* name;
        u16 value;
        u32 black;
        double saturation;
        u32 expect;
    } cases[] = {{"10000", 10000, 0, kRawSaturation, 24291},
                 {"10100 less black 100", 10100, 100, 0, 24291},
                 {"100", 100, 0, kRawSaturation, 450}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Field s(40, 30, c.value);
        s.d.black = c.black;
        s.d.saturation = c.saturation;
        cPictDummy pict;
        rawtest::Bytes in("x");
        cRawDevelopment dev;
        sRefusal why;
        ASSERT_TRUE(dev.Develop(&pict, &s.d, &in, &why)) << why.Text();
        EXPECT_TRUE(pict.Is16Bit());
        ASSERT_EQ(pict.GetWidth(), 40);
        ASSERT_EQ(pict.GetHeight(), 30);
        EXPECT_EQ(s.sensor.data, nullptr) << "the sensor array is freed";
        const u64 want = 0xFFFF000000000000ull | (u64)c.expect << 32 | (u64)c.expect << 16 | c.expect;
        for (i64 i = 0; i < 40 * 30; ++i)
            ASSERT_EQ(pict.GetPixels64Ptr()[i], want) << i;
    }
}

// Levels over a two-valued field, and a hook that sees them.
struct Hooked : cRawDevelopment {
    bool AfterLevels(u64* px, i64 count, u32* lo, u32* hi, cProgressNotifyTarget* guard) override
    {
        seenLo = *lo;
        seenHi = *hi;
        calls++;
        EXPECT_TRUE(px && count > 0 && guard);
        return !stop;
    }
    u32 seenLo = 0, seenHi = 0;
    int calls = 0;
    bool stop = false;
};

TEST(RawFamily, MarginsObserverAndHook)
{
    // Left half 2000, right half 40000, margins of 65535.
    const i64 w = 64, h = 40;
    Field s(w, h, 0);
    s.d.area = RawActiveArea{4, 6, 2, 8};
    for (i64 y = 0; y < h; ++y)
        for (i64 x = 0; x < w; ++x) {
            const bool in = x >= 4 && x < w - 6 && y >= 2 && y < h - 8;
            s.sensor.data[y * w + x] = !in ? 65535 : x < 32 ? 2000 : 40000;
        }
    s.d.multipliers[1] = 1.0;
    struct Obs : cRawSensorObserver {
        void OnSensor(const sRawDevelopment& d) override
        {
            width = d.width;
            first = d.sensor->data[0];
            left = d.area.left;
        }
        i64 width = 0;
        u32 first = 0, left = 0;
    } obs;
    EXPECT_EQ(SetRawSensorObserver(&obs), nullptr);
    cPictDummy pict;
    rawtest::Bytes in("x");
    Hooked dev;
    sRefusal why;
    ASSERT_TRUE(dev.Develop(&pict, &s.d, &in, &why)) << why.Text();
    EXPECT_EQ(SetRawSensorObserver(nullptr), &obs);
    EXPECT_EQ(obs.width, w);
    EXPECT_EQ(obs.first, 65535u) << "the whole sensor, margins included";
    EXPECT_EQ(obs.left, 4u);
    EXPECT_EQ(pict.GetWidth(), 54);
    EXPECT_EQ(pict.GetHeight(), 30);
    EXPECT_EQ(dev.calls, 1);
    // lo inside the bin of 2000 (125), hi inside the bin of 40000 (2500).
    EXPECT_GE(dev.seenLo, 2000u);
    EXPECT_LT(dev.seenLo, 2016u);
    EXPECT_GE(dev.seenHi, 40000u);
    EXPECT_LT(dev.seenHi, 40016u);
    // Everything below lo is black, everything from hi on white; the
    // dark half sits within a bin of lo, so it develops near black.
    const u64* px = pict.GetPixels64Ptr();
    EXPECT_EQ(px[10] & 0xFFFFFFFFFFFFull, 0u);
    EXPECT_EQ(px[50] & 0xFFFFFFFFFFFFull, 0xFFFFFFFFFFFFull);

    // A hook that fails ends the development without pixels.
    Field t(16, 16, 500);
    Hooked stop;
    stop.stop = true;
    EXPECT_FALSE(stop.Develop(&pict, &t.d, &in, &why));
    EXPECT_EQ(pict.GetPixels64Ptr(), nullptr);
}

TEST(RawFamily, ClosedStreamEndsWithoutPixels)
{
    // 128 x 96: the demosaic asks 96 + 90 + 94 + 94 + 96 = 470 times; the
    // histogram, curve and saturation at least once each (12288 pixels
    // span 64 KiB boundaries).
    for (long after : {0L, 1L, 200L, 469L, 470L, 471L, 472L}) {
        SCOPED_TRACE(after);
        Field s(128, 96, 3000);
        s.d.saturation = kRawSaturation;
        cPictDummy pict;
        rawtest::Bytes in("x", after);
        cRawDevelopment dev;
        sRefusal why;
        EXPECT_FALSE(dev.Develop(&pict, &s.d, &in, &why));
        EXPECT_EQ(pict.GetPixels64Ptr(), nullptr);
        EXPECT_EQ(why.code, kRawDevelopStopped);
    }
    Field s(128, 96, 3000);
    cPictDummy pict;
    cRawDevelopment dev;
    sRefusal why;
    EXPECT_FALSE(dev.Develop(&pict, &s.d, nullptr, &why)) << "no stream: the first report fails";
    rawtest::Bytes in("x", 2000);
    Field ok(128, 96, 3000);
    EXPECT_TRUE(dev.Develop(&pict, &ok.d, &in, &why));
}

TEST(RawFamily, RefusalsGiveReasons)
{
    struct Case {
        const char* name;
        void (*change)(sRawDevelopment*);
        i32 code;
    } cases[] = {
        {"no filter", [](sRawDevelopment* d) { d->filter = nullptr; }, kRawDevelopNoFilter},
        {"margins leave no column",
         [](sRawDevelopment* d) {
             d->area = RawActiveArea{8, 8, 0, 0};
         },
         kRawDevelopNoArea},
        {"margins far beyond the sensor",
         [](sRawDevelopment* d) {
             d->area = RawActiveArea{0, 0, 0xFFFFFFFF, 9};
         },
         kRawDevelopNoArea},
        {"a sensor shorter than its size", [](sRawDevelopment* d) { d->height = 17; }, kRawDevelopNoSensor},
        {"no sensor", [](sRawDevelopment* d) { d->sensor = nullptr; }, kRawDevelopNoSensor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Field s(16, 16, 500);
        c.change(&s.d);
        cPictDummy pict;
        ASSERT_TRUE(pict.Alloc64(3, 3));
        rawtest::Bytes in("x");
        cRawDevelopment dev;
        sRefusal why;
        EXPECT_FALSE(dev.Develop(&pict, &s.d, &in, &why));
        EXPECT_EQ(why.code, c.code);
        EXPECT_STRNE(why.Text(), "");
        EXPECT_EQ(pict.GetPixels64Ptr(), nullptr) << "earlier pixels are not kept";
    }
}

} // namespace

namespace {

// The capped levels: hi may not pass the largest raw sample the demosaic
// saw times the ratio, so with 0.5 the middle band of 20000 of a sensor
// whose largest sample is 40000 develops white; without the cap it does
// not.
TEST(RawFamily, CappedLevelsLowerTheWhitePoint)
{
    const i64 w = 48, h = 16;
    for (const bool cap : {false, true}) {
        SCOPED_TRACE(cap ? "capped" : "plain");
        Field s(w, h, 0);
        for (i64 y = 0; y < h; ++y)
            for (i64 x = 0; x < w; ++x)
                s.sensor.data[y * w + x] = x < 16 ? 2000 : x < 32 ? 20000 : 40000;
        cRawDevelopment plain;
        cRawCappedDevelopment half(&s.d, 0.5);
        cRawDevelopment* dev = cap ? &half : &plain;
        cPictDummy pict;
        rawtest::Bytes in("x");
        sRefusal why;
        ASSERT_TRUE(dev->Develop(&pict, &s.d, &in, &why)) << why.Text();
        EXPECT_EQ(s.d.maximumRaw, 40000u);
        const u64 middle = pict.GetPixels64Ptr()[(h / 2) * w + 24] & 0xFFFFFFFFFFFFull;
        EXPECT_EQ(middle == 0xFFFFFFFFFFFFull, cap);
    }
}

} // namespace
