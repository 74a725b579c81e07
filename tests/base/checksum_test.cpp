#include "base/checksum.h"

#include "testsupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

const char kDigits[] = "123456789";

TEST(Checksum, CheckValues)
{
    EXPECT_EQ(Crc32(kDigits, 9), 0xCBF43926u);
    EXPECT_EQ(Crc32c(0xFFFFFFFFu, kDigits, 9), 0xE3069283u);
    EXPECT_EQ(Crc32c(0x12345678u, kDigits, 0), 0xEDCBA987u);
    EXPECT_EQ(Crc32Msb(kDigits, 9), 0xFC891918u); // the CRC-32 of bzip2
    EXPECT_EQ(Crc64(kDigits, 9), 0x83FBBA34AFE8B413ull);
    EXPECT_EQ(Crc64Raw(kDigits, 9), 0xE51BB882A057C05Bull);
    EXPECT_EQ(Adler32(kDigits, 9), 0x091E01DEu);
    EXPECT_EQ(PosixCksum(kDigits, 9), 930766865u); // what cksum prints for the nine digits
    EXPECT_EQ(SumBytes(kDigits, 9), 477u);
    EXPECT_EQ(SumU16("\x01\x00\x02\x00\x07", 5), 3u);
    EXPECT_EQ(SumU32("\x01\x00\x00\x00\x02\x00\x00\x00\x09", 9), 3u);
}

TEST(Checksum, EmptyAndNull)
{
    const char* p = kDigits;
    for (i64 len : {0, -1}) {
        EXPECT_EQ(Crc32(p, len), 0u);
        EXPECT_EQ(Crc32Raw(p, len), 0u);
        EXPECT_EQ(Crc32Msb(p, len), 0u);
        EXPECT_EQ(PosixCksum(p, len), 0u); // not the 0xFFFFFFFF of the command
        EXPECT_EQ(Adler32(p, len), 1u);
        EXPECT_EQ(Crc64(p, len), 0u);
        EXPECT_EQ(Crc64Raw(p, len), 0u);
        EXPECT_EQ(SumBytes(p, len), 0u);
    }
    EXPECT_EQ(SumU16(p, 1), 0u);
    EXPECT_EQ(SumU32(p, 3), 0u);
    EXPECT_EQ(Crc32(nullptr, 9), 0u);
    EXPECT_EQ(Crc32c(0xFFFFFFFFu, nullptr, 9), 0u);
    EXPECT_EQ(Adler32(nullptr, 9), 0u);
    EXPECT_EQ(Crc64(nullptr, 9), 0u);
    EXPECT_EQ(SumU16(nullptr, 4), 0u);
}

// CRC-32 and Adler-32 agree with zlib at every length up to a few blocks
// of the bulk path and from every alignment, and over a large buffer.
TEST(Checksum, AgainstZlib)
{
    std::mt19937 rng(1950);
    std::vector<unsigned char> data(70000);
    for (auto& b : data)
        b = (unsigned char)rng();
    for (size_t off = 0; off < 16; ++off)
        for (size_t len = 0; len < 300; ++len) {
            const unsigned char* p = data.data() + off;
            ASSERT_EQ(Crc32(p, (i64)len), len ? crc32(0, p, (uInt)len) : 0u) << off << " " << len;
            ASSERT_EQ(Adler32(p, (i64)len), adler32(1, p, (uInt)len)) << off << " " << len;
        }
    EXPECT_EQ(Crc32(data.data(), (i64)data.size()), crc32(0, data.data(), (uInt)data.size()));
    EXPECT_EQ(Adler32(data.data(), (i64)data.size()), adler32(1, data.data(), (uInt)data.size()));
    std::vector<unsigned char> ones(100000, 0xFF); // the largest sums Adler-32 meets
    EXPECT_EQ(Adler32(ones.data(), (i64)ones.size()), adler32(1, ones.data(), (uInt)ones.size()));
    // Crc32Step is one step of Crc32, and Crc32Raw the register without
    // the inversions.
    u32 c = 0xFFFFFFFFu;
    for (int i = 0; i < 9; ++i)
        c = Crc32Step((u8)kDigits[i], c);
    EXPECT_EQ(c ^ 0xFFFFFFFFu, 0xCBF43926u);
    u32 r = 0;
    for (size_t i = 0; i < 1000; ++i)
        r = Crc32Step(data[i], r);
    EXPECT_EQ(Crc32Raw(data.data(), 1000), r);
}

// Chunks chain: the CRC-32C result fed back inverted continues the CRC.
TEST(Checksum, Crc32cChains)
{
    u32 whole = Crc32c(0xFFFFFFFFu, kDigits, 9);
    u32 part = Crc32c(0xFFFFFFFFu, kDigits, 4);
    EXPECT_EQ(Crc32c(~part, kDigits + 4, 5), whole);
}

// PosixCksum matches the cksum command for lengths whose byte count takes
// one, two and three bytes.
TEST(Checksum, AgainstCksum)
{
    KV_REQUIRE_PEER("cksum");
    kvtest::TempDir dir;
    std::mt19937 rng(1003);
    for (size_t len : {1, 9, 255, 256, 1000, 70000}) {
        std::string data(len, '\0');
        for (auto& ch : data)
            ch = (char)rng();
        std::string path = dir.file("data");
        kvtest::WriteFile(path, data);
        std::string out;
        ASSERT_EQ(kvtest::Run({"cksum", path}, "", &out), 0);
        EXPECT_EQ(std::stoul(out.substr(0, out.find(' '))), PosixCksum(data.data(), (i64)len)) << len;
    }
}

} // namespace
