// The JPEG decoder against libjpeg-turbo's library, from memory, on a
// 6000 x 4000 photograph-like picture: baseline 4:2:0 and progressive,
// the library with its integer inverse DCT and fancy upsampling off (the
// same output as ours) into 32-bit BGRA rows. The library reads
// JSIMD_FORCENONE once per process: run the benchmark once with
// JSIMD_FORCENONE=1 (its scalar code) and once without (its SIMD code).
// A 160 x 120 thumbnail of the baseline file through the decode-time sink
// against the full decode; peak_bytes counts the memory our decoder holds
// at its peak (operator new, so the library's own memory is not in it).
// Our decoder also runs with its SSE2 paths switched off ("plain"). At
// the end the ratios of our time to the library's, each the fastest
// iteration's thread CPU time, which a machine shared with other work
// disturbs least.
#include "base/bufwrapperio.h"
#include "pictures/jpeg/pictjpeg.h"
#include "pictures/pictsimd.h"
#include "pictures/scale.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <map>
#include <new>
#include <string>
#include <time.h>
#include <vector>

#include <jpeglib.h>

// The replaced operators pair malloc with free themselves.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

size_t gCurrent = 0, gPeak = 0;

} // namespace

void* operator new(size_t n)
{
    void* p = malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    gCurrent += malloc_usable_size(p);
    if (gCurrent > gPeak)
        gPeak = gCurrent;
    return p;
}
void* operator new[](size_t n)
{
    return operator new(n);
}
void* operator new(size_t n, const std::nothrow_t&) noexcept
{
    void* p = malloc(n ? n : 1);
    if (p) {
        gCurrent += malloc_usable_size(p);
        if (gCurrent > gPeak)
            gPeak = gCurrent;
    }
    return p;
}
void* operator new[](size_t n, const std::nothrow_t& t) noexcept
{
    return operator new(n, t);
}
void operator delete(void* p) noexcept
{
    if (p) {
        gCurrent -= malloc_usable_size(p);
        free(p);
    }
}
void operator delete[](void* p) noexcept
{
    operator delete(p);
}
void operator delete(void* p, size_t) noexcept
{
    operator delete(p);
}
void operator delete[](void* p, size_t) noexcept
{
    operator delete(p);
}

namespace {

const int kWidth = 6000, kHeight = 4000;

// Smooth gradients, edges and noise, as a camera picture has.
std::vector<unsigned char> PhotoRgb()
{
    std::vector<unsigned char> rgb((size_t)kWidth * kHeight * 3);
    unsigned state = 12345;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            state = state * 1103515245u + 12345u;
            const int noise = (int)((state >> 16) % 13) - 6;
            const double fx = (double)x / kWidth, fy = (double)y / kHeight;
            int c[3] = {(int)(128 + 90 * std::sin(9.0 * fx + 4.0 * fy)),
                        (int)(120 + 80 * std::cos(7.0 * fy - 5.0 * fx)), ((x / 37 + y / 29) % 3) ? 190 : 60};
            for (int k = 0; k < 3; ++k) {
                const int v = c[k] + noise + ((x * 7 + y * 3) % 11);
                rgb[((size_t)y * kWidth + x) * 3 + k] = (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    return rgb;
}

std::string Encode(const std::vector<unsigned char>& rgb, bool progressive)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = kWidth;
    c.image_height = kHeight;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 88, TRUE);
    if (progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = (JSAMPROW)&rgb[(size_t)c.next_scanline * kWidth * 3];
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string s((const char*)out, size);
    free(out);
    return s;
}

std::map<std::string, double> gBest;

double ThreadSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// The fastest iteration of a benchmark so far, under its name.
void Keep(const std::string& name, double seconds)
{
    auto it = gBest.find(name);
    if (it == gBest.end() || seconds < it->second)
        gBest[name] = seconds;
}

const std::string& File(bool progressive)
{
    static std::string files[2];
    if (files[progressive].empty()) {
        static const std::vector<unsigned char> rgb = PhotoRgb();
        files[progressive] = Encode(rgb, progressive);
    }
    return files[progressive];
}

void Ours(benchmark::State& state, bool progressive, bool sse2)
{
    const std::string& f = File(progressive);
    size_t peak = 0;
    PictAllowSse2(sse2);
    const std::string name = std::string(progressive ? "progressive" : "baseline") + (sse2 ? "" : " plain");
    for (auto _ : state) {
        const size_t base = gCurrent;
        gPeak = gCurrent;
        const double t0 = ThreadSeconds();
        {
            cBufWrapperIO in(f.data(), (i64)f.size(), false);
            cPictJPEG dec;
            if (!dec.Load(&in))
                state.SkipWithError("decode failed");
            benchmark::DoNotOptimize(dec.GetPixels32Ptr());
        }
        Keep("ours " + name, ThreadSeconds() - t0);
        peak = gPeak - base;
    }
    PictAllowSse2(true);
    state.counters["peak_bytes"] = (double)peak;
    state.counters["Mpixels/s"] = benchmark::Counter((double)kWidth * kHeight * state.iterations() / 1e6,
                                                     benchmark::Counter::kIsRate);
}

void Library(benchmark::State& state, bool progressive)
{
    const std::string& f = File(progressive);
    for (auto _ : state) {
        const double t0 = ThreadSeconds();
        // A new picture each time, as ours makes one (zero-filled).
        std::vector<unsigned char> pixels((size_t)kWidth * kHeight * 4);
        jpeg_decompress_struct d;
        jpeg_error_mgr err;
        d.err = jpeg_std_error(&err);
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, (const unsigned char*)f.data(), (unsigned long)f.size());
        jpeg_read_header(&d, TRUE);
        d.dct_method = JDCT_ISLOW;
        d.do_fancy_upsampling = FALSE;
        d.out_color_space = JCS_EXT_BGRA;
        jpeg_start_decompress(&d);
        while (d.output_scanline < d.output_height) {
            JSAMPROW row = &pixels[(size_t)(d.output_height - 1 - d.output_scanline) * kWidth * 4];
            jpeg_read_scanlines(&d, &row, 1);
        }
        jpeg_finish_decompress(&d);
        jpeg_destroy_decompress(&d);
        benchmark::DoNotOptimize(pixels.data());
        Keep(std::string("library ") + (progressive ? "progressive" : "baseline"), ThreadSeconds() - t0);
    }
    state.SetLabel(getenv("JSIMD_FORCENONE") ? "library scalar (JSIMD_FORCENONE)" : "library SIMD");
    state.counters["Mpixels/s"] = benchmark::Counter((double)kWidth * kHeight * state.iterations() / 1e6,
                                                     benchmark::Counter::kIsRate);
}

void Thumbnail(benchmark::State& state, bool progressive)
{
    const std::string& f = File(progressive);
    size_t peak = 0;
    for (auto _ : state) {
        const size_t base = gCurrent;
        gPeak = gCurrent;
        {
            cPictDummy dst;
            dst.AllocPixels32Filled(160, 120, 0);
            PictScaleTarget target(&dst);
            cBufWrapperIO in(f.data(), (i64)f.size(), false);
            cPictJPEG dec;
            dec.SetScaleTarget(&target);
            if (!dec.Load(&in))
                state.SkipWithError("decode failed");
            benchmark::DoNotOptimize(dst.GetPixels32Ptr());
        }
        peak = gPeak - base;
    }
    state.counters["peak_bytes"] = (double)peak;
}

BENCHMARK_CAPTURE(Ours, baseline, false, true)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(Ours, baseline_plain, false, false)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(Library, baseline, false)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(Ours, progressive, true, true)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(Ours, progressive_plain, true, false)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(Library, progressive, true)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(Thumbnail, baseline, false)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(Thumbnail, progressive, true)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printf("\n%-22s %12s %12s %8s\n", "decode", "ours ms", "library ms", "ratio");
    for (const char* kind : {"baseline", "progressive"})
        for (const char* form : {"", " plain"}) {
            const std::string ours = std::string("ours ") + kind + form, lib = std::string("library ") + kind;
            if (gBest.count(ours) && gBest.count(lib))
                printf("%-22s %12.1f %12.1f %8.2f\n", (std::string(kind) + form).c_str(), gBest[ours] * 1e3,
                       gBest[lib] * 1e3, gBest[ours] / gBest[lib]);
        }
    return 0;
}
