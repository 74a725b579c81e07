/*
 * Turns language packs into tables of a string store and back, and answers lookups about language
 * ids. Loading narrows step by step: a file or a table row yields container bytes,
 * LoadLangContainer peels off header and display name, the store's LoadLanguage passes the rest to
 * LoadLangBlock, and that inflates it and merges its tables one after another. Writing runs the
 * other way, from WriteLangBlock through WriteLangContainer to the file. ScanLangPackFolder reads
 * no further than header and name. Sizes taken from a pack are checked before they are used to
 * allocate or to step forward.
 */
#include "langpack.h"

#include "base/byteorder.h"
#include "base/dirlisting.h"
#include "base/fileio.h"
#include "base/folders.h"
#include "base/zcompress.h"
#include "base/zdecompress.h"

#include <string.h>

namespace {

struct sLangIdInfo {
    const char* code3;
    const char* code2;
};

// The language id is the index here, so rows cannot be reordered without renumbering the
// languages. Row 1 holds the same codes that the lookups give for an id out of range.
const sLangIdInfo kLangIds[kLangIdCount] = {
    {"ENG", "EN"},  {"INV", "**"}, {"DEU", "DE"}, {"JPN", "JP"}, {"KOR", "KR"}, {"FRA", "FR"}, {"UKR", "UK"},
    {"ESP", "ESP"}, {"CHN", "CH"}, {"TWN", "TW"}, {"TUR", "TR"}, {"POR", "PT"}, {"POL", "PL"},
};

// Maps a position to an id; GetLangDisplayIndex searches it for the way back. Id 2 (DEU) stands at
// position 3, after 0, 6 and 12. Each id must occur exactly once, or the search gives -1 for the
// one left out.
const u32 kLangDisplayOrder[kLangIdCount] = {0, 6, 12, 2, 7, 11, 5, 3, 4, 8, 9, 10, 1};

// The tag padded with spaces to eight bytes.
void PadTag(const char* tag, char out[8])
{
    size_t n = strlen(tag);
    if (n > 8)
        n = 8;
    // The eight bytes carry no terminating zero, so they are compared with memcmp and not as a
    // string. A tag of six letters ends in two spaces.
    memset(out, ' ', 8);
    memcpy(out, tag, n);
}

} // namespace

#include "../../../resources/lang/langnames_pack.inc"

bool sStringStore::LoadLanguage(const char newCode[3], const char* newName, const void* block, u32 size)
{
    // Code and name change only after the whole block went in. When a later table of the block
    // fails, the tables merged before it stay in the store under the old code and name.
    if (!LoadLangBlock(block, size, this))
        return false;
    SetCodeAndName(newCode, newName);
    return true;
}

bool LoadLangContainer(const void* data, u32 size, sStringStore* store)
{
    ThreadRefusal().Clear();
    if (!data || !store)
        return RefuseInThread(kLangRefusedNoData, "no pack to read");
    const u8* b = (const u8*)data;
    if (size == 0)
        return RefuseInThread(kLangRefusedCutHeader, "the pack is empty");
    if (size < 8 || memcmp(b, kLangContainerMagic, 8) != 0)
        return RefuseInThread(kLangRefusedBadMagic, "not a language pack (no UXALLAFI magic)");
    // 21 is the header plus at least one byte behind it. Through the cast, a size of 0x80000000 or
    // more turns negative and is refused here too.
    if ((i32)size < 21)
        return RefuseInThread(kLangRefusedCutHeader, "the pack ends inside its header");
    const u32 n = b[19];
    // The subtraction cannot wrap after the test above. At least one byte must remain for the
    // block: with 30 bytes in all, a name of 9 passes and a name of 10 is refused.
    if (size - kLangContainerHeaderSize <= n)
        return RefuseInThread(kLangRefusedCutName, "the pack ends inside its display name");
    char code[3];
    memcpy(code, b + 16, 3);
    // The name has no terminator in the pack, since the block follows at once; AssignN makes a
    // terminated copy.
    _guardchar<char> name;
    name.AssignN((const char*)b + kLangContainerHeaderSize, n);
    return store->LoadLanguage(code, name.text, b + kLangContainerHeaderSize + n, size - kLangContainerHeaderSize - n);
}

bool LoadLangBlock(const void* block, u32 size, sStringStore* store)
{
    ThreadRefusal().Clear();
    if (!block || !store)
        return RefuseInThread(kLangRefusedNoData, "no pack to read");
    if (size < 4)
        return RefuseInThread(kLangRefusedCutBlock, "the pack ends inside its language block");
    const u8* b = (const u8*)block;
    const u32 s = LoadLE32(b);
    // The announced size decides how much is allocated, so it is held within 1 to
    // kLangBlockMaxSize first.
    if (s < 1)
        return RefuseInThread(kLangRefusedZeroSize, "the language block announces no bytes");
    if (s > kLangBlockMaxSize)
        return RefuseInThread(kLangRefusedAbsurdSize, "the language block announces more than a pack may hold");
    _typebuf<u8> data;
    if (!data.ResizeByteBuffer(s))
        return RefuseInThread(kLangRefusedNoMemory, "out of memory");
    // Only the bytes the stream produced are parsed.
    const i64 produced = ZInflateInto(b + 4, size - 4, data.data, s);
    // Signed comparison, so a negative result of a failed inflate is refused here as well.
    if (produced < 8 || memcmp(data.data, kLangBlockMagic, 8) != 0)
        return RefuseInThread(kLangRefusedBadBlockMagic, "the language block does not begin with UXALLANG");
    // 64-bit positions keep the sums below from wrapping, even with two u32 lengths near their
    // maximum.
    const u64 limit = (u64)produced;
    u64 p = 8;
    for (;;) {
        // The four length bytes must lie inside the data: with p = 8 the limit must be at least
        // 12. As this comes before the end test, a block of nothing but its magic is refused.
        if (p + 3 >= limit)
            return RefuseInThread(kLangRefusedCutTable, "the language block ends inside a table");
        const u32 l = LoadLE32(data.data + p);
        if (p + 4 + l > limit)
            return RefuseInThread(kLangRefusedCutTable, "the language block ends inside a table");
        _guardchar<char> name;
        name.AssignN((const char*)data.data + p + 4, l);
        if (!name.text)
            return RefuseInThread(kLangRefusedBadTable, "a string table of the pack is damaged");
        if (p + 4 + l + 3 >= limit)
            return RefuseInThread(kLangRefusedCutTable, "the language block ends inside a table");
        const u32 t = LoadLE32(data.data + p + 4 + l);
        // The table length is passed on as an i32, hence the upper bound besides the end of the
        // data.
        if (p + 8 + l + t > limit || t > 0x7FFFFFFF)
            return RefuseInThread(kLangRefusedCutTable, "the language block ends inside a table");
        if (!store->MergeTable(name.text, data.data + p + 8 + l, (i32)t))
            return RefuseInThread(kLangRefusedBadTable, "a string table of the pack is damaged");
        // A record is two length fields, the name and the table. A name of 6 and a table of 20
        // bytes move p from 8 to 42, and 42 produced bytes then end the loop. Leftover bytes are
        // taken for another record and must form a complete one.
        p += 8 + (u64)l + t;
        if (p == limit)
            return true;
    }
}

bool LoadLangContainerFile(const char* path, sStringStore* store)
{
    ThreadRefusal().Clear();
    if (!path || !store)
        return RefuseInThread(kLangRefusedNoData, "no pack to read");
    cFileIO file;
    if (!file.Open(path, kFileRead))
        return RefuseInThread(kLangRefusedCannotRead, "the file cannot be opened");
    const i64 size = file.GetSize();
    if (size < 0)
        return RefuseInThread(kLangRefusedCannotRead, "the file cannot be read");
    // Checked before the allocation; it also makes the casts of size to u32 below lossless.
    if (size > (i64)kLangFileMaxSize)
        return RefuseInThread(kLangRefusedTooLarge, "the file is larger than a pack may be");
    _typebuf<u8> bytes;
    // An empty file still gets a one-byte buffer, so LoadLangContainer receives a pointer with
    // size 0 and refuses it as an empty pack, not as missing data.
    if (!bytes.ResizeByteBuffer(size ? size : 1))
        return RefuseInThread(kLangRefusedNoMemory, "out of memory");
    if (size && !file.ReadExact(bytes.data, (u32)size))
        return RefuseInThread(kLangRefusedCannotRead, "the file cannot be read");
    return LoadLangContainer(bytes.data, (u32)size, store);
}

bool LoadLangFromPackTable(const sLangPackEntry* rows, u32 count, u32 id, sStringStore* store)
{
    if (!rows || count == 0)
        return false;
    // Stays on the first row unless the loop finds the id; among rows with the same id the first
    // wins.
    const sLangPackEntry* row = &rows[0];
    for (u32 i = 0; i < count; ++i)
        if (rows[i].id == id) {
            row = &rows[i];
            break;
        }
    return LoadLangContainer(row->container, (u32)row->size, store);
}

bool WriteLangBlock(const sStringStore* store, _typebuf<u8>& out)
{
    // Emptied first, so a failed write does not leave an earlier result behind.
    out.BufFree();
    if (!store)
        return false;
    struct sRecord {
        _typebuf<u8> name;
        _typebuf<u8> table;
    };
    // Serialise every table first, then lay out the image.
    i64 n = 0;
    for (tStringTables::Node* node = store->tables.First(); node; node = tStringTables::Next(node))
        ++n;
    _classbuf<sRecord> records;
    if (n && !records.Alloc((u64)n))
        return false;
    // Starts with the 8 bytes of the magic and grows by 8 per table for the two length fields,
    // plus name and contents. It must match the layout loop below byte for byte.
    u64 total = 8;
    i64 i = 0;
    for (tStringTables::Node* node = store->tables.First(); node; node = tStringTables::Next(node), ++i) {
        node->key.ToBytes(records[i].name);
        // One table that Serialize cannot express, an empty one for instance, makes the whole
        // block fail.
        if (!node->value.Serialize(records[i].table))
            return false;
        total += 8 + (u64)records[i].name.count + (u64)records[i].table.count;
        // The same limit that LoadLangBlock enforces; tested in the loop, it also keeps total
        // within a u32.
        if (total > kLangBlockMaxSize)
            return false;
    }
    _typebuf<u8> image;
    if (!image.ResizeByteBuffer((i64)total))
        return false;
    memcpy(image.data, kLangBlockMagic, 8);
    u64 p = 8;
    for (i = 0; i < n; ++i) {
        StoreLE32(image.data + p, (u32)records[i].name.count);
        // A name may have no bytes, while a serialised table has at least 4, so just the name
        // needs this guard.
        if (records[i].name.count)
            memcpy(image.data + p + 4, records[i].name.data, (size_t)records[i].name.count);
        p += 4 + (u64)records[i].name.count;
        StoreLE32(image.data + p, (u32)records[i].table.count);
        memcpy(image.data + p + 4, records[i].table.data, (size_t)records[i].table.count);
        p += 4 + (u64)records[i].table.count;
    }
    _typebuf<u8> packed;
    if (!ZDeflateWhole(image.data, (u32)total, kLangBlockDeflateLevel, packed))
        return false;
    const u64 used = (u64)packed.count;
    if (!out.ResizeByteBuffer((i64)(4 + used)))
        return false;
    // The unpacked size goes in front of the stream, because LoadLangBlock sizes its buffer from
    // it before inflating.
    StoreLE32(out.data, (u32)total);
    memcpy(out.data + 4, packed.data, (size_t)used);
    return true;
}

bool WriteLangContainer(const char* tag, const sStringStore* store, _typebuf<u8>& out)
{
    out.BufFree();
    if (!tag || !store)
        return false;
    _typebuf<u8> block;
    if (!WriteLangBlock(store, block))
        return false;
    const size_t nameLen = store->name.text ? strlen(store->name.text) : 0;
    // The length has one byte in the header, so the name is cut at 255 bytes, counted in bytes and
    // not in characters.
    const u32 n = nameLen > 255 ? 255 : (u32)nameLen;
    if (!out.ResizeByteBuffer(kLangContainerHeaderSize + n + block.count))
        return false;
    memcpy(out.data, kLangContainerMagic, 8);
    PadTag(tag, (char*)out.data + 8);
    memcpy(out.data + 16, store->code, 3);
    out.data[19] = (u8)n;
    if (n)
        memcpy(out.data + kLangContainerHeaderSize, store->name.text, n);
    // The block follows the name without padding: after a name of 7 bytes it starts at offset 27.
    memcpy(out.data + kLangContainerHeaderSize + n, block.data, (size_t)block.count);
    return true;
}

bool WriteLangContainerFile(const char* tag, const char* path, const sStringStore* store)
{
    if (!path)
        return false;
    _typebuf<u8> bytes;
    // The pack is built completely in memory before the file is created, so a store that cannot be
    // written does not touch the path.
    if (!WriteLangContainer(tag, store, bytes))
        return false;
    cFileIO file;
    if (!file.Create(path, kFileWrite))
        return false;
    return file.Write(bytes.data, (u32)bytes.count) == (u32)bytes.count;
}

bool ScanLangPackFolder(const char* folder, const char* tag, tLangFiles& out)
{
    out.Clear();
    if (!folder || !tag || GetPathType(folder) != kPathFolder)
        return false;
    cDirListing listing;
    if (!listing.List(folder, true))
        return false;
    char padded[8];
    // Padded the same way as WriteLangContainer stores it, so the headers can be compared
    // directly.
    PadTag(tag, padded);
    // Counts accepted files, not listing entries, so the keys have no gaps: if the first and third
    // entry qualify, they get 0 and 1.
    i32 next = 0;
    for (i32 i = 0; i < listing.GetCount(); ++i) {
        const sDirEntry* entry = listing.GetEntry(i);
        if (!entry || entry->kind != kPathFile || !WildcardMatch(entry->name.text, "*.laux"))
            continue;
        _guardchar<char> path;
        if (!listing.GetEntryPath(i, path))
            continue;
        cFileIO file;
        if (!file.Open(path.text, kFileRead))
            continue;
        // The block itself is not read, so a file with a damaged block is still listed and is
        // refused when it is loaded.
        u8 head[kLangContainerHeaderSize];
        if (file.Read(head, sizeof head) != sizeof head || memcmp(head, kLangContainerMagic, 8) != 0 ||
            memcmp(head + 8, padded, 8) != 0)
            continue;
        char name[256];
        // The length is a single byte, at most 255, and fits the buffer. A file that ends early
        // gives the shorter name that was read.
        const u32 got = file.Read(name, head[19]);
        sLangFileInfo* info = out.FindOrInsert(next);
        if (!info)
            return false;
        memcpy(info->code, head + 16, 3);
        info->code[3] = 0;
        info->name.AssignN(name, got);
        info->path.Assign(path.text);
        ++next;
    }
    return true;
}

// Unlike LoadLangFromPackTable there is no fallback to the first row. Null rows end the loop at
// once. The size and data lookups below search in the same order, so for a repeated id they answer
// from the same row.
bool HasLangPack(u32 id, const sLangPackEntry* rows, i64 count)
{
    for (i64 i = 0; rows && i < count; ++i)
        if (rows[i].id == id)
            return true;
    return false;
}

u64 GetLangPackSize(u32 id, const sLangPackEntry* rows, i64 count)
{
    for (i64 i = 0; rows && i < count; ++i)
        if (rows[i].id == id)
            return rows[i].size;
    return 0;
}

const void* GetLangPackData(u32 id, const sLangPackEntry* rows, i64 count)
{
    for (i64 i = 0; rows && i < count; ++i)
        if (rows[i].id == id)
            return rows[i].container;
    return 0;
}

const char* GetLangCode3(u32 id)
{
    return id < kLangIdCount ? kLangIds[id].code3 : "INV";
}

const char* GetLangCode2(u32 id)
{
    return id < kLangIdCount ? kLangIds[id].code2 : "**";
}

bool IsValidLanguage(u32 id)
{
    // The range test comes first because shifting a u32 by 32 or more is undefined. The mask has
    // bits 0 and 2 to 12: for id 2 the shift gives 0x7FF, whose lowest bit is set, for id 1 it
    // gives 0xFFE, whose lowest bit is clear.
    return id < kLangIdCount && (kLangValidMask >> id & 1);
}

int GetLangDisplayIndex(u32 id)
{
    for (u32 i = 0; i < kLangIdCount; ++i)
        if (kLangDisplayOrder[i] == id)
            return (int)i;
    return -1;
}

const char* GetLanguageName(i32 id)
{
    static sStringStore names;
    static const sStringArray* table = 0;
    // The name pack is loaded on the first call and kept in the static store, which also owns the
    // returned texts. After a failure table is still null, so the next call tries again.
    if (!table) {
        if (LoadLangContainer(kLangNamesPack, (u32)sizeof kLangNamesPack, &names))
            table = names.FindTable("lnames");
        if (!table)
            return 0;
    }
    if (id < 0 || id >= (i32)kLangIdCount)
        return 0;
    return table->Get(id);
}

sLangPackSet::sLangPackSet() : packs(512), defaultLanguage(14), count(0) {}

bool sLangPackSet::Add(u32 id, const void* data, const u64& size, bool makeDefault)
{
    if (!data || size == 0 || id > 13)
        return false;
    // Must be asked before FindOrInsert, after which the id is present in either case. A repeated
    // id replaces data and size without raising count.
    const bool fresh = !packs.Find((i32)id);
    sPack* pack = packs.FindOrInsert((i32)id);
    if (!pack)
        return false;
    if (fresh)
        ++count;
    // The pointer is kept and the bytes are not copied, so the pack must outlive the set.
    pack->data = data;
    pack->size = size;
    // The first pack becomes the default even without makeDefault; later ones take over only with
    // it. Adding 2, then 5, then 3 with the flag gives 2, 2 and 3.
    if (makeDefault || defaultLanguage == 14)
        defaultLanguage = id;
    sNodeListItem* item = new (std::nothrow) sNodeListItem;
    if (item) {
        item->value = (i32)id;
        order.Append(item);
    }
    return true;
}

bool sLangPackSet::Has(u32 id) const
{
    return id <= 0x7FFFFFFF && packs.Find((i32)id) != 0;
}

bool sLangPackSet::Get(u32 id, const void** data, u64* size) const
{
    // Keys are i32, so an id above 0x7FFFFFFF would turn negative in the cast. When the id is
    // missing, the outputs are left as they were.
    const sPack* pack = id <= 0x7FFFFFFF ? packs.Find((i32)id) : 0;
    if (!pack)
        return false;
    if (data)
        *data = pack->data;
    if (size)
        *size = pack->size;
    return true;
}
