// kvtool font: the font engine from the shell. info and glyphs describe a
// font file's face, render draws UTF-8 text with a sized font into a PGM
// picture, scan lists what a folder scan registers.
#include "command.h"

#include "base/fileio.h"
#include "fonts/builtin/builtinfonts.h"
#include "fonts/fontregistry.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

const char* FormatName(u32 type)
{
    switch (type) {
    case kFontFormatType1:
        return "type1";
    case kFontFormatCFF:
        return "cff";
    case kFontFormatOpenTypeCFF:
        return "opentype-cff";
    case kFontFormatTrueType:
        return "truetype";
    case kFontFormatVRKF:
        return "vrkf";
    default:
        return "unknown";
    }
}

// Reads the optional face number at args[i]; a missing argument means face 0 and is no error.
bool ParseFace(const std::vector<std::string>& args, size_t i, u32& face)
{
    face = 0;
    if (args.size() <= i)
        return true;
    char* end = 0;
    unsigned long v = strtoul(args[i].c_str(), &end, 10);
    // An empty argument needs its own test, because strtoul stops at its terminator and would pass
    // it as 0. Overflow yields ULONG_MAX, which the range test refuses.
    if (!*args[i].c_str() || *end || v > 0xFFFF)
        return false;
    face = (u32)v;
    return true;
}

// A face of a font file, sniffed with its face list and loaded.
struct OpenFace {
    cFileIO file;
    tFontFaceList faces;
    cGlyphDataProvider* provider = nullptr;
    // Points into faces.data, so it holds only while that list is alive and unchanged; provider is
    // copied from the same entry.
    FontFaceEntry* entry = nullptr;
};

bool Open(const std::string& path, u32 face, OpenFace& f, std::string& error)
{
    if (!f.file.Open(path.c_str(), kFileRead)) {
        error = "cannot open " + path;
        return false;
    }
    if (!SniffFontFormat(&f.file, &f.faces)) {
        error = path + ": " + ThreadRefusal().Text();
        return false;
    }
    // The index is checked against the count before data is touched, and an entry without a
    // provider is reported as a missing face too.
    if ((i64)face >= f.faces.count || !f.faces.data[face].provider) {
        error = path + ": no face " + std::to_string(face);
        return false;
    }
    f.entry = &f.faces.data[face];
    f.provider = f.entry->provider;
    if (!f.provider->Load(&f.file, false, face)) {
        // The provider's own refusal is preferred; the fixed text covers a Load that failed
        // without recording one.
        const sRefusal& why = f.provider->GetRefusal();
        error = path + ": " + (why.Refused() ? why.Text() : "the face does not load");
        return false;
    }
    return true;
}

int RunInfo(const std::vector<std::string>& args)
{
    u32 face;
    // args[0] is the subcommand, so the file is args[1] and the face args[2]. The size test comes
    // first, which keeps args[1] valid below.
    if (args.size() < 2 || args.size() > 3 || !ParseFace(args, 2, face))
        return kvUsage("font");
    OpenFace f;
    std::string error;
    if (!Open(args[1], face, f, error))
        return kvFail(error);
    cGlyphDataProvider* p = f.provider;
    printf("format: %s\n", FormatName(p->GetFormatType()));
    // The family the face registers under (a Type 1 face's own name is its
    // full name).
    printf("family: %s\n", f.entry->name.text ? f.entry->name.text : "");
    printf("bold: %d\n", f.entry->bold);
    printf("italic: %d\n", f.entry->italic);
    printf("glyph count: %lld\n", (long long)p->GetGlyphCount());
    printf("ascent: %.6f\n", p->GetAscent());
    printf("descent: %.6f\n", p->GetDescent());
    printf("underline position: %.6f\n", p->GetUnderlinePosition());
    printf("underline thickness: %.6f\n", p->GetUnderlineThickness());
    // The high word goes first, so both halves read as one number of 32 hexadecimal digits:
    // words[1] = 0 and words[0] = 1 print 31 zeros and a 1.
    printf("range mask: %016llx%016llx\n", (unsigned long long)f.entry->mask.words[1],
           (unsigned long long)f.entry->mask.words[0]);
    return 0;
}

int RunGlyphs(const std::vector<std::string>& args)
{
    u32 face;
    if (args.size() < 2 || args.size() > 3 || !ParseFace(args, 2, face))
        return kvUsage("font");
    OpenFace f;
    std::string error;
    if (!Open(args[1], face, f, error))
        return kvFail(error);
    cGlyphDataProvider* p = f.provider;
    // The counter is wider than 16 bits because a u16 could never pass 0xFFFF and the loop would
    // not end.
    for (u32 code = 0; code <= 0xFFFF; ++code) {
        u16 unit = (u16)code;
        _typebuf<u16> out;
        // Lists only code units that map to exactly one glyph other than glyph 0, which fonts
        // reserve for missing characters.
        if (!p->MapString(&unit, 1, out) || out.count != 1 || out.data[0] == 0)
            continue;
        u16 g = out.data[0];
        GlyphEntry* e = p->GetGlyph(g);
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        // The box spans the outline's stored points. The first point seeds all four bounds;
        // otherwise an outline with x from -8 to -3 would keep 0 as its right edge. A glyph
        // without points, such as a space, prints zeros.
        for (i64 i = 0; i < e->pointCount; ++i) {
            const PathPoint& q = e->points[i];
            if (i == 0 || q.x < x0)
                x0 = q.x;
            if (i == 0 || q.y < y0)
                y0 = q.y;
            if (i == 0 || q.x > x1)
                x1 = q.x;
            if (i == 0 || q.y > y1)
                y1 = q.y;
        }
        printf("%04X\t%u\t%.6f\t%.6f\t%.6f\t%.6f\t%.6f\n", code, g, e->advance, x0, y0, x1, y1);
    }
    return 0;
}

bool ParseSizeArg(const std::string& s, float& v)
{
    char* end = 0;
    v = strtof(s.c_str(), &end);
    // The comparisons also refuse what strtof accepts as words: "nan" fails both and "inf" fails
    // the upper one. v is overwritten even when the result is false.
    return !s.empty() && !*end && v > 0 && v < 10000;
}

int RunRender(const std::vector<std::string>& args)
{
    float w, h;
    if (args.size() != 6 || !ParseSizeArg(args[2], w) || !ParseSizeArg(args[3], h))
        return kvUsage("font");
    // Declared before own so that it is destroyed after it: the font object is built on the
    // provider that f's face list supplied.
    std::unique_ptr<OpenFace> f;
    std::unique_ptr<cCnvFontObject> own;
    cCnvFont* font = nullptr;
    cFontRegistry& reg = GetFontRegistry();
    // An existing file wins over a family of the same name, and face 0 of it is used.
    if (GetPathType(args[1].c_str()) == kPathFile) {
        f.reset(new OpenFace);
        std::string error;
        if (!Open(args[1], 0, *f, error))
            return kvFail(error);
        own.reset(new cCnvFontObject(f->provider));
        own->SetSize(w, h);
        font = own.get();
    } else {
        LoadBuiltinUnicodeFont(reg);
        LoadBuiltinDingbatsFont(reg);
        // The font folders are registered only when the built-in fonts do not have the family,
        // which spares the scan for those.
        if (!reg.HasFamily(args[1].c_str()))
            reg.RegisterFontDirectories();
        font = reg.GetFont(args[1].c_str(), false, false, false, w, h);
        if (!font)
            return kvFail("no font of the family " + args[1]);
    }
    _guardchar<wchar16> text;
    Utf8ToWide(args[4].c_str(), -1, text);
    if (!text.text || !text.text[0])
        return kvFail("empty text");
    float tw, asc, desc;
    if (!font->TextExtent(text.text, -1, tw, asc, desc, nullptr))
        return kvFail("the text cannot be measured");
    // Each measure is rounded up and two pixels are added for a margin: a width of 40.2 gives 43,
    // and an ascent of 9.3 with a descent of 2.5 gives 10 + 3 + 2 = 15 rows.
    int width = (int)std::ceil(tw) + 2, height = (int)std::ceil(asc) + (int)std::ceil(desc) + 2;
    // The limits also bound the buffer below to 400 million bytes.
    if (width < 1 || height < 1 || width > 20000 || height > 20000)
        return kvFail("the picture would be too large");
    // Starts as an all-white picture, one byte per pixel and no padding between rows, which is the
    // layout the PGM data needs. The target gets a raw pointer to it, so the vector must not be
    // resized while drawing.
    std::vector<u8> pixels((size_t)width * height, 255);
    cRasterDrawTarget8 target(pixels.data(), width, height, nullptr);
    // Rows run downwards: the y axis is mirrored and the baseline put at
    // the ascent.
    const float flip[6] = {1, 0, 0, -1, 0, 0};
    // The extra 1 is the top margin. With an ascent of 9.3 the baseline is 11; it is passed as -11
    // and the mirroring turns it into row 11.
    float baseline = std::ceil(asc) + 1;
    if (!font->DrawText(&target, text.text, -1, 0, 0, 1.0f, -baseline, 0, 255, kPixelFormat8, true, true, flip))
        return kvFail("the text cannot be drawn");
    // Opened only after drawing has succeeded, so an earlier failure does not truncate an existing
    // file.
    FILE* out = fopen(args[5].c_str(), "wb");
    if (!out)
        return kvFail("cannot write " + args[5]);
    fprintf(out, "P5\n%d %d\n255\n", width, height);
    bool ok = fwrite(pixels.data(), 1, pixels.size(), out) == pixels.size();
    // fclose stands first so that it runs even after a short write; it also catches errors that
    // appear when buffered bytes are flushed.
    ok = fclose(out) == 0 && ok;
    return ok ? 0 : kvFail("cannot write " + args[5]);
}

int RunScan(const std::vector<std::string>& args)
{
    if (args.size() < 2)
        return kvUsage("font");
    // A registry of its own, apart from the shared one that RunRender fills, so that fonts
    // registered there do not enter the list.
    std::unique_ptr<cFontRegistry> reg(new cFontRegistry);
    // The first folder that cannot be listed ends the command before anything is printed.
    for (size_t i = 1; i < args.size(); ++i)
        if (!reg->RegisterFolder(args[i].c_str(), true))
            return kvFail("cannot list " + args[i]);
    // The order must match the index into styles: 1 stands for italic, 2 for bold and 3 for both.
    static const char* kStyles[4] = {"regular", "italic", "bold", "bold-italic"};
    for (auto* n = reg->families.First(); n; n = cFontRegistry::tFamilies::Next(n)) {
        _guardchar<char> name;
        cFontRegistry::KeyText(n->key, name);
        for (int s = 0; s < 4; ++s) {
            const sFontStyleEntry& e = n->value->styles[s];
            // A style slot without a provider has no font registered and gets no line.
            if (e.provider)
                printf("%s\t%s\t%s\t%u\n", name.text ? name.text : "", kStyles[s], e.path.text ? e.path.text : "",
                       e.faceIndex);
        }
    }
    return 0;
}

// Passes the arguments on whole, which is why the subcommands find their first operand at args[1].
int RunFont(const std::vector<std::string>& args)
{
    if (args.empty())
        return kvUsage("font");
    if (args[0] == "info")
        return RunInfo(args);
    if (args[0] == "glyphs")
        return RunGlyphs(args);
    if (args[0] == "render")
        return RunRender(args);
    if (args[0] == "scan")
        return RunScan(args);
    return kvUsage("font");
}

// Constructed during static initialisation; it hands over the name, the usage text and RunFont,
// which nothing else here calls.
kvCommand cmd("font",
              "font info FILE [FACE] | font glyphs FILE [FACE] | font render FILE|FAMILY WIDTH HEIGHT TEXT OUT.pgm | "
              "font scan DIR...",
              RunFont);

} // namespace
