#include "base/blockpool.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(BlockPool, BlocksAndLargeAllocations)
{
    sBlockPool p;
    EXPECT_EQ(p.entries, 8192);
    EXPECT_EQ(p.blockSize, 65536);
    void* a = p.Alloc(65535);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(p.currentBlock, 1);
    EXPECT_EQ(p.firstLargeDir, nullptr);
    void* big = p.Alloc(65536);
    ASSERT_NE(big, nullptr);
    EXPECT_NE(p.firstLargeDir, nullptr);
    memset(big, 1, 65536);
    p.ReleaseAll();
    EXPECT_EQ(p.firstBlockDir, nullptr);
    EXPECT_EQ(p.firstLargeDir, nullptr);

    u8* x = (u8*)p.Alloc(40000);
    u8* y = (u8*)p.Alloc(40000);
    EXPECT_EQ(p.currentBlock, 2);
    EXPECT_EQ(p.used, 40000);
    EXPECT_NE(y, x + 40000);
    u8* z = (u8*)p.Alloc(0);
    EXPECT_EQ(z, y + 40000);
    EXPECT_EQ(p.Alloc(-1), nullptr);
}

TEST(BlockPool, SecondDirectory)
{
    sBlockPool p;
    for (int i = 0; i < 8192; ++i)
        ASSERT_NE(p.Alloc(65535), nullptr);
    EXPECT_NE(p.currentBlockDir, p.firstBlockDir);
    EXPECT_EQ(p.firstBlockDir[0], (void*)p.currentBlockDir);
    EXPECT_EQ(p.currentBlock, 1);
}

TEST(BlockPool, SetBlockSizeAndSwap)
{
    sBlockPool p;
    p.ReleaseAll();
    EXPECT_FALSE(p.SetBlockSize(65535));
    EXPECT_EQ(p.blockSize, 65536);
    EXPECT_TRUE(p.SetBlockSize(131072));
    EXPECT_EQ(p.entries, 16384);
    void* a = p.Alloc(100000);
    sBlockPool q;
    q.Swap(p);
    EXPECT_EQ(q.blockSize, 131072);
    EXPECT_EQ(p.blockSize, 65536);
    EXPECT_EQ(p.firstBlockDir, nullptr);
    EXPECT_EQ(q.currentBlockDir[1], a);
}

} // namespace
