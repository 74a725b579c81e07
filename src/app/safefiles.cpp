/*
 * Opens, inspects, hashes, renames and deletes files by walking a normalised absolute path one
 * folder at a time without following links, then acting on the last name relative to the open
 * folder. WalkToFolder does the walking for the other functions. A cFolderWalkScope on the current
 * thread, found through tScope, lets walks resume from folders kept open and collects syncs to be
 * made together. A cSafeNewFile goes through Create, Write and Commit, then RenameTo or Keep;
 * without that last step its file is deleted.
 */
#include "safefiles.h"

#include "base/fileio.h"
#include "base/stoppoint.h"
#include "base/strutil.h"
#include "package/softpackage.h"
#include "net/crypto/sha2.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <new>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// O_NOFOLLOW makes opening a link fail instead of leading elsewhere, and O_CLOEXEC keeps the
// descriptors out of programs started later.
const int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Splits a normalised absolute path into its folder and last component;
// false for one without a component after the root.
bool SplitParent(const char* path, _guardchar<char>& parent, const char*& name)
{
    // "/usr/bin/kavrin" gives "/usr/bin" and "kavrin"; "/etc" gives "/" and "etc". The name points
    // into path, so path must outlive it.
    if (!IsNormalisedAbsolute(path))
        return false;
    const char* slash = strrchr(path, '/');
    name = slash + 1;
    if (slash == path)
        parent.Assign("/");
    else
        parent.AssignN(path, (u64)(slash - path));
    return parent.Get() != 0;
}

u32 KindOfStat(const struct stat& st)
{
    // A link is its own kind of "other" here, so callers that want a file or a folder refuse it.
    if (S_ISLNK(st.st_mode))
        return kPathOther;
    return PathTypeOfMode((u32)st.st_mode);
}

// Each thread has its own scope pointer, so the kept folders are used without a lock.
thread_local cFolderWalkScope* tScope = 0;

// Relaxed atomic sums (walks run on several threads; the counts are read
// after the work they count is done).
alignas(8) sSafeFileWork gWork;

void Count(u64& counter, u64 n = 1)
{
    __atomic_fetch_add(&counter, n, __ATOMIC_RELAXED);
}

// The deepest kept folder that is the folder or one of its ancestors.
cFolderWalkScope::sFolder* FindKept(cFolderWalkScope& scope, const char* folder, u64 length)
{
    cFolderWalkScope::sFolder* best = 0;
    for (cFolderWalkScope::sFolder& f : scope.folders) {
        if (f.fd < 0 || f.length > length || (best && f.length <= best->length))
            continue;
        // The character after the match must end a component, so a kept "/usr" serves "/usr/bin"
        // but not "/usrlocal". The root, of length 1, already ends in its slash and needs no such
        // check.
        const char after = folder[f.length];
        if (memcmp(f.path.Get(), folder, f.length) == 0 && (f.length == 1 || after == 0 || after == '/'))
            best = &f;
    }
    return best;
}

// Keeps an open folder, in place of the least recently used one; false
// (the descriptor still the caller's) when it cannot be kept.
bool KeepFolder(cFolderWalkScope& scope, const char* folder, u64 length, int fd)
{
    // A free slot is taken at once; otherwise the lowest tick marks the folder unused for longest.
    cFolderWalkScope::sFolder* slot = &scope.folders[0];
    for (cFolderWalkScope::sFolder& f : scope.folders) {
        if (f.fd < 0) {
            slot = &f;
            break;
        }
        if (f.used < slot->used)
            slot = &f;
    }
    // This closes a descriptor that an earlier walk may have handed out, which is why one owned by
    // the scope is good only until the next walk.
    if (slot->fd >= 0)
        close(slot->fd);
    // The slot is marked free before the path is copied, so a failed copy cannot leave an entry
    // with a closed descriptor.
    slot->fd = -1;
    slot->path.AssignN(folder, length);
    if (!slot->path.Get())
        return false;
    slot->length = length;
    slot->used = ++scope.tick;
    slot->fd = fd;
    return true;
}

// Drops the kept folders at or under a path that is renamed or removed.
void ForgetFolder(const char* path)
{
    if (!tScope || !path)
        return;
    // A rename may have put a folder where one was missing, so the note is dropped whatever the
    // path.
    tScope->missing.Free();
    const u64 n = strlen(path);
    for (cFolderWalkScope::sFolder& f : tScope->folders) {
        // For "/a/b" this drops "/a/b" and "/a/b/c" but keeps "/a/bc".
        if (f.fd >= 0 && f.length >= n && memcmp(f.path.Get(), path, n) == 0 &&
            (f.path.Get()[n] == 0 || f.path.Get()[n] == '/')) {
            close(f.fd);
            f.fd = -1;
            f.path.Free();
        }
    }
}

// Notes the file system of a committed file as owed a sync; false when
// the scope cannot take it (the caller syncs at once).
bool OweSync(cFolderWalkScope& scope, int file, int folder, const char* path)
{
    // The files of one folder lie on its file system: the one noted for
    // the last file's folder, when this file is in the same folder.
    const char* slash = path ? strrchr(path, '/') : 0;
    // The length is 0 for a file directly in the root or without a path, which turns the shortcut
    // below off.
    const u64 folderLength = slash ? (u64)(slash - path) : 0;
    if (folderLength && scope.lastSyncFolder.Get() && scope.lastSyncFolderLength == folderLength &&
        !memcmp(scope.lastSyncFolder.Get(), path, folderLength) && scope.lastSync < scope.syncCount) {
        scope.syncOwed[scope.lastSync] = 1;
        return true;
    }
    struct stat st;
    if (fstat(file, &st) != 0)
        return false;
    // syncCount itself stands for "not found", as valid indexes lie below it.
    u32 found = scope.syncCount;
    for (u32 i = 0; i < scope.syncCount; ++i)
        if (scope.syncDevice[i] == (u64)st.st_dev)
            found = i;
    if (found < scope.syncCount) {
        scope.syncOwed[found] = 1;
        scope.lastSync = found;
        scope.lastSyncFolder.AssignN(path, folderLength);
        // If the folder name could not be copied, length 0 keeps the shortcut from matching next
        // time.
        scope.lastSyncFolderLength = scope.lastSyncFolder.Get() ? folderLength : 0;
        return true;
    }
    if (scope.syncCount >= cFolderWalkScope::kFileSystems)
        return false;
    // The caller closes its folder after the commit, so the scope needs a descriptor of its own.
    // syncfs accepts any descriptor on the file system, so the folder's will do.
    const int fd = fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return false;
    scope.syncFd[scope.syncCount] = fd;
    scope.syncDevice[scope.syncCount] = (u64)st.st_dev;
    scope.syncOwed[scope.syncCount] = 1;
    scope.syncPath[scope.syncCount].Assign(path);
    scope.lastSync = scope.syncCount;
    scope.lastSyncFolder.AssignN(path, folderLength);
    scope.lastSyncFolderLength = scope.lastSyncFolder.Get() ? folderLength : 0;
    ++scope.syncCount;
    return true;
}

} // namespace

cFolderWalkScope::cFolderWalkScope()
    : tick(0), missingLength(0), syncCount(0), lastSync(0), lastSyncFolderLength(0), componentsOpened(0), syncsMade(0)
{
    for (sFolder& f : folders) {
        f.length = 0;
        f.used = 0;
        f.fd = -1;
    }
    for (u32 i = 0; i < kFileSystems; ++i) {
        syncFd[i] = -1;
        syncDevice[i] = 0;
        syncOwed[i] = 0;
    }
    // The first scope on a thread stays in charge; one made while it lives is not used by walks.
    if (!tScope)
        tScope = this;
}

cFolderWalkScope::~cFolderWalkScope()
{
    // Nothing committed stays unsynced.
    for (u32 i = 0; i < syncCount; ++i)
        if (syncOwed[i])
            syncfs(syncFd[i]);
    for (u32 i = 0; i < syncCount; ++i)
        close(syncFd[i]);
    for (sFolder& f : folders)
        if (f.fd >= 0)
            close(f.fd);
    if (tScope == this)
        tScope = 0;
}

bool cFolderWalkScope::SyncCommitted()
{
    bool ok = true;
    for (u32 i = 0; i < syncCount; ++i) {
        PassStopPoint(kStopSync, syncPath[i].Get() ? syncPath[i].Get() : "");
        // syncfs stands before the "&& ok" so that a failure on one file system does not skip the
        // rest.
        ok = syncfs(syncFd[i]) == 0 && ok;
        syncOwed[i] = 0;
        ++syncsMade;
    }
    return ok;
}

sSafeFileWork GetSafeFileWork()
{
    // Each counter is read on its own, so the set is not one snapshot while walks still run.
    sSafeFileWork w;
    w.walks = __atomic_load_n(&gWork.walks, __ATOMIC_RELAXED);
    w.walksFromRoot = __atomic_load_n(&gWork.walksFromRoot, __ATOMIC_RELAXED);
    w.componentsOpened = __atomic_load_n(&gWork.componentsOpened, __ATOMIC_RELAXED);
    w.foldersMade = __atomic_load_n(&gWork.foldersMade, __ATOMIC_RELAXED);
    w.entriesListed = __atomic_load_n(&gWork.entriesListed, __ATOMIC_RELAXED);
    return w;
}

cFolderWalkScope* GetFolderWalkScope()
{
    return tScope;
}

bool IsNormalisedAbsolute(const char* path)
{
    // The root alone is refused, since it has no component; WalkToFolder admits it separately.
    if (!path || path[0] != '/' || !path[1])
        return false;
    const char* p = path;
    while (*p) {
        // p is at a "/": the component after it.
        const char* c = p + 1;
        const char* end = strchr(c, '/');
        u64 n = end ? (u64)(end - c) : strlen(c);
        // A length of 0 comes from a doubled or trailing slash, so "/a//b" and "/a/" both fail, as
        // do "." and ".." components.
        if (n == 0 || (n == 1 && c[0] == '.') || (n == 2 && c[0] == '.' && c[1] == '.'))
            return false;
        if (!end)
            break;
        p = end;
    }
    return true;
}

bool NormaliseAbsolute(const char* path, _guardchar<char>& out)
{
    out.Free();
    if (!path || path[0] != '/')
        return false;
    const u64 length = strlen(path);
    // The result cannot outgrow the input: each component is written with one slash and had at
    // least one before it.
    char* text = new (std::nothrow) char[length + 1];
    if (!text)
        return false;
    u64 o = 0;
    const char* p = path;
    bool ok = true;
    while (*p) {
        while (*p == '/')
            ++p;
        const char* end = strchr(p, '/');
        u64 n = end ? (u64)(end - p) : strlen(p);
        // ".." fails the whole path instead of being resolved, because cutting text could give
        // another folder than the system would where a link comes before it.
        if (n == 2 && p[0] == '.' && p[1] == '.')
            ok = false;
        // Empty and "." components are dropped, so "/usr//./bin/" becomes "/usr/bin". A path of
        // slashes alone leaves o at 0 and fails.
        if (n && !(n == 1 && p[0] == '.')) {
            text[o++] = '/';
            memcpy(text + o, p, n);
            o += n;
        }
        p += n;
    }
    text[o] = 0;
    if (ok && o)
        out.Assign(text);
    delete[] text;
    return ok && o && out.Get();
}

bool IsInsideFolder(const char* path, const char* folder)
{
    if (!IsNormalisedAbsolute(path) || !IsNormalisedAbsolute(folder))
        return false;
    const u64 n = strlen(folder);
    // The slash at n keeps "/opt/ab" from counting as inside "/opt/a"; the folder itself is not
    // inside itself either.
    return !strncmp(path, folder, n) && path[n] == '/' && path[n + 1];
}

bool NormalisePackageTarget(const char* path, _guardchar<char>& out)
{
    out.Free();
    return path && path[0] == '/' && NormaliseAbsolute(path, out);
}

bool IsRecordedPackagePath(const char* path, const char* installFolder, bool systemRecord, const char* home)
{
    if (!IsNormalisedAbsolute(path))
        return false;
    if (installFolder && IsInsideFolder(path, installFolder))
        return true;
    // A system record may name any normalised path, while a per-user one must stay in the install
    // folder or the home folder.
    if (systemRecord)
        return true;
    _guardchar<char> normalHome;
    return home && NormaliseAbsolute(home, normalHome) && IsInsideFolder(path, normalHome.Get());
}

namespace {

// The walk: answers the folder's descriptor, owned by the caller when
// owned is set, else the scope's (valid until the scope's next walk).
int WalkToFolder(const char* folder, bool create, int& why, bool& owned)
{
    why = kWalkFailed;
    owned = true;
    // The root is let through here by hand, because IsNormalisedAbsolute refuses it.
    if (!folder || folder[0] != '/' || (folder[1] && !IsNormalisedAbsolute(folder)))
        return -1;
    cFolderWalkScope* scope = tScope;
    const u64 length = strlen(folder);
    Count(gWork.walks);
    // Inside a folder the scope found missing: missing still, since only
    // a walk that makes folders (or a rename) can change that here.
    if (scope && !create && scope->missing.Get() && length >= scope->missingLength &&
        !memcmp(scope->missing.Get(), folder, scope->missingLength) &&
        (folder[scope->missingLength] == 0 || folder[scope->missingLength] == '/')) {
        why = kWalkMissing;
        return -1;
    }
    // fd is the scope's (not to be closed here) while kept is set.
    cFolderWalkScope::sFolder* start = scope ? FindKept(*scope, folder, length) : 0;
    int fd;
    bool kept = false;
    const char* p = folder + 1;
    if (start) {
        fd = start->fd;
        start->used = ++scope->tick;
        kept = true;
        // With "/usr" kept, a walk to "/usr/share/applications" resumes at "/share/applications"
        // and opens two components instead of three.
        p = folder + start->length;
    } else {
        Count(gWork.walksFromRoot);
        fd = open("/", kDirFlags);
        if (fd < 0)
            return -1;
        // Without a scope, or when the folder could not be kept, kept is false and this function
        // must close fd itself.
        kept = scope && KeepFolder(*scope, "/", 1, fd);
    }
    while (*p == '/')
        ++p;
    char name[256];
    while (*p) {
        const char* end = strchr(p, '/');
        u64 n = end ? (u64)(end - p) : strlen(p);
        // The buffer takes 255 bytes and the zero; a longer component ends the walk as failed.
        if (n >= sizeof name) {
            if (!kept)
                close(fd);
            return -1;
        }
        memcpy(name, p, n);
        name[n] = 0;
        int next = openat(fd, name, kDirFlags);
        if (next < 0 && errno == ENOENT && create) {
            // A folder is about to appear, so the note of a missing one may no longer hold.
            if (scope)
                scope->missing.Free();
            // EEXIST is accepted because another process may have made the folder in between. The
            // second openat uses the same flags, so a link put there is still refused.
            if (mkdirat(fd, name, (mode_t)NewFolderMode()) != 0 && errno != EEXIST) {
                if (!kept)
                    close(fd);
                return -1;
            }
            Count(gWork.foldersMade);
            next = openat(fd, name, kDirFlags);
        }
        if (next < 0) {
            // errno is saved first, since the fstatat below may overwrite it.
            int e = errno;
            struct stat st;
            if (e == ENOENT) {
                why = kWalkMissing;
                if (scope && !create) {
                    // The note holds the path up to the first missing component: with "/a/b"
                    // missing, a walk to "/a/b/c" notes "/a/b", and a later one to "/a/b/x" is
                    // answered without touching the disk.
                    scope->missing.AssignN(folder, (u64)(p + n - folder));
                    scope->missingLength = (u64)(p + n - folder);
                }
            } else if (e == ELOOP || e == ENOTDIR)
                why = kWalkInTheWay;
            else if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
                why = kWalkInTheWay;
            if (!kept)
                close(fd);
            return -1;
        }
        Count(gWork.componentsOpened);
        if (scope)
            ++scope->componentsOpened;
        // The old folder is closed only now, as opening the next one needed it. A kept one belongs
        // to the scope.
        if (!kept)
            close(fd);
        fd = next;
        p += n;
        // The key is the path walked so far, so each folder on the way can serve as a later start.
        kept = scope && KeepFolder(*scope, folder, (u64)(p - folder), fd);
        while (*p == '/')
            ++p;
    }
    why = kWalkOk;
    // The caller closes the descriptor only if the scope did not take it.
    owned = !kept;
    return fd;
}

// The folder that holds path, as WalkToFolder answers it.
int WalkToParent(const char* path, bool create, int& why, const char*& name, bool& owned)
{
    _guardchar<char> parent;
    why = kWalkFailed;
    owned = true;
    // The name points into the caller's path and not into the local parent, so it stays valid
    // after the return.
    if (!SplitParent(path, parent, name))
        return -1;
    return WalkToFolder(parent.Get(), create, why, owned);
}

void Release(int fd, bool owned)
{
    if (fd >= 0 && owned)
        close(fd);
}

} // namespace

int OpenFolderNoFollow(const char* folder, bool create, int& why)
{
    bool owned;
    const int fd = WalkToFolder(folder, create, why, owned);
    // The caller owns what it gets: a kept folder is handed out as a copy.
    return fd >= 0 && !owned ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : fd;
}

// Unlike WalkToParent, this gives a descriptor that is the caller's in every case, so it can be
// held across later walks, as cSafeNewFile does.
int OpenParentNoFollow(const char* path, bool create, int& why, const char*& name)
{
    _guardchar<char> parent;
    why = kWalkFailed;
    if (!SplitParent(path, parent, name))
        return -1;
    return OpenFolderNoFollow(parent.Get(), create, why);
}

u32 GetPathTypeNoFollow(const char* path)
{
    int why;
    const char* name;
    bool owned;
    int fd = WalkToParent(path, false, why, name, owned);
    // A missing parent means the path is missing too. A link in the way or a failed walk gives
    // "other", so callers do not take the path for absent.
    if (fd < 0)
        return why == kWalkMissing ? kPathMissing : kPathOther;
    struct stat st;
    u32 kind = kPathMissing;
    if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
        kind = KindOfStat(st);
    else if (errno != ENOENT)
        kind = kPathOther;
    Release(fd, owned);
    return kind;
}

bool DeleteRegularNoFollow(const char* path)
{
    int why;
    const char* name;
    bool owned;
    int fd = WalkToParent(path, false, why, name, owned);
    // Nothing to delete counts as success, here for a missing parent and below for a missing name.
    if (fd < 0)
        return why == kWalkMissing;
    struct stat st;
    bool ok;
    if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        ok = errno == ENOENT;
    } else {
        // A link, a folder or a device is left in place and reported as failure.
        ok = S_ISREG(st.st_mode);
        if (ok)
            PassStopPoint(kStopUnlink, path);
        ok = ok && unlinkat(fd, name, 0) == 0;
    }
    Release(fd, owned);
    return ok;
}

bool RenameNoFollow(const char* from, const char* to)
{
    _guardchar<char> a, b;
    const char *na, *nb;
    // Both names must lie in the same folder, since a single descriptor serves both sides of the
    // rename.
    if (!SplitParent(from, a, na) || !SplitParent(to, b, nb) || strcmp(a.Get(), b.Get()))
        return false;
    int why;
    bool owned;
    int fd = WalkToFolder(a.Get(), false, why, owned);
    if (fd < 0)
        return false;
    PassStopPoint(kStopRename, from);
    bool ok = renameat(fd, na, fd, nb) == 0;
    Release(fd, owned);
    // Kept descriptors follow the folder and not its name, so entries under either name could now
    // point to the wrong place. Doing this after a failed rename costs no more than a fresh walk.
    ForgetFolder(from);
    ForgetFolder(to);
    return ok;
}

bool HashRegularNoFollow(const char* path, u8* digest)
{
    int why;
    const char* name;
    bool owned;
    int dir = WalkToParent(path, false, why, name, owned);
    if (dir < 0)
        return false;
    // O_NONBLOCK keeps the open from waiting on a pipe without a writer; the fstat below then
    // refuses it as no regular file.
    int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    Release(dir, owned);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    sSHA256Ctx ctx;
    SHA256Init(&ctx);
    static const u32 kPiece = 65536;
    u8* buffer = ok ? new (std::nothrow) u8[kPiece] : 0;
    // A null buffer stands for both a refused file and a failed allocation.
    ok = buffer != 0;
    while (ok) {
        ssize_t got = read(fd, buffer, kPiece);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            ok = false;
        // End of file leaves the loop with ok still true, a read error with ok false.
        if (got <= 0)
            break;
        SHA256Update(&ctx, buffer, (u32)got);
    }
    delete[] buffer;
    close(fd);
    // The digest is written only on success, so the caller's buffer keeps its old content
    // otherwise.
    if (ok)
        SHA256Final(&ctx, digest);
    return ok;
}

bool IsFolderEmptyNoFollow(const char* folder)
{
    int why;
    bool owned;
    const int at = WalkToFolder(folder, false, why, owned);
    if (at < 0)
        return false;
    // A description of its own: a copy of a kept folder's descriptor would
    // share its reading position, and the next look would start past the
    // entries this one read.
    const int fd = openat(at, ".", kDirFlags);
    Release(at, owned);
    if (fd < 0)
        return false;
    // The first entry other than "." and ".." answers, read with a small
    // buffer: a folder emptied one file at a time is not listed whole (nor
    // a large piece of it) after every file.
    alignas(8) char buffer[512];
    bool empty = true, ok = true;
    u64 seen = 0;
    while (empty) {
        const ssize_t got = getdents64(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // 0 means the listing ended without a real entry; a negative value is an error.
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        for (ssize_t pos = 0; pos < got;) {
            const struct dirent64* e = (const struct dirent64*)(buffer + pos);
            ++seen;
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) {
                empty = false;
                break;
            }
            // Records differ in length, so each one tells where the next begins.
            pos += e->d_reclen;
        }
    }
    Count(gWork.entriesListed, seen);
    close(fd);
    // A read error answers "not empty", so a folder that could not be listed is not reported as
    // empty.
    return empty && ok;
}

bool RemoveFolderNoFollow(const char* folder)
{
    int why;
    const char* name;
    int fd = OpenParentNoFollow(folder, false, why, name);
    if (fd < 0)
        return false;
    PassStopPoint(kStopUnlink, folder);
    // With AT_REMOVEDIR the call fails on a folder that still has entries and on anything that is
    // not a folder, links included.
    bool ok = unlinkat(fd, name, AT_REMOVEDIR) == 0;
    close(fd);
    ForgetFolder(folder);
    return ok;
}

bool FormatOneText(_guardchar<char>& out, const char* pattern, const char* value)
{
    // Only the first "%s" is replaced, and by joining text, so other percent signs in the pattern
    // or the value stay as they are. "Remove %s?" with "abc" gives "Remove abc?".
    const char* mark = pattern ? strstr(pattern, "%s") : 0;
    if (!mark) {
        out.Assign(pattern ? pattern : "");
        return out.Get() != 0;
    }
    _guardchar<char> head;
    head.AssignN(pattern, (u64)(mark - pattern));
    return head.Get() && JoinText(out, head.Get(), value, mark + 2);
}

u32 PackageFileMode(u8 owner, u8 group, u8 others)
{
    u32 mode;
    // The default applies only when all three digits are absent. Otherwise they are combined as
    // octal: 7, 5, 5 gives 448 + 40 + 5 = 493, which is 0755.
    if (owner == kPkgDigitNotGiven && group == kPkgDigitNotGiven && others == kPkgDigitNotGiven)
        mode = NewFileMode();
    else
        mode = (u32)(owner & 7) * 64 + (u32)(group & 7) * 8 + (u32)(others & 7);
    // With raised privileges group and others lose the right to write, so 0775 becomes 0755.
    if (RunsWithRaisedPrivileges())
        mode &= 0755;
    return mode;
}

cSafeNewFile::cSafeNewFile() : folder(-1), fd(-1), committed(0) {}

cSafeNewFile::~cSafeNewFile()
{
    Discard();
}

int cSafeNewFile::Create(const char* target, bool createFolders)
{
    // An object used again first gives up its earlier file, deleting it unless it was renamed or
    // kept.
    Discard();
    int why;
    const char* name;
    folder = OpenParentNoFollow(target, createFolders, why, name);
    if (folder < 0)
        return why == kWalkInTheWay ? kFolderInTheWay : kFolderFailed;
    path.Assign(target);
    // O_EXCL refuses a name that exists, even as a link, so the file written is one made here.
    // Mode 0600 keeps it to the owner until Commit sets the final mode.
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    fd = openat(folder, name, flags, 0600);
    // The name is taken: a leftover that is no folder goes, then the file
    // is made again (a link there is removed, never followed).
    struct stat st;
    if (fd < 0 && errno == EEXIST && fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISDIR(st.st_mode))
            PassStopPoint(kStopUnlink, target);
        // A folder under the name is left alone and fails the call.
        if (S_ISDIR(st.st_mode) || unlinkat(folder, name, 0) != 0) {
            Discard();
            return kCreateFailed;
        }
        fd = openat(folder, name, flags, 0600);
    }
    if (fd < 0) {
        // Closed by hand, since Discard would also unlink the name, and no file of this object
        // lies there.
        close(folder);
        folder = -1;
        path.Free();
        return kCreateFailed;
    }
    committed = 0;
    return kCreated;
}

bool cSafeNewFile::Commit(u32 mode, bool deferSync)
{
    if (fd < 0)
        return false;
    bool ok;
    // When the scope takes the debt, the data reaches the disk at SyncCommitted or, at the latest,
    // when the scope ends. If it cannot, the file is synced at once below.
    if (deferSync && tScope && OweSync(*tScope, fd, folder, path.Get())) {
        ok = fchmod(fd, (mode_t)(mode & 07777)) == 0;
    } else {
        PassStopPoint(kStopSync, path.Get());
        ok = fsync(fd) == 0 && fchmod(fd, (mode_t)(mode & 07777)) == 0;
    }
    // close stands first so that it runs even after a failure, and its own error counts too.
    ok = close(fd) == 0 && ok;
    fd = -1;
    if (!ok) {
        // fd is already -1, so Discard does not close it twice; it deletes the file and closes the
        // folder.
        Discard();
        return false;
    }
    committed = 1;
    return true;
}

bool cSafeNewFile::RenameTo(const char* target)
{
    if (!committed || folder < 0 || !path.Get())
        return false;
    _guardchar<char> a, b;
    const char *na, *nb;
    // The target must be in the file's own folder, because the held descriptor serves both names.
    if (!SplitParent(path.Get(), a, na) || !SplitParent(target, b, nb) || strcmp(a.Get(), b.Get()))
        return false;
    PassStopPoint(kStopRename, path.Get());
    // On failure the state is untouched, so the caller may try another name or let the file be
    // discarded.
    if (renameat(folder, na, folder, nb) != 0)
        return false;
    close(folder);
    // With no folder held, the destructor's Discard has nothing left to delete.
    folder = -1;
    committed = 0;
    path.Free();
    return true;
}

void cSafeNewFile::Discard()
{
    if (fd >= 0)
        close(fd);
    fd = -1;
    if (folder >= 0) {
        _guardchar<char> parent;
        const char* name;
        // The name is unlinked even after Commit: a committed file lasts only if RenameTo or Keep
        // has cleared this state.
        if (path.Get() && SplitParent(path.Get(), parent, name)) {
            PassStopPoint(kStopUnlink, path.Get());
            unlinkat(folder, name, 0);
        }
        close(folder);
    }
    folder = -1;
    committed = 0;
    path.Free();
}

void cSafeNewFile::Keep()
{
    // An uncommitted file is not kept; it stays with the object and goes at the next Discard.
    if (!committed)
        return;
    if (folder >= 0)
        close(folder);
    folder = -1;
    committed = 0;
    path.Free();
}

i64 cSafeNewFile::GetSize()
{
    struct stat st;
    return fd >= 0 && fstat(fd, &st) == 0 ? (i64)st.st_size : -1;
}

u32 cSafeNewFile::Read(void*, u32)
{
    // The file is opened for writing only, so there is nothing to read through it.
    return 0;
}

u32 cSafeNewFile::Write(const void* buffer, u32 length)
{
    if (fd < 0)
        return 0;
    u32 done = 0;
    // write may take less than asked, so the rest is offered again. A result below length tells
    // the caller of a failure.
    while (done < length) {
        ssize_t n = write(fd, (const u8*)buffer + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += (u32)n;
    }
    return done;
}

bool cSafeNewFile::Seek(i64 position)
{
    return fd >= 0 && lseek(fd, (off_t)position, SEEK_SET) == (off_t)position;
}

bool cSafeNewFile::SeekFromEnd(i64 distance)
{
    // The distance counts back from the end: 10 on a file of 100 bytes gives position 90.
    return fd >= 0 && lseek(fd, (off_t)-distance, SEEK_END) >= 0;
}

bool cSafeNewFile::SetSize(i64 size)
{
    return fd >= 0 && ftruncate(fd, (off_t)size) == 0;
}

void cSafeNewFile::Close()
{
    // Closing without Keep or RenameTo deletes the file, even one that was committed.
    Discard();
}

cFileIOTarget* cSafeNewFile::Clone(bool)
{
    return 0;
}

bool cSafeNewFile::IsOpen()
{
    // False after Commit as well, which closes the file but still holds its folder.
    return fd >= 0;
}
