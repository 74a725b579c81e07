#include "base/blockpool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// A system allocator that fails once `failIn` more calls have been made
// (never while it is negative), counting every call.
int failIn = -1;
int calls = 0;
void* FailingMalloc(size_t n)
{
    ++calls;
    if (failIn >= 0 && failIn-- == 0)
        return nullptr;
    return malloc(n);
}

struct FailingAllocator {
    explicit FailingAllocator(int after)
    {
        failIn = after;
        calls = 0;
        gBlockPoolMalloc = FailingMalloc;
    }
    ~FailingAllocator()
    {
        gBlockPoolMalloc = malloc;
        failIn = -1;
    }
};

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
    EXPECT_EQ(p.Alloc(-65536), nullptr);
    EXPECT_EQ(p.firstLargeDir, nullptr);

    // A request that ends exactly at the end of the block fits.
    u8* end = (u8*)p.Alloc(65536 - 40000);
    EXPECT_EQ(end, y + 40000);
    EXPECT_EQ(p.currentBlock, 2);
    EXPECT_EQ(p.used, 65536);
    u8* next = (u8*)p.Alloc(1);
    EXPECT_EQ(p.currentBlock, 3);
    EXPECT_EQ(next, (u8*)p.currentBlockDir[3]);
}

TEST(BlockPool, ZeroBytesOnAnEmptyPool)
{
    sBlockPool p;
    p.ReleaseAll(); // nothing to release
    EXPECT_EQ(p.firstBlockDir, nullptr);
    void* z = p.Alloc(0);
    ASSERT_NE(p.firstBlockDir, nullptr);
    EXPECT_EQ(z, p.firstBlockDir[1]);
    EXPECT_EQ(p.used, 0);
    EXPECT_EQ(p.Alloc(8), z);
}

// A block, directory or large allocation that cannot be had answers null
// and leaves the pool serving from what it really has.
TEST(BlockPool, FailedAllocationsLeaveThePoolConsistent)
{
    sBlockPool p;
    {
        FailingAllocator fail(0); // the first directory
        EXPECT_EQ(p.Alloc(10), nullptr);
        EXPECT_EQ(p.firstBlockDir, nullptr);
    }
    {
        FailingAllocator fail(1); // the first block, after its directory
        EXPECT_EQ(p.Alloc(10), nullptr);
        EXPECT_EQ(p.firstBlockDir, nullptr);
        EXPECT_EQ(calls, 2);
    }
    u8* a = (u8*)p.Alloc(65000);
    ASSERT_NE(a, nullptr);
    {
        FailingAllocator fail(0); // the second block
        EXPECT_EQ(p.Alloc(1000), nullptr);
        EXPECT_EQ(p.currentBlock, 1);
        EXPECT_EQ(p.used, 65000);
        EXPECT_EQ(p.currentBlockDir[2], nullptr);
        // What still fits comes from the block that exists.
        EXPECT_EQ(p.Alloc(536), a + 65000);
    }
    u8* b = (u8*)p.Alloc(1000);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(p.currentBlock, 2);
    EXPECT_EQ(b, (u8*)p.currentBlockDir[2]);
    memset(b, 0xAB, 1000);
    {
        FailingAllocator fail(0); // the first large directory
        EXPECT_EQ(p.Alloc(70000), nullptr);
        EXPECT_EQ(p.firstLargeDir, nullptr);
    }
    u8* big = (u8*)p.Alloc(70000);
    ASSERT_NE(big, nullptr);
    memset(big, 1, 70000);
    EXPECT_EQ(p.nextLargeSlot, 2);
    p.ReleaseAll();
    EXPECT_EQ(p.firstBlockDir, nullptr);
    EXPECT_EQ(p.firstLargeDir, nullptr);
}

// A block size that does not fit in the address space gives nothing.
TEST(BlockPool, BlockSizeBeyondTheAddressSpace)
{
    sBlockPool p;
    ASSERT_TRUE(p.SetBlockSize(1LL << 40));
    FailingAllocator fail(0);
    EXPECT_EQ(p.Alloc(10), nullptr);
    EXPECT_EQ(p.firstBlockDir, nullptr);
    if (sizeof(size_t) == 4) {
        EXPECT_EQ(calls, 0) << "refused before the allocator is asked";
    }
}

TEST(BlockPool, SecondDirectory)
{
    sBlockPool p;
    for (int i = 0; i < 8191; ++i)
        ASSERT_NE(p.Alloc(65535), nullptr);
    EXPECT_EQ(p.currentBlockDir, p.firstBlockDir);
    EXPECT_EQ(p.currentBlock, 8191);
    {
        // The second directory cannot be had: the pool stays on its last
        // block.
        FailingAllocator fail(0);
        EXPECT_EQ(p.Alloc(65535), nullptr);
        EXPECT_EQ(p.currentBlockDir, p.firstBlockDir);
        EXPECT_EQ(p.firstBlockDir[0], nullptr);
        EXPECT_EQ(p.currentBlock, 8191);
        EXPECT_EQ(p.Alloc(1), (u8*)p.firstBlockDir[8191] + 65535);
    }
    {
        // The directory comes but its first block does not.
        FailingAllocator fail(1);
        EXPECT_EQ(p.Alloc(65535), nullptr);
        EXPECT_EQ(p.firstBlockDir[0], nullptr);
        EXPECT_EQ(p.currentBlock, 8191);
    }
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
