// UTF-8 to UTF-16 and back with the program's conversions against glibc's
// iconv in the same process, on real multilingual text: the translations
// in the system's message catalogues (/usr/share/locale/*/LC_MESSAGES).
#include "base/codepage.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A soft limit of 4194304 bytes: it is checked between strings, so the last one added may pass it.
const size_t kTarget = 4 << 20;

// Validates by a trial conversion. UTF-8 never yields more UTF-16 units than it has bytes (a
// four-byte sequence gives two), so the buffer cannot run out, and a failure means a bad or
// truncated sequence.
bool ValidUtf8(const std::string& s)
{
    std::vector<unsigned short> tmp(s.size() + 1);
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    char* in = const_cast<char*>(s.data());
    size_t inleft = s.size();
    char* out = (char*)tmp.data();
    size_t outleft = tmp.size() * 2;
    bool ok = iconv(cd, &in, &inleft, &out, &outleft) != (size_t)-1 && inleft == 0;
    iconv_close(cd);
    return ok;
}

// The translated strings of a .mo catalogue.
void ReadCatalogue(const std::string& path, std::string& text)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return;
    std::string d;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        d.append(buf, n);
    fclose(f);
    // Reads four bytes in the host's byte order, through memcpy because the offset may be
    // unaligned. A read past the end gives 0.
    auto word = [&](size_t off) -> unsigned {
        if (off + 4 > d.size())
            return 0;
        unsigned v;
        memcpy(&v, d.data() + off, 4);
        return v;
    };
    // A file too short for the magic number reads as 0 and is dropped here, as is a catalogue in
    // the opposite byte order.
    if (word(0) != 0x950412de)
        return;
    // The translation table has eight bytes per string, length first and then file offset. For i =
    // 3 the length is at table + 24 and the offset at table + 28.
    unsigned count = word(8), table = word(16);
    for (unsigned i = 0; i < count && text.size() < kTarget; ++i) {
        unsigned len = word(table + 8 * i), off = word(table + 8 * i + 4);
        // The cast makes the sum a size_t, so on a 64-bit system two large 32-bit values cannot
        // wrap and pass the check.
        if ((size_t)off + len > d.size())
            break;
        std::string s = d.substr(off, len);
        // Catalogues may use other charsets. One invalid string in the text would stop iconv there
        // and cut its timed pass short.
        if (ValidUtf8(s))
            text += s + "\n";
    }
}

const std::string& Text()
{
    static std::string text = [] {
        std::string t;
        const char* langs[] = {"ru", "ja", "zh_CN", "ko", "el", "uk",    "de", "fr",
                               "ar", "he", "hi",    "th", "vi", "zh_TW", "pl", "cs"};
        // Each round takes a quarter of every language's catalogues, so the limit is not used up
        // by the first languages. Round 0 takes the .mo files numbered 0, 4, 8 and round 1 takes
        // 1, 5, 9, in readdir order.
        for (int round = 0; round < 4 && t.size() < kTarget; ++round)
            for (const char* lang : langs) {
                std::string dir = std::string("/usr/share/locale/") + lang + "/LC_MESSAGES";
                DIR* d = opendir(dir.c_str());
                if (!d)
                    continue;
                int taken = 0;
                while (dirent* e = readdir(d)) {
                    std::string name = e->d_name;
                    // taken++ comes last in the condition, so only .mo names are counted.
                    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".mo") == 0 && taken++ % 4 == round)
                        ReadCatalogue(dir + "/" + name, t);
                }
                closedir(d);
            }
        if (t.empty()) {
            fprintf(stderr, "no message catalogues found under /usr/share/locale\n");
            exit(1);
        }
        return t;
    }();
    return text;
}

// Sizes the vector with the length pass, then converts. 65001 is the code page number of UTF-8.
std::vector<wchar16> Wide()
{
    const std::string& t = Text();
    std::vector<wchar16> w((size_t)MultiByteToWideLen(t.data(), (i64)t.size(), 65001));
    MultiByteToWide(t.data(), (i64)t.size(), w.data(), (i64)w.size(), 65001);
    return w;
}

void BM_Utf8ToUtf16_kavrin(benchmark::State& state)
{
    const std::string& t = Text();
    // One unit per byte is the upper bound, reached by plain ASCII.
    std::vector<wchar16> out(t.size());
    for (auto _ : state) {
        // The length pass is inside the loop, so each iteration reads the text twice.
        i64 n = MultiByteToWideLen(t.data(), (i64)t.size(), 65001);
        benchmark::DoNotOptimize(MultiByteToWide(t.data(), (i64)t.size(), out.data(), n, 65001));
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)t.size());
    state.counters["MB"] = (double)t.size() / 1e6;
}

// The conversion alone, into a buffer sized beforehand, as iconv is run.
void BM_Utf8ToUtf16_kavrin_convert(benchmark::State& state)
{
    const std::string& t = Text();
    std::vector<wchar16> out(t.size());
    // Measured once before the loop, since the text does not change.
    i64 n = MultiByteToWideLen(t.data(), (i64)t.size(), 65001);
    for (auto _ : state)
        benchmark::DoNotOptimize(MultiByteToWide(t.data(), (i64)t.size(), out.data(), n, 65001));
    state.SetBytesProcessed(state.iterations() * (int64_t)t.size());
}

void BM_Utf8ToUtf16_iconv(benchmark::State& state)
{
    const std::string& t = Text();
    std::vector<wchar16> out(t.size() + 1);
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    for (auto _ : state) {
        // iconv advances the pointers and reduces the counts, so all four are set again for each
        // pass. Otherwise the second pass would find no input left.
        char* in = const_cast<char*>(t.data());
        size_t inleft = t.size();
        char* o = (char*)out.data();
        size_t outleft = out.size() * 2;
        // With null buffers iconv only returns the descriptor to its initial state, so one
        // descriptor serves every pass.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(iconv(cd, &in, &inleft, &o, &outleft));
    }
    iconv_close(cd);
    state.SetBytesProcessed(state.iterations() * (int64_t)t.size());
}

void BM_Utf16ToUtf8_kavrin(benchmark::State& state)
{
    std::vector<wchar16> w = Wide();
    // Three bytes per unit is enough: a single unit needs at most three, and a surrogate pair
    // takes four for its two units.
    std::vector<char> out(w.size() * 3);
    for (auto _ : state) {
        i64 n = WideToMultiByteLen(w.data(), (i64)w.size(), 65001);
        benchmark::DoNotOptimize(WideToMultiByteBuf(w.data(), (i64)w.size(), out.data(), n, 65001));
    }
    // The rate counts the UTF-8 size in this direction too, so it can be compared with the other
    // direction's.
    state.SetBytesProcessed(state.iterations() * (int64_t)Text().size());
}

void BM_Utf16ToUtf8_kavrin_convert(benchmark::State& state)
{
    std::vector<wchar16> w = Wide();
    std::vector<char> out(w.size() * 3);
    // As in the opposite direction, the length is found outside the timed loop and only the
    // conversion is measured.
    i64 n = WideToMultiByteLen(w.data(), (i64)w.size(), 65001);
    for (auto _ : state)
        benchmark::DoNotOptimize(WideToMultiByteBuf(w.data(), (i64)w.size(), out.data(), n, 65001));
    state.SetBytesProcessed(state.iterations() * (int64_t)Text().size());
}

void BM_Utf16ToUtf8_iconv(benchmark::State& state)
{
    std::vector<wchar16> w = Wide();
    std::vector<char> out(w.size() * 4);
    iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    for (auto _ : state) {
        char* in = (char*)w.data();
        // iconv counts bytes, and each UTF-16 unit is two.
        size_t inleft = w.size() * 2;
        char* o = out.data();
        size_t outleft = out.size();
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(iconv(cd, &in, &inleft, &o, &outleft));
    }
    iconv_close(cd);
    state.SetBytesProcessed(state.iterations() * (int64_t)Text().size());
}

// The program's conversions are timed with the length pass that sizes the
// buffer (as its callers run them) and without it.
BENCHMARK(BM_Utf8ToUtf16_kavrin);
BENCHMARK(BM_Utf8ToUtf16_kavrin_convert);
BENCHMARK(BM_Utf8ToUtf16_iconv);
BENCHMARK(BM_Utf16ToUtf8_kavrin);
BENCHMARK(BM_Utf16ToUtf8_kavrin_convert);
BENCHMARK(BM_Utf16ToUtf8_iconv);

} // namespace

BENCHMARK_MAIN();
