// Camera RAW against LibRaw, from memory, on a 6000 x 4000 digital
// negative with 14-bit lossless JPEG tiles of 256 x 256 (two components),
// made by tests/data/pictures/raw/dng.py when the benchmark starts.
// Unpacking: every tile decoded into the sensor array (ours: the lossless
// JPEG reader over each tile, as the DNG decoder does; LibRaw: open_buffer
// and unpack). Development: ours the demosaic, histogram, levels, gamma
// curve and saturation into a 16-bit picture; LibRaw's dcraw_process with
// its simplest interpolation (linear, user_qual 0) on one thread: a
// different algorithm, so the ratio is a guide only. Load: the whole file
// through the DNG decoder against LibRaw's open, unpack and processing.
#include "base/bufwrapperio.h"
#include "base/byteorder.h"
#include "pictures/jpeg/rawlosslessjpeg.h"
#include "pictures/raw/pictdng.h"
#include "pictures/raw/rawfamily.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <libraw.h>

namespace {

// Times unpacking, development and the whole load of one digital negative held in memory, with our
// decoder and with LibRaw. The picture is generated, read and indexed by its tiles on the first
// call of File, and the benchmarks fetch it before their loops, so its making stays out of the
// times. Unpack is measured by itself and also supplies, outside the loop, the samples our
// development starts from. The LibRaw runs call OneThread before their work. The sizes must agree
// with those in the generator's command line.
const u32 kWidth = 6000, kHeight = 4000, kTile = 256;

// Entry t of offsets and of counts describes tile t; tiles run left to right, then down, and
// offsets count from the start of bytes.
struct sFile {
    std::string bytes;
    std::vector<u32> offsets, counts;
};

// The tile offsets and byte counts of IFD0 (little-endian, as written).
bool ReadTiles(sFile* f)
{
    const u8* p = (const u8*)f->bytes.data();
    const size_t size = f->bytes.size();
    const u32 ifd = LoadLE32(p + 4);
    const u32 n = LoadLE16(p + ifd);
    for (u32 i = 0; i < n; ++i) {
        // The directory starts with a 2-byte entry count; each entry takes 12 bytes, with the tag
        // at 0, the value count at 4 and the value or its offset at 8.
        const u8* e = p + ifd + 2 + 12 * i;
        const u32 tag = LoadLE16(e), count = LoadLE32(e + 4), at = LoadLE32(e + 8);
        if (tag != 324 && tag != 325)
            continue;
        // 24 x 16 = 384 tiles give 1536 bytes of values, too many for the entry itself, so the
        // field is an offset. The sum is made in 64 bits so that it cannot wrap before the check.
        if ((size_t)at + 4ull * count > size)
            return false;
        std::vector<u32>& v = tag == 324 ? f->offsets : f->counts;
        for (u32 k = 0; k < count; ++k)
            v.push_back(LoadLE32(p + at + 4 * k));
    }
    return !f->offsets.empty() && f->offsets.size() == f->counts.size();
}

const sFile& File()
{
    // The lambda runs once, on the first call; a failed step aborts, since no benchmark can run
    // without the file.
    static sFile f = [] {
        sFile m;
        char dir[] = "/tmp/kvbench-raw.XXXXXX";
        if (!mkdtemp(dir))
            abort();
        const std::string d = dir, dng = d + "/bench.dng", raw = d + "/sensor.raw";
        const std::string cmd = "/usr/bin/python3 " KV_SOURCE_DIR "/tests/data/pictures/raw/dng.py " + dng + " " + raw +
                                " --size 6000 4000 --bits 14 --compression ljpeg --tiles 256 256 --components 2";
        if (system(cmd.c_str()) != 0)
            abort();
        FILE* in = fopen(dng.c_str(), "rb");
        if (!in)
            abort();
        char buf[1 << 16];
        size_t got;
        while ((got = fread(buf, 1, sizeof buf, in)) > 0)
            m.bytes.append(buf, got);
        fclose(in);
        // The bytes are in memory by now; the files go first because rmdir takes an empty
        // directory.
        remove(dng.c_str());
        remove(raw.c_str());
        rmdir(dir);
        if (!ReadTiles(&m))
            abort();
        return m;
    }();
    return f;
}

// Our unpacking: each tile's samples into the sensor array.
bool Unpack(const sFile& f, _typebuf<u16>* sensor)
{
    if (!sensor->ResizeByteBuffer((i64)kWidth * kHeight))
        return false;
    // Rounded up: (6000 + 255) / 256 = 24 tiles, the last one partly outside the picture.
    const u32 across = (kWidth + kTile - 1) / kTile;
    cRAWLosslessJpeg d;
    d.SetSlices(kTile, kTile, 0);
    for (size_t t = 0; t < f.offsets.size(); ++t) {
        cBufWrapperIO in(f.bytes.data() + f.offsets[t], f.counts[t], false);
        if (!d.Load(&in))
            return false;
        const u16* s = (const u16*)d.GetRawBuffer()->data;
        // Tile 25 is at column 1 of tile row 1, so x0 = y0 = 256.
        const u32 x0 = (u32)(t % across) * kTile, y0 = (u32)(t / across) * kTile;
        for (u32 y = 0; y < kTile && y0 + y < kHeight; ++y) {
            // In the last column x0 = 5888 and n = 112. The source still advances by kTile a row,
            // since edge tiles are coded at full size; the loop condition cuts the last tile row
            // to 160 rows in the same way.
            const u32 n = x0 + kTile <= kWidth ? kTile : kWidth - x0;
            memcpy(sensor->data + (size_t)(y0 + y) * kWidth + x0, s + (size_t)y * kTile, n * 2);
        }
    }
    return true;
}

// Looks the OpenMP call up at run time, so nothing has to link against it; without an OpenMP
// runtime in the process this does nothing.
void OneThread()
{
    typedef void (*tSet)(int);
    if (tSet set = (tSet)dlsym(RTLD_DEFAULT, "omp_set_num_threads"))
        set(1);
}

void BM_Unpack_Kavrin(benchmark::State& state)
{
    const sFile& f = File();
    for (auto _ : state) {
        _typebuf<u16> sensor;
        if (!Unpack(f, &sensor))
            state.SkipWithError("unpack failed");
        benchmark::DoNotOptimize(sensor.data);
    }
    state.counters["megapixels"] = kWidth * kHeight / 1e6;
}

void BM_Unpack_LibRaw(benchmark::State& state)
{
    const sFile& f = File();
    OneThread();
    LibRaw raw;
    for (auto _ : state) {
        if (raw.open_buffer((void*)f.bytes.data(), f.bytes.size()) != LIBRAW_SUCCESS || raw.unpack() != LIBRAW_SUCCESS)
            state.SkipWithError("LibRaw failed");
        benchmark::DoNotOptimize(raw.imgdata.rawdata.raw_image);
        raw.recycle();
    }
}

void BM_Develop_Kavrin(benchmark::State& state)
{
    const sFile& f = File();
    _typebuf<u16> unpacked;
    if (!Unpack(f, &unpacked)) {
        state.SkipWithError("unpack failed");
        return;
    }
    cStdCFAFilter rggb;
    for (auto _ : state) {
        // Each development gets a fresh copy, so it starts from the same samples whatever it does
        // to its buffer; the copying is kept out of the time.
        state.PauseTiming();
        _typebuf<u16> sensor;
        sensor.ResizeByteBuffer(unpacked.count);
        memcpy(sensor.data, unpacked.data, (size_t)unpacked.count * 2);
        cPictDummy pict;
        cBufWrapperIO in(f.bytes.data(), (i64)f.bytes.size(), false);
        state.ResumeTiming();
        sRawDevelopment d;
        RawDevelopmentDefaults(&d);
        // d holds pointers to sensor and rggb, so both must outlive Develop.
        d.sensor = &sensor;
        d.width = kWidth;
        d.height = kHeight;
        d.filter = &rggb;
        d.saturation = kRawSaturation;
        cRawDevelopment dev;
        if (!dev.Develop(&pict, &d, &in, nullptr))
            state.SkipWithError("development failed");
        benchmark::DoNotOptimize(pict.GetPixels64Ptr());
    }
}

void BM_Develop_LibRaw(benchmark::State& state)
{
    const sFile& f = File();
    OneThread();
    LibRaw raw;
    raw.imgdata.params.user_qual = 0;
    raw.imgdata.params.output_bps = 16;
    if (raw.open_buffer((void*)f.bytes.data(), f.bytes.size()) != LIBRAW_SUCCESS || raw.unpack() != LIBRAW_SUCCESS) {
        state.SkipWithError("LibRaw failed");
        return;
    }
    for (auto _ : state) {
        // dcraw_process can run repeatedly on one unpacked picture, so opening and unpacking stay
        // before the loop.
        if (raw.dcraw_process() != LIBRAW_SUCCESS)
            state.SkipWithError("LibRaw processing failed");
        benchmark::DoNotOptimize(raw.imgdata.image);
    }
}

void BM_Load_Kavrin(benchmark::State& state)
{
    const sFile& f = File();
    for (auto _ : state) {
        cBufWrapperIO in(f.bytes.data(), (i64)f.bytes.size(), false);
        cPictDNG dng;
        if (!dng.Load(&in))
            state.SkipWithError("the DNG decoder failed");
        benchmark::DoNotOptimize(dng.GetPixels64Ptr());
    }
}

void BM_Load_LibRaw(benchmark::State& state)
{
    const sFile& f = File();
    OneThread();
    LibRaw raw;
    raw.imgdata.params.user_qual = 0;
    raw.imgdata.params.output_bps = 16;
    for (auto _ : state) {
        // The || stops at the first failure, so no stage runs on the result of a failed one.
        if (raw.open_buffer((void*)f.bytes.data(), f.bytes.size()) != LIBRAW_SUCCESS ||
            raw.unpack() != LIBRAW_SUCCESS || raw.dcraw_process() != LIBRAW_SUCCESS)
            state.SkipWithError("LibRaw failed");
        benchmark::DoNotOptimize(raw.imgdata.image);
        raw.recycle();
    }
}

} // namespace

BENCHMARK(BM_Unpack_Kavrin)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Unpack_LibRaw)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Develop_Kavrin)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Develop_LibRaw)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Load_Kavrin)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Load_LibRaw)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
