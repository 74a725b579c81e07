// JPEG 2000 against OpenJPEG, in the same process, from memory, on one
// thread: the header reading, tile layout, tier-2 and inverse transforms
// of a 4096 x 4096 lossless RGB stream of 8 layers and 64 x 64 precincts,
// against OpenJPEG's full decode of the same stream (code-block decoding
// included, which is most of a decode). Reports time and peak heap use of
// each, and the ratios.
//
// The stream is made by opj_compress from a photograph-like picture at
// the first run and kept beside the benchmark (or taken from the file
// named by KV_BENCH_J2K).
#include "heapcount.h"

#include "base/bufwrapperio.h"
#include "base/membufferedio.h"
#include "pictures/jpeg2000/j2kdecoder.h"
#include "pictures/jpeg2000/j2ktier2.h"

#include <benchmark/benchmark.h>
#include <openjpeg.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const int kSide = 4096;

std::string gStream;
std::map<std::string, double> gSeconds;
std::map<std::string, long long> gPeakBytes;

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string BesideBinary(const char* name)
{
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0)
        return name;
    self[n] = 0;
    std::string dir(self);
    return dir.substr(0, dir.rfind('/') + 1) + name;
}

// Smooth shapes with texture and grain in three related channels.
std::string Photograph()
{
    std::mt19937 gen(3);
    std::string out = "P6\n" + std::to_string(kSide) + " " + std::to_string(kSide) + "\n255\n";
    size_t head = out.size();
    out.resize(head + (size_t)kSide * kSide * 3);
    unsigned char* p = (unsigned char*)&out[head];
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            double base = 128 + 70 * sin(x / 211.0) * cos(y / 157.0) + 25 * sin((x + 2 * y) / 41.0);
            double grain = (double)(gen() % 13) - 6;
            for (int c = 0; c < 3; ++c) {
                double v = base * (0.8 + 0.15 * c) + 20 * c + grain + 6 * sin((x * (c + 1)) / 9.0);
                *p++ = (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    }
    return out;
}

bool MakeStream()
{
    const char* given = getenv("KV_BENCH_J2K");
    std::string path = given && *given ? given : BesideBinary("j2k-4096-lossless-8layers.j2k");
    gStream = ReadAll(path);
    if (gStream.size() > 100)
        return true;
    char dir[] = "/tmp/kvbench.XXXXXX";
    if (!mkdtemp(dir))
        return false;
    std::string ppm = std::string(dir) + "/photo.ppm";
    std::ofstream(ppm, std::ios::binary) << Photograph();
    std::string cmd = "opj_compress -i " + ppm + " -o " + path +
                      " -n 6 -r 160,80,40,20,10,5,2.5,1 -c [64,64],[64,64],[64,64],[64,64],[64,64],[64,64]"
                      " -threads 4 >/dev/null";
    int rc = system(cmd.c_str());
    unlink(ppm.c_str());
    rmdir(dir);
    gStream = ReadAll(path);
    return rc == 0 && gStream.size() > 100;
}

template <class F>
void Measure(benchmark::State& state, const char* name, F run)
{
    double total = 0;
    long long peak = 0;
    for (auto _ : state) {
        long long base = HeapInUse();
        HeapResetPeak();
        auto t0 = std::chrono::steady_clock::now();
        if (!run()) {
            state.SkipWithError("decode failed");
            return;
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        peak = std::max(peak, HeapPeak() - base);
    }
    gSeconds[name] = total / (double)state.iterations();
    gPeakBytes[name] = peak;
    state.counters["peak_MiB"] = (double)peak / (1024.0 * 1024.0);
}

// Header, every tile's layout and packets, the inverse transforms.
bool KavrinPipeline()
{
    cBufWrapperIO in(gStream.data(), (i64)gStream.size(), false);
    cMemBufferedIO stream;
    if (!stream.Attach(&in, 4096))
        return false;
    J2KDecoder d;
    if (!J2KDecoderInit(&d))
        return false;
    bool ok = J2KReadMainHeader(&d, &stream) && J2KSetupTileParams(&d, &stream);
    int tiles = 0;
    while (ok) {
        J2KTileHeaderInfo info;
        ok = J2KReadTileHeader(&d, &stream, &info);
        if (!ok || !info.ready)
            break;
        J2KTileCodingParams* tcp = &d.cp.tcps[info.tileNo];
        i64 used = 0;
        ok = J2KTier2DecodeTile(d.tileDecoder, tcp->data.data, &used, tcp->data.count) && used == tcp->data.count &&
             J2KReconstructTile(d.tileDecoder) && J2KEndTile(&d, &stream);
        ++tiles;
    }
    J2KDecoderDestroy(&d);
    return ok && tiles == 1;
}

struct sMemSource {
    const std::string* data;
    OPJ_SIZE_T pos;
};

OPJ_SIZE_T SourceRead(void* buffer, OPJ_SIZE_T n, void* user)
{
    sMemSource* s = (sMemSource*)user;
    OPJ_SIZE_T left = s->data->size() - s->pos;
    if (left == 0)
        return (OPJ_SIZE_T)-1;
    if (n > left)
        n = left;
    memcpy(buffer, s->data->data() + s->pos, n);
    s->pos += n;
    return n;
}

OPJ_OFF_T SourceSkip(OPJ_OFF_T n, void* user)
{
    sMemSource* s = (sMemSource*)user;
    OPJ_OFF_T left = (OPJ_OFF_T)(s->data->size() - s->pos);
    if (n > left)
        n = left;
    s->pos += (OPJ_SIZE_T)n;
    return n;
}

OPJ_BOOL SourceSeek(OPJ_OFF_T to, void* user)
{
    sMemSource* s = (sMemSource*)user;
    if (to < 0 || (OPJ_SIZE_T)to > s->data->size())
        return OPJ_FALSE;
    s->pos = (OPJ_SIZE_T)to;
    return OPJ_TRUE;
}

bool OpenJpegDecode()
{
    sMemSource src{&gStream, 0};
    opj_stream_t* stream = opj_stream_default_create(OPJ_TRUE);
    opj_stream_set_user_data(stream, &src, nullptr);
    opj_stream_set_user_data_length(stream, gStream.size());
    opj_stream_set_read_function(stream, SourceRead);
    opj_stream_set_skip_function(stream, SourceSkip);
    opj_stream_set_seek_function(stream, SourceSeek);
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    opj_image_t* image = nullptr;
    bool ok = opj_setup_decoder(codec, &params) && opj_codec_set_threads(codec, 0) &&
              opj_read_header(stream, codec, &image) && opj_decode(codec, stream, image) &&
              opj_end_decompress(codec, stream);
    benchmark::DoNotOptimize(image);
    opj_image_destroy(image);
    opj_destroy_codec(codec);
    opj_stream_destroy(stream);
    return ok;
}

void BM_KavrinHeaderTier2Transforms(benchmark::State& state)
{
    Measure(state, "kavrin", KavrinPipeline);
}

void BM_OpenJpegFullDecode(benchmark::State& state)
{
    Measure(state, "openjpeg", OpenJpegDecode);
}

BENCHMARK(BM_KavrinHeaderTier2Transforms)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_OpenJpegFullDecode)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char** argv)
{
    if (!MakeStream()) {
        fprintf(stderr, "bench_j2k: cannot make the test stream (is opj_compress installed?)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gSeconds.count("kavrin") && gSeconds.count("openjpeg")) {
        printf("\nstream: %zu bytes, %d x %d RGB lossless, 8 layers, 64 x 64 precincts\n", gStream.size(), kSide,
               kSide);
        printf("kavrin header + layout + tier-2 + transforms / OpenJPEG full decode: time %.3f, peak heap %.2f "
               "(%.1f MiB / %.1f MiB)\n",
               gSeconds["kavrin"] / gSeconds["openjpeg"],
               (double)gPeakBytes["kavrin"] / (double)gPeakBytes["openjpeg"], gPeakBytes["kavrin"] / 1048576.0,
               gPeakBytes["openjpeg"] / 1048576.0);
    }
    return 0;
}
