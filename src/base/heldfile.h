// Files held while they are written: a writer locks its private file
// (flock, whole file) from its creation until it is renamed into place or
// removed, so that another process can tell a file in the making from one
// that a writer which died left behind.
#ifndef KV_BASE_HELDFILE_H
#define KV_BASE_HELDFILE_H

#include "types.h"

// The descriptor and the path name the same file (the path's last
// component not followed when it is a link).
bool IsFileAtPath(int fd, const char* path);
// Takes the lock without waiting; false when another holder has it.
bool HoldFile(int fd);
// Deletes the regular file at the path when nobody holds it (and, with
// ownOnly, when it belongs to the effective user); true when it went.
bool DeleteUnheldFile(const char* path, bool ownOnly);

#endif
