// CRC-32 of the checksum module against zlib's crc32, on a large buffer and
// on PNG-chunk-sized pieces.
#include "base/checksum.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace {

// Both benchmarks walk one shared 4 MiB buffer of pseudo-random bytes, filled on first use from a
// fixed seed, in back-to-back pieces whose size is the benchmark argument. Before its timed loop
// the first one compares the two implementations over the whole buffer and aborts on a mismatch,
// so a wrong checksum yields no figures.
const std::vector<unsigned char>& Data()
{
    static std::vector<unsigned char> data = [] {
        std::vector<unsigned char> d(4 << 20);
        std::mt19937 rng(32);
        for (auto& b : d)
            b = (unsigned char)rng();
        return d;
    }();
    return data;
}

void Check()
{
    const auto& d = Data();
    if (Crc32(d.data(), (i64)d.size()) != crc32(0, d.data(), (uInt)d.size()))
        abort();
}

void BM_Crc32_kavrin(benchmark::State& state)
{
    Check();
    const auto& d = Data();
    const size_t piece = (size_t)state.range(0);
    for (auto _ : state)
        for (size_t off = 0; off + piece <= d.size(); off += piece)
            benchmark::DoNotOptimize(Crc32(d.data() + off, (i64)piece));
    // The loop skips a short tail, so the byte count is rounded down likewise; 64, 4096 and 4 <<
    // 20 all divide the buffer exactly.
    state.SetBytesProcessed(state.iterations() * (int64_t)(d.size() / piece * piece));
}

void BM_Crc32_zlib(benchmark::State& state)
{
    const auto& d = Data();
    const size_t piece = (size_t)state.range(0);
    for (auto _ : state)
        for (size_t off = 0; off + piece <= d.size(); off += piece)
            benchmark::DoNotOptimize(crc32(0, d.data() + off, (uInt)piece));
    state.SetBytesProcessed(state.iterations() * (int64_t)(d.size() / piece * piece));
}

BENCHMARK(BM_Crc32_kavrin)->Arg(64)->Arg(4096)->Arg(4 << 20);
BENCHMARK(BM_Crc32_zlib)->Arg(64)->Arg(4096)->Arg(4 << 20);

} // namespace

BENCHMARK_MAIN();
