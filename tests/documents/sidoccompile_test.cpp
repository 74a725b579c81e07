// The markup compiler: records written for words and tags, properties,
// font specifications, the de-duplicated tables, and every error message
// with its position.
#include "doctest.h"
#include "documents/sidoccompile.h"
#include "documents/sidocrecords.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace doctest;

namespace {

// Copies the target's bytes out through a scratch buffer. The string is built with an explicit
// count, so zero bytes inside the records or tables don't cut it short.
std::string Stream(cMemIOTarget& s)
{
    _typebuf<unsigned char> b;
    s.GetData(b);
    return std::string((const char*)b.data, (size_t)b.count);
}

// What one compile left behind. The records are kept for a failed compile too, while error and
// detail stay empty when ok is true.
struct sCompiled {
    bool ok;
    std::string body;  // BodyText of the records
    std::string raw;   // the records as bytes
    std::string error; // "line:column: message"
    std::string detail;
};

// Compiles into the slot of the given language, then looks the body up under the same key. The
// caller owns the context, so its link, picture and font tables carry over from one call to the
// next. A language without a body gives empty records instead of a null dereference.
sCompiled Compile(sSiDocCompileContext& ctx, const std::string& source, i32 language = 0)
{
    ctx.currentLanguage = language;
    sCompiled r;
    r.ok = SiDocCompile(&ctx, source.c_str());
    sSiDocCompiledBody* body = ctx.documents.Find(language);
    r.raw = body ? Stream(body->stream) : "";
    // Checked on every compile, failed ones included: the body's own byte counter must agree with
    // what its stream holds.
    EXPECT_EQ(body ? body->byteCount : 0, r.raw.size());
    r.body = BodyText(r.raw);
    // The position is taken as the compiler gives it, counted from 0, as in "0:9: unable to open
    // IMG". A null message becomes an empty string, because building a std::string from a null
    // pointer is undefined.
    if (!r.ok)
        r.error = std::to_string(ctx.errorLine) + ":" + std::to_string(ctx.errorColumn) + ": " +
                  (ctx.errorMessage.Get() ? ctx.errorMessage.Get() : "");
    if (!r.ok && ctx.errorDetail.Get())
        r.detail = ctx.errorDetail.Get();
    return r;
}

// Each call gets a new context, so link, picture and font numbers start at 0 in every case. The
// folder ends in a slash because "./rows.png" becomes the folder with "rows.png" put straight
// after it. The result holds copies and outlives the context.
sCompiled Compile(const std::string& source)
{
    sSiDocCompileContext ctx;
    ctx.currentFolder.Assign((kvtest::SourceDir() + "/tests/data/documents/").c_str());
    return Compile(ctx, source);
}

// Prints the font table in the order of its entries. An entry is four 16-bit values, low byte
// first. The cases in FontEntries show them to be face, width, height and style bits: the bytes 0
// 0 5 0 12 0 0 0 print as {0,5,12,0}.
std::string Fonts(sSiDocCompileContext& ctx)
{
    const std::string t = Stream(ctx.fontTable);
    std::string o;
    // An incomplete entry at the end would be left out of the text, not read past the end.
    for (size_t i = 0; i + 8 <= t.size(); i += 8) {
        // The shift binds tighter than the or, so this is low byte | (high byte << 8). The casts
        // keep bytes from 0x80 up from turning negative.
        auto g = [&](size_t k) { return std::to_string((unsigned char)t[i + k] | (unsigned char)t[i + k + 1] << 8); };
        o += "{" + g(0) + "," + g(2) + "," + g(4) + "," + g(6) + "}";
    }
    return o;
}

// Expected records in the notation of BodyText. "join" marks a piece with no white space before
// it: a<lt>b gives three records, the last two joined. After a container, a picture or a line
// break the next word starts unjoined, even when the source has no space there. Fonts, links and
// pictures appear as table numbers in order of first use, so bold then italic gives f=0 and f=1.
TEST(SiDocCompile, WordsAndSimpleTags)
{
    struct {
        const char* source;
        // A null body means the source must fail to compile; Errors checks the messages.
        const char* body;
    } cases[] = {
        {"", ""},
        {"Hello  world", "T fg=0 'Hello' T fg=0 'world'"},
        {" \t\r\nHello\n", "T fg=0 'Hello'"},
        {"a<lt>b", "T fg=0 'a' T join '<' T join fg=0 'b'"},
        {"a <lt> b", "T fg=0 'a' T '<' T fg=0 'b'"},
        // Only white space separates words: punctuation right after a
        // styled word, or a style inside a word, joins the words.
        {"<b>is</b>, <i>Next</i>.", "T fg=0 f=0 'is' T join fg=0 ',' T fg=0 f=1 'Next' T join fg=0 '.'"},
        {"x<b>y</b>z <b> w</b>", "T fg=0 'x' T join fg=0 f=0 'y' T join fg=0 'z' T fg=0 f=0 'w'"},
        {"go <link ref=r>here</link>! <text>a</text>b<img src=./rows.png>c<br>d",
         "T fg=0 'go' L fg=ff0000 link=0 'here' T join fg=0 '!' C br fg=0 a=0 [T fg=0 'a'] T fg=0 'b' I br p=0 "
         "T fg=0 'c' T br '' T fg=0 'd'"},
        {"a<br>b", "T fg=0 'a' T br '' T fg=0 'b'"},
        {"a>b c", "T fg=0 'a>b' T fg=0 'c'"},
        {"<text>x</text>", "C br fg=0 a=0 [T fg=0 'x']"},
        {"<text a=j f=std,12>x</text>", "C br fg=0 f=0 a=3 [T fg=0 'x']"},
        {"<text w=65535 a=Right>x</text>", "C br fg=0 a=1 [T fg=0 'x']"},
        {"<text a=C>x</text><text a=left>y</text>", "C br fg=0 a=2 [T fg=0 'x'] C br fg=0 a=0 [T fg=0 'y']"},
        {"<text ml=1 mr=2 mt=3 mb=0x10 w=20 h=0 br=0 fg=0xff bg=0xFFFFFFFE>x</text>",
         "C bg=fffffffe ml=1 mr=2 mt=3 mb=16 w=20 h=0 fg=ff a=0 [T fg=ff 'x']"},
        {"<text ml=12px fg=0xFFFFFFFF>x</text>", "C br ml=12 a=0 [T 'x']"},
        {"<text fg=0xff>a<text>b</text></text>", "C br fg=ff a=0 [T fg=ff 'a' C br fg=ff a=0 [T fg=ff 'b']]"},
        {"<b>x</b> y <i>z</i>", "T fg=0 f=0 'x' T fg=0 'y' T fg=0 f=1 'z'"},
        {"<link ref='page2'>go on</link> <link ref=\"page2\">x</link> <link>e</link>",
         "L fg=ff0000 link=0 'go' L fg=ff0000 link=0 'on' L fg=ff0000 link=0 'x' L fg=ff0000 link=1 'e'"},
        {"<link ref=r>a<lt><br></link>", "L fg=ff0000 link=0 'a' T join '<' T br ''"},
        {"<link ref=r><b>go</b></link>", "L fg=ff0000 f=0 link=0 'go'"},
        {"<img src=./rows.png>", "I br p=0"},
        {"<img src=./rows.png ml=1 mr=2 mt=3 mb=4 w=10 h=20 br=0 bg=0x123>",
         "I bg=123 ml=1 mr=2 mt=3 mb=4 w=10 h=20 p=0"},
        {"<link ref=r><img src=./rows.png></link><img src=./rows.png>", "J br p=0 link=0 I br p=0"},
        {"<TEXT ml=1>", nullptr},
    };
    for (auto& c : cases) {
        // Numbering restarts for each case, which is why link=0, p=0 and f=0 come back throughout
        // the table.
        const sCompiled r = Compile(c.source);
        if (!c.body) {
            EXPECT_FALSE(r.ok) << c.source;
            continue;
        }
        EXPECT_TRUE(r.ok) << c.source << ": " << r.error;
        EXPECT_EQ(r.body, c.body) << c.source;
    }
    // The empty text is the end mark alone; a picture link is 22 bytes.
    EXPECT_EQ(Compile("").raw, "\xff");
    // 22 bytes of record and the one-byte end mark make 23.
    EXPECT_EQ(Compile("<link ref=r><img src=./rows.png></link>").raw.size(), 23u);
}

// The style bits are 1 for bold, 2 for italic and 4 for underline, so bIu gives 7, and nested
// <b><i> gives 3 with no entry for bold alone. An omitted width follows from the height: 12 and 13
// give 5, 26 gives 10. A bold font with an explicit width leaves two entries, the width asked for
// and one more, such as 8 and 9. Plain text needs no entry, and a repeated font shares the first
// one.
TEST(SiDocCompile, FontEntries)
{
    struct {
        const char* source;
        const char* fonts;
    } cases[] = {
        {"<text f=std,12>x</text>", "{0,5,12,0}"},
        {"<b>x</b>", "{0,6,13,1}"},
        {"<i>x</i>", "{0,5,13,2}"},
        {"<b><i>x</i></b>", "{0,6,13,3}"},
        {"plain", ""},
        {"<text f=STD,12,5,x>x</text>", "{0,5,12,0}"},
        {"<text f=std,12,5,bIu>x</text>", "{0,5,12,7}{0,6,12,7}"},
        {"<text f=std,12,5,u>x</text>", "{0,5,12,4}"},
        {"<text f=fixed>x</text>", "{1,5,13,0}"},
        {"<text f=std,26>x</text>", "{0,10,26,0}"},
        {"<b><text f=std,20,8>x</text></b>", "{0,8,20,1}{0,9,20,1}"},
        {"<text f=std,12>a</text><text f=std,12>b</text><b>c</b><b>d</b>", "{0,5,12,0}{0,6,13,1}"},
    };
    for (auto& c : cases) {
        // The context is declared here, not inside Compile, because the font table must still be
        // there after the compile. No folder is set, since none of these sources names a picture.
        sSiDocCompileContext ctx;
        const sCompiled r = Compile(ctx, c.source);
        EXPECT_TRUE(r.ok) << c.source << ": " << r.error;
        EXPECT_EQ(Fonts(ctx), c.fonts) << c.source;
    }
}

// The first language numbers the shared entries: link a is 0, b is 1, rows.png is 0 and the bold
// font is 0. The second uses them in another order and must find the same numbers, adding just
// wide.png as picture 1.
TEST(SiDocCompile, TablesAreSharedByTheLanguages)
{
    sSiDocCompileContext ctx;
    ctx.currentFolder.Assign((kvtest::SourceDir() + "/tests/data/documents/").c_str());
    const std::string en = "<b>x</b> <link ref=a>go</link> <img src=./rows.png> <link ref=b>b</link>";
    const std::string de =
        "<link ref=b>b</link> <img src=./rows.png> <img src=./wide.png> <b>y</b> <link ref=a>a</link>";
    // The numbers expected below depend on this compile having filled the tables first, so a
    // failure here ends the test.
    ASSERT_TRUE(Compile(ctx, en, 0).ok);
    const sCompiled r = Compile(ctx, de, 2);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.body, "L fg=ff0000 link=1 'b' I br p=0 I br p=1 T fg=0 f=0 'y' L fg=ff0000 link=0 'a'");
    EXPECT_EQ(Fonts(ctx), "{0,6,13,1}");
    // A link entry is a 16-bit length followed by the bytes of the reference, without a
    // terminator.
    EXPECT_EQ(Stream(ctx.linkTable), U16(1) + "a" + U16(1) + "b");
    EXPECT_EQ(ctx.linkCount, 2u);
    EXPECT_EQ(Stream(ctx.pictureTable), PictureEntry(Fixture("rows.png")) + PictureEntry(Fixture("wide.png")));
    EXPECT_EQ(ctx.pictureCount, 2u);
    // Compiling a language again replaces its body only.
    ASSERT_TRUE(Compile(ctx, "again", 0).ok);
    // A single word proves that the stream was replaced: had it been appended to, the text would
    // show "again" twice.
    EXPECT_EQ(Compile(ctx, "again", 0).body, "T fg=0 'again'");
    EXPECT_EQ(BodyText(Stream(ctx.documents.Find(2)->stream)), r.body);
    // The new text of language 0 has no picture, yet both entries stay. Removing them would shift
    // the numbers already written into the records of language 2.
    EXPECT_EQ(ctx.pictureCount, 2u);
}

TEST(SiDocCompile, PicturePaths)
{
    // "./" is the source's folder; without one, the working folder.
    sSiDocCompileContext ctx;
    // With no folder set, the result depends on the working folder of the process, which is
    // expected to hold no rows.png at this point.
    EXPECT_EQ(Compile(ctx, "<img src=./rows.png>").error, "0:9: unable to open IMG");
    char saved[4096];
    // The working folder belongs to the whole process, so it is saved here and restored below for
    // the tests that run later.
    ASSERT_TRUE(getcwd(saved, sizeof saved));
    ASSERT_EQ(chdir((kvtest::SourceDir() + "/tests/data/documents").c_str()), 0);
    // A non-fatal check on purpose: a fatal one would leave the test before the working folder is
    // restored.
    EXPECT_TRUE(Compile(ctx, "<img src=./rows.png> <img src=rows.png>").ok);
    ASSERT_EQ(chdir(saved), 0);
    // The same file under two spellings is two paths.
    EXPECT_EQ(ctx.pictureCount, 2u);
    // An absolute path is taken as written.
    sSiDocCompileContext abs;
    // A folder that should not exist: if it were put before the absolute path, the picture could
    // not be opened.
    abs.currentFolder.Assign("/nowhere/");
    EXPECT_TRUE(Compile(abs, "<img src=\"" + File("wide.png") + "\">").ok);
}

// Every error points at the first byte of what is wrong (line and column
// from 0) and says in words what it is about: the tag, the closing tag
// that was expected, the attribute, the face or the path.
TEST(SiDocCompile, Errors)
{
    // Messages about a "./" picture show the path with the folder filled in, while missing.png,
    // written without "./", is shown as it stands.
    const std::string d = kvtest::SourceDir() + "/tests/data/documents/";
    const std::string tags = "is no tag (the tags are <text>, <link>, <img>, <br>, <lt>, <b> and <i>, in lower case; "
                             "<lt> shows a \"<\")";
    const std::string closers = "is no closing tag (the closing tags are </text>, </link>, </b> and </i>, with "
                                "nothing between the name and \">\")";
    const std::string margin = "a margin is a number from 0 to 65535";
    const std::string size = "a size is a number from 0 to 65535 (65535 fits the content)";
    const std::string colour = "a colour is a number from 0 to 0xFFFFFFFF, written 0x00BBGGRR";
    const std::string faces = "(the faces are std, fixed, kor, verd, luci, chi and twn)";
    struct {
        std::string source;
        std::string error;
        std::string detail;
    } cases[] = {
        {"x <y", "0:2: unexpected termination",
         "the tag that begins here has no closing \">\" (write <lt> to show a \"<\")"},
        {"a\n  b <text ml=1", "1:4: unexpected termination",
         "the tag that begins here has no closing \">\" (write <lt> to show a \"<\")"},
        {"<b>x", "0:0: termination on opened tag", "<b> is not closed: </b> is expected before the end of the text"},
        {"<text>x\n", "0:0: termination on opened tag",
         "<text> is not closed: </text> is expected before the end of the text"},
        {"a <text>\n <b>x</b>", "0:2: termination on opened tag",
         "<text> is not closed: </text> is expected before the end of the text"},
        {"</text x>", "0:0: tag is not properly closed",
         "</text x>: a closing tag is </text>, with nothing after its name"},
        {"<link></link >", "0:6: tag is not properly closed",
         "</link >: a closing tag is </link>, with nothing after its name"},
        {"</bold>", "0:0: invalid tag closed", "</bold> " + closers},
        {"<b>x</b >", "0:4: invalid tag closed", "</b > " + closers},
        {"</b>", "0:0: close tag mismatch", "</b> closes no tag: no tag is open here"},
        {"<b>x</i>", "0:4: close tag mismatch", "</i> where </b> is expected, to close the <b> of line 1, column 1"},
        {"a\n  <text>\n<i>y</i> </img>", "2:9: close tag mismatch",
         "</img> where </text> is expected, to close the <text> of line 2, column 3"},
        {"<bold>", "0:0: invalid tag opened", "<bold> " + tags},
        {"ab <b >", "0:3: invalid tag opened", "<b > " + tags},
        {"<TEXT>", "0:0: invalid tag opened", "<TEXT> " + tags},
        {"<br/>", "0:0: invalid tag opened", "<br/> " + tags},
        {"< b>", "0:0: invalid tag opened", "< b> " + tags},
        {"<>", "0:0: invalid tag opened", "<> " + tags},
        {"<" + std::string(70, 'q') + ">", "0:0: invalid tag opened", "<" + std::string(59, 'q') + "... " + tags},
        {"<text a=1 b>", "0:10: bad tag props", "in <text>: the attribute b has no value: write b=VALUE"},
        {"<img src=\"x>", "0:9: bad tag props", "in <img>: the value that begins with \" has no closing \""},
        {"<link ref=>", "0:6: bad tag props",
         "in <link>: ref= has no value: write ref=\"...\" (or ref='' for an empty one)"},
        {"<link\nref = 'x>", "1:6: bad tag props", "in <link>: the value that begins with ' has no closing '"},
        {"<text ml=-1>", "0:9: bad left margin", "ml=-1 in <text>: " + margin},
        {"<text mr=70000>", "0:9: bad right margin", "mr=70000 in <text>: " + margin},
        {"<text mt=x>", "0:9: bad top margin", "mt=x in <text>: " + margin},
        {"<text\n  mb=-5>", "1:5: bad bottom margin", "mb=-5 in <text>: " + margin},
        {"<text w=65536>", "0:8: bad width", "w=65536 in <text>: " + size},
        {"<text h=-1>", "0:8: bad height", "h=-1 in <text>: " + size},
        {"<text br=2>", "0:9: bad break", "br=2 in <text>: the break is 0 or 1"},
        {"<text fg=0x100000000>", "0:9: bad FG color", "fg=0x100000000 in <text>: " + colour},
        {"<text bg='-1'>", "0:10: bad BG color", "bg=-1 in <text>: " + colour},
        {"<text a=''>", "0:9: bad align",
         "a='' in <text>: the alignment is l, r, c or j (left, right, centre, justified)"},
        {"<text a=x>", "0:8: bad align",
         "a=x in <text>: the alignment is l, r, c or j (left, right, centre, justified)"},
        {"<img>", "0:0: no src prop", "<img>: an <img> needs src=PATH, its picture file"},
        {"<img ml=1>", "0:0: no src prop", "<img ml=1>: an <img> needs src=PATH, its picture file"},
        {"<img src=missing.png>", "0:9: unable to open IMG", "missing.png: No such file or directory"},
        {"<img src=./not-a-picture.png>", "0:9: unable to recognize IMG",
         d + "not-a-picture.png is no picture of a format the program reads"},
        {"<img src=./huge.png>", "0:9: unable to load IMG",
         d + "huge.png is 20000 x 20000 pixels: a document's pictures take at most 16384 pixels a side and 16777216 "
             "in all"},
        {"<img src=./rows.png ml=-1>", "0:23: bad left margin", "ml=-1 in <img>: " + margin},
        {"<img src=./rows.png w=x>", "0:22: bad width", "w=x in <img>: " + size},
        {"<img src=./rows.png br=5>", "0:23: bad break", "br=5 in <img>: the break is 0 or 1"},
        {"<img src=./rows.png bg=-2>", "0:23: bad BG color", "bg=-2 in <img>: " + colour},
        {"<text f=bogus>", "0:8: bad font face name", "f=bogus: \"bogus\" is no face " + faces},
        {"<text f='bogus,12'>", "0:9: bad font face name", "f=bogus,12: \"bogus\" is no face " + faces},
        {"<text f=verd;12>", "0:12: bad font face definition",
         "f=verd;12: after the face verd only \",\" and the height may follow"},
        {"<text f=std,>", "0:12: bad font height def", "f=std,: the height, in digits, must follow the \",\""},
        {"<text f=std,5000>", "0:12: bad font height", "f=std,5000: the height must be below 4096"},
        {"<text f=std,12x>", "0:14: bad font definition",
         "f=std,12x: after the height only \",\" and the width may follow"},
        {"<text f=std,12,>", "0:15: bad font width def", "f=std,12,: the width, in digits, must follow the \",\""},
        {"<text f=std,12,4096>", "0:15: bad font width", "f=std,12,4096: the width must be below 4096"},
        {"<text f=std,12,5x>", "0:16: bad font width definition",
         "f=std,12,5x: after the width only \",\" and style letters (b, i, u) may follow"},
        {"<text f=std,0>", "0:8: bad font",
         "f=std,0: the face std at 0 x 0 pixels: a height or width of 0 makes no font"},
        {"<text f=std,12,0>", "0:8: bad font",
         "f=std,12,0: the face std at 12 x 0 pixels: a height or width of 0 makes no font"},
    };
    for (auto& c : cases) {
        const sCompiled r = Compile(c.source);
        EXPECT_FALSE(r.ok) << c.source;
        EXPECT_EQ(r.error, c.error) << c.source;
        EXPECT_EQ(r.detail, c.detail) << c.source;
    }
    // What was written before the error stays.
    EXPECT_EQ(Compile("a <text ml=-1>").body, "BAD: T fg=0 'a'");
}

// Faces other than the interface family and the fixed-pitch family are
// named families; a machine without them refuses them as "bad font".
TEST(SiDocCompile, NamedFaces)
{
    // The two arrays run in parallel: the face at an index must be given the family at the same
    // index.
    const char* faces[] = {"kor", "verd", "luci", "chi", "twn"};
    const char* families[] = {"Malgun Gothic", "Verdana", "Lucida Sans", "Microsoft YaHei", "PMingLiU"};
    for (int i = 0; i < 5; ++i) {
        // Asks for the font directly at width 5 and height 13, the size a face gets when the
        // source gives none. The expected outcome follows from the answer, so the test holds on
        // machines with and without these families.
        const bool present = FindOrCreateFont(5, 13, families[i], false, false, false) != 0;
        const sCompiled r = Compile(std::string("<text f=") + faces[i] + ">x</text>");
        EXPECT_EQ(r.ok, present) << families[i];
        if (!present) {
            EXPECT_EQ(r.error, "0:8: bad font");
            EXPECT_EQ(r.detail, std::string("f=") + faces[i] + ": the face " + faces[i] + " (the family " +
                                    families[i] +
                                    ") at 13 x 5 pixels cannot be had on this machine; std and fixed always can");
        }
    }
}

TEST(SiDocCompile, PropertyLists)
{
    tSiDocProps props;
    // One list for several rules: names are found in lower case, white space may surround the
    // equals sign, either quote works, a quoted value may be empty, and the last of two equal
    // names wins, so A=1 gives way to a=3.
    const std::string ok = " A=1\tb = 'two words' C=\"x\" a=3 e=''>";
    // Fatal, because the lookups below dereference what Find returns.
    ASSERT_TRUE(SiDocParseProps(ok.data(), ok.size(), props));
    EXPECT_STREQ(props.Find(cPackedKey("a"))->Get(), "3");
    EXPECT_STREQ(props.Find(cPackedKey("b"))->Get(), "two words");
    EXPECT_STREQ(props.Find(cPackedKey("c"))->Get(), "x");
    EXPECT_STREQ(props.Find(cPackedKey("e"))->Get(), "");
    EXPECT_TRUE(SiDocParseProps(">", 1, props));
    // A parse starts from an empty list: the four properties of the previous call are gone.
    EXPECT_TRUE(props.IsEmpty());
    // The list must end with its first ">": a missing one fails, and so does anything after it. A
    // name needs both an equals sign and a value, and an unquoted value can't be empty.
    for (const char* bad : {"a=1 > b=2>", "a=1", "a>", "a 1>", "a=>", "a='x>", "a= ", ""})
        EXPECT_FALSE(SiDocParseProps(bad, strlen(bad), props)) << bad;
    // Tag names and where their properties start.
    u32 tag;
    const char* t1 = "text>";
    // The result points at what follows the name: the ">" itself when there are no properties, or
    // the byte after the white space, which for "img\nsrc=x>" is the s at offset 4.
    EXPECT_EQ(SiDocTagId(t1, t1 + 5, tag), t1 + 4);
    EXPECT_EQ(tag, (u32)kSiDocTagText);
    const char* t2 = "img\nsrc=x>";
    EXPECT_EQ(SiDocTagId(t2, t2 + strlen(t2), tag), t2 + 4);
    const char* t3 = "i>";
    EXPECT_EQ(SiDocTagId(t3, t3 + 2, tag), t3 + 1);
    EXPECT_EQ(tag, (u32)kSiDocTagI);
    // The name must match in full, so textx is not text. The tags b and br refuse even a single
    // space before the ">", as they take no properties.
    for (const char* no : {"b x>", "br >", "textx>", "lt/>"})
        EXPECT_EQ(SiDocTagId(no, no + strlen(no), tag), nullptr) << no;
}

TEST(SiDocCompile, TokensCountLinesAndColumns)
{
    sSiDocCompileContext ctx;
    sSiDocCursor c = {"  ab\n<text\n  x=1>\tcd<", 0, 0, 0, &ctx, 0, 0, 0, 0, false};
    sSiDocToken t;
    ASSERT_TRUE(SiDocNextToken(c, t));
    EXPECT_EQ(std::string(t.start, t.length), "ab");
    EXPECT_EQ(c.line, 0u);
    EXPECT_EQ(c.column, 4u);
    ASSERT_TRUE(SiDocNextToken(c, t));
    EXPECT_TRUE(t.tag);
    EXPECT_EQ(c.line, 2u);
    EXPECT_EQ(c.column, 6u);
    ASSERT_TRUE(SiDocNextToken(c, t));
    EXPECT_EQ(std::string(t.start, t.length), "cd");
    EXPECT_EQ(c.column, 9u);
    EXPECT_FALSE(SiDocNextToken(c, t));
    // A tag without its ">" is not consumed: the cursor stays on the "<", where the error can
    // point.
    EXPECT_EQ(*c.text, '<');
}

TEST(SiDocCompile, Bounds)
{
    // Scopes nest 64 deep.
    std::string deep, deeper;
    // With a depth of 64 this is 192 bytes, so the innermost <b> starts at column 189 and the <i>
    // added below, the 65th open tag, at 192.
    for (u32 i = 0; i < kSiDocMaxDepth; ++i)
        deep += "<b>";
    deeper = deep + "<i>";
    // The innermost tag that is not closed.
    EXPECT_EQ(Compile(deep + "x").error, "0:" + std::to_string(deep.size() - 3) + ": termination on opened tag");
    std::string closed = deep + "x";
    for (u32 i = 0; i < kSiDocMaxDepth; ++i)
        closed += "</b>";
    // Exactly 64 open tags are still accepted, which pins the limit from below.
    EXPECT_TRUE(Compile(closed).ok);
    EXPECT_EQ(Compile(deeper).error, "0:" + std::to_string(deep.size()) + ": tags nested too deep");
    EXPECT_EQ(Compile(deeper).detail, "<i> opens a tag inside 64 open ones, the most a document takes");
    // A word must fit its length field.
    EXPECT_TRUE(Compile(std::string(65535, 'w')).ok);
    EXPECT_EQ(Compile("a " + std::string(65536, 'w')).error, "0:2: word too long");
    EXPECT_EQ(Compile("a " + std::string(65536, 'w')).detail, "a word holds at most 65535 bytes, this one 65536");
    // The document's records across its languages.
    sSiDocCompileContext ctx;
    // Starting the counter one below the limit saves compiling a huge text. It works because a
    // compile adds to the context's count and does not reset it. The second word is refused, and
    // the column is the one just behind it.
    ctx.boxCount = kSiDocMaxBoxes - 1;
    EXPECT_EQ(Compile(ctx, "a b").error, "0:3: document too large");
}

} // namespace
