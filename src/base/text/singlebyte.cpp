#include "singlebyte.h"

#include "base/avltree.h"
#include "base/critsect.h"

#include "singlebyte_tables.inc"

namespace {

struct sUnitToByteTag : sAvlTag<u8> {};
typedef _avltree<u16, sUnitToByteTag> tUnitToByte;
struct sReverseMapTag : sAvlOwnedTag<tUnitToByte> {};
typedef _avltree<i32, sReverseMapTag> tReverseMaps;

const u16* OwnTable(i32 codePage)
{
    for (int i = 0; i < kSingleByteTableCount; ++i)
        if (kSingleByteTables[i].codePage == codePage)
            return kSingleByteTables[i].table;
    return 0;
}

// The reverse maps of every page that text has been written in. Pages
// without a table of their own share the map of 28591, so arbitrary
// numbers cannot make the set grow. The outer map is only touched under
// the lock; a finished inner map is published through that lock and read
// without it afterwards. Both are freed at exit.
struct sReverseMaps {
    cCriticalSection lock;
    tReverseMaps maps;

    const tUnitToByte* Get(i32 codePage)
    {
        const u16* table = OwnTable(codePage);
        if (!table) {
            codePage = 28591;
            table = kSingleByteDefault;
        }
        cSafeCriticalSectionAccess guard(&lock);
        tUnitToByte** slot = maps.FindOrInsert(codePage);
        if (!slot)
            return 0;
        if (*slot)
            return *slot;
        tUnitToByte* inner = new (std::nothrow) tUnitToByte();
        if (!inner)
            return 0;
        // Walked from byte 0 up, so a unit that several bytes decode to
        // keeps the lowest of them.
        for (int b = 0; b < 256; ++b) {
            if (inner->Find(table[b]))
                continue;
            u8* v = inner->FindOrInsert(table[b]);
            if (!v) {
                delete inner;
                return 0;
            }
            *v = u8(b);
        }
        *slot = inner;
        return inner;
    }
};

sReverseMaps& ReverseMaps()
{
    static sReverseMaps maps;
    return maps;
}

u8 Lookup(const tUnitToByte* map, wchar16 unit)
{
    if (!map)
        return 0;
    const u8* v = map->Find(unit);
    return v ? *v : 0;
}

} // namespace

const wchar16* SingleByteTable(i32 codePage)
{
    const u16* table = OwnTable(codePage);
    return table ? table : kSingleByteDefault;
}

wchar16 SingleByteToWide(u8 byte, i32 codePage)
{
    return SingleByteTable(codePage)[byte];
}

u8 SingleByteFromWide(wchar16 unit, i32 codePage)
{
    return Lookup(ReverseMaps().Get(codePage), unit);
}

i64 SingleByteDecode(wchar16* out, i64 cap, const char* src, i64 len, i32 codePage)
{
    if (!src || !out || len == 0 || cap < 1)
        return 0;
    const wchar16* table = SingleByteTable(codePage);
    const u8* s = (const u8*)src;
    i64 n = 0;
    for (; len < 0 || n < len; ++n) {
        if (n >= cap)
            return n;
        if (s[n] == 0) {
            out[n] = 0;
            return n;
        }
        out[n] = table[s[n]];
    }
    return n;
}

i64 SingleByteEncode(const wchar16* text, i64 len, char* out, i64 size, i32 codePage)
{
    if (!text || !out || len == 0 || size < 1)
        return 0;
    if (text[0] == 0) {
        out[0] = 0;
        return 0;
    }
    const tUnitToByte* map = ReverseMaps().Get(codePage);
    i64 n = 0;
    for (; len < 0 || n < len; ++n) {
        if (n >= size)
            return n;
        if (text[n] == 0) {
            out[n] = 0;
            return n;
        }
        u8 b = Lookup(map, text[n]);
        out[n] = char(b ? b : '?');
    }
    return n;
}

i64 SingleByteTextLength(const char* src, i64 len)
{
    if (!src)
        return 0;
    i64 n = 0;
    while ((len < 0 || n < len) && src[n])
        ++n;
    return n;
}

i64 SingleByteTextLength(const wchar16* text, i64 len)
{
    if (!text)
        return 0;
    i64 n = 0;
    while ((len < 0 || n < len) && text[n])
        ++n;
    return n;
}
