// The language choice without a window (no list, one language, no window
// maker) and the options-page address.
#include "app/langselect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct sIds {
    sPkgLanguageList list;
    explicit sIds(const std::vector<u32>& ids)
    {
        for (u32 id : ids) {
            sPkgLanguageNode* n = new sPkgLanguageNode;
            n->language = id;
            list.Append(n);
        }
    }
};

TEST(LangSelect, AnswersWithoutAWindow)
{
    EXPECT_EQ(SelectLanguage(nullptr, 0, nullptr, nullptr), kNoLanguageChoice);
    sIds none({});
    EXPECT_EQ(SelectLanguage(&none.list, 2, "App", nullptr), kNoLanguageChoice);
    // One language is the answer as it stands, whatever the preselection.
    sIds one({5});
    EXPECT_EQ(SelectLanguage(&one.list, 2, nullptr, nullptr), 5u);
    // Two or more need the window; with no application to make it there
    // is no choice.
    sIds two({0, 2});
    EXPECT_EQ(SelectLanguage(&two.list, 2, "App", nullptr), kNoLanguageChoice);
}

TEST(LangSelect, OptionsPageAddress)
{
    struct Case {
        const char* pattern;
        const char* product;
        const char* want; // null: refused
    } cases[] = {
        {KV_LANG_PAGE_DEFAULT, "My App", "https://update.kavrin.org/app_lang_opts.php?app=My%20App"},
        {"https://h/p?app=%s&x=1", "a/b?c&d=e#f", "https://h/p?app=a%2Fb%3Fc%26d%3De%23f&x=1"},
        {"https://h/%s", "Zaż-ółć_1.2~", "https://h/Za%C5%BC-%C3%B3%C5%82%C4%87_1.2~"},
        {"https://h/%s", "", "https://h/"},
        {"https://h/%s", nullptr, "https://h/"},
        {"%s", "x", "x"},
        // Exactly one "%s" and no other "%".
        {"https://h/p", "x", nullptr},
        {"https://h/%s/%s", "x", nullptr},
        {"https://h/%d", "x", nullptr},
        {"https://h/%s%%", "x", nullptr},
        {"https://h/%%s", "x", nullptr},
        {"https://h/%20%s", "x", nullptr},
        {"https://h/%s%", "x", nullptr},
        {"", "x", nullptr},
        {nullptr, "x", nullptr},
    };
    for (const Case& c : cases) {
        _guardchar<char> out;
        out.Assign("stale");
        const bool ok = MakeLangOptionsUrl(c.pattern, c.product, out);
        const std::string where = std::string(c.pattern ? c.pattern : "(null)") + " + " +
                                  (c.product ? c.product : "(null)");
        if (!c.want) {
            EXPECT_FALSE(ok) << where;
            EXPECT_EQ(out.Get(), nullptr) << where;
        } else {
            ASSERT_TRUE(ok) << where;
            EXPECT_STREQ(out.Get(), c.want) << where;
        }
    }
}

} // namespace
