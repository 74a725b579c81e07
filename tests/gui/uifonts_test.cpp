// Interface fonts: the families chosen from what a registry holds, the
// shared font objects and the language's family.
#include "fonts/builtin/builtinfonts.h"
#include "fonts/fontregistry.h"
#include "gui/fonts/fontadaptor.h"
#include "gui/fonts/uifonts.h"
#include "gui/lang/langswitch.h"

#include "testsupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/";
const std::string kDroid = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";

bool Have(const std::string& path)
{
    return access(path.c_str(), R_OK) == 0;
}

#define REQUIRE_FONT(path) \
    do { \
        if (!Have(path)) \
            GTEST_SKIP() << (path) << " is not installed (fonts-dejavu-core, fonts-droid-fallback)"; \
    } while (0)

// A registry that scans only folder, with or without the built-in font.
struct sTestRegistry {
    kvtest::TempDir dir;
    cFontRegistry registry;

    void Link(const std::string& path)
    {
        const std::string name = path.substr(path.rfind('/') + 1);
        ASSERT_EQ(symlink(path.c_str(), dir.file(name).c_str()), 0) << path;
    }
    void Scan(bool builtin)
    {
        const char* folder = dir.path().c_str();
        registry.SetSystemFolders(&folder, 1);
        registry.RegisterFontDirectories();
        if (builtin) {
            ASSERT_TRUE(LoadBuiltinUnicodeFont(registry));
        }
    }
};

std::string Text(const _guardchar<char>& s)
{
    return s.text ? s.text : "(none)";
}

std::vector<std::string> All(const sUIFontFamilies& f)
{
    return {Text(f.defaultFamily), Text(f.monoFamily), Text(f.korean),
            Text(f.japanese),      Text(f.chinese),    Text(f.traditionalChinese)};
}

} // namespace

TEST(UIFonts, OnlyTheBuiltinFont)
{
    sTestRegistry t;
    t.Scan(true);
    sUIFontFamilies f;
    ChooseUIFontFamilies(t.registry, f);
    EXPECT_EQ(All(f), std::vector<std::string>(6, "vrkcf::uni"));
}

TEST(UIFonts, DejaVuAndDroidSansFallback)
{
    REQUIRE_FONT(kDejaVu + "DejaVuSans.ttf");
    REQUIRE_FONT(kDroid);
    sTestRegistry t;
    for (const char* f : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf"})
        t.Link(kDejaVu + f);
    t.Link(kDroid);
    t.Scan(false);
    sUIFontFamilies f;
    ChooseUIFontFamilies(t.registry, f);
    // Droid Sans Fallback, the only CJK font, fills every CJK slot.
    EXPECT_EQ(All(f), (std::vector<std::string>{"DejaVu Sans", "DejaVu Sans Mono", "droid sans fallback",
                                                "droid sans fallback", "droid sans fallback", "droid sans fallback"}));

    // With the built-in font registered too, it is the default; the
    // fixed-pitch family stays DejaVu Sans Mono.
    sTestRegistry both;
    both.Link(kDejaVu + "DejaVuSans.ttf");
    both.Link(kDejaVu + "DejaVuSansMono.ttf");
    both.Scan(true);
    ChooseUIFontFamilies(both.registry, f);
    EXPECT_EQ(Text(f.defaultFamily), "vrkcf::uni");
    EXPECT_EQ(Text(f.monoFamily), "DejaVu Sans Mono");
}

TEST(UIFonts, ExcludedAndUndrawableFamilies)
{
    REQUIRE_FONT(kDejaVu + "DejaVuSansMono.ttf");
    REQUIRE_FONT(kDroid);
    KV_REQUIRE_PEER("/usr/bin/python3");
    sTestRegistry t;
    std::string out, err;
    ASSERT_EQ(kvtest::Run({"/usr/bin/python3", kvtest::SourceDir() + "/tests/gui/make_ui_fonts.py", t.dir.path()}, "",
                          &out, &err),
              0)
        << err;
    t.Link(kDejaVu + "DejaVuSansMono.ttf");
    t.Link(kDroid);
    t.Scan(false);
    ASSERT_TRUE(t.registry.HasFamily("aaa blank"));
    ASSERT_TRUE(t.registry.HasFamily("takaogothic"));
    sUIFontFamilies f;
    ChooseUIFontFamilies(t.registry, f);
    // "aaa blank" comes first and claims Latin and Cyrillic, but its glyphs
    // are empty: it is passed over.
    EXPECT_EQ(Text(f.defaultFamily), "dejavu sans mono");
    EXPECT_EQ(Text(f.monoFamily), "DejaVu Sans Mono");
    // "takaogothic" may serve Japanese (and traditional Chinese), never
    // simplified Chinese; it has no Hangul to draw.
    EXPECT_EQ(Text(f.japanese), "takaogothic");
    EXPECT_EQ(Text(f.traditionalChinese), "takaogothic");
    EXPECT_EQ(Text(f.chinese), "droid sans fallback");
    EXPECT_EQ(Text(f.korean), "droid sans fallback");

    // Nothing drawable at all: no default family.
    sTestRegistry none;
    ASSERT_EQ(kvtest::Run({"/usr/bin/python3", kvtest::SourceDir() + "/tests/gui/make_ui_fonts.py", none.dir.path()},
                          "", &out, &err),
              0);
    none.Scan(false);
    ChooseUIFontFamilies(none.registry, f);
    EXPECT_EQ(f.defaultFamily.text, nullptr);
}

TEST(UIFonts, SharedFontObjects)
{
    REQUIRE_FONT(kDejaVu + "DejaVuSans.ttf");
    cFontObject* a = FindOrCreateFont(5, 13, "DejaVu Sans", true, false, false);
    ASSERT_TRUE(a);
    EXPECT_EQ(FindOrCreateFont(5, 13, "DejaVu Sans", true, false, false), a);
    cFontObject* italic = FindOrCreateFont(5, 13, "DejaVu Sans", true, false, true);
    ASSERT_TRUE(italic);
    EXPECT_NE(italic, a);
    EXPECT_EQ(a->width * 100 + a->height, 513u);
    EXPECT_STREQ(a->family.text, "DejaVu Sans");
    EXPECT_EQ(a->bold, 1);
    // The family text matches byte for byte: another spelling is another
    // object (of the same face).
    cFontObject* lower = FindOrCreateFont(5, 13, "dejavu sans", true, false, false);
    ASSERT_TRUE(lower);
    EXPECT_NE(lower, a);
    EXPECT_EQ(FindOrCreateFont(5, 13, "No Such Family", false, false, false), nullptr);
    EXPECT_EQ(FindOrCreateFont(5, 13, nullptr, false, false, false), nullptr);
    sFontKey key = {5, 13, "DejaVu Sans", 1, 0, 0};
    EXPECT_TRUE(a->Matches((u64)(uintptr_t)&key));
    key.family = nullptr;
    EXPECT_FALSE(a->Matches((u64)(uintptr_t)&key));
}

TEST(UIFonts, LanguageFamily)
{
    // The process's own table: the system folders and the built-in font.
    const char* def = GetDefaultFontFamily();
    ASSERT_TRUE(def);
    EXPECT_STREQ(def, "vrkcf::uni");
    ASSERT_TRUE(GetDefaultMonoFontFamily());
    EXPECT_DOUBLE_EQ(GetUIFontScale(), 1.2);
    u32 out = 99;
    SetLanguage(0);
    EXPECT_STREQ(SelectUIFontFamily(&out), "vrkcf::uni");
    EXPECT_EQ(out, 3u);
    EXPECT_DOUBLE_EQ(GetUIFontScale(), 1.2);

    SetLanguage(4);
    const char* korean = SelectUIFontFamily(&out);
    ASSERT_TRUE(korean);
    EXPECT_EQ(out, 0u);
    EXPECT_DOUBLE_EQ(GetUIFontScale(), 0.9);
    EXPECT_STREQ(GetDefaultFontFamily(), korean);
    // Back to English: the default family again, the scale stays.
    SetLanguage(0);
    EXPECT_STREQ(SelectUIFontFamily(nullptr), "vrkcf::uni");
    EXPECT_DOUBLE_EQ(GetUIFontScale(), 0.9);

    SetDefaultFontFamily("DejaVu Sans");
    EXPECT_STREQ(GetDefaultFontFamily(), "DejaVu Sans");
    SetDefaultFontFamily(nullptr);
    EXPECT_STREQ(GetDefaultFontFamily(), "vrkcf::uni");
    SetDefaultMonoFontFamily("Mono X");
    EXPECT_STREQ(GetDefaultMonoFontFamily(), "Mono X");
    SetDefaultMonoFontFamily(nullptr);
}
