// Text layout through the canvas base with the interface font: measuring a
// 200-character line, word-wrapping a 5,000-word text into a 400-pixel
// column (measuring only, and measuring and drawing each word into a
// picture), and wrapping a licence text of about 1,700 words.
#include "gui/canvas/canvas.h"
#include "gui/fonts/fontadaptor.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// A canvas that measures with a font object; drawing renders the text into
// a scratch picture, or does nothing.
class cBenchCanvas : public cCanvas {
public:
    // Borrowed, not owned: it points at the one font that UIFont keeps for the whole run, so the
    // canvas must not release it.
    cCnvUXFontObject* font;
    bool render;
    cPicture scratch;

    cBenchCanvas(cCnvUXFontObject* f, bool draw) : font(f), render(draw) {}
    i32 GetWidth() override { return 1000; }
    i32 GetHeight() override { return 100000; }
    bool MeasureText(const wchar16* t, i64 n, i32 size[2]) override { return font->TextExtentW(this, t, n, size); }
    bool MeasureTextUtf8(const char* t, i64 n, i32 size[2]) override { return font->TextExtent(this, t, n, size); }
    bool GetCharPositions(const wchar16* t, i64 n, i32* out) override { return font->GetCharPositions(t, n, out); }
    // The position and the flag are ignored, so each piece of text lands in the same scratch
    // picture wherever it stands in the column.
    bool DrawText(i32, i32, bool, const wchar16* t, i64 n) override
    {
        if (!render)
            return true;
        // The previous picture is let go first, so scratch holds one piece of text at a time and
        // does not grow over the run.
        scratch.Free();
        return font->DrawText(scratch, 0, 0xFFFFFF, t, n, true);
    }
};

cCnvUXFontObject* UIFont()
{
    // The static makes the lookup happen on the first call, which comes before a timing loop
    // starts, and the benchmarks then share the font.
    static cCnvUXFontObject* f = dynamic_cast<cCnvUXFontObject*>(
        FindOrCreateFont(5, 13, GetDefaultFontFamily(), false, false, false));
    return f;
}

std::u16string Words(int count)
{
    static const char* const words[] = {"the",
                                        "software",
                                        "is",
                                        "provided",
                                        "as",
                                        "without",
                                        "warranty",
                                        "of",
                                        "any",
                                        "kind",
                                        "express",
                                        "or",
                                        "implied",
                                        "including",
                                        "but",
                                        "not",
                                        "limited",
                                        "to",
                                        "merchantability",
                                        "fitness"};
    std::u16string s;
    for (int i = 0; i < count; ++i) {
        // A newline replaces the space before words 97, 194 and so on, so 5,000 words hold 51
        // forced breaks, while the 40 words of the single line hold none.
        if (i)
            s += (i % 97 == 0) ? u"\n" : u" ";
        // As 7 and 20 share no factor, 20 words in a row use the whole table once: 0, 7, 14, 1 and
        // on. The i / 20 term shifts the start by one in the next round, so the order repeats only
        // after 400 words.
        for (const char* p = words[(i * 7 + i / 20) % 20]; *p; ++p)
            s += (char16_t)*p;
    }
    return s;
}

std::u16string Licence()
{
    std::ifstream in("/usr/share/common-licenses/Apache-2.0");
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    // A file that cannot be opened leaves the text empty, and generated words of about the same
    // length take its place.
    if (text.empty())
        return Words(1700);
    std::u16string s;
    // Going through unsigned char keeps a byte such as 0xE9 at 0x00E9; a signed char would widen
    // it to 0xFFE9.
    for (unsigned char c : text)
        s += (char16_t)c;
    return s;
}

void BM_MeasureLine200(benchmark::State& state)
{
    cBenchCanvas canvas(UIFont(), false);
    // Forty words come to 218 letters and 39 spaces, 257 characters, so the cut yields a full 200.
    std::u16string line = Words(40).substr(0, 200);
    i32 size[2];
    for (auto _ : state)
        benchmark::DoNotOptimize(canvas.MeasureText((const wchar16*)line.c_str(), (i64)line.size(), size));
    state.counters["width"] = size[0];
}

// The base class's DrawTextWrapped does the wrapping and calls back into the canvas's overrides.
// The text is built by the caller, so making it is not timed.
void Wrap(benchmark::State& state, const std::u16string& text, bool render)
{
    cBenchCanvas canvas(UIFont(), render);
    // Zeroed so that the height counter has a defined value before the first call fills it.
    i32 size[2] = {0, 0};
    for (auto _ : state)
        benchmark::DoNotOptimize(
            canvas.DrawTextWrapped(0, 0, 400, 1000, kCanvasAlignLeft, (const wchar16*)text.c_str(), size, true, 1.0));
    state.counters["height"] = size[1];
}

void BM_Wrap5000Words(benchmark::State& state)
{
    Wrap(state, Words(5000), false);
}
void BM_Wrap5000WordsDrawn(benchmark::State& state)
{
    Wrap(state, Words(5000), true);
}
void BM_WrapLicence(benchmark::State& state)
{
    Wrap(state, Licence(), false);
}
void BM_WrapLicenceDrawn(benchmark::State& state)
{
    Wrap(state, Licence(), true);
}

} // namespace

BENCHMARK(BM_MeasureLine200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Wrap5000Words)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Wrap5000WordsDrawn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WrapLicence)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WrapLicenceDrawn)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
