// The Type 1 loader on fonts built here (PFA and PFB, encrypted as the
// format says), and on the URW fonts.
#include "fonttest.h"

#include "base/bufwrapperio.h"
#include "fonts/type1/type1loader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The Type 1 cipher: each byte is XORed with the high byte of a running key, and the next key
// depends on the cipher byte just made. The key is 55665 for the eexec part and 4330 for
// charstrings. With 55665 (0xD971) a first 'x' gives 0x78 ^ 0xD9 = 0xA1.
std::string Encrypt(const std::string& plain, unsigned short key)
{
    std::string out;
    unsigned short r = key;
    for (unsigned char p : plain) {
        unsigned char c = (unsigned char)(p ^ (r >> 8));
        r = (unsigned short)((c + r) * 52845 + 22719);
        out += (char)c;
    }
    return out;
}

// Writes a charstring number in one, two or five bytes. 50 becomes the single byte 189. 600 is 492
// above 108, so it becomes 248 (1 + 247) and 236.
std::string Num(int v)
{
    std::string s;
    if (v >= -107 && v <= 107)
        s += (char)(v + 139);
    else if (v >= 108 && v <= 1131) {
        s += (char)(((v - 108) >> 8) + 247);
        s += (char)((v - 108) & 255);
    } else {
        // All remaining values take the long form: 255, then 32 bits with the high byte first.
        // -400 comes here as well and is written as FF FF FF FE 70.
        s += (char)255;
        for (int i = 3; i >= 0; --i)
            s += (char)((v >> (8 * i)) & 255);
    }
    return s;
}

// Values from 128 up select the two-byte operators, escape 12 and then o - 128: 135 would give 12
// 7.
std::string Op(int o)
{
    return o >= 128 ? std::string{(char)12, (char)(o - 128)} : std::string(1, (char)o);
}

struct Glyph {
    std::string name;
    std::string cs; // plain charstring
};

// Side bearing 50, width 600, then a move by 0, 0 and lines right 400, up 700 and left 400. The
// corners are (50,0), (450,0), (450,700) and (50,700), and closing the path returns to the start.
const std::string kSquare = Num(50) + Num(600) + Op(13) + Num(0) + Num(0) + Op(21) + Num(400) + Op(6) + Num(700) +
                            Op(7) + Num(-400) + Op(6) + Op(9) + Op(14);
// Only a width of 250 and the end of the glyph, so there is no outline.
const std::string kSpace = Num(0) + Num(250) + Op(13) + Op(14);

// A recipe for a small font. Tests change fields first and call Pfa or Pfb afterwards, since the
// bytes are built from the current fields at each call.
struct T1 {
    std::string weight = "Regular";
    std::string italic = "0";
    std::string encoding = "StandardEncoding";
    // The order here is the glyph order in the file, so A is glyph 1. The .notdef width of 500 is
    // what the loader reports as the default advance, 0.5.
    std::vector<Glyph> glyphs{{".notdef", Num(0) + Num(500) + Op(13) + Op(14)}, {"A", kSquare}, {"space", kSpace}};
    // The name of the operator that stands between a charstring's length and its binary data.
    std::string rd = "RD";
    std::string magic = "%!PS-AdobeFont-1.0: Test 001.000";
    // Length of a run of '%', which PostScript reads as a comment. It brings the clear text over
    // the 1024 bytes that sniffing asks for.
    int pad = 1100;

    std::string Clear() const
    {
        std::string t = magic + "\n/FontName /Test def\n/FontInfo 6 dict dup begin\n/FamilyName (Test Family) def\n";
        t += "/FullName (Test Full) def\n/Weight (" + weight + ") def\n/ItalicAngle " + italic + " def\n";
        t += "/UnderlinePosition -120 def\n/UnderlineThickness 60 def\nend readonly def\n";
        // The top of the box, 800, times the matrix scale of 0.001 gives the ascent of 0.8 that
        // the load test expects.
        t += "/FontBBox {-100 -200 900 800} readonly def\n/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n";
        t += "/Encoding " + encoding + " def\n";
        t += std::string(pad, '%') + "\ncurrentfile eexec\n";
        return t;
    }
    std::string Private() const
    {
        // The four x's are the lead bytes that a reader drops after decrypting; the real text
        // starts at dup.
        std::string p = "xxxxdup /Private 8 dict dup begin\n/lenIV 4 def\n/Subrs 1 array\n";
        std::string sub = Encrypt("abcd" + Num(7) + Op(6) + Op(11), 4330);
        p += "dup 0 " + std::to_string(sub.size()) + " " + rd + " " + sub + " NP\nND\n";
        p += "2 index /CharStrings " + std::to_string(glyphs.size()) + " dict dup begin\n";
        for (const Glyph& g : glyphs) {
            // The lead "abcd" matches /lenIV 4 above and is counted in the length. For kSpace that
            // is 4 + 5 = 9 bytes, so a reader has to take 9 bytes after "RD " whatever their
            // values are.
            std::string cs = Encrypt("abcd" + g.cs, 4330);
            p += "/" + g.name + " " + std::to_string(cs.size()) + " " + rd + " " + cs + " ND\n";
        }
        p += "end\nend\nmark currentfile closefile\n";
        // The charstrings are already encrypted, so they are encrypted twice, with a different key
        // each time.
        return Encrypt(p, 55665);
    }
    std::string Pfa() const { return Clear() + Private() + std::string(512, '0') + "\ncleartomark\n"; }
    std::string Pfb(int secondType = 2) const
    {
        // A PFB segment is 0x80, a type and a length of four bytes, low byte first: 1100 is
        // written as 4C 04 00 00. Type 1 is text, 2 is binary, and 3 ends the file without a
        // length.
        auto seg = [](int type, const std::string& d) {
            std::string h{(char)0x80, (char)type};
            for (int i = 0; i < 4; ++i)
                h += (char)((d.size() >> (8 * i)) & 255);
            return h + d;
        };
        return seg(1, Clear()) + seg(secondType, Private()) + seg(1, std::string(512, '0') + "\ncleartomark\n") +
               std::string{(char)0x80, (char)3};
    }
};

// bytes is declared first, so it is filled before io attaches to it and destroyed after io and
// font.
struct Mem {
    std::string bytes;
    cBufWrapperIO io;
    cPDFFontType1PSLoader font;
    bool ok;
    explicit Mem(const std::string& b) : bytes(b)
    {
        io.Attach(bytes.data(), (i64)bytes.size(), false);
        ok = font.Load(&io, false, 0);
    }
};

// Returns the single face found, or null if the format is not recognised or the list does not hold
// exactly one. The entry lies inside faces and is valid only as long as that list is.
FontFaceEntry* SniffFace(const std::string& bytes, tFontFaceList& faces, cGlyphDataProvider*& p)
{
    // Static, so the buffer and its reader are still there after the return while the caller uses
    // the result. The next call replaces both.
    static cBufWrapperIO io;
    static std::string keep;
    keep = bytes;
    io.Attach(keep.data(), (i64)keep.size(), false);
    p = cPDFFontType1PSLoader::Sniff(&io, &faces);
    return p && faces.count == 1 ? &faces.data[0] : nullptr;
}

} // namespace

TEST(Type1, PfaAndPfbLoad)
{
    T1 t;
    for (const std::string& form : {t.Pfa(), t.Pfb()}) {
        Mem m(form);
        ASSERT_TRUE(m.ok);
        cPDFFontType1PSLoader& f = m.font;
        EXPECT_EQ(f.GetFormatType(), (u32)kFontFormatType1);
        EXPECT_STREQ(f.GetPostScriptName(), "Test");
        // GetName prefers FullName; the family name shows up only when the font is sniffed.
        EXPECT_STREQ(f.GetName(), "Test Full");
        EXPECT_EQ(f.GetGlyphCount(), 3);
        EXPECT_FLOAT_EQ(f.GetAscent(), 0.8f);
        EXPECT_FLOAT_EQ(f.GetUnderlinePosition(), -0.12f);
        // Taken from the .notdef charstring, whose width is 500.
        EXPECT_FLOAT_EQ(f.defaultAdvance, 0.5f);
        EXPECT_EQ(f.subrs.count, 1);
        u16 a = f.MapChar('A');
        EXPECT_EQ(a, 1);
        GlyphEntry* g = f.GetGlyph(a);
        ASSERT_EQ(g->pointCount, 5);
        // The outline starts at the side bearing.
        EXPECT_FLOAT_EQ(g->points[0].x, 0.05f);
        EXPECT_FLOAT_EQ(g->xMin, 0.05f);
        EXPECT_FLOAT_EQ(g->xMax, 0.45f);
        EXPECT_FLOAT_EQ(g->advance, 0.6f);
        EXPECT_FLOAT_EQ(g->ascent, 0.7f);
        EXPECT_NE(g->raw, nullptr) << "the charstring stays";
        // A glyph without outline keeps its charstring's width.
        EXPECT_FLOAT_EQ(f.GetGlyph(f.MapChar(' '))->advance, 0.25f);
        // An index out of range gives glyph 0 here, where the TrueType provider gives its empty
        // glyph.
        EXPECT_EQ(f.GetGlyph(50), f.GetGlyph(0));
        EXPECT_FALSE(f.SetAdvance(0, 1));
        EXPECT_TRUE(f.SetAdvanceScaled(0, 100));
        // This reads the advance that was set, not the font's own width of 0.6, so it is 0 until
        // someone sets one.
        EXPECT_FLOAT_EQ(f.GetAdvanceByChar('A'), 0.0f);
        EXPECT_FALSE(f.Load(&m.io, false, 1));
        // The cache has one slot per glyph as long as the font is small.
        EXPECT_EQ(f.cache.slots.count, 3);
    }
}

TEST(Type1, RefusedAndDegradedForms)
{
    T1 t;
    // The encrypted part as hexadecimal text does not load.
    std::string hexPfa = t.Clear();
    for (unsigned char c : t.Private()) {
        static const char* d = "0123456789abcdef";
        hexPfa += d[c >> 4];
        hexPfa += d[c & 15];
    }
    EXPECT_FALSE(Mem(hexPfa).ok);
    // "-|" instead of RD: loads, but no outlines and nothing mapped.
    T1 dash;
    dash.rd = "-|";
    Mem d(dash.Pfa());
    EXPECT_TRUE(d.ok);
    EXPECT_TRUE(d.font.IsLoaded());
    EXPECT_EQ(d.font.MapChar('A'), 0);
    // The font counts as loaded, so a caller has to be ready for glyphs without points.
    EXPECT_EQ(d.font.GetGlyph(1)->pointCount, 0);
    // PFB: a second segment of type 1, a first segment over 8 MiB.
    EXPECT_FALSE(Mem(t.Pfb(1)).ok);
    std::string big = t.Pfb();
    // Bytes 2 to 5 hold the first segment's length, low byte first. 0x90 in byte 4 adds 0x900000,
    // which is 9 MiB and over the limit.
    big[4] = (char)0x90;
    EXPECT_FALSE(Mem(big).ok);
    T1 ft;
    ft.magic = "%!FontType1-1.0: Test";
    cGlyphDataProvider* p;
    tFontFaceList faces;
    EXPECT_EQ(SniffFace(ft.Pfa(), faces, p), nullptr) << "%!FontType1 is not recognised";
    T1 small;
    // Without the padding the clear text alone stays below 1024 bytes.
    small.pad = 0;
    EXPECT_EQ(SniffFace(small.Clear(), faces, p), nullptr) << "a PFA under 1024 bytes";
    // Charstring work stays bounded and a failing charstring only loses
    // its glyph.
    T1 bad;
    // Operator 2 is not defined in Type 1 charstrings, so decoding fails after the width of 100
    // was read. That width is dropped too, and the glyph gets the default of 0.5.
    bad.glyphs.push_back({"B", Num(0) + Num(100) + Op(13) + Op(2)});
    Mem b(bad.Pfa());
    ASSERT_TRUE(b.ok);
    GlyphEntry* g = b.font.GetGlyph(b.font.MapChar('B'));
    EXPECT_EQ(g->pointCount, 0);
    EXPECT_FLOAT_EQ(g->advance, 0.5f);
}

TEST(Type1, SniffStyles)
{
    // A weight counts as bold when it begins with "bold", with a capital or not; "SemiBold" and
    // "Demi" do not. An angle other than 0 makes the face italic, also with a fraction.
    struct Case {
        const char* weight;
        const char* italic;
        u8 bold;
        u8 it;
    } cases[] = {{"Bold", "0", 1, 0},     {"bold", "0", 1, 0}, {"Boldface", "-12", 1, 1},
                 {"SemiBold", "0", 0, 0}, {"Demi", "0", 0, 0}, {"Regular", "-12.5", 0, 1}};
    for (const Case& c : cases) {
        T1 t;
        t.weight = c.weight;
        t.italic = c.italic;
        tFontFaceList faces;
        cGlyphDataProvider* p;
        FontFaceEntry* e = SniffFace(t.Pfb(), faces, p);
        ASSERT_TRUE(e) << c.weight;
        EXPECT_STREQ(e->name.text, "Test Family");
        EXPECT_EQ(e->bold, c.bold) << c.weight;
        EXPECT_EQ(e->italic, c.it) << c.italic;
        EXPECT_EQ(e->mask.words[0], 1u);
    }
}

TEST(Type1, EncodingAndNames)
{
    T1 t;
    t.encoding = "256 array\n0 1 255 {1 index exch /.notdef put} for\ndup 65 /alpha put\ndup 66 /A put\nreadonly";
    t.glyphs.push_back({"alpha", kSquare});
    // The glyphs are now .notdef, A, space, alpha and A, numbered 0 to 4, so the second A is glyph
    // 4 and must not take over the name.
    t.glyphs.push_back({"A", kSpace}); // a second glyph for U+0041
    Mem m(t.Pfa());
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.font.MapChar(65), 3) << "code 65 is alpha";
    EXPECT_EQ(m.font.MapChar(66), 1) << "code 66 is A, the first glyph of that name";
    _typebuf<u16> out;
    const u16 text[] = {65, 0x3B1, 0};
    ASSERT_TRUE(m.font.MapString(text, -1, out));
    ASSERT_EQ(out.count, 2);
    // MapChar went through the font's encoding, where 65 is alpha. MapString looks for the glyph
    // named after U+0041 and finds A, and finds alpha for U+03B1.
    EXPECT_EQ(out.data[0], 1) << "MapString goes by glyph names";
    EXPECT_EQ(out.data[1], 3);
}

TEST(Type1, GlyphCacheSize)
{
    T1 t;
    // 297 more glyphs on top of the three defaults make 300, enough to show that the cache stops
    // at 256 slots.
    for (int i = 0; i < 297; ++i)
        t.glyphs.push_back({"g" + std::to_string(i), kSpace});
    Mem m(t.Pfa());
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.font.GetGlyphCount(), 300);
    EXPECT_EQ(m.font.cache.slots.count, 256);
}

TEST(Type1, NotdefFirstAndUrwFont)
{
    T1 t;
    // .notdef comes second in this file. Moving it to the front makes A glyph 1, which keeps 0
    // free to mean an unmapped code.
    t.glyphs = {{"A", kSquare}, {".notdef", kSpace}};
    Mem m(t.Pfa());
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.font.MapChar('A'), 1) << ".notdef is moved to glyph 0";
    EXPECT_EQ(m.font.GetGlyph(0)->pointCount, 0);

    const char* path = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
    KV_REQUIRE_FILE(path);
    kvtest::Loaded<cPDFFontType1PSLoader> f(path);
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.font.GetGlyphCount(), 855);
    GlyphEntry* a = f.font.GetGlyph(f.font.MapChar('A'));
    EXPECT_GT(a->pointCount, 10);
    EXPECT_NEAR(a->advance, 0.667f, 1e-6);
    EXPECT_NEAR(f.font.GetGlyph(f.font.MapChar(' '))->advance, 0.278f, 1e-6);
    EXPECT_GT(f.font.GetGlyph(f.font.MapChar(0xC5))->pointCount, a->pointCount)
        << "Aring through seac or its own outline";
}
