// Canon sensor decoding against LibRaw, from memory: a 5472 x 3648 CR2
// (14-bit lossless JPEG of four components in three slices) and a
// 3888 x 2592 CRW with the low-bits block, made by the generators of
// tests/data/pictures/raw when the benchmark starts. Ours: the lossless
// JPEG reader over the strip, as the CR2 decoder runs it, and the CRW
// decompression; LibRaw: open_buffer and unpack. Thumbnail: a 160 x 160
// thumbnail of the CR2 file through the probe chain, as the file chooser
// asks for it: of the file above by a full development, and of the same
// file with a 2736 x 1824 JPEG in IFD0 from that JPEG.
#include "base/bufwrapperio.h"
#include "base/byteorder.h"
#include "pictures/jpeg/rawlosslessjpeg.h"
#include "pictures/probe.h"
#include "pictures/raw/crw.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

#include <libraw.h>

namespace {

const u32 kCr2Width = 5472, kCr2Height = 3648;
const u32 kCrwWidth = 3888, kCrwHeight = 2592;

std::string Made(const std::string& script, const std::string& name, std::string args)
{
    char dir[] = "/tmp/kvbench-canon.XXXXXX";
    if (!mkdtemp(dir))
        abort();
    const std::string d = dir, out = d + "/" + name, raw = d + "/sensor.raw", jpeg = d + "/preview.jpg";
    if (args.find("--preview") != std::string::npos) {
        const std::string make = "convert-im6.q16 -size 2736x1824 plasma: -seed 1 -quality 90 " + jpeg;
        if (system(make.c_str()) != 0)
            abort();
        args += " " + jpeg;
    }
    const std::string cmd = "/usr/bin/python3 " KV_SOURCE_DIR "/tests/data/pictures/raw/" + script + " " + out + " " +
                            raw + " " + args;
    if (system(cmd.c_str()) != 0)
        abort();
    std::string bytes;
    FILE* in = fopen(out.c_str(), "rb");
    if (!in)
        abort();
    char buf[1 << 16];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, in)) > 0)
        bytes.append(buf, got);
    fclose(in);
    remove(out.c_str());
    remove(raw.c_str());
    remove(jpeg.c_str());
    rmdir(dir);
    return bytes;
}

struct sCr2 {
    std::string bytes;
    u32 stripOffset = 0, stripBytes = 0;
};

// The strip of IFD3 (little-endian, as the generator writes it).
const sCr2& Cr2()
{
    static sCr2 f = [] {
        sCr2 m;
        m.bytes = Made("cr2.py", "bench.cr2",
                       "--sensor 5472 3648 --components 4 --slices 2 1824 1824 --model-id 0x80000218 --seed 1");
        const u8* p = (const u8*)m.bytes.data();
        u32 ifd = LoadLE32(p + 4);
        for (int i = 0; i < 3; ++i)
            ifd = LoadLE32(p + ifd + 2 + 12 * LoadLE16(p + ifd));
        for (u32 i = 0, n = LoadLE16(p + ifd); i < n; ++i) {
            const u8* e = p + ifd + 2 + 12 * i;
            if (LoadLE16(e) == 273)
                m.stripOffset = LoadLE32(e + 8);
            if (LoadLE16(e) == 279)
                m.stripBytes = LoadLE32(e + 8);
        }
        if (!m.stripBytes)
            abort();
        return m;
    }();
    return f;
}

const std::string& Cr2WithPreview()
{
    static std::string f = Made(
        "cr2.py", "preview.cr2",
        "--sensor 5472 3648 --components 4 --slices 2 1824 1824 --model-id 0x80000218 --seed 1 --preview");
    return f;
}

const std::string& Crw()
{
    static std::string f = Made("crw.py", "bench.crw",
                                "--sensor 3888 2592 --lowbits --model-id 0x80000168 --table 1 --seed 1");
    return f;
}

void OneThread()
{
    typedef void (*tSet)(int);
    if (tSet set = (tSet)dlsym(RTLD_DEFAULT, "omp_set_num_threads"))
        set(1);
}

void LibRawUnpack(benchmark::State& state, const std::string& bytes)
{
    OneThread();
    LibRaw raw;
    for (auto _ : state) {
        if (raw.open_buffer((void*)bytes.data(), bytes.size()) != LIBRAW_SUCCESS || raw.unpack() != LIBRAW_SUCCESS)
            state.SkipWithError("LibRaw failed");
        benchmark::DoNotOptimize(raw.imgdata.rawdata.raw_image);
        raw.recycle();
    }
}

void BM_Cr2Unpack_Kavrin(benchmark::State& state)
{
    const sCr2& f = Cr2();
    for (auto _ : state) {
        cBufWrapperIO in(f.bytes.data() + f.stripOffset, f.stripBytes, false);
        cRAWLosslessJpeg lj;
        lj.SetLayout(kCr2Width, kCr2Height, 2, 1824, 1824);
        if (!lj.Load(&in))
            state.SkipWithError("the lossless JPEG reader failed");
        benchmark::DoNotOptimize(lj.GetRawBuffer()->data);
    }
    state.counters["megapixels"] = kCr2Width * kCr2Height / 1e6;
}

void BM_Cr2Unpack_LibRaw(benchmark::State& state)
{
    LibRawUnpack(state, Cr2().bytes);
}

// The coded stream starts 540 bytes into the file, the low-bits block in
// front of it.
void BM_CrwUnpack_Kavrin(benchmark::State& state)
{
    const std::string& f = Crw();
    const i64 n = (i64)kCrwWidth * kCrwHeight;
    _typebuf<u16> out;
    out.ResizeByteBuffer(n);
    for (auto _ : state) {
        cBufWrapperIO in(f.data() + 540, (i64)f.size() - 540, false);
        cPictCRW crw;
        crw.SetLowBits(true);
        if (!crw.DecompressRaw(&in, out.data, n, kCrwWidth, 1))
            state.SkipWithError("the CRW decompression failed");
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["megapixels"] = n / 1e6;
}

void BM_CrwUnpack_LibRaw(benchmark::State& state)
{
    LibRawUnpack(state, Crw());
}

void Thumbnail(benchmark::State& state, const std::string& bytes)
{
    for (auto _ : state) {
        cBufWrapperIO in(bytes.data(), (i64)bytes.size(), false);
        cPictDummy thumb;
        if (PictLoadThumbnail(&in, &thumb, 160, 160, true) != kPictLoadDone)
            state.SkipWithError("no thumbnail");
        benchmark::DoNotOptimize(thumb.GetPixels32Ptr());
    }
}

void BM_Cr2Thumbnail_Developed(benchmark::State& state)
{
    Thumbnail(state, Cr2().bytes);
}

void BM_Cr2Thumbnail_FromPreview(benchmark::State& state)
{
    Thumbnail(state, Cr2WithPreview());
}

} // namespace

BENCHMARK(BM_Cr2Unpack_Kavrin)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Cr2Unpack_LibRaw)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CrwUnpack_Kavrin)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CrwUnpack_LibRaw)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Cr2Thumbnail_Developed)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Cr2Thumbnail_FromPreview)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
