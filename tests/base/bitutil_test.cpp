/*
 * Pins down the bit, errno, hex, percent-decoding and GUID helpers, mostly at their edges: zero,
 * the extreme 64-bit values, null pointers, text cut short and wide units above 255. The text
 * decoders report success apart from the output they write, so the tests check both, including
 * what a failed call leaves behind.
 */
#include "base/bitutil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(Bits, CountsAndPositions)
{
    // Zero has no set bit: the highest position is then 0, the same as for the value 1, while the
    // lowest is 64, which no real bit can have. In the last row the F covers bits 52 to 55 and the
    // 1 is bit 8, hence five bits.
    struct {
        u64 v;
        int count, high, low;
    } cases[] = {
        {0, 0, 0, 64},
        {1, 1, 0, 0},
        {~0ull, 64, 63, 0},
        {0x8000000000000000ull, 1, 63, 63},
        {0x00F0000000000100ull, 5, 55, 8},
    };
    for (auto& c : cases) {
        EXPECT_EQ(BitCount(c.v), c.count) << c.v;
        EXPECT_EQ(HighestSetBit(c.v), c.high) << c.v;
        EXPECT_EQ(LowestSetBit(c.v), c.low) << c.v;
    }
    EXPECT_EQ(SmallerMagnitude(-3, 5), -3);
    EXPECT_EQ(SmallerMagnitude(7, -2), -2);
    EXPECT_EQ(SmallerMagnitude(4, -4), -4); // equal magnitudes give b
    // The magnitude of INT64_MIN is 2^63, which an i64 cannot hold. INT64_MAX is one smaller and
    // has to win from either side.
    EXPECT_EQ(SmallerMagnitude(INT64_MIN, INT64_MAX), INT64_MAX);
    EXPECT_EQ(SmallerMagnitude(INT64_MAX, INT64_MIN), INT64_MAX);
}

TEST(Bits, LastErrnoIsPerThread)
{
    errno = EINVAL;
    int other = -1;
    // The join comes before the checks, so other has been written by the time it is read.
    std::thread([&] {
        errno = ENOENT;
        other = LastErrno();
    }).join();
    EXPECT_EQ(LastErrno(), EINVAL);
    EXPECT_EQ(other, ENOENT);
}

TEST(Hex, Pairs)
{
    EXPECT_EQ(HexPairToByte("4a"), 0x4A);
    EXPECT_EQ(HexPairToByte("FFx"), 0xFF);
    EXPECT_EQ(HexPairToByte("g0"), -1);
    EXPECT_EQ(HexPairToByte("0"), -1);
    EXPECT_EQ(HexPairToByte(nullptr), -1);
    const wchar16 w[] = {'0', 'c', 0};
    // The low byte of 0x130 is 0x30, the digit '0', so cutting the unit to a byte would wrongly
    // accept this as "01".
    const wchar16 wide[] = {0x130, '1', 0};
    EXPECT_EQ(HexPairToByteW(w), 0x0C);
    EXPECT_EQ(HexPairToByteW(wide), -1);
}

// Decoding never lengthens the text, so the input's size plus a terminator is enough room. The X
// fill keeps a missing terminator from passing unnoticed.
std::string Decoded(const char* in, int* result)
{
    std::vector<char> out(strlen(in) + 1, 'X');
    *result = PercentDecode(in, out.data());
    return out.data();
}

TEST(Percent, Decode)
{
    // A broken escape gives 0, yet the text before it is kept and terminated, as "100%" leaves
    // "100". A plus sign stays a plus.
    struct {
        const char* in;
        const char* out;
        int result;
    } cases[] = {
        {"a%41b", "aAb", 1}, {"a%4", "a", 0},           {"%zz", "", 0}, {"100%", "100", 0},
        {"a+b", "a+b", 1},   {"%e9%C3", "\xE9\xC3", 1}, {"", "", 1},    {"%2", "", 0},
    };
    for (auto& c : cases) {
        int r = -1;
        EXPECT_EQ(Decoded(c.in, &r), c.out) << c.in;
        EXPECT_EQ(r, c.result) << c.in;
    }
    char inPlace[] = "x%20y%2Fz";
    // Source and target may be the same buffer, since three characters shrink to one and writing
    // never overtakes reading: nine characters become five here.
    EXPECT_EQ(UrlDecode(inPlace, inPlace), 1);
    EXPECT_STREQ(inPlace, "x y/z");
    char out[4];
    EXPECT_EQ(UrlDecode(nullptr, out), 0);
    EXPECT_EQ(UrlDecode("a", nullptr), 0);
    EXPECT_EQ(PercentDecode(nullptr, out), 0);
    const wchar16 w[] = {'%', '4', '1', 0x4E00, 0};
    wchar16 wout[5];
    EXPECT_EQ(UrlDecodeW(w, wout), 1);
    EXPECT_EQ(wout[0], 'A');
    EXPECT_EQ(wout[1], 0x4E00);
    EXPECT_EQ(wout[2], 0);
}

TEST(Percent, ToString)
{
    _guardchar<char> s("old");
    EXPECT_EQ(UrlDecodeToString(nullptr, s), 0);
    EXPECT_STREQ(s.Get(), "old");
    EXPECT_EQ(UrlDecodeToString("a%41", s), 1);
    EXPECT_STREQ(s.Get(), "aA");
    // Unlike the null source above, a broken escape does replace the old text, with the part
    // decoded so far.
    EXPECT_EQ(UrlDecodeToString("ok%4x", s), 0);
    EXPECT_STREQ(s.Get(), "ok");
    // Empty input succeeds but leaves a null pointer in the holder, not an empty string.
    EXPECT_EQ(UrlDecodeToString("", s), 1);
    EXPECT_EQ(s.Get(), nullptr);
    _guardchar<wchar16> w;
    const wchar16 text[] = {'%', '7', 'e', 0};
    EXPECT_EQ(UrlDecodeToStringW(text, w), 1);
    ASSERT_NE(w.Get(), nullptr);
    EXPECT_EQ(w.Get()[0], '~');
    EXPECT_EQ(w.Get()[1], 0);
}

TEST(Guid, TextToBytes)
{
    u8 b[16];
    ASSERT_EQ(GuidTextToBytes("00112233-4455-6677-8899-aabbccddeeff", b), 1);
    // The bytes follow the order of the text, from 0x00 to 0xFF, with no swapping in the leading
    // groups.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(b[i], 0x11 * i);
    EXPECT_EQ(GuidTextToBytes("00112233-4455-6677-8899-AABBCCDDEEFF", b), 1);
    // Cleared so that the 0x55 below can only come from the failing call, which stores six bytes
    // before it meets the x.
    memset(b, 0, sizeof b);
    EXPECT_EQ(GuidTextToBytes("00112233-4455x6677-8899-aabbccddeeff", b), 0);
    EXPECT_EQ(b[5], 0x55); // bytes before the fault stay
    EXPECT_EQ(GuidTextToBytes("00112233-4455-6677-8899-aabbccddeeg0", b), 0);
    EXPECT_EQ(GuidTextToBytes(nullptr, b), 0);
    EXPECT_EQ(GuidTextToBytes("00112233-4455-6677-8899-aabbccddeeff", nullptr), 0);
    // A short text fails at its terminator; each is copied into a block of
    // exactly its size, so a read past the end would be caught.
    const std::string full = "00112233-4455-6677-8899-aabbccddeeff";
    // The lengths run from 0, a lone terminator, to 35, where the last pair has lost its second
    // digit.
    for (size_t n = 0; n < full.size(); ++n) {
        std::vector<char> shortText(full.begin(), full.begin() + (long)n);
        shortText.push_back(0);
        EXPECT_EQ(GuidTextToBytes(shortText.data(), b), 0) << n;
    }
}

} // namespace
