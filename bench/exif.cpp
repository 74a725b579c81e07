// Exif metadata: ReadHeader of a camera-like JPEG (about forty Exif tags,
// GPS, a maker note, a 160 x 120 thumbnail) from memory against libexif's
// exif_data_new_from_data on the same APP1 block; and the embedded preview
// of a 24-megapixel JPEG carrying that Exif block against its full decode.
// Reports the times and the ratios.
//
// The files are made at start-up by tests/data/pictures/tiff/camera_jpeg.py
// (cjpeg and python3).
#include "base/bufwrapperio.h"
#include "pictures/jpeg/pictjpeg.h"

#include <benchmark/benchmark.h>
#include <libexif/exif-data.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Builds two JPEGs as strings in memory, times four jobs on them and prints how the times compare.
// main makes the files first, because the benchmarks read gCamera, gCameraApp1 and gLarge. Each
// benchmark hands Measure a lambda that returns false on failure, and Measure stores the mean
// seconds per pass in gSeconds under a short name. Once the library has run them, main divides
// these means.
std::string gCamera, gCameraApp1, gLarge;
std::map<std::string, double> gSeconds;

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The payload of the first APP1 segment ("Exif\0\0" and the TIFF data).
std::string App1Of(const std::string& jpeg)
{
    // Starts behind the two-byte start marker. A segment is FF, a type byte and a big-endian
    // length that counts its own two bytes: 01 02 gives 258, so the payload is 256 bytes from p +
    // 4 and the next marker stands at p + 260.
    size_t p = 2;
    while (p + 4 <= jpeg.size() && (unsigned char)jpeg[p] == 0xFF) {
        size_t len = ((unsigned char)jpeg[p + 2] << 8) | (unsigned char)jpeg[p + 3];
        if ((unsigned char)jpeg[p + 1] == 0xE1)
            return jpeg.substr(p + 4, len - 2);
        p += 2 + len;
    }
    return "";
}

bool MakeFiles()
{
    char dir[] = "/tmp/kvbench.XXXXXX";
    if (!mkdtemp(dir))
        return false;
    const std::string d = dir, script = std::string(KV_SOURCE_DIR) + "/tests/data/pictures/tiff/camera_jpeg.py";
    std::string cmd = "/usr/bin/python3 '" + script + "' " + d + "/camera.jpg --size 640 480 --thumb 160 120";
    bool ok = system(cmd.c_str()) == 0;
    cmd = "/usr/bin/python3 '" + script + "' " + d + "/large.jpg --size 6000 4000 --thumb 160 120";
    // The second script is skipped when the first failed, yet the reading and deleting below still
    // run, so the clean-up happens either way. A missing file reads as an empty string.
    ok = ok && system(cmd.c_str()) == 0;
    gCamera = ReadAll(d + "/camera.jpg");
    gLarge = ReadAll(d + "/large.jpg");
    unlink((d + "/camera.jpg").c_str());
    unlink((d + "/large.jpg").c_str());
    rmdir(dir);
    gCameraApp1 = App1Of(gCamera);
    return ok && gCameraApp1.size() > 6 && gLarge.size() > 1000;
}

template <class F>
void Measure(benchmark::State& state, const char* name, F run)
{
    double total = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (!run()) {
            state.SkipWithError("failed");
            return;
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    // The library may call a benchmark several times while it looks for an iteration count. Each
    // call overwrites the entry, so the mean of the last run stays.
    gSeconds[name] = total / (double)state.iterations();
}

void BM_KavrinReadHeader(benchmark::State& state)
{
    Measure(state, "header", [] {
        cBufWrapperIO in(gCamera.data(), (i64)gCamera.size(), false);
        cPictJPEG jpeg;
        PictHeaderInfo info = {};
        // The chain also asks for the preview, the maker note and the latitude, so a parse that
        // missed them ends in an error and not in a fast time.
        bool ok = jpeg.ReadHeader(&in, &info) && info.hasEmbeddedPreview && jpeg.GetRawProperty(kPictPropIdMakerNote) &&
                  jpeg.GetDoubleProperty(kPictPropIdGpsLatitude);
        benchmark::DoNotOptimize(info);
        return ok;
    });
}

void BM_LibexifFromData(benchmark::State& state)
{
    Measure(state, "libexif", [] {
        ExifData* d = exif_data_new_from_data((const unsigned char*)gCameraApp1.data(),
                                              (unsigned int)gCameraApp1.size());
        // d->size is the length of the thumbnail, so libexif too must have found it, along with
        // the Make tag.
        bool ok = d && d->size > 0 && exif_data_get_entry(d, EXIF_TAG_MAKE);
        benchmark::DoNotOptimize(d);
        if (d)
            exif_data_unref(d);
        return ok;
    });
}

void BM_KavrinPreview24MP(benchmark::State& state)
{
    Measure(state, "preview", [] {
        cBufWrapperIO in(gLarge.data(), (i64)gLarge.size(), false);
        cPictJPEG jpeg;
        cPictDummy dst;
        // 160 is the width asked for with --thumb. The main picture is 6000 wide, so the check
        // tells the two apart.
        bool ok = jpeg.LoadEmbeddedPreview(&in, &dst, 0, 0) && dst.GetWidth() == 160;
        benchmark::DoNotOptimize(dst.GetPixels32Ptr());
        return ok;
    });
}

void BM_KavrinFullDecode24MP(benchmark::State& state)
{
    Measure(state, "full", [] {
        cBufWrapperIO in(gLarge.data(), (i64)gLarge.size(), false);
        cPictJPEG jpeg;
        jpeg.SetFlag(0);
        bool ok = jpeg.Load(&in) && jpeg.GetWidth() == 6000;
        benchmark::DoNotOptimize(jpeg.GetPixels32Ptr());
        return ok;
    });
}

BENCHMARK(BM_KavrinReadHeader)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_LibexifFromData)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_KavrinPreview24MP)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_KavrinFullDecode24MP)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    if (!MakeFiles()) {
        fprintf(stderr, "bench_exif: cannot make the test files (are cjpeg and python3 installed?)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A filter on the command line can leave a benchmark out, and gSeconds[...] would then insert
    // a 0, hence the count tests.
    if (gSeconds.count("header") && gSeconds.count("libexif"))
        printf("ReadHeader / libexif: %.2f (target at most 1)\n", gSeconds["header"] / gSeconds["libexif"]);
    if (gSeconds.count("preview") && gSeconds.count("full"))
        printf("preview / full decode of 24 MP: %.4f (target below 0.05)\n", gSeconds["preview"] / gSeconds["full"]);
    return 0;
}
