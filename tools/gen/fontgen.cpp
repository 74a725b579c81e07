// kvfontgen: makes the built-in font blobs under resources/fonts from free
// fonts of Debian packages, reading them with the program's own TrueType
// reader and writing VRKF.
//
//   "vrkcf::uni" regular: DejaVu Sans (fonts-dejavu-core), with the codes
//       it lacks taken from Droid Sans Fallback (fonts-droid-fallback);
//   "vrkcf::uni" bold: DejaVu Sans Bold (it borrows the rest at run time);
//   "vrkcf::zd": OpenSymbol (fonts-opensymbol), the TrueType file itself.
//
// To remake them: build the x86-64 tree, then run
//   build/x64/tools/kvfontgen resources/fonts
// and commit resources/fonts. With --check it writes nothing and exits 1
// when the committed files differ from what it makes (2: a source font is
// missing).
//
// Every glyph is quantised on one grid per face that covers all its points
// and advances (8 bits each way). Coordinates are taken in 1/4096 em, in
// which both source fonts' units and TrueType's implied midpoints are
// whole numbers, so the output is the same on every machine. A glyph with
// more than 255 points after quantising is simplified (nearly straight
// curves become lines, nearly collinear points go) with a growing
// tolerance until it fits.
#include "base/fileio.h"
#include "fonts/sfnt/truetype.h"
#include "fonts/vrkf/customglyphs.h"

#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* kDejaVuSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const char* kDroidFallback = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
const char* kOpenSymbol = "/usr/share/fonts/truetype/libreoffice/opens___.ttf";
const int kUnit = 4096; // 1/4096 em
const int kMaxPoints = 255;

struct Source {
    std::unique_ptr<cFileIO> file;
    std::unique_ptr<cTTFOpenTypeGlyphsProvider> font;
};

bool OpenFont(const char* path, Source& s)
{
    s.file.reset(new cFileIO);
    if (!s.file->Open(path, kFileRead))
        return false;
    s.font.reset(new cTTFOpenTypeGlyphsProvider);
    return s.font->Load(s.file.get(), false, 0);
}

struct IPoint {
    long x, y;
    int type; // PathPoint type
};

struct Glyph {
    std::vector<IPoint> points; // 1/4096 em
    long advance;
};

long ToUnits(float v)
{
    return std::lround((double)v * kUnit);
}

Glyph TakeGlyph(cTTFOpenTypeGlyphsProvider& f, u16 id)
{
    Glyph g;
    GlyphEntry* e = f.GetGlyph(id);
    for (i64 i = 0; i < e->pointCount; ++i)
        g.points.push_back({ToUnits(e->points[i].x), ToUnits(e->points[i].y), e->points[i].type});
    g.advance = ToUnits(e->advance);
    return g;
}

u16 GlyphOf(cTTFOpenTypeGlyphsProvider& f, u16 code)
{
    _typebuf<u16> out;
    if (!f.MapString(&code, 1, out) || out.count != 1)
        return 0;
    return out.data[0];
}

struct Grid {
    long minX, minY, rangeX, rangeY; // 1/4096 em
    int QX(long x) const { return Q(x - minX, rangeX); }
    int QY(long y) const { return Q(y - minY, rangeY); }
    static int Q(long d, long range)
    {
        long v = (d * 255 * 2 + range) / (2 * range);
        return v < 0 ? 0 : v > 255 ? 255 : (int)v;
    }
};

struct GPoint {
    int x, y;
    int type;
};

typedef std::vector<GPoint> Contour;

std::vector<Contour> Quantise(const Glyph& g, const Grid& grid)
{
    std::vector<Contour> out;
    for (const IPoint& p : g.points) {
        if (p.type == kPathMoveTo || out.empty())
            out.emplace_back();
        out.back().push_back({grid.QX(p.x), grid.QY(p.y), p.type});
    }
    return out;
}

long Deviation(const GPoint& a, const GPoint& b, const GPoint& c)
{
    // Twice the area of the triangle over the chord length: the distance
    // of b from the line a-c, in grid steps (squared comparisons avoided).
    long dx = c.x - a.x, dy = c.y - a.y;
    long cross = std::labs((long)(b.x - a.x) * dy - (long)(b.y - a.y) * dx);
    double len = std::sqrt((double)(dx * dx + dy * dy));
    if (len == 0)
        return std::lround(std::sqrt((double)((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y))));
    return std::lround(cross / len);
}

// One pass over a contour: drops repeated points and curves that collapse,
// turns curves whose control points lie within tol of the chord into lines
// and, with tol > 0, drops line points within tol of their neighbours'
// line.
Contour Simplify(const Contour& c, int tol)
{
    Contour out;
    if (c.empty())
        return out;
    out.push_back(c[0]);
    for (size_t i = 1; i < c.size();) {
        const GPoint& anchor = out.back();
        int type = c[i].type;
        size_t n = type == kPathQuadratic ? 2 : type == kPathCubic ? 3 : 1;
        if (i + n > c.size())
            break;
        const GPoint& end = c[i + n - 1];
        bool straight = true;
        for (size_t k = 0; k + 1 < n; ++k)
            if (Deviation(anchor, c[i + k], end) > tol)
                straight = false;
        if (n == 1 || straight) {
            if (end.x != anchor.x || end.y != anchor.y) {
                // A line point within tol of the line from the point before it
                // to this end goes.
                if (tol > 0 && out.size() >= 2 && anchor.type == kPathLineTo &&
                    Deviation(out[out.size() - 2], anchor, end) <= tol)
                    out.pop_back();
                out.push_back({end.x, end.y, kPathLineTo});
            }
        } else {
            for (size_t k = 0; k < n; ++k)
                out.push_back(c[i + k]);
        }
        i += n;
    }
    return out;
}

size_t CountPoints(const std::vector<Contour>& cs)
{
    size_t n = 0;
    for (const Contour& c : cs)
        n += c.size();
    return n;
}

std::vector<Contour> Fit(const std::vector<Contour>& in, int& simplified)
{
    for (int tol = 0; tol <= 12; ++tol) {
        std::vector<Contour> out;
        for (const Contour& c : in) {
            Contour s = Simplify(c, tol);
            if (s.size() >= 3)
                out.push_back(s);
        }
        if (CountPoints(out) <= (size_t)kMaxPoints) {
            if (tol > 0)
                ++simplified;
            return out;
        }
    }
    return {};
}

std::string EncodeGlyph(const Glyph& g, const Grid& grid, int& simplified, int& dropped)
{
    std::vector<Contour> cs = Fit(Quantise(g, grid), simplified);
    if (cs.empty() && !g.points.empty())
        ++dropped;
    std::vector<GPoint> pts;
    for (const Contour& c : cs)
        pts.insert(pts.end(), c.begin(), c.end());
    std::string out;
    long adv = (g.advance * 255 * 2 + grid.rangeX) / (2 * grid.rangeX);
    out += (char)(adv < 0 ? 0 : adv > 255 ? 255 : adv);
    out += (char)pts.size();
    std::string flags((pts.size() + 1) / 2, '\0'), coords;
    int px = 0, py = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        int nib = pts[i].type - 1;
        if (pts[i].x != px) {
            nib |= kVrkfFlagNewX;
            coords += (char)pts[i].x;
            px = pts[i].x;
        }
        if (pts[i].y != py) {
            nib |= kVrkfFlagNewY;
            coords += (char)pts[i].y;
            py = pts[i].y;
        }
        flags[i / 2] |= (char)((i & 1) ? nib << 4 : nib);
    }
    return out + flags + coords;
}

void Put16(std::string& s, u32 v)
{
    s += (char)(v & 255);
    s += (char)(v >> 8 & 255);
}

void Put32(std::string& s, u32 v)
{
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

void PutFloat(std::string& s, float f)
{
    u32 bits;
    memcpy(&bits, &f, 4);
    Put32(s, bits);
}

struct Face {
    Glyph notdef;
    std::map<u16, Glyph> glyphs; // by code
    float ascent, descent;
    bool bold;
};

std::string WriteVrkf(const Face& face, int& simplified, int& dropped)
{
    Grid grid;
    long minX = 0, maxX = 0, minY = 0, maxY = 0;
    auto cover = [&](const Glyph& g) {
        for (const IPoint& p : g.points) {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
    };
    cover(face.notdef);
    long maxAdvance = face.notdef.advance;
    for (auto& kv : face.glyphs) {
        cover(kv.second);
        maxAdvance = std::max(maxAdvance, kv.second.advance);
    }
    grid.minX = minX;
    grid.minY = minY;
    grid.rangeX = std::max(maxX - minX, maxAdvance);
    grid.rangeY = maxY - minY;

    std::vector<std::string> data;
    std::vector<u16> index;
    data.push_back(EncodeGlyph(face.notdef, grid, simplified, dropped));
    index.push_back((u16)data[0].size());
    for (auto it = face.glyphs.begin(); it != face.glyphs.end();) {
        u16 first = it->first;
        std::vector<u16> lengths;
        u32 code = first;
        while (it != face.glyphs.end() && it->first == code) {
            data.push_back(EncodeGlyph(it->second, grid, simplified, dropped));
            lengths.push_back((u16)data.back().size());
            ++it;
            ++code;
        }
        index.push_back(first);
        index.push_back((u16)lengths.size());
        index.insert(index.end(), lengths.begin(), lengths.end());
    }
    std::string out("VRKF", 4);
    std::string name("vrkcf::uni");
    name.resize(kVrkfNameSize, '\0');
    out += name;
    Put32(out, 0);
    Put32(out, 0); // mask word 1
    Put32(out, 0);
    Put32(out, 0); // mask word 0
    PutFloat(out, (float)(255.0 * kUnit / (double)grid.rangeX));
    PutFloat(out, (float)(255.0 * kUnit / (double)grid.rangeY));
    PutFloat(out, (float)((double)grid.minX / kUnit));
    PutFloat(out, (float)((double)grid.minY / kUnit));
    PutFloat(out, face.ascent);
    PutFloat(out, face.descent);
    Put32(out, (u32)index.size() * 2);
    Put16(out, (u32)data.size() - 1);
    out += (char)(face.bold ? kVrkfStyleBold : 0);
    for (u16 w : index)
        Put16(out, w);
    for (const std::string& d : data)
        out += d;
    return out;
}

bool AddFont(Face& face, cTTFOpenTypeGlyphsProvider& f, bool withNotdef)
{
    if (withNotdef) {
        face.notdef = TakeGlyph(f, 0);
        face.ascent = f.GetAscent();
        face.descent = f.GetDescent();
    }
    for (u32 code = 0x20; code <= 0xFFFF; ++code) {
        if (face.glyphs.count((u16)code))
            continue;
        u16 g = GlyphOf(f, (u16)code);
        if (g)
            face.glyphs[(u16)code] = TakeGlyph(f, g);
    }
    return true;
}

std::string Deflate(const std::string& in)
{
    uLongf n = compressBound(in.size());
    std::string out(n, '\0');
    if (compress2((Bytef*)&out[0], &n, (const Bytef*)in.data(), in.size(), 9) != Z_OK)
        return std::string();
    out.resize(n);
    return out;
}

bool ReadAll(const std::string& path, std::string& out)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char buf[65536];
    size_t n;
    out.clear();
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        out.append(buf, n);
    fclose(f);
    return true;
}

bool WriteAll(const std::string& path, const std::string& data)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    return fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv)
{
    bool check = false;
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--check"))
            check = true;
        else
            dir = argv[i];
    }
    if (dir.empty()) {
        fprintf(stderr, "usage: kvfontgen [--check] resources/fonts\n");
        return 1;
    }
    Source regular, bold, droid;
    if (!OpenFont(kDejaVuSans, regular) || !OpenFont(kDejaVuSansBold, bold) || !OpenFont(kDroidFallback, droid)) {
        fprintf(stderr, "kvfontgen: a source font is missing (fonts-dejavu-core, fonts-droid-fallback)\n");
        return 2;
    }
    std::string symbol;
    if (!ReadAll(kOpenSymbol, symbol)) {
        fprintf(stderr, "kvfontgen: %s is missing (fonts-opensymbol)\n", kOpenSymbol);
        return 2;
    }
    Face uni, uniBold;
    uni.bold = false;
    uniBold.bold = true;
    AddFont(uni, *regular.font, true);
    size_t fromDejaVu = uni.glyphs.size();
    AddFont(uni, *droid.font, false);
    AddFont(uniBold, *bold.font, true);
    int simplified = 0, dropped = 0;
    std::string uniData = WriteVrkf(uni, simplified, dropped);
    std::string boldData = WriteVrkf(uniBold, simplified, dropped);
    fprintf(stderr, "kvfontgen: regular %zu glyphs (%zu from DejaVu Sans), bold %zu; %d simplified, %d dropped\n",
            uni.glyphs.size(), fromDejaVu, uniBold.glyphs.size(), simplified, dropped);

    struct Out {
        std::string name;
        std::string data;
    } outs[] = {
        {"vrkcf-uni-regular.vrkf.z", Deflate(uniData)},
        {"vrkcf-uni-bold.vrkf.z", Deflate(boldData)},
        {"vrkcf-zd.ttf.z", Deflate(symbol)},
        {"builtinfonts.inc", ""},
    };
    char sizes[512];
    snprintf(sizes, sizeof(sizes),
             "// Made by kvfontgen (tools/gen/fontgen.cpp); do not edit.\n"
             "static const u32 kBuiltinUniRegularInflatedSize = %zu;\n"
             "static const u32 kBuiltinUniBoldInflatedSize = %zu;\n"
             "static const u32 kBuiltinZdInflatedSize = %zu;\n",
             uniData.size(), boldData.size(), symbol.size());
    outs[3].data = sizes;
    int status = 0;
    for (const Out& o : outs) {
        std::string path = dir + "/" + o.name;
        if (o.data.empty()) {
            fprintf(stderr, "kvfontgen: could not make %s\n", o.name.c_str());
            return 1;
        }
        if (check) {
            std::string old;
            if (!ReadAll(path, old) || old != o.data) {
                fprintf(stderr, "kvfontgen: %s differs from what the generator makes\n", path.c_str());
                status = 1;
            }
        } else if (!WriteAll(path, o.data)) {
            fprintf(stderr, "kvfontgen: cannot write %s\n", path.c_str());
            return 1;
        } else {
            fprintf(stderr, "kvfontgen: %s: %zu bytes\n", path.c_str(), o.data.size());
        }
    }
    return status;
}
