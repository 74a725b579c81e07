// Language packs: a container ("UXALLAFI", an 8-byte tag, a three-letter
// language code, a length-prefixed display name) around a language block
// (u32 unpacked size, then a zlib stream of "UXALLANG" and named string
// tables). The loaders merge packs into a string store; the writers make
// packs from one. Also the language numbering: ids 0 and 2 - 12 have packs,
// 1 has only a name, 13 means that no language has been chosen.
#ifndef KV_GUI_LANG_LANGPACK_H
#define KV_GUI_LANG_LANGPACK_H

#include "base/lists.h"
#include "base/refusal.h"
#include "stringtable.h"

#define kLangContainerMagic "UXALLAFI"
#define kLangBlockMagic "UXALLANG"
// Tags of the toolkit's language packs and of the display-name pack.
#define kLangPackTag "UXALBASE"
#define kLangNamesTag "UXALLN  "

enum : u32 {
    kLangContainerHeaderSize = 20,
    kLangBlockMaxSize = 0x400000,
    // The zlib level a language block is packed at.
    kLangBlockDeflateLevel = 5,
    kLangFileMaxSize = 0x400000,
    kLangIdCount = 13,
    kLangNone = 13,
    kLangValidMask = 0x1FFD,
};

// A row of a provider's pack table.
struct sLangPackEntry {
    u32 id;
    const void* container;
    u64 size;
};

// A pack file found by ScanLangPackFolder.
struct sLangFileInfo {
    char code[4];
    _guardchar<char> name;
    _guardchar<char> path;
    sLangFileInfo() : code() {}
};

struct sLangFileTag : sAvlTag<sLangFileInfo> {};
typedef _avltree<i32, sLangFileTag> tLangFiles;

// Why a loader refused a pack, in the thread's refusal.
enum : i32 {
    kLangRefusedNoData = 1,
    kLangRefusedCannotRead,
    kLangRefusedTooLarge,
    kLangRefusedCutHeader,
    kLangRefusedBadMagic,
    kLangRefusedCutName,
    kLangRefusedCutBlock,
    kLangRefusedZeroSize,
    kLangRefusedAbsurdSize,
    kLangRefusedNoMemory,
    kLangRefusedBadBlockMagic,
    kLangRefusedCutTable,
    kLangRefusedBadTable,
};

// The loaders answer false with the reason in the thread's refusal.
bool LoadLangContainer(const void* data, u32 size, sStringStore* store);
bool LoadLangBlock(const void* block, u32 size, sStringStore* store);
// A container file of at most kLangFileMaxSize bytes.
bool LoadLangContainerFile(const char* path, sStringStore* store);
// The row of id, or the first row when none has it.
bool LoadLangFromPackTable(const sLangPackEntry* rows, u32 count, u32 id, sStringStore* store);

bool WriteLangBlock(const sStringStore* store, _typebuf<u8>& out);
bool WriteLangContainer(const char* tag, const sStringStore* store, _typebuf<u8>& out);
bool WriteLangContainerFile(const char* tag, const char* path, const sStringStore* store);

// The "*.laux" files of a folder whose tag is tag, numbered from 0.
bool ScanLangPackFolder(const char* folder, const char* tag, tLangFiles& out);

bool HasLangPack(u32 id, const sLangPackEntry* rows, i64 count);
u64 GetLangPackSize(u32 id, const sLangPackEntry* rows, i64 count);
const void* GetLangPackData(u32 id, const sLangPackEntry* rows, i64 count);

// "ENG", "DEU" ...; "INV" for an id without one.
const char* GetLangCode3(u32 id);
// "EN", "DE" ... ("ESP" for 7); "**" for an id without one.
const char* GetLangCode2(u32 id);
bool IsValidLanguage(u32 id);
// The id's position in the order languages are offered in, or -1.
int GetLangDisplayIndex(u32 id);
// The language's own name for itself (UTF-8), null for an id without one.
const char* GetLanguageName(i32 id);

// A collection of packs by language id.
struct sLangPackSet {
    struct sPack {
        const void* data;
        u64 size;
    };
    struct sPackTag : sAvlTag<sPack> {};

    _avltree<i32, sPackTag> packs;
    u32 defaultLanguage; // 14: none yet
    u32 count;
    sNodeList order; // ids in the order they were added

    sLangPackSet();
    bool Add(u32 id, const void* data, const u64& size, bool makeDefault);
    bool Has(u32 id) const;
    bool Get(u32 id, const void** data, u64* size) const;
};

#endif
