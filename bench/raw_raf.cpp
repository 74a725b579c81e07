// Fuji compressed sensor data unpacked from memory: a 6240 x 4176 sensor
// (26 megapixels, nine 768-column blocks, the last one 96 columns short)
// of smooth values with sensor-like noise, coded at 12 and 14 bits by the
// tests' Fuji encoder when the benchmark starts (line samples that feed
// no pixel coded as their prediction) and wrapped into a RAF
// file by tests/data/pictures/raw/raf.py (an X-Trans model, the colour
// record and an Exif preview naming the camera). Unpacking is the whole
// coded block decoded into the sample plane: FujiDecompress against
// LibRaw's open_buffer and unpack on the RAF file, one thread each; both
// must give back the encoder's plane.
#include "fujiencoder.h"

#include "base/buffers"
#include "pictures/raw/fujicompressed.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include <libraw.h>

namespace {

const int kBlocks = 9, kWidth = 6240, kHeight = 4176;

struct sCoded {
    std::string data; // the coded block
    std::string raf;  // a RAF file around it
    std::vector<uint16_t> plane;
};

std::string ReadAll(const std::string& path)
{
    std::string out;
    FILE* in = fopen(path.c_str(), "rb");
    if (!in)
        abort();
    char buf[1 << 16];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, in)) > 0)
        out.append(buf, got);
    fclose(in);
    return out;
}

void WriteAll(const std::string& path, const std::string& bytes)
{
    FILE* out = fopen(path.c_str(), "wb");
    if (!out || fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size())
        abort();
    fclose(out);
}

void Run(const std::string& cmd)
{
    if (system(cmd.c_str()) != 0)
        abort();
}

// A smooth picture (a slow gradient per colour of the 6 x 6 arrangement)
// with noise of a few levels, as a sensor gives.
std::vector<uint16_t> Target(int bits)
{
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0.0, bits == 14 ? 24.0 : 6.0);
    const int width = 768 * kBlocks, max = (1 << bits) - 1;
    std::vector<uint16_t> v((size_t)width * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < width; ++x) {
            const double base = max * (0.15 + 0.5 * x / width + 0.2 * y / kHeight) * (1.0 + 0.2 * ((x + y) % 6 == 0));
            const int value = (int)(base + noise(rng));
            v[(size_t)y * width + x] = (uint16_t)(value < 0 ? 0 : value > max ? max : value);
        }
    return v;
}

const sCoded& Coded(int bits)
{
    static sCoded made[2];
    static bool done[2];
    sCoded& m = made[bits == 14];
    if (done[bits == 14])
        return m;
    fujitest::Options o;
    o.bits = bits;
    o.blocks = kBlocks;
    o.roundedWidth = kWidth;
    o.height = kHeight;
    o.target = Target(bits);
    o.predictUnused = true;
    fujitest::Result r = fujitest::Encode(o);
    m.data = std::move(r.data);
    m.plane = std::move(r.plane);

    char dir[] = "/tmp/kvbench-raf.XXXXXX";
    if (!mkdtemp(dir))
        abort();
    const std::string d = dir, jpeg = d + "/p.jpg", data = d + "/data.bin", raf = d + "/bench.raf";
    Run("convert-im6.q16 -size 160x120 gradient:red-blue " + jpeg);
    Run("exiftool -q -overwrite_original -JFIF:all= -Make=FUJIFILM -Model=X-T3 " + jpeg);
    WriteAll(data, m.data);
    Run("/usr/bin/python3 " KV_SOURCE_DIR "/tests/data/pictures/raw/raf.py " + raf + " " + d +
        "/unused.raw --road data --model X-T3 --xtrans-record --size " + std::to_string(kWidth) + " " +
        std::to_string(kHeight) + " --bits " + std::to_string(bits) + " --data " + data + " --preview " + jpeg);
    m.raf = ReadAll(raf);
    remove(jpeg.c_str());
    remove(data.c_str());
    remove(raf.c_str());
    rmdir(dir);
    done[bits == 14] = true;
    return m;
}

void Counters(benchmark::State& state, const sCoded& m)
{
    state.counters["MP/s"] = benchmark::Counter((double)kWidth * kHeight / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bits/sample"] = (double)m.data.size() * 8 / ((double)kWidth * kHeight);
}

void BM_UnpackRAF_Kavrin(benchmark::State& state)
{
    const sCoded& m = Coded((int)state.range(0));
    _typebuf<u16> plane;
    if (!plane.ResizeByteBuffer((i64)kWidth * kHeight)) {
        state.SkipWithError("no memory");
        return;
    }
    for (auto _ : state) {
        if (!FujiDecompress(plane.data, plane.count, (const u8*)m.data.data(), (i64)m.data.size())) {
            state.SkipWithError("FujiDecompress failed");
            break;
        }
        benchmark::DoNotOptimize(plane.data);
    }
    if (memcmp(plane.data, m.plane.data(), m.plane.size() * 2) != 0)
        state.SkipWithError("the unpacked samples differ from the encoder's");
    Counters(state, m);
}

void BM_UnpackRAF_LibRaw(benchmark::State& state)
{
    const sCoded& m = Coded((int)state.range(0));
    typedef void (*tSet)(int);
    if (tSet set = (tSet)dlsym(RTLD_DEFAULT, "omp_set_num_threads"))
        set(1);
    LibRaw raw;
    for (auto _ : state) {
        if (raw.open_buffer((void*)m.raf.data(), m.raf.size()) != LIBRAW_SUCCESS || raw.unpack() != LIBRAW_SUCCESS) {
            state.SkipWithError("LibRaw does not accept the generated RAF file");
            break;
        }
        benchmark::DoNotOptimize(raw.imgdata.rawdata.raw_image);
        const u16* got = raw.imgdata.rawdata.raw_image;
        if (!got || raw.imgdata.sizes.raw_width != kWidth || raw.imgdata.sizes.raw_height != kHeight ||
            memcmp(got, m.plane.data(), m.plane.size() * 2) != 0) {
            state.SkipWithError("LibRaw does not unpack the generated RAF file's samples");
            break;
        }
        raw.recycle();
    }
    Counters(state, m);
}

} // namespace

BENCHMARK(BM_UnpackRAF_Kavrin)->Arg(12)->Arg(14)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_UnpackRAF_LibRaw)->Arg(12)->Arg(14)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
