// cFileIO: the byte stream over an operating-system file, with exclusive
// record locks through which processes keep out of each other's writes.
// Beside it: the functions on paths, a thin layer over raw descriptors and
// cSafeFD, the owner of a raw descriptor.
#ifndef KV_BASE_FILEIO_H
#define KV_BASE_FILEIO_H

#include "buffers"
#include "datetime.h"
#include "fileiotarget.h"

// Open modes.
enum {
    kFileRead = 1,
    kFileWrite = 2,
    kFileReadWrite = 3,
};

// Kinds that GetPathType answers (symbolic links followed); 3 is unused.
enum {
    kPathMissing = 0,
    kPathFile = 1,
    kPathFolder = 2,
    kPathBlockDevice = 4,
    kPathCharDevice = 5,
    kPathSocket = 6,
    kPathOther = 7,
};

// GetPathAccess: the sum of the bits, or kAccessMissing.
enum {
    kAccessExecute = 1,
    kAccessWrite = 2,
    kAccessRead = 4,
    kAccessMissing = 8,
};

// The process runs with raised privileges (as root, or set-user or
// set-group id): then nothing it creates is writable by anyone but its
// owner, and per-user places are trusted only when they are its own.
bool RunsWithRaisedPrivileges();
// Permissions of new files and folders: 0664 and 0775, or 0644 and 0755
// under raised privileges.
u32 NewFileMode();
u32 NewFolderMode();

class cFileIO : public cFileIOTarget {
public:
    i64 descriptor;
    _guardchar<char> path;
    u32 mode;

    cFileIO();
    ~cFileIO() override;
    cFileIO(const cFileIO&) = delete;
    cFileIO& operator=(const cFileIO&) = delete;

    bool Open(const char* path, u32 mode);
    // Opens an existing regular file for reading. A FIFO, a device, a
    // socket or a folder is refused without waiting on it (the open does
    // not block), so a path taken from outside cannot stall the caller.
    bool OpenRegular(const char* path);
    // Opens with create and truncate; the file gets the new-file mode.
    bool Create(const char* path, u32 mode);

    i64 GetSize() override;
    u32 Read(void* buffer, u32 length) override;
    u32 Write(const void* buffer, u32 length) override;
    bool Seek(i64 position) override;
    bool SeekFromEnd(i64 distance) override;
    bool SetSize(i64 size) override;
    void Close() override;
    // Local date and time; both access and modification time are set.
    bool SetFileTime(i32 year, i32 month, i32 day, i32 hour, i32 minute, i32 second) override;
    bool IsOpen() override;
    // Opens the kept path again with the kept mode, at position 0.
    cFileIOTarget* Clone(bool deep) override;
    u32 IsStore() override;
    // Local seconds; 0xFFFFFFFF is refused.
    virtual bool SetFileTimeUnix(u32 seconds);

    // Advisory write locks of this process on a byte range; they need a
    // descriptor open for writing and end when it is closed.
    bool TryLockRange(i64 start, i64 length);
    bool LockRange(i64 start, i64 length);
    bool UnlockRange(i64 start, i64 length);
    // A shared (read) lock on the range, which a descriptor open only for
    // reading may take; it waits while another process holds a write lock.
    bool LockRangeShared(i64 start, i64 length);

    int Descriptor() const { return (int)descriptor; }
};

// Owns a raw descriptor; descriptors 0 and below are never closed.
class cSafeFD {
public:
    i32 descriptor;

    explicit cSafeFD(i32 fd) : descriptor(fd) {}
    virtual ~cSafeFD();
    cSafeFD(const cSafeFD&) = delete;
    cSafeFD& operator=(const cSafeFD&) = delete;

    void Reset(i32 fd);
    bool IsValid() const { return descriptor > 0; }
    void Close();
};
bool IsValidSafeDescriptor(i32 fd);

struct sFileInfo {
    u32 mode;
    sDateTime changed;
    sDateTime accessed;
    sDateTime modified;
    u64 size;
};

bool FileDelete(const char* path);
bool FileRename(const char* oldPath, const char* newPath);
u32 GetPathType(const char* path);
// The kind code of a status's mode bits.
u32 PathTypeOfMode(u32 mode);
// Access tests ask with the real user's rights.
bool IsReadablePath(const char* path);
bool IsWritablePath(const char* path);
bool IsExecutablePath(const char* path);
u32 GetPathAccess(const char* path);
bool IsValidPath(const char* path);
bool SetFileMode(const char* path, u32 owner, u32 group, u32 others);
// Times are local; false (info untouched) when the path cannot be examined.
bool GetFileInfo(const char* path, sFileInfo& info);
bool SetPathFileTimeUnix(const char* path, u32 seconds, u32 seconds2, u32 seconds3);
bool SetPathFileTime(const char* path, i32 year, i32 month, i32 day, i32 hour, i32 minute, i32 second);

// Local calendar fields of a moment.
void UnixToLocalDateTime(i64 seconds, sDateTime& out);

// The raw descriptor layer under cFileIO.
i64 RawOpen(const char* path, u32 mode);
i64 RawCreate(const char* path, u32 mode);
// A read-only descriptor of a regular file, opened without blocking; -1
// for anything else.
i64 RawOpenRegular(const char* path);
u32 RawRead(i64 fd, void* buffer, u32 length);
u32 RawWrite(i64 fd, const void* buffer, u32 length);
bool RawSeek(i64 fd, i64 position);
bool RawSeekFromEnd(i64 fd, i64 distance);
bool RawSetSize(i64 fd, i64 size);
void RawClose(i64 fd);
bool IsValidDescriptor(i64 fd);
i64 InvalidDescriptor();
i64 RawGetSize(i64 fd);
bool RawSetFileTime(i64 fd, i32 year, i32 month, i32 day, i32 hour, i32 minute, i32 second);
bool RawSetFileTimeUnix(i64 fd, u32 seconds);

#endif
