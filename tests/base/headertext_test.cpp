/*
 * Runs mail header decoding (encoded words and decimal character references) and HTML entity
 * decoding over tables of input and expected UTF-8. Malformed or unknown pieces are mostly
 * expected back unchanged, so the tables pair valid forms with near misses. The last test compares
 * the entity lookup with Python's own list, from several threads at once.
 */
#include "base/text/headertext.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The length is passed explicitly, and a null result becomes "(null)" so that it cannot pass for
// empty text. The code page applies to bytes outside encoded words; each word names its own
// charset.
std::string Header(const std::string& text, i32 codePage = 65001)
{
    _guardchar<char> out;
    EXPECT_TRUE(DecodeHeaderText(text.data(), (i64)text.size(), out, codePage)) << text;
    return out.Get() ? out.Get() : "(null)";
}

TEST(HeaderText, EncodedWords)
{
    // The backslash in "?\?=" only keeps the compiler from reading a trigraph; the decoder sees
    // two plain question marks. In the first row the base64 text w6k= stands for the bytes C3 A9,
    // which is é in UTF-8.
    struct {
        std::string in, want;
    } cases[] = {
        {"=?utf-8?B?w6k=?=", "\xC3\xA9"},
        {"=?UTF-8?b?w6k=?=", "\xC3\xA9"},
        {"=?iso-8859-1?Q?caf=E9?=", "caf\xC3\xA9"},
        {"=?iso-8859-1?q?a_b?=", "a_b"},              // the underscore stays
        {"=?utf-8?B?YQ==?= =?utf-8?B?Yg==?=", "a b"}, // the space between words stays
        {"Re: =?utf-8?Q?=C3=A9t=C3=A9?= ok", "Re: \xC3\xA9t\xC3\xA9 ok"},
        {"=?x-unknown?Q?abc?=", "=?x-unknown?Q?abc?="}, // unknown charset: copied
        {"=?utf-8?X?abc?=", "=?utf-8?X?abc?="},         // unknown encoding letter
        {"=?utf-8?Q?\?=", "=?utf-8?Q?\?="},             // empty encoded text
        {"=?utf-8?Q?a=ZZ?=", "=?utf-8?Q?a=ZZ?="},       // invalid escape voids the word
        {"=?utf-8?Q?a=4", "=?utf-8?Q?a=4"},
        {"=?utf-8?B?Y?=", "=?utf-8?B?Y?="}, // decodes to no byte
        {"=?utf-8?Q?abc", "abc"},           // no closing "?="
        {"=?shift_jis?B?gqA=?=", "\xE3\x81\x82"},
        {"=?euc-kr?Q?=B0=A1?=", "\xEA\xB0\x80"},
        {"=?iso-2022-jp?B?GyRCJCIbKEI=?=", "\xE3\x81\x82"},
        {"=?windows-1251?Q?=C0?=", "\xD0\x90"},
        {"  \t=?utf-8?Q?x?=", "x"}, // leading white space dropped
    };
    for (auto& c : cases)
        EXPECT_EQ(Header(c.in), c.want) << c.in;
}

TEST(HeaderText, References)
{
    EXPECT_EQ(Header("&#65;&#66;"), "AB");
    EXPECT_EQ(Header("x&#65"), "x&#65");
    EXPECT_EQ(Header("&#6x;y"), "&#6x;y");
    // A reference of value zero ends the result, so "cd" is lost. One without digits behaves the
    // same way, whereas a missing semicolon or a stray letter above leaves the text as it was.
    EXPECT_EQ(Header("ab&#0;cd"), "ab");
    EXPECT_EQ(Header("ab&#;cd"), "ab");
    EXPECT_EQ(Header("&#65601;"), "A"); // modulo 65536
    EXPECT_EQ(Header("&#233; =?utf-8?Q?=C3=A9?="), "\xC3\xA9 \xC3\xA9");
}

TEST(HeaderText, PlainText)
{
    EXPECT_EQ(Header("  plain text"), "plain text");
    EXPECT_EQ(Header("caf\xE9", 1252), "caf\xC3\xA9");
    EXPECT_EQ(Header("\t "), "");
    // Bytes outside words are read in the text's code page, so UTF-8 and
    // Latin-1 text next to a word survive.
    EXPECT_EQ(Header("\xC3\xA9t\xC3\xA9 =?utf-8?Q?x?="), "\xC3\xA9t\xC3\xA9 x");
    EXPECT_EQ(Header("caf\xE9 =?utf-8?Q?x?=", 28591), "caf\xC3\xA9 x");
    // Starting from old text shows that a refused call also clears the target instead of leaving
    // the earlier result behind.
    _guardchar<char> out("old");
    EXPECT_FALSE(DecodeHeaderText(nullptr, -1, out, 65001));
    EXPECT_EQ(out.Get(), nullptr);
    out.Assign("old");
    EXPECT_FALSE(DecodeHeaderText("abc", 0, out, 65001));
    EXPECT_EQ(out.Get(), nullptr);
    // The encoded word is exactly 13 bytes long, so the count cuts off "tail" and the decoder must
    // not read past it.
    ASSERT_TRUE(DecodeHeaderText("=?utf-8?Q?a?=tail", 13, out, 65001));
    EXPECT_STREQ(out.Get(), "a");
    ASSERT_TRUE(DecodeHeaderText("=?utf-8?Q?a?=", -1, out, 65001));
    EXPECT_STREQ(out.Get(), "a");
}

// Hostile text of many would-be words and references ends quickly and
// within its buffer.
TEST(HeaderText, ManyFalseStarts)
{
    // The 40000 bytes alternate between two openings that never complete. A decoder that searched
    // to the end of the text from each one would need quadratic time.
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += i % 2 ? "=?" : "&#";
    EXPECT_EQ(Header(text), text);
}

TEST(HtmlRefs, Decode)
{
    // Only decimal references are decoded, so the hexadecimal &#x42; stays as it is. Entity names
    // are case-sensitive: &Eacute; is known and &EACUTE; is not.
    struct {
        std::string in, want;
    } cases[] = {
        {"caf&eacute; &amp; cr&egrave;me", "caf\xC3\xA9 & cr\xC3\xA8me"},
        {"&#65;&#x42;", "A&#x42;"},
        {"AT&T and &unknown; &", "AT&T and &unknown; &"}, // incomplete references stay as they are
        {"&Eacute;&EACUTE;", "\xC3\x89&EACUTE;"},
        {"no references", "no references"},
        {"&lt;b&gt;", "<b>"},
    };
    for (auto& c : cases) {
        _guardchar<char> out;
        EXPECT_TRUE(DecodeHtmlRefs(c.in.data(), -1, out, 65001)) << c.in;
        EXPECT_STREQ(out.Get(), c.want.c_str());
    }
    _guardchar<char> out;
    EXPECT_TRUE(DecodeHtmlRefs("\xE9&amp;", -1, out, 1252));
    EXPECT_STREQ(out.Get(), "\xC3\xA9&");
    // Empty input counts as failure here, unlike header text made up of white space, which
    // succeeds with an empty result.
    EXPECT_FALSE(DecodeHtmlRefs("", -1, out, 65001));
    EXPECT_FALSE(DecodeHtmlRefs(nullptr, -1, out, 65001));
}

TEST(HtmlRefs, EntityValues)
{
    EXPECT_EQ(HtmlEntityValue("eacute", -1), 233);
    EXPECT_EQ(HtmlEntityValue("Eacute", -1), 201);
    EXPECT_EQ(HtmlEntityValue("EACUTE", -1), -1);
    // The length limits the name to its first six characters, so the trailing x is not part of the
    // lookup.
    EXPECT_EQ(HtmlEntityValue("eacutex", 6), 233);
    EXPECT_EQ(HtmlEntityValue("", -1), -1);
    EXPECT_EQ(HtmlEntityValue(nullptr, -1), -1);
    const wchar16 w[] = {'y', 'u', 'm', 'l', 0};
    EXPECT_EQ(HtmlEntityValueW(w, -1), 255);
}

// Every entity of HTML 4.01, as python3 lists them, and nothing more;
// the map is filled once when threads look up at once.
TEST(HtmlRefs, EveryEntityAgainstPython)
{
    KV_REQUIRE_PEER("/usr/bin/python3");
    std::string listing;
    // Python prints one name and code point per line, which the stream extraction below reads back
    // as pairs.
    ASSERT_EQ(kvtest::Run({"/usr/bin/python3", "-c",
                           "import html.entities as h\nfor n, c in h.name2codepoint.items(): print(n, c)"},
                          "", &listing),
              0);
    std::vector<std::pair<std::string, int>> entities;
    std::istringstream in(listing);
    std::string name;
    int cp;
    while (in >> name >> cp)
        entities.push_back({name, cp});
    // Stops the test on a short or empty listing, which would otherwise let the loops below pass
    // with little or nothing compared.
    ASSERT_EQ(entities.size(), 252u);
    std::vector<std::thread> threads;
    // Each thread counts its mismatches in a slot of its own and only reads the shared list, so no
    // lock is needed. The slots are checked after all threads have been joined.
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (auto& e : entities)
                if (HtmlEntityValue(e.first.c_str(), -1) != e.second)
                    ++wrong[t];
        });
    for (auto& th : threads)
        th.join();
    for (int w : wrong)
        EXPECT_EQ(w, 0);
}

} // namespace
