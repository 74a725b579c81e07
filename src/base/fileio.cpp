/*
 * Wraps the system's file calls in three layers: Raw functions on a bare descriptor, cFileIO,
 * which keeps a descriptor together with its path and mode, and functions that take a path.
 * cFileIO forwards its work to the Raw layer, where Held turns work on a closed descriptor into a
 * plain failure or no action. Times given as local fields or local seconds are turned into UTC
 * before they are stored.
 */
#include "fileio.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

namespace {

int AccessFlags(u32 mode)
{
    switch (mode) {
    case kFileWrite:
        return O_WRONLY;
    case kFileReadWrite:
        return O_RDWR;
    default:
        return O_RDONLY;
    }
}

bool Held(i64 fd)
{
    // Only the low 32 bits count, so both -1 and 0xFFFFFFFF in an i64 mean no descriptor.
    return (u32)fd != 0xFFFFFFFFu;
}

// Local date and time to seconds, daylight saving decided by the system.
time_t LocalFieldsToSeconds(i32 year, i32 month, i32 day, i32 hour, i32 minute, i32 second)
{
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    // struct tm counts years from 1900 and months from 0: March 2024 becomes 124 and 2.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return mktime(&tm);
}

bool SetDescriptorTimes(i64 fd, i64 seconds)
{
    if (!Held(fd))
        return false;
    struct timespec times[2];
    times[0].tv_sec = (time_t)seconds;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    return futimens((int)fd, times) == 0;
}

bool SetPathTimes(const char* path, i64 seconds)
{
    struct timespec times[2];
    times[0].tv_sec = (time_t)seconds;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    return utimensat(AT_FDCWD, path, times, 0) == 0;
}

// Locks belong to the process, not to the descriptor: closing any descriptor of the same file
// drops them, one opened by Clone included. A length of 0 reaches to the end of the file however
// far it grows. A waiting request that a signal interrupts is made again.
bool RangeLock(i64 fd, i64 start, i64 length, int type, int command)
{
    if (!Held(fd))
        return false;
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = (short)type;
    fl.l_whence = SEEK_SET;
    fl.l_start = (off_t)start;
    fl.l_len = (off_t)length;
    int r;
    do
        r = fcntl((int)fd, command, &fl);
    while (r < 0 && errno == EINTR);
    return r == 0;
}

} // namespace

bool RunsWithRaisedPrivileges()
{
    return geteuid() == 0 || geteuid() != getuid() || getegid() != getgid();
}

u32 NewFileMode()
{
    return RunsWithRaisedPrivileges() ? 0644 : 0664;
}

u32 NewFolderMode()
{
    return RunsWithRaisedPrivileges() ? 0755 : 0775;
}

// An unknown mode opens for reading, through AccessFlags. O_CLOEXEC keeps the descriptor out of
// programs this process executes.
i64 RawOpen(const char* path, u32 mode)
{
    if (!path)
        return -1;
    int fd;
    do
        fd = open(path, AccessFlags(mode) | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd < 0 ? -1 : fd;
}

i64 RawOpenRegular(const char* path)
{
    if (!path)
        return -1;
    int fd;
    do
        fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    struct stat st;
    // The check is on the open descriptor, so it concerns the very file that will be read, even if
    // the path is replaced meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    // Reads of a regular file never wait anyway; the flag goes so that the
    // descriptor behaves as any other.
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// The process's umask can narrow the permissions given to open; fchmod afterwards sets them in
// full.
i64 RawCreate(const char* path, u32 mode)
{
    if (!path)
        return -1;
    mode_t perms = (mode_t)NewFileMode();
    int fd;
    do
        fd = open(path, AccessFlags(mode) | O_CREAT | O_TRUNC | O_CLOEXEC, perms);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    // An existing file that was truncated gets the permissions too.
    fchmod(fd, perms);
    return fd;
}

// Makes one successful read at most, so fewer bytes than asked may come back. 0 stands for the end
// of the file as well as for a failure.
u32 RawRead(i64 fd, void* buffer, u32 length)
{
    if (!Held(fd) || !buffer)
        return 0;
    ssize_t n;
    do
        n = read((int)fd, buffer, (size_t)length);
    while (n < 0 && errno == EINTR);
    return n < 0 ? 0 : (u32)n;
}

// May write less than asked; the caller has to compare the answer with length.
u32 RawWrite(i64 fd, const void* buffer, u32 length)
{
    if (!Held(fd) || !buffer)
        return 0;
    ssize_t n;
    do
        n = write((int)fd, buffer, (size_t)length);
    while (n < 0 && errno == EINTR);
    return n < 0 ? 0 : (u32)n;
}

bool RawSeek(i64 fd, i64 position)
{
    if (!Held(fd) || position < 0)
        return false;
    return lseek((int)fd, (off_t)position, SEEK_SET) == (off_t)position;
}

bool RawSeekFromEnd(i64 fd, i64 distance)
{
    if (Held(fd))
        lseek((int)fd, (off_t)distance, SEEK_END);
    return true;
}

bool RawSetSize(i64 fd, i64 size)
{
    if (!Held(fd))
        return false;
    return ftruncate((int)fd, (off_t)size) == 0;
}

void RawClose(i64 fd)
{
    if (Held(fd))
        close((int)fd);
}

bool IsValidDescriptor(i64 fd)
{
    return fd != -1;
}

i64 InvalidDescriptor()
{
    return -1;
}

i64 RawGetSize(i64 fd)
{
    struct stat st;
    if (!Held(fd) || fstat((int)fd, &st) != 0)
        return 0;
    return (i64)st.st_size;
}

bool RawSetFileTime(i64 fd, i32 year, i32 month, i32 day, i32 hour, i32 minute, i32 second)
{
    return SetDescriptorTimes(fd, (i64)LocalFieldsToSeconds(year, month, day, hour, minute, second));
}

bool RawSetFileTimeUnix(i64 fd, u32 seconds)
{
    if (seconds == 0xFFFFFFFFu)
        return false;
    return SetDescriptorTimes(fd, LocalToUtc((i64)seconds));
}

cFileIO::cFileIO() : descriptor(-1), mode(kFileRead) {}

cFileIO::~cFileIO()
{
    Close();
}

// Closes first, so a failed open leaves the object closed rather than on its former file. path and
// mode change only on success, for Clone to use.
bool cFileIO::Open(const char* p, u32 m)
{
    Close();
    i64 fd = RawOpen(p, m);
    if (fd < 0)
        return false;
    descriptor = fd;
    path.Assign(p);
    mode = m;
    return true;
}

bool cFileIO::OpenRegular(const char* p)
{
    Close();
    i64 fd = RawOpenRegular(p);
    if (fd < 0)
        return false;
    descriptor = fd;
    path.Assign(p);
    mode = kFileRead;
    return true;
}

bool cFileIO::Create(const char* p, u32 m)
{
    Close();
    i64 fd = RawCreate(p, m);
    if (fd < 0)
        return false;
    descriptor = fd;
    path.Assign(p);
    mode = m;
    return true;
}

i64 cFileIO::GetSize()
{
    return RawGetSize(descriptor);
}

u32 cFileIO::Read(void* buffer, u32 length)
{
    return RawRead(descriptor, buffer, length);
}

u32 cFileIO::Write(const void* buffer, u32 length)
{
    return RawWrite(descriptor, buffer, length);
}

bool cFileIO::Seek(i64 position)
{
    return RawSeek(descriptor, position);
}

bool cFileIO::SeekFromEnd(i64 distance)
{
    return RawSeekFromEnd(descriptor, distance);
}

bool cFileIO::SetSize(i64 size)
{
    return RawSetSize(descriptor, size);
}

void cFileIO::Close()
{
    RawClose(descriptor);
    // Marks the object closed, so that the destructor or a second Close does not close a number
    // the system has since given to another file.
    descriptor = -1;
}

bool cFileIO::SetFileTime(i32 year, i32 month, i32 day, i32 hour, i32 minute, i32 second)
{
    return RawSetFileTime(descriptor, year, month, day, hour, minute, second);
}

bool cFileIO::IsOpen()
{
    return Held(descriptor);
}

// Goes through Open, so a file made by Create is not truncated again. The copy has a position of
// its own, and the caller owns it. The path is looked up afresh, so the clone fails once nothing
// is there.
cFileIOTarget* cFileIO::Clone(bool)
{
    if (!IsOpen() || !path.Get())
        return 0;
    cFileIO* copy = new (std::nothrow) cFileIO;
    if (!copy)
        return 0;
    if (!copy->Open(path.Get(), mode)) {
        delete copy;
        return 0;
    }
    return copy;
}

u32 cFileIO::IsStore()
{
    return kStoreFile;
}

bool cFileIO::SetFileTimeUnix(u32 seconds)
{
    return RawSetFileTimeUnix(descriptor, seconds);
}

// F_SETLK answers at once, with false when another process holds a conflicting lock; F_SETLKW,
// used by LockRange, waits.
bool cFileIO::TryLockRange(i64 start, i64 length)
{
    return RangeLock(descriptor, start, length, F_WRLCK, F_SETLK);
}

bool cFileIO::LockRange(i64 start, i64 length)
{
    return RangeLock(descriptor, start, length, F_WRLCK, F_SETLKW);
}

bool cFileIO::LockRangeShared(i64 start, i64 length)
{
    return RangeLock(descriptor, start, length, F_RDLCK, F_SETLKW);
}

bool cFileIO::UnlockRange(i64 start, i64 length)
{
    return RangeLock(descriptor, start, length, F_UNLCK, F_SETLK);
}

cSafeFD::~cSafeFD()
{
    Close();
}

void cSafeFD::Reset(i32 fd)
{
    Close();
    descriptor = fd;
}

void cSafeFD::Close()
{
    if (descriptor > 0)
        close(descriptor);
    // 0 stands for no descriptor here, unlike the -1 of cFileIO, so the two conventions must not
    // be mixed.
    descriptor = 0;
}

bool IsValidSafeDescriptor(i32 fd)
{
    return fd > 0;
}

bool FileDelete(const char* path)
{
    return path && unlink(path) == 0;
}

bool FileRename(const char* oldPath, const char* newPath)
{
    return oldPath && newPath && rename(oldPath, newPath) == 0;
}

u32 PathTypeOfMode(u32 mode)
{
    if (S_ISREG(mode))
        return kPathFile;
    if (S_ISDIR(mode))
        return kPathFolder;
    if (S_ISBLK(mode))
        return kPathBlockDevice;
    if (S_ISCHR(mode))
        return kPathCharDevice;
    if (S_ISSOCK(mode))
        return kPathSocket;
    // FIFOs end here, and so does a symbolic link whose mode came from lstat.
    return kPathOther;
}

u32 GetPathType(const char* path)
{
    struct stat st;
    // A path that cannot be examined, for instance for lack of rights on a parent folder, also
    // counts as missing, as does a dangling link.
    if (!path || stat(path, &st) != 0)
        return kPathMissing;
    return PathTypeOfMode((u32)st.st_mode);
}

bool IsReadablePath(const char* path)
{
    return path && access(path, R_OK) == 0;
}

bool IsWritablePath(const char* path)
{
    return path && access(path, W_OK) == 0;
}

bool IsExecutablePath(const char* path)
{
    return path && access(path, X_OK) == 0;
}

u32 GetPathAccess(const char* path)
{
    if (!path || access(path, F_OK) != 0)
        return kAccessMissing;
    // A file that can be read and written but not run gives 4 + 2 = 6; one with no rights gives 0,
    // which differs from kAccessMissing, 8.
    return (IsReadablePath(path) ? kAccessRead : 0) | (IsWritablePath(path) ? kAccessWrite : 0) |
           (IsExecutablePath(path) ? kAccessExecute : 0);
}

bool IsValidPath(const char*)
{
    return true;
}

bool SetFileMode(const char* path, u32 owner, u32 group, u32 others)
{
    if (!path)
        return false;
    // Each digit is masked to three bits: 6, 4 and 4 give 6 * 64 + 4 * 8 + 4 = 420, octal 0644.
    // Set-id and sticky bits are never part of the sum.
    return chmod(path, (mode_t)((owner & 7) * 64 + (group & 7) * 8 + (others & 7))) == 0;
}

void UnixToLocalDateTime(i64 seconds, sDateTime& out)
{
    memset(&out, 0, sizeof out);
    time_t t = (time_t)seconds;
    struct tm tm;
    // Where time_t is narrower than 64 bits a large value would not survive the cast; then, as
    // when localtime_r fails, the fields stay 0.
    if ((i64)t != seconds || !localtime_r(&t, &tm))
        return;
    out.year = (u16)(tm.tm_year + 1900);
    out.month = (u8)(tm.tm_mon + 1);
    out.day = (u8)tm.tm_mday;
    out.hour = (u8)tm.tm_hour;
    out.minute = (u8)tm.tm_min;
    out.second = (u8)tm.tm_sec;
}

bool GetFileInfo(const char* path, sFileInfo& info)
{
    struct stat st;
    if (!path || stat(path, &st) != 0)
        return false;
    info.mode = (u32)st.st_mode;
    // st_ctime is the last change of the file's status, such as a chmod, not its creation.
    UnixToLocalDateTime((i64)st.st_ctime, info.changed);
    UnixToLocalDateTime((i64)st.st_atime, info.accessed);
    UnixToLocalDateTime((i64)st.st_mtime, info.modified);
    info.size = (u64)st.st_size;
    return true;
}

bool SetPathFileTimeUnix(const char* path, u32 seconds, u32 seconds2, u32 seconds3)
{
    if (!path)
        return false;
    // Only seconds is stored; the other two merely decide about 0. (0, 0, 0) is refused as no time
    // at all, while (0, 5, 0) sets local time 0.
    bool none = (seconds == 0 || seconds == 0xFFFFFFFFu) && (seconds2 == 0 || seconds2 == 0xFFFFFFFFu) &&
                (seconds3 == 0 || seconds3 == 0xFFFFFFFFu);
    if (none || seconds == 0xFFFFFFFFu)
        return false;
    return SetPathTimes(path, LocalToUtc((i64)seconds));
}

bool SetPathFileTime(const char* path, i32 year, i32 month, i32 day, i32 hour, i32 minute, i32 second)
{
    if (!path)
        return false;
    return SetPathTimes(path, (i64)LocalFieldsToSeconds(year, month, day, hour, minute, second));
}
