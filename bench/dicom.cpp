// The DICOM file reader against dcmtk's DicomImage, from memory: a
// 512 x 512 16-bit grey file of 100 frames and a 2048 x 2048 RGB file,
// parsed and decoded frame by frame. Ours stretches each grey frame over
// its range into 16-bit pixels; dcmtk applies a min-max window and renders
// 16-bit output (RGB as 16-bit output too). Also a 128-pixel thumbnail of
// the first grey frame and of the RGB file through the decode-time sink.
// peak_MiB is the most heap held during one iteration, above what was
// held before it (every allocation of the process is counted).
#include "heapcount.h"

#include "base/bufwrapperio.h"
#include "pictures/dicom/dicom.h"
#include "pictures/scale.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcistrmb.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmimage/diregist.h"
#include "dcmtk/dcmimgle/dcmimage.h"

namespace {

// The string helpers assemble two DICOM files in memory, element by element, and Grey() and Rgb()
// keep each one for the life of the process. Every benchmark body fetches its file before the
// loop, then parses it afresh in each iteration. The heap baseline is taken after the file exists
// and before the reader is created, so the peak covers parsed structures and decoded pixels but
// not the input. A failed read or decode ends the benchmark with an error instead of a figure.
std::string LE16(unsigned v)
{
    return std::string{(char)(v & 0xFF), (char)(v >> 8)};
}

std::string LE32(unsigned v)
{
    // Low half first: 0x00020010 becomes the bytes 10 00 02 00.
    return LE16(v & 0xFFFF) + LE16(v >> 16);
}

std::string El(unsigned g, unsigned e, const char* vr, const std::string& v)
{
    std::string h = LE16(g) + LE16(e) + vr;
    if (v.size() % 2)
        return El(g, e, vr, v + (strcmp(vr, "UI") ? ' ' : '\0'));
    // In explicit VR encoding OB and OW have two reserved bytes and a 32-bit length, a 12-byte
    // header. The other types used here have a 16-bit length and an 8-byte header, so their values
    // must stay below 65536 bytes.
    if (!strcmp(vr, "OB") || !strcmp(vr, "OW"))
        return h + LE16(0) + LE32((unsigned)v.size()) + v;
    return h + LE16((unsigned)v.size()) + v;
}

std::string US(unsigned e, unsigned v)
{
    return El(0x0028, e, "US", LE16(v));
}

// A PS3.10 file of frames x rows x columns samples (grey 16 bits or RGB
// 8 bits interleaved), smooth ramps with noise.
std::string MakeFile(unsigned rows, unsigned cols, unsigned frames, bool rgb)
{
    // The UID of Explicit VR Little Endian, which the layout made by El and the byte order of the
    // pixels have to match.
    std::string syntax = "1.2.840.10008.1.2.1";
    syntax += '\0';
    std::string meta = El(0x0002, 0x0010, "UI", syntax);
    std::string sop = "1.2.840.10008.5.1.4.1.1.7";
    sop += '\0';
    // The group length counts the bytes that follow it in group 0002, so meta is built first: an
    // 8-byte header and the 20-byte padded UID give 28.
    std::string f = std::string(128, '\0') + "DICM" + El(0x0002, 0x0000, "UL", LE32((unsigned)meta.size())) + meta;
    f += El(0x0008, 0x0016, "UI", sop) + El(0x0008, 0x0018, "UI", "1.2.3.4") + El(0x0008, 0x0060, "CS", "OT");
    f += El(0x0010, 0x0010, "PN", "Bench^Mark ");
    f += El(0x0020, 0x000D, "UI", "1.2.3.5") + El(0x0020, 0x000E, "UI", "1.2.3.6");
    // Elements must stand in ascending tag order, so a new one has to be inserted at its place and
    // not appended.
    f += US(0x0002, rgb ? 3 : 1) + El(0x0028, 0x0004, "CS", rgb ? "RGB " : "MONOCHROME2 ");
    if (rgb)
        f += US(0x0006, 0);
    // A missing frame count means one frame. IS is decimal text, so 100 is written as "100 ".
    if (frames > 1)
        f += El(0x0028, 0x0008, "IS",
                std::to_string(frames).size() % 2 ? std::to_string(frames) + " " : std::to_string(frames));
    // Grey samples use 12 of 16 bits with the high bit at 11, which fits the 0xFFF mask below; the
    // final 0 marks them as unsigned.
    f += US(0x0010, rows) + US(0x0011, cols) + US(0x0100, rgb ? 8 : 16) + US(0x0101, rgb ? 8 : 12) +
         US(0x0102, rgb ? 7 : 11) + US(0x0103, 0);
    std::string pixels;
    const size_t n = (size_t)rows * cols * frames * (rgb ? 3 : 1);
    pixels.resize(rgb ? n : 2 * n);
    unsigned seed = 12345;
    size_t at = 0;
    for (unsigned fr = 0; fr < frames; ++fr)
        for (unsigned y = 0; y < rows; ++y)
            for (unsigned x = 0; x < cols; ++x) {
                seed = seed * 1103515245 + 12345;
                const unsigned noise = (seed >> 16) & 63;
                if (rgb) {
                    // Noise can wrap this byte near the right edge: at x = 2047, 255 + 63 = 318 is
                    // stored as 62.
                    pixels[at++] = (char)((x / 8 + noise) & 0xFF);
                    pixels[at++] = (char)((y / 8 + noise) & 0xFF);
                    pixels[at++] = (char)(((x + y) / 16) & 0xFF);
                } else {
                    // For the 512 x 512 x 100 file the largest sum is 1533 + 1022 + 693 + 63 =
                    // 3311, so the ramp does not wrap at 4096.
                    const unsigned v = (x * 3 + y * 2 + fr * 7 + noise) & 0xFFF;
                    pixels[at++] = (char)(v & 0xFF);
                    pixels[at++] = (char)(v >> 8);
                }
            }
    f += El(0x7FE0, 0x0010, rgb ? "OB" : "OW", pixels);
    return f;
}

const std::string& Grey()
{
    static const std::string f = MakeFile(512, 512, 100, false);
    return f;
}

const std::string& Rgb()
{
    static const std::string f = MakeFile(2048, 2048, 1, true);
    return f;
}

void Ours(benchmark::State& state, bool rgb)
{
    const std::string& file = rgb ? Rgb() : Grey();
    long long peak = 0;
    i32 frames = 0;
    for (auto _ : state) {
        // The peak is reset before the baseline is read, so that an earlier iteration's peak does
        // not count; the figure reported is the last iteration's.
        HeapResetPeak();
        const long long base = HeapInUse();
        cBufWrapperIO in(file.data(), (i64)file.size(), false);
        cPictDICOM dec;
        frames = dec.GetPageCount(&in);
        for (i32 i = 0; i < frames; ++i) {
            if (!dec.LoadPage(&in, i)) {
                state.SkipWithError("decode failed");
                return;
            }
            benchmark::DoNotOptimize(rgb ? (void*)dec.GetPixels32Ptr() : (void*)dec.GetPixels64Ptr());
        }
        peak = HeapPeak() - base;
    }
    state.counters["frames"] = frames;
    state.counters["peak_MiB"] = (double)peak / (1024.0 * 1024.0);
}

void Dcmtk(benchmark::State& state, bool rgb)
{
    const std::string& file = rgb ? Rgb() : Grey();
    long long peak = 0;
    unsigned long frames = 0;
    for (auto _ : state) {
        HeapResetPeak();
        const long long base = HeapInUse();
        DcmInputBufferStream in;
        in.setBuffer(file.data(), (offile_off_t)file.size());
        // Marks the buffer as complete; without it the parser would take the end of the data as a
        // pause and wait for more.
        in.setEos();
        DcmFileFormat ff;
        ff.transferInit();
        OFCondition c = ff.read(in);
        ff.transferEnd();
        if (c.bad()) {
            state.SkipWithError("dcmtk could not read the file");
            return;
        }
        // One frame at a time from the parsed data set.
        DicomImage img(&ff, EXS_LittleEndianExplicit, CIF_UsePartialAccessToPixelData, 0, 1);
        if (img.getStatus() != EIS_Normal) {
            state.SkipWithError("dcmtk could not open the image");
            return;
        }
        frames = img.getNumberOfFrames();
        for (unsigned long i = 0; i < frames; ++i) {
            // The constructor has already processed frame 0, so 100 frames need 99 calls.
            if (i > 0 && !img.processNextFrames(1)) {
                state.SkipWithError("dcmtk could not go on");
                return;
            }
            // Each grey frame has its own minimum and maximum, so the window is computed again
            // after every advance.
            if (!rgb)
                img.setMinMaxWindow();
            // Index 0 counts within the frames currently processed, not within the file, so it is
            // right for every i. The image owns the returned memory.
            const void* out = img.getOutputData(16, 0);
            if (!out) {
                state.SkipWithError("dcmtk rendered nothing");
                return;
            }
            benchmark::DoNotOptimize(out);
        }
        peak = HeapPeak() - base;
    }
    state.counters["frames"] = (double)frames;
    state.counters["peak_MiB"] = (double)peak / (1024.0 * 1024.0);
}

void Thumbnail(benchmark::State& state, bool rgb)
{
    const std::string& file = rgb ? Rgb() : Grey();
    long long peak = 0;
    for (auto _ : state) {
        HeapResetPeak();
        const long long base = HeapInUse();
        cBufWrapperIO in(file.data(), (i64)file.size(), false);
        cPictDICOM dec;
        cPictDummy out;
        if (!dec.LoadThumbnail(&in, &out, 128, 128, 0, true, 0xFFFFFFFF)) {
            state.SkipWithError("thumbnail failed");
            return;
        }
        // The thumbnail is read as 32-bit pixels for both files, unlike the full grey frames in
        // Ours, which are read as 64-bit pixels.
        benchmark::DoNotOptimize(out.GetPixels32Ptr());
        peak = HeapPeak() - base;
    }
    state.counters["peak_MiB"] = (double)peak / (1024.0 * 1024.0);
}

} // namespace

// The captured bool selects the file, and equal case names pair Ours with Dcmtk on the same input.
BENCHMARK_CAPTURE(Ours, grey16_100_frames, false)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(Dcmtk, grey16_100_frames, false)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(Ours, rgb_2048, true)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(Dcmtk, rgb_2048, true)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(Thumbnail, grey16_first_frame, false)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(Thumbnail, rgb_2048, true)->Unit(benchmark::kMillisecond)->MinTime(1.0);

BENCHMARK_MAIN();
