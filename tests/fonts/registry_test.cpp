// The font registry: family keys, style choice, lazy loading, folder scans
// (on private folders; the system folders are pointed there too).
#include "fonttest.h"

#include "fonts/fontregistry.h"
#include "base/dirlisting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>

using namespace kvtest;

namespace {

void Copy(const std::string& from, const std::string& to)
{
    WriteFile(to, ReadFile(from));
}

} // namespace

TEST(FontRegistry, KeysStylesAndSizes)
{
    KV_REQUIRE_FILE(kDejaVuSans);
    TempDir dir;
    // The folder holds just the regular face, so every bold or italic request below has to be met
    // from it.
    Copy(kDejaVuSans, dir.file("DejaVuSans.ttf"));
    cFontRegistry reg;
    ASSERT_TRUE(reg.RegisterFolder(dir.path().c_str(), false));
    EXPECT_TRUE(reg.HasFamily("DejaVu Sans"));
    EXPECT_TRUE(reg.HasFamily("dejavu SANS"));
    // A family matches by its whole name, whatever the case; the beginning of a name is not
    // enough.
    EXPECT_FALSE(reg.HasFamily("DejaVu"));
    EXPECT_FALSE(reg.HasFamily(nullptr));
    EXPECT_TRUE(reg.HasFace("DEJAVU sans", false, false));
    // HasFace answers for the exact style and reports no bold face, although GetFont further down
    // still returns a font for the same request.
    EXPECT_FALSE(reg.HasFace("DejaVu Sans", true, false));

    // A zero width, a negative height, a null name and an unknown family each give null, not a
    // substitute font.
    EXPECT_EQ(reg.GetFont("DejaVu Sans", false, false, false, 0, 12), nullptr);
    EXPECT_EQ(reg.GetFont("DejaVu Sans", false, false, false, 10, -12), nullptr);
    EXPECT_EQ(reg.GetFont(nullptr, false, false, false, 10, 12), nullptr);
    EXPECT_EQ(reg.GetFont("Nothing", false, false, false, 10, 12), nullptr);

    cCnvFont* f = reg.GetFont("DejaVu Sans", false, false, false, 10, 12);
    ASSERT_TRUE(f);
    // Fonts are kept and handed out again: the same family, style and size give the same pointer,
    // however the name is spelled. Another height or the underline flag gives a different font
    // object.
    EXPECT_EQ(reg.GetFont("dejavu sans", false, false, false, 10, 12), f);
    EXPECT_NE(reg.GetFont("DejaVu Sans", false, false, false, 10, 13), f);
    EXPECT_NE(reg.GetFont("DejaVu Sans", false, false, true, 10, 12), f);
    EXPECT_STREQ(f->GetName(), "DejaVu Sans");
    EXPECT_FLOAT_EQ(f->a, 10);
    EXPECT_FLOAT_EQ(f->d, 12);

    // Only a regular face: italic is the regular face slanted, bold is the
    // regular face as it is.
    cCnvFont* it = reg.GetFont("DejaVu Sans", false, true, false, 10, 12);
    ASSERT_TRUE(it);
    EXPECT_FLOAT_EQ(it->slant, kSyntheticSlant);
    // The slant shears x by width times tan(slant): 10 * tan(0.35) is about 3.65.
    EXPECT_NEAR(it->c, 10 * std::tan(0.35), 1e-5);
    cCnvFont* bold = reg.GetFont("DejaVu Sans", true, false, false, 10, 12);
    ASSERT_TRUE(bold);
    EXPECT_EQ(bold->slant, 0.0f);
    EXPECT_EQ(bold->c, 0.0f);
    // Both sized fonts stand on one provider, so the bold request did not load the file a second
    // time.
    EXPECT_EQ(((cCnvFontObject*)bold)->provider, ((cCnvFontObject*)f)->provider);
    cCnvFont* bi = reg.GetFont("DejaVu Sans", true, true, false, 10, 12);
    ASSERT_TRUE(bi);
    EXPECT_FLOAT_EQ(bi->slant, kSyntheticSlant);

    // CreateFont gives the caller a font to delete, hence the unique_ptr, where the pointers from
    // GetFont are left alone.
    std::unique_ptr<cCnvFontObject> own(reg.CreateFont("DejaVu Sans", false, false, true, 8, 9));
    ASSERT_TRUE(own);
    EXPECT_EQ(own->underline, 1);
}

TEST(FontRegistry, RangesAndLowerCasedNames)
{
    KV_REQUIRE_FILE(kDejaVuSans);
    KV_REQUIRE_FILE(kDroidFallback);
    TempDir dir;
    Copy(kDejaVuSans, dir.file("a.ttf"));
    Copy(kDroidFallback, dir.file("b.ttf"));
    cFontRegistry reg;
    ASSERT_TRUE(reg.RegisterFolder(dir.path().c_str(), true));
    _guardchar<char> name;
    // A mask without bits asks for nothing and finds no family, rather than matching the first
    // one.
    UnicodeRangeMask none;
    EXPECT_FALSE(reg.FindFamilyForRanges(none, name, nullptr, false, false));
    UnicodeRangeMask latin;
    latin.AddPreset(UnicodeRangeMask::kLatin);
    ASSERT_TRUE(reg.FindFamilyForRanges(latin, name, nullptr, false, false));
    // The name comes back as the lower-cased key, not as the font spells it; it can be passed on
    // to GetFont, which ignores case.
    EXPECT_STREQ(name.text, "dejavu sans");
    UnicodeRangeMask cjk;
    cjk.AddPreset(UnicodeRangeMask::kChinese);
    ASSERT_TRUE(reg.FindFamilyForRanges(cjk, name, nullptr, false, false));
    EXPECT_STREQ(name.text, "droid sans fallback");
    // The optional family name narrows the search. Naming the one family that answered for Chinese
    // leaves nothing to find, and a name the registry does not know makes the search fail even for
    // Latin, which DejaVu Sans covers.
    EXPECT_FALSE(reg.FindFamilyForRanges(cjk, name, "droid sans fallback", false, false));
    EXPECT_FALSE(reg.FindFamilyForRanges(latin, name, "no such family", false, false));
    // Unlike GetFont, this search does not let a regular face stand in for a bold one.
    EXPECT_FALSE(reg.FindFamilyForRanges(latin, name, nullptr, true, false)) << "no bold face registered";
}

TEST(FontRegistry, FolderScanRules)
{
    TempDir dir;
    mkdir(dir.file("sub").c_str(), 0755);
    Copy(FontFixture("tt-basic.ttf"), dir.file("one.ttf"));
    Copy(FontFixture("tt-basic.ttf"), dir.file("sub/two.ttf"));
    Copy(FontFixture("collection-two.ttc"), dir.file("sub/both.ttc"));
    // A file that is no font is passed over; the scans below still succeed with it in the folder.
    WriteFile(dir.file("notes.txt"), "not a font");
    // Loads fail for this one: its head has a wrong magic number.
    Copy(FontFixture("head-bad-magic.ttf"), dir.file("sub/bad.ttf"));

    cFontRegistry flat;
    ASSERT_TRUE(flat.RegisterFolder(dir.path().c_str(), false));
    EXPECT_TRUE(flat.HasFamily("kvtest"));
    EXPECT_FALSE(flat.HasFamily("kvtest a")) << "sub-folders only when recursive";
    // A folder that does not exist and a null path are reported as failures.
    EXPECT_FALSE(flat.RegisterFolder(dir.file("missing").c_str(), true));
    EXPECT_FALSE(flat.RegisterFolder(nullptr, true));

    cFontRegistry reg;
    ASSERT_TRUE(reg.RegisterFolder(dir.path().c_str(), true));
    EXPECT_TRUE(reg.HasFamily("Kvtest A"));
    EXPECT_TRUE(reg.HasFamily("Kvtest B"));
    // Find gives a pointer to the stored family pointer and is dereferenced unchecked, so the
    // HasFamily checks above have to hold. The key is written in lower case here.
    sFontFamily* fam = *reg.families.Find(cPackedKey("kvtest b"));
    // Faces count from 0 within a collection, so the second face of both.ttc has index 1.
    EXPECT_EQ(fam->styles[0].faceIndex, 1u);
    // The first of the files in listing order (a sub-folder at its place)
    // keeps the family and style.
    cDirListing top;
    ASSERT_TRUE(top.List(dir.path().c_str(), true));
    std::string first;
    // The expected winner is worked out from the same kind of listing instead of being fixed,
    // because the order of directory entries may differ between file systems. The loop ends at the
    // first file that carries the family "kvtest".
    for (i32 i = 0; i < top.GetCount() && first.empty(); ++i) {
        std::string n = top.GetEntry(i)->name.text;
        if (n == "one.ttf")
            first = dir.file("one.ttf");
        else if (n == "sub") {
            cDirListing sub;
            ASSERT_TRUE(sub.List(dir.file("sub").c_str(), true));
            for (i32 k = 0; k < sub.GetCount() && first.empty(); ++k) {
                std::string m = sub.GetEntry(k)->name.text;
                // bad.ttf competes as well: its damage shows only on loading, and scanning
                // registers it by name. both.ttc is left out because its faces belong to the
                // families "Kvtest A" and "Kvtest B".
                if (m == "two.ttf" || m == "bad.ttf")
                    first = dir.file("sub/" + m);
            }
        }
    }
    sFontFamily* kv = *reg.families.Find(cPackedKey("kvtest"));
    EXPECT_EQ(std::string(kv->styles[0].path.text), first);

    // A face whose file fails to load is tried once.
    cFontRegistry once;
    TempDir d2;
    Copy(FontFixture("head-bad-magic.ttf"), d2.file("bad.ttf"));
    ASSERT_TRUE(once.RegisterFolder(d2.path().c_str(), true));
    // The scan accepts the damaged file, since its family can be read without loading the face.
    ASSERT_TRUE(once.HasFamily("kvtest"));
    // This first request makes the load attempt, and it fails.
    EXPECT_EQ(once.GetFont("kvtest", false, false, false, 10, 10), nullptr);
    // A good font now lies at the same path. The next request still gives null, which shows that
    // the file is not opened again after a failure.
    Copy(FontFixture("tt-basic.ttf"), d2.file("bad.ttf"));
    EXPECT_EQ(once.GetFont("kvtest", false, false, false, 10, 10), nullptr);
    sFontFamily* f = *once.families.Find(cPackedKey("kvtest"));
    // The cleared path is the mark a failed style carries.
    EXPECT_EQ(f->styles[0].path.text, nullptr);
}

TEST(FontRegistry, RegisterProviderAndSystemFolders)
{
    TempDir dir;
    Copy(FontFixture("tt-basic.ttf"), dir.file("one.ttf"));
    cFontRegistry reg;
    // One folder that exists is enough for success; the missing one beside it is passed over. With
    // only the missing folder, as in the second registry, the call fails.
    const char* folders[] = {dir.path().c_str(), "/nonexistent-kv-folder"};
    reg.SetSystemFolders(folders, 2);
    EXPECT_TRUE(reg.RegisterFontDirectories());
    EXPECT_TRUE(reg.HasFamily("kvtest"));
    const char* none[] = {"/nonexistent-kv-folder"};
    cFontRegistry empty;
    empty.SetSystemFolders(none, 1);
    EXPECT_FALSE(empty.RegisterFontDirectories());

    cFileIO* file = new cFileIO;
    ASSERT_TRUE(file->Open(FontFixture("tt-basic.ttf").c_str(), kFileRead));
    cGlyphDataProvider* p = SniffFontFormat(file, nullptr);
    // The provider is loaded before it is registered, as it comes from an open stream and not from
    // a path the registry could load later.
    ASSERT_TRUE(p && p->Load(file, false, 0));
    // The family is registered under the name given here, not under the font's own name, which is
    // Kvtest.
    EXPECT_TRUE(reg.RegisterProvider(p, "Memory Face", false, false, file));
    EXPECT_TRUE(reg.GetFont("memory face", false, false, false, 10, 10));
    UnicodeRangeMask any;
    // Sets all 64 bits of the first word; neither registered family is returned for such a mask.
    any.words[0] = ~0ull;
    _guardchar<char> name;
    EXPECT_FALSE(reg.FindFamilyForRanges(any, name, nullptr, false, false));
    cGlyphDataProvider* again = SniffFontFormat(file, nullptr);
    // Names given by the caller are compared without case too, so this is the same family and
    // style as "Memory Face".
    EXPECT_FALSE(reg.RegisterProvider(again, "MEMORY FACE", false, false, nullptr)) << "the style is taken";
    EXPECT_FALSE(reg.RegisterProvider(nullptr, "x", false, false, nullptr));
}

namespace {

const char* const kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// A font's drawing of a text into a 8-bit target (coverage, white on 0).
std::vector<u8> Drawn(cCnvFont* font, const std::u16string& text, int w, int h, float x)
{
    // Zero background and colour 255 make each byte the coverage of its pixel.
    std::vector<u8> px((size_t)w * h, 0);
    cRasterDrawTarget8 t(px.data(), w, h, nullptr);
    const float flip[6] = {1, 0, 0, -1, 0, 0};
    // The flip matrix negates y, so the baseline lies three quarters down the target: row 30 when
    // h is 40.
    font->DrawText(&t, (const u16*)text.c_str(), -1, 255, 255, x, -(float)h * 0.75f, 0, 0, kPixelFormat8, true, true,
                   flip);
    return px;
}

float Width(cCnvFont* font, const std::u16string& text)
{
    // Starts at -1, which is no possible sum of widths; the check below does not stop the test
    // when measuring fails.
    float w = -1, asc, desc;
    EXPECT_TRUE(font->TextExtent((const u16*)text.c_str(), -1, w, asc, desc, nullptr));
    return w;
}

} // namespace

TEST(FontRegistry, CharactersTheFaceLacksComeFromOtherFamilies)
{
    KV_REQUIRE_FILE(kDejaVuSans);
    KV_REQUIRE_FILE(kDroidFallback);
    KV_REQUIRE_FILE(kNotoCjk);
    TempDir dir;
    // Links suffice because the fonts are only read. The link takes the part after the last slash
    // as its name, such as DejaVuSans.ttf, so the scan sees the usual file names.
    for (const char* f : {kDejaVuSans, kDroidFallback, kNotoCjk}) {
        const std::string p = f;
        ASSERT_EQ(symlink(f, dir.file(p.substr(p.rfind('/') + 1)).c_str()), 0);
    }
    cFontRegistry reg;
    ASSERT_TRUE(reg.RegisterFolder(dir.path().c_str(), false));
    reg.SetFallbackFamily("Droid Sans Fallback");
    // MapRuns and provider belong to cCnvFontObject, so the registry's pointers are cast down. A
    // null font or one of another type ends up null and is caught by the ASSERT below.
    cCnvFontObject* dv = dynamic_cast<cCnvFontObject*>(reg.GetFont("DejaVu Sans", false, false, false, 20, 20));
    cCnvFontObject* droid = dynamic_cast<cCnvFontObject*>(
        reg.GetFont("droid sans fallback", false, false, false, 20, 20));
    cCnvFontObject* hk = dynamic_cast<cCnvFontObject*>(reg.GetFont("noto sans cjk hk", false, false, false, 20, 20));
    ASSERT_TRUE(dv && droid && hk);
    ASSERT_EQ(dv->provider->MapChar(0x4E2D), 0) << "DejaVu Sans has no ideographs";
    // Who draws each character: the face, the fallback family (Droid Sans
    // Fallback has the ideograph, not the Hangul syllable), then the first
    // family in key order that has it (the collection's HK face); a
    // character nobody has is the face's missing glyph.
    struct Case {
        // Neighbouring units drawn by the same font share one run: the two Hangul syllables give
        // one, and the five units of the fourth text give four. The tab and the zero-width space
        // in the last text do not split the run.
        std::u16string text;
        std::vector<cCnvFontObject*> fonts;
    } cases[] = {
        {u"Ab", {dv}},           {u"A\u4E2Db", {dv, droid, dv}},
        {u"\uD55C\uAD6D", {hk}}, {u"x\u4E2D\u6587\uD55C!", {dv, droid, hk, dv}},
        {u"\u0378\u0379", {dv}}, {u"a\tb\u200Bc", {dv}},
    };
    for (const Case& c : cases) {
        _typebuf<u16> glyphs;
        _typebuf<cCnvFontObject::sRun> runs;
        // Each run holds a font, a start and a count; glyphs has one entry per UTF-16 unit of the
        // whole text, so a run's range indexes both.
        ASSERT_TRUE(dv->MapRuns((const u16*)c.text.c_str(), -1, glyphs, runs));
        std::vector<cCnvFontObject*> got;
        for (i64 r = 0; r < runs.count; ++r)
            got.push_back(runs.data[r].font);
        EXPECT_EQ(got, c.fonts) << "text of " << c.text.size() << " units starting U+" << std::hex << (int)c.text[0];
        // Each unit's glyph is its run's font's own.
        for (i64 r = 0; r < runs.count; ++r)
            for (i64 i = runs.data[r].start; i < runs.data[r].start + runs.data[r].count; ++i)
                EXPECT_EQ(glyphs.data[i], runs.data[r].font->provider->MapChar(c.text[(size_t)i]));
    }
    // Widths add up run by run; positions follow them.
    const std::u16string mixed = u"A\u4E2D\uD55Cb";
    // Four units by three fonts in four runs: the face, the fallback family, the HK face and the
    // face again.
    const float w = Width(dv, mixed);
    EXPECT_FLOAT_EQ(w, Width(dv, u"A") + Width(droid, u"\u4E2D") + Width(hk, u"\uD55C") + Width(dv, u"b"));
    float pos[4];
    // An entry is the pen position after its unit, so pos[2] is the sum of the first three widths
    // and pos[3] equals the full width.
    ASSERT_TRUE(dv->PositionsFromText((const u16*)mixed.c_str(), -1, pos, nullptr));
    EXPECT_FLOAT_EQ(pos[0], Width(dv, u"A"));
    EXPECT_FLOAT_EQ(pos[2], Width(dv, u"A") + Width(droid, u"\u4E2D") + Width(hk, u"\uD55C"));
    EXPECT_FLOAT_EQ(pos[3], w);
    // The line keeps the face's ascent and descent.
    float tw, asc, desc, dasc, ddesc;
    ASSERT_TRUE(dv->TextExtent((const u16*)u"Ab", -1, tw, dasc, ddesc, nullptr));
    // A glyph from another font can only extend the line: its ascent does not fall below that of
    // "Ab", and its descent is the larger of the face's and the ideograph's, whose em value is
    // multiplied by the height of 20.
    ASSERT_TRUE(dv->TextExtent((const u16*)u"A\u4E2Db", -1, tw, asc, desc, nullptr));
    EXPECT_GE(asc, dasc);
    EXPECT_FLOAT_EQ(desc, std::max(ddesc, droid->provider->GetGlyph(droid->provider->MapChar(0x4E2D))->descent * 20));
    // Drawn, the mixed text is each run drawn by its own font where the
    // run starts.
    const int W = 120, H = 40;
    std::vector<u8> together = Drawn(dv, mixed, W, H, 2);
    std::vector<u8> apart = Drawn(dv, u"A", W, H, 2);
    // The pen of the separate drawing starts after the margin of 2 and the first letter, then
    // moves on by each part's own width, as it must within the mixed text.
    float x = 2 + Width(dv, u"A");
    for (auto part : {std::make_pair(droid, std::u16string(u"\u4E2D")), std::make_pair(hk, std::u16string(u"\uD55C")),
                      std::make_pair(dv, std::u16string(u"b"))}) {
        std::vector<u8> p = Drawn(part.first, part.second, W, H, x);
        // Each part was drawn on its own empty target, so the larger coverage of the two joins
        // them without darkening pixels twice.
        for (size_t i = 0; i < p.size(); ++i)
            apart[i] = std::max(apart[i], p[i]);
        x += Width(part.first, part.second);
    }
    int differ = 0, inked = 0;
    for (size_t i = 0; i < together.size(); ++i) {
        inked += together[i] > 0;
        // A difference of up to 2 in 255 is accepted as equal.
        differ += std::abs(together[i] - apart[i]) > 2;
    }
    // Two blank drawings would agree as well, so a minimum of ink is required.
    EXPECT_GT(inked, 200);
    EXPECT_EQ(differ, 0);
    // Fonts made outside the registry have no fallback.
    cCnvFontObject plain(dv->provider);
    plain.SetSize(20, 20);
    _typebuf<u16> glyphs;
    _typebuf<cCnvFontObject::sRun> runs;
    ASSERT_TRUE(plain.MapRuns((const u16*)mixed.c_str(), -1, glyphs, runs));
    EXPECT_EQ(runs.count, 1);
    EXPECT_EQ(glyphs.data[1], 0);
}
