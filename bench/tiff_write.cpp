// The TIFF writer against libtiff's TIFFWriteEncodedStrip, both deflating
// at level 5 through zlib into memory: a 24-megapixel photograph-like RGBA picture
// (6000 x 4000) as one deflated strip. Reports both times and the ratio.
#include "base/memiotarget.h"
#include "pictures/pictbase.h"
#include "pictures/tiff/tiffwriter.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Times the compression of one large generated picture into a TIFF held in memory, by the in-house
// writer and by libtiff. MakePicture fills gPicture and derives gRgba from it, so both sides start
// from the same image: Ours passes the picture object, Libtiff the ready RGBA bytes. Both build
// their output from nothing in each iteration and leave their mean seconds in gOurs and gLibtiff.
// main must call MakePicture before the benchmarks run and reads the two means after them.
const u32 kWidth = 6000, kHeight = 4000;

// Its pixels are written directly by MakePicture, so both reading methods just refuse.
class cPicture : public cPictBase {
public:
    bool ReadHeader(cFileIOTarget*, PictHeaderInfo*) override { return false; }
    bool Load(cFileIOTarget*) override { return false; }
};

cPicture gPicture;
std::vector<u8> gRgba;
double gOurs = 0, gLibtiff = 0;

// Slow sine waves plus a little noise give deflate data that is neither flat nor random. The fixed
// seed keeps it the same on every run.
void MakePicture()
{
    gPicture.Alloc32((i32)kWidth, (i32)kHeight);
    u32* px = gPicture.GetPixels32Ptr();
    u32 seed = 777;
    for (u32 y = 0; y < kHeight; ++y)
        for (u32 x = 0; x < kWidth; ++x) {
            seed = seed * 1103515245u + 12345u;
            // Three random bits shifted to the range -4 to 3, the same value for all three
            // channels of a pixel.
            const int grain = (int)((seed >> 16) & 7) - 4;
            const double fx = x / (double)kWidth, fy = y / (double)kHeight;
            u32 v = 0xFF000000u;
            // The widest wave spans 28 to 228, or 24 to 231 with grain, so the clamp below comes
            // into play only if the amplitudes are raised.
            const double c[3] = {128 + 100 * std::sin(6.0 * fx + 2.0 * fy), 128 + 90 * std::cos(4.0 * fy - 3.0 * fx),
                                 128 + 80 * std::sin(9.0 * fx * fy + 1.0)};
            for (int i = 0; i < 3; ++i) {
                const int s = (int)c[i] + grain;
                // Channel 0 lands in bits 16 to 23, channel 1 in 8 to 15 and channel 2 in 0 to 7,
                // under the opaque alpha byte.
                v |= (u32)(s < 0 ? 0 : s > 255 ? 255 : s) << (16 - 8 * i);
            }
            // Rows are stored bottom up: y = 0 starts at index 3999 * 6000 = 23,994,000.
            px[(size_t)(kHeight - 1 - y) * kWidth + x] = v;
        }
    _typebuf<u8> rgba;
    u32 bits = 0;
    TiffPixels32ToRGBA8(&gPicture, &rgba, &bits);
    // rgba dies with this function, so the bytes are copied to the global.
    gRgba.assign(rgba.data, rgba.data + rgba.count);
}

// libtiff writing into memory.
struct sMemOut {
    std::string data;
    toff_t pos = 0;
};
tsize_t MemRead(thandle_t h, tdata_t buf, tsize_t n)
{
    sMemOut* m = (sMemOut*)h;
    const toff_t left = m->pos < m->data.size() ? m->data.size() - m->pos : 0;
    const tsize_t k = (toff_t)n < left ? n : (tsize_t)left;
    memcpy(buf, m->data.data() + m->pos, (size_t)k);
    m->pos += (toff_t)k;
    return k;
}
// Grows the string only when the write passes its end, so libtiff can go back and patch the header
// without losing what follows. With 100 bytes, 4 bytes at pos 8 leave the size at 100, while 50 at
// pos 100 make it 150.
tsize_t MemWrite(thandle_t h, tdata_t buf, tsize_t n)
{
    sMemOut* m = (sMemOut*)h;
    if (m->data.size() < m->pos + (size_t)n)
        m->data.resize(m->pos + (size_t)n);
    memcpy(&m->data[m->pos], buf, (size_t)n);
    m->pos += (toff_t)n;
    return n;
}
toff_t MemSeek(thandle_t h, toff_t off, int whence)
{
    sMemOut* m = (sMemOut*)h;
    m->pos = whence == SEEK_SET ? off : whence == SEEK_CUR ? m->pos + off : m->data.size() + off;
    return m->pos;
}
// The string belongs to the caller and stays readable after TIFFClose.
int MemClose(thandle_t)
{
    return 0;
}
toff_t MemSize(thandle_t h)
{
    return ((sMemOut*)h)->data.size();
}
int MemMap(thandle_t, tdata_t*, toff_t*)
{
    return 0;
}
void MemUnmap(thandle_t, tdata_t, toff_t) {}

void Ours(benchmark::State& state)
{
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // A fresh target for each iteration, so the growth of the output is timed, as it is for
        // sMemOut in Libtiff.
        cMemIOTarget out;
        sTiffWriteInfo info;
        info.compression = kTiffWriteDeflate;
        info.allowDeflate = 1;
        if (!TiffWritePicture(&gPicture, &out, &info, nullptr))
            state.SkipWithError("write failed");
        benchmark::DoNotOptimize(out.GetSize());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    gOurs = total / (double)state.iterations();
}

void Libtiff(benchmark::State& state)
{
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        sMemOut m;
        TIFF* t = TIFFClientOpen("mem", "w", (thandle_t)&m, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap,
                                 MemUnmap);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        // Has to precede ZIPQUALITY, which libtiff accepts only once the deflate codec is
        // selected.
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(t, TIFFTAG_ZIPQUALITY, 5);
#ifdef TIFFTAG_DEFLATE_SUBCODEC
        // Debian's libtiff deflates through libdeflate unless told to use
        // zlib, the compressor we have.
        TIFFSetField(t, TIFFTAG_DEFLATE_SUBCODEC, DEFLATE_SUBCODEC_ZLIB);
#endif
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kHeight);
        // The strip is the whole picture: 6000 * 4000 * 4 = 96,000,000 bytes.
        if (TIFFWriteEncodedStrip(t, 0, gRgba.data(), (tmsize_t)gRgba.size()) < 0)
            state.SkipWithError("libtiff failed");
        // The directory is written here, so the close belongs inside the timed span.
        TIFFClose(t);
        benchmark::DoNotOptimize(m.data.size());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    gLibtiff = total / (double)state.iterations();
}

} // namespace

int main(int argc, char** argv)
{
    TIFFSetWarningHandler(nullptr);
    MakePicture();
    // A fixed count skips the library's search for a suitable number of iterations, and each mean
    // is over three writes.
    benchmark::RegisterBenchmark("ours/deflate_24mp", Ours)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("libtiff/deflate_24mp", Libtiff)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    printf("deflate 24 MP: ours %.1f ms, libtiff %.1f ms, ratio %.2f (target <= 1.2)\n", gOurs * 1e3, gLibtiff * 1e3,
           gOurs / gLibtiff);
    return 0;
}
