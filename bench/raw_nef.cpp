// Nikon raw files against LibRaw, from memory, on a 6016 x 4016 NEF with
// 14-bit Huffman-coded (lossless) sensor data, made by
// tests/data/pictures/raw/nef.py when the benchmark starts. Unpacking:
// ours the whole road up to the collected sensor array (scout walk, maker
// note, raw SubIFD, strip decoding and the curve; the development is left
// out), LibRaw's open_buffer and unpack. Load: the whole file through the
// probe entry's decoder with the development.
#include "base/bufwrapperio.h"
#include "pictures/raw/nef.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include <libraw.h>

namespace {

const u32 kWidth = 6016, kHeight = 4016;

const std::string& File()
{
    static std::string f = [] {
        std::string m;
        char dir[] = "/tmp/kvbench-nef.XXXXXX";
        if (!mkdtemp(dir))
            abort();
        const std::string d = dir, nef = d + "/bench.nef", raw = d + "/sensor.raw";
        const std::string cmd = "/usr/bin/python3 " KV_SOURCE_DIR "/tests/data/pictures/raw/nef.py " + nef + " " + raw +
                                " --size 6016 4016 --bits 14 --compression-type 3 --curve-points 683 --split-row 0"
                                " --smooth --model 'NIKON D3X'";
        if (system(cmd.c_str()) != 0)
            abort();
        FILE* in = fopen(nef.c_str(), "rb");
        if (!in)
            abort();
        char buf[1 << 16];
        size_t got;
        while ((got = fread(buf, 1, sizeof buf, in)) > 0)
            m.append(buf, got);
        fclose(in);
        remove(nef.c_str());
        remove(raw.c_str());
        rmdir(dir);
        return m;
    }();
    return f;
}

// Stops after the strips: the sensor array is collected, not developed.
class cUnpackOnly : public cPictNEF {
public:
    bool EndStrips() override { return true; }
};

void BM_Unpack_Kavrin(benchmark::State& state)
{
    const std::string& f = File();
    for (auto _ : state) {
        cBufWrapperIO in(f.data(), (i64)f.size(), false);
        cUnpackOnly nef;
        nef.SetFlag(0);
        if (!nef.Load(&in))
            state.SkipWithError(nef.GetRefusal().Text());
        benchmark::DoNotOptimize(nef.GetPixels64Ptr());
    }
    state.counters["MP/s"] = benchmark::Counter(kWidth * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Unpack_LibRaw(benchmark::State& state)
{
    const std::string& f = File();
    LibRaw raw;
    for (auto _ : state) {
        if (raw.open_buffer((void*)f.data(), f.size()) != LIBRAW_SUCCESS || raw.unpack() != LIBRAW_SUCCESS)
            state.SkipWithError("LibRaw failed");
        benchmark::DoNotOptimize(raw.imgdata.rawdata.raw_image);
        raw.recycle();
    }
    state.counters["MP/s"] = benchmark::Counter(kWidth * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Load_Kavrin(benchmark::State& state)
{
    const std::string& f = File();
    for (auto _ : state) {
        cBufWrapperIO in(f.data(), (i64)f.size(), false);
        cPictNEF nef;
        nef.SetFlag(0);
        if (!nef.Load(&in))
            state.SkipWithError(nef.GetRefusal().Text());
        benchmark::DoNotOptimize(nef.GetPixels64Ptr());
    }
}

} // namespace

BENCHMARK(BM_Unpack_Kavrin)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Unpack_LibRaw)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Load_Kavrin)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
