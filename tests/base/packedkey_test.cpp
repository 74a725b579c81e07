/*
 * Checks a key that packs its bytes into 32-bit words, the first byte highest, so that comparing
 * words gives the order of unsigned bytes. Zero bytes fill up the last word, and much of what is
 * tested follows from that: which keys are equal, how long the text counts as, and when a
 * terminator adds a word. Keys are built from narrow text, from UTF-16 or by Assign, and these
 * treat terminators and empty input differently.
 */
#include "base/packedkey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Passes the length explicitly, so zero bytes inside the text reach the key.
cPackedKey K(const std::string& s)
{
    return cPackedKey(s.data(), (i64)s.size());
}

TEST(PackedKey, OrderTable)
{
    // a orders before b in each row.
    struct {
        std::string a, b;
    } before[] = {
        {"ab", "abc"},
        {"abcd", "abcde"},
        {"abc", "abd"},
        {"abcdx", "abcdy"},
        {"", std::string(1, '\0')},
        {"", "a"},
        {"ab", "a\x80"},
        {"Z", "a"},
        {"abcd", std::string("abcd\0", 5)},
    };
    // In the last row the zero is a fifth byte and opens a second word, so the longer key orders
    // later. In "ab\0" below it falls inside the first word, where it looks like fill. The "\x80"
    // row fails if bytes are compared as signed.
    for (auto& c : before) {
        EXPECT_EQ(cPackedKey::Compare(K(c.a), K(c.b)), -1) << c.a << " < " << c.b;
        EXPECT_EQ(cPackedKey::Compare(K(c.b), K(c.a)), 1);
        EXPECT_TRUE(K(c.a) < K(c.b));
        EXPECT_TRUE(K(c.a) <= K(c.b));
        EXPECT_TRUE(K(c.b) > K(c.a));
        EXPECT_TRUE(K(c.b) >= K(c.a));
        EXPECT_TRUE(K(c.a) != K(c.b));
    }
    // Zero bytes that only fill the last word do not tell keys apart.
    EXPECT_TRUE(K("ab") == K(std::string("ab\0", 3)));
    EXPECT_TRUE(K("ab") == K(std::string("ab\0\0", 4)));
    EXPECT_TRUE(cPackedKey() == cPackedKey());
}

TEST(PackedKey, SortsLikeBytes)
{
    std::mt19937 rng(3);
    std::vector<std::string> texts;
    for (int i = 0; i < 500; ++i) {
        std::string s;
        // Lengths 0 to 11 give keys of no words up to three, with every possible amount of fill.
        // Zero bytes stay out because a trailing one can vanish in the fill, while the expected
        // order below would still count it.
        int n = rng() % 12;
        for (int j = 0; j < n; ++j)
            s += (char)(1 + rng() % 255); // no zero bytes
        texts.push_back(s);
    }
    for (size_t i = 0; i + 1 < texts.size(); ++i) {
        int want = texts[i] < texts[i + 1] ? -1 : texts[i] == texts[i + 1] ? 0 : 1;
        // std::string compares char; compare as unsigned bytes instead.
        want = memcmp(texts[i].data(), texts[i + 1].data(), std::min(texts[i].size(), texts[i + 1].size()));
        // memcmp saw only the shared length, so on a tie the shorter text comes first. Its sign is
        // reduced to -1 or 1 because Compare is checked for exactly those values.
        want = want < 0                                ? -1
               : want > 0                              ? 1
               : texts[i].size() < texts[i + 1].size() ? -1
               : texts[i].size() > texts[i + 1].size() ? 1
                                                       : 0;
        EXPECT_EQ(cPackedKey::Compare(K(texts[i]), K(texts[i + 1])), want);
    }
}

TEST(PackedKey, Layout)
{
    cPackedKey k("abcde", -1);
    ASSERT_EQ(k.count, 2);
    EXPECT_EQ(k.words[0], 0x61626364u);
    EXPECT_EQ(k.words[1], 0x65000000u);
    // Counts whole words, 2 * 4 = 8, while TextLength leaves out the three fill bytes.
    EXPECT_EQ(k.ByteLength(), 8);
    EXPECT_EQ(k.TextLength(), 5);
    _typebuf<u8> b;
    k.ToBytes(b);
    ASSERT_EQ(b.count, 8);
    EXPECT_EQ(memcmp(b.data, "abcde\0\0\0", 8), 0);

    cPackedKey four("abcd", -1);
    four.ToBytes(b);
    EXPECT_EQ(b.count, 4);
    EXPECT_EQ(four.TextLength(), 4);
    cPackedKey zeros(std::string("abcd\0", 5).data(), 5);
    // At most three trailing zeros count as fill, so the zero that was really given stays: 5, not
    // 4.
    EXPECT_EQ(zeros.TextLength(), 8 - 3);

    cPackedKey empty;
    // b still holds four bytes from the key before, so this also shows that an empty key clears
    // it.
    empty.ToBytes(b);
    EXPECT_EQ(b.count, 0);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(cPackedKey((const char*)nullptr, -1).count, 0);
    EXPECT_EQ(cPackedKey("x", 0).count, 0);
    // Lengths outside the key's range give the empty key.
    EXPECT_EQ(cPackedKey("x", -7).count, 0);
}

TEST(PackedKey, FromUtf16)
{
    const wchar16 abcd0[] = {'a', 'b', 'c', 'd', 0};
    // The terminator is within the given length but adds no word here, unlike in Assign below.
    cPackedKey a(abcd0, 5);
    EXPECT_TRUE(a == cPackedKey("abcd", -1));
    EXPECT_EQ(a.count, 1);
    const wchar16 zero[] = {0};
    EXPECT_EQ(cPackedKey(zero, 1).count, 0);
    const wchar16 e[] = {0xE9, 0};
    cPackedKey ek(e, -1);
    EXPECT_TRUE(ek == cPackedKey("\xC3\xA9", -1));
}

TEST(PackedKey, Assign)
{
    cPackedKey k("xyz", -1);
    // Empty or null narrow text leaves the key as it was instead of clearing it.
    k.Assign("");
    EXPECT_TRUE(k == cPackedKey("xyz", -1));
    k.Assign((const char*)nullptr);
    EXPECT_TRUE(k == cPackedKey("xyz", -1));
    k.Assign("hello");
    EXPECT_TRUE(k == cPackedKey("hello", -1));

    // The UTF-16 form keeps its terminator: 'abc' is one word, 'abcd' two,
    // the empty text one zero word that is not the empty key.
    const wchar16 abc[] = {'a', 'b', 'c', 0}, abcd[] = {'a', 'b', 'c', 'd', 0}, none[] = {0};
    k.Assign(abc);
    EXPECT_TRUE(k == cPackedKey("abc", -1));
    k.Assign(abcd);
    EXPECT_EQ(k.count, 2);
    EXPECT_EQ(k.words[1], 0u);
    k.Assign(none);
    EXPECT_EQ(k.count, 1);
    EXPECT_TRUE(k != cPackedKey());

    cPackedKey c(k);
    EXPECT_TRUE(c == k);
    // Each key has its own words, so changing or destroying one cannot touch the other.
    EXPECT_NE(c.words, k.words);
    c = cPackedKey("other", -1);
    // Self-assignment must keep the words; freeing them before copying would lose the key.
    c = c;
    EXPECT_TRUE(c == cPackedKey("other", -1));
}

} // namespace
