// Exact UTF-8 for text that crosses to other programs: pairs as four-byte
// sequences both ways, malformed bytes as their Latin-1 characters.
#include "base/utf8exact.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::u16string Decode(const std::string& bytes)
{
    _typebuf<wchar16> out;
    EXPECT_TRUE(Utf8ExactToWide(bytes.data(), (i64)bytes.size(), out));
    return std::u16string((const char16_t*)out.data, (size_t)out.count);
}

std::string Encode(const std::u16string& units)
{
    _guardchar<char> out;
    EXPECT_TRUE(WideToUtf8Exact((const wchar16*)units.data(), (i64)units.size(), out));
    return out.text ? out.text : "(null)";
}

} // namespace

TEST(Utf8Exact, DecodesEveryFormAndKeepsMalformedBytes)
{
    struct Case {
        std::string bytes;
        std::u16string units;
    } cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC"},
        {"\xF0\x9F\x98\x80!", u"\U0001F600!"},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        // The program's own form of a pair: each half by itself.
        {"\xED\xA0\xBD\xED\xB8\x80", u"\U0001F600"},
        // Overlong, past U+10FFFF, cut short, stray continuation.
        {"\xC0\x80", u"\u00C0\u0080"},
        {"\xE0\x80\x80", u"\u00E0\u0080\u0080"},
        {"\xF4\x90\x80\x80", u"\u00F4\u0090\u0080\u0080"},
        {"a\xF0\x9F\x98", u"a\u00F0\u009F\u0098"},
        {"\x80z", u"\u0080z"},
        {"\xE2\x82z", u"\u00E2\u0082z"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(Decode(c.bytes) == c.units) << c.bytes;
    _typebuf<wchar16> out;
    EXPECT_TRUE(Utf8ExactToWide("x\xC3\xA9", -1, out));
    EXPECT_EQ(out.count, 2);
    EXPECT_TRUE(Utf8ExactToWide(nullptr, 5, out));
    EXPECT_EQ(out.count, 0);
}

TEST(Utf8Exact, EncodesPairsAsOneSequenceAndRoundTrips)
{
    struct Case {
        std::u16string units;
        std::string bytes;
    } cases[] = {
        {u"", ""},
        {u"a\u00E9\u20AC", "a\xC3\xA9\xE2\x82\xAC"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {u"\U00010000\U0010FFFF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        // A lone half has no character: its three-byte form.
        {std::u16string(1, (char16_t)0xD83D) + u"x", "\xED\xA0\xBDx"},
        {u"x" + std::u16string(1, (char16_t)0xDE00), "x\xED\xB8\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Encode(c.units), c.bytes);
        EXPECT_TRUE(Decode(c.bytes) == c.units) << c.bytes;
    }
}
