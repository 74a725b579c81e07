// Hasselblad 3FR sensor unpacking from memory: a 6000 x 4000 sensor of
// 14-bit samples (made by tests/data/pictures/raw/dng.py when the
// benchmark starts, with its digital negative of lossless JPEG strips of
// 500 rows, two components) coded here into 3FR strips of the same rows
// (per column pair two length symbols, then the two bit fields). Unpacking
// is every strip decoded into the sensor array: the 3FR scan decoder
// against the digital negative's lossless JPEG reader on the same samples,
// and LibRaw's open_buffer and unpack on the 3FR file (which it may
// refuse: it then reports an error instead of a time).
#include "base/bufwrapperio.h"
#include "base/byteorder.h"
#include "pictures/jpeg/rawlosslessjpeg.h"
#include "pictures/raw/3fr.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <libraw.h>

namespace {

// Recodes the samples of a generated digital negative as 3FR strips and times how fast both forms
// are unpacked. Strips prepares everything once: it reads the generator's two files, indexes the
// lossless JPEG strips, codes the same rows with Code3FR and wraps them with Make3FRFile for
// LibRaw. Unpack is one template for both of our decoders, and Check compares their last result
// with the generator's samples, so that a wrong decode is reported as an error. The code relies on
// an even kWidth and on kRows dividing kHeight, which gives 8 strips.
const u32 kWidth = 6000, kHeight = 4000, kRows = 500;

// Code lengths of the length symbols 0 to 16: the typical DC table's for
// 0 to 11, one more bit for each after it.
const u8 kCounts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0};

// sensor is the reference for the comparisons. offsets[i], counts[i] and coded[i] all belong to
// strip i, rows 500 i to 500 i + 499.
struct sStrips {
    std::string file; // the digital negative
    std::vector<u32> offsets, counts;
    std::vector<u16> sensor;
    std::vector<std::string> coded; // 3FR strips
    std::string threeFR;            // a 3FR file around them
};

std::string ReadAll(const std::string& path)
{
    std::string out;
    FILE* in = fopen(path.c_str(), "rb");
    if (!in)
        abort();
    char buf[1 << 16];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, in)) > 0)
        out.append(buf, got);
    fclose(in);
    return out;
}

// The strip offsets and byte counts of IFD0 (little-endian, as written).
bool ReadStrips(sStrips* f)
{
    const u8* p = (const u8*)f->file.data();
    const u32 ifd = LoadLE32(p + 4);
    const u32 n = LoadLE16(p + ifd);
    for (u32 i = 0; i < n; ++i) {
        const u8* e = p + ifd + 2 + 12 * i;
        const u32 tag = LoadLE16(e), count = LoadLE32(e + 4), at = LoadLE32(e + 8);
        if (tag != 273 && tag != 279)
            continue;
        std::vector<u32>& v = tag == 273 ? f->offsets : f->counts;
        // TIFF keeps a single 4-byte value in the entry itself; the 8 values here lie at the
        // offset.
        for (u32 k = 0; k < count; ++k)
            v.push_back(count == 1 ? at : LoadLE32(p + at + 4 * k));
    }
    return !f->offsets.empty() && f->offsets.size() == f->counts.size();
}

// Collects bits, the most significant first, into 32-bit words stored little-endian, with no byte
// stuffed after 0xFF. len must stay below 32, since a shift by 32 is undefined; codes here take up
// to 14 bits and values up to 16.
struct sBits {
    std::string out;
    u64 acc = 0;
    u32 n = 0;
    void Put(u32 v, u32 len)
    {
        if (!len)
            return;
        acc = acc << len | (v & ((1u << len) - 1));
        n += len;
        while (n >= 32) {
            // The older 32 bits go out: with 30 bits waiting and 5 added, n becomes 3 and acc >> 3
            // is the word.
            n -= 32;
            u8 w[4];
            StoreLE32(w, (u32)(acc >> n));
            out.append((const char*)w, 4);
        }
        acc &= ((u64)1 << n) - 1;
    }
};

// A JPEG segment: the big-endian length counts its own two bytes, so the Huffman table's body of
// 34 bytes is announced as 36.
void Segment(std::string* out, u8 marker, const std::string& body)
{
    *out += (char)0xFF;
    *out += (char)marker;
    *out += (char)((body.size() + 2) >> 8);
    *out += (char)((body.size() + 2) & 0xFF);
    *out += body;
}

// One 3FR strip of rows x kWidth samples.
std::string Code3FR(const u16* s, u32 rows)
{
    u32 code[17], length[17];
    // Canonical codes, shortest first: c counts up within a length and doubles for the next.
    // Symbol 0 gets 00, symbols 1 to 5 get 010 to 110, symbol 6 gets 1110 and symbol 7 gets 11110.
    for (u32 l = 1, c = 0, k = 0; l <= 16; ++l, c <<= 1)
        for (u32 i = 0; i < kCounts[l - 1]; ++i, ++c, ++k) {
            code[k] = c;
            length[k] = l;
        }
    std::string out = "\xFF\xD8";
    std::string dht(1, '\0');
    dht.append((const char*)kCounts, 16);
    for (u32 i = 0; i < 17; ++i)
        dht += (char)i;
    Segment(&out, 0xC4, dht);
    const char sof[] = {
        16, (char)(rows >> 8), (char)(rows & 0xFF), (char)(kWidth >> 8), (char)(kWidth & 0xFF), 1, 1, 0x11, 0};
    Segment(&out, 0xC3, std::string(sof, sizeof sof));
    Segment(&out, 0xDA, std::string("\x01\x01\x00\x01\x00\x00", 6));
    sBits bits;
    for (u32 y = 0; y < rows; ++y) {
        // Half of the 16-bit range is the first prediction of every row; even and odd columns keep
        // separate ones.
        u32 run[2] = {32768, 32768};
        for (u32 x = 0; x < kWidth; x += 2) {
            u32 sym[2], val[2];
            for (u32 k = 0; k < 2; ++k) {
                const u32 v = s[(size_t)y * kWidth + x + k];
                // The difference is taken modulo 65536 and brought into -32768 to 32767: a sample
                // of 10 after 32768 gives 32778, then -32758.
                i32 d = (i32)((v - run[k]) & 0xFFFF);
                if (d >= 32768)
                    d -= 65536;
                run[k] = v;
                u32 m = (u32)(d < 0 ? -d : d), len = 0;
                while (m >> len)
                    ++len;
                sym[k] = len;
                // A negative difference is stored as d + 2^len - 1, so its top bit is 0: 5 becomes
                // 101, -5 becomes 010. Zero has length 0 and Put writes nothing for it.
                val[k] = d > 0 ? (u32)d : (u32)(d + (1 << len) - 1);
            }
            // Both symbols precede both values, unlike common JPEG, where a value follows its own
            // symbol.
            bits.Put(code[sym[0]], length[sym[0]]);
            bits.Put(code[sym[1]], length[sym[1]]);
            bits.Put(val[0], sym[0]);
            bits.Put(val[1], sym[1]);
        }
    }
    // Fills the last word, since Put writes whole words; with 5 bits waiting it adds 27, with none
    // it adds nothing.
    bits.Put(0, (32 - bits.n) % 32);
    out += bits.out;
    out += std::string(4, '\0') + "\xFF\xD9";
    return out;
}

// A little-endian TIFF file: IFD0 the 3FR tags and the raw strips.
std::string Make3FRFile(const std::vector<std::string>& strips)
{
    // The explicit length keeps the zero bytes; the last four are the IFD offset, filled in at the
    // end.
    std::string f("II*\0\0\0\0\0", 8);
    std::vector<u32> offsets, counts;
    for (const std::string& s : strips) {
        offsets.push_back((u32)f.size());
        counts.push_back((u32)s.size());
        f += s;
        if (f.size() & 1)
            f += '\0';
    }
    const std::string make("Hasselblad\0", 11), model("Hasselblad Bench\0", 17);
    struct sEntry {
        u16 tag, type;
        u32 count;
        std::string data;
    };
    auto shorts = [](std::initializer_list<u16> v) {
        std::string s;
        for (u16 x : v) {
            u8 b[2];
            StoreLE16(b, x);
            s.append((const char*)b, 2);
        }
        return s;
    };
    auto longs = [](const std::vector<u32>& v) {
        std::string s;
        for (u32 x : v) {
            u8 b[4];
            StoreLE32(b, x);
            s.append((const char*)b, 4);
        }
        return s;
    };
    // Written in this order, so the tags must stay ascending, as TIFF requires.
    const std::vector<sEntry> entries = {
        {256, 4, 1, longs({kWidth})},
        {257, 4, 1, longs({kHeight})},
        {258, 3, 1, shorts({16})},
        {259, 3, 1, shorts({7})},
        {262, 3, 1, shorts({32803})},
        {271, 2, (u32)make.size(), make},
        {273, 4, (u32)offsets.size(), longs(offsets)},
        {277, 3, 1, shorts({1})},
        {278, 4, 1, longs({kRows})},
        {279, 4, (u32)counts.size(), longs(counts)},
        {33421, 3, 2, shorts({2, 2})},
        {33422, 1, 4, std::string("\0\1\1\2", 4)},
        {50708, 2, (u32)model.size(), model},
    };
    const u32 ifd = (u32)f.size();
    // Long values start after the count, 13 entries and the link to the next IFD: 2 + 156 + 4 =
    // 162 bytes past ifd.
    u32 extra = ifd + 2 + 12 * (u32)entries.size() + 4;
    std::string head = shorts({(u16)entries.size()}), tail;
    for (const sEntry& e : entries) {
        head += shorts({e.tag, e.type}) + longs({e.count});
        if (e.data.size() <= 4) {
            head += e.data + std::string(4 - e.data.size(), '\0');
        } else {
            // make is the first long value and lies at ifd + 162; its 11 bytes are padded to 12,
            // so the strip offsets lie at ifd + 174.
            head += longs({extra + (u32)tail.size()});
            tail += e.data;
            if (tail.size() & 1)
                tail += '\0';
        }
    }
    f += head + longs({0}) + tail;
    StoreLE32((u8*)&f[4], ifd);
    return f;
}

const sStrips& Strips()
{
    static sStrips f = [] {
        sStrips m;
        char dir[] = "/tmp/kvbench-3fr.XXXXXX";
        if (!mkdtemp(dir))
            abort();
        const std::string d = dir, dng = d + "/bench.dng", raw = d + "/sensor.raw";
        // The size and the 500 rows per strip must agree with kWidth, kHeight and kRows.
        const std::string cmd = "/usr/bin/python3 " KV_SOURCE_DIR "/tests/data/pictures/raw/dng.py " + dng + " " + raw +
                                " --size 6000 4000 --bits 14 --compression ljpeg --rows-per-strip 500";
        if (system(cmd.c_str()) != 0)
            abort();
        m.file = ReadAll(dng);
        const std::string s = ReadAll(raw);
        m.sensor.resize(s.size() / 2);
        memcpy(m.sensor.data(), s.data(), m.sensor.size() * 2);
        remove(dng.c_str());
        remove(raw.c_str());
        rmdir(dir);
        if (!ReadStrips(&m) || m.sensor.size() != (size_t)kWidth * kHeight)
            abort();
        for (u32 y = 0; y < kHeight; y += kRows)
            m.coded.push_back(Code3FR(m.sensor.data() + (size_t)y * kWidth, kRows));
        m.threeFR = Make3FRFile(m.coded);
        return m;
    }();
    return f;
}

// Each strip's samples into the sensor array through decoder D.
template <class D>
bool Unpack(const sStrips& f, bool threeFR, _typebuf<u16>* sensor)
{
    if (!sensor->ResizeByteBuffer((i64)kWidth * kHeight))
        return false;
    for (u32 i = 0; i < kHeight / kRows; ++i) {
        D d;
        d.SetSlices(kWidth, kRows, kRawLjpegRowsTopDown);
        // 3FR strips may hold a bare 0xFF as data; in the digital negative's strips a stuffed zero
        // follows it.
        d.SetNoByteStuffing(threeFR);
        const char* at = threeFR ? f.coded[i].data() : f.file.data() + f.offsets[i];
        const i64 size = threeFR ? (i64)f.coded[i].size() : (i64)f.counts[i];
        cBufWrapperIO in(at, size, false);
        // For 3FR the size of the decoded buffer decides instead of this result.
        if (!d.Load(&in) && !threeFR)
            return false;
        const _typebuf<u8>* s = d.GetRawBuffer();
        if (!s->data || s->count < (i64)kWidth * kRows * 2)
            return false;
        memcpy(sensor->data + (size_t)i * kRows * kWidth, s->data, (size_t)kWidth * kRows * 2);
    }
    return true;
}

void Check(benchmark::State& state, const _typebuf<u16>& sensor)
{
    if (memcmp(sensor.data, Strips().sensor.data(), Strips().sensor.size() * 2) != 0)
        state.SkipWithError("the unpacked samples differ from the generator's");
}

void BM_Unpack3FR_Kavrin(benchmark::State& state)
{
    const sStrips& f = Strips();
    // Outside the loop, so that the last result is still there for Check.
    _typebuf<u16> sensor;
    for (auto _ : state) {
        if (!Unpack<cPict3FR_LJPEG>(f, true, &sensor))
            state.SkipWithError("unpack failed");
        benchmark::DoNotOptimize(sensor.data);
    }
    Check(state, sensor);
    // 24 megapixels an iteration, divided by the time: 50 ms would show as 480.
    state.counters["MP/s"] = benchmark::Counter(kWidth * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_UnpackDNG_Kavrin(benchmark::State& state)
{
    const sStrips& f = Strips();
    _typebuf<u16> sensor;
    for (auto _ : state) {
        if (!Unpack<cRAWLosslessJpeg>(f, false, &sensor))
            state.SkipWithError("unpack failed");
        benchmark::DoNotOptimize(sensor.data);
    }
    Check(state, sensor);
    state.counters["MP/s"] = benchmark::Counter(kWidth * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Unpack3FR_LibRaw(benchmark::State& state)
{
    const sStrips& f = Strips();
    typedef void (*tSet)(int);
    if (tSet set = (tSet)dlsym(RTLD_DEFAULT, "omp_set_num_threads"))
        set(1);
    LibRaw raw;
    for (auto _ : state) {
        if (raw.open_buffer((void*)f.threeFR.data(), f.threeFR.size()) != LIBRAW_SUCCESS ||
            raw.unpack() != LIBRAW_SUCCESS) {
            state.SkipWithError("LibRaw does not accept the generated 3FR file");
            // SkipWithError does not leave the loop body by itself, so break does.
            break;
        }
        benchmark::DoNotOptimize(raw.imgdata.rawdata.raw_image);
        // What it unpacked must be the samples.
        const u16* got = raw.imgdata.rawdata.raw_image;
        // The comparison has to come before recycle, which frees raw_image; the sizes are tested
        // first so that memcmp reads a picture of the expected extent.
        if (!got || raw.imgdata.sizes.raw_width != kWidth || raw.imgdata.sizes.raw_height != kHeight ||
            memcmp(got, f.sensor.data(), f.sensor.size() * 2) != 0) {
            state.SkipWithError("LibRaw does not unpack the generated 3FR file's samples");
            break;
        }
        raw.recycle();
    }
    state.counters["MP/s"] = benchmark::Counter(kWidth * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

BENCHMARK(BM_Unpack3FR_Kavrin)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_UnpackDNG_Kavrin)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Unpack3FR_LibRaw)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
