// cGrowBytes: bytes put together piece by piece in a _growbuf, always
// followed by a zero byte so that text can be read from it; Ok() turns
// false once memory runs out, and later pieces are dropped.
#ifndef KV_BASE_GROWBYTES_H
#define KV_BASE_GROWBYTES_H

#include "base/growbuf.h"

class cGrowBytes {
public:
    enum { kFirstCapacity = 256 };

    cGrowBytes() {}
    cGrowBytes(const cGrowBytes&) = delete;
    cGrowBytes& operator=(const cGrowBytes&) = delete;

    void Add(const void* p, u64 n);
    // Empties the bytes and keeps the block.
    void Clear();
    // The bytes as text: "" while nothing was added.
    const char* Text() const { return bytes.data ? (const char*)bytes.data : ""; }
    u8* Data() { return bytes.data; }
    const u8* Data() const { return bytes.data; }
    u64 Length() const { return (u64)bytes.count; }
    bool Ok() const { return bytes.Ok(); }

private:
    _growbuf<u8> bytes;
};

#endif
