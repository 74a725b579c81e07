/*
 * Works on the text of names alone and never looks at the disk.
 */
#include "filechoosenames.h"

#include <string.h>

bool AddFilterExtension(const char* name, const char* ext, _guardchar<char>& out)
{
    if (!name)
        return false;
    const char* dot = strrchr(name, '.');
    // The last dot of the whole text counts: in "/a.b/c" the comparison sees "b/c", so "txt" gives
    // "/a.b/c.txt".
    if (!ext || !*ext || (dot && !strcmp(dot + 1, ext))) {
        out.Assign(name);
        return out.Get() != 0;
    }
    // Sized to the texts, so that a long path is never cut.
    size_t n = strlen(name), e = strlen(ext);
    char* block = GuardAllocUnits<char>((u64)n + 1 + e + 1);
    if (!block)
        return false;
    memcpy(block, name, n);
    block[n] = '.';
    memcpy(block + n + 1, ext, e + 1);
    out.Adopt(block);
    return true;
}

bool IsNewFolderNameAllowed(const char* name)
{
    if (!name || !*name || strchr(name, '/'))
        return false;
    return strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}
