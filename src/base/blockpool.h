// sBlockPool: pieces of memory that are never freed one by one. Small
// requests are cut one after another from large blocks, large requests get
// an allocation of their own, and everything is released at once. The LZW
// decoder takes its code-table strings from one and releases it at every
// clear code.
#ifndef KV_BASE_BLOCKPOOL_H
#define KV_BASE_BLOCKPOOL_H

#include "types.h"

struct sBlockPool {
    static constexpr i64 kDefaultBlockSize = 65536;

    i64 entries;            // pointer slots in a directory (block size / 8)
    i64 blockSize;          // bytes in a block and in a directory
    void** firstBlockDir;   // chain of directories of small blocks
    void** currentBlockDir; // directory holding the block being filled
    i64 currentBlock;       // its slot (slots start at 1)
    i64 used;               // bytes handed out from that block
    void** firstLargeDir;   // chain of directories of large allocations
    void** currentLargeDir;
    i64 nextLargeSlot;

    sBlockPool();
    ~sBlockPool();
    sBlockPool(const sBlockPool&) = delete;
    sBlockPool& operator=(const sBlockPool&) = delete;

    void InitDefaults();
    // size bytes, unaligned, valid until the next release; null when memory
    // cannot be had (the pool stays consistent) or size is negative.
    void* Alloc(i64 size);
    void ReleaseAll();
    // Releases everything; a size below 65536 is refused (false).
    bool SetBlockSize(i64 size);
    void Swap(sBlockPool& other);
};

// The allocator behind blocks and directories: malloc, unless a test puts
// a failing one in its place to check how the pool copes with exhaustion.
extern void* (*gBlockPoolMalloc)(size_t size);

#endif
