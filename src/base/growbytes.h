// cGrowBytes: bytes put together piece by piece in one block that doubles
// as it fills, always followed by a zero byte so that text can be read
// from it; ok turns false once memory runs out and later pieces are dropped.
#ifndef KV_BASE_GROWBYTES_H
#define KV_BASE_GROWBYTES_H

#include "base/types.h"

class cGrowBytes {
public:
    enum { kFirstCapacity = 256 };

    u8* data;
    u64 length;
    u64 capacity;
    bool ok;

    cGrowBytes() : data(0), length(0), capacity(0), ok(true) {}
    ~cGrowBytes() { delete[] data; }
    cGrowBytes(const cGrowBytes&) = delete;
    cGrowBytes& operator=(const cGrowBytes&) = delete;

    void Add(const void* p, u64 n);
    // Empties the bytes and keeps the block.
    void Clear();
    // The bytes as text: "" while nothing was added.
    const char* Text() const { return data ? (const char*)data : ""; }
};

#endif
