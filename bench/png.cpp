// PNG decoding against libpng's simplified API, in the same process: the
// full decode of a large photograph-like RGBA picture from memory, and a
// 48 x 48 thumbnail of it through the decode-time sink. Reports time and
// peak heap use of each, and the ratios.
//
// The picture is made with ImageMagick at start-up (or taken from the file
// named by KV_BENCH_PNG).
#include "pictures/png.h"
#include "pictures/probe.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "heapcount.h"

// ---- the picture ----

namespace {

// Presents the picture's bytes to the decoders as a file that can be read and sought but not
// resized or cloned. It refers to the string without copying it, so the copy does not count in the
// measured heap.
class cMemStream : public cFileIOTarget {
public:
    explicit cMemStream(const std::string& d) : data(d) {}
    i64 GetSize() override { return (i64)data.size(); }
    u32 Read(void* buffer, u32 length) override
    {
        // Clamps the request to what is left, and to 0 when an earlier seek went beyond the end,
        // where the unsigned difference would wrap.
        u64 left = pos < data.size() ? data.size() - pos : 0;
        u32 n = length < left ? length : (u32)left;
        memcpy(buffer, data.data() + pos, n);
        pos += n;
        return n;
    }
    bool Seek(i64 p) override
    {
        // A negative p turns into a huge position, and the result is false; p equal to the size is
        // accepted.
        pos = (u64)p;
        return p >= 0 && pos <= data.size();
    }
    bool SeekFromEnd(i64 d) override { return Seek((i64)data.size() - d); }
    bool SetSize(i64) override { return false; }
    void Close() override {}
    bool IsOpen() override { return true; }
    cFileIOTarget* Clone(bool) override { return 0; }

private:
    const std::string& data;
    u64 pos = 0;
};

// The compressed file, loaded once by MakePicture and read by all three benchmarks.
std::string gPicture;
std::map<std::string, double> gSeconds;
// Largest heap growth seen in a decode, under the same keys as gSeconds: "kavrin", "libpng" and
// "thumbnail".
std::map<std::string, long long> gPeakBytes;

// Fills gPicture from the file named in the environment or from a freshly made picture. A variable
// that is set but empty counts as not set.
bool MakePicture()
{
    const char* given = getenv("KV_BENCH_PNG");
    std::string path;
    char dir[] = "/tmp/kvbench.XXXXXX";
    if (given && *given) {
        path = given;
    } else {
        if (!mkdtemp(dir))
            return false;
        path = std::string(dir) + "/photo.png";
        // A smooth fractal enlarged and given grain, with an alpha ramp.
        std::string cmd = "convert-im6.q16 -size 750x750 plasma:fractal -seed 5 -resize 3000x3000 -attenuate 0.4 "
                          "+noise Gaussian \\( -size 3000x3000 gradient: -rotate 90 \\) -alpha off -compose "
                          "copy_opacity -composite PNG32:" +
                          path;
        if (system(cmd.c_str()) != 0)
            return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    gPicture = ss.str();
    // Only a picture made here is deleted; a file given by the user is left alone. The bytes are
    // in memory by now, so the benchmarks need no file.
    if (!given || !*given) {
        unlink(path.c_str());
        rmdir(dir);
    }
    // A file that could not be read leaves gPicture empty and fails here, so main stops before any
    // benchmark runs.
    return gPicture.size() > 8;
}

// Times one decode and records its peak heap above what was in use before.
template <class F>
void Measure(benchmark::State& state, const char* name, F decode)
{
    double total = 0;
    long long peak = 0;
    for (auto _ : state) {
        // The peak is pulled down to the present use before each decode, or an earlier iteration's
        // peak would carry over. With 10 MiB in use before and a peak of 46 MiB, the decode is
        // charged 36 MiB.
        gPeak = gHeap.load();
        long long base = gHeap.load();
        auto t0 = std::chrono::steady_clock::now();
        if (!decode()) {
            state.SkipWithError("decode failed");
            return;
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        peak = std::max(peak, gPeak.load() - base);
    }
    // Reached only when every decode succeeded. A later, longer run of the same benchmark
    // overwrites both entries, so main prints the figures of the last one.
    gSeconds[name] = total / (double)state.iterations();
    gPeakBytes[name] = peak;
    state.counters["peak_MiB"] = (double)peak / (1024.0 * 1024.0);
}

// The decoder lives inside the lambda, so its construction and destruction are part of the time,
// as malloc and free are on libpng's side.
void BM_KavrinDecode(benchmark::State& state)
{
    Measure(state, "kavrin", [] {
        cMemStream stream(gPicture);
        cPictPNG png;
        bool ok = png.Load(&stream) && png.GetPixels32Ptr();
        benchmark::DoNotOptimize(png.GetPixels32Ptr());
        return ok;
    });
}

void BM_LibpngDecode(benchmark::State& state)
{
    Measure(state, "libpng", [] {
        png_image image;
        memset(&image, 0, sizeof(image));
        // The simplified API wants the structure zeroed and the version set before the first call.
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, gPicture.data(), gPicture.size()))
            return false;
        // The format must be set before PNG_IMAGE_SIZE, which works the buffer size out from it.
        // Four bytes per pixel make a 3000 x 3000 picture 36,000,000 bytes, about 34.3 MiB.
        image.format = PNG_FORMAT_BGRA;
        void* buffer = malloc(PNG_IMAGE_SIZE(image));
        // No background colour and no colour map are needed for this format, and a row stride of 0
        // means rows packed without gaps. A failed malloc skips the read and counts as a failed
        // decode.
        bool ok = buffer && png_image_finish_read(&image, nullptr, buffer, 0, nullptr);
        benchmark::DoNotOptimize(buffer);
        free(buffer);
        // Releases what the begin call allocated when the finish call was never reached.
        png_image_free(&image);
        return ok;
    });
}

// Goes through PictLoadThumbnail with a 48 x 48 limit and takes only kPictLoadDone as success.
// main sets its time and heap against the full decode by BM_KavrinDecode.
void BM_KavrinThumbnail48(benchmark::State& state)
{
    Measure(state, "thumbnail", [] {
        cMemStream stream(gPicture);
        cPictDummy thumb;
        bool ok = PictLoadThumbnail(&stream, &thumb, 48, 48, true) == kPictLoadDone;
        benchmark::DoNotOptimize(thumb.GetPixels32Ptr());
        return ok;
    });
}

BENCHMARK(BM_KavrinDecode)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LibpngDecode)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_KavrinThumbnail48)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    if (!MakePicture()) {
        fprintf(stderr, "bench_png: cannot make the test picture (is convert-im6.q16 installed?)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Either name may be absent when a filter was given or a decode failed, and looking it up with
    // [] would then insert a zero and divide by it.
    if (gSeconds.count("kavrin") && gSeconds.count("libpng")) {
        printf("\npicture: %zu bytes of PNG\n", gPicture.size());
        printf("full decode, kavrin / libpng: time %.2f, peak heap %.2f (%.1f MiB / %.1f MiB)\n",
               gSeconds["kavrin"] / gSeconds["libpng"], (double)gPeakBytes["kavrin"] / (double)gPeakBytes["libpng"],
               gPeakBytes["kavrin"] / 1048576.0, gPeakBytes["libpng"] / 1048576.0);
    }
    // The base here is our own full decode, not libpng's. With a peak of 0.5 MiB against 50 MiB
    // the heap ratio prints as 0.0100.
    if (gSeconds.count("thumbnail") && gSeconds.count("kavrin"))
        printf("48x48 thumbnail / full decode: time %.2f, peak heap %.4f (%.2f MiB)\n",
               gSeconds["thumbnail"] / gSeconds["kavrin"],
               (double)gPeakBytes["thumbnail"] / (double)gPeakBytes["kavrin"], gPeakBytes["thumbnail"] / 1048576.0);
    return 0;
}
