// The help-document loader: the container's checks, the three tables, the
// body records and their box trees, the bounds on what a document may
// hold, and pictures that come out the right way up on every road to the
// canvas.
#include "doctest.h"
#include "documents/sidocloader.h"
#include "documents/sidocrecords.h"

#include <gtest/gtest.h>

using namespace doctest;

namespace {

// Builds a fresh loader for each call, so no counter or table carries over from an earlier blob.
// It answers only success or failure; tests that need the reason keep their own loader and read
// GetRefusal.
bool Loads(const std::string& blob)
{
    cSiDocLoader loader;
    return loader.Load(blob.data(), (i64)blob.size());
}

// A minimal closed body: one text record and the end mark that closes the top list. It serves
// tests that look at the tables and need a body that parses.
std::string OneWord()
{
    return Text("w") + kEnd;
}

// Each refused blob is the good one cut or patched at one place, or a header built by hand. The
// refusal code is compared as well as the result, so a blob turned down by a different check than
// the intended one fails the test.
TEST(SiDocLoader, Container)
{
    const std::string good = Blob({{0, OneWord()}});
    ASSERT_TRUE(Loads(good));
    // The explicit length 9 takes the magic's 8 bytes and the 0xFF end mark of the language list.
    // The three zero sizes after it are the font, link and picture tables, so this container is
    // complete but names no language.
    const std::string none = std::string("VRKHDOCF\xff", 9) + U32(0) + U32(0) + U32(0);
    // The last 13 bytes of good are the end mark (1) and three empty table sizes (3 * 4). Dropping
    // them and the 8 magic bytes leaves the bare language record, which is then followed by the
    // same record with its trailer, so language 0 comes twice.
    const std::string twice = "VRKHDOCF" + good.substr(8, good.size() - 8 - 13) + good.substr(8);
    struct {
        const char* what;
        std::string blob;
        i32 why;
    } refused[] = {
        {"12 bytes", std::string("VRKHDOCF\xff\0\0\0", 12), kSiDocRefusedTooSmall},
        {"wrong magic", "VRKHDOCG" + good.substr(8), kSiDocRefusedBadMagic},
        {"no language", none, kSiDocRefusedNoLanguage},
        {"a language twice", twice, kSiDocRefusedLanguageTwice},
        {"size 0", std::string("VRKHDOCF\0", 9) + U32(0) + "\xff" + U32(0) + U32(0) + U32(0), kSiDocRefusedEmptyBody},
        {"body beyond the blob", std::string("VRKHDOCF\0", 9) + U32(1000) + "x\xff" + U32(0) + U32(0) + U32(0),
         kSiDocRefusedBodyPastEnd},
        {"ends before the end mark", good.substr(0, good.size() - 13), kSiDocRefusedCutLanguages},
        {"no font table size", good.substr(0, good.size() - 12) + U32(0).substr(0, 3), kSiDocRefusedCutTables},
        {"font table beyond the blob", good.substr(0, good.size() - 12) + U32(100) + U32(0) + U32(0),
         kSiDocRefusedTablePastEnd},
        {"no link table size", good.substr(0, good.size() - 8), kSiDocRefusedCutTables},
        {"no picture table size", good.substr(0, good.size() - 2), kSiDocRefusedCutTables},
        {"picture table beyond the blob", good.substr(0, good.size() - 4) + U32(1), kSiDocRefusedTablePastEnd},
        {"body that inflates to nothing", Blob({{0, ""}}), kSiDocRefusedBodyNothing},
        {"body not closed", Blob({{0, Text("w")}}), kSiDocRefusedBadRecord},
    };
    for (auto& c : refused) {
        cSiDocLoader loader;
        EXPECT_FALSE(loader.Load(c.blob.data(), (i64)c.blob.size())) << c.what;
        EXPECT_EQ(loader.GetRefusal().code, c.why) << c.what << ": " << loader.GetRefusal().Text();
    }
    // A null pointer is refused even though the length claims 40 bytes.
    EXPECT_FALSE(cSiDocLoader().Load(0, 40));
    // Bytes after the picture table are not read.
    EXPECT_TRUE(Loads(good + "trailing"));
}

// Languages are found by their key, not by their place in the blob, and a second load on the same
// loader replaces everything.
TEST(SiDocLoader, LanguagesInAnyOrder)
{
    cSiDocLoader loader;
    const std::string blob = Blob({{7, Text("seven") + kEnd}, {0, Text("zero") + Text("two") + kEnd}});
    ASSERT_TRUE(loader.Load(blob.data(), (i64)blob.size()));
    ASSERT_TRUE(loader.FindDocument(7) && loader.FindDocument(0));
    EXPECT_FALSE(loader.FindDocument(5));
    // Language 7 is stored first in the blob, yet the first entry is 0, since the documents are
    // kept in key order.
    EXPECT_EQ(loader.documents.First()->key, 0);
    cSiDocContainer* zero = loader.FindDocument(0);
    // Exactly two boxes: the end mark closes the list and adds no box of its own.
    ASSERT_TRUE(zero->first && zero->first->next && !zero->first->next->next);
    EXPECT_STREQ(static_cast<cSiDocText*>(zero->first->box)->text.Get(), "zero");
    // A second load frees what the first one held.
    const std::string other = Blob({{2, OneWord()}}, FontEntry(0, 5, 13, 0));
    ASSERT_TRUE(loader.Load(other.data(), (i64)other.size()));
    EXPECT_FALSE(loader.FindDocument(0));
    EXPECT_TRUE(loader.FindDocument(2));
    loader.Clear();
    EXPECT_TRUE(loader.documents.IsEmpty() && loader.fontTable.IsEmpty());
}

// Covers how an entry's fields and flag bits are read, how an index becomes a font, and how empty
// or damaged streams are treated.
TEST(SiDocLoader, FontTable)
{
    cSiDocLoader loader;
    // The last number holds the style flags. 7 sets the three lowest bits, which are bold, italic
    // and underline; 0xFFF8 sets every bit but those, so entry 2 must come out plain.
    const std::string fonts = FontEntry(0, 5, 12, 0) + FontEntry(1, 6, 13, 7) + FontEntry(9, 5, 13, 0xFFF8);
    const std::string blob = Blob({{0, OneWord()}}, fonts);
    ASSERT_TRUE(loader.Load(blob.data(), (i64)blob.size()));
    const sSiDocFontEntry* f = loader.fontTable.Find(1);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->face, 1u);
    EXPECT_EQ(f->width, 6u);
    EXPECT_EQ(f->height, 13u);
    EXPECT_TRUE(f->bold && f->italic && f->underline);
    const sSiDocFontEntry* g = loader.fontTable.Find(2);
    ASSERT_TRUE(g);
    EXPECT_FALSE(g->bold || g->italic || g->underline);
    EXPECT_TRUE(loader.GetFont(0));
    // The pointers are compared, so GetFont has to hand out the same shared font that a direct
    // request with these values gets.
    EXPECT_EQ(loader.GetFont(0), FindOrCreateFont(5, 12, GetDefaultFontFamily(), false, false, false));
    EXPECT_FALSE(loader.GetFont(2)); // face 9 names no family
    // The table has entries 0 to 2, so 3 is the first index past its end. It and a negative index
    // give no font.
    EXPECT_FALSE(loader.GetFont(3));
    EXPECT_FALSE(loader.GetFont(-1));
    // 12 bytes fail; a stream that inflates to nothing loads no fonts.
    EXPECT_FALSE(Loads(Blob({{0, OneWord()}}, std::string(12, '\1'))));
    // The compressed stream itself is not empty, so the table size in the container is not 0.
    // Unlike a body that inflates to nothing, such a font table is accepted.
    const std::string empty = Zlib("");
    // Of the blob's size, 20 bytes are left out: the 8 magic bytes in front and the three 4-byte
    // table sizes at the end. What stays is the language record with the end mark, and new table
    // sizes can follow it.
    const std::string b = "VRKHDOCF" + Blob({{0, OneWord()}}).substr(8, Blob({{0, OneWord()}}).size() - 20) +
                          U32((unsigned long)empty.size()) + empty + U32(0) + U32(0);
    ASSERT_TRUE(loader.Load(b.data(), (i64)b.size()));
    EXPECT_TRUE(loader.fontTable.IsEmpty());
    // A damaged stream: what it yields before the damage is judged.
    std::string cut = Zlib(FontEntry(0, 5, 13, 0) + FontEntry(0, 6, 13, 1));
    // A zlib stream ends with its checksum, so the compressed data before it is intact and both
    // entries still come out. That is why entry 1 is expected although the stream is damaged.
    cut[cut.size() - 1] ^= 0x55; // the checksum
    const std::string d = "VRKHDOCF" + Blob({{0, OneWord()}}).substr(8, Blob({{0, OneWord()}}).size() - 20) +
                          U32((unsigned long)cut.size()) + cut + U32(0) + U32(0);
    ASSERT_TRUE(loader.Load(d.data(), (i64)d.size()));
    EXPECT_TRUE(loader.fontTable.Find(1));
}

// A link entry is a 16-bit length, low byte first, followed by that many bytes of text. Its index
// is its position in the table.
TEST(SiDocLoader, LinkTable)
{
    cSiDocLoader loader;
    // The length 3 is given because the bytes contain a NUL, at which a plain literal would end.
    // They read as length 1 and the text "a".
    std::string blob = Blob({{0, OneWord()}}, "", std::string("\x01\x00\x61", 3));
    ASSERT_TRUE(loader.Load(blob.data(), (i64)blob.size()));
    ASSERT_TRUE(loader.linkTable.Find(0));
    EXPECT_STREQ(loader.linkTable.Find(0)->Get(), "a");
    // The entry announces 5 bytes of text but only 2 follow.
    EXPECT_FALSE(Loads(Blob({{0, OneWord()}}, "", std::string("\x05\x00\x61\x62", 4))));
    // After the complete entry "a" a single byte is left, too short for another length field, and
    // the whole load fails.
    EXPECT_FALSE(Loads(Blob({{0, OneWord()}}, "", std::string("\x01\x00\x61\x00", 4))));
    // A NUL ends the text early; an empty entry is an empty text.
    blob = Blob({{0, OneWord()}}, "", LinkEntry(std::string("ab\0cd", 5)) + LinkEntry(""));
    ASSERT_TRUE(loader.Load(blob.data(), (i64)blob.size()));
    EXPECT_STREQ(loader.linkTable.Find(0)->Get(), "ab");
    // The entry before it is stepped over by its stored length of 5, not by the 2 characters kept,
    // so the next one is found where it begins. An empty text still takes up an index.
    EXPECT_STREQ(loader.linkTable.Find(1)->Get(), "");
}

// Covers the numbering of pictures, the entries that make a load fail, and the pixel budget that
// one document's pictures share.
TEST(SiDocLoader, PictureTable)
{
    cSiDocLoader loader;
    const std::string png = Fixture("rows.png");
    // The zero-size entry in front takes no index: picture 0 is the PNG after it, and there is no
    // picture 1.
    std::string blob = Blob({{0, Image(0) + kEnd}}, "", "", U32(0) + PictureEntry(png));
    ASSERT_TRUE(loader.Load(blob.data(), (i64)blob.size()));
    cPicture* p = loader.pictureTable.Find(0);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->GetWidth(), 8u);
    EXPECT_EQ(p->GetHeight(), 6u);
    EXPECT_FALSE(loader.pictureTable.Find(1));
    // The box points at the table's own picture, not at a copy. The body comes before the picture
    // table in the blob, yet its index is resolved by the time Load returns.
    EXPECT_EQ(static_cast<cSiDocImage*>(loader.FindDocument(0)->first->box)->picture, p);
    struct {
        const char* what;
        std::string table;
    } refused[] = {
        {"a stray byte", PictureEntry(png) + "\x01"},
        {"an entry beyond the table", U32(200) + png},
        {"no decoder", PictureEntry(Fixture("not-a-picture.png"))},
        {"cut in its data", PictureEntry(Fixture("cut.png"))},
        {"too many pixels", PictureEntry(Fixture("huge.png"))},
    };
    for (auto& c : refused)
        EXPECT_FALSE(Loads(Blob({{0, OneWord()}}, "", "", c.table))) << c.what;
    // The document's pictures together stay within the pixel bound: the
    // 48 pixels fit only while 48 are left.
    loader.pixelCount = kSiDocMaxPicturePixels - 47;
    // The table reader is called directly so that the count set above is the one it starts from.
    // The two temporary strings have the same content and both live until the call ends, so the
    // pointer and the size match.
    EXPECT_FALSE(loader.ReadPictureTable((const u8*)PictureEntry(png).data(), (i64)PictureEntry(png).size()));
    loader.pixelCount = kSiDocMaxPicturePixels - 48;
    EXPECT_TRUE(loader.ReadPictureTable((const u8*)PictureEntry(png).data(), (i64)PictureEntry(png).size()));
}

// Reads records into a fresh root; answers the tree's description.
struct sParsed {
    bool ok;
    std::string tree;
    // Bytes the cursor has not consumed when the parse stops.
    i64 left;
};

// Writes the boxes in list order, separated by spaces, with a container's children in brackets:
// alignment 3 around the text "a" gives "C3[T:a]". A dash stands for a text, picture or reference
// that is not set.
std::string Tree(cSiDocContainer* c)
{
    std::string o;
    for (cSiDocContainer::sChild* n = c->first; n; n = n->next) {
        cSiDocBox* b = n->box;
        o += o.empty() ? "" : " ";
        // The order of the casts matters. A link is also a text and a picture link is also a
        // picture, so the derived type has to be asked for first or it would be described as its
        // base.
        if (auto* l = dynamic_cast<cSiDocLink*>(b))
            o += std::string("L:") + (l->HasText() ? l->text.Get() : "-") + ":" + (l->reference ? l->reference : "-");
        else if (auto* t = dynamic_cast<cSiDocText*>(b))
            o += std::string("T:") + (t->HasText() ? t->text.Get() : "-");
        else if (auto* k = dynamic_cast<cSiDocContainer*>(b))
            o += "C" + std::to_string(k->alignment) + "[" + Tree(k) + "]";
        else if (auto* j = dynamic_cast<cSiDocImageLink*>(b))
            o += std::string("J:") + (j->picture ? "p" : "-") + ":" + (j->reference ? j->reference : "-");
        else if (auto* i = dynamic_cast<cSiDocImage*>(b))
            o += std::string("I:") + (i->picture ? "p" : "-");
    }
    return o;
}

// Runs the record parser alone, without a container or compression, against whatever tables the
// loader already holds. The tree is written down before the root goes out of scope and is returned
// after a failure too, so cases can check how far the parse got.
sParsed Parse(cSiDocLoader& loader, const std::string& body)
{
    cSiDocContainer root;
    sSiDocReadCursor c = {(const u8*)body.data(), (i64)body.size()};
    const bool ok = loader.ParseBody(&root, c);
    return {ok, Tree(&root), c.left};
}

// The index 65535 means none for a text link's reference and for a picture, but a picture link has
// to name a real link entry. The trees of failed cases show that a box is already in its parent
// when one of its later fields turns out to be bad.
TEST(SiDocLoader, BodyRecords)
{
    cSiDocLoader loader;
    const std::string tables = Blob({{0, kEnd}}, "", LinkEntry("ref0"), PictureEntry(Fixture("rows.png")));
    ASSERT_TRUE(loader.Load(tables.data(), (i64)tables.size()));
    // A body of just the end mark is a valid document with no boxes.
    EXPECT_TRUE(loader.FindDocument(0) && !loader.FindDocument(0)->first);
    // Each end mark closes one level, so two containers with one mark leave the outer one and the
    // top list open. In the text cut short, 5 bytes are announced and 4 follow.
    struct {
        const char* what;
        std::string body;
        bool ok;
        const char* tree;
    } cases[] = {
        {"end mark only", kEnd, true, ""},
        {"nothing", "", false, ""},
        {"empty container", Container() + kEnd + kEnd, true, "C0[]"},
        {"nested container not closed", Container() + Container() + kEnd, false, "C0[C0[]]"},
        {"text without text", Text("") + kEnd, true, "T:-"},
        {"text cut short", Head(0, sHead()) + U32(0) + U16(65535) + U16(5) + "abcd", false, "T:-"},
        {"text ends at a NUL", Text(std::string("ab\0cd", 5)) + kEnd, true, "T:ab"},
        {"link without reference", Link("go", 65535) + kEnd, true, "L:go:-"},
        {"link", Link("go", 0) + kEnd, true, "L:go:ref0"},
        {"link index not in the table", Link("go", 1) + kEnd, false, "L:-:-"},
        {"picture", Image(0) + kEnd, true, "I:p"},
        {"no picture", Image(65535) + kEnd, true, "I:-"},
        {"picture index not in the table", Image(1) + kEnd, false, "I:-"},
        {"picture link", ImageLink(0, 0) + kEnd, true, "J:p:ref0"},
        {"picture link 65535", ImageLink(0, 65535) + kEnd, false, "J:p:-"},
        {"picture link without its index", Head(4, sHead()) + U16(0) + U16(0).substr(0, 1), false, "J:p:-"},
        {"type 9", std::string(1, '\x09') + std::string(40, '\0'), false, ""},
        {"container with 24 bytes left", Container().substr(0, 24), false, ""},
        {"top list not closed", Text("a") + Text("b"), false, "T:a T:b"},
        {"alignment 9 is kept", Container(9) + Text("x") + kEnd + kEnd, true, "C9[T:x]"},
    };
    for (auto& c : cases) {
        const sParsed p = Parse(loader, c.body);
        EXPECT_EQ(p.ok, c.ok) << c.what;
        EXPECT_EQ(p.tree, c.tree) << c.what;
    }
    // Bytes after the end mark are left to the caller.
    EXPECT_EQ(Parse(loader, kEnd + "xyz").left, 3);
    // Without tables, references fail.
    cSiDocLoader bare;
    // This loader has loaded nothing, so even index 0 is outside its tables.
    EXPECT_FALSE(Parse(bare, Image(0) + kEnd).ok);
    EXPECT_FALSE(Parse(bare, Link("x", 0) + kEnd).ok);
    // No picture is asked for here, which is allowed; the link index 65535 is what fails.
    EXPECT_FALSE(Parse(bare, ImageLink(65535, 65535) + kEnd).ok);
}

// One text record can become several boxes. The cases show where a word is cut and when it stays
// whole; the part below checks what each piece takes over from its record.
TEST(SiDocLoader, CjkWordsBecomePiecesALineMayBreakBetween)
{
    cSiDocLoader loader;
    const std::string tables = Blob({{0, kEnd}}, "", LinkEntry("ref0"));
    ASSERT_TRUE(loader.Load(tables.data(), (i64)tables.size()));
    sHead margin;
    margin.ml = 2;
    sHead sized;
    sized.w = 40;
    // In the first case the bracket and the full stop may not begin a line, so they join the
    // ideograph before them and six characters give four pieces. In "ab中" no cut is made between
    // the Latin letters and the ideograph.
    struct {
        const char* what;
        std::string body;
        const char* tree;
    } cases[] = {
        {"ideographs, a closing bracket and a full stop stay with the one before", Text("中文」。日本") + kEnd,
         "T:中 T:文」。 T:日 T:本"},
        {"Hangul syllables", Text("설치") + kEnd, "T:설 T:치"},
        {"a link's pieces keep its reference", Link("漢字", 0) + kEnd, "L:漢:ref0 L:字:ref0"},
        {"Latin words stay whole", Text("kavrin") + Text("ab中") + kEnd, "T:kavrin T:ab中"},
        {"a word with margins stays whole", Text("中文", 65535, 0xFFFFFFFF, margin) + kEnd, "T:中文"},
        {"a word with a width stays whole", Text("中文", 65535, 0xFFFFFFFF, sized) + kEnd, "T:中文"},
    };
    for (auto& c : cases) {
        const sParsed p = Parse(loader, c.body);
        EXPECT_TRUE(p.ok) << c.what;
        EXPECT_EQ(p.tree, c.tree) << c.what;
    }
    // The pieces after the first have no word gap, the word's font and
    // colours, and no break flag; the first keeps the record's.
    sHead brk;
    brk.brk = 1;
    brk.bg = 0x00203040;
    // Font index 3 is not in the loader's table, which has no fonts. The parser stores a font
    // index without looking it up, unlike link and picture indices.
    const std::string body = Text("中文字", 3, 0x00112233, brk) + kEnd;
    // The root is kept here, not in Parse, because the boxes themselves are examined after the
    // parse.
    cSiDocContainer root;
    sSiDocReadCursor cur = {(const u8*)body.data(), (i64)body.size()};
    ASSERT_TRUE(loader.ParseBody(&root, cur));
    int n = 0;
    for (cSiDocContainer::sChild* c = root.first; c; c = c->next, ++n) {
        cSiDocText* t = dynamic_cast<cSiDocText*>(c->box);
        ASSERT_TRUE(t);
        // Only the first piece keeps the gap between words; one before the later pieces would show
        // as spaces inside the word.
        EXPECT_EQ(t->gapless, n > 0 ? 1 : 0) << n;
        EXPECT_EQ(t->breakFlag, n == 0 ? 1 : 0) << n;
        EXPECT_EQ(t->fontIndex, 3u) << n;
        EXPECT_EQ(t->fontProvider, &loader) << n;
        EXPECT_EQ(t->textColour, 0x00112233u) << n;
        EXPECT_EQ(t->background, 0x00203040u) << n;
    }
    EXPECT_EQ(n, 3);
    // Pieces count as boxes against the bound.
    loader.boxCount = kSiDocMaxBoxes - 3;
    EXPECT_TRUE(Parse(loader, Text("中文中") + kEnd).ok);
    // The count is set again because the parse above used up the last three boxes. With two left,
    // the third piece goes over the bound and the parse fails.
    loader.boxCount = kSiDocMaxBoxes - 2;
    EXPECT_FALSE(Parse(loader, Text("中文中") + kEnd).ok);
}

// Gives each field a value of its own, so that two fields swapped in reading would show up, and
// then checks the defaults of a record that sets nothing.
TEST(SiDocLoader, RecordFieldsReachTheBoxes)
{
    cSiDocLoader loader;
    sHead h;
    h.bg = 0x00102030;
    h.brk = 2;
    h.ml = 1;
    h.mr = 2;
    h.mt = 3;
    h.mb = 4;
    h.w = 0;
    h.h = 40;
    sHead plain;
    const std::string body = Container(3, 2, 0x00ABCDEF, h) + Text("a", 1, 0x00111111, plain) + kEnd + kEnd;
    const std::string blob = Blob({{0, body}},
                                  FontEntry(0, 5, 13, 0) + FontEntry(0, 6, 13, 1) + FontEntry(3, 5, 13, 0));
    ASSERT_TRUE(loader.Load(blob.data(), (i64)blob.size()));
    cSiDocContainer* c = dynamic_cast<cSiDocContainer*>(loader.FindDocument(0)->first->box);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->background, 0x00102030u);
    // The record holds 2; the box keeps only whether a break is set, as 1.
    EXPECT_EQ(c->breakFlag, 1);
    EXPECT_EQ(c->leftMargin, 1);
    EXPECT_EQ(c->rightMargin, 2);
    EXPECT_EQ(c->topMargin, 3);
    EXPECT_EQ(c->bottomMargin, 4);
    EXPECT_EQ(c->width, -1); // 0 is ignored
    EXPECT_EQ(c->height, 40);
    EXPECT_EQ(c->alignment, 3u);
    EXPECT_EQ(c->textColour, 0x00ABCDEFu);
    // The box stores the loader and an index, not a font, so the font is looked up through the
    // loader.
    EXPECT_EQ(c->fontProvider, &loader);
    EXPECT_EQ(c->fontIndex, 2u);
    cSiDocText* t = dynamic_cast<cSiDocText*>(c->first->box);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->fontIndex, 1u);
    EXPECT_EQ(t->textColour, 0x00111111u);
    EXPECT_EQ(t->background, kSiDocNoColour);
    EXPECT_EQ(t->breakFlag, 0);
    EXPECT_EQ(t->width, -1);
    // Unset fields leave the defaults, and no provider.
    const std::string bare = Blob({{0, Text("a") + kEnd}});
    // This load frees the first document, so c and t must not be used from here on.
    ASSERT_TRUE(loader.Load(bare.data(), (i64)bare.size()));
    cSiDocText* u = dynamic_cast<cSiDocText*>(loader.FindDocument(0)->first->box);
    ASSERT_TRUE(u);
    // The provider is set only along with a font index; a text without one leaves both at their
    // defaults.
    EXPECT_FALSE(u->fontProvider);
    EXPECT_EQ(u->fontIndex, kSiDocNoFont);
}

// Checks the nesting depth, the number of boxes and the inflated sizes, each close to its limit,
// so that a bound moved by one is noticed where the step is one.
TEST(SiDocLoader, BoundsOnWhatADocumentHolds)
{
    // Nesting: 64 containers deep loads, 65 does not.
    for (u32 depth : {(u32)kSiDocMaxDepth, (u32)kSiDocMaxDepth + 1}) {
        std::string body;
        for (u32 i = 0; i < depth; ++i)
            body += Container();
        body += Text("deep");
        // Runs one step more than the loop that opens the containers, since the top list needs its
        // own end mark: 64 containers take 65 marks.
        for (u32 i = 0; i <= depth; ++i)
            body += kEnd;
        EXPECT_EQ(Loads(Blob({{0, body}})), depth == kSiDocMaxDepth) << depth;
    }
    // Boxes: the count goes on across languages and stops at the bound.
    cSiDocLoader loader;
    loader.boxCount = kSiDocMaxBoxes - 1;
    EXPECT_EQ(Parse(loader, Text("a") + kEnd).ok, true);
    // The parse before took the last free box. ParseBody does not reset the count, which is how it
    // adds up over a document's languages.
    EXPECT_EQ(Parse(loader, Text("b") + kEnd).ok, false);
    // Inflated sizes: a body, a link table and a font table that inflate
    // beyond their bounds are refused without being held whole.
    std::string big(kSiDocMaxBodySize, '\0');
    // The zeros alone fill the body's bound, so the text record and end mark in front push the
    // inflated size past it.
    EXPECT_FALSE(Loads(Blob({{0, Text("a") + kEnd + big}})));
    big.resize((size_t)kSiDocMaxLinkTableSize + 2);
    // Writes the length 0xFFFF at the start of each entry. An entry is then 2 + 65535 = 65537
    // bytes long, so the next ones start at 65537, 131074 and so on. The loop condition keeps the
    // second length byte inside the string.
    for (size_t i = 0; i + 2 <= big.size(); i += 65537)
        big[i] = big[i + 1] = '\xff';
    EXPECT_FALSE(Loads(Blob({{0, OneWord()}}, "", big)));
    EXPECT_FALSE(Loads(Blob({{0, OneWord()}}, std::string((size_t)kSiDocMaxFontTableSize + 8, '\0'))));
    // A table of exactly the allowed size still loads; the one above is 8 bytes larger.
    EXPECT_TRUE(Loads(Blob({{0, OneWord()}}, std::string((size_t)kSiDocMaxFontTableSize, '\0'))));
}

// A missing file, an empty file and a null path are all plain failures, and the same loader can be
// used again after them.
TEST(SiDocLoader, LoadFile)
{
    kvtest::TempDir dir;
    cSiDocLoader loader;
    EXPECT_FALSE(loader.LoadFile(dir.file("missing").c_str()));
    kvtest::WriteFile(dir.file("empty"), "");
    EXPECT_FALSE(loader.LoadFile(dir.file("empty").c_str()));
    kvtest::WriteFile(dir.file("doc"), Blob({{4, OneWord()}}));
    EXPECT_TRUE(loader.LoadFile(dir.file("doc").c_str()));
    EXPECT_TRUE(loader.FindDocument(4));
    EXPECT_FALSE(loader.LoadFile(0));
    // The failed call has already dropped the document loaded before it, so a caller can't fall
    // back on the old one.
    EXPECT_FALSE(loader.FindDocument(4));
}

// ---- pictures the right way up ---------------------------------------------

bool Red(u32 p)
{
    // The mask leaves out the top byte, so its value doesn't matter. Red is in bits 16 to 23,
    // green in 8 to 15 and blue in 0 to 7.
    return (p & 0xFFFFFF) == 0xFF0000;
}
bool Green(u32 p)
{
    return (p & 0xFFFFFF) == 0x00FF00;
}
bool Blue(u32 p)
{
    return (p & 0xFFFFFF) == 0x0000FF;
}

// The parameter is the name of the picture file, so one set of checks runs for each pixel depth.
class PictureRows : public ::testing::TestWithParam<const char*> {};

// rows.png is red in its top row, green in the next two and blue in the
// last three; the decoders keep their rows bottom-up, the loader turns
// them, and every way a box draws a picture keeps the top at the top.
TEST_P(PictureRows, ShowTheRightWayUp)
{
    cSiDocLoader loader;
    const std::string png = Fixture(GetParam());
    sHead fixed;
    // 4 by 3 is smaller than the 8 by 6 picture, so this box shows only a part of it; the box
    // below keeps the width and doubles the height.
    fixed.w = 4;
    fixed.h = 3;
    sHead tall;
    tall.w = 8;
    tall.h = 12;
    // The four boxes are picked out by their position further down, so the order here has to
    // match.
    const std::string body = Image(0) + ImageLink(0, 0) + Image(0, fixed) + Image(0, tall) + kEnd;
    const std::string blob = Blob({{0, body}}, "", LinkEntry("l"), PictureEntry(png));
    ASSERT_TRUE(loader.Load(blob.data(), (i64)blob.size()));
    cPicture* p = loader.pictureTable.Find(0);
    ASSERT_TRUE(p && p->GetPixels());
    EXPECT_TRUE(Red(p->GetPixels()[0]));
    // The rows are 8 pixels wide, so this is the first pixel of row 5, the bottom one.
    EXPECT_TRUE(Blue(p->GetPixels()[5 * 8]));

    cSiDocContainer* root = loader.FindDocument(0);
    cSiDocContainer::sChild* n = root->first;
    cSiDocImage* natural = static_cast<cSiDocImage*>(n->box);
    cSiDocImage* link = static_cast<cSiDocImage*>(n->next->box);
    cSiDocImage* clipped = static_cast<cSiDocImage*>(n->next->next->box);
    cSiDocImage* stretched = static_cast<cSiDocImage*>(n->next->next->next->box);
    // Only this box is switched to stretching. The 4 by 3 one stays in the default mode, which
    // clips.
    stretched->SetMode(kSiDocImageStretch);
    struct {
        const char* what;
        cSiDocImage* box;
        int height;
    } roads[] = {
        {"natural size", natural, 6}, {"picture link", link, 6}, {"clipped", clipped, 3}, {"stretched", stretched, 12}};
    for (auto& r : roads) {
        cRecordingCanvas canvas(20, 20);
        sSiDocLayoutContext ctx;
        ctx.x = 2;
        ctx.y = 1;
        i32 size[2];
        ASSERT_TRUE(r.box->Draw(&canvas, &ctx, size)) << r.what;
        EXPECT_TRUE(Red(canvas.Pixel(3, 1))) << r.what;
        // A third of the way down is green on every road. At height 6 it is picture row 2, at
        // height 12 drawn row 4 comes from picture row 2, and at height 3 it is row 1.
        EXPECT_TRUE(Green(canvas.Pixel(3, 1 + r.height / 3))) << r.what;
        // The clipped box shows rows 0 to 2, red and twice green, so it has no blue to look for.
        // For the others, a start at y 1 puts the last drawn row at y = height.
        if (r.height != 3) {
            EXPECT_TRUE(Blue(canvas.Pixel(3, r.height))) << r.what;
        }
    }
    // And through a container, as the viewer draws a whole document.
    cRecordingCanvas page(40, 40);
    sSiDocLayoutContext ctx;
    ctx.rightLimit = 40;
    i32 size[2];
    ASSERT_TRUE(root->Draw(&page, &ctx, size));
    EXPECT_TRUE(Red(page.Pixel(0, 0)));
    // The first picture is drawn at the page's origin at its natural size, so its bottom row is y
    // 5.
    EXPECT_TRUE(Blue(page.Pixel(0, 5)));
}

INSTANTIATE_TEST_SUITE_P(EightAndSixteenBits, PictureRows, ::testing::Values("rows.png", "rows16.png"));

} // namespace
