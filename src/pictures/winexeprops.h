// cWinExeProps: the file object of a Windows program (PE/COFF, 32- and
// 64-bit alike), read as plain bytes: the version strings of its version
// resource, the link time of its COFF header and its program icon, the
// icon resource that best fits the thumbnail bounds. Every offset read
// from the file is summed in 64 bits and checked against the file before
// it is used.
#ifndef KV_PICTURES_WINEXEPROPS_H
#define KV_PICTURES_WINEXEPROPS_H

#include "base/growbuf.h"
#include "fileobjectprops.h"

// From the PE/COFF format.
enum : u32 {
    kPeDosHeaderSize = 64,
    kPeDosSignature = 0x5A4D,  // "MZ"
    kPeSignature = 0x00004550, // "PE\0\0"
    kPeCoffHeaderSize = 20,
    kPeSectionSize = 40,
    kPeResourceDirSize = 16,
    kPeResourceEntrySize = 8,
    kPeResourceDataSize = 16,
    kPeResourceIcon = 3,
    kPeResourceVersion = 16,
    kPeVersionSignature = 0xFEEF04BD,
    kPeVersionHeadSize = 92,    // the root block's head and fixed information read
    kPeVersionRootKeySize = 40, // the root block's header, key and padding
};

// Limits of this reader: how many directory entries one resource walk
// reads and how many leaves it keeps (directories may share their
// subdirectories, so a small file could otherwise name the same ones
// without end), and how deep version blocks nest.
enum : u32 {
    kPeMaxResourceEntries = 1 << 20,
    kPeMaxResourceLeaves = 1 << 16,
    kPeMaxVersionDepth = 16,
};

// Why a program file was refused (GetRefusal).
enum {
    kPeRefusalNone = 0,
    kPeNoStream,
    kPeHeaderCut,
    kPeNoDosSignature,
    kPeBadPeOffset,
    kPeNoPeSignature,
    kPeNoSections,
    kPeSectionsPastEnd,
    kPeNoResources,
    kPeResourcesCut,
    kPeResourceOutside,
    kPeResourceNotDirectory,
    kPeTooManyResources,
};

// One language-level leaf of the resource tree.
struct WinResourceLeaf {
    u32 dataRva;
    u32 size;
};

// The version texts of one resource, by key (UTF-8), each text UTF-8.
struct sWinVersionMapTag : sAvlTag<_guardchar<char>> {};
typedef _avltree<cPackedKey, sWinVersionMapTag> tWinVersionMap;

class cWinExeProps : public cFileObjectProps {
public:
    // Whether the stream, from its current position, is a PE file with a
    // usable resource section.
    static bool IsWinExe(cFileIOTarget* stream);

    u32 GetFileKind() override { return kFileKindExe; }
    // The version strings, the link time and, unless a thumbnail bound is
    // 0, the program icon; false when the headers or the resource tree do
    // not read, and then nothing is stored.
    bool Load(cFileIOTarget* stream, i32 reserved, bool withThumbnail) override;

    // Walks version blocks over size bytes and adds every text value to
    // the map; false for a malformed block anywhere.
    static bool ParseVersionBlocks(const u8* blocks, u32 size, tWinVersionMap* map);

    const sRefusal& GetRefusal() const { return refusal; }

    struct sLeafListTag : sAvlTag<_growbuf<WinResourceLeaf>> {};
    typedef _avltree<i32, sLeafListTag> tNameMap;
    struct sNameMapTag : sAvlTag<tNameMap> {};
    typedef _avltree<i32, sNameMapTag> tTypeMap;

    // The resource section: where its raw data lies and its address.
    struct sArea {
        i64 offset;
        i64 size;
        u32 virtualAddress;
        i64 fileSize;
        u32 entriesRead;
        u32 leaves;
    };

private:
    bool ReadResourceDir(cFileIOTarget* stream, sArea& area, tTypeMap* types);
    bool ReadNameDir(cFileIOTarget* stream, sArea& area, u32 dirOffset, tNameMap* names);
    bool ReadLanguageDir(cFileIOTarget* stream, sArea& area, u32 dirOffset, _growbuf<WinResourceLeaf>* leaves);
    bool ReadEntries(cFileIOTarget* stream, sArea& area, u32 dirOffset, bool idOnly, _typebuf<u8>* entries, u32* count);
    void ReadVersionStrings(cFileIOTarget* stream, const sArea& area, const _growbuf<WinResourceLeaf>& leaves);
    void ReadProgramIcon(cFileIOTarget* stream, const sArea& area, const tNameMap& icons);

    sRefusal refusal;
};

#endif
