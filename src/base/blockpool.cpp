/*
 * Hands out memory from growing chains and frees it in one sweep. Blocks and large allocations are
 * recorded in two separate chains of directories: arrays of pointers whose slot 0 links to the
 * next directory and whose later slots hold the memory. Alloc appends to the last directory of the
 * chain that suits the size, and ReleaseAll walks both chains from the front. No locking is done
 * here, so threads sharing a pool must take turns.
 */
#include "blockpool.h"

#include <new>
#include <stdlib.h>
#include <string.h>

sBlockPool::sBlockPool()
{
    InitDefaults();
    used = 0;
}

sBlockPool::~sBlockPool()
{
    ReleaseAll();
}

void sBlockPool::InitDefaults()
{
    // 65536 / 8 gives 8192 slots, of which 8191 can hold blocks because slot 0 is the link.
    entries = kDefaultBlockSize / 8;
    blockSize = kDefaultBlockSize;
    firstBlockDir = currentBlockDir = 0;
    currentBlock = 0;
    firstLargeDir = currentLargeDir = 0;
    nextLargeSlot = 0;
}

void* (*gBlockPoolMalloc)(size_t size) = malloc;

// A block of blockSize bytes; null as well when the size does not fit in
// this architecture's address space.
static void* NewBlock(i64 blockSize)
{
    if (blockSize <= 0 || (u64)blockSize > (u64)SIZE_MAX)
        return 0;
    return gBlockPoolMalloc((size_t)blockSize);
}

static void** NewDirectory(i64 blockSize)
{
    void** dir = (void**)NewBlock(blockSize);
    // The zeroed slot 0 is what ends the chain when ReleaseAll walks it.
    if (dir)
        memset(dir, 0, (size_t)blockSize);
    return dir;
}

void* sBlockPool::Alloc(i64 size)
{
    if (size < 0)
        return 0;
    // A request of exactly blockSize already counts as large.
    if (size < blockSize) {
        if (!firstBlockDir) {
            void** dir = NewDirectory(blockSize);
            if (!dir)
                return 0;
            void* block = NewBlock(blockSize);
            if (!block) {
                free(dir);
                return 0;
            }
            dir[1] = block;
            firstBlockDir = currentBlockDir = dir;
            currentBlock = 1;
            used = 0;
        }
        // With 65000 of 65536 bytes used, a request for 536 still fits here and one for 600 starts
        // a new block.
        if (used + size <= blockSize) {
            void* p = (u8*)currentBlockDir[currentBlock] + used;
            used += size;
            return p;
        }
        // The rest of the current block is left over. The next slot (or a
        // new directory) is committed only once its block exists, so a
        // failure leaves the pool serving from the block it had.
        void** dir = currentBlockDir;
        i64 slot = currentBlock + 1;
        void** fresh = 0;
        if (slot >= entries) {
            fresh = NewDirectory(blockSize);
            if (!fresh)
                return 0;
            dir = fresh;
            slot = 1;
        }
        void* block = NewBlock(blockSize);
        if (!block) {
            free(fresh);
            return 0;
        }
        if (fresh)
            currentBlockDir[0] = fresh;
        dir[slot] = block;
        currentBlockDir = dir;
        currentBlock = slot;
        used = size;
        return block;
    }

    if (!firstLargeDir) {
        void** dir = NewDirectory(blockSize);
        if (!dir)
            return 0;
        firstLargeDir = currentLargeDir = dir;
        nextLargeSlot = 1;
    }
    if (nextLargeSlot >= entries) {
        void** dir = NewDirectory(blockSize);
        if (!dir)
            return 0;
        currentLargeDir[0] = dir;
        currentLargeDir = dir;
        nextLargeSlot = 1;
    }
    if ((u64)size > (u64)SIZE_MAX)
        return 0;
    u8* p = new (std::nothrow) u8[(size_t)size];
    if (!p)
        return 0;
    currentLargeDir[nextLargeSlot++] = p;
    return p;
}

void sBlockPool::ReleaseAll()
{
    for (void** dir = firstLargeDir; dir;) {
        void** next = (void**)dir[0];
        // Directories before the current one are full; the current one is filled only up to the
        // slot counter.
        i64 end = dir == currentLargeDir ? nextLargeSlot : entries;
        for (i64 i = 1; i < end; ++i)
            delete[](u8*) dir[i];
        free(dir);
        dir = next;
    }
    firstLargeDir = currentLargeDir = 0;
    nextLargeSlot = 0;
    for (void** dir = firstBlockDir; dir;) {
        void** next = (void**)dir[0];
        i64 end = dir == currentBlockDir ? currentBlock + 1 : entries;
        // Blocks come from gBlockPoolMalloc but go back through free, so a replacement must return
        // memory that free accepts, or null.
        for (i64 i = 1; i < end; ++i)
            free(dir[i]);
        free(dir);
        dir = next;
    }
    firstBlockDir = currentBlockDir = 0;
    currentBlock = 0;
}

bool sBlockPool::SetBlockSize(i64 size)
{
    // The release comes first because the walk depends on the old slot count. A refused size
    // therefore empties the pool too, and the old block size stays.
    ReleaseAll();
    if (size < kDefaultBlockSize)
        return false;
    blockSize = size;
    entries = size / 8;
    return true;
}

void sBlockPool::Swap(sBlockPool& o)
{
    sBlockPool tmp;
    memcpy((void*)&tmp, (void*)this, sizeof tmp);
    memcpy((void*)this, (void*)&o, sizeof tmp);
    memcpy((void*)&o, (void*)&tmp, sizeof tmp);
    // tmp still points at the directories that now belong to o; without this line its destructor
    // would free them.
    tmp.firstBlockDir = tmp.firstLargeDir = 0;
}
