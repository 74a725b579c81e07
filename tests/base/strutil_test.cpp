/*
 * Pins down the exact results of the string helpers: bounded copies, searches, compares, trimming,
 * number parsing and formatting, printing, scanning and joining. The checks call the helpers
 * directly and share no state between tests; U and W merely convert between UTF-16 literals and
 * wchar16 text. Much of the value lies in the edge cases, since similar helpers differ in what
 * they return for null, empty or zero-length input and in whether bytes compare as signed. Callers
 * may depend on those differences, so they should not be evened out casually.
 */
#include "base/strutil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Reinterprets the literal without copying it, so the pointer is good for as long as the literal
// is.
const wchar16* U(const char16_t* s)
{
    return (const wchar16*)s;
}

// Copies up to the first zero unit, so the buffer under test must be terminated.
std::u16string W(const wchar16* s)
{
    return std::u16string((const char16_t*)s);
}

TEST(StrUtil, BoundedCopies)
{
    char out[8];
    memset(out, 'x', sizeof out);
    StrCopyN(out, 1, "abc");
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 'x');
    StrCopyN(out, 4, "abcdef");
    EXPECT_STREQ(out, "abc");
    memset(out, 'x', sizeof out);
    // Three bytes are written, two letters and the terminator; the rest of the buffer is not
    // padded.
    StrCopyN(out, 8, "ab");
    EXPECT_STREQ(out, "ab");
    EXPECT_EQ(out[3], 'x'); // stops after the terminator
    memset(out, 'x', sizeof out);
    // A size of zero or less, a null destination and a null source each leave the buffer as it
    // was, without even a terminator.
    StrCopyN(out, 0, "ab");
    StrCopyN(out, -5, "ab");
    StrCopyN(nullptr, 8, "ab");
    StrCopyN(out, 8, nullptr);
    EXPECT_EQ(out[0], 'x');

    wchar16 w[6];
    WStrCopyN(w, 3, U(u"\u00e9xyz"));
    EXPECT_EQ(W(w), u"\u00e9x");

    // StrCopyMax: min(count, size - 1) and the terminator at count or size - 1.
    memset(out, 'x', sizeof out);
    StrCopyMax(out, 8, "abcdef", 3);
    EXPECT_STREQ(out, "abc");
    // The size wins over the count: min(5, 3 - 1) = 2 characters.
    StrCopyMax(out, 3, "abcdef", 5);
    EXPECT_STREQ(out, "ab");
    StrCopyMax(out, 8, "abcdef", 0);
    EXPECT_STREQ(out, "");
    // The count is an upper limit, and the copy still ends at the source's terminator.
    StrCopyMax(out, 8, "ab", 5);
    EXPECT_STREQ(out, "ab");
    WStrCopyMax(w, 6, U(u"hello world"), 4);
    EXPECT_EQ(W(w), u"hell");

    // WStrCat cuts what does not fit; a destination without a terminator
    // inside its size is terminated at size - 1.
    wchar16 cat[6] = {'a', 'b', 0};
    WStrCat(cat, 6, U(u"cd"));
    EXPECT_EQ(W(cat), u"abcd");
    // Four units are present and five is the most that fits beside the terminator, so a single
    // unit is appended.
    WStrCat(cat, 6, U(u"efgh"));
    EXPECT_EQ(W(cat), u"abcde");
    // No terminator within the three units: z is replaced by one and nothing is appended.
    wchar16 full[3] = {'x', 'y', 'z'};
    WStrCat(full, 3, U(u"q"));
    EXPECT_EQ(W(full), u"xy");

    EXPECT_EQ(StrLenOrGiven(nullptr, -1), 0);
    EXPECT_EQ(StrLenOrGiven("abcd", -1), 4);
    EXPECT_EQ(StrLenOrGiven("abcd", 2), 2);

    // Counted copies move zero bytes like any other.
    char counted[6];
    // Five of the eight bytes fit, as the sixth place is kept for the terminator, which the result
    // does not count.
    EXPECT_EQ(StrCopyCounted("a\0bcdefg", 8, counted, 6), 5);
    EXPECT_EQ(std::string(counted, 6), std::string("a\0bcd\0", 6));
    EXPECT_EQ(StrCopyCounted("xy", -1, counted, 6), 2);
    EXPECT_STREQ(counted, "xy");
    EXPECT_EQ(StrCopyCounted(nullptr, -1, counted, 6), 0);
    EXPECT_STREQ(counted, "");

    EXPECT_EQ(WStrLen(nullptr), 0u);
    EXPECT_EQ(WStrLen(U(u"abc")), 3u);
    const u8 zeros[3] = {0, 0, 0}, notZero[3] = {0, 0, 1};
    EXPECT_TRUE(IsAllZero(zeros, 3));
    EXPECT_TRUE(IsAllZero(notZero, 0));
    EXPECT_FALSE(IsAllZero(notZero, 3));
    // Null is refused before the length matters, whereas a real pointer with length zero counts as
    // all zero.
    EXPECT_FALSE(IsAllZero(nullptr, 0));
}

TEST(StrUtil, Searches)
{
    const wchar16* t = U(u"abcabc");
    EXPECT_EQ(WStrChr(t, 'b'), t + 1);
    // The forward search does not find the terminator, but the backward search below does, at t +
    // 6.
    EXPECT_EQ(WStrChr(t, 0), nullptr);
    EXPECT_EQ(WStrChr((const wchar16*)nullptr, 'a'), nullptr);
    EXPECT_EQ(WStrRChr(t, 'b'), t + 4);
    EXPECT_EQ(WStrRChr(t, 0), t + 6);
    EXPECT_EQ(WStrRChr(t, 'z'), nullptr);

    EXPECT_EQ(WStrFind(t, -1, U(u"ca"), -1), t + 2);
    // The match would start at index 2 and need index 3, which lies outside the given length.
    EXPECT_EQ(WStrFind(t, 3, U(u"ca"), -1), nullptr);
    EXPECT_EQ(WStrFind(t, -1, U(u""), -1), t);
    EXPECT_EQ(WStrFind(U(u"ab"), -1, U(u"abc"), -1), nullptr);
    EXPECT_EQ(WStrFind(nullptr, -1, U(u"a"), -1), nullptr);

    const char* h = "Hello World";
    EXPECT_EQ(StrFindNoCase(h, "WORLD", -1, -1), h + 6);
    EXPECT_EQ(StrFindNoCase(h, "", -1, -1), h);
    EXPECT_EQ(StrFindNoCase(h, "world", 8, -1), nullptr);
    EXPECT_EQ(StrFindNoCase(nullptr, "a", -1, -1), nullptr);
    // Case folding reaches beyond ASCII: capital epsilon and lambda match the small letters at
    // index 1.
    const wchar16* g = U(u"\u0394\u03b5\u03bb\u03c4\u03b1");
    EXPECT_EQ(WStrFindNoCase(g, U(u"\u0395\u039b"), -1, -1), g + 1);

    const char* s = "abcabd";
    EXPECT_EQ(StrFindN(s, "abd", 6), s + 3);
    EXPECT_EQ(StrFindN(s, "abd", 5), nullptr); // would end past count
    // An empty needle finds nothing here, while WStrFind and StrFindNoCase return the start of the
    // text.
    EXPECT_EQ(StrFindN(s, "", 6), nullptr);
    EXPECT_EQ(StrFindN(s, "abcabdx", 6), nullptr);
    EXPECT_EQ(StrFindN("ab\0cd", "cd", 5), nullptr); // stops at the terminator

    const u8 bytes[] = {1, 0, 0x41, 0xC8};
    // Just the low byte of the character is used, so 0x141 finds 0x41.
    EXPECT_EQ(MemFindChar(bytes, 0x141, 4), bytes + 2);
    EXPECT_EQ(MemFindChar(bytes, 0xC8, 3), nullptr);
    EXPECT_EQ(MemFindChar(bytes, 1, 0), nullptr);
}

TEST(StrUtil, Compares)
{
    // Bytes compare as signed here: C3 is -61, below the terminator's 0, so the shorter string is
    // the greater. A null on either side gives -1, so swapping the arguments does not always flip
    // the sign.
    struct {
        const char* a;
        const char* b;
        int cmp;
    } cases[] = {
        {"abc", "ABD", -1}, {"abc", "ABC", 0},  {"a", "a\xC3", 1},  {"b", "a", 1},
        {"", "", 0},        {nullptr, "a", -1}, {"a", nullptr, -1},
    };
    for (auto& c : cases)
        EXPECT_EQ(StrCmpNoCase(c.a, c.b), c.cmp) << (c.a ? c.a : "null") << " " << (c.b ? c.b : "null");

    EXPECT_EQ(StrCmpNoCaseN("a", "a\xC3", 2), -1); // unsigned here
    EXPECT_EQ(StrCmpNoCaseN("abX", "ABy", 2), 0);
    // A count of zero gives -1, not equality, and a negative count gives 0 whatever the text.
    EXPECT_EQ(StrCmpNoCaseN("a", "b", 0), -1);
    EXPECT_EQ(StrCmpNoCaseN("a", "b", -1), 0);
    EXPECT_EQ(StrCmpNoCaseN(nullptr, "b", 3), -1);

    EXPECT_EQ(MemCmpNoCase(nullptr, "a", 1), 1);
    EXPECT_EQ(MemCmpNoCase("a\0B", "A\0b", 3), 0);
    EXPECT_EQ(MemCmpNoCase("a\0a", "a\0b", 3), -1); // past the zero byte
    EXPECT_EQ(MemCmpNoCase("a", "b", 0), 0);
    EXPECT_EQ(MemCmpNoCase("\xC3", "a", 1), -1); // signed

    EXPECT_EQ(WStrCmpNoCase(U(u"\u00c4bc"), U(u"\u00e4BC")), 0);
    EXPECT_EQ(WStrCmpNoCase(U(u"a"), U(u"a\u00c3")), -1); // unsigned
    EXPECT_EQ(WStrCmpNoCase(nullptr, U(u"a")), -1);
    EXPECT_EQ(WStrCmpNoCaseN(U(u"abX"), U(u"ABY"), 2), 0);
    EXPECT_EQ(WStrCmpNoCaseN(U(u"a"), U(u"a"), 0), -1);
    EXPECT_EQ(WStrCmpNoCaseN(U(u"a"), U(u"b"), -3), 0);
    EXPECT_EQ(WStrCmp(U(u"A"), U(u"a")), -1);
    EXPECT_EQ(WStrCmp(U(u"\uffff"), U(u"a")), 1);
    EXPECT_EQ(WStrCmp(U(u"ab"), U(u"ab")), 0);
    // Null gives 1 here but -1 in WStrCmpNoCase.
    EXPECT_EQ(WStrCmp(nullptr, U(u"a")), 1);
}

TEST(StrUtil, WhiteSpace)
{
    // The largest u32 as length means up to the terminator; a smaller one cuts the text first, so
    // 3 sees "ab " and gives 2.
    EXPECT_EQ(TrimmedLength("ab  ", 0xFFFFFFFFu), 2u);
    EXPECT_EQ(TrimmedLength("ab \t\r\n", 0xFFFFFFFFu), 2u);
    EXPECT_EQ(TrimmedLength("ab  cd", 3), 2u);
    EXPECT_EQ(TrimmedLength("   ", 0xFFFFFFFFu), 0u);
    EXPECT_EQ(TrimmedLength(nullptr, 4), 0u);
    EXPECT_EQ(FirstNonSpace("  x", -1), 2);
    EXPECT_EQ(FirstNonSpace("   ", -1), -1);
    EXPECT_EQ(FirstNonSpace("  x", 2), -1);
    EXPECT_EQ(FirstNonSpace("x", 0), -1);
    EXPECT_EQ(FirstNonSpace(nullptr, -1), -1);
    EXPECT_EQ(FirstNonSpace("\xA0x", -1), 0); // only the four characters count
    EXPECT_EQ(FirstNonSpaceW(U(u"\t\r\ny"), -1), 3);
    EXPECT_EQ(TrimmedLengthW(U(u"y \n"), 0xFFFFFFFFu), 1u);
}

TEST(StrUtil, Numbers)
{
    // ParseInt64 reports text without a number as -1, the same value as for "-1". ParseSignedInt64
    // has its own error value and also accepts a sign before 0x. Blank text is 0 for both.
    struct {
        const char* text;
        i64 plain, signedValue;
    } cases[] = {
        {"  0x1F", 31, 31},
        {"-12", -12, -12},
        {"abc", -1, kParseSignedError},
        {"", 0, 0},
        {" \t\r\n", 0, 0},
        {"0x", -1, kParseSignedError},
        {"0X10", 16, 16},
        {"-0x10", 0, -16}, // "%lld" reads "-0"
        {"--5", -1, kParseSignedError},
        {"-1", -1, -1},
        {"42abc", 42, 42},
        {"9223372036854775807", INT64_MAX, INT64_MAX},
    };
    for (auto& c : cases) {
        EXPECT_EQ(ParseInt64(c.text), c.plain) << c.text;
        EXPECT_EQ(ParseSignedInt64(c.text), c.signedValue) << c.text;
    }
    EXPECT_EQ(ParseInt64(nullptr), 0);
    EXPECT_EQ(ParseInt64W(U(u" 0x7fffffff")), 0x7fffffff);
    EXPECT_EQ(ParseSignedInt64W(U(u"-77")), -77);
    EXPECT_EQ(kParseSignedError, INT64_MIN + 1);
}

TEST(StrUtil, FormatInt64)
{
    char out[32];
    EXPECT_EQ(FormatInt64(1234567, out, sizeof out, false, ','), 9);
    EXPECT_STREQ(out, "1,234,567");
    FormatInt64(123, out, sizeof out, false, ',');
    EXPECT_STREQ(out, "123");
    FormatInt64(1234, out, sizeof out, false, 0);
    EXPECT_STREQ(out, "1234");
    FormatInt64(255, out, sizeof out, true, 0);
    EXPECT_STREQ(out, "0xFF");
    FormatInt64(-123, out, sizeof out, false, '.');
    EXPECT_STREQ(out, "-123");
    // The sign is not counted as a digit when grouping, which is also why -123 has no separator.
    FormatInt64(-1234567, out, sizeof out, false, '.');
    EXPECT_STREQ(out, "-1.234.567");
    FormatInt64(0x12345, out, sizeof out, true, '\'');
    EXPECT_STREQ(out, "0x12'345");
    // The magnitude of INT64_MIN does not fit in an i64, so negating the value first would
    // overflow.
    FormatInt64(INT64_MIN, out, sizeof out, false, ',');
    EXPECT_STREQ(out, "-9,223,372,036,854,775,808");

    // 1,234,567 needs 10 bytes: with 9 nothing is written at all.
    memset(out, 'x', sizeof out);
    FormatInt64(1234567, out, 9, false, ',');
    EXPECT_EQ(out[0], 'x');
    FormatInt64(1234567, out, 10, false, ',');
    EXPECT_STREQ(out, "1,234,567");
}

TEST(StrUtil, PrintAndScan)
{
    char out[8];
    // The result is the full length, 9, although the buffer holds 7 characters and the terminator.
    EXPECT_EQ(StrPrintf(out, sizeof out, "%d-%s", 12, "abcdef"), 9);
    EXPECT_STREQ(out, "12-abcd");
    EXPECT_EQ(StrPrintf(nullptr, 0, "%d", 12345), 5);
    int a = 0, b = 0;
    EXPECT_EQ(StrScanf("7 8", "%d %d", &a, &b), 2);
    EXPECT_EQ(a + b, 15);
    EXPECT_EQ(StrScanf(nullptr, "%d", &a), 0);

    // A UTF-16 format takes 8-bit UTF-8 strings for %s.
    wchar16 w[16];
    // The result counts UTF-8 bytes, not units: 2 + 3 + 1 + 1 + 1 + 2 = 10 for six units of
    // output.
    EXPECT_EQ(WStrPrintf(w, 16, U(u"%s=%d \u00e9"), "\xC3\xA4\xE2\x82\xAC", 5), 10);
    EXPECT_EQ(W(w), u"\u00e4\u20ac=5 \u00e9");
    // The output holds capacity - 1 units and the terminator when cut.
    wchar16 small[4];
    WStrPrintf(small, 4, U(u"\u4e00\u4e01\u4e02\u4e03\u4e04"));
    EXPECT_EQ(W(small), u"\u4e00\u4e01\u4e02");
    EXPECT_EQ(WStrPrintf(small, 0, U(u"x")), 0);
    EXPECT_EQ(WStrPrintf(nullptr, 4, U(u"x")), 0);

    // Sixteen bytes match the %15s below plus its terminator; the word is stored as UTF-8, here
    // five bytes for three characters.
    char word[16] = {0};
    int n = 0;
    EXPECT_EQ(WStrScanf(U(u"\u00e9t\u00e9 42"), U(u"%15s %d"), word, &n), 2);
    EXPECT_STREQ(word, "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(n, 42);
    EXPECT_EQ(WStrScanf(nullptr, U(u"%d"), &n), 0);
}

TEST(StrUtil, JoinText)
{
    // Null parts count as empty, and the result is an allocated empty string even when there is
    // nothing to join.
    struct {
        const char *a, *b, *c, *want;
    } cases[] = {
        {"/usr/lib/", "demo", "", "/usr/lib/demo"},
        {"a", "/", "b", "a/b"},
        {nullptr, "b", nullptr, "b"},
        {nullptr, nullptr, nullptr, ""},
        {"", "", "", ""},
        {"\xC3\xA4", "-", "\xE2\x82\xAC", "\xC3\xA4-\xE2\x82\xAC"},
    };
    for (const auto& t : cases) {
        _guardchar<char> out("old");
        ASSERT_TRUE(JoinText(out, t.a, t.b, t.c));
        ASSERT_NE(out.Get(), nullptr);
        EXPECT_STREQ(out.Get(), t.want);
    }
    // The parts may be the result's own text.
    _guardchar<char> path("folder");
    // The old text must stay readable until the new one is built, because the arguments point into
    // it.
    ASSERT_TRUE(JoinText(path, path.Get(), "/", path.Get()));
    EXPECT_STREQ(path.Get(), "folder/folder");
    ASSERT_TRUE(JoinText(path, "/", path.Get()));
    EXPECT_STREQ(path.Get(), "/folder/folder");
}

} // namespace
