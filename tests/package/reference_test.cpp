// docs/scenario.md against the parser: the sections, keys, type letters,
// prefixes and language codes it names are exactly those the parser
// knows, and its example is the demo scenario as it stands.
#include "package/scenario.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Known(eScenarioWords kind)
{
    std::vector<std::string> words;
    for (u32 i = 0; const char* w = ScenarioWord(kind, i); ++i)
        words.push_back(w);
    return words;
}

TEST(ScenarioReference, NamesEveryWordTheParserKnows)
{
    const std::string doc = kvtest::ReadFile(kvtest::SourceDir() + "/docs/scenario.md");
    ASSERT_FALSE(doc.empty());
    const struct {
        const char* marker;
        eScenarioWords kind;
    } tables[] = {
        {"sections", kScnWordSection},     {"general", kScnWordGeneralKey}, {"software", kScnWordSoftwareKey},
        {"settings", kScnWordSettingType}, {"install", kScnWordArchPrefix}, {"languages", kScnWordLanguage},
    };
    for (auto& t : tables) {
        const std::vector<std::string> known = Known(t.kind);
        ASSERT_FALSE(known.empty()) << t.marker;
        EXPECT_EQ(kvtest::MarkedWords(doc, t.marker), known) << t.marker;
    }
    // Each section has its own part, and the reserved key is explained.
    for (const std::string& s : Known(kScnWordSection))
        EXPECT_NE(doc.find("### [" + s + "]"), std::string::npos) << s;
    for (const std::string& k : Known(kScnWordReservedKey))
        EXPECT_NE(doc.find("`$" + k + "`"), std::string::npos) << k;
}

TEST(ScenarioReference, ExampleIsTheDemoScenario)
{
    const std::string doc = kvtest::ReadFile(kvtest::SourceDir() + "/docs/scenario.md");
    const size_t head = doc.find("## A complete example");
    ASSERT_NE(head, std::string::npos);
    const size_t open = doc.find("```\n", head);
    const size_t close = doc.find("\n```", open + 4);
    ASSERT_NE(close, std::string::npos);
    EXPECT_EQ(doc.substr(open + 4, close + 1 - (open + 4)),
              kvtest::ReadFile(kvtest::SourceDir() + "/examples/demo/demo.scn"));
}

} // namespace
