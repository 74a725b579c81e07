/*
 * Pins the case mapping of single UTF-16 units and the set of characters that count as white
 * space. A sample table covers units that change and units that must stay, then a sweep over all
 * 65536 units checks that lowering an uppercased unit gives the original back.
 */
#include "base/casemap.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(CaseMap, Pairs)
{
    struct {
        wchar16 in, upper, lower;
    } cases[] = {
        {'a', 'A', 'a'},          {'Z', 'Z', 'z'},          {0xFF, 0x178, 0xFF},      {0xDF, 0xDF, 0xDF},
        {0x131, 0x131, 0x131},    {0x3C2, 0x3C2, 0x3C2},    {0x1C5, 0x1C5, 0x1C5},    {0x3A3, 0x3A3, 0x3C3},
        {0x130, 0x130, 0x130},    {0x1E9E, 0x1E9E, 0x1E9E}, {0x1FBC, 0x1FBC, 0x1FB3}, {0x23A, 0x23A, 0x2C65},
        {0x1F80, 0x1F88, 0x1F80}, {0x2D00, 0x10A0, 0x2D00}, {'7', '7', '7'},          {0x4E00, 0x4E00, 0x4E00},
        {0xC4, 0xC4, 0xE4},       {0xFF41, 0xFF21, 0xFF41}, {0x2170, 0x2160, 0x2170}, {0x24D0, 0x24B6, 0x24D0},
    };
    for (auto& c : cases) {
        EXPECT_EQ(ToUpperWChar(c.in), c.upper) << std::hex << c.in;
        EXPECT_EQ(ToLowerWChar(c.in), c.lower) << std::hex << c.in;
    }
    EXPECT_EQ(ToUpperChar('a'), 'A');
    // Bytes above 0x7F are left alone in the narrow form; the mask undoes sign extension where
    // char is signed.
    EXPECT_EQ(ToUpperChar((char)0xE9) & 0xFF, 0xE9);
    EXPECT_EQ(ToLowerChar('Q'), 'q');
}

TEST(CaseMap, WhiteSpace)
{
    for (int c : {9, 10, 13, 32}) {
        EXPECT_TRUE(IsSpaceChar((char)c));
        EXPECT_TRUE(IsSpaceWChar((wchar16)c));
    }
    for (int c : {11, 12, 0xA0, 0, (int)'a'}) {
        EXPECT_FALSE(IsSpaceChar((char)c));
        EXPECT_FALSE(IsSpaceWChar((wchar16)c));
    }
    // The ideographic space is not white space here.
    EXPECT_FALSE(IsSpaceWChar(0x3000));
}

// Every pair maps both ways, on first use from several threads at once.
TEST(CaseMap, FirstUseOnManyThreads)
{
    std::vector<std::thread> threads;
    // One counter per thread, so the threads share no written element and need no lock.
    std::vector<int> mismatches(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &mismatches] {
            for (unsigned c = 0; c < 0x10000; ++c) {
                wchar16 u = ToUpperWChar((wchar16)c);
                if (u != c && ToLowerWChar(u) != c)
                    ++mismatches[t];
            }
        });
    for (auto& th : threads)
        th.join();
    for (int m : mismatches)
        EXPECT_EQ(m, 0);
    int pairs = 0;
    for (unsigned c = 0; c < 0x10000; ++c)
        if (ToUpperWChar((wchar16)c) != c)
            ++pairs;
    // Pins the size of the mapping, so a pair added or lost shows up even if it maps both ways.
    EXPECT_EQ(pairs, 973);
}

} // namespace
