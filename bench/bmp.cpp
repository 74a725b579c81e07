// Bitmaps and icons against gdk-pixbuf's loaders, in the same process and
// from memory: a 4000 x 3000 24-bit BMP decoded whole; an icon of 16, 32,
// 48 and 256 pixels (32-bit bitmaps; gdk-pixbuf reads no PNG entries)
// decoded at its largest entry;
// and the installed-software form's two loads per icon (16 then 48
// bounds, Clear between) for that icon and for a Windows program's icon.
// The program is linked with the mingw binutils at start-up; without them
// its benchmark is left out.
#include "base/bufwrapperio.h"
#include "base/byteorder.h"
#include "pictures/dib.h"
#include "pictures/fileobjectprops.h"
#include "pictures/ico.h"

#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Builds its test pictures byte by byte in memory and decodes them with both libraries. Small
// helpers append little-endian fields to a string, and the Make functions assemble these into a
// bitmap, an icon file and a program that holds the icon. Bmp, Ico and Program each keep one copy,
// made on the first call, and Program is built from Ico. The benchmarks wrap these bytes in a
// stream or pass them to PeerLoad, and report an error when a decode fails or gives the wrong
// size.
void Le16(std::string& s, u32 v)
{
    u8 b[2];
    StoreLE16(b, (u16)v);
    s.append((const char*)b, 2);
}

void Le32(std::string& s, u32 v)
{
    u8 b[4];
    StoreLE32(b, v);
    s.append((const char*)b, 4);
}

// The 40-byte BITMAPINFOHEADER: its own size, width, height, one plane, bits per pixel, no
// compression, image size, resolution, and two palette counts of zero. A positive height means the
// rows are stored from the bottom up.
std::string InfoHeader(i32 w, i32 h, u16 bits, u32 imageSize)
{
    std::string s;
    Le32(s, 40);
    Le32(s, (u32)w);
    Le32(s, (u32)h);
    Le16(s, 1);
    Le16(s, bits);
    Le32(s, 0);
    Le32(s, imageSize);
    // Pixels per metre, about 72 per inch.
    Le32(s, 2835);
    Le32(s, 2835);
    Le32(s, 0);
    Le32(s, 0);
    return s;
}

// A repeatable pattern that differs by channel, so the pixels are neither flat nor random. For x =
// 1, y = 2, c = 0 it gives 3 + 10 + 3 = 16, and for c = 2 it gives 5 + 18 + 3 = 26.
u8 Sample(u32 x, u32 y, u32 c)
{
    return (u8)((x * (3 + c) + y * (5 + 2 * c) + ((x ^ y) & 31)) & 0xFF);
}

std::string MakeBmp(u32 w, u32 h)
{
    // Bitmap rows are padded to a multiple of four bytes: a width of 5 needs 15 and takes 16, a
    // width of 4000 needs exactly 12000. The padding keeps the zeros that px starts with.
    const u32 stride = (w * 3 + 3) & ~3u;
    std::string px(stride * h, '\0');
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x)
            for (u32 c = 0; c < 3; ++c)
                px[y * stride + x * 3 + c] = (char)Sample(x, y, c);
    std::string head = InfoHeader((i32)w, (i32)h, 24, (u32)px.size());
    std::string s = "BM";
    // The pixels start at 54, after the 14-byte file header and the 40-byte info header. At 4000 x
    // 3000 the file size is 54 + 36,000,000.
    Le32(s, 54 + (u32)px.size());
    Le32(s, 0);
    Le32(s, 54);
    return s + head + px;
}

// A 32-bit icon bitmap with its AND mask.
std::string IconBitmap32(u32 n)
{
    // In an icon the height counts the colour rows and the mask rows together, so a 16-pixel image
    // states 32.
    std::string s = InfoHeader((i32)n, (i32)(2 * n), 32, 0);
    for (u32 y = 0; y < n; ++y)
        for (u32 x = 0; x < n; ++x) {
            s += (char)Sample(x, y, 0);
            s += (char)Sample(x, y, 1);
            s += (char)Sample(x, y, 2);
            // Alpha is zero where x + y is a multiple of four and full elsewhere, so the decoders
            // meet both cases in each row.
            s += (char)((x + y) % 4 ? 0xFF : 0);
        }
    // The mask has one bit per pixel and rows padded to 32 bits: for n = 48 that is 8 bytes a row,
    // 384 in all. Zero bits mask nothing out.
    s += std::string(((n + 31) / 32) * 4 * n, '\0');
    return s;
}

std::string MakeIco()
{
    std::vector<std::string> images = {IconBitmap32(16), IconBitmap32(32), IconBitmap32(48), IconBitmap32(256)};
    std::string s;
    Le16(s, 0);
    Le16(s, 1);
    Le16(s, (u32)images.size());
    // The first image follows the 6-byte header and four 16-byte entries, at 70. It takes 40 +
    // 1024 + 64 = 1128 bytes, so the second starts at 1198.
    u32 offset = 6 + 16 * (u32)images.size();
    for (const std::string& img : images) {
        // Width, height, colours, planes and depth are left zero in the entry; the real values
        // stand in each bitmap's own header.
        s += std::string(8, '\0');
        Le32(s, (u32)img.size());
        Le32(s, offset);
        offset += (u32)img.size();
    }
    for (const std::string& img : images)
        s += img;
    return s;
}

// The icon linked into a program by windres and ld, or "" without them.
std::string MakeProgram(const std::string& ico)
{
    char dir[] = "/tmp/kvbenchXXXXXX";
    if (!mkdtemp(dir))
        return "";
    std::string d = dir;
    std::ofstream(d + "/app.ico", std::ios::binary) << ico;
    std::ofstream(d + "/app.rc") << "1 ICON \"" << d << "/app.ico\"\n";
    // The linker runs only if windres succeeded. The object holds resources and no code, so the
    // entry point is set to 0; the result is only read, never started.
    std::string cmd = "x86_64-w64-mingw32-windres --preprocessor=cpp -i " + d + "/app.rc -o " + d +
                      "/app.o 2>/dev/null && x86_64-w64-mingw32-ld -e 0 --subsystem windows -o " + d + "/app.exe " + d +
                      "/app.o 2>/dev/null";
    std::string exe;
    if (system(cmd.c_str()) == 0) {
        std::ifstream in(d + "/app.exe", std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        exe = ss.str();
    }
    // Reached whether or not the tools worked, and after the program has been read into memory.
    system(("rm -rf " + d).c_str());
    return exe;
}

const std::string& Bmp()
{
    static std::string s = MakeBmp(4000, 3000);
    return s;
}

const std::string& Ico()
{
    static std::string s = MakeIco();
    return s;
}

const std::string& Program()
{
    // An empty result is kept as well, so missing tools are tried once and not again for each run.
    static std::string s = MakeProgram(Ico());
    return s;
}

GdkPixbuf* PeerLoad(const std::string& bytes, const char* type)
{
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(type, nullptr);
    if (!loader)
        return nullptr;
    bool ok = gdk_pixbuf_loader_write(loader, (const guchar*)bytes.data(), bytes.size(), nullptr);
    // Close comes first in the expression so that it is called even after a failed write: a loader
    // must be closed before its last reference is dropped.
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
    GdkPixbuf* pb = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    // The loader owns the pixbuf it returns. The extra reference keeps it alive past the unref
    // below, and the caller has to release it.
    if (pb)
        g_object_ref(pb);
    g_object_unref(loader);
    return pb;
}

void BM_Bmp24_4000x3000_Ours(benchmark::State& state)
{
    for (auto _ : state) {
        cBufWrapperIO in(Bmp().data(), (i64)Bmp().size(), false);
        cPictBMP bmp;
        if (!bmp.Load(&in))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(bmp.GetPixels32Ptr());
    }
}

void BM_Bmp24_4000x3000_GdkPixbuf(benchmark::State& state)
{
    for (auto _ : state) {
        GdkPixbuf* pb = PeerLoad(Bmp(), "bmp");
        if (!pb)
            state.SkipWithError("gdk-pixbuf failed");
        else
            g_object_unref(pb);
    }
}

void BM_IcoLargest_Ours(benchmark::State& state)
{
    for (auto _ : state) {
        cBufWrapperIO in(Ico().data(), (i64)Ico().size(), false);
        cPictICO ico;
        cPictDummy dst;
        // The width test shows that the 256-pixel entry was taken, not just that some entry
        // decoded.
        if (!ico.LoadEmbeddedPreview(&in, &dst, nullptr, nullptr) || dst.GetWidth() != 256)
            state.SkipWithError("decode failed");
    }
}

void BM_IcoLargest_GdkPixbuf(benchmark::State& state)
{
    for (auto _ : state) {
        GdkPixbuf* pb = PeerLoad(Ico(), "ico");
        if (!pb || gdk_pixbuf_get_width(pb) != 256)
            state.SkipWithError("gdk-pixbuf failed");
        // A pixbuf of the wrong width is still owned here, so it is released apart from the test
        // above.
        if (pb)
            g_object_unref(pb);
    }
}

// The form's two loads of one icon file.
void FormLoads(benchmark::State& state, const std::string& bytes)
{
    if (bytes.empty()) {
        state.SkipWithError("no program: the mingw binutils are not installed");
        return;
    }
    for (auto _ : state) {
        cBufWrapperIO in(bytes.data(), (i64)bytes.size(), false);
        cFileObjectProps* p = CreateFileObjectProps(&in);
        if (!p) {
            state.SkipWithError("no file object");
            return;
        }
        // One object and one stream serve both loads, so the stream is set back to the start
        // before each and the size is given anew.
        p->SetThumbnailSize(16, 16);
        in.Seek(0);
        bool ok = p->Load(&in, 0, true) && p->GetImage(3);
        in.Seek(0);
        p->Clear();
        p->SetThumbnailSize(48, 48);
        // The width of 48 proves that the picture comes from the second load and is not the
        // 16-pixel one.
        ok = ok && p->Load(&in, 0, true) && p->GetImage(3) && p->GetImage(3)->GetWidth() == 48;
        if (!ok)
            state.SkipWithError("no icon");
        // The object from CreateFileObjectProps belongs to this loop and is freed in each
        // iteration, also after a failed load.
        delete p;
    }
}

void BM_FormIconLoads_Ico(benchmark::State& state)
{
    FormLoads(state, Ico());
}

void BM_FormIconLoads_Program(benchmark::State& state)
{
    FormLoads(state, Program());
}

} // namespace

BENCHMARK(BM_Bmp24_4000x3000_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bmp24_4000x3000_GdkPixbuf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IcoLargest_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IcoLargest_GdkPixbuf)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FormIconLoads_Ico)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FormIconLoads_Program)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
