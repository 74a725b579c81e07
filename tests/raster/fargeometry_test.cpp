// Lines and curves far outside the target: whatever lies within reach of
// the target is drawn as before, to the pixel, while pieces beyond the
// pen's far margin are not sampled at all.
#include "raster/drawtarget.h"
#include "raster/path/curve.h"
#include "raster/path/pen.h"
#include "raster/path/pointscollector.h"
#include "raster/path/scanfill.h"
#include "raster/rastermath.h"
#include "raster/stroke/stroke.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

namespace {

const int kW = 64, kH = 32;

typedef std::mt19937 Rng;

float In(Rng& rng, float lo, float hi)
{
    return std::uniform_real_distribution<float>(lo, hi)(rng);
}

// A point near the target: within 400 pixels of it.
PathPoint Near(Rng& rng, u8 type)
{
    return {In(rng, -400, kW + 400), In(rng, -400, kH + 400), type};
}

// A point beyond one side of the target by 600 to 5000 pixels (side 0
// left, 1 right, 2 above, 3 below), anywhere along that side. (The
// boundless target samples it all: farther ones would only take longer.)
PathPoint Far(Rng& rng, int side, u8 type)
{
    const float d = In(rng, 600, 5000), along = In(rng, -5000, 5000);
    switch (side) {
    case 0:
        return {-d, along, type};
    case 1:
        return {kW + d, along, type};
    case 2:
        return {along, -d, type};
    default:
        return {along, kH + d, type};
    }
}

// One segment of the given kind (1 line, 2 quadratic, 3 cubic) from
// points made by make.
template <class F>
void Segment(std::vector<PathPoint>& path, int kind, F make)
{
    const u8 type = kind == 1 ? kPathLineTo : kind == 2 ? kPathQuadratic : kPathCubic;
    for (int k = 0; k < kind; ++k)
        path.push_back(make(type));
}

// A path of near sub-paths and far ones. A far loop keeps all its points
// beyond one side of the target. A ring around the target has its top,
// right and bottom edges far and its left edge, a vertical line, near;
// each of its far edges keeps its points beyond its own side. (Far
// geometry beyond the left side that winds around the target decides, by
// the column of its crossings, whether a span that starts there ends on
// an edge's odd half-pixel; a chord's column is not the samples'.)
std::vector<PathPoint> MixedPath(Rng& rng)
{
    std::vector<PathPoint> path;
    const int parts = std::uniform_int_distribution<int>(1, 4)(rng);
    for (int p = 0; p < parts; ++p) {
        const int kind = (int)(rng() % 3);
        if (kind == 0) {
            path.push_back(Near(rng, kPathMoveTo));
            const int n = std::uniform_int_distribution<int>(2, 6)(rng);
            for (int i = 0; i < n; ++i)
                Segment(path, 1 + (int)(rng() % 3), [&](u8 t) { return Near(rng, t); });
        } else if (kind == 1) {
            const int side = (int)(rng() % 4);
            path.push_back(Far(rng, side, kPathMoveTo));
            const int n = std::uniform_int_distribution<int>(2, 5)(rng);
            for (int i = 0; i < n; ++i)
                Segment(path, 1 + (int)(rng() % 3), [&](u8 t) { return Far(rng, side, t); });
        } else {
            const float l = -In(rng, 5, 400), r = kW + In(rng, 600, 4000);
            const float t = -In(rng, 600, 4000), b = kH + In(rng, 600, 4000);
            // The edges in drawing order: the corner each ends at and the
            // side it lies beyond (-1: the near left edge, a line).
            struct sEdge {
                float x, y;
                int side;
            };
            const sEdge cw[4] = {{r, t, 2}, {r, b, 1}, {l, b, 3}, {l, t, -1}};
            const sEdge ccw[4] = {{l, b, -1}, {r, b, 3}, {r, t, 1}, {l, t, 2}};
            const sEdge* edges = rng() % 2 ? cw : ccw;
            path.push_back({l, t, kPathMoveTo});
            for (int c = 0; c < 4; ++c) {
                const sEdge& e = edges[c];
                const int segKind = e.side < 0 ? 1 : 1 + (int)(rng() % 3);
                const u8 type = segKind == 1 ? kPathLineTo : segKind == 2 ? kPathQuadratic : kPathCubic;
                for (int k = 1; k < segKind; ++k)
                    path.push_back(Far(rng, e.side, type));
                path.push_back({e.x, e.y, type});
            }
        }
    }
    return path;
}

// The path drawn segment by segment through the public pen, which gives
// an outside collector every sample of every line and curve, far or near:
// the pen as the filler always used it.
bool SampledOutline(const std::vector<PathPoint>& path, cRasterDrawTarget* t, cPointsCollectionProvider* collector,
                    u8 value, float width, bool solid)
{
    float cx = 0, cy = 0;
    for (size_t i = 0; i < path.size();) {
        const PathPoint& q = path[i];
        if (q.type == kPathMoveTo) {
            if (collector)
                collector->AddPoint(kCollectMoveTo, q.x, q.y);
            cx = q.x;
            cy = q.y;
            ++i;
            continue;
        }
        const i32 n = q.type == kPathLineTo ? 2 : q.type == kPathQuadratic ? 3 : 4;
        PathPoint ctrl[4] = {{cx, cy, 0}};
        for (i32 k = 1; k < n; ++k)
            ctrl[k] = path[i + k - 1];
        const bool ok = n == 2 ? DrawLine8(t, value, solid, nullptr, collector, cx, cy, q.x, q.y, width)
                               : DrawBezier8(t, ctrl, n, value, solid, nullptr, collector, width);
        if (!ok)
            return false;
        cx = ctrl[n - 1].x;
        cy = ctrl[n - 1].y;
        i += n - 1;
    }
    return true;
}

// Fills whose far sub-paths surround the target or run beside it give the
// pixels of the filler fed every sample.
TEST(FarGeometry, FillsReachingFarDrawTheSamePixels)
{
    Rng rng(2024);
    for (int i = 0; i < 150; ++i) {
        const std::vector<PathPoint> path = MixedPath(rng);
        const i32 rule = i % 2 ? kFillNonZero : kFillEvenOdd;
        std::vector<u8> a(kW * kH, 0x30), b(kW * kH, 0x30);
        cRasterDrawTarget8 filled(a.data(), kW, kH, nullptr), sampled(b.data(), kW, kH, nullptr);
        EXPECT_TRUE(FillPath8(path.data(), (i32)path.size(), &filled, rule, 0xE0, nullptr)) << "case " << i;
        cLPointsCollector every;
        EXPECT_TRUE(SampledOutline(path, &sampled, &every, 0xE0, 1.0f, false)) << "case " << i;
        EXPECT_TRUE(FillPolygon8(&sampled, &every, rule, 0xE0, nullptr)) << "case " << i;
        ASSERT_EQ(a, b) << "case " << i << " rule " << rule;
    }
}

// Thin strokes: the same pixels as the pen given a collector, which makes
// it sample everything.
TEST(FarGeometry, ThinStrokesReachingFarDrawTheSamePixels)
{
    Rng rng(77);
    for (int i = 0; i < 150; ++i) {
        const std::vector<PathPoint> path = MixedPath(rng);
        const float width = i % 3 == 0 ? 2.0f : 1.0f;
        const bool solid = i % 2 == 0;
        std::vector<u8> a(kW * kH, 0), b(kW * kH, 0);
        cRasterDrawTarget8 stroked(a.data(), kW, kH, nullptr), sampled(b.data(), kW, kH, nullptr);
        StrokePath8(path.data(), (i32)path.size(), &stroked, 0xFF, 0, 0, solid, nullptr, nullptr, width, 10.0f);
        cLPointsCollector every;
        SampledOutline(path, &sampled, &every, 0xFF, width, solid);
        ASSERT_EQ(a, b) << "case " << i;
    }
}

// Runs draw on a thread of its own; a draw that outlasts the bound is a
// hang: the test fails and the program ends, the thread still running.
void WithinBound(int seconds, const std::function<void()>& draw)
{
    std::atomic<bool> done(false);
    std::thread worker([&] {
        draw();
        done = true;
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!done) {
        ADD_FAILURE() << "drawing far outside the target took more than " << seconds << " s";
        fprintf(stderr, "the drawing did not end: a hang\n");
        _Exit(1);
    }
    worker.join();
}

// Two hundred turns of a circle of a million pixels around the target, as
// cubic quarters, filled and stroked: every sample would lie far outside,
// and the target ends up wholly inside the circle.
TEST(FarGeometry, HugeCurvesCostNoSamplesFarAway)
{
    std::vector<PathPoint> circle;
    const float r = 1.0e6f, k = 0.5523f * r, cx = kW / 2.0f, cy = kH / 2.0f;
    for (int turn = 0; turn < 200; ++turn) {
        circle.push_back({cx + r, cy, kPathMoveTo});
        const float q[4][6] = {
            {r, k, k, r, 0, r}, {-k, r, -r, k, -r, 0}, {-r, -k, -k, -r, 0, -r}, {k, -r, r, -k, r, 0}};
        for (const auto& c : q)
            for (int j = 0; j < 3; ++j)
                circle.push_back({cx + c[2 * j], cy + c[2 * j + 1], kPathCubic});
    }
    std::vector<u8> fill(kW * kH, 0), stroke(kW * kH, 0);
    WithinBound(60, [&] {
        cRasterDrawTarget8 t(fill.data(), kW, kH, nullptr);
        EXPECT_TRUE(FillPath8(circle.data(), (i32)circle.size(), &t, kFillNonZero, 0xFF, nullptr));
        cRasterDrawTarget8 s(stroke.data(), kW, kH, nullptr);
        EXPECT_TRUE(
            StrokePath8(circle.data(), (i32)circle.size(), &s, 0xFF, 0, 0, false, nullptr, nullptr, 1.0f, 10.0f));
        const PathPoint one[4] = {
            {-r, -r, 0}, {-r / 3, -r / 2, kPathCubic}, {r / 3, -r / 2, kPathCubic}, {r, -r, kPathCubic}};
        for (int i = 0; i < 200; ++i)
            EXPECT_TRUE(DrawBezier8(&s, one, 4, 0xFF, false, nullptr, nullptr, 1.0f));
        for (int i = 0; i < 200; ++i)
            EXPECT_TRUE(DrawLine8(&s, 0xFF, false, nullptr, nullptr, -r, -r + 1000, r, -r + 3000, 1.0f));
    });
    for (u8 v : fill)
        ASSERT_EQ(v, 0xFF) << "the target lies inside the circle";
    for (u8 v : stroke)
        ASSERT_EQ(v, 0) << "the stroke passes far from the target";
}

} // namespace
