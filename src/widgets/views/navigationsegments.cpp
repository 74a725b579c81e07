/*
 * Cuts a path at its slashes into numbered segments, each holding its own name and the part of the
 * original text that ends with it.
 */
#include "navigationsegments.h"

namespace {

bool AddSegment(tNavigationSegments& out, i32 id, const char* name, u64 nameLen, const char* path, u64 pathLen)
{
    sNavigationSegment* s = out.FindOrInsert(id);
    if (!s)
        return false;
    s->name.AssignN(name, nameLen);
    s->path.AssignN(path, pathLen);
    return s->name.Get() && s->path.Get();
}

} // namespace

bool SplitNavigationPath(const char* path, bool rootSegment, tNavigationSegments& out)
{
    out.Clear();
    if (!path)
        return true;
    const char* p = path;
    i32 id = 1;
    if (*p == '/') {
        if (rootSegment && !AddSegment(out, 1, "/", 1, "/", 1))
            return false;
        id = 2;
        while (*p == '/')
            ++p;
    }
    while (*p) {
        const char* end = p;
        while (*end && *end != '/')
            ++end;
        // The path text is taken from the very start, so "/usr//lib" gives 2 {"usr", "/usr"} and 3
        // {"lib", "/usr//lib"}.
        if (!AddSegment(out, id++, p, (u64)(end - p), path, (u64)(end - path)))
            return false;
        p = end;
        while (*p == '/')
            ++p;
    }
    return true;
}
