// The package model: look-ups, references, path joining, the resolved
// lists, sizes and versions.
#include "base/job.h"
#include "package/softpackage.h"
#include "pkgtest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Streaming a null char pointer is undefined behaviour, and one of the ResolvePath cases has a
// null folder, so failure messages go through this.
const char* Str(const char* s)
{
    return s ? s : "(null)";
}

// Having nothing to list counts as success: the three list calls return true and leave the lists
// empty. A missing string reads as null, not as "".
TEST(SoftPackage, FreshPackageIsEmpty)
{
    sSoftPackage pkg;
    EXPECT_EQ(pkg.GetString("name"), nullptr);
    EXPECT_EQ(pkg.GetVersion(), 0u);
    EXPECT_EQ(pkg.GetLanguage(), 0u);
    sPkgMenuEntryList menu;
    sPkgFileEntryList files;
    sPkgRunEntryList run;
    EXPECT_TRUE(pkg.ListMenuEntries(menu));
    EXPECT_TRUE(pkg.ListFiles(files));
    EXPECT_TRUE(pkg.ListRunItems(run));
    EXPECT_EQ(menu.first, nullptr);
    EXPECT_EQ(files.first, nullptr);
    EXPECT_EQ(run.first, nullptr);
    EXPECT_EQ(pkg.GetInstallSize(65536), 0u);
}

// A look-up tries the current language's strings first and then the default ones, which are
// addressed as language -1. Other languages are not searched.
TEST(SoftPackage, LookUpPrefersTheCurrentLanguage)
{
    sSoftPackage pkg;
    // A language's map has to be created before strings can be set for it; language 5 is never
    // created, so setting a string for it below is refused.
    pkg.GetLanguageMap(0, true);
    pkg.GetLanguageMap(2, true);
    ASSERT_TRUE(pkg.SetStringForLanguage(-1, "k", "default"));
    ASSERT_TRUE(pkg.SetStringForLanguage(2, "k", "german"));
    ASSERT_TRUE(pkg.SetStringForLanguage(-1, "d", "only default"));
    // A null value still creates an entry, which reads back as "", while an absent key gives null.
    ASSERT_TRUE(pkg.SetStringForLanguage(0, "e", 0));
    ASSERT_TRUE(pkg.SetStringForLanguage(2, "g", "only german"));
    EXPECT_FALSE(pkg.SetStringForLanguage(5, "k", "no such map"));
    EXPECT_STREQ(pkg.GetString("k"), "default");
    EXPECT_STREQ(pkg.GetString("e"), "");
    // The current language is still 0, so a string that exists only for language 2 is not found.
    EXPECT_EQ(pkg.GetString("g"), nullptr);
    ASSERT_TRUE(pkg.SetLanguage(2));
    EXPECT_STREQ(pkg.GetString("k"), "german");
    EXPECT_STREQ(pkg.GetString("d"), "only default");
    EXPECT_STREQ(pkg.GetString("g"), "only german");
    EXPECT_FALSE(pkg.SetLanguage(5));
    // The refused switch to 5 must leave the earlier choice in place.
    EXPECT_EQ(pkg.GetLanguage(), 2u);
    sPkgLanguageList langs;
    pkg.ListLanguages(langs);
    ASSERT_TRUE(langs.first && langs.first->next);
    EXPECT_EQ(langs.first->language, 0u);
    EXPECT_EQ(langs.first->next->language, 2u);
    EXPECT_EQ(langs.first->next->next, nullptr);
    pkg.RemoveString("k");
    // Language 2 is current and "k" had a default as well, so null here shows that both entries
    // were removed; otherwise "default" would come back.
    EXPECT_EQ(pkg.GetString("k"), nullptr);
}

// A reference holds when every language can resolve the key, either from its own strings or from
// the default ones. On failure the second argument receives a language that lacks it.
TEST(SoftPackage, References)
{
    sSoftPackage pkg;
    u32 lang = 99;
    EXPECT_TRUE(pkg.CheckReference("anything", lang)); // no languages at all
    pkg.GetLanguageMap(2, true);
    pkg.GetLanguageMap(5, true);
    pkg.SetStringForLanguage(2, "k", "v");
    // "pgm" passes although no string of that name is set, because reserved keys are exempt.
    EXPECT_TRUE(pkg.CheckReference("pgm", lang));
    EXPECT_TRUE(sSoftPackage::IsReservedKey("pgm"));
    EXPECT_FALSE(sSoftPackage::IsReservedKey(0));
    EXPECT_FALSE(sSoftPackage::IsReservedKey("pgmx"));
    EXPECT_FALSE(pkg.CheckReference("k", lang));
    // "k" is set for language 2 only, so 5 is the one reported. The default string added next
    // covers both languages.
    EXPECT_EQ(lang, 5u);
    pkg.SetStringForLanguage(-1, "k", "v");
    EXPECT_TRUE(pkg.CheckReference("k", lang));
}

TEST(SoftPackage, ResolvePath)
{
    sSoftPackage pkg;
    pkg.SetStringForLanguage(-1, "slash", "/opt/app/");
    pkg.SetStringForLanguage(-1, "plain", "/opt/app");
    pkg.SetStringForLanguage(-1, "empty", "");
    // The folder is a string key, while the path is literal text. One slash joins them unless the
    // folder already ends in one, and none is added when either side is empty.
    struct {
        const char* folder;
        const char* path;
        bool ok;
        const char* out;
    } cases[] = {
        {"slash", "bin/run", true, "/opt/app/bin/run"},
        {"plain", "bin/run", true, "/opt/app/bin/run"},
        {"plain", "", true, "/opt/app"},
        {"empty", "bin/run", true, "bin/run"},
        {"", "bin/run", true, "bin/run"},
        {0, 0, true, ""},
        {"missing", "x", false, "kept"},
    };
    for (auto& c : cases) {
        // The output starts with a known value, so the "missing" case can show that a failed call
        // leaves it untouched.
        _guardchar<char> out("kept");
        EXPECT_EQ(pkg.ResolvePath(c.folder, c.path, out), c.ok) << Str(c.folder);
        EXPECT_STREQ(out.Get(), c.out) << Str(c.folder);
    }
    // Once "pgm" has a string it resolves like any other key.
    pkg.SetStringForLanguage(-1, "pgm", "/home/u/app");
    _guardchar<char> out;
    ASSERT_TRUE(pkg.ResolvePath("pgm", "bin", out));
    EXPECT_STREQ(out.Get(), "/home/u/app/bin");
}

TEST(SoftPackage, FilesFollowTheBuildAndTheLanguage)
{
    sSoftPackage pkg;
    pkg.GetLanguageMap(2, true);
    pkg.GetLanguageMap(7, true);
    pkg.GetLanguageMap(0, true);
    pkg.SetStringForLanguage(-1, "pgm", "/opt/p");
    const u32 one = pkgtest::AddBytes(pkg, "x", false);
    // 65537 bytes is one more than a 64 KiB block, so rounding up has to take a second block.
    const u32 big = pkgtest::AddBytes(pkg, std::string(65537, 'b'), true);
    // The items vary one property at a time: build, language list, empty content and a blob number
    // that does not exist. A -1 in langs marks an unused slot, and an item whose language list
    // stays empty applies to every language.
    struct {
        u32 blob;
        const char* path;
        bool i386, x64;
        int langs[2];
    } items[] = {
        {one, "both", true, true, {-1, -1}},     {big, "only32", true, false, {-1, -1}},
        {big, "langs", true, true, {2, 7}},      {kPkgEmptyBlob, "empty", true, true, {-1, -1}},
        {9, "nosuchblob", true, true, {-1, -1}},
    };
    for (auto& it : items) {
        sPkgFileItem* f = AddPkgFileItem(pkg.files);
        f->blob = it.blob;
        f->targetFolder.Assign("pgm");
        f->targetPath.Assign(it.path);
        f->forI386 = it.i386;
        f->forX64 = it.x64;
        for (int l : it.langs)
            if (l >= 0)
                f->languages.Append(new sPkgLanguageNode())->language = (u32)l;
    }
    // Joins the listed paths in list order, each followed by a space, so a single comparison
    // checks both selection and order.
    auto listed = [&]() {
        sPkgFileEntryList out;
        EXPECT_TRUE(pkg.ListFiles(out));
        std::string names;
        for (sPkgFileEntry* e = out.first; e; e = e->next)
            names += std::string(e->path.Get()) + " ";
        return names;
    };
    const bool x64 = Is64BitBuild();
    pkg.SetLanguage(0);
    // "langs" is absent because its list holds 2 and 7, not 0; "only32" appears only in a 32-bit
    // build.
    EXPECT_EQ(listed(), x64 ? "/opt/p/both /opt/p/empty /opt/p/nosuchblob "
                            : "/opt/p/both /opt/p/only32 /opt/p/empty /opt/p/nosuchblob ");
    // 7 is the second entry in the item's list, so a match on the first entry alone would not be
    // enough.
    pkg.SetLanguage(7);
    EXPECT_EQ(listed(), x64 ? "/opt/p/both /opt/p/langs /opt/p/empty /opt/p/nosuchblob "
                            : "/opt/p/both /opt/p/only32 /opt/p/langs /opt/p/empty /opt/p/nosuchblob ");
    // Sizes: language lists are not consulted; blocks of 64 KiB.
    EXPECT_EQ(pkg.GetInstallSize(65536), x64 ? 65536u + 131072u : 65536u + 131072u * 2);
    // A block size of 0 means no rounding, so the plain byte counts are added.
    EXPECT_EQ(pkg.GetInstallSize(0), x64 ? 1u + 65537u : 1u + 65537u * 2);

    sPkgFileEntryList out;
    ASSERT_TRUE(pkg.ListFiles(out));
    sPkgFileEntry* empty = out.first;
    while (empty && strcmp(empty->path.Get(), "/opt/p/empty"))
        empty = empty->next;
    ASSERT_TRUE(empty);
    // An empty file carries the real SHA-256 of no input, whereas the unknown blob, last in the
    // list, carries 32 zero bytes.
    EXPECT_EQ(pkgtest::Hex(empty->digest, 32), pkgtest::Sha256Hex(""));
    EXPECT_EQ(pkgtest::Hex(out.last->digest, 32), std::string(64, '0'));
    unsigned char digest[32];
    EXPECT_FALSE(pkg.GetBlobDigest(9, digest));
    EXPECT_EQ(pkg.OpenBlob(9), nullptr);
}

// Names, labels, arguments, comments and folders are string keys; the command and icon paths are
// literal text joined to their folder.
TEST(SoftPackage, MenuAndRunEntries)
{
    sSoftPackage pkg;
    pkg.SetStringForLanguage(-1, "pgm", "/opt/p");
    pkg.SetStringForLanguage(-1, "n", "Name");
    pkg.SetStringForLanguage(-1, "a", "-x");
    sPkgMenuItem* m = AddPkgMenuItem(pkg.menuItems);
    m->name.Assign("n");
    m->commandFolder.Assign("pgm");
    m->commandPath.Assign("run");
    m->iconFolder.Assign("pgm");
    m->iconPath.Assign("i.png");
    m->arguments.Assign("a");
    m->comment.Assign("missing");
    m->flags = 3;
    sPkgRunItem* r = AddPkgRunItem(pkg.runItems);
    r->label.Assign("n");
    r->commandFolder.Assign("pgm");
    r->commandPath.Assign("run");
    r->preselected = 1;
    sPkgMenuEntryList menu;
    ASSERT_TRUE(pkg.ListMenuEntries(menu));
    ASSERT_TRUE(menu.first);
    EXPECT_STREQ(menu.first->name.Get(), "Name");
    EXPECT_STREQ(menu.first->command.Get(), "/opt/p/run");
    EXPECT_STREQ(menu.first->icon.Get(), "/opt/p/i.png");
    EXPECT_STREQ(menu.first->arguments.Get(), "-x");
    // An unresolved comment key gives null without failing the list, unlike an unresolved name,
    // which fails it below.
    EXPECT_EQ(menu.first->comment.Get(), nullptr);
    // The result is 1 although flags is 3, so the field is not a plain copy of flags.
    EXPECT_EQ(menu.first->privileged, 1);
    sPkgRunEntryList run;
    ASSERT_TRUE(pkg.ListRunItems(run));
    EXPECT_STREQ(run.first->command.Get(), "/opt/p/run");
    EXPECT_STREQ(run.first->label.Get(), "Name");
    EXPECT_EQ(run.first->preselected, 1);
    // An unresolved name ends the list there.
    m->name.Assign("nope");
    EXPECT_FALSE(pkg.ListMenuEntries(menu));
    ASSERT_TRUE(menu.first);
    // Exactly one entry remains after the failure, so the second call has not appended to the
    // earlier result in the same list.
    EXPECT_EQ(menu.first, menu.last);
}

TEST(SoftPackage, Versions)
{
    sSoftPackage pkg;
    const u32 v[4] = {1, 2, 3, 4};
    memcpy(pkg.version, v, sizeof v);
    // The four parts are packed 16 bits each, with version[0] at the top.
    EXPECT_EQ(pkg.GetVersion(), 0x0001000200030004ull);
    pkg.version[0] = 0x10005;
    // Only the low 16 bits of a part are used: 0x10005 becomes 5 and does not spill over.
    EXPECT_EQ(pkg.GetVersion(), 0x0005000200030004ull);
    struct {
        u32 v[4];
        bool full;
        const char* text;
    } cases[] = {{{1, 2, 0, 0}, true, "1.2"},
                 {{1, 2, 3, 0}, true, "1.2.3"},
                 {{1, 2, 3, 4}, true, "1.2.3.4"},
                 {{1, 2, 3, 4}, false, "1.2.3"},
                 {{1, 2, 0, 4}, true, "1.2.0.4"}};
    for (auto& c : cases) {
        memcpy(pkg.version, c.v, sizeof c.v);
        _guardchar<char> out;
        EXPECT_TRUE(pkg.FormatVersion(out, c.full));
        EXPECT_STREQ(out.Get(), c.text);
    }
}

TEST(SoftPackage, ResetKeepsTheLanguage)
{
    sSoftPackage pkg;
    pkgtest::BuildRich(pkg);
    ASSERT_TRUE(pkg.SetLanguage(2));
    pkg.Reset();
    // The chosen language outlives the reset even though its strings are gone, so a package filled
    // again afterwards keeps the choice.
    EXPECT_EQ(pkg.GetLanguage(), 2u);
    EXPECT_TRUE(pkg.defaultStrings.IsEmpty());
    EXPECT_TRUE(pkg.languageStrings.IsEmpty());
    EXPECT_EQ(pkg.files.first, nullptr);
    EXPECT_EQ(pkg.menuItems.first, nullptr);
    EXPECT_EQ(pkg.blobs.count, 0u);
    EXPECT_EQ(pkg.licenceBytes.count, 0);
    EXPECT_EQ(pkg.GetVersion(), 0u);
    EXPECT_EQ(pkg.nextLiteral, 0u);
}

TEST(SoftPackage, PlainNamesAndConfinedPaths)
{
    for (const char* ok : {"demo", "demo-app_1.2", "A"})
        EXPECT_TRUE(IsPlainPkgName(ok)) << ok;
    // The last name holds the two UTF-8 bytes of a non-ASCII letter, so bytes above 127 are
    // refused too.
    for (const char* bad : {"", ".", "..", "a b", "a/b", "a;b", "$x", "na\xc3\xafve"})
        EXPECT_FALSE(IsPlainPkgName(bad)) << bad;
    EXPECT_FALSE(IsPlainPkgName(0));
    // ".." is refused only as a whole path component, so "a..b" passes. An empty path is accepted
    // here, though an empty name is not.
    for (const char* ok : {"", "a", "a/b", "a..b", ".hidden", "a/./b", "a//b"})
        EXPECT_TRUE(IsConfinedPkgPath(ok)) << ok;
    // "a/../b" is refused although it would end up inside the folder: the components are judged as
    // written, not after resolving them.
    for (const char* bad : {"/etc/passwd", "..", "../x", "a/../b", "a/.."})
        EXPECT_FALSE(IsConfinedPkgPath(bad)) << bad;
}

} // namespace
