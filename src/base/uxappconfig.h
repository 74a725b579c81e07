// cUXAppConfig: the configuration store that keeps one tree in one folder
// of "VRKC" section files. The first component of a key path names the
// section, which is the file of that name in the folder. Sections are read
// when first reached, read again when their file has become newer, and
// written back only when changed. Every read and write of a section file
// holds an exclusive record lock on its bytes 0 to 3; a save writes the
// new content completely into a private file of the folder and puts it in
// place by renaming, so an interrupted save leaves the old file whole. The
// saving process holds a lock (flock) on its private file until the
// rename; the next load removes such files that nobody holds any more.
//
// Section file (little-endian): "VRKC", then the top node. A node is a
// 2-byte value length L, L value bytes, child entries (0x01, a name-field
// length N of 1 to 255, the name padded with zeros to a multiple of four
// and cut to 255 bytes, the child's node) and 0x00.
#ifndef KV_BASE_UXAPPCONFIG_H
#define KV_BASE_UXAPPCONFIG_H

#include "applicationconfig.h"
#include "avltree.h"
#include "critsect.h"
#include "refusal.h"

const char kConfigMagic[4] = {'V', 'R', 'K', 'C'};
enum {
    kConfigEndOfChildren = 0x00,
    kConfigChildFollows = 0x01,
    kConfigMaxValueLength = 65535,
    kConfigMaxNameField = 255,
    kConfigLockStart = 0,
    kConfigLockLength = 4,
    // Deepest nesting of nodes read from or written to a file; deeper
    // files count as damaged.
    kConfigMaxDepth = 512,
};
// Names of the private files a save writes before renaming them into
// place; a folder listing never takes them for sections.
const char kConfigSavePrefix[] = ".vrkc-save-";
// Every name that begins so is a private file of the store's folder (a
// save in the making, or a file kept there by a user of the store), never
// a section.
const char kConfigPrivatePrefix[] = ".vrkc-";

struct sConfigNode {
    struct sConfigNodeTag : sAvlTag<sConfigNode> {};
    typedef _avltree<cPackedKey, sConfigNodeTag> tChildren;

    u8* value;
    i64 valueLength;
    tChildren children;

    sConfigNode() : value(0), valueLength(0) {}
    ~sConfigNode() { FreeValue(); }
    sConfigNode(const sConfigNode&) = delete;
    sConfigNode& operator=(const sConfigNode&) = delete;

    void FreeValue()
    {
        delete[] value;
        value = 0;
        valueLength = 0;
    }
    void Empty()
    {
        FreeValue();
        children.Clear();
    }
};

struct sConfigSection {
    u8 changed;
    u32 fileTime;
    _guardchar<char> name;
    sConfigNode top;
    // Why its file was refused when it was last read (code 0: it was not).
    sRefusal refusal;
};

class cFileIO;

// Why a section file was refused (GetRefusal).
enum : i32 {
    kConfigRefusedCannotOpen = 1,
    kConfigRefusedEmpty,
    kConfigRefusedBadMagic,
    kConfigRefusedCut,
    kConfigRefusedValuePastEnd,
    kConfigRefusedBadMarker,
    kConfigRefusedEmptyName,
    kConfigRefusedTooDeep,
    kConfigRefusedNoMemory,
};

class cUXAppConfig : public cApplicationConfig {
public:
    struct sConfigSectionTag : sAvlTag<sConfigSection> {};
    typedef _avltree<cPackedKey, sConfigSectionTag> tSections;

    _guardchar<char> folder;
    u64 folderLength;
    cCriticalSection loadLock;
    tSections sections;
    // Set when SetFolder refused a per-user folder as not safe to use
    // under raised privileges.
    bool folderRefused;
    // Set while the folder does not exist yet: it is made, with its missing
    // parents, when the first section file is, so that a store nobody
    // writes to leaves nothing behind.
    bool folderPending;

    cUXAppConfig();
    ~cUXAppConfig() override;

    tConfigNode GetRoot() override;
    tConfigNode GetChild(const char* name, tConfigNode parent, bool create) override;
    bool GetValueSize(tConfigNode node, i64& size) override;
    bool ReadValue(void* buffer, i64 length, tConfigNode node) override;
    bool WriteValue(const void* data, i64 length, tConfigNode node) override;
    bool IsTextStore() override;
    bool OpenFolder(const char* name) override;
    bool Load(const char* name) override;
    bool Save() override;
    bool Revert() override;
    bool DeleteKey(const char* path) override;
    bool Exists(const char* path) override;
    bool EnumChildren(const char* path, tConfigEnumCallback callback, void* user) override;

    // The name as a folder when it is one, else the per-user folder of
    // the name. Under raised privileges a relative name is not looked up
    // in the working folder, and the per-user folder is used only when it
    // is the effective user's own and not writable by group or others.
    bool SetFolder(const char* name);
    // Takes an absolute folder that need not exist yet, to be made when
    // the first section file is written; false for a relative path or
    // something other than a folder there.
    bool SetPendingFolder(const char* path);
    // Makes a pending folder; true when the folder exists afterwards.
    bool MakeFolder();
    void FreeSections();

    bool CreateConfigSection(const char* path);
    bool LoadConfigSection(const char* path, sConfigNode& top);
    bool ReadConfigNode(sConfigNode& node, cFileIO& file, int depth);
    bool WriteConfigSection(const char* path, const sConfigNode& top);

    // Why the last section file read was refused (code 0 when it was not).
    const sRefusal& GetRefusal() const { return refusal; }
    void ClearRefusal() { refusal.Clear(); }

private:
    sRefusal refusal;
    // Bytes of the section file being read that are not read yet.
    i64 sectionLeft = 0;
    // The file is read a piece at a time, not a field at a time: the part
    // of the piece not taken yet is readBuffer[readAt, readEnd).
    _typebuf<u8> readBuffer;
    u32 readAt = 0;
    u32 readEnd = 0;

    bool ReadSectionBytes(cFileIO& file, void* buffer, u32 length);
    bool SectionPath(const char* name, _guardchar<char>& out) const;
    sConfigNode* SectionAccess(const char* name, bool create);
};

#endif
