/*
 * Keeps a configuration store as a folder of binary files, one per section, each holding a tree of
 * named nodes with values. Lookups enter through GetChild; the step from the root goes to
 * SectionAccess, which loads a section's file when needed, while deeper steps work on the tree in
 * memory. Changed values stay in memory until Save writes the sections marked as changed. Loading
 * and saving both lock the file through OpenLocked, and a save renames a private file over the old
 * one. NodeBytes, PutNode and ReadConfigNode must agree on the file layout.
 */
#include "uxappconfig.h"

#include "dirlisting.h"
#include "fileio.h"
#include "folders.h"
#include "heldfile.h"
#include "stoppoint.h"
#include "strutil.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How often a locked file is opened again when another process renamed a
// new content into place while this one waited for the lock.
const int kReopenTries = 64;
// How often a save makes its private file again when a load took the
// first one for a leftover before the save could lock it.
const int kSaveFileTries = 8;

// Modification time of a section file in whole seconds, as the store
// records it.
bool SectionFileTime(const char* path, u32& seconds)
{
    sFileInfo info;
    if (!GetFileInfo(path, info))
        return false;
    seconds = DateTimeToUnix(info.modified);
    return true;
}

// The name of a child as text: the key's bytes up to the first zero.
void KeyText(const cPackedKey& key, _guardchar<char>& out)
{
    _typebuf<u8> bytes;
    key.ToBytes(bytes);
    i64 n = 0;
    while (n < bytes.count && bytes.data[n])
        ++n;
    out.AssignN(n ? (const char*)bytes.data : "", (u64)n);
}

// Opens the section file for reading and writing and takes the record
// lock, waiting for it. A writer of another process may have renamed a
// new file into place while this one waited; the lock then belongs to a
// file that is no longer the section's, and the path is opened again.
// A reader may fall back to a section this user may only read (the
// machine-wide store opened by an ordinary user): it is read under a
// shared lock, which still waits for a writer's rename.
bool OpenLocked(const char* path, cFileIO& file, bool reading)
{
    for (int i = 0; i < kReopenTries; ++i) {
        bool shared = false;
        if (!file.Open(path, kFileReadWrite)) {
            if (!reading || !file.Open(path, kFileRead))
                return false;
            shared = true;
        }
        if (!(shared ? file.LockRangeShared(kConfigLockStart, kConfigLockLength)
                     : file.LockRange(kConfigLockStart, kConfigLockLength))) {
            file.Close();
            return false;
        }
        struct stat held, now;
        if (fstat(file.Descriptor(), &held) != 0) {
            file.Close();
            return false;
        }
        // Device and inode together identify a file, so a match means the locked file is still the
        // one at the path. If the path has vanished, stat fails and the next round opens whatever
        // is there by then, or gives up.
        if (stat(path, &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino)
            return true;
        file.Close();
    }
    return false;
}

// Bytes of a node and everything below it in the file; false when the
// tree is deeper than a file may be.
bool NodeBytes(const sConfigNode& node, int depth, u64& total)
{
    if (depth > kConfigMaxDepth)
        return false;
    // The file has two bytes for a value's length, so a longer value is counted here, and written
    // by PutNode, only up to the limit.
    u64 v = node.valueLength > kConfigMaxValueLength ? (u64)kConfigMaxValueLength : (u64)node.valueLength;
    // Two length bytes, the value and the closing marker. An empty node takes 3 bytes; with one
    // child that has a 4-byte key and a 5-byte value the total is 3 + (2 + 4) + (2 + 5 + 1) = 17.
    total += 2 + v + 1;
    for (sConfigNode::tChildren::Node* c = node.children.First(); c; c = sConfigNode::tChildren::Next(c)) {
        u64 field = (u64)c->key.ByteLength();
        if (field > kConfigMaxNameField)
            field = kConfigMaxNameField;
        total += 2 + field;
        if (!NodeBytes(c->value, depth + 1, total))
            return false;
    }
    return true;
}

// Writes a node in ascending order of its children's names.
u8* PutNode(const sConfigNode& node, u8* out)
{
    // No bounds are checked here: the caller must have sized the block with NodeBytes for the
    // same, unchanged tree. The returned pointer is the first byte after the node, where the
    // parent goes on writing.
    u64 v = node.valueLength > kConfigMaxValueLength ? (u64)kConfigMaxValueLength : (u64)node.valueLength;
    *out++ = (u8)(v & 0xFF);
    *out++ = (u8)(v >> 8);
    if (v) {
        memcpy(out, node.value, (size_t)v);
        out += v;
    }
    _typebuf<u8> words;
    for (sConfigNode::tChildren::Node* c = node.children.First(); c; c = sConfigNode::tChildren::Next(c)) {
        c->key.ToBytes(words);
        u64 field = (u64)words.count > kConfigMaxNameField ? (u64)kConfigMaxNameField : (u64)words.count;
        *out++ = kConfigChildFollows;
        *out++ = (u8)field;
        memcpy(out, words.data, (size_t)field);
        out += field;
        out = PutNode(c->value, out);
    }
    *out++ = kConfigEndOfChildren;
    return out;
}

bool WriteAll(cFileIO& file, const u8* data, u64 size)
{
    const u64 kChunk = 1 << 20;
    while (size) {
        // WriteExact takes a 32-bit length, so the data goes out in pieces: 2500000 bytes go as
        // 1048576, 1048576 and 402848.
        u32 n = (u32)(size < kChunk ? size : kChunk);
        if (!file.WriteExact(data, n))
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// Makes the store's private file for a save, locked; -1 on failure.
int MakeSaveFile(_guardchar<char>& temp, const char* folder, u64 folderLength)
{
    for (int i = 0; i < kSaveFileTries; ++i) {
        u64 n = folderLength + sizeof kConfigSavePrefix + 8;
        char* name = GuardAllocUnits<char>(n);
        if (!name)
            return -1;
        StrPrintf(name, (i64)n, "%s/%sXXXXXX", folder, kConfigSavePrefix);
        temp.Adopt(name);
        // mkostemp puts the final name into temp itself, so temp is what the caller later renames
        // or unlinks. The file starts out readable and writable by its owner only.
        int fd = mkostemp(temp.Get(), O_CLOEXEC);
        if (fd < 0)
            return -1;
        // A load between the creation and the lock may have removed it.
        if (HoldFile(fd) && IsFileAtPath(fd, temp.Get()))
            return fd;
        close(fd);
    }
    return -1;
}

} // namespace

cUXAppConfig::cUXAppConfig() : folderLength(0), folderRefused(false), folderPending(false) {}

cUXAppConfig::~cUXAppConfig()
{
    FreeSections();
}

void cUXAppConfig::FreeSections()
{
    sections.Clear();
}

// The root is the section map itself and not an sConfigNode, so methods that take a node must
// compare it with this address before they cast it.
tConfigNode cUXAppConfig::GetRoot()
{
    return &sections;
}

bool cUXAppConfig::IsTextStore()
{
    return false;
}

bool cUXAppConfig::SectionPath(const char* name, _guardchar<char>& out) const
{
    if (!folder.Get() || !name)
        return false;
    u64 n = folderLength + strlen(name) + 2;
    char* block = GuardAllocUnits<char>(n);
    if (!block)
        return false;
    StrPrintf(block, (i64)n, "%s/%s", folder.Get(), name);
    out.Adopt(block);
    return true;
}

// Finds the section in memory, else loads its file, else makes a new one if create is set. The
// pointer returned lies inside the map entry, but a later reload empties the tree below it, so
// deeper nodes must not be kept from one lookup to the next.
sConfigNode* cUXAppConfig::SectionAccess(const char* name, bool create)
{
    _guardchar<char> path;
    // The folder's private files are no sections.
    if (!strncmp(name, kConfigPrivatePrefix, sizeof kConfigPrivatePrefix - 1) || !SectionPath(name, path))
        return 0;
    cPackedKey key(name);
    tSections::Node* found = FindCountedNode(sections, key);
    sConfigSection* section = found ? &found->value : 0;
    if (!section) {
        u32 kind = GetPathType(path.Get());
        u32 seconds = 0;
        if (kind == kPathFile) {
            if (!SectionFileTime(path.Get(), seconds))
                return 0;
            section = sections.FindOrInsert(key);
            if (!section)
                return 0;
            section->name.Assign(name);
            section->fileTime = seconds;
            section->changed = 0;
            const bool read = LoadConfigSection(path.Get(), section->top);
            section->refusal = refusal;
            if (!read)
                return 0;
        } else if (kind == kPathMissing) {
            // A new section gets its file on disk at once, because WriteConfigSection later
            // expects to find one there.
            if (!create || !CreateConfigSection(path.Get()) || !SectionFileTime(path.Get(), seconds))
                return 0;
            section = sections.FindOrInsert(key);
            if (!section)
                return 0;
            section->name.Assign(name);
            section->fileTime = seconds;
            section->changed = 1;
        } else {
            return 0;
        }
    } else if (!section->changed) {
        u32 seconds = 0;
        // Reading again replaces the tree, so a section with unsaved changes is kept out of this
        // branch.
        if (SectionFileTime(path.Get(), seconds) && seconds > section->fileTime) {
            section->fileTime = seconds;
            LoadConfigSection(path.Get(), section->top);
            section->refusal = refusal;
        }
    }
    // Asking with create counts as a coming change. Save passes over a section without this mark,
    // even if a node in it was altered.
    if (create)
        section->changed = 1;
    return &section->top;
}

// Only the step from the root goes through SectionAccess, so making a deeper child does not mark
// its section as changed; the section itself must have been fetched with create set.
tConfigNode cUXAppConfig::GetChild(const char* name, tConfigNode parent, bool create)
{
    if (!name || !*name || !parent || !folder.Get())
        return 0;
    if (parent == GetRoot())
        return SectionAccess(name, create);
    sConfigNode* node = (sConfigNode*)parent;
    cPackedKey key(name);
    if (sConfigNode::tChildren::Node* found = FindCountedNode(node->children, key))
        return &found->value;
    if (!create)
        return 0;
    // The insertion descends the search's path once more.
    sConfigNode::tChildren::Node* made = node->children.FindOrInsertNode(key);
    CountConfigLookup(node->children.depth);
    return made ? &made->value : 0;
}

bool cUXAppConfig::GetValueSize(tConfigNode node, i64& size)
{
    if (!node || node == GetRoot())
        return false;
    size = ((sConfigNode*)node)->valueLength;
    return true;
}

bool cUXAppConfig::ReadValue(void* buffer, i64 length, tConfigNode node)
{
    if (length <= 0 || !buffer || !node || node == GetRoot())
        return false;
    sConfigNode* n = (sConfigNode*)node;
    if (!n->value || n->valueLength == 0)
        return false;
    // A value of 20 bytes read into a buffer of 8 gives its first 8 and still answers true;
    // GetValueSize tells the full length. A shorter value leaves the rest of the buffer as it was.
    i64 count = length < n->valueLength ? length : n->valueLength;
    memcpy(buffer, n->value, (size_t)count);
    return true;
}

bool cUXAppConfig::WriteValue(const void* data, i64 length, tConfigNode node)
{
    if (!node || node == GetRoot() || length < 0 || (length > 0 && !data))
        return false;
    sConfigNode* n = (sConfigNode*)node;
    if (length == 0) {
        n->FreeValue();
        return true;
    }
    // A value of the same length is overwritten in place. Otherwise the new block is made before
    // the old one is freed, so the old value survives when memory runs out.
    if (length != n->valueLength || !n->value) {
        if (!BufCountFits<u8>(length))
            return false;
        u8* block = new (std::nothrow) u8[(size_t)length];
        if (!block)
            return false;
        n->FreeValue();
        n->value = block;
        n->valueLength = length;
    }
    memmove(n->value, data, (size_t)length);
    return true;
}

bool cUXAppConfig::SetFolder(const char* name)
{
    folder.Free();
    folderLength = 0;
    folderRefused = false;
    folderPending = false;
    if (!name)
        return false;
    const bool raised = RunsWithRaisedPrivileges();
    // A process with raised privileges takes no folder from the working
    // folder: only an absolute name is used as it stands.
    if ((!raised || name[0] == '/') && GetPathType(name) == kPathFolder) {
        folder.Assign(name);
        folderLength = folder.Get() ? strlen(folder.Get()) : 0;
        return folder.Get() != 0;
    }
    _guardchar<char> user;
    if (!GetUserConfigFolder(user, name))
        return false;
    if (raised) {
        struct stat st;
        // lstat does not follow links, so a link in place of the folder is refused, as is a folder
        // that belongs to another user or that group or others may write (mode bits 022).
        if (lstat(user.Get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 022)) {
            folderRefused = true;
            return false;
        }
    }
    folder.Adopt(user.text);
    user.text = 0;
    folderLength = strlen(folder.Get());
    return true;
}

// Takes an absolute path whose folder may not exist yet. Nothing is made on disk here; a missing
// folder is only noted, and CreateConfigSection has MakeFolder create it when a section is first
// made.
bool cUXAppConfig::SetPendingFolder(const char* path)
{
    folder.Free();
    folderLength = 0;
    folderRefused = false;
    folderPending = false;
    if (!path || path[0] != '/')
        return false;
    const u32 kind = GetPathType(path);
    if (kind != kPathFolder && kind != kPathMissing)
        return false;
    folder.Assign(path);
    folderLength = folder.Get() ? strlen(folder.Get()) : 0;
    folderPending = kind == kPathMissing;
    return folder.Get() != 0;
}

bool cUXAppConfig::MakeFolder()
{
    if (!folder.Get())
        return false;
    if (folderPending) {
        // Every missing folder from the deepest one that exists down.
        for (u64 i = 1; i <= folderLength; ++i) {
            // For /a/b the loop acts at i = 2 and i = 4 and makes /a, then /a/b; starting at 1
            // keeps the leading slash from giving an empty part. Prefixes that exist already are
            // passed to CreateFolder too, so it has to answer true for them.
            if (i < folderLength && folder.Get()[i] != '/')
                continue;
            _guardchar<char> part;
            part.AssignN(folder.Get(), i);
            if (!part.Get() || !CreateFolder(part.Get()))
                return false;
        }
        folderPending = false;
    }
    return GetPathType(folder.Get()) == kPathFolder;
}

// True only when the folder was missing and has been made now. For one that already exists the
// answer is false, though it stays set as the store's folder.
bool cUXAppConfig::OpenFolder(const char* name)
{
    if (!SetFolder(name))
        return false;
    if (GetPathType(folder.Get()) == kPathFolder)
        return false;
    return CreateFolder(folder.Get());
}

bool cUXAppConfig::CreateConfigSection(const char* path)
{
    if (!path || (folderPending && !MakeFolder()) || GetPathType(path) != kPathMissing)
        return false;
    mode_t perms = (mode_t)NewFileMode();
    // O_EXCL makes this fail when another process created the file first, so an existing section
    // is not overwritten with an empty one.
    int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, perms);
    if (fd < 0)
        return false;
    fchmod(fd, perms);
    cFileIO file;
    file.descriptor = fd;
    file.mode = kFileReadWrite;
    if (!file.TryLockRange(kConfigLockStart, kConfigLockLength))
        return false;
    // The smallest section file: the magic, a value length of 0 in two bytes and the marker that
    // ends the children, 7 bytes in all.
    static const u8 kEmpty[7] = {'V', 'R', 'K', 'C', 0, 0, 0};
    return file.Seek(0) && file.WriteExact(kEmpty, sizeof kEmpty);
}

bool cUXAppConfig::LoadConfigSection(const char* path, sConfigNode& top)
{
    // refusal, sectionLeft, readBuffer, readAt and readEnd belong to the load in progress, so only
    // one load may run at a time.
    cSafeCriticalSectionAccess guard(&loadLock);
    // The old tree goes before anything can fail. After a failed load top holds only what was read
    // up to the failure.
    top.Empty();
    refusal.Clear();
    cFileIO file;
    if (!OpenLocked(path, file, true))
        return refusal.Set(kConfigRefusedCannotOpen, "the section file cannot be opened and locked");
    const i64 size = file.GetSize();
    if (size == 0)
        return refusal.Set(kConfigRefusedEmpty, "the section file is empty");
    char magic[4];
    if (!file.Seek(0) || !file.ReadExact(magic, 4) || memcmp(magic, kConfigMagic, 4) != 0)
        return refusal.Set(kConfigRefusedBadMagic, "not a section file (no VRKC magic)");
    sectionLeft = size - 4;
    CountConfigSectionRead((u64)size);
    static const i64 kReadPiece = 65536;
    readAt = readEnd = 0;
    if (!readBuffer.ResizeByteBuffer(kReadPiece))
        return refusal.Set(kConfigRefusedNoMemory, "out of memory");
    const bool read = ReadConfigNode(top, file, 0);
    readBuffer.BufFree();
    readAt = readEnd = 0;
    return read;
}

bool cUXAppConfig::ReadSectionBytes(cFileIO& file, void* buffer, u32 length)
{
    u8* out = (u8*)buffer;
    u32 left = length;
    while (left) {
        // A request may cross the end of the buffer: with 6 bytes left in it, a read of 10 copies
        // 6, fills the buffer again and copies 4.
        if (readAt == readEnd) {
            readAt = 0;
            readEnd = file.Read(readBuffer.data, (u32)readBuffer.count);
            if (!readEnd)
                return refusal.Set(kConfigRefusedCut, "the section file ends inside a node");
        }
        const u32 n = readEnd - readAt < left ? readEnd - readAt : left;
        memcpy(out, readBuffer.data + readAt, n);
        readAt += n;
        out += n;
        left -= n;
    }
    sectionLeft -= length;
    return true;
}

// Reads the node's value and then its children, calling itself for each, in the order PutNode
// writes them. A failure at one level ends the reading at all levels above it.
bool cUXAppConfig::ReadConfigNode(sConfigNode& node, cFileIO& file, int depth)
{
    if (depth > kConfigMaxDepth)
        return refusal.Set(kConfigRefusedTooDeep, "the nodes nest deeper than the store allows");
    u8 len[2];
    if (!ReadSectionBytes(file, len, 2))
        return false;
    // The low byte comes first: 05 01 is 5 + 256 = 261.
    u32 l = (u32)len[0] | (u32)len[1] << 8;
    if (l) {
        // The length is held against what the file still has before memory is taken for it.
        if ((i64)l > sectionLeft)
            return refusal.Set(kConfigRefusedValuePastEnd, "a value runs past the end of the section file");
        u8* block = new (std::nothrow) u8[l];
        if (!block)
            return refusal.Set(kConfigRefusedNoMemory, "out of memory");
        if (!ReadSectionBytes(file, block, l)) {
            delete[] block;
            return false;
        }
        // The node may already have a value when the same name occurs twice among the children,
        // since FindOrInsert then gives the node made first.
        node.FreeValue();
        node.value = block;
        node.valueLength = l;
    }
    for (;;) {
        u8 marker;
        if (!ReadSectionBytes(file, &marker, 1))
            return false;
        if (marker == kConfigEndOfChildren)
            return true;
        if (marker != kConfigChildFollows)
            return refusal.Set(kConfigRefusedBadMarker, "a child marker is neither 0 nor 1");
        u8 n;
        if (!ReadSectionBytes(file, &n, 1))
            return false;
        if (n == 0)
            return refusal.Set(kConfigRefusedEmptyName, "a child has an empty name");
        char field[256];
        if (!ReadSectionBytes(file, field, n))
            return false;
        i64 nameLength = 0;
        while (nameLength < n && field[nameLength])
            ++nameLength;
        if (nameLength == 0)
            return refusal.Set(kConfigRefusedEmptyName, "a child has an empty name");
        // The pointer stays good during the call below, which adds nodes only under the child and
        // not to this node's own children.
        sConfigNode* child = node.children.FindOrInsert(cPackedKey(field, nameLength));
        if (!child)
            return refusal.Set(kConfigRefusedNoMemory, "out of memory");
        if (!ReadConfigNode(*child, file, depth + 1))
            return false;
    }
}

bool cUXAppConfig::WriteConfigSection(const char* path, const sConfigNode& top)
{
    u64 size = 4;
    if (!NodeBytes(top, 0, size) || size > (u64)SIZE_MAX)
        return false;
    _typebuf<u8> bytes;
    if (!bytes.ResizeByteBuffer((i64)size))
        return false;
    // The image is complete before the section file is opened, so a failure up to here leaves the
    // disk untouched.
    memcpy(bytes.data, kConfigMagic, 4);
    PutNode(top, bytes.data + 4);

    // The section file must exist: one removed by someone else is not
    // made again here.
    cFileIO old;
    if (!OpenLocked(path, old, false))
        return false;
    struct stat st;
    if (fstat(old.Descriptor(), &st) != 0)
        return false;

    _guardchar<char> temp;
    // The private file lies in the section's own folder, because rename works only within one file
    // system.
    int fd = MakeSaveFile(temp, folder.Get(), folderLength);
    if (fd < 0)
        return false;
    cFileIO next;
    next.descriptor = fd;
    next.mode = kFileReadWrite;
    // The new file keeps the old one's owner and permissions (never
    // writable by others under raised privileges).
    mode_t perms = st.st_mode & 0777;
    if (RunsWithRaisedPrivileges())
        perms &= ~(mode_t)022;
    fchmod(fd, perms);
    // Only root may give a file to another user. The result is dropped, so a refused change of
    // owner does not stop the save.
    if (geteuid() == 0 && (st.st_uid != 0 || st.st_gid != 0)) {
        int ignored = fchown(fd, st.st_uid, st.st_gid);
        (void)ignored;
    }
    CountConfigSectionWritten(size);
    bool ok = WriteAll(next, bytes.data, size);
    if (ok) {
        PassStopPoint(kStopSync, temp.Get());
        // The content has to be on disk before the rename, or a crash could leave the section's
        // name on a file without its data.
        ok = fsync(fd) == 0;
    }
    if (ok)
        PassStopPoint(kStopSave, path);
    // The rename happens while the old file's lock is held, so no reader
    // or writer of this protocol meets a half-written section; the private
    // file stays locked until it is gone from its name.
    if (!ok || rename(temp.Get(), path) != 0) {
        unlink(temp.Get());
        return false;
    }
    next.Close();
    int dir = open(folder.Get(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        // This makes the rename itself durable. The new file is already in place, so a failure
        // here does not change the answer.
        fsync(dir);
        close(dir);
    }
    return true;
}

bool cUXAppConfig::Load(const char* name)
{
    // Nodes handed out earlier become invalid here, even when the load then fails.
    FreeSections();
    if (!SetFolder(name) || GetPathType(folder.Get()) != kPathFolder)
        return false;
    cDirListing listing;
    if (!listing.List(folder.Get(), true))
        return false;
    for (cDirListing::tEntries::Node* e = listing.entries.First(); e; e = cDirListing::tEntries::Next(e)) {
        const sDirEntry& entry = e->value;
        if (entry.kind != kPathFile || !entry.name.Get())
            continue;
        _guardchar<char> path;
        if (!strncmp(entry.name.Get(), kConfigPrivatePrefix, sizeof kConfigPrivatePrefix - 1)) {
            // A save's file that nobody holds was left by a save that died.
            if (!strncmp(entry.name.Get(), kConfigSavePrefix, sizeof kConfigSavePrefix - 1) &&
                SectionPath(entry.name.Get(), path))
                DeleteUnheldFile(path.Get(), true);
            continue;
        }
        u32 seconds = 0;
        if (!SectionPath(entry.name.Get(), path) || !SectionFileTime(path.Get(), seconds))
            continue;
        sConfigSection* section = sections.FindOrInsert(cPackedKey(entry.name.Get()));
        if (!section)
            continue;
        section->name.Assign(entry.name.Get());
        section->fileTime = seconds;
        section->changed = 0;
        // The result is not looked at: a section that cannot be read stays in the map with its
        // refusal, and the loop goes on to the others.
        LoadConfigSection(path.Get(), section->top);
        section->refusal = refusal;
    }
    return true;
}

// A section that cannot be written keeps its mark and is tried again by the next Save; the others
// are written all the same.
bool cUXAppConfig::Save()
{
    bool ok = true;
    for (tSections::Node* s = sections.First(); s; s = tSections::Next(s)) {
        sConfigSection& section = s->value;
        if (!section.changed)
            continue;
        _guardchar<char> path;
        if (SectionPath(section.name.Get(), path) && WriteConfigSection(path.Get(), section.top))
            section.changed = 0;
        else
            ok = false;
    }
    return ok;
}

bool cUXAppConfig::Revert()
{
    bool ok = true;
    for (tSections::Node* s = sections.First(); s; s = tSections::Next(s)) {
        sConfigSection& section = s->value;
        if (!section.changed)
            continue;
        _guardchar<char> path;
        if (SectionPath(section.name.Get(), path) && LoadConfigSection(path.Get(), section.top))
            section.changed = 0;
        else
            ok = false;
    }
    return ok;
}

bool cUXAppConfig::DeleteKey(const char* path)
{
    if (!path || !*path)
        return false;
    const char* slash = strrchr(path, '/');
    // A path without a slash, or whose last slash is its first character, is turned down, so a
    // whole section cannot be removed here.
    if (!slash || slash == path)
        return false;
    _guardchar<char> parentPath;
    parentPath.AssignN(path, (u64)(slash - path));
    if (!parentPath.Get())
        return false;
    // Looked up with create set, since SectionAccess marks a section for Save only on such an
    // access.
    tConfigNode parent = FindNode(parentPath.Get(), true);
    if (!parent || parent == GetRoot())
        return false;
    return ((sConfigNode*)parent)->children.RemoveKey(cPackedKey(slash + 1)) == 1;
}

bool cUXAppConfig::Exists(const char* path)
{
    return FindNode(path, false) != 0;
}

bool cUXAppConfig::EnumChildren(const char* path, tConfigEnumCallback callback, void* user)
{
    if (!path || !*path || !callback)
        return false;
    sConfigNode* node = (sConfigNode*)FindNode(path, false);
    if (!node)
        return false;
    sConfigNode::tChildren::Node* child = node->children.First();
    _guardchar<char> name;
    while (child) {
        // A copy, because the node that holds the key may be freed during the callback.
        cPackedKey key(child->key);
        KeyText(key, name);
        CountConfigChildrenListed(1);
        if (!name.Get() || !callback(name.Get(), user))
            return false;
        // The callback may have changed the store or made it read the
        // section again, which frees the nodes below the section's top:
        // find the node afresh before going on.
        node = (sConfigNode*)FindNode(path, false);
        if (!node)
            return true;
        // The walk goes on from the key's place in the ordered tree. When the callback has removed
        // that child, the listing ends here and answers true.
        child = FindCountedNode(node->children, key);
        if (!child)
            return true;
        child = sConfigNode::tChildren::Next(child);
    }
    return true;
}
