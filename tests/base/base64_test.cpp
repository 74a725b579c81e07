/*
 * Checks Base64 encoding and decoding against fixed pairs, cut or malformed input, and random
 * data. Each call answers a bool and puts its bytes into the caller's _typebuf, which the cases
 * reuse, so a check after a failed call sees what the last good one left there. The random test
 * feeds the encoder's output back to the decoder, then has python3 encode the same bytes as an
 * independent reference.
 */
#include "base/text/base64.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The length comes from count, so zero bytes inside the data or at its end take part in the
// comparison.
std::string Text(const _typebuf<u8>& b)
{
    return std::string((const char*)b.data, (size_t)b.count);
}

TEST(Base64, Encode)
{
    _typebuf<u8> b;
    struct {
        std::string in, out;
    } cases[] = {
        {"abc", "YWJj"}, {"a", "YQ=="}, {"ab", "YWI="}, {"abcd", "YWJjZA=="}, {std::string("\0\xFF\xFE", 3), "AP/+"}};
    for (auto& c : cases) {
        ASSERT_TRUE(Base64Encode(c.in.data(), (i64)c.in.size(), b, false));
        EXPECT_EQ(Text(b), c.out);
    }
    // With the last argument true a terminating zero is added and counted: four characters plus
    // one make 5.
    ASSERT_TRUE(Base64Encode("a", 1, b, true));
    EXPECT_EQ(b.count, 5);
    EXPECT_EQ(Text(b), std::string("YQ==\0", 5));
    EXPECT_FALSE(Base64Encode(nullptr, 3, b, false));
    EXPECT_FALSE(Base64Encode("abc", 0, b, false));
}

TEST(Base64, Decode)
{
    _typebuf<u8> b;
    ASSERT_TRUE(Base64Decode("YWJj", -1, b, false));
    EXPECT_EQ(Text(b), "abc");
    ASSERT_TRUE(Base64Decode("YQ==", -1, b, false));
    EXPECT_EQ(Text(b), "a");
    ASSERT_TRUE(Base64Decode("YWI", -1, b, true));
    EXPECT_EQ(Text(b), std::string("ab\0", 3));
    ASSERT_TRUE(Base64Decode("YW Jj", -1, b, false)); // the run ends at the space
    EXPECT_EQ(Text(b), "a");
    // Six characters carry 36 bits: four whole bytes, with the 4 bits left over dropped.
    ASSERT_TRUE(Base64Decode("YWJjZGVm", 6, b, false));
    EXPECT_EQ(Text(b), "abcd");
    // Nothing decodable: false, and the buffer keeps what it had.
    EXPECT_FALSE(Base64Decode("Y", -1, b, false));
    EXPECT_FALSE(Base64Decode("=YWJj", -1, b, false));
    EXPECT_FALSE(Base64Decode("", -1, b, false));
    EXPECT_FALSE(Base64Decode(nullptr, -1, b, false));
    EXPECT_FALSE(Base64Decode("YWJj", 0, b, false));
    EXPECT_EQ(Text(b), "abcd");
    const wchar16 w[] = {'Y', 'W', 'J', 'j', 'Y', 0x159, 'J', 0};
    ASSERT_TRUE(Base64DecodeW(w, -1, b, false));
    EXPECT_EQ(Text(b), "abc"); // a unit above 255 ends the run
    const wchar16 wq[] = {'Y', 'Q', '=', '=', 0};
    ASSERT_TRUE(Base64DecodeW(wq, 4, b, false));
    EXPECT_EQ(Text(b), "a");
}

// Random bytes survive the round trip and encode as python3's base64 does.
TEST(Base64, RoundTripAndPeer)
{
    std::mt19937 rng(4648);
    _typebuf<u8> enc, dec;
    std::string all;
    for (int len = 1; len < 200; ++len) {
        std::string data(len, '\0');
        for (auto& c : data)
            c = (char)rng();
        ASSERT_TRUE(Base64Encode(data.data(), len, enc, false));
        // Each started group of three bytes gives four characters, so 4 bytes give 8.
        ASSERT_EQ(enc.count, (len + 2) / 3 * 4);
        ASSERT_TRUE(Base64Decode((const char*)enc.data, enc.count, dec, false));
        ASSERT_EQ(Text(dec), data);
        // Lengths 1 to 199 add up to 19900 bytes, one past a multiple of three, so the comparison
        // with python3 includes padding.
        all += data;
    }
    KV_REQUIRE_PEER("/usr/bin/python3");
    ASSERT_TRUE(Base64Encode(all.data(), (i64)all.size(), enc, false));
    std::string out;
    ASSERT_EQ(kvtest::Run({"/usr/bin/python3", "-c",
                           "import base64,sys; sys.stdout.write(base64.b64encode(sys.stdin.buffer.read()).decode())"},
                          all, &out),
              0);
    EXPECT_EQ(Text(enc), out);
}

} // namespace
