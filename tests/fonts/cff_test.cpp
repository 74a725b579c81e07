// The CFF loader on CFF data built byte by byte, and OpenType-CFF and bare
// CFF on the URW fonts.
#include "fonttest.h"

#include "base/bufwrapperio.h"
#include "fonts/cff/cffloader.h"
#include "fonts/sfnt/otfcff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds small CFF fonts in memory and checks how the loader reads, maps or refuses them. Spec and
// CidSpec describe a font, Build and BuildCid turn them into bytes through the encoders Index,
// Int, Op and Cs, and Mem loads those bytes at once, leaving the outcome in ok and the loader in
// font. Most cases change one part of a default spec, so a failure points at one rule. The
// builders rely on operands of fixed size, because a Top DICT holds offsets that depend on its own
// length. The OpenType tests read font files instead.
std::string Index(const std::vector<std::string>& items)
{
    std::string s;
    s += (char)(items.size() >> 8);
    s += (char)(items.size() & 255);
    // An empty INDEX is its two count bytes alone, with no offset size, offsets or data.
    if (items.empty())
        return s;
    // Offsets take four bytes whatever their value, so the length of an INDEX depends only on the
    // number and sizes of its items.
    s += (char)4;
    // Offsets count from the byte before the data, so the first is 1. Items of 3 and 5 bytes give
    // 1, 4 and 9: one offset more than there are items, the last marking the end.
    unsigned off = 1;
    auto put = [&](unsigned v) {
        for (int i = 3; i >= 0; --i)
            s += (char)((v >> (8 * i)) & 255);
    };
    put(off);
    for (const std::string& it : items) {
        off += (unsigned)it.size();
        put(off);
    }
    for (const std::string& it : items)
        s += it;
    return s;
}

// Writes a DICT integer in its five-byte form, 29 and then the value high byte first, even where a
// shorter form exists. Int(0) and Int(70000) are equally long, which lets the builders measure a
// draft with zero offsets. In a charstring 29 is an operator, so Cs writes numbers its own way.
std::string Int(int v)
{
    std::string s(1, (char)29);
    for (int i = 3; i >= 0; --i)
        s += (char)((v >> (8 * i)) & 255);
    return s;
}

// Values from 128 up stand for escaped operators: Op(128 + 7) gives the bytes 12 7, FontMatrix,
// while Op(17) is the single byte 17, CharStrings.
std::string Op(int o)
{
    return o >= 128 ? std::string{(char)12, (char)(o - 128)} : std::string(1, (char)o);
}

// Charstring numbers and operators (Type 2).
std::string Cs(std::initializer_list<int> tokens)
{
    std::string s;
    for (int t : tokens) {
        // Operators are passed as their code plus 1000, so 1021 is operator 21, rmoveto, and
        // operands must stay below 1000. Negative operands are fine.
        if (t >= 1000) {
            s += Op(t - 1000);
        } else {
            // Operand 28 carries 16 bits in two's complement: -107 becomes 28, 0xFF, 0x95.
            s += (char)28;
            s += (char)((t >> 8) & 255);
            s += (char)(t & 255);
        }
    }
    return s;
}
const int kEndchar = 1014, kRmoveto = 1021, kRlineto = 1005, kHlineto = 1006;

// Input to Build. The defaults give a font that loads, with three glyphs: 0 and 2 draw nothing,
// and 1 is a triangle through (0, 0), (500, 0) and (500, 700). An empty charset or encoding, or a
// zero fullNameSid, leaves its entry out of the Top DICT.
struct Spec {
    std::vector<std::string> names{"TestFont"};
    std::vector<std::string> strings;
    std::vector<std::string> charstrings{
        Cs({kEndchar}), Cs({0, 0, kRmoveto, 500, kHlineto, 0, 700, kRlineto, kEndchar}), Cs({kEndchar})};
    // Raw bytes put after all other Top DICT entries, so a case can add an operator or end on
    // stray operands.
    std::string topExtra;
    bool privateDict = true;
    // Wins over privateDict: the Private entry is then written with size 0 and offset 0.
    bool privateZero = false;
    int subrs = 0;
    // One SID for each glyph from 1 on; glyph 0 is never listed. SIDs below 391 are the standard
    // strings, so 391 names the first entry of strings.
    std::vector<int> charsetSids; // format 0
    std::string encoding;         // raw bytes
    int fullNameSid = 0;
    std::string privateExtra;
};

// Writes header, Name INDEX, Top DICT, String INDEX, global subroutines, CharStrings, Private
// DICT, local subroutines, charset and encoding, in that order. The Top DICT is made twice, first
// with zero offsets to learn its length and then with the real ones. A new part must go into both
// the offset sums and the final concatenation, in the same place.
std::string Build(const Spec& sp)
{
    std::string header("\x01\x00\x04\x04", 4);
    std::string names = Index(sp.names);
    std::string strings = Index(sp.strings);
    std::string gsubrs = Index({});
    std::string chars = Index(sp.charstrings);
    std::vector<std::string> subrList(sp.subrs, Cs({1011 /* return */}));
    std::string localSubrs = sp.subrs ? Index(subrList) : "";
    std::string privBody = sp.privateExtra + (sp.subrs ? std::string() : std::string());
    // The Private DICT has fixed-size operands, so its size is known first.
    const size_t privSize = privBody.size() + (sp.subrs ? 6 : 0);
    std::string charset;
    if (!sp.charsetSids.empty()) {
        charset += (char)0;
        for (int sid : sp.charsetSids) {
            charset += (char)(sid >> 8);
            charset += (char)(sid & 255);
        }
    }
    auto top = [&](size_t charsOff, size_t privOff, size_t charsetOff, size_t encOff) {
        std::string t = Int(-200) + Int(-200) + Int(1000) + Int(800);
        t = Int(0) + Int(-200) + Int(1000) + Int(800) + Op(5);
        t += Int((int)charsOff) + Op(17);
        if (sp.privateZero)
            t += Int(0) + Int(0) + Op(18);
        else if (sp.privateDict)
            t += Int((int)privSize) + Int((int)privOff) + Op(18);
        if (!charset.empty())
            t += Int((int)charsetOff) + Op(15);
        if (!sp.encoding.empty())
            t += Int((int)encOff) + Op(16);
        if (sp.fullNameSid)
            t += Int(sp.fullNameSid) + Op(2);
        return t + sp.topExtra;
    };
    const size_t topLen = Index({top(0, 0, 0, 0)}).size();
    // For the default Spec this is 4 + 19 + 49 + 2 + 2, so CharStrings start at byte 76.
    const size_t charsOff = header.size() + names.size() + topLen + strings.size() + gsubrs.size();
    const size_t privOff = charsOff + chars.size();
    const size_t subrsOff = privOff + privSize;
    const size_t charsetOff = subrsOff + localSubrs.size();
    const size_t encOff = charsetOff + charset.size();
    std::string priv = privBody;
    // Subrs counts from the start of the Private DICT and its INDEX follows directly, so the
    // offset equals privSize. Operand and operator are the 6 bytes already counted there.
    if (sp.subrs)
        priv += Int((int)privSize) + Op(19);
    std::string out = header + names + Index({top(charsOff, privOff, charsetOff, encOff)}) + strings + gsubrs + chars;
    // Zero bytes of the same length take the place of an unreferenced Private DICT, so the offsets
    // worked out from its size still hold.
    if (sp.privateDict && !sp.privateZero)
        out += priv;
    else
        out += std::string(priv.size(), '\0');
    return out + localSubrs + charset + sp.encoding;
}

// Holds a font together with the bytes it was loaded from. The input is copied into bytes, which
// is declared before io and font and so destroyed after them; a Mem made from a temporary string
// keeps its data. A failed load shows only in ok, which tests check before using the glyphs.
struct Mem {
    std::string bytes;
    cBufWrapperIO io;
    cPDFFontType1CLoader font;
    bool ok;
    explicit Mem(const std::string& b) : bytes(b)
    {
        io.Attach(bytes.data(), (i64)bytes.size(), false);
        ok = font.Load(&io, false, 0);
    }
};

// A CID-keyed font: glyph 0 and two glyphs that draw local subroutine 0
// of their font dict (each dict's subroutine draws another rectangle);
// glyph 2 gives a width operand. Charset format 0 with the CIDs given.
// Numbers are written with operand 28 (signed in charstrings), so the
// subroutine number -107 and the width -1750 test how it is read.
struct CidFd {
    int width = 0, height = 0; // the rectangle its subroutine 0 draws
    int defaultWidth = 0, nominalWidth = 0;
    bool privateDict = true;
    std::string matrix;      // a FontMatrix operator, or none
    int subrPadding = 0;     // extra bytes in the subroutine
    // Only the offset is redirected; this dict's own Private DICT is still written, so nothing
    // after it moves.
    int sharePrivateOf = -1; // point at another dict's Private DICT
};

CidFd Fd(int w, int h, int defaultWidth, int nominalWidth)
{
    CidFd fd;
    fd.width = w;
    fd.height = h;
    fd.defaultWidth = defaultWidth;
    fd.nominalWidth = nominalWidth;
    return fd;
}

// Input to BuildCid. By default glyph 1 uses dict 0 and glyph 2 uses dict 1, where the nominal
// width 2050 and the charstring's -1750 make 300 units, an advance of 0.3 em.
struct CidSpec {
    std::vector<CidFd> fds{Fd(500, 700, 600, 0), Fd(300, 900, 400, 2050)};
    std::vector<int> cids{100, 200};
    // Format 3: a two-byte range count, then for each range a two-byte first glyph and a one-byte
    // dict number, then a two-byte sentinel equal to the glyph count, here 3.
    std::string fdSelect = std::string{(char)3, 0, 2, 0, 0, 0, 0, 2, 1, 0, 3}; // 0-1: dict 0, 2: dict 1
    std::string topMatrix;
    bool fdArray = true;
    int fdCount = -1;       // FDArray count as written (-1: the dicts' count)
    std::string charsetRaw; // replaces the format-0 charset
};

// Measures before writing, as Build does, but one level deeper: the font dicts in FDArray hold
// offsets of Private DICTs that lie behind the array itself. After CharStrings come charset,
// FDSelect, FDArray and then each Private DICT followed by its subroutine INDEX.
std::string BuildCid(const CidSpec& sp)
{
    const int kCallsubr = 1010, kReturn = 1011;
    std::string header("\x01\x00\x04\x04", 4);
    std::string names = Index({"Kv-CID"});
    // These get SIDs 391 and 392, which the ROS entry below names as registry and ordering.
    std::string strings = Index({"Adobe", "Identity"});
    std::string gsubrs = Index({});
    // With so few subroutines the bias is 107, so operand -107 calls number 0. In glyph 2 the
    // -1750 stays on the stack until the subroutine's rmoveto, which takes two operands and finds
    // three; the extra one is the width.
    std::string chars = Index(
        {Cs({kEndchar}), Cs({-107, kCallsubr, kEndchar}), Cs({-1750, -107, kCallsubr, kEndchar})});
    std::string charset = sp.charsetRaw;
    if (charset.empty()) {
        charset += (char)0;
        for (int c : sp.cids) {
            charset += (char)(c >> 8);
            charset += (char)(c & 255);
        }
    }
    // Each Private DICT: widths and Subrs (fixed size), then its INDEX.
    std::vector<std::string> privs, subrs;
    for (const CidFd& fd : sp.fds) {
        // Bytes after the return are never run.
        std::string body = Cs({0, 0, kRmoveto, fd.width, kHlineto, 0, fd.height, kRlineto}) + Cs({kReturn}) +
                           std::string((size_t)fd.subrPadding, 'x');
        subrs.push_back(Index({body}));
        privs.push_back(Int(fd.defaultWidth) + Op(20) + Int(fd.nominalWidth) + Op(21));
    }
    // Three five-byte operands and three one-byte operators, for defaultWidthX, nominalWidthX and
    // Subrs: 18 bytes in every dict.
    const size_t privSize = Int(0).size() * 3 + 3;
    auto top = [&](size_t charsOff, size_t charsetOff, size_t selOff, size_t arrayOff) {
        // Operator 12 30 is ROS, which marks the font as CID-keyed and has to come first in the
        // Top DICT. Further down, 12 37 is FDSelect and 12 36 is FDArray.
        std::string t = Int(391) + Int(392) + Int(0) + Op(128 + 30) + sp.topMatrix;
        t += Int(0) + Int(-200) + Int(1000) + Int(800) + Op(5);
        t += Int((int)charsOff) + Op(17) + Int((int)charsetOff) + Op(15);
        if (!sp.fdSelect.empty())
            t += Int((int)selOff) + Op(128 + 37);
        if (sp.fdArray)
            t += Int((int)arrayOff) + Op(128 + 36);
        return t;
    };
    auto fontDict = [&](size_t i, size_t privOff) {
        std::string t = sp.fds[i].matrix;
        if (sp.fds[i].privateDict)
            t += Int((int)privSize) + Int((int)privOff) + Op(18);
        return t;
    };
    const size_t topLen = Index({top(0, 0, 0, 0)}).size();
    const size_t charsOff = header.size() + names.size() + topLen + strings.size() + gsubrs.size();
    const size_t charsetOff = charsOff + chars.size();
    const size_t selOff = charsetOff + charset.size();
    const size_t arrayOff = selOff + sp.fdSelect.size();
    // A draft with zero offsets, made only to learn how long FDArray will be; the first Private
    // DICT starts right behind it.
    std::vector<std::string> dicts;
    for (size_t i = 0; i < sp.fds.size(); ++i)
        dicts.push_back(fontDict(i, 0));
    size_t at = arrayOff + Index(dicts).size();
    std::vector<size_t> privOffs;
    std::string tail;
    for (size_t i = 0; i < sp.fds.size(); ++i) {
        privOffs.push_back(at);
        // Subrs counts from the Private DICT's start.
        std::string priv = privs[i] + Int((int)privSize) + Op(19);
        tail += priv + subrs[i];
        at += priv.size() + subrs[i].size();
    }
    dicts.clear();
    for (size_t i = 0; i < sp.fds.size(); ++i) {
        const int share = sp.fds[i].sharePrivateOf;
        dicts.push_back(fontDict(i, privOffs[share >= 0 ? (size_t)share : i]));
    }
    std::string array = Index(dicts);
    // Only the two count bytes change. The offsets and dicts stay as written, so the array
    // contradicts its own count.
    if (sp.fdCount >= 0) {
        array[0] = (char)(sp.fdCount >> 8);
        array[1] = (char)(sp.fdCount & 255);
    }
    return header + names + Index({top(charsOff, charsetOff, selOff, arrayOff)}) + strings + gsubrs + chars + charset +
           sp.fdSelect + array + tail;
}

} // namespace

TEST(Cff, BuiltFontLoads)
{
    Mem m(Build(Spec()));
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.font.GetGlyphCount(), 3);
    EXPECT_EQ(m.font.GetFormatType(), (u32)kFontFormatCFF);
    EXPECT_STREQ(m.font.GetPostScriptName(), "TestFont");
    EXPECT_FLOAT_EQ(m.font.defaultAdvance, 0.5f) << "FontBBox 0 -200 1000 800";
    EXPECT_FLOAT_EQ(m.font.GetAscent(), 0.8f);
    // Descent is a positive distance below the baseline: 200 of 1000 units.
    EXPECT_FLOAT_EQ(m.font.GetDescent(), 0.2f);
    // The result is not held to the glyph count: 0x42 is far beyond three glyphs, and GetGlyph
    // answers such numbers with record 0.
    EXPECT_EQ(m.font.MapChar(0x41), 0x42) << "no charset: c + 1";
    EXPECT_EQ(m.font.MapChar(0), 0);
    GlyphEntry* g = m.font.GetGlyph(1);
    EXPECT_EQ(kvtest::Types(g), "1222") << "move, two lines and the closing line";
    EXPECT_FLOAT_EQ(g->xMax, 0.5f);
    EXPECT_FLOAT_EQ(g->ascent, 0.7f);
    GlyphEntry* space = m.font.GetGlyph(2);
    EXPECT_EQ(space->pointCount, 0);
    EXPECT_FLOAT_EQ(space->advance, 0.5f) << "the default advance";
    EXPECT_EQ(m.font.GetGlyph(7), m.font.GetGlyph(0)) << "beyond the count: record 0";
    // Glyph 0 takes an advance in font units but not one set by number.
    EXPECT_FALSE(m.font.SetAdvance(0, 1));
    EXPECT_TRUE(m.font.SetAdvanceScaled(0, 250));
    EXPECT_EQ(m.font.cache.slots.count, 3);
}

// Each case bends one part of a Spec that would otherwise load, and says whether the loader still
// accepts it. IsLoaded must agree with what Load returned.
TEST(Cff, DictAndIndexRules)
{
    struct Case {
        const char* what;
        Spec spec;
        bool loads;
    };
    std::vector<Case> cases;
    Spec two;
    two.names = {"A", "B"};
    cases.push_back({"two fonts in the Name INDEX", two, false});
    Spec noPrivate;
    noPrivate.privateDict = false;
    cases.push_back({"no Private DICT", noPrivate, true});
    Spec zero;
    zero.privateZero = true;
    cases.push_back({"Private of size 0", zero, true});
    Spec matrix5;
    matrix5.topExtra = Int(1) + Int(0) + Int(0) + Int(1) + Int(0) + Op(128 + 7);
    cases.push_back({"FontMatrix with 5 operands", matrix5, false});
    Spec ros;
    ros.strings = {"Adobe", "Identity"};
    ros.topExtra = Int(391) + Int(392) + Int(0) + Op(128 + 30);
    cases.push_back({"CID-keyed (ROS) without FDArray", ros, false});
    Spec reserved;
    reserved.topExtra = Int(1) + Op(22);
    cases.push_back({"reserved operator 22", reserved, false});
    Spec leftover;
    leftover.topExtra = Int(1);
    cases.push_back({"operands left at the end", leftover, false});
    Spec badRange;
    // Format 1 with one range: first code 250 and 10 more after it, which would run to code 260.
    badRange.encoding = std::string{(char)1, (char)1, (char)250, (char)10};
    cases.push_back({"encoding range past 255", badRange, false});
    for (const Case& c : cases) {
        Mem m(Build(c.spec));
        EXPECT_EQ(m.ok, c.loads) << c.what;
        EXPECT_EQ(m.font.IsLoaded(), c.loads) << c.what;
    }
    cBufWrapperIO io;
    std::string b = Build(two);
    io.Attach(b.data(), (i64)b.size(), false);
    // Sniffing applies the one-font rule by itself, and may be called without a face list.
    EXPECT_EQ(cPDFFontType1CLoader::Sniff(&io, nullptr), nullptr);
}

// Type 2 charstrings store a subroutine number less a bias chosen by the count: 107 below 1240
// subroutines, 1131 below 33900 and 32768 from there on. The counts sit at those edges.
TEST(Cff, SubroutineBiases)
{
    struct Case {
        int count;
        i32 bias;
    } cases[] = {{1239, 107}, {1240, 1131}, {33900, 32768}};
    for (const Case& c : cases) {
        Spec s;
        s.subrs = c.count;
        Mem m(Build(s));
        ASSERT_TRUE(m.ok) << c.count;
        EXPECT_EQ(m.font.fontDicts.data[0].localSubrs.bias, c.bias) << c.count;
        EXPECT_EQ(m.font.fontDicts.data[0].localSubrs.Count(), c.count);
        // Operand -bias is subroutine 0 and count - bias is the first one past the end. With 1240
        // subroutines the valid operands run from -1131 to 108, and 109 must fail.
        EXPECT_TRUE(m.font.GetLocalSubr(-c.bias));
        EXPECT_FALSE(m.font.GetLocalSubr(c.count - c.bias));
    }
    Spec t1;
    t1.subrs = 5;
    // Operator 12 6 is CharstringType, set to 1 here; Type 1 charstrings call subroutines by plain
    // number, without a bias.
    t1.topExtra = Int(1) + Op(128 + 6);
    t1.charstrings = {std::string(1, (char)14), std::string(1, (char)14)};
    Mem m(Build(t1));
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.font.fontDicts.data[0].localSubrs.bias, 0) << "Type 1 charstrings";
}

TEST(Cff, CharsetEncodingNamesAndWidths)
{
    Spec s;
    s.strings = {"uni0041", "Full Test", "notaglyphname"};
    // Glyph 1 gets the first string, uni0041, and glyph 2 the third, which names no character and
    // so leaves it to the encoding.
    s.charsetSids = {391, 393};
    s.fullNameSid = 392;
    // Format 0: glyphs 1 and 2 get codes 0x61 and 0x62.
    s.encoding = std::string{(char)0, (char)2, (char)0x61, (char)0x62};
    // Type 2 widths: nominalWidthX 100 plus the width operand.
    s.privateExtra = Int(100) + Op(21) + Int(300) + Op(20);
    // The leading 400 is one operand more than rmoveto takes and is read as the width: 100 + 400
    // gives 500 units.
    s.charstrings[1] = Cs({400, 0, 0, kRmoveto, 500, kHlineto, 0, 700, kRlineto, kEndchar});
    Mem m(Build(s));
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.font.MapChar(0x41), 1) << "charset SID 391 names uni0041";
    EXPECT_EQ(m.font.MapChar(0x62), 2) << "not in the charset: the encoding";
    EXPECT_EQ(m.font.MapChar(0x300), 0x300);
    EXPECT_STREQ(m.font.GetFullName(), "Full Test");
    EXPECT_FLOAT_EQ(m.font.GetGlyph(1)->advance, 0.5f) << "nominalWidthX + 400";
    EXPECT_FLOAT_EQ(m.font.GetGlyph(2)->advance, 0.3f) << "no outline: defaultWidthX";
    EXPECT_EQ(m.font.GetCharStringByCode(0x61), m.font.GetCharString(1));
    // The code must not be cut to its low byte, since 0x61 is encoded and would find glyph 1.
    EXPECT_EQ(m.font.GetCharStringByCode(0x161), nullptr);
}

TEST(Cff, SniffFaceEntry)
{
    Spec s;
    // Six capitals and a plus sign are a subset tag. The face list drops it, while the PostScript
    // name keeps it.
    s.names = {"ABCDEF+Foo"};
    // Weight (operator 4) names standard string 384, Bold, and ItalicAngle (12 2) is -12, which
    // makes the face italic.
    s.topExtra = Int(384) + Op(4) + Int(-12) + Op(128 + 2);
    std::string b = Build(s);
    cBufWrapperIO io;
    io.Attach(b.data(), (i64)b.size(), false);
    tFontFaceList faces;
    cGlyphDataProvider* p = SniffFontFormat(&io, &faces);
    ASSERT_TRUE(p);
    ASSERT_EQ(faces.count, 1);
    EXPECT_STREQ(faces.data[0].name.text, "Foo");
    EXPECT_EQ(faces.data[0].bold, 1) << "Weight Bold";
    EXPECT_EQ(faces.data[0].italic, 1);
    EXPECT_EQ(faces.data[0].mask.words[0], 1u);
    ASSERT_TRUE(p->Load(&io, false, 0));
    EXPECT_STREQ(p->GetPostScriptName(), "ABCDEF+Foo");
    // Bare CFF offers one face here, so face index 1 is refused.
    EXPECT_FALSE(p->Load(&io, false, 1));
    // A Weight that is not bold.
    Spec r;
    r.topExtra = Int(388) + Op(4);
    std::string rb = Build(r);
    io.Attach(rb.data(), (i64)rb.size(), false);
    ASSERT_TRUE(SniffFontFormat(&io, &faces));
    // The list is refilled by each sniff: entry 0 now describes the second font.
    EXPECT_EQ(faces.data[0].bold, 0) << "Weight Regular";
}

TEST(OpenTypeCff, NimbusSans)
{
    const char* path = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
    KV_REQUIRE_FILE(path);
    kvtest::Loaded<cOTFOpenTypeGlyphsProvider> f(path);
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.font.GetFormatType(), (u32)kFontFormatOpenTypeCFF);
    // The provider wraps a CFF loader, and each reports its own format.
    EXPECT_EQ(f.font.loader.GetFormatType(), (u32)kFontFormatCFF);
    u16 space = f.font.MapChar(' ');
    GlyphEntry* s = f.font.GetGlyph(space);
    EXPECT_EQ(s->pointCount, 0);
    EXPECT_NEAR(s->advance, 0.278f, 1e-6) << "the hmtx advance";
    GlyphEntry* a = f.font.GetGlyph(f.font.MapChar('A'));
    EXPECT_GT(a->pointCount, 0);
    // Point 0 is the move that opens the contour, so point 1 is the first drawn segment.
    EXPECT_EQ(a->points[1].type, kPathLineTo);
    EXPECT_EQ(f.font.GetGlyph(60000), f.font.GetGlyph(0));
}

TEST(OpenTypeCff, Fixtures)
{
    kvtest::Loaded<cOTFOpenTypeGlyphsProvider> f(kvtest::FontFixture("otf-basic.otf"));
    ASSERT_TRUE(f.ok);
    GlyphEntry* space = f.font.GetGlyph(f.font.MapChar(' '));
    EXPECT_EQ(space->pointCount, 0);
    EXPECT_FLOAT_EQ(space->advance, 0.25f) << "the hmtx advance of a glyph that draws nothing";
    EXPECT_FLOAT_EQ(f.font.GetGlyph(1)->advance, 0.6f);
    EXPECT_STREQ(f.font.GetName(), "Kvtest CFF");
    // A CFF2 table sniffs as a CFF face and fails to load.
    for (const char* name : {"otf-cff2-only.otf", "otf-cff-and-cff2.otf"}) {
        cFileIO file;
        ASSERT_TRUE(file.Open(kvtest::FontFixture(name).c_str(), kFileRead));
        cGlyphDataProvider* p = SniffFontFormat(&file, nullptr);
        ASSERT_TRUE(p) << name;
        EXPECT_EQ(p->GetFormatType(), (u32)kFontFormatOpenTypeCFF);
        // Sniffing succeeds and the refusal comes only at Load, so callers have to check both.
        EXPECT_FALSE(p->Load(&file, false, 0)) << name;
        EXPECT_FALSE(p->IsLoaded());
        delete p;
    }
}

// Runs the same checks over several ways of writing FDSelect and FontMatrix. Glyph 1 must come out
// alike in every case, while glyph 2 grows by scale2 where dict 1 doubles the scale.
TEST(CffCid, FontDictsChooseSubroutinesWidthsAndMatrix)
{
    struct Case {
        const char* what;
        CidSpec spec;
        float scale2; // of glyph 2's outline and advance
    };
    std::vector<Case> cases;
    cases.push_back({"FDSelect format 3", CidSpec(), 1});
    CidSpec f0;
    // Format 0 is one dict number per glyph: 0, 0 and 1.
    f0.fdSelect = std::string{(char)0, 0, 0, 1};
    cases.push_back({"FDSelect format 0", f0, 1});
    CidSpec identityTop;
    identityTop.topMatrix = Int(1) + Int(0) + Int(0) + Int(1) + Int(0) + Int(0) + Op(128 + 7);
    // Operand 30 is a real number packed in nibbles, with a as the point and f as the end: 0 a 0 0
    // 1 f reads 0.001.
    const std::string milli = std::string{(char)30, (char)0x0a, (char)0x00, (char)0x1f} /* 0.001 */;
    const std::string zero = Int(0);
    identityTop.fds[0].matrix = milli + zero + zero + milli + zero + zero + Op(128 + 7);
    const std::string two = std::string{(char)30, (char)0x0a, (char)0x00, (char)0x2f} /* 0.002 */;
    // Dict 1 maps a unit to 0.002 em and the Top identity leaves that as it is, so its 300-unit
    // width becomes 0.6 em.
    identityTop.fds[1].matrix = two + zero + zero + two + zero + zero + Op(128 + 7);
    cases.push_back({"an identity Top matrix, the scale in the font dicts", identityTop, 2});
    CidSpec fdOnly;
    // Without a Top matrix the dict's own one applies alone, not multiplied by the usual 0.001;
    // dict 0, which has none, keeps that default.
    fdOnly.fds[1].matrix = two + zero + zero + two + zero + zero + Op(128 + 7);
    cases.push_back({"a font dict's own matrix without a Top one", fdOnly, 2});
    for (const Case& c : cases) {
        Mem m(BuildCid(c.spec));
        ASSERT_TRUE(m.ok) << c.what << ": " << m.font.GetRefusal().Text();
        EXPECT_EQ(m.font.cidKeyed, 1) << c.what;
        EXPECT_EQ(m.font.fontDicts.count, 2) << c.what;
        // Codes are CIDs; a CID the charset does not list has no glyph.
        EXPECT_EQ(m.font.MapChar(100), 1) << c.what;
        EXPECT_EQ(m.font.MapChar(200), 2) << c.what;
        EXPECT_EQ(m.font.MapChar(0), 0) << c.what;
        EXPECT_EQ(m.font.MapChar(1), 0) << c.what;
        EXPECT_EQ(m.font.MapChar(150), 0) << c.what;
        kvtest::Box b1 = kvtest::PointBox(m.font.GetGlyph(1));
        EXPECT_FLOAT_EQ(b1.x1, 0.5f) << c.what << ": dict 0's subroutine";
        EXPECT_FLOAT_EQ(b1.y1, 0.7f) << c.what;
        EXPECT_FLOAT_EQ(m.font.GetGlyph(1)->advance, 0.6f) << c.what << ": dict 0's defaultWidthX";
        kvtest::Box b2 = kvtest::PointBox(m.font.GetGlyph(2));
        EXPECT_FLOAT_EQ(b2.x1, 0.3f * c.scale2) << c.what << ": dict 1's subroutine";
        EXPECT_FLOAT_EQ(b2.y1, 0.9f * c.scale2) << c.what;
        EXPECT_FLOAT_EQ(m.font.GetGlyph(2)->advance, 0.3f * c.scale2) << c.what << ": dict 1's nominalWidthX - 1750";
        // SetAdvance takes a CID.
        EXPECT_TRUE(m.font.SetAdvance(200, 0.75f)) << c.what;
        // CID 200 goes through the charset to glyph 2, so the value lands in record 2.
        EXPECT_FLOAT_EQ(m.font.records.data[2].setAdvance, 0.75f) << c.what;
        EXPECT_FLOAT_EQ(m.font.GetAdvanceByChar(200), 0.75f) << c.what;
    }
    // Without a charset CIDs are glyph numbers.
    CidSpec noCharset;
    // A format 0 charset giving glyphs 1 and 2 the CIDs 1 and 2, so codes and glyph numbers agree.
    noCharset.charsetRaw = std::string{(char)0, 0, 1, 0, 2};
    Mem m(BuildCid(noCharset));
    ASSERT_TRUE(m.ok) << m.font.GetRefusal().Text();
    EXPECT_EQ(m.font.MapChar(2), 2);
}

// Each case damages one structure and names the refusal code and a piece of the message expected
// for it. The spec is reset before each new change, so no damage carries over.
TEST(CffCid, DamagedFontDictsAreRefusedWithReasons)
{
    struct Case {
        const char* what;
        CidSpec spec;
        i32 code;
        const char* reason;
    };
    std::vector<Case> cases;
    CidSpec c;
    // The sentinel says 4 where the font has 3 glyphs.
    c.fdSelect = std::string{(char)3, 0, 2, 0, 0, 0, 0, 2, 1, 0, 4};
    cases.push_back({"FDSelect ends past the glyph count", c, kCffRefusedBadFDSelect, "glyph count"});
    c = CidSpec();
    c.fdSelect = std::string{(char)3, 0, 2, 0, 0, 0, 0, 5, 1, 0, 3};
    cases.push_back({"an FDSelect range past the glyph count", c, kCffRefusedBadFDSelect, "glyph count"});
    c = CidSpec();
    // Both ranges start at glyph 0; equal starts count as out of order.
    c.fdSelect = std::string{(char)3, 0, 2, 0, 0, 0, 0, 0, 1, 0, 3};
    cases.push_back({"FDSelect ranges out of order", c, kCffRefusedBadFDSelect, "ascending"});
    c = CidSpec();
    // The only range starts at glyph 1, which would leave glyph 0 without a dict.
    c.fdSelect = std::string{(char)3, 0, 1, 0, 1, 0, 0, 3};
    cases.push_back({"FDSelect not from glyph 0", c, kCffRefusedBadFDSelect, "glyph 0"});
    c = CidSpec();
    c.fdSelect = std::string{(char)3, 0, 0, 0, 3};
    cases.push_back({"FDSelect without ranges", c, kCffRefusedBadFDSelect, "no ranges"});
    c = CidSpec();
    c.fdSelect = std::string{(char)0, 0, 0, 2};
    cases.push_back({"FDSelect names dict 2 of two", c, kCffRefusedBadFDSelect, "does not have"});
    c = CidSpec();
    c.fdSelect = std::string{(char)3, 0, 2, 0, 0, 0, 0, 2, 7, 0, 3};
    cases.push_back({"an FDSelect range names dict 7 of two", c, kCffRefusedBadFDSelect, "does not have"});
    c = CidSpec();
    c.fdSelect = std::string{(char)2, 0, 0, 1};
    cases.push_back({"FDSelect of format 2", c, kCffRefusedBadFDSelect, "unknown format"});
    c = CidSpec();
    c.fds[1].privateDict = false;
    cases.push_back({"a font dict without Private", c, kCffRefusedBadFontDicts, "no Private"});
    c = CidSpec();
    c.fdArray = false;
    cases.push_back({"no FDArray", c, kCffRefusedBadFontDicts, "no FDArray"});
    c = CidSpec();
    c.fdCount = 0;
    cases.push_back({"an empty FDArray", c, kCffRefusedBadFontDicts, "no font dict"});
    c = CidSpec();
    // A count of 300 calls for 301 offsets of 4 bytes, 1204 bytes, far more than the array and all
    // that follows it hold.
    c.fdCount = 300;
    cases.push_back({"an FDArray count past its data", c, kCffRefusedBadFontDicts, "damaged"});
    c = CidSpec();
    // With no Top matrix to shrink it, the identity would make 300 units 300 em wide.
    c.fds[1].matrix = Int(1) + Int(0) + Int(0) + Int(1) + Int(0) + Int(0) + Op(128 + 7);
    cases.push_back({"a font dict matrix of one em per unit", c, kCffRefusedAbsurdMatrix, "FontMatrix"});
    c = CidSpec();
    c.fds[0].subrPadding = 2000;
    // Both dicts now reach the same subroutine INDEX of over 2000 bytes, which is refused as an
    // overlap.
    c.fds[1].sharePrivateOf = 0;
    cases.push_back({"two dicts sharing one large subroutine INDEX", c, kCffRefusedBadSubrs, "overlap"});
    c = CidSpec();
    // Format 1 with first CID 65535 and one more after it, which would be 65536 and no longer fits
    // 16 bits.
    c.charsetRaw = std::string{(char)1, (char)0xFF, (char)0xFF, (char)1};
    cases.push_back({"a charset range past CID 65535", c, kCffRefusedBadCharset, "charset"});
    for (const Case& k : cases) {
        std::string bytes = BuildCid(k.spec);
        Mem m(bytes);
        EXPECT_FALSE(m.ok) << k.what;
        EXPECT_FALSE(m.font.IsLoaded()) << k.what;
        EXPECT_EQ(m.font.GetRefusal().code, k.code) << k.what << ": " << m.font.GetRefusal().Text();
        EXPECT_NE(std::string(m.font.GetRefusal().Text()).find(k.reason), std::string::npos)
            << k.what << ": " << m.font.GetRefusal().Text();
        // Cut anywhere inside the font dicts, the font is refused, not read
        // past its end.
        for (size_t cut = bytes.size() / 2; cut < bytes.size(); cut += 7) {
            Mem part(bytes.substr(0, cut));
            // Fails only for a cut font that loads with a glyph count other than 3.
            EXPECT_FALSE(part.ok && part.font.GetGlyphCount() != 3) << k.what << " cut at " << cut;
        }
    }
}
