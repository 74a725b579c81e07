// Text drawing: a paragraph of mixed Latin text (DejaVu Sans) drawn into an
// 8-bit target at 11, 16 and 48 pixels, with the glyph masks cached (warm)
// and with the cache emptied before every paragraph (cold), against
// FreeType with its cache subsystem (FTC_SBitCache below 48 px, rendered
// outlines through FTC_ImageCache at 48) blitting the same glyphs. Counts
// glyphs per second. Also: the first use of the built-in font (inflate and
// load) and a scan of /usr/share/fonts.
#include "base/bufwrapperio.h"
#include "base/fileio.h"
#include "fonts/builtin/builtinfonts.h"
#include "fonts/cnvfont.h"
#include "fonts/fontregistry.h"
#include "fonts/sfnt/truetype.h"

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H
#include FT_GLYPH_H

#include <cstring>
#include <vector>

namespace {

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
    for (const wchar16* p = w.text; *p; ++p)
        u.push_back(*p);
    return u;
}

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
    const float flip[6] = {1, 0, 0, -1, 0, 0};
    ours.font.cache.Resize(256);
    font.DrawText(&target, text.data(), (i64)text.size(), 0, 0, 2, -px, 0, 255, kPixelFormat8, true, true, flip);
    for (auto _ : state) {
        if (cold)
            ours.font.cache.Resize(256);
        font.DrawText(&target, text.data(), (i64)text.size(), 0, 0, 2, -px, 0, 255, kPixelFormat8, true, true, flip);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (i64)text.size());
}

struct FreeType {
    FT_Library lib = nullptr;
    FTC_Manager manager = nullptr;
    FTC_SBitCache sbits = nullptr;
    FTC_ImageCache images = nullptr;
    FTC_CMapCache cmaps = nullptr;
    static FT_Error Requester(FTC_FaceID, FT_Library lib, FT_Pointer, FT_Face* face)
    {
        return FT_New_Face(lib, kFont, 0, face);
    }
    FreeType()
    {
        FT_Init_FreeType(&lib);
        FTC_Manager_New(lib, 0, 0, 0, Requester, nullptr, &manager);
        FTC_SBitCache_New(manager, &sbits);
        FTC_ImageCache_New(manager, &images);
        FTC_CMapCache_New(manager, &cmaps);
    }
    ~FreeType()
    {
        FTC_Manager_Done(manager);
        FT_Done_FreeType(lib);
    }
};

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
    type.face_id = (FTC_FaceID)1;
    type.width = (FT_UInt)px;
    type.height = (FT_UInt)px;
    type.flags = FT_LOAD_DEFAULT | FT_LOAD_NO_HINTING;
    auto draw = [&] {
        int penX = 2 << 6;
        for (u16 u : text) {
            FT_UInt g = FTC_CMapCache_Lookup(ft.cmaps, type.face_id, -1, u);
            if (px < 48) {
                FTC_SBit sb;
                if (FTC_SBitCache_Lookup(ft.sbits, &type, g, &sb, nullptr) == 0 && sb->buffer) {
                    Blit(pixels, (penX >> 6) + sb->left, px - sb->top, sb->buffer, sb->width, sb->height, sb->pitch);
                    penX += sb->xadvance << 6;
                }
            } else {
                FT_Glyph glyph;
                if (FTC_ImageCache_Lookup(ft.images, &type, g, &glyph, nullptr) == 0) {
                    FT_Glyph copy;
                    FT_Glyph_Copy(glyph, &copy);
                    FT_Glyph_To_Bitmap(&copy, FT_RENDER_MODE_NORMAL, nullptr, 1);
                    FT_BitmapGlyph bg = (FT_BitmapGlyph)copy;
                    Blit(pixels, (penX >> 6) + bg->left, px - bg->top, bg->bitmap.buffer, bg->bitmap.width,
                         bg->bitmap.rows, bg->bitmap.pitch);
                    penX += (int)(glyph->advance.x >> 10);
                    FT_Done_Glyph(copy);
                }
            }
        }
    };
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
    std::vector<u8> out(blob.inflatedSize);
    for (auto _ : state) {
        InflateBuiltinBlob(blob.packed, blob.packedSize, out.data(), blob.inflatedSize);
        cBufWrapperIO io;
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
        cFontRegistry reg;
        reg.RegisterFolder("/usr/share/fonts", true);
        benchmark::DoNotOptimize(reg.families.root);
    }
}

} // namespace

BENCHMARK_CAPTURE(BM_Ours, warm, false)->Arg(11)->Arg(16)->Arg(48)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FreeType, warm, false)->Arg(11)->Arg(16)->Arg(48)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Ours, cold, true)->Arg(11)->Arg(16)->Arg(48)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FreeType, cold, true)->Arg(11)->Arg(16)->Arg(48)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuiltinFirstUse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanSystemFonts)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
