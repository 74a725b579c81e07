// File operations of the install and uninstall roads, which run as root on
// paths that come from a package or a record. A path is reached component
// by component from "/" without following symbolic links (openat with
// O_NOFOLLOW | O_DIRECTORY, mkdirat for missing folders), so a link
// anywhere on the way counts as an object in the way. New files are made
// under their final folder with O_CREAT | O_EXCL | O_NOFOLLOW and mode
// 0600, synced, given their mode and only then renamed into place.
#ifndef KV_APP_SAFEFILES_H
#define KV_APP_SAFEFILES_H

#include "base/buffers"
#include "base/fileiotarget.h"

// Results of walking to a folder.
enum {
    kWalkOk = 0,
    kWalkInTheWay = 1, // a link, a file or a special object on the way
    kWalkMissing = 2,  // a component does not exist (and was not to be made)
    kWalkFailed = 3,   // a folder could not be opened or made
};

// Kinds answered by GetPathTypeNoFollow (the base's kPath* codes).
// kPathOther also stands for a link at the path or on the way to it.

// An absolute path in normal form: "/" first, no empty, "." or ".."
// component, no "/" at the end (the root "/" itself is not accepted).
bool IsNormalisedAbsolute(const char* path);
// The normal form of an absolute folder path: runs of "/" and "."
// components dropped, a "/" at the end cut; false for a relative path, a
// ".." component or the root.
bool NormaliseAbsolute(const char* path, _guardchar<char>& out);
// path lies strictly inside folder (both normalised).
bool IsInsideFolder(const char* path, const char* folder);
// Where a package file may go: inside the installation folder, or, for a
// target under a folder the package names as text ("/usr/share/pixmaps"),
// anywhere an absolute path without ".." leads (the walk to it still
// refuses a link on the way). out receives the path in normal form; false
// for a relative path, a ".." or the root.
bool NormalisePackageTarget(const char* path, _guardchar<char>& out);
// Whether a path an install record names may be moved, replaced or
// deleted: inside the recorded installation folder always; elsewhere only
// when the record is the system store's (written by root, so trusted for
// any absolute path) or, for a per-user record, inside the user's home
// folder (home, null when unknown). path must be in normal form.
bool IsRecordedPackagePath(const char* path, const char* installFolder, bool systemRecord, const char* home);

// Opens a normalised absolute folder; create makes missing components
// (mode NewFolderMode). Answers the descriptor or -1 with why set.
int OpenFolderNoFollow(const char* folder, bool create, int& why);
// Opens the folder that holds path; name receives the last component.
int OpenParentNoFollow(const char* path, bool create, int& why, const char*& name);

// The kind of the object at a normalised absolute path, links never
// followed; kPathMissing also when a component on the way is missing.
u32 GetPathTypeNoFollow(const char* path);
// Deletes a regular file (only a regular file); missing counts as done.
bool DeleteRegularNoFollow(const char* path);
// Renames one name of a folder to another name of the same folder.
bool RenameNoFollow(const char* from, const char* to);
// SHA-256 of a regular file reached without links; false when it is not
// one or cannot be read.
bool HashRegularNoFollow(const char* path, u8* digest);
// True for a folder (reached without links) that holds no entry; false
// when it holds one or cannot be read.
bool IsFolderEmptyNoFollow(const char* folder);
// Removes an empty folder.
bool RemoveFolderNoFollow(const char* folder);

// The work the folder walks of this process did, counted for tests that
// check an install or uninstall walks a number of folders that grows
// with its files, not with their square.
struct sSafeFileWork {
    u64 walks;            // walks to a folder started
    u64 walksFromRoot;    // those that began at "/" (no kept folder on the way)
    u64 componentsOpened; // folders opened on the way, with or without a scope
    u64 foldersMade;      // missing folders made on the way
    u64 entriesListed;    // folder entries read by IsFolderEmptyNoFollow
};
// A snapshot of the counts since the process started.
sSafeFileWork GetSafeFileWork();

// While an object of this class lives on a thread, the folder walks of
// that thread keep the folders they open (the least recently used closed
// first) and start from the deepest one kept on the way, so that the files
// of one folder cost no walk from "/" each; every component walked is
// still opened without following links. A folder renamed or removed
// through these functions is dropped. Files committed with a deferred
// sync are synced by SyncCommitted, one sync per file system, which must
// come before they are renamed into place. Scopes do not nest.
class cFolderWalkScope {
public:
    cFolderWalkScope();
    ~cFolderWalkScope();
    cFolderWalkScope(const cFolderWalkScope&) = delete;
    cFolderWalkScope& operator=(const cFolderWalkScope&) = delete;
    // Syncs every file system a file was committed to with a deferred sync
    // in this scope (its data, and the renames made since); false when one
    // could not be synced.
    bool SyncCommitted();

    // The number of folders kept, and of file systems owed a sync.
    static const u32 kFolders = 32;
    static const u32 kFileSystems = 8;
    struct sFolder {
        _guardchar<char> path;
        u64 length;
        u64 used;
        int fd;
    };
    sFolder folders[kFolders];
    u64 tick;
    // A folder found missing (a path up to its missing component).
    _guardchar<char> missing;
    u64 missingLength;
    // One open folder of each file system owed a sync, and its device.
    int syncFd[kFileSystems];
    u64 syncDevice[kFileSystems];
    u8 syncOwed[kFileSystems];
    _guardchar<char> syncPath[kFileSystems]; // a file of each, for stop points
    u32 syncCount;
    // The folder of the last file noted, and the file system it is on.
    u32 lastSync;
    _guardchar<char> lastSyncFolder;
    u64 lastSyncFolderLength;
    // Counters for tests: components opened by walks, syncs made.
    u64 componentsOpened;
    u64 syncsMade;
};
// The scope of the calling thread, null when none lives.
cFolderWalkScope* GetFolderWalkScope();

// The pattern with its first "%s" replaced by the value (a pattern without
// one is taken as it is).
bool FormatOneText(_guardchar<char>& out, const char* pattern, const char* value);

// A new file in the making: created beside its target under a name of its
// own, written, then committed (synced, given its mode, closed) and renamed.
// Dropped unfinished, it is deleted.
class cSafeNewFile : public cFileIOTarget {
public:
    enum {
        kCreated = 0,
        kFolderInTheWay = 1, // a link or a non-folder on the way
        kFolderFailed = 2,   // the folders could not be made
        kCreateFailed = 3,   // the file could not be made
    };
    cSafeNewFile();
    ~cSafeNewFile() override;
    cSafeNewFile(const cSafeNewFile&) = delete;
    cSafeNewFile& operator=(const cSafeNewFile&) = delete;

    // Removes a leftover regular file or link of the name, then creates
    // the file. createFolders makes missing folders on the way.
    int Create(const char* path, bool createFolders);
    // Syncs, sets the mode and closes; false (file deleted) on failure.
    // deferSync leaves the sync to the thread's cFolderWalkScope (synced
    // at once without one).
    bool Commit(u32 mode, bool deferSync = false);
    // Renames the committed file to another name of its folder, replacing
    // what is there.
    bool RenameTo(const char* target);
    // Closes and deletes an unfinished or unrenamed file.
    void Discard();
    // Lets go of a committed file, which stays under its name.
    void Keep();

    i64 GetSize() override;
    u32 Read(void* buffer, u32 length) override;
    u32 Write(const void* buffer, u32 length) override;
    bool Seek(i64 position) override;
    bool SeekFromEnd(i64 distance) override;
    bool SetSize(i64 size) override;
    void Close() override;
    cFileIOTarget* Clone(bool deep) override;
    bool IsOpen() override;

private:
    int folder;
    int fd;
    u8 committed;
    _guardchar<char> path;
};

// The mode a package file gets from its three digits (8, 8, 8: the mode of
// a new file); under raised privileges it is masked with 0755, so that a
// package makes no world- or group-writable file.
u32 PackageFileMode(u8 owner, u8 group, u8 others);

#endif
