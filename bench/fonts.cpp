// Text drawing: a paragraph of mixed Latin text (DejaVu Sans) drawn into an
// 8-bit target at 11, 16 and 48 pixels, with the glyph masks cached (warm)
// and with the cache emptied before every paragraph (cold), against
// FreeType with its cache subsystem (FTC_SBitCache below 48 px, rendered
// outlines through FTC_ImageCache at 48) blitting the same glyphs. Counts
// glyphs per second. Also: the first use of the built-in font (inflate and
// load) and a scan of /usr/share/fonts. CJK: a glyph of a CID-keyed
// OpenType/CFF face (fonts-noto-cjk) decoded from its charstring and drawn,
// against a Latin glyph of the same face and of DejaVu Sans at the same
// size; and the interface's font choice as start-up makes it (folders
// scanned, the built-in font, the families chosen, the language window's
// names measured and drawn) with and without the CJK collection.
#include "base/bufwrapperio.h"
#include "base/fileio.h"
#include "fonts/builtin/builtinfonts.h"
#include "fonts/cnvfont.h"
#include "fonts/fontregistry.h"
#include "fonts/sfnt/otfcff.h"
#include "fonts/sfnt/truetype.h"
#include "gui/fonts/uifonts.h"
#include "gui/lang/langpack.h"

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H
#include FT_GLYPH_H

#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

namespace {

// Times how fast text becomes pixels in a 2400 x 200 8-bit buffer, and what loading and choosing
// fonts costs. Text goes from UTF-8 to UTF-16 units, then to glyphs, their masks and the buffer.
// Ours and FreeType take this path over the same font file, and DrawFresh takes it with the
// decoding repeated or kept, by mode. The faces sit in function statics, so they and their caches
// live on between runs, and the state a run starts from depends on what ran before unless the
// benchmark sets it.
const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* kParagraph =
    "The quick brown fox jumps over the lazy dog; Über, façade, naïve, résumé, smørrebrød and Łódź. "
    "Pack my box with five dozen liquor jugs! 0123456789 (a+b)*c = d/e - f%.";
const int kW = 2400, kH = 200;

std::vector<u16> Units()
{
    std::vector<u16> u;
    _guardchar<wchar16> w;
    Utf8ToWide(kParagraph, -1, w);
    // The terminating zero ends the loop and is not stored, so size() of the result is the number
    // of UTF-16 units.
    for (const wchar16* p = w.text; *p; ++p)
        u.push_back(*p);
    return u;
}

// The file is a member declared before the font: members are destroyed in reverse order, so the
// font goes while its file still exists. Load is tried only after Open succeeded.
struct Ours {
    cFileIO file;
    cTTFOpenTypeGlyphsProvider font;
    Ours() { file.Open(kFont, kFileRead) && font.Load(&file, false, 0); }
};

void BM_Ours(benchmark::State& state, bool cold)
{
    static Ours ours;
    const float px = (float)state.range(0);
    cCnvFontObject font(&ours.font);
    font.SetSize(px, px);
    std::vector<u16> text = Units();
    std::vector<u8> pixels((size_t)kW * kH, 255);
    cRasterDrawTarget8 target(pixels.data(), kW, kH, nullptr);
    // The -1 negates y, since font outlines grow upwards and buffer rows downwards. The text is
    // drawn at y = -px, so at 16 pixels the baseline lands on row 16, the same row BM_FreeType
    // uses with px - top.
    const float flip[6] = {1, 0, 0, -1, 0, 0};
    // Masks left by an earlier size or run are dropped, then one untimed draw decodes the glyphs
    // and fills the cache, so the warm loop starts with its masks in place.
    ours.font.cache.Resize(256);
    font.DrawText(&target, text.data(), (i64)text.size(), 0, 0, 2, -px, 0, 255, kPixelFormat8, true, true, flip);
    for (auto _ : state) {
        if (cold)
            ours.font.cache.Resize(256);
        font.DrawText(&target, text.data(), (i64)text.size(), 0, 0, 2, -px, 0, 255, kPixelFormat8, true, true, flip);
        benchmark::ClobberMemory();
    }
    // Spaces count as items too. Every character of the paragraph fits one UTF-16 unit, so units
    // and characters are the same number, and BM_FreeType counts in the same way.
    state.SetItemsProcessed(state.iterations() * (i64)text.size());
}

struct FreeType {
    FT_Library lib = nullptr;
    FTC_Manager manager = nullptr;
    FTC_SBitCache sbits = nullptr;
    FTC_ImageCache images = nullptr;
    FTC_CMapCache cmaps = nullptr;
    // The manager calls this when it needs a face it does not hold. The id is ignored because
    // there is one font file, and the manager owns the face that is returned.
    static FT_Error Requester(FTC_FaceID, FT_Library lib, FT_Pointer, FT_Face* face)
    {
        return FT_New_Face(lib, kFont, 0, face);
    }
    FreeType()
    {
        FT_Init_FreeType(&lib);
        // The three zeros ask for the library's default limits on faces, sizes and bytes.
        FTC_Manager_New(lib, 0, 0, 0, Requester, nullptr, &manager);
        FTC_SBitCache_New(manager, &sbits);
        FTC_ImageCache_New(manager, &images);
        FTC_CMapCache_New(manager, &cmaps);
    }
    ~FreeType()
    {
        // The manager goes first: it releases its caches and faces, and these still need the
        // library.
        FTC_Manager_Done(manager);
        FT_Done_FreeType(lib);
    }
};

// Darkens the buffer by an 8-bit coverage mask and clips at all four edges. pitch is the step from
// one mask row to the next and may be larger than w.
void Blit(std::vector<u8>& px, int x, int y, const u8* buf, int w, int h, int pitch)
{
    for (int r = 0; r < h; ++r) {
        int yy = y + r;
        if (yy < 0 || yy >= kH)
            continue;
        for (int c = 0; c < w; ++c) {
            int xx = x + c;
            if (xx < 0 || xx >= kW)
                continue;
            u8& d = px[(size_t)yy * kW + xx];
            // Full coverage gives 0 and none leaves the pixel as it was. On white, coverage 128
            // gives 255 * 127 / 255 = 127.
            d = (u8)(d * (255 - buf[r * pitch + c]) / 255);
        }
    }
}

void BM_FreeType(benchmark::State& state, bool cold)
{
    static FreeType ft;
    const int px = (int)state.range(0);
    std::vector<u16> text = Units();
    std::vector<u8> pixels((size_t)kW * kH, 255);
    FTC_ImageTypeRec type;
    // An opaque key for the cache. It has to stay the same over all look-ups so that they find the
    // same face.
    type.face_id = (FTC_FaceID)1;
    type.width = (FT_UInt)px;
    type.height = (FT_UInt)px;
    type.flags = FT_LOAD_DEFAULT | FT_LOAD_NO_HINTING;
    auto draw = [&] {
        // The pen is kept in 1/64 pixel: 2 << 6 is 128, two pixels, the same left margin as in
        // BM_Ours.
        int penX = 2 << 6;
        for (u16 u : text) {
            FT_UInt g = FTC_CMapCache_Lookup(ft.cmaps, type.face_id, -1, u);
            if (px < 48) {
                FTC_SBit sb;
                if (FTC_SBitCache_Lookup(ft.sbits, &type, g, &sb, nullptr) == 0 && sb->buffer) {
                    Blit(pixels, (penX >> 6) + sb->left, px - sb->top, sb->buffer, sb->width, sb->height, sb->pitch);
                    // Small bitmaps carry their advance in whole pixels, so 9 becomes 576 in 1/64
                    // pixel.
                    penX += sb->xadvance << 6;
                }
            } else {
                FT_Glyph glyph;
                if (FTC_ImageCache_Lookup(ft.images, &type, g, &glyph, nullptr) == 0) {
                    FT_Glyph copy;
                    // The cache owns the glyph, and FT_Glyph_To_Bitmap, told to destroy its
                    // source, would free it. The copy is turned into a bitmap instead, which
                    // FT_Done_Glyph releases below.
                    FT_Glyph_Copy(glyph, &copy);
                    FT_Glyph_To_Bitmap(&copy, FT_RENDER_MODE_NORMAL, nullptr, 1);
                    FT_BitmapGlyph bg = (FT_BitmapGlyph)copy;
                    Blit(pixels, (penX >> 6) + bg->left, px - bg->top, bg->bitmap.buffer, bg->bitmap.width,
                         bg->bitmap.rows, bg->bitmap.pitch);
                    // A glyph's advance is in 1/65536 pixel, and the shift by 10 brings it to
                    // 1/64: 28.5 pixels are 1867776, which becomes 1824.
                    penX += (int)(glyph->advance.x >> 10);
                    FT_Done_Glyph(copy);
                }
            }
        }
    };
    // Opens the face and fills the caches before the timing starts.
    draw();
    for (auto _ : state) {
        if (cold)
            FTC_Manager_Reset(ft.manager);
        draw();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (i64)text.size());
}

void BM_BuiltinFirstUse(benchmark::State& state)
{
    sBuiltinBlob blob = BuiltinUnicodeRegularBlob();
    // Allocated once, outside the loop, so the time covers inflating, format detection and loading
    // but not getting this buffer.
    std::vector<u8> out(blob.inflatedSize);
    for (auto _ : state) {
        InflateBuiltinBlob(blob.packed, blob.packedSize, out.data(), blob.inflatedSize);
        cBufWrapperIO io;
        // The provider reads through io, which reads from out, so both have to outlive it. The
        // delete below comes before io leaves its scope, and deleting a null p does nothing.
        io.Attach(out.data(), (i64)out.size(), false);
        cGlyphDataProvider* p = SniffFontFormat(&io, nullptr);
        bool ok = p && p->Load(&io, false, 0);
        benchmark::DoNotOptimize(ok);
        delete p;
    }
}

void BM_ScanSystemFonts(benchmark::State& state)
{
    for (auto _ : state) {
        // A new registry for each pass, so nothing registered earlier shortens the scan. Its
        // destruction falls into the measured time as well.
        cFontRegistry reg;
        reg.RegisterFolder("/usr/share/fonts", true);
        benchmark::DoNotOptimize(reg.families.root);
    }
}

const char* kCjkCollection = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// Glyphs decoded and drawn afresh each time (mode 0): the records are put
// back to not decoded (their table advances kept) and the masks dropped,
// then the text is drawn at 16 px. Mode 1 only decodes them; mode 2 draws
// them with decoded records and cached masks.
template <class P>
void DrawFresh(benchmark::State& state, P& font, _classbuf<GlyphEntry>& records, cGlyphCache& cache,
               const std::vector<u16>& text, int mode = 0)
{
    // A template, because the two font classes keep their records and mask cache in different
    // places: the TrueType one in itself, the CFF one in its loader. The caller passes both in,
    // and they must belong to this font.
    cCnvFontObject sized(&font);
    sized.SetSize(16, 16);
    std::vector<u8> pixels((size_t)kW * kH, 255);
    cRasterDrawTarget8 target(pixels.data(), kW, kH, nullptr);
    const float flip[6] = {1, 0, 0, -1, 0, 0};
    _typebuf<u16> glyphs;
    // Mapped once, before the loop. The glyph numbers serve as indexes into records when these are
    // reset.
    font.MapString(text.data(), (i64)text.size(), glyphs);
    for (auto _ : state) {
        if (mode != 2) {
            // The reset is preparation, so the clock stands still until the cache is empty again.
            state.PauseTiming();
            for (i64 i = 0; i < glyphs.count; ++i) {
                GlyphEntry& r = records.data[glyphs.data[i]];
                // Saved and put back around the reset, which would lose it. A glyph that occurs
                // twice is reset twice without harm, as the second round saves the value just
                // restored.
                const float set = r.setAdvance;
                r.ResetUndecoded();
                r.setAdvance = set;
            }
            cache.Resize(256);
            state.ResumeTiming();
        }
        if (mode == 1)
            for (i64 i = 0; i < glyphs.count; ++i)
                benchmark::DoNotOptimize(font.GetGlyph(glyphs.data[i]));
        else
            sized.DrawText(&target, text.data(), (i64)text.size(), 0, 0, 2, -16, 0, 255, kPixelFormat8, true, true,
                           flip);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (i64)text.size());
}

// As Units, but for a given string. A character beyond U+FFFF would take two units and count as
// two items.
std::vector<u16> Utf16(const char* utf8)
{
    std::vector<u16> u;
    _guardchar<wchar16> w;
    Utf8ToWide(utf8, -1, w);
    for (const wchar16* p = w.text; *p; ++p)
        u.push_back(*p);
    return u;
}

// 60 distinct characters each: Latin letters and digits, and ideographs,
// kana and Hangul of the interface's texts.
const char* kLatinGlyphs = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz01234567";
const char* kCjkGlyphs = "\xe8\xbd\xaf\xe4\xbb\xb6\xe7\xae\xa1\xe7\x90\x86\xe5\x99\xa8\xe5\xae\x89\xe8\xa3\x85"
                         "\xe5\x88\xa0\xe9\x99\xa4\xe6\x9b\xb4\xe6\x96\xb0\xe7\x89\x88\xe6\x9c\xac\xe5\x90\x8d"
                         "\xe7\xa7\xb0\xe7\xa1\xae\xe5\xae\x9a\xe5\x8f\x96\xe6\xb6\x88\xe9\x80\x89\xe6\x8b\xa9"
                         "\xe8\xaf\xad\xe8\xa8\x80\xe6\x96\x87\xe4\xbb\xb6\xe5\xa4\xb9\xe7\x9b\xae\xe5\xbd\x95"
                         "\xe3\x82\xbd\xe3\x83\x95\xe3\x83\x88\xe3\x82\xa6\xe3\x82\xa7\xe3\x82\xa2\xe3\x81\x99"
                         "\xe3\x82\x8b\xe3\x81\x97\xe3\x81\xbe\xe3\x81\x8b\xe3\x81\xae\xe3\x82\x92\xe3\x81\xaf"
                         "\xec\x86\x8c\xed\x94\x84\xed\x8a\xb8\xec\x9b\xa8\xec\x96\xb4\xea\xb4\x80\xeb\xa6\xac"
                         "\xec\x9e\x90\xec\x84\xa4\xec\xb9\x98\xed\x95\x98\xea\xb8\xb0\xec\xa0\x9c\xea\xb1\xb0"
                         "\xec\x97\x85\xeb\x8d\xb0\xec\x9d\xb4\xed\x8a\xb8\xec\x8b\x9c\xec\x9e\x91\xec\xb7\xa8";

void BM_GlyphLoadDraw(benchmark::State& state, bool cjk, int mode)
{
    // Shared by all the captures of this benchmark. Loading is tried only while the font is not
    // loaded, and without the collection the run is reported as skipped while the other benchmarks
    // go on.
    static cFileIO file;
    static cOTFOpenTypeGlyphsProvider font;
    if (!font.IsLoaded() && !(file.Open(kCjkCollection, kFileRead) && font.Load(&file, false, 0))) {
        state.SkipWithError("fonts-noto-cjk is not installed");
        return;
    }
    DrawFresh(state, font, font.loader.records, font.loader.cache, Utf16(cjk ? kCjkGlyphs : kLatinGlyphs), mode);
}

void BM_GlyphLoadDrawDejaVu(benchmark::State& state)
{
    // Separate from the static in BM_Ours, so resetting records here does not disturb that font.
    static Ours ours;
    DrawFresh(state, ours.font, ours.font.records, ours.font.cache, Utf16(kLatinGlyphs));
}

// The folders start-up scans, without the CJK collection's folder when
// asked: /usr/share/fonts two levels down, the collection's folder left out.
std::vector<std::string> FontFolders(bool withCjk)
{
    // With the collection the root alone is enough, since the caller registers folders with their
    // sub-folders.
    std::vector<std::string> out;
    if (withCjk) {
        out.push_back("/usr/share/fonts");
        return out;
    }
    // Returns full paths and leaves out names that start with a dot, among them \".\" and \"..\".
    // For a plain file opendir fails and the list is empty, so a file directly under the root adds
    // nothing.
    auto list = [](const std::string& dir) {
        std::vector<std::string> names;
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.')
                    names.push_back(dir + "/" + e->d_name);
            closedir(d);
        }
        return names;
    };
    // Goes from /usr/share/fonts to entries such as truetype/dejavu, which are kept, and
    // opentype/noto, which is dropped.
    for (const std::string& kind : list("/usr/share/fonts"))
        for (const std::string& family : list(kind))
            if (family != "/usr/share/fonts/opentype/noto")
                out.push_back(family);
    return out;
}

void BM_UIFontChoice(benchmark::State& state, bool withCjk)
{
    // The folder list and the converted names are prepared outside the loop and do not count as
    // start-up time.
    const std::vector<std::string> folders = FontFolders(withCjk);
    // The language window: every language's name in its own script.
    std::vector<std::vector<u16>> names;
    for (i32 id = 0; id <= 12; ++id)
        if (const char* n = GetLanguageName(id))
            names.push_back(Utf16(n));
    std::vector<u8> pixels((size_t)kW * kH, 255);
    cRasterDrawTarget8 target(pixels.data(), kW, kH, nullptr);
    const float flip[6] = {1, 0, 0, -1, 0, 0};
    for (auto _ : state) {
        // The order matters: the families are chosen from what the registry holds, so the folders
        // and the built-in font come first, and the fallback and GetFont then use the names
        // chosen.
        cFontRegistry reg;
        for (const std::string& f : folders)
            reg.RegisterFolder(f.c_str(), true);
        LoadBuiltinUnicodeFont(reg);
        sUIFontFamilies families;
        ChooseUIFontFamilies(reg, families);
        reg.SetFallbackFamily(families.defaultFamily.text);
        // Nothing here deletes the font, and it is used only while reg of the same pass is alive.
        cCnvFont* font = reg.GetFont(families.defaultFamily.text, false, false, false, 15, 15);
        float w, asc, desc;
        for (const std::vector<u16>& n : names) {
            font->TextExtent(n.data(), (i64)n.size(), w, asc, desc, nullptr);
            font->DrawText(&target, n.data(), (i64)n.size(), 0, 0, 2, -20, 0, 255, kPixelFormat8, true, true, flip);
        }
        benchmark::DoNotOptimize(font);
    }
}

} // namespace

// The last two values of a capture are the arguments cjk and mode of BM_GlyphLoadDraw.
BENCHMARK_CAPTURE(BM_GlyphLoadDraw, latin, false, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GlyphLoadDraw, cjk, true, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GlyphLoadDraw, latin_decode_only, false, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GlyphLoadDraw, cjk_decode_only, true, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GlyphLoadDraw, latin_cached, false, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GlyphLoadDraw, cjk_cached, true, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GlyphLoadDrawDejaVu)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_UIFontChoice, without_cjk, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UIFontChoice, with_cjk, true)->Unit(benchmark::kMillisecond);
// The argument is the size in pixels. 48 is the one that takes the outline branch in BM_FreeType.
BENCHMARK_CAPTURE(BM_Ours, warm, false)->Arg(11)->Arg(16)->Arg(48)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FreeType, warm, false)->Arg(11)->Arg(16)->Arg(48)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Ours, cold, true)->Arg(11)->Arg(16)->Arg(48)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FreeType, cold, true)->Arg(11)->Arg(16)->Arg(48)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuiltinFirstUse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanSystemFonts)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
