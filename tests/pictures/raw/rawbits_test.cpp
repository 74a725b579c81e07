// ReadRawBits and BuildRawHuffmanTable: the bit order, tables built from
// counts and symbols, codes that overfill the table, sources that end
// early, and reads past the end of the data.
#include "pictures/jpeg/rawbits.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(RawBits, ReadsMostSignificantBitFirst)
{
    const u8 data[] = {0xA5, 0x0F};
    const sRawBytes bytes = {data, 2};
    sRawBitState st = {0xDEAD, 7, 1};
    i64 pos = 0;
    EXPECT_EQ(ReadRawBits(&st, -1, nullptr, bytes, &pos), 0u);
    EXPECT_EQ(st.bitBuffer, 0u);
    EXPECT_EQ(st.validBits, 0);
    EXPECT_EQ(ReadRawBits(&st, 0, nullptr, bytes, &pos), 0u);
    EXPECT_EQ(ReadRawBits(&st, 3, nullptr, bytes, &pos), 5u);
    EXPECT_EQ(ReadRawBits(&st, 5, nullptr, bytes, &pos), 5u);
    EXPECT_EQ(ReadRawBits(&st, 8, nullptr, bytes, &pos), 15u);
    EXPECT_EQ(pos, 2);
    EXPECT_FALSE(RawBitsExhausted(st));
    // Past the end the missing bits read as 0 and the state runs out.
    EXPECT_EQ(ReadRawBits(&st, 4, nullptr, bytes, &pos), 0u);
    EXPECT_TRUE(RawBitsExhausted(st));
    EXPECT_EQ(pos, 2);
    EXPECT_EQ(ReadRawBits(&st, 1, nullptr, bytes, &pos), 0u);
}

TEST(RawBits, TakesAtMost24BitsAndKeepsTheTopOfAPartialRead)
{
    const u8 data[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x81};
    const sRawBytes bytes = {data, 5};
    sRawBitState st = {0, 0, 0};
    i64 pos = 0;
    EXPECT_EQ(ReadRawBits(&st, 25, nullptr, bytes, &pos), 0u);
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(ReadRawBits(&st, 24, nullptr, bytes, &pos), 0xFFFFFFu);
    EXPECT_EQ(ReadRawBits(&st, 20, nullptr, bytes, &pos), 0xFF810u);
    EXPECT_EQ(pos, 5);
    // 4 bits were left: a read of 6 gets them followed by two zeros.
    sRawBitState partial = {0xB, 4, 0};
    i64 end = 5;
    EXPECT_EQ(ReadRawBits(&partial, 6, nullptr, bytes, &end), 0x2Cu);
    EXPECT_TRUE(RawBitsExhausted(partial));
}

TEST(RawBits, HuffmanTablesFromCountsAndSymbols)
{
    struct {
        const char* name;
        std::vector<u8> counts; // lengths 1..16
        std::vector<u8> symbols;
        std::vector<u16> table;
    } cases[] = {
        {"two codes of length 1", {2}, {3, 9}, {1, 0x103, 0x109}},
        {"lengths 1, 2, 3", {1, 1, 2}, {7, 4, 1, 2}, {3, 0x107, 0x107, 0x107, 0x107, 0x204, 0x204, 0x301, 0x302}},
        {"an unfilled code space",
         {1, 0, 1},
         {5, 6},
         {3, 0x105, 0x105, 0x105, 0x105, 0x306, kRawHuffmanInvalid, kRawHuffmanInvalid, kRawHuffmanInvalid}},
        {"no codes", {}, {}, {0, kRawHuffmanInvalid}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<u8> src(c.counts);
        src.resize(16, 0);
        src.insert(src.end(), c.symbols.begin(), c.symbols.end());
        src.push_back(0xEE); // the byte after the table stays unread
        const u8* cursor = src.data();
        _typebuf<u16> table;
        ASSERT_TRUE(BuildRawHuffmanTable(&cursor, src.data() + src.size(), &table));
        EXPECT_EQ(cursor, src.data() + src.size() - 1);
        ASSERT_EQ((size_t)table.count, c.table.size());
        for (size_t i = 0; i < c.table.size(); ++i)
            EXPECT_EQ(table.data[i], c.table[i]) << i;
    }
}

TEST(RawBits, HuffmanDecodeAndItsFailures)
{
    std::vector<u8> src(16, 0);
    src[0] = 1;
    src[2] = 1;
    src.push_back(5);
    src.push_back(6);
    const u8* cursor = src.data();
    _typebuf<u16> table;
    ASSERT_TRUE(BuildRawHuffmanTable(&cursor, src.data() + src.size(), &table));
    // Codes 0 (symbol 5), 100 (symbol 6); 101, 110 and 111 are no codes.
    const u8 data[] = {0x48}; // 0 100 1000
    const sRawBytes bytes = {data, 1};
    sRawBitState st = {0, 0, 0};
    i64 pos = 0;
    const i32 m = table.data[0];
    EXPECT_EQ(ReadRawBits(&st, m, table.data + 1, bytes, &pos), 5u);
    EXPECT_EQ(ReadRawBits(&st, m, table.data + 1, bytes, &pos), 6u);
    EXPECT_FALSE(RawBitsExhausted(st));
    EXPECT_EQ(ReadRawBits(&st, m, table.data + 1, bytes, &pos), 6u); // 100, one bit 0 left
    EXPECT_EQ(ReadRawBits(&st, m, table.data + 1, bytes, &pos), 5u); // 0 and two missing bits
    EXPECT_FALSE(RawBitsExhausted(st));
    ReadRawBits(&st, m, table.data + 1, bytes, &pos); // nothing left at all
    EXPECT_TRUE(RawBitsExhausted(st));

    const u8 noCode[] = {0xE0};
    sRawBitState st2 = {0, 0, 0};
    pos = 0;
    ReadRawBits(&st2, m, table.data + 1, {noCode, 1}, &pos);
    EXPECT_TRUE(RawBitsExhausted(st2)) << "a position no code fills ends the stream";

    // Three codes of length 1 overfill the two entries of the table.
    std::vector<u8> over(16, 0);
    over[0] = 3;
    over.insert(over.end(), {1, 2, 3});
    cursor = over.data();
    EXPECT_FALSE(BuildRawHuffmanTable(&cursor, over.data() + over.size(), &table));
    EXPECT_EQ(table.count, 0);
    // Symbols beyond the source, and counts cut short.
    std::vector<u8> shortSrc(16, 0);
    shortSrc[3] = 4;
    shortSrc.insert(shortSrc.end(), {1, 2, 3});
    cursor = shortSrc.data();
    EXPECT_FALSE(BuildRawHuffmanTable(&cursor, shortSrc.data() + shortSrc.size(), &table));
    cursor = shortSrc.data();
    EXPECT_FALSE(BuildRawHuffmanTable(&cursor, shortSrc.data() + 10, &table));
}

} // namespace
