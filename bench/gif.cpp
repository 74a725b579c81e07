// GIF decoding against giflib in the same process: a 2000 x 2000 picture
// of 256 colours decoded from memory, by cPictGIF (indexes expanded and
// turned into 32-bit pixels) and by giflib's DGifSlurp (indexes only, and
// again with the colour look-up into a 32-bit buffer). Reports the times
// and their ratios.
//
// The picture is made with ImageMagick at start-up (or taken from the file
// named by KV_BENCH_GIF).
#include "pictures/gif.h"

#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Decodes one GIF held in gPicture with two decoders and prints the ratios of their mean times.
// cMemStream feeds cPictGIF and ReadFromMemory feeds giflib, both copying out of the same string,
// so no disk access falls into the timed part. The stream keeps a reference to the string, which
// therefore has to outlive it. Measure times a decode given as a lambda and leaves the mean in
// gSeconds, from which main works out the ratios after the run.
class cMemStream : public cFileIOTarget {
public:
    explicit cMemStream(const std::string& d) : data(d) {}
    i64 GetSize() override { return (i64)data.size(); }
    u32 Read(void* buffer, u32 length) override
    {
        // Read hands out at most what is left: with 100 bytes and pos at 90, a request for 32
        // returns 10 and the next one 0. The comparison comes before the subtraction because pos
        // can lie past the end after a failed Seek, and the unsigned difference would wrap.
        u64 left = pos < data.size() ? data.size() - pos : 0;
        u32 n = length < left ? length : (u32)left;
        memcpy(buffer, data.data() + pos, n);
        pos += n;
        return n;
    }
    bool Seek(i64 p) override
    {
        // The position is stored before it is checked, so a refused seek moves it too. The end
        // itself is a valid position.
        pos = (u64)p;
        return p >= 0 && pos <= data.size();
    }
    // d counts backwards from the end: with 100 bytes, 10 leads to position 90.
    bool SeekFromEnd(i64 d) override { return Seek((i64)data.size() - d); }
    bool SetSize(i64) override { return false; }
    void Close() override {}
    bool IsOpen() override { return true; }
    cFileIOTarget* Clone(bool) override { return 0; }

private:
    const std::string& data;
    u64 pos = 0;
};

std::string gPicture;
std::map<std::string, double> gSeconds;

bool MakePicture()
{
    const char* given = getenv("KV_BENCH_GIF");
    std::string path;
    char dir[] = "/tmp/kvbench.XXXXXX";
    // A variable that is set but empty counts as not given.
    if (given && *given) {
        path = given;
    } else {
        if (!mkdtemp(dir))
            return false;
        path = std::string(dir) + "/photo.gif";
        std::string cmd = "convert-im6.q16 -size 500x500 plasma:fractal -seed 5 -resize 2000x2000 -attenuate 0.3 "
                          "+noise Gaussian -colors 256 " +
                          path;
        if (system(cmd.c_str()) != 0)
            return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    gPicture = ss.str();
    // Only a picture made here is deleted; a file named by the user stays.
    if (!given || !*given) {
        unlink(path.c_str());
        rmdir(dir);
    }
    // A file that could not be opened gives an empty string and fails here.
    return gPicture.size() > 13;
}

template <class F>
void Measure(benchmark::State& state, const char* name, F decode)
{
    double total = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (!decode()) {
            state.SkipWithError("decode failed");
            return;
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    // The library can call a benchmark more than once to settle the iteration count, and the last
    // call's mean replaces the earlier ones.
    gSeconds[name] = total / (double)state.iterations();
}

// The read position of one giflib decode. It lives on the stack of Giflib and has to last until
// the file is closed.
struct sMemRead {
    const std::string* data;
    size_t pos;
};

int ReadFromMemory(GifFileType* gif, GifByteType* out, int n)
{
    sMemRead* m = (sMemRead*)gif->UserData;
    size_t left = m->data->size() - m->pos;
    // At the end of the data the count is smaller than asked for, which giflib takes as a read
    // error.
    size_t k = (size_t)n < left ? (size_t)n : left;
    memcpy(out, m->data->data() + m->pos, k);
    m->pos += k;
    return (int)k;
}

// giflib's whole-file decode; with colours also the look-up of frame 0
// into 32-bit pixels.
bool Giflib(bool colours)
{
    sMemRead m = {&gPicture, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&m, ReadFromMemory, &error);
    if (!gif)
        return false;
    bool ok = DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0;
    if (ok && colours) {
        const SavedImage& img = gif->SavedImages[0];
        // A frame's own colour table goes before the one of the whole file.
        const ColorMapObject* map = img.ImageDesc.ColorMap ? img.ImageDesc.ColorMap : gif->SColorMap;
        const size_t n = (size_t)img.ImageDesc.Width * img.ImageDesc.Height;
        std::vector<uint32_t> pixels(n);
        // With 256 entries any byte is a valid index. Entries beyond the colour table, or all of
        // them when there is none, stay 0.
        uint32_t lut[256] = {};
        // Packs opaque alpha, red, green and blue from the top byte down: red 12, green 34 and
        // blue 56 in hex give FF123456.
        for (int i = 0; map && i < map->ColorCount && i < 256; ++i)
            lut[i] = 0xFF000000u | (uint32_t)map->Colors[i].Red << 16 | (uint32_t)map->Colors[i].Green << 8 |
                     map->Colors[i].Blue;
        for (size_t i = 0; i < n; ++i)
            pixels[i] = lut[img.RasterBits[i]];
        benchmark::DoNotOptimize(pixels.data());
    }
    // Frees the saved frames and colour tables, so img and map may be used only before this.
    DGifCloseFile(gif, &error);
    return ok;
}

void BM_KavrinDecode(benchmark::State& state)
{
    Measure(state, "kavrin", [] {
        // A new stream for each pass, because the last one was left where the decoder stopped
        // reading.
        cMemStream stream(gPicture);
        cPictGIF gif;
        bool ok = gif.Load(&stream) && gif.GetPixels32Ptr();
        benchmark::DoNotOptimize(gif.GetPixels32Ptr());
        return ok;
    });
}

void BM_GiflibSlurp(benchmark::State& state)
{
    Measure(state, "giflib", [] { return Giflib(false); });
}

void BM_GiflibSlurpAndColours(benchmark::State& state)
{
    // The time includes allocating the 32-bit buffer as well as filling it.
    Measure(state, "giflib+colours", [] { return Giflib(true); });
}

BENCHMARK(BM_KavrinDecode)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_GiflibSlurp)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_GiflibSlurpAndColours)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    if (!MakePicture()) {
        fprintf(stderr, "bench_gif: cannot make the test picture (is convert-im6.q16 installed?)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gSeconds.count("kavrin") && gSeconds.count("giflib")) {
        printf("\npicture: %zu bytes of GIF\n", gPicture.size());
        printf("kavrin / giflib DGifSlurp: time %.2f\n", gSeconds["kavrin"] / gSeconds["giflib"]);
        // Asked separately, since a filter may have left out this benchmark alone.
        if (gSeconds.count("giflib+colours"))
            printf("kavrin / giflib DGifSlurp with 32-bit colours: time %.2f\n",
                   gSeconds["kavrin"] / gSeconds["giflib+colours"]);
    }
    return 0;
}
