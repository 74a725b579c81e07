// JPEG 2000 against OpenJPEG, in the same process, from memory, on one
// thread. Three 4096 x 4096 photograph-like RGB streams: lossless with 8
// layers and 64 x 64 precincts, irreversible at 1 bit per pixel, and
// lossless with every code-block style on. For each, the full decode
// (header, tier-2, code-blocks, transforms, samples into the image)
// against OpenJPEG's full decode; for the first also the header reading,
// tile layout, tier-2 and inverse transforms alone. Reports time, MP/s and
// peak heap use of each, and the ratios.
//
// The streams are made by opj_compress from the picture at the first run
// and kept beside the benchmark (the first one may be given by the file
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

// One test stream. The name is also the tail of its key in the result maps, args is appended to
// the opj_compress command, and data stays empty until MakeStreams fills it.
struct sStream {
    const char* name;
    const char* file;
    const char* args;
    std::string data;
};

// The order is fixed by the indexes 0, 1 and 2 in the registrations below. The eight rates of the
// first entry give its eight layers, the final 1 being lossless; -r 24 brings 24 bits a pixel down
// to 1; and 63 is the sum of the six style bits. Each args string starts with a space because it
// follows the path directly.
sStream gStreams[] = {
    {"lossless", "j2k-4096-lossless-8layers.j2k",
     " -n 6 -r 160,80,40,20,10,5,2.5,1 -c [64,64],[64,64],[64,64],[64,64],[64,64],[64,64]", ""},
    {"irreversible-1bpp", "j2k-4096-irreversible-1bpp.j2k", " -n 6 -I -r 24", ""},
    {"every-style", "j2k-4096-lossless-styles.j2k", " -n 6 -M 63", ""},
};
// A reference, so it sees the bytes that MakeStreams loads later.
const std::string& gStream = gStreams[0].data;
// Both maps are filled by Measure and read by main after the run; a key that is absent means that
// benchmark did not finish or was not chosen.
std::map<std::string, double> gSeconds;
std::map<std::string, long long> gPeakBytes;

// A file that cannot be opened yields an empty string, which MakeStreams takes as a stream still
// to be made.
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
    // readlink does not terminate its result, so one byte of the buffer is held back for the zero
    // written below.
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0)
        return name;
    self[n] = 0;
    std::string dir(self);
    // Keeps the slash: /a/b/bench gives /a/b/ and then the name.
    return dir.substr(0, dir.rfind('/') + 1) + name;
}

// Smooth shapes with texture and grain in three related channels.
std::string Photograph()
{
    // The fixed seed gives the same picture on each run, so streams made at different times can be
    // compared.
    std::mt19937 gen(3);
    std::string out = "P6\n" + std::to_string(kSide) + " " + std::to_string(kSide) + "\n255\n";
    size_t head = out.size();
    out.resize(head + (size_t)kSide * kSide * 3);
    unsigned char* p = (unsigned char*)&out[head];
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            // Two slow waves around mid-grey keep the base between 33 and 223.
            double base = 128 + 70 * sin(x / 211.0) * cos(y / 157.0) + 25 * sin((x + 2 * y) / 41.0);
            // Drawn once per pixel, from -6 to 6, and shared by the three channels, so the noise
            // is correlated between them.
            double grain = (double)(gen() % 13) - 6;
            for (int c = 0; c < 3; ++c) {
                // The channels differ in gain (0.8, 0.95, 1.1), offset (0, 20, 40) and texture
                // period. A base of 223 in the third can reach about 297, hence the clamp before
                // the cast.
                double v = base * (0.8 + 0.15 * c) + 20 * c + grain + 6 * sin((x * (c + 1)) / 9.0);
                *p++ = (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    }
    return out;
}

// Loads each stream from its file and runs the encoder just for those that are absent. The picture
// is generated at most once, when the first absent stream is met, and the first failure ends the
// loop.
bool MakeStreams()
{
    std::string ppm;
    char dir[] = "/tmp/kvbench.XXXXXX";
    bool made = false, ok = true;
    for (size_t i = 0; i < sizeof(gStreams) / sizeof(gStreams[0]) && ok; ++i) {
        sStream& st = gStreams[i];
        // Only the first stream can be redirected. If the named file does not exist, the new
        // stream is written to that path.
        const char* given = i == 0 ? getenv("KV_BENCH_J2K") : nullptr;
        std::string path = given && *given ? given : BesideBinary(st.file);
        st.data = ReadAll(path);
        // A file of 100 bytes or fewer counts as absent, so an empty one left by a failed encoder
        // run is made again.
        if (st.data.size() > 100)
            continue;
        if (!made) {
            if (!mkdtemp(dir))
                return false;
            made = true;
            ppm = std::string(dir) + "/photo.ppm";
            std::ofstream(ppm, std::ios::binary) << Photograph();
        }
        std::string cmd = "opj_compress -i " + ppm + " -o " + path + st.args + " -threads 4 >/dev/null";
        ok = system(cmd.c_str()) == 0;
        // The exit status alone is not enough: the output must also be there and be more than a
        // stub.
        st.data = ReadAll(path);
        ok = ok && st.data.size() > 100;
    }
    // The picture goes first, since rmdir removes only an empty directory. The streams stay for
    // the next run.
    if (made) {
        unlink(ppm.c_str());
        rmdir(dir);
    }
    return ok;
}

template <class F>
void Measure(benchmark::State& state, const char* name, F run)
{
    double total = 0;
    long long peak = 0;
    for (auto _ : state) {
        // The peak is taken relative to what was in use before the run. With 60 MiB held and a
        // highest count of 200 MiB, the decode is charged 140 MiB. The counts cover the whole
        // process, so nothing else should allocate meanwhile.
        long long base = HeapInUse();
        HeapResetPeak();
        auto t0 = std::chrono::steady_clock::now();
        if (!run()) {
            state.SkipWithError("decode failed");
            return;
        }
        // Timed here as well as by the library, because main needs the seconds for its ratios.
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        peak = std::max(peak, HeapPeak() - base);
    }
    // The library may call a benchmark several times while it settles the iteration count; each
    // call overwrites the entry, so the last one stands.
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
    // The tile loop depends on both steps: the main header first, then the tile parameters set up
    // from it.
    bool ok = J2KReadMainHeader(&d, &stream) && J2KSetupTileParams(&d, &stream);
    int tiles = 0;
    while (ok) {
        J2KTileHeaderInfo info;
        ok = J2KReadTileHeader(&d, &stream, &info);
        // A successful read with ready unset is the normal end of the stream and leaves ok true.
        if (!ok || !info.ready)
            break;
        J2KTileCodingParams* tcp = &d.cp.tcps[info.tileNo];
        i64 used = 0;
        // Tier-2 has to consume the tile's bytes exactly; a remainder counts as a failure. The
        // chain stops at the first step that fails, so the transforms run only on a tile whose
        // packets were read in full.
        ok = J2KTier2DecodeTile(d.tileDecoder, tcp->data.data, &used, tcp->data.count) && used == tcp->data.count &&
             J2KReconstructTile(d.tileDecoder) && J2KEndTile(&d, &stream);
        ++tiles;
    }
    J2KDecoderDestroy(&d);
    // The streams are coded as one tile, so any other count means that something was missed.
    return ok && tiles == 1;
}

// The state behind the three callbacks below. It borrows the string, and pos must not pass its
// size, as the unsigned subtraction in SourceRead would wrap.
struct sMemSource {
    const std::string* data;
    OPJ_SIZE_T pos;
};

OPJ_SIZE_T SourceRead(void* buffer, OPJ_SIZE_T n, void* user)
{
    sMemSource* s = (sMemSource*)user;
    OPJ_SIZE_T left = s->data->size() - s->pos;
    // OpenJPEG takes this value as the end of the stream.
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
    // A skip past the end stops at the end and reports the shorter distance: 20 bytes asked for at
    // 90 of 100 return 10.
    if (n > left)
        n = left;
    s->pos += (OPJ_SIZE_T)n;
    return n;
}

OPJ_BOOL SourceSeek(OPJ_OFF_T to, void* user)
{
    sMemSource* s = (sMemSource*)user;
    // The size itself is allowed and places the stream at its end.
    if (to < 0 || (OPJ_SIZE_T)to > s->data->size())
        return OPJ_FALSE;
    s->pos = (OPJ_SIZE_T)to;
    return OPJ_TRUE;
}

// Header, tiles and samples into the image, as the pictures decode.
bool KavrinDecode(const std::string& bytes)
{
    cBufWrapperIO in(bytes.data(), (i64)bytes.size(), false);
    cMemBufferedIO stream;
    if (!stream.Attach(&in, 4096))
        return false;
    J2KDecoder d;
    if (!J2KDecoderInit(&d))
        return false;
    J2KImage* image = nullptr;
    // The image is made while the header is read and filled by the decode, so both belong in the
    // timed work, along with the releases below.
    bool ok = J2KReadCodestreamHeader(&d, &stream, &image) && J2KDecode(&d, &stream, image);
    benchmark::DoNotOptimize(image);
    J2KImageRelease(&image);
    J2KDecoderDestroy(&d);
    return ok;
}

bool OpenJpegDecode(const std::string& bytes)
{
    sMemSource src{&bytes, 0};
    opj_stream_t* stream = opj_stream_default_create(OPJ_TRUE);
    // src lives on this stack frame, so no free function is given, and the stream must be
    // destroyed before returning.
    opj_stream_set_user_data(stream, &src, nullptr);
    // The callbacks offer no way to ask for the length, so it is told to the stream separately.
    opj_stream_set_user_data_length(stream, bytes.size());
    opj_stream_set_read_function(stream, SourceRead);
    opj_stream_set_skip_function(stream, SourceSkip);
    opj_stream_set_seek_function(stream, SourceSeek);
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    opj_image_t* image = nullptr;
    // Zero threads keeps the decoding on the calling thread, for a like-for-like comparison.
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
    Measure(state, "kavrin-pipeline", KavrinPipeline);
}

void BM_KavrinFullDecode(benchmark::State& state, int i)
{
    // The temporary key lasts until Measure returns, and the maps store copies of it.
    Measure(state, (std::string("kavrin ") + gStreams[i].name).c_str(), [i] { return KavrinDecode(gStreams[i].data); });
}

void BM_OpenJpegFullDecode(benchmark::State& state, int i)
{
    Measure(state, (std::string("openjpeg ") + gStreams[i].name).c_str(),
            [i] { return OpenJpegDecode(gStreams[i].data); });
}

BENCHMARK(BM_KavrinHeaderTier2Transforms)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK_CAPTURE(BM_KavrinFullDecode, lossless, 0)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK_CAPTURE(BM_OpenJpegFullDecode, lossless, 0)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK_CAPTURE(BM_KavrinFullDecode, irreversible_1bpp, 1)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK_CAPTURE(BM_OpenJpegFullDecode, irreversible_1bpp, 1)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK_CAPTURE(BM_KavrinFullDecode, every_style, 2)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK_CAPTURE(BM_OpenJpegFullDecode, every_style, 2)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char** argv)
{
    // Before the benchmarks, so that encoding is not timed and no decoder meets an empty stream.
    if (!MakeStreams()) {
        fprintf(stderr, "bench_j2k: cannot make the test streams (is opj_compress installed?)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double mp = (double)kSide * kSide / 1e6;
    printf("\n");
    // Checked with count because indexing an absent key would insert a zero and spoil the ratio,
    // for instance when a filter left one side out.
    if (gSeconds.count("kavrin-pipeline") && gSeconds.count("openjpeg lossless"))
        printf("lossless: kavrin header + layout + tier-2 + transforms / OpenJPEG full decode: time %.3f\n",
               gSeconds["kavrin-pipeline"] / gSeconds["openjpeg lossless"]);
    for (const sStream& st : gStreams) {
        const std::string k = std::string("kavrin ") + st.name, o = std::string("openjpeg ") + st.name;
        if (!gSeconds.count(k) || !gSeconds.count(o))
            continue;
        // mp is 16.78, so a decode of half a second prints as 33.6 MP/s.
        printf("%s (%zu bytes): kavrin %.1f MP/s, OpenJPEG %.1f MP/s; kavrin / OpenJPEG time %.3f, peak heap %.2f "
               "(%.1f MiB / %.1f MiB)\n",
               st.name, st.data.size(), mp / gSeconds[k], mp / gSeconds[o], gSeconds[k] / gSeconds[o],
               (double)gPeakBytes[k] / (double)gPeakBytes[o], gPeakBytes[k] / 1048576.0, gPeakBytes[o] / 1048576.0);
    }
    return 0;
}
