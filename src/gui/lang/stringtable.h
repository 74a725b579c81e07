// String tables and the string store. A string table is a numbered list of
// UTF-8 texts (some entries may be absent); its bytes are a u16 entry
// count N, N u16 byte lengths (0xFFFF: absent) and the present texts back
// to back, all little-endian. The store maps table names ("uxal::messages",
// "zudo::fin" ...) to parsed tables; loading a language replaces the texts
// of a table in place, so a table pointer stays valid for the life of the
// store while its texts change.
#ifndef KV_GUI_LANG_STRINGTABLE_H
#define KV_GUI_LANG_STRINGTABLE_H

#include "base/avlinstances.h"
#include "base/buffers"

enum : u32 {
    kStringTableAbsent = 0xFFFF,
    kStringTableMaxEntries = 0xFFFF,
    // A present text is shorter than the absent marker.
    kStringTableMaxText = 0xFFFE,
};

struct sStringArray {
    _classbuf<_guardchar<char>> entries;
    i64 count;

    sStringArray() : count(0) {}
    sStringArray(const sStringArray&) = delete;
    sStringArray& operator=(const sStringArray&) = delete;

    // Null for an index outside the table or an absent entry. The text
    // lives until the table is parsed again or cleared.
    const char* Get(i64 index) const;
    // False (table unchanged) for bytes too short to hold a header; false
    // with the entries read so far when a text runs past the end.
    bool Parse(const void* data, i32 size);
    // False for an empty table, or one that the format cannot hold (more
    // than 65535 entries, a text of 65535 bytes or more).
    bool Serialize(_typebuf<u8>& out) const;
    // Entries 0 .. highest key; keys without a text are absent. A negative
    // key indexes outside the table (the buffer's exception).
    bool FromIndexMap(const _avltree<i32, sAvlIdTextTag>& map);
    void Clear();

private:
    bool Allocate(i64 n);
};

// The table of a name in the store's tree.
struct sStringTableTag : sAvlTag<sStringArray> {};
typedef _avltree<cPackedKey, sStringTableTag> tStringTables;

struct sStringStore {
    tStringTables tables;
    char code[4];
    _guardchar<char> name;

    sStringStore();
    ~sStringStore();
    sStringStore(const sStringStore&) = delete;
    sStringStore& operator=(const sStringStore&) = delete;

    sStringArray* FindTable(const char* name) const;
    // Merges a language block (see langpack.h); on success code and name
    // become those given.
    bool LoadLanguage(const char code[3], const char* name, const void* block, u32 size);
    void Reset(const char code[3], const char* name);
    // Finds or adds the named table and parses it in place.
    bool MergeTable(const char* name, const void* data, i32 size);

private:
    void SetCodeAndName(const char code[3], const char* name);
};

// The store that every window reads its tables from; built before main
// runs and destroyed at exit.
sStringStore& GetUIStringStore();

#endif
