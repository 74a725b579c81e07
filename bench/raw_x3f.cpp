// X3F raw data unpacking from memory: a synthetic 4800 x 3200 picture
// (15.4 megapixels) of each raw format, made here when the benchmark
// starts: format 5 (a random table and one word of three indices a
// pixel) and format 30 (three planes of random differences coded with 13
// prefix codes, as the test generator tests/data/pictures/raw/x3f.py
// writes them). Unpacking is the raw data decoded into the 16-bit picture,
// before development; the result is checked against the values the
// encoder meant. LibRaw's open_buffer and unpack run on the same files
// (it may refuse them: it then reports an error instead of a time).
#include "base/bufwrapperio.h"
#include "base/byteorder.h"
#include "pictures/raw/x3f.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <random>
#include <string>
#include <vector>

#include <libraw.h>

namespace {

// Builds two synthetic files in memory, each with the 64-bit pixels a correct decoder has to
// produce, and times two decoders on them. Format5 and Format30 encode random values and note the
// expected result in the same pass, then let Container wrap the coded data. Each builds its file
// at the first call and keeps it in a function static, before the timed loop is entered. Unpack
// compares its last result with the expected pixels, while LibRawUnpack checks only the return
// codes.
const u32 kWidth = 4800, kHeight = 3200;
// Code length of each symbol in bits. Together they use 189/256 of the code space, so the codes
// assigned in Format30 fit their lengths.
const u32 kLengths[13] = {3, 3, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8};

struct sFile {
    std::string bytes;
    // What the 64-bit buffer must hold (rows bottom-up).
    std::vector<u64> pixels;
};

void Put32(std::string* s, u32 v)
{
    u8 b[4];
    StoreLE32(b, v);
    s->append((const char*)b, 4);
}

// Header, one raw section of the format, the directory and its offset.
std::string Container(u32 format, const std::string& data)
{
    std::string f("FOVb", 4);
    Put32(&f, 0x00040000);
    f.resize(48, '\0');
    const u32 at = (u32)f.size();
    f += "SECi";
    for (u32 v : {0x00010000u, 3u, format, kWidth, kHeight, kWidth * 4})
        Put32(&f, v);
    f += data;
    // Taken before the padding, so the directory states the section's own size: 28 bytes of
    // section header plus the data.
    const u32 length = (u32)f.size() - at;
    f.resize((f.size() + 3) & ~(size_t)3, '\0');
    const u32 dir = (u32)f.size();
    f += "SECd";
    Put32(&f, 0x00020000);
    Put32(&f, 1);
    Put32(&f, at);
    Put32(&f, length);
    f += "IMA2";
    Put32(&f, dir);
    return f;
}

const sFile& Format5()
{
    static sFile f = [] {
        sFile m;
        std::mt19937 rng(5);
        std::string data(2048, '\0');
        i32 table[1024];
        for (u32 i = 0; i < 1024; ++i) {
            // Differences run from -200 to 399 and are stored as 16-bit two's complement: -200
            // becomes 0xFF38.
            table[i] = (i32)(rng() % 600) - 200;
            StoreLE16((u8*)&data[2 * i], (u16)(i16)table[i]);
        }
        data.resize(2048 + (size_t)4 * kWidth * kHeight);
        m.pixels.resize((size_t)kWidth * kHeight);
        // Taken after the resize, which may move the string's memory.
        u8* w = (u8*)&data[2048];
        for (u32 r = 0; r < kHeight; ++r) {
            i32 sum[3] = {0, 0, 0};
            u64* out = &m.pixels[(size_t)(kHeight - 1 - r) * kWidth];
            for (u32 c = 0; c < kWidth; ++c, w += 4) {
                const u32 word = rng() & 0x3FFFFFFF;
                StoreLE32(w, word);
                u64 px = (u64)0xFFFF << 48;
                for (u32 k = 0; k < 3; ++k) {
                    // Index k sits in bits 10k to 10k + 9: a word of 0xC05 gives 5, 3 and 0. The
                    // sums start again at zero in each row.
                    sum[k] += table[word >> (10 * k) & 0x3FF];
                    // A negative sum is written as 0 but carried on as it is; one above 65535
                    // keeps its low 16 bits, so 65600 becomes 64.
                    px |= (u64)(sum[k] < 0 ? 0 : sum[k] & 0xFFFF) << (16 * k);
                }
                out[c] = px;
            }
        }
        m.bytes = Container(5, data);
        return m;
    }();
    return f;
}

struct sBits {
    std::string out;
    u64 acc = 0;
    u32 n = 0;
    // Appends the low len bits of v, highest first; len must stay below 32 for the mask's shift.
    // Put(5, 3) and Put(1, 6) make 101000001: 0xA0 goes out and one bit waits in acc.
    void Put(u32 v, u32 len)
    {
        acc = acc << len | (v & ((1u << len) - 1));
        n += len;
        while (n >= 8) {
            n -= 8;
            out += (char)(acc >> n);
        }
        acc &= ((u64)1 << n) - 1;
    }
    // Needed after the last value, or up to seven bits would stay behind in acc; the byte is
    // filled up with zeros.
    void Flush()
    {
        if (n)
            Put(0, 8 - n);
    }
};

const sFile& Format30()
{
    static sFile f = [] {
        sFile m;
        std::mt19937 rng(30);
        // Canonical codes of the lengths, left-aligned in a byte.
        u32 code[13], order[13];
        for (u32 i = 0; i < 13; ++i)
            order[i] = i;
        std::stable_sort(order, order + 13, [](u32 a, u32 b) { return kLengths[a] < kLengths[b]; });
        for (u32 i = 0, c = 0, last = 0; i < 13; ++i, ++c) {
            const u32 s = order[i];
            // A longer code length appends zero bits: symbols 0 to 3 get 0 to 3 in three bits,
            // then 4 becomes 8, or 1000, for symbol 4.
            c <<= kLengths[s] - last;
            last = kLengths[s];
            code[s] = c;
        }
        m.pixels.assign((size_t)kWidth * kHeight, (u64)0xFFFF << 48);
        std::string planes[3];
        for (u32 p = 0; p < 3; ++p) {
            sBits bits;
            bits.out.reserve((size_t)kWidth * kHeight * 2);
            u16 pred[4] = {512, 512, 512, 512};
            for (u32 r = 0; r < kHeight; ++r) {
                u16 run[2] = {0, 0};
                u64* out = &m.pixels[(size_t)(kHeight - 1 - r) * kWidth];
                for (u32 c = 0; c < kWidth; ++c) {
                    // Symbols 0 to 10, most of them in the middle.
                    const u32 s = (rng() % 6 + rng() % 6);
                    bits.Put(code[s], kLengths[s]);
                    u16 d = 0;
                    if (s) {
                        const u32 v = rng() & ((1u << s) - 1);
                        bits.Put(v, s);
                        // A clear top bit marks a negative difference: with s = 3, v = 5 stays 5
                        // and v = 2 becomes 2 + 1 - 8 = -5.
                        d = (u16)(v >> (s - 1) ? v : v + 1 - (1u << s));
                    }
                    if (c < 2) {
                        // The first two columns build on the same column two rows up, hence a
                        // predictor for each row parity and column. Later columns build on the
                        // value two to the left.
                        u16& q = pred[2 * (r & 1) + c];
                        q = (u16)(q + d);
                        run[c] = q;
                    } else {
                        run[c & 1] = (u16)(run[c & 1] + d);
                    }
                    out[c] |= (u64)run[c & 1] << (32 - 16 * p);
                }
            }
            bits.Flush();
            planes[p] = bits.out;
        }
        // With the code table, its two closing zeros and the three sizes this makes 8 + 26 + 2 +
        // 12 = 48 bytes, so the first plane also starts at a multiple of 16.
        std::string data(8, '\0');
        for (u32 s = 0; s < 13; ++s) {
            data += (char)kLengths[s];
            data += (char)(code[s] << (8 - kLengths[s]));
        }
        data += std::string(2, '\0');
        for (const std::string& p : planes)
            Put32(&data, (u32)p.size());
        for (const std::string& p : planes) {
            data += p;
            data.resize((data.size() + 15) & ~(size_t)15, '\0');
        }
        m.bytes = Container(30, data);
        return m;
    }();
    return f;
}

void Unpack(benchmark::State& state, const sFile& f)
{
    cPictX3F x;
    for (auto _ : state) {
        cBufWrapperIO in(f.bytes.data(), (i64)f.bytes.size(), false);
        if (!x.DecodeRaw(&in)) {
            state.SkipWithError(x.GetRefusal().Text());
            return;
        }
        benchmark::DoNotOptimize(x.GetPixels64Ptr());
    }
    // Compared after the loop to keep it out of the timing; it therefore covers the last decode
    // only.
    if (memcmp(x.GetPixels64Ptr(), f.pixels.data(), f.pixels.size() * 8) != 0)
        state.SkipWithError("the unpacked values differ from the encoder's");
    state.counters["MP/s"] = benchmark::Counter(kWidth * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void LibRawUnpack(benchmark::State& state, const sFile& f)
{
    typedef void (*tSet)(int);
    // Looked up at run time, so the program also links and runs where no OpenMP runtime is loaded.
    if (tSet set = (tSet)dlsym(RTLD_DEFAULT, "omp_set_num_threads"))
        set(1);
    LibRaw raw;
    for (auto _ : state) {
        if (raw.open_buffer((void*)f.bytes.data(), f.bytes.size()) != LIBRAW_SUCCESS ||
            raw.unpack() != LIBRAW_SUCCESS) {
            state.SkipWithError("LibRaw does not accept the generated X3F file");
            break;
        }
        benchmark::DoNotOptimize(raw.imgdata.rawdata.raw_alloc);
        raw.recycle();
    }
    state.counters["MP/s"] = benchmark::Counter(kWidth * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_UnpackX3F5_Kavrin(benchmark::State& state)
{
    Unpack(state, Format5());
}
void BM_UnpackX3F30_Kavrin(benchmark::State& state)
{
    Unpack(state, Format30());
}
void BM_UnpackX3F5_LibRaw(benchmark::State& state)
{
    LibRawUnpack(state, Format5());
}
void BM_UnpackX3F30_LibRaw(benchmark::State& state)
{
    LibRawUnpack(state, Format30());
}

} // namespace

BENCHMARK(BM_UnpackX3F5_Kavrin)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_UnpackX3F30_Kavrin)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_UnpackX3F5_LibRaw)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_UnpackX3F30_LibRaw)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
