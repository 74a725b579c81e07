// The fax strip decoder against libtiff's TIFFReadEncodedStrip, in the
// same process and from memory, on an A4 page at fax resolution (1728 x
// 2200, text-like content) coded T.6 and two-dimensional T.4 by libtiff at
// start-up, one strip each. Reports both times and their ratio.
#include "pictures/tiff/faxdecoder.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Builds one synthetic page, has libtiff code it twice through temporary files, and keeps each
// result in gPages both as a whole file and as a bare strip. main first checks that the in-house
// decoder turns both strips back into the page's pixels, then registers two benchmarks for each
// page. Ours decodes the bare strip; Libtiff opens the whole file through the Mem callbacks. Each
// leaves its mean seconds in gSeconds under a prefix plus the page name, and main builds the same
// keys again for the ratio, so the prefixes must match.
const u32 kWidth = 1728, kHeight = 2200, kRowBytes = kWidth / 8;

// file feeds the libtiff side and raw the in-house side. t6 picks the decode function and,
// negated, sets twoDimensional.
struct sPage {
    std::string file; // the TIFF file
    std::string raw;  // its one strip
    bool t6;
};
// Sorted by key, so g3_2d is checked, registered and printed before g4.
std::map<std::string, sPage> gPages;
// The library may call a benchmark several times with growing iteration counts; each call
// overwrites its entry, so the last one stands.
std::map<std::string, double> gSeconds;

// Lines of "words": black strokes of a few pixels in rows of glyph height
// with margins and spaces, as a typed page.
std::vector<u8> MakePage()
{
    // A zero bit is white here, so the page starts blank and strokes only set bits.
    std::vector<u8> px((size_t)kRowBytes * kHeight, 0);
    // The fixed seed gives the same page, and so the same coded size, on every run. The u32
    // arithmetic is meant to wrap.
    u32 seed = 4141;
    // The shift drops the low bits, which repeat with short periods in this kind of generator.
    auto rnd = [&seed]() { return (seed = seed * 1103515245u + 12345u) >> 16; };
    // Lines start at 150, 190 and so on up to 1990: the next, 2030, fails 2030 + 30 < 2050.
    for (u32 line = 150; line + 30 < kHeight - 150; line += 40)
        for (u32 x = 120; x < kWidth - 120;) {
            const u32 word = 20 + rnd() % 80;
            // A pixel is black by a one in four chance, or in each seventh column except on every
            // fifth row. The leftmost pixel is the top bit: x = 130 goes to byte 16 with mask 0x80
            // >> 2 = 0x20.
            for (u32 y = line; y < line + 24; ++y)
                for (u32 i = 0; i < word && x + i < kWidth - 120; ++i)
                    if ((rnd() & 3) == 0 || ((x + i) % 7 == 0 && y % 5 != 0))
                        px[(size_t)y * kRowBytes + (x + i) / 8] |= (u8)(0x80 >> ((x + i) % 8));
            x += word + 12;
        }
    return px;
}

// Codes px as a single strip in a temporary file, then reads the file twice: once as plain bytes
// for page->file, once through libtiff for the coded strip alone.
bool WritePage(const std::vector<u8>& px, bool t6, sPage* page)
{
    // mkstemp fills in the X's in place, so this must be a writable array.
    char path[] = "/tmp/kvbenchfax.XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return false;
    close(fd);
    TIFF* t = TIFFOpen(path, "w");
    if (!t)
        return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    // Must come before GROUP3OPTIONS, a tag libtiff knows only once the fax codec is selected.
    TIFFSetField(t, TIFFTAG_COMPRESSION, t6 ? COMPRESSION_CCITTFAX4 : COMPRESSION_CCITTFAX3);
    if (!t6)
        TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_2DENCODING);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kHeight);
    bool ok = TIFFWriteEncodedStrip(t, 0, (void*)px.data(), (tmsize_t)px.size()) >= 0;
    // Closing writes the TIFF directory; the file cannot be read back as a TIFF before this.
    TIFFClose(t);
    page->t6 = t6;
    if (FILE* f = fopen(path, "rb")) {
        char buffer[1 << 16];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
            page->file.append(buffer, n);
        fclose(f);
    }
    t = TIFFOpen(path, "r");
    ok = ok && t;
    if (t) {
        // The stored, still compressed size. The string has to be this long before libtiff writes
        // into it.
        page->raw.resize((size_t)TIFFRawStripSize(t, 0));
        ok = TIFFReadRawStrip(t, 0, &page->raw[0], (tmsize_t)page->raw.size()) == (tmsize_t)page->raw.size();
        TIFFClose(t);
    }
    unlink(path);
    return ok;
}

// The handle behind the callbacks. It borrows the page's bytes and adds a read position, so each
// open needs its own.
struct sMemFile {
    const std::string* data;
    toff_t pos;
};
// Reads are cut at the end of the data: with 100 bytes, pos 90 and n 20, it copies 10.
tsize_t MemRead(thandle_t h, tdata_t buf, tsize_t n)
{
    sMemFile* m = (sMemFile*)h;
    // toff_t is unsigned, so without the test a position past the end would wrap to a huge
    // remainder.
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
    m->pos = whence == SEEK_SET ? off : whence == SEEK_CUR ? m->pos + off : m->data->size() + off;
    return m->pos;
}
int MemClose(thandle_t)
{
    return 0;
}
toff_t MemSize(thandle_t h)
{
    return ((sMemFile*)h)->data->size();
}
// Returning 0 says that no mapping is available, so libtiff goes through MemRead.
int MemMap(thandle_t, tdata_t*, toff_t*)
{
    return 0;
}
void MemUnmap(thandle_t, tdata_t, toff_t) {}

void Ours(benchmark::State& state, const std::string& name)
{
    const sPage& page = gPages[name];
    sFaxParams p;
    p.width = kWidth;
    p.rows = kHeight;
    p.rowBytes = kRowBytes;
    p.whiteIsOne = false;
    p.lsbFirst = false;
    p.twoDimensional = !page.t6;
    p.resync = true;
    double total = 0;
    for (auto _ : state) {
        // The output buffer is created inside the timed span, so its allocation counts; its
        // release at the end of the iteration does not.
        const auto t0 = std::chrono::steady_clock::now();
        _typebuf<u8> out;
        const u8* in = (const u8*)page.raw.data();
        const eFaxResult r = page.t6 ? FaxDecodeT6(in, (i64)page.raw.size(), p, &out)
                                     : FaxDecodeT4(in, (i64)page.raw.size(), p, &out);
        if (r != kFaxOk)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    gSeconds["ours_" + name] = total / (double)state.iterations();
}

void Libtiff(benchmark::State& state, const std::string& name)
{
    const sPage& page = gPages[name];
    std::vector<u8> out((size_t)kRowBytes * kHeight);
    double total = 0;
    for (auto _ : state) {
        sMemFile m = {&page.file, 0};
        TIFF* t = TIFFClientOpen("mem", "rm", (thandle_t)&m, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap,
                                 MemUnmap);
        // Opening and directory parsing are already done here, and the close comes after the clock
        // is read, so only the strip decode counts.
        const auto t0 = std::chrono::steady_clock::now();
        if (!t || TIFFReadEncodedStrip(t, 0, out.data(), (tmsize_t)out.size()) < 0)
            state.SkipWithError("libtiff failed");
        benchmark::DoNotOptimize(out.data());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (t)
            TIFFClose(t);
    }
    gSeconds["libtiff_" + name] = total / (double)state.iterations();
}

} // namespace

int main(int argc, char** argv)
{
    TIFFSetWarningHandler(nullptr);
    const std::vector<u8> px = MakePage();
    if (!WritePage(px, true, &gPages["g4"]) || !WritePage(px, false, &gPages["g3_2d"])) {
        fprintf(stderr, "cannot write the fax pages\n");
        return 1;
    }
    // Both decoders must agree before they are timed.
    for (auto& kv : gPages) {
        // Filled by position with the values Ours sets by name; a change to the field order of
        // sFaxParams would break this one.
        sFaxParams p = {kWidth, kHeight, kRowBytes, false, false, !kv.second.t6, true};
        _typebuf<u8> out;
        const u8* in = (const u8*)kv.second.raw.data();
        const eFaxResult r = kv.second.t6 ? FaxDecodeT6(in, (i64)kv.second.raw.size(), p, &out)
                                          : FaxDecodeT4(in, (i64)kv.second.raw.size(), p, &out);
        if (r != kFaxOk || memcmp(out.data, px.data(), px.size()) != 0) {
            fprintf(stderr, "%s: the decode differs from the page\n", kv.first.c_str());
            return 1;
        }
    }
    for (auto& kv : gPages) {
        // The lambdas run after this loop has ended, so they capture a copy of the name.
        const std::string n = kv.first;
        benchmark::RegisterBenchmark(("ours/" + n).c_str(), [n](benchmark::State& s) {
            Ours(s, n);
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("libtiff/" + n).c_str(), [n](benchmark::State& s) {
            Libtiff(s, n);
        })->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (auto& kv : gPages)
        printf("%s: ours %.3f ms, libtiff %.3f ms, ratio %.2f (target <= 2)\n", kv.first.c_str(),
               gSeconds["ours_" + kv.first] * 1e3, gSeconds["libtiff_" + kv.first] * 1e3,
               gSeconds["ours_" + kv.first] / gSeconds["libtiff_" + kv.first]);
    return 0;
}
