// The XPM decoder against netpbm's xpmtoppm on files written by ppmtoxpm
// and ImageMagick, the subset's colour rules, comments, texts that end
// early, the line limit the values set, and damaged texts.
#include "pictest.h"
#include "testsupport.h"

#include "pictures/probe.h"
#include "pictures/xpm.h"

#include <gtest/gtest.h>

using namespace pictest;

namespace {

// xpmtoppm with its alpha mask (white where opaque) as RGBA.
bool XpmReference(const kvtest::TempDir& dir, const std::string& text, Rgba& out)
{
    const std::string path = dir.file("ref.xpm"), alpha = dir.file("ref-alpha.pbm");
    WriteFile(path, text);
    std::string ppm;
    Rgba mask;
    if (!Tool({"xpmtoppm", "-alphaout=" + alpha, path}, &ppm) || !ParseNetpbm(ppm, out) ||
        !ParseNetpbm(ReadFile(alpha), mask) || mask.px.size() != out.px.size())
        return false;
    for (size_t i = 0; i < out.px.size(); i += 4)
        out.px[i + 3] = mask.px[i] ? 255 : 0;
    return true;
}

std::string Xpm(const std::string& values, const std::vector<std::string>& colours,
                const std::vector<std::string>& rows, const std::string& tail = "};\n")
{
    std::string t = "/* XPM */\nstatic char *x[] = {\n\"" + values + "\",\n";
    for (auto& c : colours)
        t += "\"" + c + "\",\n";
    for (size_t i = 0; i < rows.size(); ++i)
        t += "\"" + rows[i] + "\"" + (i + 1 < rows.size() ? ",\n" : "\n");
    return t + tail;
}

bool Load(const std::string& text, cPictXPM& xpm)
{
    BytesTarget s(text);
    return xpm.Load(&s);
}

// Pixel (x, y) of the picture, y from the top.
u32 At(cPictBase& p, i64 x, i64 y)
{
    return p.GetPixels32Ptr()[(p.GetHeight() - 1 - y) * p.GetWidth() + x];
}

} // namespace

// ppmtoxpm -hexonly with an alpha mask (one and two characters a pixel, 6
// and 12 hexadecimal digits) and ImageMagick's files with "c None", against
// xpmtoppm -alphaout; ImageMagick's "static const char" is edited to
// "static char" for xpmtoppm only.
TEST(XpmDecode, OutsideWritersMatchXpmtoppm)
{
    KV_REQUIRE_PEER("ppmtoxpm");
    KV_REQUIRE_PEER("xpmtoppm");
    KV_REQUIRE_PEER("convert-im6.q16");
    kvtest::TempDir dir;
    int n = 0;
    for (u32 colours : {12u, 150u}) {
        const u32 w = 33, h = 14;
        const std::string ppm = dir.file("s" + std::to_string(++n) + ".ppm"),
                          pgm = dir.file("a" + std::to_string(n) + ".pgm");
        WriteFile(ppm, Ppm(w, h, Pattern(w, h, colours, n)));
        std::string alpha = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
        for (u32 i = 0; i < w * h; ++i)
            alpha += (char)((i * 13) % 7 == 0 ? 0 : 255);
        WriteFile(pgm, alpha);
        std::vector<std::pair<std::string, std::string>> texts;
        std::string out;
        ASSERT_TRUE(Tool({"ppmtoxpm", "-hexonly", "-alphamask=" + pgm, ppm}, &out));
        texts.push_back({"ppmtoxpm", out});
        const std::string png = dir.file("t" + std::to_string(n) + ".png");
        ASSERT_TRUE(
            Tool({"convert-im6.q16", ppm, pgm, "-alpha", "off", "-compose", "copy-opacity", "-composite", png}));
        for (const char* depth : {"8", "16"}) {
            ASSERT_TRUE(Tool({"convert-im6.q16", png, "-depth", depth, "XPM:-"}, &out));
            texts.push_back({std::string("ImageMagick depth ") + depth, out});
        }
        for (auto& t : texts) {
            const std::string what = t.first + " " + std::to_string(colours) + " colours";
            ASSERT_NE(t.second.find("None"), std::string::npos) << what;
            std::string forPeer = t.second;
            size_t at = forPeer.find("static const char");
            if (at != std::string::npos)
                forPeer.replace(at, 17, "static char");
            Rgba want, got;
            ASSERT_TRUE(XpmReference(dir, forPeer, want)) << what;
            cPictXPM xpm;
            ASSERT_TRUE(DecodeAs<cPictXPM>(t.second, &got, &xpm)) << what << ": " << xpm.GetRefusal().Text();
            ExpectSameWhereOpaque(got, want, what);
        }
    }
}

// The colour subset: None, # with 6 or 12 digits of either case; names,
// other lengths, further keys and duplicate keys fail.
TEST(XpmDecode, Colours)
{
    cPictXPM xpm;
    ASSERT_TRUE(Load(Xpm("2 2 2 1", {"a c None", "b c #FF0000"}, {"ab", "ba"}), xpm));
    EXPECT_EQ(At(xpm, 0, 0), 0x00000000u);
    EXPECT_EQ(At(xpm, 1, 0), 0xFFFF0000u);
    EXPECT_EQ(At(xpm, 0, 1), 0xFFFF0000u) << "the first row of the text is the top row";
    ASSERT_TRUE(Load(Xpm("1 1 1 1", {"a c #FFFF00000000"}, {"a"}), xpm));
    EXPECT_EQ(At(xpm, 0, 0), 0xFFFF0000u);
    ASSERT_TRUE(Load(Xpm("1 1 1 1", {"a c #12aB3c"}, {"a"}), xpm));
    EXPECT_EQ(At(xpm, 0, 0), 0xFF12AB3Cu);
    ASSERT_TRUE(Load(Xpm("2 1 2 4", {"abcd c #010203", "abce c None"}, {"abceabcd"}), xpm));
    EXPECT_EQ(At(xpm, 1, 0), 0xFF010203u);

    struct {
        const char* what;
        std::string text;
        int code;
    } bad[] = {
        {"a colour name", Xpm("1 1 1 1", {"a c white"}, {"a"}), kXpmBadColour},
        {"three digits", Xpm("1 1 1 1", {"a c #FFF"}, {"a"}), kXpmBadColour},
        {"an m key after the colour", Xpm("1 1 1 1", {"a c #FF0000 m white"}, {"a"}), kXpmBadColour},
        {"an s key instead of c", Xpm("1 1 1 1", {"a s #FF0000"}, {"a"}), kXpmBadColour},
        {"no hexadecimal digit", Xpm("1 1 1 1", {"a c #FF00G0"}, {"a"}), kXpmBadColour},
        {"a key defined twice", Xpm("1 1 2 1", {"a c None", "a c #000000"}, {"a"}), kXpmDuplicateKey},
        {"a key without a colour", Xpm("2 1 1 1", {"a c None"}, {"ab"}), kXpmUnknownKey},
        {"a row too short", Xpm("3 1 1 1", {"a c None"}, {"aa"}), kXpmBadRow},
        {"five characters a pixel", Xpm("1 1 1 5", {"abcde c None"}, {"abcde"}), kXpmBadValues},
        {"no colours", Xpm("1 1 0 1", {}, {"a"}), kXpmBadValues},
    };
    for (auto& b : bad) {
        cPictXPM x;
        EXPECT_FALSE(Load(b.text, x)) << b.what;
        EXPECT_EQ(x.GetRefusal().code, b.code) << b.what;
    }
    BytesTarget five(bad[8].text);
    EXPECT_FALSE(cPictXPM::Probe(&five, nullptr));
    BytesTarget four(Xpm("2 1 2 4", {"abcd c #010203", "abce c None"}, {"abceabcd"}));
    PictHeaderInfo info = {0, 0, 1};
    ASSERT_TRUE(cPictXPM::Probe(&four, &info));
    EXPECT_EQ(info.width, 2);
    EXPECT_EQ(info.hasEmbeddedPreview, 0);
}

// Comments between rows and before a ",", texts that end early, the byte
// order mark, and what follows the last row.
TEST(XpmDecode, CommentsAndEarlyEnds)
{
    const std::string text = "/* XPM */\n/* a comment\n over lines */ static char *x[] = {\n"
                             "\"2 3 2 1\" /* values */ ,\n\"a c #000010\",\"b c None\",\n"
                             "\"ab\",\n/* between rows */\n\"ba\" /* before the comma */ ,\n\"aa\"\n};\n";
    cPictXPM xpm;
    ASSERT_TRUE(Load(text + "anything at all \"", xpm)) << xpm.GetRefusal().Text();
    EXPECT_EQ(At(xpm, 0, 1), 0u);
    EXPECT_EQ(At(xpm, 1, 1), 0xFF000010u);
    EXPECT_EQ(At(xpm, 1, 2), 0xFF000010u);

    // Cut after the second row: success, the third row transparent. Cut
    // before the first row: no picture, a failure.
    const std::string cut = text.substr(0, text.find("\"aa\""));
    ASSERT_TRUE(Load(cut, xpm));
    EXPECT_EQ(At(xpm, 0, 2), 0u);
    EXPECT_EQ(At(xpm, 1, 0), 0u);
    EXPECT_EQ(At(xpm, 0, 0), 0xFF000010u);
    EXPECT_FALSE(Load(text.substr(0, text.find("\"ab\"")), xpm));
    EXPECT_EQ(xpm.GetRefusal().code, kXpmNoRows);

    // A byte-order mark: Load reads the text, the probe refuses it.
    const std::string marked = "\xEF\xBB\xBF" + text;
    BytesTarget s(marked);
    EXPECT_FALSE(cPictXPM::Probe(&s, nullptr));
    EXPECT_TRUE(Load(marked, xpm));

    struct {
        const char* what;
        std::string text;
        int code;
    } bad[] = {
        {"no XPM comment", "/* PXM */\nstatic char *x[] = {\n\"1 1 1 1\",\n\"a c None\",\n\"a\"\n};\n", kXpmBadHeader},
        {"no static", "/* XPM */\nchar *x[] = {\n\"1 1 1 1\",\n", kXpmNoDeclaration},
        {"no brace on the declaration's line", "/* XPM */\nstatic char *x[] =\n{\"1 1 1 1\",\n", kXpmNoDeclaration},
        {"a missing comma", "/* XPM */\nstatic char *x[] = {\n\"1 1 1 1\"\n\"a c None\",\n\"a\"\n};\n", kXpmBadBody},
        {"a string over two lines", "/* XPM */\nstatic char *x[] = {\n\"1 1 1\n1\",\n", kXpmBadBody},
        {"a word in the body", "/* XPM */\nstatic char *x[] = {\nnone\n", kXpmBadBody},
    };
    for (auto& b : bad) {
        cPictXPM x;
        EXPECT_FALSE(Load(b.text, x)) << b.what;
        EXPECT_EQ(x.GetRefusal().code, b.code) << b.what;
    }
}

// Rows longer than the text reader's usual 4096 characters load: the
// values set the line limit. A line longer than a row can be fails
// instead of passing for the end of the text.
TEST(XpmDecode, LineLimitFromTheValues)
{
    const std::string row(2 * 3000, 'a');
    cPictXPM xpm;
    ASSERT_TRUE(Load(Xpm("3000 2 1 2", {"aa c #102030"}, {row, row}), xpm)) << xpm.GetRefusal().Text();
    EXPECT_EQ(xpm.GetWidth(), 3000);
    EXPECT_EQ(At(xpm, 2999, 1), 0xFF102030u);

    // A comment after the first row that makes its line too long.
    std::string text = Xpm("3000 2 1 2", {"aa c #102030"}, {row, row});
    text.insert(text.find(row) + row.size() + 2, "/*" + std::string(5000, ' ') + "*/");
    EXPECT_FALSE(Load(text, xpm));
    EXPECT_EQ(xpm.GetRefusal().code, kXpmLongLine);
    // Before the values the usual limit holds.
    EXPECT_FALSE(
        Load("/* XPM */\n/*" + std::string(5000, 'x') + "*/\n" + Xpm("1 1 1 1", {"a c None"}, {"a"}).substr(10), xpm));
    EXPECT_EQ(xpm.GetRefusal().code, kXpmLongLine);
}

// Damaged texts: every cut, values past the pixel cap or beyond 32 bits,
// and a colour count far larger than the text.
TEST(XpmDamaged, CutsAndAbsurdValues)
{
    const std::string good = Xpm("4 3 3 2", {"aa c #000001", "bb c None", "cc c #FFFFFFFFFFFF"},
                                 {"aabbccaa", "ccbbaacc", "bbbbbbbb"});
    for (size_t n = 0; n < good.size(); ++n) {
        BytesTarget s(good.substr(0, n));
        cPictXPM xpm;
        if (xpm.Load(&s)) {
            EXPECT_EQ(xpm.GetWidth(), 4) << n;
        } else {
            EXPECT_NE(xpm.GetRefusal().code, 0) << n;
        }
        s.Seek(0);
        delete OpenPictByProbing(&s, nullptr);
    }
    struct {
        const char* what;
        std::string text;
        int code;
    } bad[] = {
        {"past the pixel cap", Xpm("100000 100000 1 1", {"a c None"}, {"a"}), kXpmTooLarge},
        {"beyond 32 bits", Xpm("4294967297 1 1 1", {"a c None"}, {"a"}), kXpmBadValues},
        {"negative", Xpm("-1 1 1 1", {"a c None"}, {"a"}), kXpmBadValues},
        {"two billion colours", Xpm("1 1 2000000000 1", {"a c None", "b c None"}, {}, ""), kXpmNoRows},
    };
    for (auto& b : bad) {
        cPictXPM x;
        EXPECT_FALSE(Load(b.text, x)) << b.what;
        EXPECT_EQ(x.GetRefusal().code, b.code) << b.what;
    }
}
