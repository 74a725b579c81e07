// The VRKF provider on faces built byte by byte, and the sniff chain.
#include "fonttest.h"

#include "base/bufwrapperio.h"
#include "fonts/cnvfont.h"
#include "fonts/vrkf/customglyphs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Low byte first, as VRKF stores its numbers: 0x0141 is written as 41 01.
void Put16(std::string& s, unsigned v)
{
    s += (char)(v & 255);
    s += (char)(v >> 8);
}

void Put32(std::string& s, unsigned v)
{
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// Copies the bit pattern, because a conversion to unsigned would lose the fraction and the sign.
void PutF(std::string& s, float f)
{
    unsigned u;
    memcpy(&u, &f, 4);
    Put32(s, u);
}

// Glyphs for consecutive codes: entry i belongs to the code first + i.
struct Run {
    unsigned first;
    std::vector<std::string> glyphs;
};

// A VRKF face: glyph 0, then the runs; scale 100 steps per em, origin
// (-0.5, -0.25).
std::string Face(const std::string& name, unsigned style, const std::string& glyph0, const std::vector<Run>& runs,
                 int indexSize = -1)
{
    // Holds glyph 0's size, then for each run its first code, its glyph count and the size of each
    // glyph. For a two-byte glyph 0 and one triangle at 0x41 it is 2, 0x41, 1, 8.
    std::vector<unsigned> index{(unsigned)glyph0.size()};
    std::string data = glyph0;
    // Counts the run glyphs only. Glyph 0 is left out of the header, so a face written with 2 here
    // reports a glyph count of 3.
    unsigned g = 0;
    for (const Run& r : runs) {
        index.push_back(r.first);
        index.push_back((unsigned)r.glyphs.size());
        for (const std::string& d : r.glyphs) {
            index.push_back((unsigned)d.size());
            data += d;
            ++g;
        }
    }
    std::string s("VRKF");
    std::string n = name;
    // The name field is 32 bytes: shorter names are padded with zeros, and a name of exactly 32
    // has no terminator.
    n.resize(32, '\0');
    s += n;
    Put32(s, 0x44332211);
    Put32(s, 0x88776655); // mask word 1
    Put32(s, 0x04030201);
    Put32(s, 0x08070605); // mask word 0
    PutF(s, 100);
    PutF(s, 100);
    PutF(s, -0.5f);
    PutF(s, -0.25f);
    PutF(s, 0.9f);
    PutF(s, 0.2f);
    // The index size is in bytes, two for each entry. A test passes indexSize to write a false
    // one.
    Put32(s, indexSize >= 0 ? (unsigned)indexSize : (unsigned)index.size() * 2);
    // Lands at byte 80 of the file: 4 for the tag, 32 for the name, 16 for the mask, 24 for six
    // floats and 4 for the index size. A test that patches the count relies on this offset.
    Put16(s, g);
    s += (char)style;
    for (unsigned w : index)
        Put16(s, w);
    return s + data;
}

// Takes ints so that values over 127 can be written without a cast at each one.
std::string Bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int v : b)
        s += (char)v;
    return s;
}

// The example glyph: advance 0x40, three points.
const std::string kTriangle = Bytes({0x40, 0x03, 0x9C, 0x05, 0x10, 0x20, 0x30, 0x40});

// bytes comes first so that it exists before io attaches to it and outlives both io and font.
struct Mem {
    std::string bytes;
    cBufWrapperIO io;
    cCustomGlyphsProvider font;
    bool ok;
    Mem(const std::string& b, bool detached = false) : bytes(b)
    {
        io.Attach(bytes.data(), (i64)bytes.size(), false);
        ok = font.Load(&io, detached, 0);
    }
};

} // namespace

TEST(Vrkf, DecodesTheExampleGlyph)
{
    // The same results must come out whether or not the provider is loaded detached.
    for (bool detached : {false, true}) {
        Mem m(Face("Test", 0, Bytes({0x20, 0x00}), {{0x41, {kTriangle, Bytes({0x30, 0x00})}}}), detached);
        ASSERT_TRUE(m.ok);
        EXPECT_EQ(m.font.GetGlyphCount(), 3);
        EXPECT_EQ(m.font.MapChar(0x41), 1);
        EXPECT_EQ(m.font.MapChar(0x42), 2);
        EXPECT_EQ(m.font.MapChar(0x43), 0);
        GlyphEntry* e = m.font.GetGlyph(1);
        // The flags 9C 05 are read low nibble first: C, 9, 5. The low bits give the kind of point,
        // 8 announces a new x and 4 a new y. C moves to (0x10, 0x20), 9 draws a line with x = 0x30
        // and the old y, and 5 draws one with y = 0x40 and the old x.
        ASSERT_EQ(e->pointCount, 3);
        // 0x40 is 64 steps, and 100 steps make one em. The origin is not added to an advance.
        EXPECT_FLOAT_EQ(e->advance, 0.64f);
        EXPECT_EQ(kvtest::Types(e), "122");
        EXPECT_NEAR(e->points[0].x, 0x10 / 100.0f - 0.5f, 1e-6);
        EXPECT_NEAR(e->points[0].y, 0x20 / 100.0f - 0.25f, 1e-6);
        EXPECT_NEAR(e->points[1].x, 0x30 / 100.0f - 0.5f, 1e-6);
        EXPECT_NEAR(e->points[1].y, 0x20 / 100.0f - 0.25f, 1e-6);
        EXPECT_NEAR(e->points[2].y, 0x40 / 100.0f - 0.25f, 1e-6);
        // The smallest x is 16 / 100 - 0.5 = -0.34.
        EXPECT_FLOAT_EQ(e->xMin, -0.34f);
        EXPECT_NEAR(e->xMax, -0.02f, 1e-6);
        EXPECT_FLOAT_EQ(e->ascent, 0.39f);
        // The lowest point is 32 / 100 - 0.25 = 0.07, above the baseline, so the descent stays at
        // 0 and does not turn negative.
        EXPECT_FLOAT_EQ(e->descent, 0.0f);
        EXPECT_EQ(e->raw, nullptr);
        // The last glyph of the file, no points: its advance only.
        GlyphEntry* last = m.font.GetGlyph(2);
        EXPECT_EQ(last->pointCount, 0);
        EXPECT_FLOAT_EQ(last->advance, 0.48f);
        EXPECT_EQ(last->xMin, 0.0f);
        EXPECT_EQ(last->xMax, 0.0f);
        EXPECT_EQ(m.font.GetGlyph(3), &m.font.emptyGlyph);
        EXPECT_FLOAT_EQ(m.font.GetAscent(), 0.9f);
        EXPECT_FLOAT_EQ(m.font.GetDescent(), 0.2f);
        // A coordinate is one byte, so the furthest x is 255 steps: 2.55 em from the origin.
        EXPECT_FLOAT_EQ(m.font.boxXMax, -0.5f + 2.55f);
        EXPECT_STREQ(m.font.GetName(), "Test");
        EXPECT_STREQ(m.font.GetFullName(), "Test") << "no full name: the family";
    }
}

TEST(Vrkf, RepeatedCoordinatesAndShortData)
{
    // 0xE (new x, new y, quadratic) then 0x1 (line, both repeated).
    Mem m(Face("T", 0, Bytes({0, 0}),
               {{0x30, {Bytes({0x10, 0x02, 0x1E, 0x22, 0x33}), Bytes({0x10, 0x02, 0x1E, 0x22}), Bytes({0x10})}}}));
    ASSERT_TRUE(m.ok);
    GlyphEntry* e = m.font.GetGlyph(1);
    ASSERT_EQ(e->pointCount, 2);
    // The flag byte 1E is E, then 1: a curve point with new x and y, then a line that repeats
    // both. The two points coincide.
    EXPECT_EQ(kvtest::Types(e), "32");
    EXPECT_NEAR(e->points[1].x, e->points[0].x, 1e-6);
    EXPECT_NEAR(e->points[1].y, e->points[0].y, 1e-6);
    // A coordinate byte missing, and a glyph shorter than 2 bytes: no
    // outline, the set advance (0), not decoded again.
    for (u16 g : {2, 3}) {
        GlyphEntry* bad = m.font.GetGlyph((u16)g);
        EXPECT_EQ(bad->pointCount, 0) << g;
        // The stored 0x10 would have been 0.16. A glyph that fails to decode does not keep it.
        EXPECT_EQ(bad->advance, 0.0f) << g;
    }
}

TEST(Vrkf, HeaderAndIndexChecks)
{
    std::string good = Face("T", 0, Bytes({0, 0}), {{0x41, {kTriangle}}});
    // 3 bytes are no whole number of two-byte index entries, and 131073 is one more than 131072.
    // Both are refused while sniffing, before a provider is handed out.
    std::string s3 = Face("T", 0, Bytes({0, 0}), {{0x41, {kTriangle}}}, 3);
    std::string big = Face("T", 0, Bytes({0, 0}), {{0x41, {kTriangle}}}, 131073);
    for (const std::string* f : {&s3, &big}) {
        cBufWrapperIO io;
        io.Attach(f->data(), (i64)f->size(), false);
        EXPECT_EQ(cCustomGlyphsProvider::Sniff(&io, nullptr), nullptr);
        EXPECT_EQ(SniffFontFormat(&io, nullptr), nullptr);
    }
    // A run that numbers more glyphs than the header's count.
    std::string tooMany = good;
    // Byte 80 is the low byte of the glyph count, so the header now says 0 while the index still
    // lists one glyph.
    tooMany[80] = 0;
    Mem m(tooMany);
    EXPECT_FALSE(m.ok);
    EXPECT_FALSE(m.font.IsLoaded());
    // 60 bytes end inside the header, which is 83 bytes long.
    Mem shortFile(good.substr(0, 60));
    EXPECT_FALSE(shortFile.ok);
    cCustomGlyphsProvider p;
    cBufWrapperIO io;
    io.Attach(good.data(), (i64)good.size(), false);
    EXPECT_FALSE(p.Load(&io, false, 1));
    EXPECT_FALSE(p.Load(nullptr, false, 0));
}

TEST(Vrkf, SniffFillsTheFaceEntry)
{
    // 32 letters fill the name field completely, so the reader has to add the terminator itself.
    // Style 3 sets bold and italic together.
    std::string f = Face(std::string(32, 'N'), 3, Bytes({0, 0}), {{0x41, {kTriangle}}});
    cBufWrapperIO io;
    io.Attach(f.data(), (i64)f.size(), false);
    tFontFaceList faces;
    cGlyphDataProvider* p = SniffFontFormat(&io, &faces);
    ASSERT_TRUE(p);
    ASSERT_EQ(faces.count, 1);
    EXPECT_EQ(std::string(faces.data[0].name.text), std::string(32, 'N'));
    // The eight mask bytes 01 to 08 form one 64-bit word, low byte first. The file stores word 1
    // before word 0.
    EXPECT_EQ(faces.data[0].mask.words[0], 0x0807060504030201ull);
    EXPECT_EQ(faces.data[0].mask.words[1], 0x8877665544332211ull);
    EXPECT_EQ(faces.data[0].bold, 1);
    EXPECT_EQ(faces.data[0].italic, 1);
    EXPECT_EQ(p->GetFormatType(), (u32)kFontFormatVRKF);
}

TEST(Vrkf, Advances)
{
    Mem m(Face("T", 0, Bytes({0x20, 0}), {{0x41, {kTriangle, kTriangle}}}));
    ASSERT_TRUE(m.ok);
    EXPECT_FALSE(m.font.SetAdvance(0, 0.5f));
    EXPECT_TRUE(m.font.SetAdvanceScaled(0, 0.5f));
    // The code is mapped, so the answer is 0 and not the -1 that an unmapped code gets further
    // down.
    EXPECT_FLOAT_EQ(m.font.GetAdvanceByChar(0x41), 0.0f) << "no set advance yet";
    EXPECT_TRUE(m.font.SetAdvanceByChar(0x41, 0.7f));
    EXPECT_FLOAT_EQ(m.font.GetAdvanceByChar(0x41), 0.7f);
    // A set advance wins over the 0.64 stored with the glyph.
    EXPECT_FLOAT_EQ(m.font.GetGlyph(1)->advance, 0.7f);
    EXPECT_FLOAT_EQ(m.font.GetAdvanceByChar(0x50), -1.0f);
    m.font.SetDefaultAdvance(0.3f);
    // The default also replaces the stored width when the glyph has no advance of its own. Glyph 0
    // keeps the 0.5 set above.
    EXPECT_FLOAT_EQ(m.font.GetGlyph(2)->advance, 0.3f);
    EXPECT_FLOAT_EQ(m.font.GetGlyph(0)->advance, 0.5f);
    _typebuf<u16> out;
    const u16 text[] = {0x41, 0x42, 0x43, 0};
    ASSERT_TRUE(m.font.MapString(text, 2, out));
    ASSERT_EQ(out.count, 2);
    ASSERT_TRUE(m.font.MapString(text, -1, out));
    ASSERT_EQ(out.count, 3);
    EXPECT_EQ(out.data[2], 0);
    EXPECT_FALSE(m.font.MapString(text, 0, out));
}

TEST(Vrkf, FallbackBorrowsOnlyMissingCodes)
{
    // Codes 0x41 to 0x44 become glyphs 1 to 4 and 0x60 becomes glyph 5. It is declared before bold
    // and so destroyed after it, since bold borrows its glyphs.
    Mem regular(
        Face("R", 0, Bytes({0, 0}), {{0x41, {kTriangle, kTriangle, kTriangle, kTriangle}}, {0x60, {kTriangle}}}));
    Mem bold(Face("R", 1, Bytes({0, 0}), {{0x42, {Bytes({0x11, 0})}}}));
    ASSERT_TRUE(regular.ok && bold.ok);
    EXPECT_FALSE(bold.font.SetFallback(nullptr));
    ASSERT_TRUE(bold.font.SetFallback(&regular.font));
    // Borrowing does not change the count. Borrowed glyphs get numbers from 2 up, behind the
    // font's own, so the two kinds cannot be confused.
    EXPECT_EQ(bold.font.GetGlyphCount(), 2);
    EXPECT_EQ(bold.font.MapChar(0x42), 1) << "own glyph wins";
    u16 a = bold.font.MapChar(0x41), c = bold.font.MapChar(0x43), b60 = bold.font.MapChar(0x60);
    EXPECT_GE(a, 2);
    EXPECT_GE(c, 2);
    EXPECT_GE(b60, 2);
    // The addresses are compared: a borrowed glyph is the fallback font's own entry, not a copy.
    EXPECT_EQ(bold.font.GetGlyph(a), regular.font.GetGlyph(1));
    EXPECT_EQ(bold.font.GetGlyph(c), regular.font.GetGlyph(3));
    EXPECT_EQ(bold.font.GetGlyph(b60), regular.font.GetGlyph(5));
    EXPECT_EQ(bold.font.MapChar(0x50), 0);
    // 0x11 is 17 steps, 0.17 em, which shows that 0x42 is drawn with bold's own glyph.
    EXPECT_FLOAT_EQ(bold.font.GetGlyph(1)->advance, 0.17f);
}

TEST(Vrkf, OverlappingContoursStaySolidInBothDrawingPaths)
{
    // Two rectangles wound the same way, overlapping in the middle (grid
    // steps of 1/100 em from -0.5, -0.25): x 0.0-0.6 and 0.4-1.0, y 0-1.
    auto rect = [](int x0, int x1) {
        std::string pts;
        const int y0 = 25, y1 = 125;
        // The fifth point returns to the first corner. 25 steps are y = 0 and 125 steps are y = 1,
        // once the origin of -0.25 is added.
        int xs[5] = {x0, x1, x1, x0, x0}, ys[5] = {y0, y0, y1, y1, y0};
        for (int i = 0; i < 5; ++i) {
            pts += (char)xs[i];
            pts += (char)ys[i];
        }
        return pts;
    };
    // 10 points: a move and four lines, twice; every point gives x and y
    // (nibble 0xC: move, 0xD: line; point 5 starts the second contour).
    std::string glyph = Bytes({100, 10, 0xDC, 0xDD, 0xCD, 0xDD, 0xDD});
    glyph += rect(50, 110) + rect(90, 150);
    Mem m(Face("T", 0, Bytes({0, 0}), {{0x41, {glyph}}}));
    ASSERT_TRUE(m.ok);
    GlyphEntry* e = m.font.GetGlyph(1);
    ASSERT_EQ(e->pointCount, 10);
    ASSERT_EQ(kvtest::Types(e), "1222212222");
    // Negates y, since glyph coordinates grow upwards and pixel rows grow downwards.
    const float flip[6] = {1, 0, 0, -1, 0, 0};
    // One small and one large size, so that both ways of drawing a glyph are used.
    for (float size : {20.0f, 100.0f}) {
        cCnvFontObject font(&m.font);
        font.SetSize(size, size);
        const int W = 120, H = 120;
        std::vector<u8> px(W * H, 255);
        cRasterDrawTarget8 t(px.data(), W, H, nullptr);
        u16 g = 1;
        // The flip also applies to the position, so y = -(size + 5) puts the baseline on row size
        // + 5, which leaves five rows free above the glyph.
        ASSERT_TRUE(font.DrawGlyphs(&t, &g, 1, 0, 0, 2, -(size + 5), 0, 255, kPixelFormat8, true, true, flip));
        // The overlap lies at x 0.4-0.6 em, y 0.25-0.75 em.
        int x = 2 + (int)(0.5f * size), y = (int)(size + 5 - 0.5f * size);
        // The background is 255 and the text colour 0, so a low value means ink. At 20 px the
        // sample is pixel (12, 15). Filling by the even-odd rule would leave a hole there.
        EXPECT_LT(px[(size_t)y * W + x], 64) << "overlap filled at " << size << " px";
    }
}
