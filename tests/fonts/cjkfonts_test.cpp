// The CID-keyed CJK fonts of a Debian desktop (fonts-noto-cjk: an
// OpenType/CFF collection) against FreeType (python3-freetype): every face
// of the collection, and its 'CFF ' table cut out with fontTools as a bare
// CID-keyed CFF font. Glyph ids, advances and outline boxes of random glyphs
// and of every character of the Korean, Japanese and Chinese language
// packs; and a line of each pack drawn as FreeType draws it, within the
// difference the two rasterisers show on a Latin line.
#include "fonttest.h"

#include "fonts/cff/cffloader.h"
#include "fonts/cnvfont.h"
#include "fonts/sfnt/otfcff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const kCollection = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
const int kFaces = 10;
const char* const kFamilies[kFaces] = {"Noto Sans CJK JP",      "Noto Sans CJK KR",      "Noto Sans CJK SC",
                                       "Noto Sans CJK TC",      "Noto Sans CJK HK",      "Noto Sans Mono CJK JP",
                                       "Noto Sans Mono CJK KR", "Noto Sans Mono CJK SC", "Noto Sans Mono CJK TC",
                                       "Noto Sans Mono CJK HK"};
const char* const kPy = "/usr/bin/python3";

// The UTF-16 units of a pack source's texts (escapes as the pack builder
// reads them).
void PackUnits(const std::string& path, std::set<u16>& out)
{
    std::istringstream in(kvtest::ReadFile(path));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#' || !isdigit((unsigned char)line[0]))
            continue;
        size_t sp = line.find(' ');
        if (sp == std::string::npos)
            continue;
        std::string text = line.substr(sp + 1);
        for (size_t i = 0; i < text.size();) {
            unsigned char c = text[i];
            u32 cp;
            int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
            for (int k = 1; k < n && i + k < text.size(); ++k)
                cp = cp << 6 | (text[i + k] & 0x3F);
            i += n;
            if (cp == '\\' && i < text.size()) {
                ++i; // \n, \t and \\ are not drawn as such
                continue;
            }
            if (cp >= 0x20 && cp < 0x10000)
                out.insert((u16)cp);
        }
    }
}

std::set<u16> CjkPackUnits()
{
    std::set<u16> units;
    for (const char* kind : {"zudo", "uxal"})
        for (const char* lang : {"kor", "jpn", "chi", "twn"})
            PackUnits(kvtest::SourceDir() + "/resources/lang/" + kind + "/" + lang + "/pack.txt", units);
    return units;
}

// One listing line as `kvtool font glyphs` writes it.
std::string Line(u32 code, u16 glyph, GlyphEntry* e)
{
    kvtest::Box b = kvtest::PointBox(e);
    char buf[160];
    snprintf(buf, sizeof buf, "%04X\t%u\t%.6f\t%.6f\t%.6f\t%.6f\t%.6f\n", code, glyph, e->advance, b.x0, b.y0, b.x1,
             b.y1);
    return buf;
}

void RequirePeers(bool& ok)
{
    ok = false;
    if (!kvtest::HaveFile(kCollection))
        GTEST_SKIP() << kCollection << " is not installed (fonts-noto-cjk)";
    std::string out;
    if (kvtest::Run({kPy, "-c", "import freetype, fontTools"}, "", &out) != 0)
        GTEST_SKIP() << "python3-freetype or python3-fonttools is missing";
    ok = true;
}

void ComparePeer(const std::string& font, const std::string& listing, const std::vector<std::string>& options,
                 const std::string& what)
{
    std::vector<std::string> argv = {kPy, kvtest::SourceDir() + "/tests/fonts/peer_freetype.py", font, listing};
    argv.insert(argv.end(), options.begin(), options.end());
    std::string out, err;
    EXPECT_EQ(0, kvtest::Run(argv, "", &out, &err)) << what << "\n" << out << err;
}

} // namespace

TEST(CjkFonts, EveryFaceAndTheBareCffAgreeWithFreeType)
{
    bool ok;
    RequirePeers(ok);
    if (!ok)
        return;
    const std::set<u16> units = CjkPackUnits();
    ASSERT_GT(units.size(), 800u);
    kvtest::TempDir dir;
    std::mt19937 random(56);
    std::vector<u16> cidsOfPacks;
    for (int face = 0; face < kFaces; ++face) {
        kvtest::Loaded<cOTFOpenTypeGlyphsProvider> f(kCollection, (u32)face);
        ASSERT_TRUE(f.ok) << "face " << face << ": " << f.font.GetRefusal().Text();
        EXPECT_STREQ(f.font.GetName(), kFamilies[face]);
        EXPECT_EQ(f.font.GetGlyphCount(), 65535);
        EXPECT_EQ(f.font.loader.cidKeyed, 1);
        std::string chars, glyphs;
        for (u16 c : units) {
            const u16 g = f.font.MapChar(c);
            if (face == 0)
                cidsOfPacks.push_back(g); // the collection's CIDs are its glyph ids
            chars += Line(c, g, f.font.GetGlyph(g));
        }
        for (int i = 0; i < 500; ++i) {
            const u16 g = (u16)(1 + random() % 65534);
            glyphs += Line(g, g, f.font.GetGlyph(g));
        }
        kvtest::WriteFile(dir.file("chars.txt"), chars);
        kvtest::WriteFile(dir.file("glyphs.txt"), glyphs);
        const std::string n = std::to_string(face);
        ComparePeer(kCollection, dir.file("chars.txt"), {"--face", n}, "pack characters, face " + n);
        ComparePeer(kCollection, dir.file("glyphs.txt"), {"--face", n, "--by-glyph"}, "random glyphs, face " + n);
    }
    // The bare CFF: codes are CIDs.
    const std::string cff = dir.file("cjk.cff");
    std::string out, err;
    ASSERT_EQ(0, kvtest::Run({kPy, "-c",
                              "import sys; from fontTools.ttLib import TTCollection; "
                              "c = TTCollection(sys.argv[1], lazy=True); "
                              "open(sys.argv[2], 'wb').write(c.fonts[0].reader['CFF '])",
                              kCollection, cff},
                             "", &out, &err))
        << err;
    kvtest::Loaded<cPDFFontType1CLoader> bare(cff);
    ASSERT_TRUE(bare.ok) << bare.font.GetRefusal().Text();
    EXPECT_EQ(bare.font.cidKeyed, 1);
    EXPECT_EQ(bare.font.fontDicts.count, 18);
    std::string cids;
    std::set<u16> seen;
    for (int i = 0; i < 500; ++i)
        seen.insert((u16)(1 + random() % 65534));
    seen.insert(cidsOfPacks.begin(), cidsOfPacks.end());
    for (u16 cid : seen) {
        const u16 g = bare.font.MapChar(cid);
        cids += Line(cid, g, bare.font.GetGlyph(g));
    }
    kvtest::WriteFile(dir.file("cids.txt"), cids);
    ComparePeer(cff, dir.file("cids.txt"), {"--cids"}, "the bare CID-keyed CFF");
}

namespace {

// A line of text drawn by the engine and by FreeType at the same pen
// positions; the mean coverage difference per inked pixel, and the share
// of inked pixels that differ by more than a quarter.
struct LineDifference {
    double mean = 0;
    double far = 0;
    int inked = 0;
};

LineDifference DrawLine(cGlyphDataProvider* p, int face, const std::u16string& text, float size,
                        const kvtest::TempDir& dir)
{
    LineDifference result;
    cCnvFontObject font(p);
    font.SetSize(size, size);
    float w, asc, desc;
    const u16* t = (const u16*)text.c_str();
    if (!font.TextExtent(t, -1, w, asc, desc, nullptr)) {
        ADD_FAILURE() << "no extent";
        return result;
    }
    const int width = (int)std::ceil(w) + 4, height = (int)std::ceil(asc) + (int)std::ceil(desc) + 4;
    const float baseline = std::ceil(asc) + 2;
    std::vector<u8> mine((size_t)width * height, 0);
    cRasterDrawTarget8 target(mine.data(), width, height, nullptr);
    const float flip[6] = {1, 0, 0, -1, 0, 0};
    const float x0 = 2;
    EXPECT_TRUE(font.DrawText(&target, t, -1, 255, 255, x0, -baseline, 0, 0, kPixelFormat8, true, true, flip));
    // For the peer: each glyph at the sum of the advances before it, and
    // the width of the pen that draws its rim: one pixel where the outline
    // is filled on the target, one pixel of the master mask scaled down
    // where the mask is drawn.
    _typebuf<u16> glyphs;
    p->MapString(t, -1, glyphs);
    std::string listing;
    float pen = x0;
    for (i64 i = 0; i < glyphs.count; ++i) {
        GlyphEntry* g = p->GetGlyph(glyphs.data[i]);
        float rim = 0;
        if (g->pointCount > 0) {
            const bool outline = size * g->advance >= kOutlineGlyphSize ||
                                 size * (g->ascent + g->descent) >= kOutlineGlyphSize;
            rim = 1;
            if (!outline) {
                GlyphBitmap* bm = p->GetGlyphBitmap(glyphs.data[i], *g);
                if (bm) {
                    rim = size / bm->scale;
                    bm->owner->Release(bm);
                }
            }
        }
        listing += std::to_string(glyphs.data[i]) + " " + std::to_string(pen) + " " + std::to_string(rim) + "\n";
        pen += size * g->advance;
    }
    kvtest::WriteFile(dir.file("line.txt"), listing);
    std::string out, err;
    int rc = kvtest::Run({kPy, kvtest::SourceDir() + "/tests/fonts/peer_ftline.py", kCollection, std::to_string(face),
                          std::to_string(size), std::to_string(width), std::to_string(height), std::to_string(baseline),
                          dir.file("line.txt"), dir.file("line.raw")},
                         "", &out, &err);
    EXPECT_EQ(0, rc) << err;
    const std::string theirs = kvtest::ReadFile(dir.file("line.raw"));
    if (theirs.size() != mine.size()) {
        ADD_FAILURE() << "the peer drew " << theirs.size() << " pixels, not " << mine.size();
        return result;
    }
    double sum = 0;
    int far = 0;
    for (size_t i = 0; i < mine.size(); ++i) {
        const int a = mine[i], b = (u8)theirs[i];
        if (!a && !b)
            continue;
        ++result.inked;
        sum += std::abs(a - b) / 255.0;
        far += std::abs(a - b) > 64;
    }
    result.mean = result.inked ? sum / result.inked : 0;
    result.far = result.inked ? (double)far / result.inked : 0;
    return result;
}

} // namespace

TEST(CjkFonts, DrawnLinesWithinTheLatinDifference)
{
    bool ok;
    RequirePeers(ok);
    if (!ok)
        return;
    kvtest::TempDir dir;
    struct Case {
        const char* what;
        int face;
        std::u16string text;
    } cases[] = {
        {"Latin", 0, u"Installing kavrin 1.2.3 (English, Deutsch, Fran\u00E7ais) - please wait."},
        {"Korean", 1,
         u"\uC18C\uD504\uD2B8\uC6E8\uC5B4 \uAD00\uB9AC\uC790\uB97C \uC81C\uAC70\uD558\uC2DC\uACA0\uC2B5\uB2C8\uAE4C?"},
        {"Japanese", 0,
         u"\u30BD\u30D5\u30C8\u30A6\u30A7\u30A2\u30DE\u30CD\u30FC\u30B8\u30E3\u30FC\u3092\u524A\u9664\u3057\u307E\u3059\u304B\uFF1F"},
        {"Chinese", 2, u"\u786E\u5B9A\u8981\u5220\u9664\u8F6F\u4EF6\u7BA1\u7406\u5668\u5417\uFF1F"},
        {"traditional Chinese", 3, u"\u78BA\u5B9A\u8981\u79FB\u9664\u8EDF\u9AD4\u7BA1\u7406\u54E1\u55CE\uFF1F"},
    };
    // Sizes drawn from scaled master masks, and one filled as outlines.
    const float kSizes[] = {14, 20, 32, 100};
    LineDifference latin[4];
    for (const Case& c : cases) {
        kvtest::Loaded<cOTFOpenTypeGlyphsProvider> f(kCollection, (u32)c.face);
        ASSERT_TRUE(f.ok);
        for (int k = 0; k < 4; ++k) {
            const float size = kSizes[k];
            LineDifference d = DrawLine(&f.font, c.face, c.text, size, dir);
            printf("%s at %g px: %.3f per inked pixel, %.4f of %d more than a quarter off\n", c.what, size, d.mean,
                   d.far, d.inked);
            EXPECT_GT(d.inked, 10 * size) << c.what << " at " << size;
            if (c.face == 0 && c.what[0] == 'L') {
                latin[k] = d;
                continue;
            }
            // Measured: CJK strokes are thin, and edges make most of the
            // difference: 1.1 to 1.4 times Latin's mean (0.021 to 0.031 per
            // inked pixel here), and up to 2.5 times its few far pixels.
            EXPECT_LE(d.mean, 1.5 * latin[k].mean) << c.what << " at " << size << " px";
            EXPECT_LE(d.far, std::max(3 * latin[k].far, 0.01)) << c.what << " at " << size << " px";
        }
    }
}
