// docs/markup.md against the compiler: the tags, attributes and faces it
// names are exactly those the compiler knows (attributes found by trying
// every key of up to three letters with a value no attribute takes).
#include "documents/sidoccompile.h"
#include "documents/sidocloader.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

std::string Doc()
{
    return kvtest::ReadFile(kvtest::SourceDir() + "/docs/markup.md");
}

bool Compiles(const std::string& source, std::string* error = nullptr)
{
    sSiDocCompileContext ctx;
    ctx.currentFolder.Assign("/");
    ctx.currentLanguage = 0;
    const bool ok = SiDocCompile(&ctx, source.c_str());
    if (error)
        *error = ctx.errorMessage.Get() ? ctx.errorMessage.Get() : "";
    return ok;
}

// Keys of one to three lower-case letters.
std::vector<std::string> Keys()
{
    std::vector<std::string> keys;
    for (int n = 1; n <= 3; ++n) {
        std::string k(n, 'a');
        for (;;) {
            keys.push_back(k);
            int i = n - 1;
            while (i >= 0 && k[i] == 'z')
                k[i--] = 'a';
            if (i < 0)
                break;
            ++k[i];
        }
    }
    return keys;
}

std::set<std::string> AsSet(const std::vector<std::string>& v)
{
    return std::set<std::string>(v.begin(), v.end());
}

TEST(MarkupReference, TagsAreTheCompilersTags)
{
    const std::vector<std::string> tags = kvtest::MarkedWords(Doc(), "tags");
    std::set<u32> numbers;
    for (const std::string& t : tags) {
        const std::string token = t + ">";
        u32 number = kSiDocTagNone;
        EXPECT_NE(SiDocTagId(token.c_str(), token.c_str() + token.size(), number), nullptr) << t;
        numbers.insert(number);
    }
    // Every tag number from the first to the last is named once.
    std::set<u32> all;
    for (u32 n = kSiDocTagText; n <= kSiDocTagI; ++n)
        all.insert(n);
    EXPECT_EQ(numbers, all);
    EXPECT_EQ(tags.size(), all.size());
}

TEST(MarkupReference, AttributesAreTheCompilersAttributes)
{
    const std::string picture = kvtest::SourceDir() + "/tests/data/documents/rows.png";
    ASSERT_TRUE(Compiles("<img src=" + picture + ">"));
    std::set<std::string> text, img;
    for (const std::string& k : Keys()) {
        if (!Compiles("<text " + k + "=zzz>w</text>"))
            text.insert(k);
        if (!Compiles("<img src=" + picture + " " + k + "=zzz>"))
            img.insert(k);
    }
    EXPECT_EQ(AsSet(kvtest::MarkedWords(Doc(), "attributes text")), text);
    EXPECT_EQ(AsSet(kvtest::MarkedWords(Doc(), "attributes img")), img);
    // A link's one attribute lands in the link table: two bytes of length
    // and the text.
    EXPECT_EQ(kvtest::MarkedWords(Doc(), "attributes link"), std::vector<std::string>{"ref"});
    for (const char* key : {"ref", "REF", "rel"}) {
        sSiDocCompileContext ctx;
        ctx.currentLanguage = 0;
        ASSERT_TRUE(SiDocCompile(&ctx, (std::string("<link ") + key + "=abc>w</link>").c_str()));
        EXPECT_EQ(ctx.linkTable.GetSize(), key[2] == 'f' || key[2] == 'F' ? 5 : 2) << key;
    }
}

TEST(MarkupReference, FacesAreTheCompilersFaces)
{
    const std::vector<std::string> faces = kvtest::MarkedWords(Doc(), "faces");
    EXPECT_EQ(faces.size(), (size_t)kSiDocFaceCount);
    for (const std::string& f : faces) {
        std::string error;
        Compiles("<text f=" + f + ",13>w</text>", &error);
        EXPECT_EQ(error.find("face"), std::string::npos) << f << ": " << error;
    }
    std::string error;
    EXPECT_FALSE(Compiles("<text f=serif,13>w</text>", &error));
    EXPECT_EQ(error, "bad font face name");
    // The faces the reference says a stock system has resolve here.
    for (const char* f : {"std", "fixed"})
        EXPECT_TRUE(Compiles(std::string("<text f=") + f + ",13>w</text>")) << f;
}

} // namespace
