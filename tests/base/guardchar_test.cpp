/*
 * Checks text holders that own their characters, conversions between code pages and UTF-16,
 * lower-casing, and a counted string with bounded copies. Much of it pins down the difference
 * between no text (a null pointer) and empty text (a lone terminator), because the functions
 * differ in which one null input leaves. Targets are often reused within a test, so a check also
 * shows that the earlier text was replaced.
 */
#include "base/buffers"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Null and empty text both come back as an empty string, so a check that must tell them apart
// looks at Get() directly.
std::u16string W(const _guardchar<wchar16>& g)
{
    return g.Get() ? std::u16string((const char16_t*)g.Get()) : std::u16string();
}

const wchar16* U(const char16_t* s)
{
    return (const wchar16*)s;
}

TEST(GuardChar, AssignAndAssignN)
{
    _guardchar<char> s;
    EXPECT_EQ(s.Get(), nullptr);
    s.Assign("hello");
    EXPECT_STREQ(s.Get(), "hello");
    s.Assign(nullptr);
    EXPECT_EQ(s.Get(), nullptr);

    // The count is an upper bound: 5 on "ab" stops at the terminator, and 0 gives empty text
    // rather than null.
    struct {
        const char* text;
        u64 n;
        const char* want;
    } cases[] = {{"abcdef", 3, "abc"}, {"ab", 5, "ab"}, {"xyz", 0, ""}};
    for (auto& c : cases) {
        s.AssignN(c.text, c.n);
        ASSERT_NE(s.Get(), nullptr);
        EXPECT_STREQ(s.Get(), c.want);
    }
    s.AssignN(nullptr, 4);
    EXPECT_EQ(s.Get(), nullptr);
}

// The source of an assignment may be the target's own text.
TEST(GuardChar, AssignFromOwnText)
{
    _guardchar<char> s("self");
    s.Assign(s.Get());
    EXPECT_STREQ(s.Get(), "self");
    // The source starts inside the block being replaced, so its characters must be taken before
    // that block is released or overwritten.
    s.AssignN(s.Get() + 1, 2);
    EXPECT_STREQ(s.Get(), "el");
    s = s;
    EXPECT_STREQ(s.Get(), "el");
    _guardchar<char> copy(s);
    EXPECT_STREQ(copy.Get(), "el");
    EXPECT_NE(copy.Get(), s.Get());
}

TEST(GuardChar, StrDupToGuard)
{
    _guardchar<char> s("old");
    EXPECT_EQ(StrDupToGuard(nullptr, -1, s), 0);
    EXPECT_EQ(s.Get(), nullptr);
    StrDupToGuard("", -1, s);
    ASSERT_NE(s.Get(), nullptr);
    EXPECT_STREQ(s.Get(), "");
    StrDupToGuard("abcdef", 4, s);
    EXPECT_STREQ(s.Get(), "abcd");
    // The comparison ends at the first zero byte, so this says nothing about what is stored behind
    // "ab".
    StrDupToGuard("ab\0cd", 5, s);
    EXPECT_STREQ(s.Get(), "ab");
}

TEST(GuardChar, Conversions)
{
    _guardchar<wchar16> w;
    MultiByteToWideGuard(nullptr, -1, w, 65001);
    ASSERT_NE(w.Get(), nullptr);
    EXPECT_EQ(w.Get()[0], 0);

    Utf8ToWide("A\xC3\xA9z", -1, w);
    EXPECT_EQ(W(w), u"A\u00E9z");
    Utf8ToWide("abcdef", 3, w);
    EXPECT_EQ(W(w), u"abc");

    _guardchar<char> s;
    WideToUtf8(U(u"\u00E9\u20AC"), -1, s);
    EXPECT_STREQ(s.Get(), "\xC3\xA9\xE2\x82\xAC");
    // A page that cannot be written gives the empty text, not no text.
    WideToMultiByte(U(u"abc"), -1, s, 932);
    ASSERT_NE(s.Get(), nullptr);
    EXPECT_STREQ(s.Get(), "");
    WideToMultiByte(nullptr, -1, s, 65001);
    ASSERT_NE(s.Get(), nullptr);
    EXPECT_STREQ(s.Get(), "");

    // Latin-1 bytes into UTF-8.
    MultiByteToUtf8Guard("caf\xE9", -1, s, 28591);
    EXPECT_STREQ(s.Get(), "caf\xC3\xA9");
}

TEST(GuardChar, LowerCasing)
{
    _guardchar<char> src("ABC \xC3\x84 xyz 1"), dst;
    EXPECT_TRUE(GuardToLowerUtf8(src, dst));
    EXPECT_STREQ(dst.Get(), "abc \xC3\xA4 xyz 1");
    _guardchar<char> none;
    // A null source succeeds in both variants, but the UTF-8 one leaves empty text and the wide
    // one below leaves null.
    EXPECT_TRUE(GuardToLowerUtf8(none, dst));
    ASSERT_NE(dst.Get(), nullptr);
    EXPECT_STREQ(dst.Get(), "");

    _guardchar<wchar16> wsrc(U(u"\u03A3\u00C4A")), wdst;
    EXPECT_TRUE(GuardToLowerWide(wsrc, wdst));
    EXPECT_EQ(W(wdst), u"\u03C3\u00E4a");
    _guardchar<wchar16> wnone;
    EXPECT_TRUE(GuardToLowerWide(wnone, wdst));
    EXPECT_EQ(wdst.Get(), nullptr);
}

TEST(GuardChar, Records)
{
    sStrTriple t;
    EXPECT_EQ(t.first.Get(), nullptr);
    EXPECT_EQ(t.third.Get(), nullptr);
    sStrPair p;
    p.first.Assign("a");
    p.second.Assign("b");
    EXPECT_STREQ(p.second.Get(), "b");
}

TEST(CountedStr, SetAndCopy)
{
    sCountedStr c;
    c.Set("abc", 0);
    EXPECT_EQ(c.text, nullptr);
    c.Set("abcd", -1);
    EXPECT_EQ(c.GetLength(), 4);
    c.Set("a\0b", 3);
    EXPECT_EQ(c.GetLength(), 3);
    // Four bytes are compared for a length of 3, which covers the embedded zero and the terminator
    // behind the counted bytes.
    EXPECT_EQ(memcmp(c.text, "a\0b", 4), 0);
    c.Set(nullptr, -1);
    EXPECT_EQ(c.text, nullptr);
    EXPECT_EQ(c.GetLength(), 0);

    const wchar16 e[] = {0xE9, 0};
    c.SetFromWide(e, -1);
    EXPECT_EQ(c.GetLength(), 1);
    EXPECT_STREQ(c.text, "\xC3\xA9");

    char out[8];
    c.Set("abcd", -1);
    // The filler makes a missing terminator visible, since the buffer holds no zero beforehand.
    memset(out, 'x', sizeof out);
    c.CopyTo(out, 5);
    EXPECT_STREQ(out, "abc");
    c.Set("abc", -1);
    c.CopyTo(out, 5);
    EXPECT_STREQ(out, "abc");
    // Size 1 writes only the terminator, size 0 nothing.
    memset(out, 'x', sizeof out);
    c.CopyTo(out, 1);
    EXPECT_EQ(out[0], 0);
    memset(out, 'x', sizeof out);
    c.CopyTo(out, 0);
    EXPECT_EQ(out[0], 'x');
    c.Clear();
    c.CopyTo(out, 4);
    EXPECT_EQ(out[0], 0);

    wchar16 wout[4];
    c.Set("\xC3\xA9xy", -1);
    c.CopyToWide(wout, 4);
    EXPECT_EQ(wout[0], 0xE9);
    EXPECT_EQ(wout[2], 'y');
    EXPECT_EQ(wout[3], 0);
    // A buffer too small still comes back terminated.
    c.CopyToWide(wout, 2);
    // This unit held 'x' after the previous copy, so the zero must come from this call.
    EXPECT_EQ(wout[1], 0);
}

} // namespace
