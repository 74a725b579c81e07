/*
 * Uses an flock on the open descriptor to tell files still being written from abandoned ones, and
 * deletes the latter.
 */
#include "heldfile.h"

#include "stoppoint.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

bool IsFileAtPath(int fd, const char* path)
{
    struct stat held, now;
    return path && fstat(fd, &held) == 0 && lstat(path, &now) == 0 && now.st_dev == held.st_dev &&
           now.st_ino == held.st_ino;
}

bool HoldFile(int fd)
{
    return flock(fd, LOCK_EX | LOCK_NB) == 0;
}

bool DeleteUnheldFile(const char* path, bool ownOnly)
{
    if (!path)
        return false;
    // O_NONBLOCK keeps the open from waiting on a FIFO.
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool gone = false;
    // Identity is checked after locking, since the path may have been renamed or replaced since
    // the open.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (!ownOnly || st.st_uid == geteuid()) && HoldFile(fd) &&
        IsFileAtPath(fd, path)) {
        PassStopPoint(kStopUnlink, path);
        gone = unlink(path) == 0;
    }
    close(fd);
    return gone;
}
