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
    Copy(kDejaVuSans, dir.file("DejaVuSans.ttf"));
    cFontRegistry reg;
    ASSERT_TRUE(reg.RegisterFolder(dir.path().c_str(), false));
    EXPECT_TRUE(reg.HasFamily("DejaVu Sans"));
    EXPECT_TRUE(reg.HasFamily("dejavu SANS"));
    EXPECT_FALSE(reg.HasFamily("DejaVu"));
    EXPECT_FALSE(reg.HasFamily(nullptr));
    EXPECT_TRUE(reg.HasFace("DEJAVU sans", false, false));
    EXPECT_FALSE(reg.HasFace("DejaVu Sans", true, false));

    EXPECT_EQ(reg.GetFont("DejaVu Sans", false, false, false, 0, 12), nullptr);
    EXPECT_EQ(reg.GetFont("DejaVu Sans", false, false, false, 10, -12), nullptr);
    EXPECT_EQ(reg.GetFont(nullptr, false, false, false, 10, 12), nullptr);
    EXPECT_EQ(reg.GetFont("Nothing", false, false, false, 10, 12), nullptr);

    cCnvFont* f = reg.GetFont("DejaVu Sans", false, false, false, 10, 12);
    ASSERT_TRUE(f);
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
    EXPECT_NEAR(it->c, 10 * std::tan(0.35), 1e-5);
    cCnvFont* bold = reg.GetFont("DejaVu Sans", true, false, false, 10, 12);
    ASSERT_TRUE(bold);
    EXPECT_EQ(bold->slant, 0.0f);
    EXPECT_EQ(bold->c, 0.0f);
    EXPECT_EQ(((cCnvFontObject*)bold)->provider, ((cCnvFontObject*)f)->provider);
    cCnvFont* bi = reg.GetFont("DejaVu Sans", true, true, false, 10, 12);
    ASSERT_TRUE(bi);
    EXPECT_FLOAT_EQ(bi->slant, kSyntheticSlant);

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
    UnicodeRangeMask none;
    EXPECT_FALSE(reg.FindFamilyForRanges(none, name, nullptr, false, false));
    UnicodeRangeMask latin;
    latin.AddPreset(UnicodeRangeMask::kLatin);
    ASSERT_TRUE(reg.FindFamilyForRanges(latin, name, nullptr, false, false));
    EXPECT_STREQ(name.text, "dejavu sans");
    UnicodeRangeMask cjk;
    cjk.AddPreset(UnicodeRangeMask::kChinese);
    ASSERT_TRUE(reg.FindFamilyForRanges(cjk, name, nullptr, false, false));
    EXPECT_STREQ(name.text, "droid sans fallback");
    EXPECT_FALSE(reg.FindFamilyForRanges(cjk, name, "droid sans fallback", false, false));
    EXPECT_FALSE(reg.FindFamilyForRanges(latin, name, "no such family", false, false));
    EXPECT_FALSE(reg.FindFamilyForRanges(latin, name, nullptr, true, false)) << "no bold face registered";
}

TEST(FontRegistry, FolderScanRules)
{
    TempDir dir;
    mkdir(dir.file("sub").c_str(), 0755);
    Copy(FontFixture("tt-basic.ttf"), dir.file("one.ttf"));
    Copy(FontFixture("tt-basic.ttf"), dir.file("sub/two.ttf"));
    Copy(FontFixture("collection-two.ttc"), dir.file("sub/both.ttc"));
    WriteFile(dir.file("notes.txt"), "not a font");
    // Loads fail for this one: its head has a wrong magic number.
    Copy(FontFixture("head-bad-magic.ttf"), dir.file("sub/bad.ttf"));

    cFontRegistry flat;
    ASSERT_TRUE(flat.RegisterFolder(dir.path().c_str(), false));
    EXPECT_TRUE(flat.HasFamily("kvtest"));
    EXPECT_FALSE(flat.HasFamily("kvtest a")) << "sub-folders only when recursive";
    EXPECT_FALSE(flat.RegisterFolder(dir.file("missing").c_str(), true));
    EXPECT_FALSE(flat.RegisterFolder(nullptr, true));

    cFontRegistry reg;
    ASSERT_TRUE(reg.RegisterFolder(dir.path().c_str(), true));
    EXPECT_TRUE(reg.HasFamily("Kvtest A"));
    EXPECT_TRUE(reg.HasFamily("Kvtest B"));
    sFontFamily* fam = *reg.families.Find(cPackedKey("kvtest b"));
    EXPECT_EQ(fam->styles[0].faceIndex, 1u);
    // The first of the files in listing order (a sub-folder at its place)
    // keeps the family and style.
    cDirListing top;
    ASSERT_TRUE(top.List(dir.path().c_str(), true));
    std::string first;
    for (i32 i = 0; i < top.GetCount() && first.empty(); ++i) {
        std::string n = top.GetEntry(i)->name.text;
        if (n == "one.ttf")
            first = dir.file("one.ttf");
        else if (n == "sub") {
            cDirListing sub;
            ASSERT_TRUE(sub.List(dir.file("sub").c_str(), true));
            for (i32 k = 0; k < sub.GetCount() && first.empty(); ++k) {
                std::string m = sub.GetEntry(k)->name.text;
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
    ASSERT_TRUE(once.HasFamily("kvtest"));
    EXPECT_EQ(once.GetFont("kvtest", false, false, false, 10, 10), nullptr);
    Copy(FontFixture("tt-basic.ttf"), d2.file("bad.ttf"));
    EXPECT_EQ(once.GetFont("kvtest", false, false, false, 10, 10), nullptr);
    sFontFamily* f = *once.families.Find(cPackedKey("kvtest"));
    EXPECT_EQ(f->styles[0].path.text, nullptr);
}

TEST(FontRegistry, RegisterProviderAndSystemFolders)
{
    TempDir dir;
    Copy(FontFixture("tt-basic.ttf"), dir.file("one.ttf"));
    cFontRegistry reg;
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
    ASSERT_TRUE(p && p->Load(file, false, 0));
    EXPECT_TRUE(reg.RegisterProvider(p, "Memory Face", false, false, file));
    EXPECT_TRUE(reg.GetFont("memory face", false, false, false, 10, 10));
    UnicodeRangeMask any;
    any.words[0] = ~0ull;
    _guardchar<char> name;
    EXPECT_FALSE(reg.FindFamilyForRanges(any, name, nullptr, false, false));
    cGlyphDataProvider* again = SniffFontFormat(file, nullptr);
    EXPECT_FALSE(reg.RegisterProvider(again, "MEMORY FACE", false, false, nullptr)) << "the style is taken";
    EXPECT_FALSE(reg.RegisterProvider(nullptr, "x", false, false, nullptr));
}
