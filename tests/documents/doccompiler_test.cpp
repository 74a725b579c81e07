// The help-document compiler: index files, source texts and their marks,
// the written container (bodies in language order, deflated at level 5,
// the tables) and every error it reports.
#include "doctest.h"
#include "base/bufwrapperio.h"
#include "base/fileio.h"
#include "base/memiotarget.h"
#include "documents/doccompiler.h"
#include "documents/sidocloader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace doctest;

namespace {

// Parses an index and flattens the result to "id=path;" pairs. "FAIL" cannot be mistaken for a
// result, since a parsed index gives either nothing or text that ends in a semicolon. The two
// optional strings receive the position with the message, and the detail.
std::string Index(const std::string& text, std::string* error = nullptr, std::string* detail = nullptr)
{
    tDocLangCodeMap codes;
    // ParseDocIndex looks the codes up in this map, so it has to be filled first.
    FillLangCodeMap(codes);
    tDocIndex out;
    sDocCompileError e = {};
    if (!ParseDocIndex(codes, text.c_str(), out, e)) {
        if (error)
            *error = std::to_string(e.line) + ":" + std::to_string(e.column) + ": " + e.message.Get();
        if (detail)
            *detail = e.detail.Get() ? e.detail.Get() : "";
        return "FAIL";
    }
    std::string o;
    // The map is walked in order of language id, not of lines: DEU before ENG in the text still
    // gives "0=a;2=b;".
    for (auto* n = out.First(); n; n = tDocIndex::Next(n))
        o += std::to_string(n->key) + "=" + n->value.Get() + ";";
    return o;
}

TEST(DocIndex, Lines)
{
    // Blanks, tabs, empty lines and CR LF are allowed around the parts. A path is kept as written
    // and ends at the next double quote, as a backslash does not escape it. An empty path is
    // accepted, and an index without lines is an empty result, not an error.
    struct {
        const char* text;
        const char* parsed;
    } ok[] = {
        {"eng = \"./en.txt\"", "0=./en.txt;"},
        {"ENG=\"a\"", "0=a;"},
        {"Eng\t=\t\"a b\"\t ", "0=a b;"},
        {"INV = \"x\"", "1=x;"},
        {"\r\n\n  DEU = \"b\"\r\nENG = \"a\"\r\n\r\n", "0=a;2=b;"},
        {"CHN = \"c\"\nTUR = \"t\"\nPOL=\"p\"", "8=c;10=t;12=p;"},
        {"ENG = \"\"", "0=;"},
        {"ENG = \"a=\\\"", "0=a=\\;"},
        {"", ""},
        {" \n\t", ""},
    };
    for (auto& c : ok)
        EXPECT_EQ(Index(c.text), c.parsed) << c.text;
    const std::string codes =
        "(the codes are ENG, DEU, JPN, KOR, FRA, UKR, ESP, CHN, TWN, TUR, POR, POL and INV, in any case)";
    const std::string closing = "the path has no closing double quote on its line";
    const std::string after = "nothing may follow the path's closing double quote";
    // Line and column at the first byte of the fault, both from 0.
    struct {
        // The column depends on the fault. In ENG = "a" x the stray x is at 10, but a missing
        // closing quote is reported at the opening one, at 6. A wrong code is reported where it
        // begins, and a missing sign where the search stopped, which is never past the end of the
        // line.
        const char* text;
        std::string error;
        std::string detail;
    } bad[] = {
        {"EN = \"x\"", "0:0: invalid lang code", "\"EN\" is no language code " + codes},
        {"ENGL = \"x\"", "0:0: invalid lang code", "\"ENGL\" is no language code " + codes},
        {"= \"x\"", "0:0: invalid lang code", "the line begins with no language code " + codes},
        {"ENG = \"a\"\n\n  xx", "2:2: invalid lang code", "\"xx\" is no language code " + codes},
        {"ENG \"a\"", "0:4: expected EQ sign after lang code",
         "after the code ENG an \"=\" and the path in double quotes must follow on the line"},
        {"ENG\n= \"a\"", "0:3: expected EQ sign after lang code",
         "after the code ENG an \"=\" and the path in double quotes must follow on the line"},
        {"eng = a", "0:6: expected openning QUOTE sign after EQ",
         "the path after \"=\" must be in double quotes on the line: ENG = \"./page.sidoc\""},
        {"ENG =\n\"a\"", "0:5: expected openning QUOTE sign after EQ",
         "the path after \"=\" must be in double quotes on the line: ENG = \"./page.sidoc\""},
        {"ENG = \"a", "0:6: expected openning QUOTE sign after end of path", closing},
        {"ENG = \"a\nb\"", "0:6: expected openning QUOTE sign after end of path", closing},
        {"ENG = \"a\" x", "0:10: not expected anything after file path", after},
        {"ENG = \"a\"\"b\"", "0:9: not expected anything after file path", after},
        {"\n\nDEU = \"a\"\n DEU = \"b\"", "3:1: lang already defined",
         "DEU is listed a second time: each language has one line"},
        {"deu = \"a\"\nDeu = \"b\"", "1:0: lang already defined",
         "DEU is listed a second time: each language has one line"},
    };
    for (auto& c : bad) {
        std::string error, detail;
        EXPECT_EQ(Index(c.text, &error, &detail), "FAIL") << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_EQ(detail, c.detail) << c.text;
    }
}

TEST(DocIndex, LanguageCodes)
{
    tDocLangCodeMap codes;
    FillLangCodeMap(codes);
    // The place in this list is the language id: ENG is 0, INV is 1, DEU is 2 and POL is 12.
    const char* expect[] = {"ENG", "INV", "DEU", "JPN", "KOR", "FRA", "UKR", "ESP", "CHN", "TWN", "TUR", "POR", "POL"};
    int n = 0;
    for (auto* k = codes.First(); k; k = tDocLangCodeMap::Next(k))
        ++n;
    // The count rules out extra codes and the loop below finds each expected one, so together they
    // fix the whole content of the map.
    EXPECT_EQ(n, 13);
    for (int id = 0; id < 13; ++id) {
        const i32* v = codes.Find(cPackedKey(expect[id]));
        ASSERT_TRUE(v) << expect[id];
        EXPECT_EQ(*v, id);
    }
    // Rebuilt from scratch each time.
    *codes.FindOrInsert(cPackedKey("XXX")) = 40;
    FillLangCodeMap(codes);
    EXPECT_FALSE(codes.Find(cPackedKey("XXX")));
}

// Runs ReadSourceText over bytes in memory. A missing string becomes "(none)", so a source that
// holds only a byte order mark must give a real empty string to pass.
bool ReadText(const std::string& bytes, std::string& text)
{
    cBufWrapperIO in(bytes.data(), (i64)bytes.size(), false);
    _guardchar<char> t;
    const bool ok = ReadSourceText(&in, t);
    text = t.Get() ? t.Get() : "(none)";
    return ok;
}

TEST(DocSourceText, Marks)
{
    struct {
        // Cases with zero bytes inside give their length, since a plain literal would end at the
        // first zero. Fewer than 3 bytes are refused. After FF FE the text is UTF-16 with the low
        // byte first and comes out as UTF-8: 41 00 E9 00 gives 41 C3 A9. An odd last byte is
        // dropped, and the text ends at its first zero.
        std::string bytes;
        bool ok;
        const char* text;
    } cases[] = {
        {"", false, ""},
        {"ab", false, ""},
        {"abc", true, "abc"},
        {"\xef\xbb\xbf", true, ""},
        {"\xef\xbb\xbfh\xc3\xa9", true, "h\xc3\xa9"},
        {std::string("\xff\xfe\x41", 3), true, ""},
        {std::string("\xff\xfe\x41\x00\xe9\x00", 6), true, "A\xc3\xa9"},
        {std::string("\xff\xfe\x41\x00\x42", 5), true, "A"},
        {std::string("ab\0cd", 5), true, "ab"},
        {std::string("\xef\xbb\xbf"
                     "a\0b",
                     6),
         true, "a"},
    };
    for (auto& c : cases) {
        std::string text;
        EXPECT_EQ(ReadText(c.bytes, text), c.ok) << c.bytes;
        // After a refusal the text is not compared, so its content is left open.
        if (c.ok) {
            EXPECT_EQ(text, c.text) << c.bytes;
        }
    }
    std::string text;
    // The limit is inclusive: a file of exactly this size is read whole, and one byte more is
    // refused.
    EXPECT_TRUE(ReadText(std::string((size_t)kDocMaxTextFile, 'a'), text));
    EXPECT_EQ(text.size(), (size_t)kDocMaxTextFile);
    EXPECT_FALSE(ReadText(std::string((size_t)kDocMaxTextFile + 1, 'a'), text));
    _guardchar<char> t;
    EXPECT_FALSE(ReadSourceText(0, t));
}

// A folder with an index and its sources.
class DocCompile : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so the files of one test do not get in
    // the way of another.
    kvtest::TempDir dir;
    std::string Path(const std::string& name) { return dir.file(name); }
    // Makes the folder part first, because the file cannot be written without it. Only the last
    // folder of the name is created, so "docs/en.txt" works but a deeper path needs its parents to
    // exist. The result of mkdir is ignored, as a second file in the same folder finds it already
    // there.
    void Put(const std::string& name, const std::string& text)
    {
        if (name.find('/') != std::string::npos)
            mkdir(Path(name.substr(0, name.rfind('/'))).c_str(), 0755);
        kvtest::WriteFile(Path(name), text);
    }
    // Compiles; answers the blob, or "FILE:LINE:COLUMN: MESSAGE".
    std::string Run(const std::string& index, bool* ok = nullptr)
    {
        cMemIOTarget out;
        // Passed in empty: CompileDocument has to fill the map itself.
        tDocLangCodeMap codes;
        sDocCompileError e;
        // The blob and the error text come back as the same type, so a caller that does not
        // compare the whole string needs the flag to tell them apart.
        const bool done = CompileDocument(codes, index.c_str(), &out, e);
        if (ok)
            *ok = done;
        if (!done)
            return std::string(e.file.Get() ? e.file.Get() : "") + ":" + std::to_string(e.line) + ":" +
                   std::to_string(e.column) + ": " + (e.message.Get() ? e.message.Get() : "") +
                   (e.detail.Get() ? std::string(" | ") + e.detail.Get() : "");
        _typebuf<unsigned char> b;
        out.GetData(b);
        return std::string((const char*)b.data, (size_t)b.count);
    }
};

TEST_F(DocCompile, WritesTheContainer)
{
    // The lines are deliberately out of id order, and one path is absolute while the others are
    // relative to the folder of the index.
    Put("docs/index", "POL = \"./pl.txt\"\nENG = \"./en.txt\"\nDEU = \"" + Path("docs/de.txt") + "\"\n");
    Put("docs/en.txt", "Hello <b>world</b> <link ref=r>x</link> <img src=./pic.png>");
    Put("docs/de.txt", "Hallo <b>Welt</b> <img src=./pic.png>");
    Put("docs/pl.txt", "Witaj");
    Put("docs/pic.png", Fixture("rows.png"));
    bool ok;
    const std::string blob = Run(Path("docs/index"), &ok);
    ASSERT_TRUE(ok) << blob;
    const sParsedBlob p = ParseBlob(blob);
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.bodies.size(), 3u);
    // Bodies are written by ascending language id, so POL comes last although its line is first.
    EXPECT_EQ(p.bodies[0].language, 0);
    EXPECT_EQ(p.bodies[1].language, 2);
    EXPECT_EQ(p.bodies[2].language, 12);
    EXPECT_EQ(BodyText(p.bodies[0].records), "T fg=0 'Hello' T fg=0 f=0 'world' L fg=ff0000 link=0 'x' I br p=0");
    EXPECT_EQ(BodyText(p.bodies[1].records), "T fg=0 'Hallo' T fg=0 f=0 'Welt' I br p=0");
    // The tables serve the whole container. Two pages use bold and the same picture, yet there is
    // one font entry and one picture entry, and both bodies refer to them as index 0.
    EXPECT_EQ(p.fonts, FontEntry(0, 6, 13, 1));
    EXPECT_EQ(p.links, LinkEntry("r"));
    EXPECT_EQ(p.pictures, PictureEntry(Fixture("rows.png")));
    // Every stream is deflated at level 5: the same bytes as zlib makes.
    size_t at = 8;
    // The streams start after the 8 bytes of "VRKHDOCF", and each has 5 bytes in front of it, so
    // the first begins at offset 13. Adding 5 and the stream's length leads to the next body.
    for (const sBody& b : p.bodies) {
        const std::string z = Zlib(b.records, 5);
        EXPECT_EQ(blob.substr(at + 5, z.size()), z) << b.language;
        at += 5 + z.size();
    }
    // After the last body come the 0xFF byte and 4 more, so the font stream is again 5 bytes on.
    EXPECT_EQ(blob.substr(at + 5, Zlib(p.fonts, 5).size()), Zlib(p.fonts, 5));
    // And it loads.
    cSiDocLoader loader;
    ASSERT_TRUE(loader.Load(blob.data(), (i64)blob.size()));
    EXPECT_TRUE(loader.FindDocument(0) && loader.FindDocument(2) && loader.FindDocument(12));
    // A language that the index does not list is not found.
    EXPECT_FALSE(loader.FindDocument(1));
}

TEST_F(DocCompile, PlainDocumentsEndWithThreeEmptyTables)
{
    Put("index", "ENG = \"" + Path("en") + "\"\nDEU = \"\"\n");
    // Both lengths are spelled out because the UTF-16 text has zero bytes in it.
    Put("en", std::string("\xff\xfe", 2) + std::string("H\0i\0", 4));
    const std::string blob = Run(Path("index"));
    // The 0xFF byte ends the list of bodies, and each of the three empty tables then takes 4 zero
    // bytes, 13 in all.
    EXPECT_EQ(blob.substr(blob.size() - 13), "\xff" + std::string(12, '\0'));
    const sParsedBlob p = ParseBlob(blob);
    ASSERT_EQ(p.bodies.size(), 1u); // the empty path is skipped
    EXPECT_EQ(BodyText(p.bodies[0].records), "T fg=0 'Hi'");
    // An index of white space writes a document without a language, which
    // does not load.
    Put("blank", "  \n\n");
    const std::string none = Run(Path("blank"));
    // The smallest container has 21 bytes: 8 of magic, the end byte and 12 for the tables.
    EXPECT_EQ(none, std::string("VRKHDOCF\xff", 9) + std::string(12, '\0'));
    EXPECT_FALSE(cSiDocLoader().Load(none.data(), (i64)none.size()));
}

TEST_F(DocCompile, Errors)
{
    Put("docs/index", "ENG = \"./en\"\nDEU = \"./missing\"\n");
    Put("docs/en", "fine");
    Put("short/index", "ENG = \"./two\"\n");
    Put("short/two", "ab");
    Put("bad/index", "DEU = \"./de\"\nENG = \"./en\"\n");
    Put("bad/en", "a\n<b>x</i>");
    Put("bad/de", "not reached <");
    Put("two", "EN");
    Put("parse", "ENG = \"a\"\nENG = \"b\"\n");
    // The system's reason for the failed opening becomes the detail.
    EXPECT_EQ(Run(Path("nothing")), Path("nothing") + ":0:0: Unable to open index | No such file or directory");
    EXPECT_EQ(Run(Path("two")), Path("two") + ":0:0: Unable to read idex | the file holds fewer than 3 bytes");
    EXPECT_EQ(Run(Path("parse")), Path("parse") +
                                      ":1:0: lang already defined | ENG is listed a second time: each language has "
                                      "one line");
    // The error names the source that failed, not the index. The index appears only in the detail,
    // and the ENG page before it was fine.
    EXPECT_EQ(Run(Path("docs/index")), Path("docs/missing") +
                                           ":0:0: Unable to open source file | the DEU page named in " +
                                           Path("docs/index") + ": No such file or directory");
    EXPECT_EQ(Run(Path("short/index")),
              Path("short/two") + ":0:0: Unable to read source as text file | the file holds fewer than 3 bytes");
    // The first language in id order fails first.
    EXPECT_EQ(Run(Path("bad/index")), Path("bad/en") +
                                          ":1:4: close tag mismatch | </i> where </b> is expected, to close the <b> "
                                          "of line 2, column 1");
    // An index named without a folder lies in the working folder, so its
    // "./" sources are found there.
    char saved[4096];
    // The working folder belongs to the whole process, so it is saved here and put back for the
    // tests that follow.
    ASSERT_TRUE(getcwd(saved, sizeof saved));
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    kvtest::WriteFile("rel", "ENG = \"./docs/en\"\n");
    kvtest::WriteFile("plain", "ENG = \"docs/en\"\n");
    // The results are kept and checked only after the folder is restored, since a fatal assertion
    // in between would skip the way back.
    bool relOk = false, plainOk = false;
    const std::string rel = Run("rel", &relOk);
    Run("plain", &plainOk);
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_TRUE(relOk) << rel;
    EXPECT_TRUE(plainOk);
    // Targets.
    sDocCompileError e;
    tDocLangCodeMap codes;
    // This index names a missing page, yet the target is what gets reported: it is checked before
    // the files are, which is also why no file is named.
    EXPECT_FALSE(CompileDocument(codes, Path("docs/index").c_str(), 0, e));
    EXPECT_STREQ(e.message.Get(), "bad target");
    EXPECT_FALSE(e.file.Get());
    Put("good", "ENG = \"" + Path("docs/en") + "\"\n");
    cBufWrapperIO readOnly("", 0, false);
    EXPECT_FALSE(CompileDocument(codes, Path("good").c_str(), &readOnly, e));
    EXPECT_STREQ(e.message.Get(), "Unable to write target");
    // A target that takes the magic and then fills up is a failure too.
    char room[20];
    cBufWrapperIO full(room, sizeof room, true);
    EXPECT_FALSE(CompileDocument(codes, Path("good").c_str(), &full, e));
    EXPECT_STREQ(e.message.Get(), "Unable to write target");
    // What was written before the failure stays in the target, so a caller must not take its
    // content for a finished document.
    EXPECT_EQ(std::string(room, 8), "VRKHDOCF");
    // The error record is reset at each call.
    cMemIOTarget mem;
    EXPECT_TRUE(CompileDocument(codes, Path("good").c_str(), &mem, e));
    EXPECT_FALSE(e.message.Get() || e.file.Get());
    EXPECT_EQ(e.line + e.column, 0u);
}

} // namespace
