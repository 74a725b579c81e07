/*
 * Parses and writes numbered string tables and keeps them by name in a store. MergeTable finds or
 * adds a table and lets Parse refill that same object, so pointers from FindTable stay usable
 * across a language change, whereas texts obtained from Get do not. Serialize produces the bytes
 * that Parse reads.
 */
#include "stringtable.h"

#include "base/byteorder.h"

#include <string.h>

bool sStringArray::Allocate(i64 n)
{
    Clear();
    if (n <= 0)
        return n == 0;
    if (!entries.Alloc((u64)n))
        return false;
    count = n;
    return true;
}

void sStringArray::Clear()
{
    entries.Free();
    count = 0;
}

const char* sStringArray::Get(i64 index) const
{
    if (index < 0 || index >= count || index >= entries.count)
        return 0;
    return entries.data[index].text;
}

bool sStringArray::Parse(const void* data, i32 size)
{
    if (!data || size < 4)
        return false;
    const u8* b = (const u8*)data;
    const u32 n = LoadLE16(b);
    // Tested before Allocate clears the old entries. Three entries need 2 + 6 = 8 bytes of header.
    if (n == 0 || (i64)size < 2 + 2 * (i64)n)
        return false;
    if (!Allocate(n))
        return false;
    i64 offset = 2 + 2 * (i64)n;
    for (u32 i = 0; i < n; ++i) {
        const u32 len = LoadLE16(b + 2 + 2 * i);
        // An absent entry has no bytes in the text area, so offset stays. Lengths 2, absent and 3
        // put the texts at 8 and 10 and end at 13.
        if (len == kStringTableAbsent)
            continue;
        if ((i64)size < offset + len)
            return false;
        const u8* text = b + offset;
        const void* nul = memchr(text, 0, len);
        // A text is cut at a zero byte inside it, but offset still advances by the full length, or
        // the texts after it would shift.
        const u32 kept = nul ? (u32)((const u8*)nul - text) : len;
        entries.data[i].AssignN((const char*)text, kept);
        // AssignN stops at the given length; an empty text is present too.
        if (!entries.data[i].text)
            return false;
        offset += len;
    }
    return true;
}

bool sStringArray::Serialize(_typebuf<u8>& out) const
{
    out.BufFree();
    if (count < 1 || count > kStringTableMaxEntries)
        return false;
    // The first pass checks and measures, the second fills a buffer of exactly that size.
    i64 total = 2 + 2 * count;
    for (i64 i = 0; i < count; ++i) {
        const char* t = entries.data[i].text;
        if (!t)
            continue;
        const size_t len = strlen(t);
        // A length of 0xFFFF would be read back as an absent entry.
        if (len > kStringTableMaxText)
            return false;
        total += (i64)len;
    }
    if (!out.ResizeByteBuffer(total))
        return false;
    u8* p = out.data;
    // Low byte first: 300 entries are stored as 0x2C, 0x01.
    p[0] = (u8)count;
    p[1] = (u8)(count >> 8);
    i64 offset = 2 + 2 * count;
    for (i64 i = 0; i < count; ++i) {
        const char* t = entries.data[i].text;
        const u32 len = t ? (u32)strlen(t) : kStringTableAbsent;
        p[2 + 2 * i] = (u8)len;
        p[3 + 2 * i] = (u8)(len >> 8);
        if (t) {
            memcpy(p + offset, t, len);
            offset += len;
        }
    }
    return true;
}

bool sStringArray::FromIndexMap(const _avltree<i32, sAvlIdTextTag>& map)
{
    typedef _avltree<i32, sAvlIdTextTag> tMap;
    tMap::Node* last = map.Last();
    if (!last)
        return false;
    // The highest key sets the size: keys 2 and 5 give six entries, four of them absent.
    const i64 n = (i64)last->key + 1;
    if (!Allocate(n < 0 ? 0 : n))
        return false;
    for (tMap::Node* node = map.First(); node; node = tMap::Next(node))
        entries[(i64)node->key].Assign(node->value.text);
    return true;
}

sStringStore::sStringStore()
{
    memset(code, 0, sizeof code);
}

sStringStore::~sStringStore()
{
    name.Free();
    tables.Clear();
}

sStringArray* sStringStore::FindTable(const char* tableName) const
{
    if (!tableName)
        return 0;
    cPackedKey key(tableName);
    return tables.Find(key);
}

bool sStringStore::MergeTable(const char* tableName, const void* data, i32 size)
{
    cPackedKey key(tableName);
    // Refuses a name that yields no key although it is not empty; its texts would otherwise go to
    // the table under the empty key.
    if (tableName && *tableName && key.IsEmpty())
        return false;
    sStringArray* table = tables.FindOrInsert(key);
    return table && table->Parse(data, size);
}

void sStringStore::SetCodeAndName(const char newCode[3], const char* newName)
{
    // Clears the fourth byte too, which keeps the three-letter code terminated.
    memset(code, 0, sizeof code);
    if (newCode)
        memcpy(code, newCode, 3);
    name.Assign(newName);
}

void sStringStore::Reset(const char newCode[3], const char* newName)
{
    tables.Clear();
    SetCodeAndName(newCode, newName);
}

sStringStore& GetUIStringStore()
{
    static sStringStore store;
    return store;
}
