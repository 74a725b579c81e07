// The byte-wise bit reader of the camera decoders: most significant bits
// first, look-up tables that use fewer bits than they index, the end of
// the stream, and bytes taken through its read-ahead chunk.
#include "pictures/raw/streambits.h"

#include "base/bufwrapperio.h"

#include <gtest/gtest.h>

#include <vector>

TEST(StreamBits, TakesBitsMostSignificantFirst)
{
    const u8 bytes[] = {0xA5, 0x3C, 0xFF};
    cBufWrapperIO in(bytes, sizeof bytes, false);
    StreamBitState s;
    StreamBitStateInit(&s, &in);
    EXPECT_EQ(ReadStreamBits(3, nullptr, &s), 5u);
    EXPECT_EQ(ReadStreamBits(0, nullptr, &s), 0u);
    EXPECT_EQ(ReadStreamBits(26, nullptr, &s), 0u);
    EXPECT_EQ(ReadStreamBits(5, nullptr, &s), 5u);
    EXPECT_EQ(ReadStreamBits(12, nullptr, &s), 0x3CFu);
    EXPECT_EQ(s.bytesRead, 3u);
    EXPECT_EQ(s.endOfData, 0);
    // Four bits are left; five cannot be had.
    EXPECT_EQ(ReadStreamBits(5, nullptr, &s), 0u);
    EXPECT_EQ(s.endOfData, 1);
    EXPECT_EQ(ReadStreamBits(4, nullptr, &s), 15u);
    s.bitCount = -1;
    EXPECT_EQ(ReadStreamBits(1, nullptr, &s), 0u);
}

TEST(StreamBits, TableEntriesSayHowManyBitsTheyUse)
{
    // Two-bit look-ups: "1x" is one bit (value 9), "00" and "01" two.
    const u16 table[4] = {2 << 8 | 7, 2 << 8 | 8, 1 << 8 | 9, 1 << 8 | 9};
    const u8 bytes[] = {0xB0}; // 1 01 1 00 00
    cBufWrapperIO in(bytes, sizeof bytes, false);
    StreamBitState s;
    StreamBitStateInit(&s, &in);
    const u32 want[] = {9, 8, 9, 7, 7};
    for (u32 v : want)
        EXPECT_EQ(ReadStreamBits(2, table, &s), v);
    EXPECT_EQ(s.bitCount, 0);
}

TEST(StreamBits, ReadsAcrossChunks)
{
    std::vector<u8> bytes(3 * kStreamBitsChunk + 5);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (u8)(i * 7 + (i >> 8));
    cBufWrapperIO in(bytes.data(), (i64)bytes.size(), false);
    StreamBitState s;
    StreamBitStateInit(&s, &in);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        ASSERT_EQ(ReadStreamBits(16, nullptr, &s), (u32)(bytes[i] << 8 | bytes[i + 1])) << i;
    EXPECT_EQ(ReadStreamBits(8, nullptr, &s), bytes.back());
    EXPECT_EQ(s.bytesRead, bytes.size());
    EXPECT_EQ(ReadStreamBits(1, nullptr, &s), 0u);
    EXPECT_EQ(s.endOfData, 1);
}
