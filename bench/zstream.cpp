// Sequential reading of a large raw deflate stream through cZStream,
// against a plain zlib inflate loop over the same bytes; and the cost of
// going back (one decoder restart).
#include "base/bufwrapperio.h"
#include "base/zstream.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

const size_t kPlainSize = 48u << 20;

struct Data {
    std::string plain;
    std::vector<unsigned char> packed;
};

// Text-like bytes: words with some noise, about 3:1 under deflate.
const Data& GetData()
{
    static Data d = [] {
        Data x;
        static const char* words[] = {"package ", "install ", "window ", "stream ", "kavrin ",
                                      "blob\n",   "zlib ",    "alpha ",  "beta ",   "gamma "};
        unsigned s = 12345;
        x.plain.reserve(kPlainSize + 16);
        while (x.plain.size() < kPlainSize) {
            s = s * 1103515245u + 12345u;
            x.plain += words[(s >> 16) % 10];
            if (((s >> 8) & 7) == 0)
                x.plain += (char)(s >> 24);
        }
        x.plain.resize(kPlainSize);
        z_stream z;
        memset(&z, 0, sizeof z);
        deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        x.packed.resize(deflateBound(&z, x.plain.size()));
        z.next_in = (Bytef*)x.plain.data();
        z.avail_in = (uInt)x.plain.size();
        z.next_out = x.packed.data();
        z.avail_out = (uInt)x.packed.size();
        deflate(&z, Z_FINISH);
        x.packed.resize(z.total_out);
        deflateEnd(&z);
        return x;
    }();
    return d;
}

// The plain loop: inflate into a 64 KiB buffer until the end.
bool PlainInflate(const Data& d, std::vector<unsigned char>& out)
{
    z_stream z;
    memset(&z, 0, sizeof z);
    inflateInit2(&z, -15);
    z.next_in = (Bytef*)d.packed.data();
    z.avail_in = (uInt)d.packed.size();
    size_t total = 0;
    int rc;
    do {
        z.next_out = out.data();
        z.avail_out = (uInt)out.size();
        rc = inflate(&z, Z_NO_FLUSH);
        total += out.size() - z.avail_out;
    } while (rc == Z_OK);
    inflateEnd(&z);
    benchmark::DoNotOptimize(out.data());
    return rc == Z_STREAM_END && total == d.plain.size();
}

// Reads the whole stream through cZStream in pieces of the given size.
bool ZStreamReadAll(const Data& d, i64 window, std::vector<unsigned char>& out)
{
    cBufWrapperIO src(d.packed.data(), (i64)d.packed.size(), false);
    cZStream z;
    if (!z.Open(&src, (i64)d.plain.size(), window, false, 0))
        return false;
    size_t total = 0;
    for (u32 n; (n = z.Read(out.data(), (u32)out.size())) != 0;)
        total += n;
    benchmark::DoNotOptimize(out.data());
    return total == d.plain.size();
}

void BM_PlainZlibInflate(benchmark::State& state)
{
    const Data& d = GetData();
    std::vector<unsigned char> out(65536);
    for (auto _ : state) {
        if (!PlainInflate(d, out))
            state.SkipWithError("plain inflate failed");
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)d.plain.size());
}
BENCHMARK(BM_PlainZlibInflate)->Unit(benchmark::kMillisecond)->UseRealTime();

// Args: the stream's window size, the size of each Read.
void BM_ZStreamRead(benchmark::State& state)
{
    const Data& d = GetData();
    i64 window = state.range(0);
    u32 piece = (u32)state.range(1);
    std::vector<unsigned char> out(piece);
    for (auto _ : state) {
        if (!ZStreamReadAll(d, window, out))
            state.SkipWithError("short read");
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)d.plain.size());
}
BENCHMARK(BM_ZStreamRead)
    ->Args({4096, 65536})  // package blobs, read by the installer's copy loop
    ->Args({4096, 4096})   // window-sized reads
    ->Args({65536, 65536}) // a larger window
    ->Args({4096, 1 << 20})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Both in turn in every iteration, so that a busy machine slows both
// alike; the counter is cZStream's throughput over plain zlib's. Args: the
// stream's window size and the size of each Read (package blobs: a 4 KiB
// window, read by the installer in 64 KiB pieces).
void BM_ZStreamVsPlainZlib(benchmark::State& state)
{
    const Data& d = GetData();
    std::vector<unsigned char> zout(65536), out((size_t)state.range(1));
    double plain = 0, stream = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        bool a = PlainInflate(d, zout);
        auto t1 = std::chrono::steady_clock::now();
        bool b = ZStreamReadAll(d, state.range(0), out);
        auto t2 = std::chrono::steady_clock::now();
        if (!a || !b)
            state.SkipWithError("decoding failed");
        plain += std::chrono::duration<double>(t1 - t0).count();
        stream += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
    }
    state.counters["throughput_ratio"] = stream > 0 ? plain / stream : 0;
}
BENCHMARK(BM_ZStreamVsPlainZlib)
    ->Args({4096, 65536})
    ->Args({4096, 4096})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);

// Counts decoder runs: each run reads its source from offset 0 first.
class RunCounter : public cBufWrapperIO {
public:
    int runs = 0;
    RunCounter(const void* b, i64 n) : cBufWrapperIO(b, n, false) {}
    u32 Read(void* b, u32 n) override
    {
        if (position == 0)
            ++runs;
        return cBufWrapperIO::Read(b, n);
    }
};

// Reads 4 KiB at 40 MiB, then seeks back to 1 MiB and reads 4 KiB there:
// the time is two partial decodes, the counter the restarts per seek.
void BM_ZStreamBackwardSeek(benchmark::State& state)
{
    const Data& d = GetData();
    std::vector<unsigned char> out(4096);
    double restarts = 0;
    for (auto _ : state) {
        RunCounter src(d.packed.data(), (i64)d.packed.size());
        cZStream z;
        z.Open(&src, (i64)d.plain.size(), 4096, false, 0);
        z.Seek(40 << 20);
        z.Read(out.data(), 4096);
        int before = src.runs;
        z.Seek(1 << 20);
        if (z.Read(out.data(), 4096) != 4096 || memcmp(out.data(), d.plain.data() + (1 << 20), 4096) != 0)
            state.SkipWithError("wrong bytes after the seek");
        restarts += src.runs - before;
    }
    state.counters["restarts_per_backward_seek"] = restarts / (double)state.iterations();
}
BENCHMARK(BM_ZStreamBackwardSeek)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
