// The inner loop of text drawing: a 64 x 64 coverage mask painted in one
// colour into a 32-bit target at 10,000 positions, and anti-aliased lines
// one pixel wide, against pixman compositing the same mask and the same
// lines (as thin quadrilaterals of two triangles each).
#include "raster/drawtarget.h"
#include "raster/image/maskdraw.h"
#include "raster/path/pen.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

const int kSide = 1024;
const int kMask = 64;
const int kPositions = 10000;
const int kLines = 1000;
// Opaque, with alpha in the top byte. The pixman benchmarks spell out the same colour with 16 bits
// per channel, so a change here has to be made there too.
const u32 kColour = 0xFF3366CC;

// The input shared by all the benchmarks: the mask, its positions, and the lines as four floats
// each.
struct Scene {
    std::vector<u8> mask;
    std::vector<int> px, py;
    std::vector<float> lines; // x0 y0 x1 y1
    Scene()
    {
        // A soft disc: full inside, a ramp at the rim, empty in the corners.
        mask.resize(kMask * kMask);
        for (int y = 0; y < kMask; ++y)
            for (int x = 0; x < kMask; ++x) {
                // Distance from the centre of the pixel to the centre of the mask.
                double d = std::hypot(x + 0.5 - kMask / 2.0, y + 0.5 - kMask / 2.0);
                // Coverage rises by 64 per pixel inwards from the rim at radius 32 and is clamped
                // to a byte: d = 30 gives 128, d = 28 gives 256 and so 255, and anything beyond 32
                // gives 0.
                double v = (kMask / 2.0 - d) * 64;
                mask[y * kMask + x] = (u8)(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        // A fixed seed gives the same positions and lines on every run with the same C library.
        srand(12345);
        for (int i = 0; i < kPositions; ++i) {
            // The remainder is at most 959, and 959 + 64 = 1023, so the mask lies wholly inside
            // the target and no clipping is measured.
            px.push_back(rand() % (kSide - kMask));
            py.push_back(rand() % (kSide - kMask));
        }
        for (int i = 0; i < kLines; ++i) {
            // Starts lie between 100 and 899 and the lines are 90 long, so they stay between about
            // 10 and 989, inside the 1024-pixel target.
            float x = 100 + rand() % 800, y = 100 + rand() % 800;
            double a = (rand() % 3600) / 3600.0 * 6.283185307179586;
            lines.push_back(x);
            lines.push_back(y);
            lines.push_back((float)(x + 90 * std::cos(a)));
            lines.push_back((float)(y + 90 * std::sin(a)));
        }
    }
};

// Built on the first call, which each benchmark makes before its timed loop.
const Scene& TheScene()
{
    static Scene s;
    return s;
}

// The target starts opaque black and is not cleared between iterations, so later passes blend over
// earlier ones. The pixman benchmark does the same.
void BM_Mask_DrawMask32(benchmark::State& state)
{
    const Scene& s = TheScene();
    std::vector<u32> pixels(kSide * kSide, 0xFF000000);
    cRasterDrawTarget32 t(pixels.data(), kSide, kSide, nullptr);
    for (auto _ : state) {
        for (int i = 0; i < kPositions; ++i)
            DrawMask32(&t, s.mask.data(), kMask, kMask, kColour, false, nullptr, (float)s.px[i], (float)s.py[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPositions);
}

// The same masks and positions through the entry point that takes whole-pixel coordinates and a
// pixel format.
void BM_Mask_DrawMaskByFormat(benchmark::State& state)
{
    const Scene& s = TheScene();
    std::vector<u32> pixels(kSide * kSide, 0xFF000000);
    cRasterDrawTarget32 t(pixels.data(), kSide, kSide, nullptr);
    for (auto _ : state) {
        for (int i = 0; i < kPositions; ++i)
            DrawMaskByFormat(&t, s.mask.data(), kMask, kMask, s.px[i], s.py[i], kColour, kPixelFormat32);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPositions);
}

void BM_Mask_Pixman(benchmark::State& state)
{
    const Scene& s = TheScene();
    std::vector<u32> pixels(kSide * kSide, 0xFF000000);
    // pixman works directly in this memory and does not copy it, so the vector must outlive the
    // image. The stride is in bytes: 1024 pixels of 4 bytes.
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSide, kSide, pixels.data(), kSide * 4);
    // The cast is needed because the call takes a non-const pointer; the mask serves only as a
    // source here and is not written. Its stride of 64 bytes meets pixman's demand for a multiple
    // of 4.
    pixman_image_t* mask = pixman_image_create_bits(PIXMAN_a8, kMask, kMask, (uint32_t*)const_cast<u8*>(s.mask.data()),
                                                    kMask);
    // An 8-bit channel widens by repeating its byte, 0x33 to 0x3333. pixman expects colours
    // multiplied by alpha, which changes nothing at full alpha.
    pixman_color_t c = {0x3333, 0x6666, 0xCCCC, 0xFFFF};
    pixman_image_t* src = pixman_image_create_solid_fill(&c);
    for (auto _ : state) {
        for (int i = 0; i < kPositions; ++i)
            pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, 0, 0, 0, 0, s.px[i], s.py[i], kMask, kMask);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(mask);
    pixman_image_unref(dst);
    state.SetItemsProcessed(state.iterations() * kPositions);
}

void BM_Line_DrawLine32(benchmark::State& state)
{
    const Scene& s = TheScene();
    std::vector<u32> pixels(kSide * kSide, 0xFF000000);
    cRasterDrawTarget32 t(pixels.data(), kSide, kSide, nullptr);
    for (auto _ : state) {
        for (int i = 0; i < kLines; ++i) {
            // Line i occupies the four floats from 4 * i on: x0, y0, x1, y1.
            const float* l = &s.lines[4 * i];
            DrawLine32(&t, kColour, false, nullptr, nullptr, l[0], l[1], l[2], l[3], 1.0f);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_Line_Pixman(benchmark::State& state)
{
    const Scene& s = TheScene();
    std::vector<u32> pixels(kSide * kSide, 0xFF000000);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSide, kSide, pixels.data(), kSide * 4);
    pixman_color_t c = {0x3333, 0x6666, 0xCCCC, 0xFFFF};
    pixman_image_t* src = pixman_image_create_solid_fill(&c);
    // The triangles are computed before the timed loop, so only pixman's rasterising and
    // compositing are measured.
    std::vector<pixman_triangle_t> tris;
    for (int i = 0; i < kLines; ++i) {
        const float* l = &s.lines[4 * i];
        double dx = l[2] - l[0], dy = l[3] - l[1], len = std::hypot(dx, dy);
        // Half a unit along the normal, to be added on one side and subtracted on the other, which
        // makes the quadrilateral one pixel wide. A line along x with dx = 90 gives (0, 0.5). The
        // lines are 90 long, so len is never zero.
        double nx = -dy / len * 0.5, ny = dx / len * 0.5;
        auto P = [](double x, double y) {
            pixman_point_fixed_t p = {pixman_double_to_fixed(x), pixman_double_to_fixed(y)};
            return p;
        };
        // The corners run round the quadrilateral: a and b on one side of the line, cc and d back
        // along the other.
        pixman_point_fixed_t a = P(l[0] + nx, l[1] + ny), b = P(l[2] + nx, l[3] + ny);
        pixman_point_fixed_t cc = P(l[2] - nx, l[3] - ny), d = P(l[0] - nx, l[1] - ny);
        // The two triangles share the diagonal from a to cc. Each line adds exactly two, so line i
        // finds its pair at 2 * i.
        tris.push_back({a, b, cc});
        tris.push_back({a, cc, d});
    }
    for (auto _ : state) {
        // One call per line, as in BM_Line_DrawLine32; passing all triangles at once would merge
        // the lines into a single compositing step.
        for (int i = 0; i < kLines; ++i)
            pixman_composite_triangles(PIXMAN_OP_OVER, src, dst, PIXMAN_a8, 0, 0, 0, 0, 2, &tris[2 * i]);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetItemsProcessed(state.iterations() * kLines);
}

// The mask results count positions and the line results count lines, so items per second compare
// only within each group.
BENCHMARK(BM_Mask_DrawMask32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mask_DrawMaskByFormat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mask_Pixman)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Line_DrawLine32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Line_Pixman)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
