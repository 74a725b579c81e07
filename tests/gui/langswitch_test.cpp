// Language switching: providers in registration order, fallbacks to a
// provider's default, failures that do not stop the others, and tables
// reloaded in place.
#include "gui/lang/langswitch.h"
#include "gui/lang/uxallang.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Read before any test runs.
const u32 kLanguageAtStart = GetLanguage();

std::string U32(u32 v)
{
    return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)};
}

// A pack of one table with the given texts.
std::string Pack(const std::string& code, const std::string& table, const std::vector<std::string>& texts)
{
    std::string t{(char)texts.size(), 0};
    for (auto& s : texts)
        t += std::string{(char)s.size(), 0};
    for (auto& s : texts)
        t += s;
    std::string name = table;
    while (name.size() % 4)
        name += '\0';
    std::string image = "UXALLANG" + U32((u32)name.size()) + name + U32((u32)t.size()) + t;
    uLongf n = compressBound(image.size());
    std::string z(n, '\0');
    compress2((Bytef*)&z[0], &n, (const Bytef*)image.data(), image.size(), 5);
    z.resize(n);
    return "UXALLAFIUXALBASE" + code + std::string(1, (char)code.size()) + code + U32((u32)image.size()) + z;
}

class cFakeLang : public cLibLang {
public:
    std::map<u32, std::string> packs;
    u32 fallback;
    std::vector<std::string> calls;

    explicit cFakeLang(u32 def) : fallback(def) {}
    bool HasLanguage(u32 id) override { return packs.count(id) > 0; }
    u64 GetPackSize(u32 id) override
    {
        calls.push_back("size " + std::to_string(id));
        return packs.count(id) ? packs[id].size() : 0;
    }
    const void* GetPackData(u32 id) override
    {
        calls.push_back("data " + std::to_string(id));
        return packs.count(id) ? packs[id].data() : nullptr;
    }
    u32 GetDefaultLanguage() override { return fallback; }
};

std::string UIText(const char* table, i64 i)
{
    sStringArray* t = GetUIStringStore().FindTable(table);
    const char* s = t ? t->Get(i) : nullptr;
    return s ? s : "(null)";
}

} // namespace

TEST(LangSwitch, NoLanguageUntilTheFirstSwitch)
{
    EXPECT_EQ(kLanguageAtStart, kLangNone);
    EXPECT_EQ(GetLangProvider(0), nullptr);
    EXPECT_FALSE(SetDefaultLanguage()) << "no provider is registered";
    EXPECT_TRUE(SetLanguage(4)) << "without providers only the id is recorded";
    EXPECT_EQ(GetLanguage(), 4u);
}

TEST(LangSwitch, ProvidersInOrderWithFallbacks)
{
    cFakeLang app(0);
    app.packs[0] = Pack("ENG", "zudo::fin", {"Finish", "Close"});
    app.packs[2] = Pack("DEU", "zudo::fin", {"Fertig", "Schliessen"});
    {
        cUXALLang toolkit;
        EXPECT_EQ(GetLangProvider(0), &app);
        EXPECT_EQ(GetLangProvider(1), &toolkit);
        EXPECT_EQ(GetLangProvider(2), nullptr);

        ASSERT_TRUE(SetLanguage(2));
        EXPECT_EQ(GetLanguage(), 2u);
        EXPECT_EQ(app.calls, (std::vector<std::string>{"size 2", "data 2"})) << "size first, then data";
        EXPECT_EQ(UIText("zudo::fin", 0), "Fertig");
        EXPECT_EQ(UIText("uxal::messages", 1), "Ja");
        // The store keeps the code and name of the last pack loaded: the
        // toolkit's, registered last.
        EXPECT_STREQ(GetUIStringStore().code, "DEU");

        // An element's cached table shows the new texts at its next read.
        sStringArray* cached = GetUIStringStore().FindTable("uxal::messages");
        ASSERT_TRUE(SetLanguage(0));
        EXPECT_EQ(GetUIStringStore().FindTable("uxal::messages"), cached);
        EXPECT_STREQ(cached->Get(1), "Yes");
        EXPECT_EQ(UIText("zudo::fin", 1), "Close");

        // Id 1 has a name but no pack, 99 is no language: every provider
        // loads its default, the call succeeds, the id is recorded.
        ASSERT_TRUE(SetLanguage(2));
        ASSERT_TRUE(SetLanguage(1));
        EXPECT_EQ(GetLanguage(), 1u);
        EXPECT_EQ(UIText("uxal::messages", 1), "Yes");
        EXPECT_EQ(UIText("zudo::fin", 0), "Finish");
        ASSERT_TRUE(SetLanguage(99));
        EXPECT_EQ(GetLanguage(), 99u);

        // SetDefaultLanguage takes the first provider's default.
        app.fallback = 2;
        ASSERT_TRUE(SetDefaultLanguage());
        EXPECT_EQ(GetLanguage(), 2u);
        EXPECT_EQ(UIText("uxal::cld", 1), "Abbrechen");
        app.fallback = 0;

        // Every language of the toolkit switches its tables.
        const std::pair<u32, const char*> yes[] = {{3, "はい"}, {4, "예"}, {5, "Oui"},   {6, "Так"},  {7, "Sí"},
                                                   {8, "是"},   {9, "是"}, {10, "Evet"}, {11, "Sim"}, {12, "Tak"}};
        for (auto& y : yes) {
            EXPECT_TRUE(SetLanguage(y.first)) << "app falls back to English";
            EXPECT_EQ(UIText("uxal::messages", 1), y.second) << y.first;
        }
    }
    // The toolkit provider went away and left the list.
    EXPECT_EQ(GetLangProvider(1), nullptr);
}

TEST(LangSwitch, SameLanguageTwice)
{
    cUXALLang toolkit;
    ASSERT_TRUE(SetLanguage(5));
    std::vector<std::string> first;
    for (auto* n = GetUIStringStore().tables.First(); n; n = tStringTables::Next(n))
        for (i64 i = 0; i < n->value.count; ++i)
            first.push_back(n->value.Get(i) ? n->value.Get(i) : "(null)");
    ASSERT_TRUE(SetLanguage(5));
    std::vector<std::string> second;
    for (auto* n = GetUIStringStore().tables.First(); n; n = tStringTables::Next(n))
        for (i64 i = 0; i < n->value.count; ++i)
            second.push_back(n->value.Get(i) ? n->value.Get(i) : "(null)");
    EXPECT_EQ(first, second);
}

TEST(LangSwitch, FailuresDoNotStopTheOthers)
{
    cFakeLang none(7); // no pack for the id nor for its default
    cFakeLang damaged(0);
    damaged.packs[0] = Pack("ENG", "zudo::rem", {"Remove"});
    cUXALLang toolkit;
    EXPECT_FALSE(SetLanguage(0)) << "one provider has no pack";
    EXPECT_EQ(UIText("zudo::rem", 0), "Remove");
    damaged.packs[2] = Pack("DEU", "zudo::rem", {"Entfernen"});
    damaged.packs[2].resize(damaged.packs[2].size() - 6); // the stream is cut
    EXPECT_FALSE(SetLanguage(2));
    EXPECT_EQ(GetLanguage(), 2u) << "the id is recorded whatever happened";
    EXPECT_TRUE(none.calls.empty()) << "a provider without a pack is not asked for one";
    EXPECT_EQ(UIText("uxal::messages", 2), "Nein") << "the toolkit still switched";
    EXPECT_EQ(UIText("zudo::rem", 0), "Remove") << "the damaged pack changed nothing";
}
