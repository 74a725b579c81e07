// The TIFF reader against libtiff's TIFFReadRGBAImageOriented, in the same
// process and from memory, on a 6000 x 4000 photograph-like RGB picture
// stored six ways: uncompressed, LZW with predictor 2 and deflate with
// predictor 2, each as strips and as 256 x 256 tiles (written by libtiff
// at start-up). Also a 256-pixel thumbnail of each through the decode-time
// sink against our full decode. Reports time and peak heap use (every
// malloc of the process, ours and the library's) and the ratios; the
// ratios are of the fastest iteration's thread CPU time, which a machine
// shared with other work disturbs least.
#include "base/bufwrapperio.h"
#include "pictures/probe.h"
#include "pictures/tiff/picttiff.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "heapcount.h"

namespace {

// Writes one synthetic picture as six TIFF files, reads them back into gFiles and times three
// kinds of decoding on those bytes. MakeFiles has to come first in main, since the benchmark
// functions take their input from gFiles. Each of them hands a decode function to Measure, which
// leaves the best time and peak heap use in gSeconds and gPeakBytes under a prefixed variant name.
// After the run main looks these results up by the same names and prints the ratios.
const u32 kWidth = 6000, kHeight = 4000, kTile = 256;

struct sVariant {
    // Serves as temporary file name, as key of gFiles and as the tail of the benchmark and result
    // names, so it must be unique.
    const char* name;
    u16 compression;
    u16 predictor;
    bool tiled;
};

const sVariant kVariants[] = {
    {"none_strips", COMPRESSION_NONE, PREDICTOR_NONE, false},
    {"none_tiles", COMPRESSION_NONE, PREDICTOR_NONE, true},
    {"lzw2_strips", COMPRESSION_LZW, PREDICTOR_HORIZONTAL, false},
    {"lzw2_tiles", COMPRESSION_LZW, PREDICTOR_HORIZONTAL, true},
    {"zip2_strips", COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL, false},
    {"zip2_tiles", COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL, true},
};

std::map<std::string, std::string> gFiles;
std::map<std::string, double> gSeconds;
std::map<std::string, long long> gPeakBytes;

// Smooth gradients and ripples with a little grain, as a photograph
// compresses: about 2:1 with the predictor.
std::vector<u8> MakePixels()
{
    std::vector<u8> px((size_t)kWidth * kHeight * 3);
    u32 seed = 12345;
    for (u32 y = 0; y < kHeight; ++y)
        for (u32 x = 0; x < kWidth; ++x) {
            // The unsigned product wraps modulo 2^32, and the fixed seed gives the same picture in
            // each run. The grain is taken from bits 16 to 18, as the low bits of such a generator
            // repeat quickly.
            seed = seed * 1103515245u + 12345u;
            const int grain = (int)((seed >> 16) & 7) - 4;
            const double fx = x / (double)kWidth, fy = y / (double)kHeight;
            const double v[3] = {128 + 100 * std::sin(6.0 * fx + 2.0 * fy), 128 + 90 * std::cos(4.0 * fy - 3.0 * fx),
                                 128 + 80 * std::sin(9.0 * fx * fy + 1.0)};
            for (int c = 0; c < 3; ++c) {
                // With grain from -4 to 3 and swings of at most 100 around 128, samples stay
                // within 24 to 231; the clamp matters only if those constants change.
                const int s = (int)v[c] + grain;
                px[((size_t)y * kWidth + x) * 3 + c] = (u8)(s < 0 ? 0 : s > 255 ? 255 : s);
            }
        }
    return px;
}

bool WriteVariant(const std::vector<u8>& px, const sVariant& v, const std::string& path)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t)
        return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, v.compression);
    // Set after the compression, because libtiff knows this tag only once a codec that supports it
    // is chosen.
    if (v.predictor != PREDICTOR_NONE)
        TIFFSetField(t, TIFFTAG_PREDICTOR, v.predictor);
    bool ok = true;
    const size_t row = (size_t)kWidth * 3;
    if (v.tiled) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, kTile);
        TIFFSetField(t, TIFFTAG_TILELENGTH, kTile);
        std::vector<u8> tile((size_t)kTile * kTile * 3);
        for (u32 y = 0; ok && y < kHeight; y += kTile)
            for (u32 x = 0; ok && x < kWidth; x += kTile) {
                // Edge tiles are filled only in part, and without the clearing their padding would
                // repeat pixels of the tile before.
                std::fill(tile.begin(), tile.end(), 0);
                for (u32 r = 0; r < kTile && y + r < kHeight; ++r) {
                    // 6000 is 23 * 256 + 112, so the tile at x = 5888 takes 112 columns. Its rows
                    // are still 256 pixels apart in the buffer.
                    const u32 cols = x + kTile <= kWidth ? kTile : kWidth - x;
                    memcpy(&tile[(size_t)r * kTile * 3], &px[(y + r) * row + (size_t)x * 3], (size_t)cols * 3);
                }
                ok = TIFFWriteTile(t, tile.data(), x, y, 0, 0) >= 0;
            }
    } else {
        // The default is derived from the size of a scanline, so the width, depth and sample tags
        // must already be set.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
        std::vector<u8> line(row);
        for (u32 y = 0; ok && y < kHeight; ++y) {
            // libtiff may apply the predictor in the caller's buffer, so it gets a copy and px
            // stays intact for the next variant.
            memcpy(line.data(), &px[y * row], row);
            ok = TIFFWriteScanline(t, line.data(), y, 0) >= 0;
        }
    }
    // Closing also writes the directory, so the file can be read only after this.
    TIFFClose(t);
    return ok;
}

bool MakeFiles()
{
    char dir[] = "/tmp/kvbench.XXXXXX";
    if (!mkdtemp(dir))
        return false;
    const std::vector<u8> px = MakePixels();
    bool ok = true;
    for (const sVariant& v : kVariants) {
        const std::string path = std::string(dir) + "/" + v.name + ".tif";
        // After a failure no further variant is written, but the loop goes on so that each path is
        // still unlinked and rmdir finds the directory empty.
        ok = ok && WriteVariant(px, v, path);
        if (FILE* f = fopen(path.c_str(), "rb")) {
            std::string& bytes = gFiles[v.name];
            char buffer[1 << 16];
            size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
                bytes.append(buffer, n);
            fclose(f);
        } else {
            ok = false;
        }
        unlink(path.c_str());
    }
    rmdir(dir);
    return ok;
}

// libtiff reading from memory.
struct sMemFile {
    // Borrowed: the string must outlive the TIFF handle that reads from it.
    const std::string* data;
    toff_t pos;
};

tsize_t MemRead(thandle_t h, tdata_t buf, tsize_t n)
{
    sMemFile* m = (sMemFile*)h;
    // A seek may have gone past the end, where the unsigned subtraction would wrap. With 100
    // bytes, pos 90 and n 20, left is 10 and the read comes back short.
    const toff_t left = m->pos < m->data->size() ? m->data->size() - m->pos : 0;
    const tsize_t k = (toff_t)n < left ? n : (tsize_t)left;
    memcpy(buf, m->data->data() + m->pos, (size_t)k);
    m->pos += (toff_t)k;
    return k;
}
tsize_t MemWrite(thandle_t, tdata_t, tsize_t)
{
    return 0;
}
toff_t MemSeek(thandle_t h, toff_t off, int whence)
{
    sMemFile* m = (sMemFile*)h;
    // off is unsigned, so a negative offset arrives wrapped and the addition wraps it back. The
    // result isn't checked against the size; MemRead deals with that.
    m->pos = whence == SEEK_SET ? off : whence == SEEK_CUR ? m->pos + off : m->data->size() + off;
    return m->pos;
}
int MemClose(thandle_t)
{
    // Nothing to release, as the sMemFile lives on LibtiffDecode's stack.
    return 0;
}
toff_t MemSize(thandle_t h)
{
    return ((sMemFile*)h)->data->size();
}
int MemMap(thandle_t, tdata_t*, toff_t*)
{
    return 0;
}
void MemUnmap(thandle_t, tdata_t, toff_t) {}

bool LibtiffDecode(const std::string& bytes)
{
    sMemFile m = {&bytes, 0};
    // The m in the mode turns memory mapping off, so libtiff fetches its data through MemRead.
    TIFF* t = TIFFClientOpen("mem", "rm", (thandle_t)&m, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap,
                             MemUnmap);
    if (!t)
        return false;
    u32 w = 0, h = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    // One 32-bit word a pixel, 96,000,000 bytes here. The cast comes first so that the product
    // isn't formed in 32 bits.
    u32* raster = (u32*)_TIFFmalloc((tmsize_t)w * h * sizeof(u32));
    // The final 0 tells libtiff not to stop at the first decoding error.
    const bool ok = raster && TIFFReadRGBAImageOriented(t, w, h, raster, ORIENTATION_TOPLEFT, 0);
    benchmark::DoNotOptimize(raster);
    _TIFFfree(raster);
    TIFFClose(t);
    return ok;
}

// Counts the calling thread's CPU time only; waiting and work done on other threads don't show.
double ThreadSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// Times every decode and keeps the fastest; records the peak heap above
// what was in use before.
template <class F>
void Measure(benchmark::State& state, const std::string& name, F decode)
{
    double best = 0;
    long long peak = 0;
    for (auto _ : state) {
        HeapResetPeak();
        // The files held in gFiles are part of this level, and subtracting it leaves what the
        // decode itself added.
        const long long base = HeapInUse();
        const double t0 = ThreadSeconds();
        if (!decode()) {
            state.SkipWithError("decode failed");
            // Leaves before the results are stored, so a decode that fails from the start has no
            // entry for main's table.
            return;
        }
        const double t = ThreadSeconds() - t0;
        best = best == 0 || t < best ? t : best;
        peak = std::max(peak, HeapPeak() - base);
    }
    // The library may call the function several times while it settles the iteration count; the
    // last call's figures replace the earlier ones.
    gSeconds[name] = best;
    gPeakBytes[name] = peak;
    state.counters["best_ms"] = best * 1e3;
    state.counters["peak_MiB"] = (double)peak / (1024.0 * 1024.0);
}

void BM_Kavrin(benchmark::State& state, const char* variant)
{
    const std::string& bytes = gFiles[variant];
    Measure(state, std::string("kavrin/") + variant, [&] {
        // Stream and picture live inside the timed function, so setting them up and freeing them
        // counts as part of the decode.
        cBufWrapperIO stream(bytes.data(), (i64)bytes.size(), false);
        cPictTIFF tiff;
        const bool ok = tiff.Load(&stream) && tiff.GetPixels32Ptr();
        benchmark::DoNotOptimize(tiff.GetPixels32Ptr());
        return ok;
    });
}

void BM_Libtiff(benchmark::State& state, const char* variant)
{
    const std::string& bytes = gFiles[variant];
    Measure(state, std::string("libtiff/") + variant, [&] { return LibtiffDecode(bytes); });
}

void BM_KavrinThumbnail256(benchmark::State& state, const char* variant)
{
    const std::string& bytes = gFiles[variant];
    // The results go under thumb/, although the benchmark is registered as thumb256/; main's
    // lookup relies on the shorter prefix.
    Measure(state, std::string("thumb/") + variant, [&] {
        cBufWrapperIO stream(bytes.data(), (i64)bytes.size(), false);
        cPictDummy thumb;
        const bool ok = PictLoadThumbnail(&stream, &thumb, 256, 256, true) == kPictLoadDone;
        benchmark::DoNotOptimize(thumb.GetPixels32Ptr());
        return ok;
    });
}

} // namespace

int main(int argc, char** argv)
{
    if (!MakeFiles()) {
        fprintf(stderr, "bench_tiff: cannot write the test pictures\n");
        return 1;
    }
    TIFFSetWarningHandler(nullptr);
    for (const sVariant& v : kVariants) {
        benchmark::RegisterBenchmark((std::string("kavrin/") + v.name).c_str(), BM_Kavrin, v.name)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("libtiff/") + v.name).c_str(), BM_Libtiff, v.name)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("thumb256/") + v.name).c_str(), BM_KavrinThumbnail256, v.name)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printf("\n%-12s %10s %14s %16s %18s %14s\n", "file", "bytes", "time k/lib", "peak k/lib MiB", "thumb/full time",
           "thumb peak MiB");
    for (const sVariant& v : kVariants) {
        const std::string k = std::string("kavrin/") + v.name, l = std::string("libtiff/") + v.name,
                          t = std::string("thumb/") + v.name;
        // A command-line filter can leave benchmarks out. Using count avoids the zero entries that
        // operator[] would create, and a row needs both times for its ratio.
        if (!gSeconds.count(k) || !gSeconds.count(l))
            continue;
        // A time ratio below 1 means that our decoder was faster: 0.3 s against 0.4 s prints 0.75.
        printf("%-12s %10zu %14.2f %8.1f/%-7.1f", v.name, gFiles[v.name].size(), gSeconds[k] / gSeconds[l],
               gPeakBytes[k] / 1048576.0, gPeakBytes[l] / 1048576.0);
        if (gSeconds.count(t))
            printf(" %18.3f %14.2f", gSeconds[t] / gSeconds[k], gPeakBytes[t] / 1048576.0);
        printf("\n");
    }
    return 0;
}
