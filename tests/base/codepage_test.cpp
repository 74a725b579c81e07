#include "base/codepage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<wchar16> Decode(const std::string& bytes, i64 len, i64 cap = 64)
{
    std::vector<wchar16> out((size_t)cap + 1, 0xFFFF);
    i64 n = MultiByteToWide(bytes.data(), len, out.data(), cap, 65001);
    out.resize((size_t)n);
    return out;
}

TEST(Utf8, DecodeTable)
{
    struct {
        std::string in;
        std::vector<wchar16> want;
    } cases[] = {
        {"A\xC3\xA9", {'A', 0xE9}},
        {"A\xE9" "B", {'A', 0xE9, 'B'}},            // Latin-1 passes through
        {"\xF0\x9F\x98\x80", {0xF0, 0x9F, 0x98, 0x80}}, // no 4-byte sequences
        {"\xED\xA0\xBD\xED\xB8\x80", {0xD83D, 0xDE00}}, // surrogates accepted
        {"\xC0\x80x", {0, 'x'}},                   // overlong forms accepted
        {"\x80\xBF", {0x80, 0xBF}},                // stray continuations
        {"\xE2\x82", {0xE2, 0x82}},                // cut before the terminator
    };
    for (auto& c : cases) {
        EXPECT_EQ(Decode(c.in, -1), c.want) << c.in;
        EXPECT_EQ(MultiByteToWideLen(c.in.data(), -1, 65001), (i64)c.want.size() + 1);
    }
}

TEST(Utf8, LengthsCapacitiesAndTerminators)
{
    EXPECT_EQ(MultiByteToWideLen("abc", -1, 65001), 4);
    wchar16 out[10];
    memset(out, 0xFF, sizeof out);
    EXPECT_EQ(MultiByteToWide("abc", -1, out, 10, 65001), 3);
    EXPECT_EQ(out[3], 0);
    memset(out, 0xFF, sizeof out);
    EXPECT_EQ(MultiByteToWide("abc", -1, out, 3, 65001), 3);
    EXPECT_EQ(out[3], 0xFFFF);
    // A sequence that would run past a given length ends the conversion.
    EXPECT_EQ(MultiByteToWide("\xC3\xA9", 1, out, 10, 65001), 0);
    EXPECT_EQ(MultiByteToWideLen("\xC3\xA9", 1, 65001), 0);
    // With a given length a zero byte is a character like any other.
    EXPECT_EQ(MultiByteToWide("a\0b", 3, out, 10, 65001), 3);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(MultiByteToWide(nullptr, -1, out, 10, 65001), 0);
    EXPECT_EQ(MultiByteToWide("abc", 0, out, 10, 65001), 0);
    EXPECT_EQ(MultiByteToWide("abc", -1, nullptr, 0, 65001), 4);
    EXPECT_EQ(MultiByteToWide("abc", -1, out, 10, 1253), 0);
    EXPECT_EQ(MultiByteToWideLen("abc", -1, 1253), 0);
}

TEST(Utf8, Encode)
{
    const wchar16 e[] = {0xE9, 0};
    char out[8];
    memset(out, 0x55, sizeof out);
    EXPECT_EQ(WideToMultiByteBuf(e, -1, out, 1, 65001), 1);
    EXPECT_EQ((u8)out[0], 0xC3);
    EXPECT_EQ(out[1], 0x55);
    const wchar16 pair[] = {0xD83D, 0xDE00, 0};
    char six[8];
    EXPECT_EQ(WideToMultiByteBuf(pair, -1, six, 8, 65001), 6);
    EXPECT_EQ(std::string(six, 6), "\xED\xA0\xBD\xED\xB8\x80");
    EXPECT_EQ(six[6], 0);
    EXPECT_EQ(WideToMultiByteLen(pair, -1, 65001), 7);
    EXPECT_EQ(WideToMultiByteLen(pair, 2, 65001), 6);
    const wchar16 withZero[] = {'a', 0, 'b'};
    EXPECT_EQ(WideToMultiByteLen(withZero, 3, 65001), 3);
    EXPECT_EQ(WideToMultiByteBuf(withZero, 3, out, 8, 65001), 3);
    EXPECT_EQ(WideToMultiByteBuf(e, -1, out, 8, 932), 0);
    EXPECT_EQ(WideToMultiByteBuf(e, -1, out, 8, 1253), 0);
    EXPECT_EQ(WideToMultiByteLen(e, -1, 51932), 0);
    EXPECT_EQ(WideToMultiByteBuf(e, -1, out, 0, 65001), 0);
    EXPECT_EQ(WideToMultiByteBuf(e, -1, nullptr, 0, 65001), 3);
}

// Any UTF-16 text survives the round trip through the program's UTF-8, and
// the length functions count exactly what the conversions write.
TEST(Utf8, RoundTripOfRandomUnits)
{
    std::mt19937 rng(5);
    for (int round = 0; round < 200; ++round) {
        std::vector<wchar16> w;
        int n = 1 + rng() % 40;
        for (int i = 0; i < n; ++i)
            w.push_back((wchar16)(1 + rng() % 0xFFFF));
        i64 bytes = WideToMultiByteLen(w.data(), n, 65001);
        std::string s((size_t)bytes, '\0');
        ASSERT_EQ(WideToMultiByteBuf(w.data(), n, &s[0], bytes, 65001), bytes);
        i64 units = MultiByteToWideLen(s.data(), bytes, 65001);
        ASSERT_EQ(units, n);
        std::vector<wchar16> back((size_t)units);
        ASSERT_EQ(MultiByteToWide(s.data(), bytes, back.data(), units, 65001), units);
        EXPECT_EQ(back, w);
    }
}

TEST(Latin1, BothDirections)
{
    wchar16 out[8];
    EXPECT_EQ(MultiByteToWide("caf\xE9", -1, out, 8, 28591), 4);
    EXPECT_EQ(out[3], 0xE9);
    EXPECT_EQ(out[4], 0);
    const wchar16 w[] = {0xE9, 0x4E00, 0};
    char b[4];
    EXPECT_EQ(WideToMultiByteBuf(w, -1, b, 4, 28591), 2);
    EXPECT_EQ((u8)b[0], 0xE9);
    EXPECT_EQ(b[1], '?');
}

} // namespace
