/*
 * Answers folder paths, creates and removes folders, reads free space and matches names against
 * patterns. The configuration folder calls join the path in a local string and hand its block over
 * with Adopt, then null the local pointer so that the block has one owner. Calls share no state of
 * their own, but several decide by errno, which has to be read before another system call can
 * change it.
 */
#include "folders.h"

#include "fileio.h"
#include "strutil.h"

#include <dirent.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

bool GetHomeFolder(_guardchar<char>& out)
{
    const char* home = getenv("HOME");
    if (!home || !*home)
        return false;
    out.Assign(home);
    // Assign leaves no text when memory runs out, so a null here means the copy failed.
    return out.Get() != 0;
}

bool GetTempFolder(_guardchar<char>& out)
{
    out.Assign("/tmp");
    return true;
}

bool GetApplicationsFolder(_guardchar<char>& out)
{
    out.Assign("/usr/share/applications/");
    return GetPathType(out.Get()) == kPathFolder;
}

bool GetUserConfigFolder(_guardchar<char>& out, const char* name)
{
    // out first serves to hold the home path, so a later failure leaves that path in it. With home
    // "/root" and name "app" the result is "/root/.app".
    if (!name || !GetHomeFolder(out))
        return false;
    _guardchar<char> folder;
    if (!JoinText(folder, out.Get(), "/.", name))
        return false;
    if (GetPathType(folder.Get()) != kPathFolder && !CreateFolder(folder.Get()))
        return false;
    out.Adopt(folder.text);
    folder.text = 0;
    return true;
}

bool GetSystemConfigFolder(_guardchar<char>& out, const char* name)
{
    if (!name || GetPathType("/etc") != kPathFolder)
        return false;
    // mkdir makes one level at a time, so the parent has to exist before the named folder is made.
    if (!CreateFolder("/etc/vrkcfg"))
        return false;
    _guardchar<char> folder;
    if (!JoinText(folder, "/etc/vrkcfg/", "", name) || !CreateFolder(folder.Get()))
        return false;
    out.Adopt(folder.text);
    folder.text = 0;
    return true;
}

bool GetSystemConfigFolderPath(_guardchar<char>& out, const char* name)
{
    if (!name || GetPathType("/etc") != kPathFolder)
        return false;
    _guardchar<char> folder;
    if (!JoinText(folder, "/etc/vrkcfg/", "", name))
        return false;
    out.Adopt(folder.text);
    folder.text = 0;
    return true;
}

bool CreateFolder(const char* path)
{
    if (!path)
        return false;
    if (mkdir(path, (mode_t)NewFolderMode()) == 0)
        return true;
    // EEXIST is also given when a file has that name, hence the check of the type. errno is tested
    // first, before GetPathType can overwrite it.
    return errno == EEXIST && GetPathType(path) == kPathFolder;
}

bool RemoveFolder(const char* path)
{
    if (!path)
        return false;
    if (rmdir(path) == 0)
        return true;
    struct stat st;
    // lstat does not follow links, so a dangling link still counts as existing and the answer is
    // false.
    return lstat(path, &st) != 0 && errno == ENOENT;
}

bool IsFolderEmpty(const char* path)
{
    if (!path)
        return false;
    DIR* dir = opendir(path);
    if (!dir)
        return false;
    bool empty = true;
    while (struct dirent* e = readdir(dir)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
            continue;
        struct stat st;
        // Flag 0 follows links, so an entry whose target is gone does not count as content.
        if (fstatat(dirfd(dir), e->d_name, &st, 0) != 0)
            continue;
        empty = false;
        break;
    }
    closedir(dir);
    return empty;
}

bool GetDiskSpace(const char* path, u64& total, u64& available)
{
    struct statvfs st;
    if (!path || statvfs(path, &st) != 0)
        return false;
    total = (u64)st.f_frsize * (u64)st.f_blocks;
    // f_bavail counts the blocks open to unprivileged users, which can be fewer than all free
    // blocks. Both counts are in units of f_frsize.
    available = (u64)st.f_frsize * (u64)st.f_bavail;
    return true;
}

bool GetDiskSpaceNear(const char* path, u64& total, u64& available, u32& blockSize)
{
    if (!path || !*path)
        return false;
    _guardchar<char> at;
    at.Assign(path);
    char* text = at.Get();
    if (!text)
        return false;
    // Each failed round moves to the parent: "/a/b" is followed by "/a" and then "/", while "a/b"
    // is followed by "a" and then ".". The loop ends because "/" and "." have no further step and
    // answer false.
    for (;;) {
        struct statvfs st;
        if (statvfs(text, &st) == 0) {
            total = (u64)st.f_frsize * (u64)st.f_blocks;
            available = (u64)st.f_frsize * (u64)st.f_bavail;
            const unsigned long block = st.f_frsize ? st.f_frsize : st.f_bsize;
            // A block size above 2 GiB is reported as 0, the same as an unknown one.
            blockSize = block <= 0x80000000ul ? (u32)block : 0;
            return true;
        }
        // Only a missing component justifies trying the parent; other errors, such as denied
        // access, end the search.
        if (errno != ENOENT && errno != ENOTDIR)
            return false;
        char* slash = strrchr(text, '/');
        // The test slash > text keeps the leading "/" of an absolute path from being erased.
        while (slash && slash > text && slash[1] == 0) {
            // A trailing slash: the name before it is the last component.
            *slash = 0;
            slash = strrchr(text, '/');
        }
        if (!slash) {
            // A relative name with no folder part lies in the working folder.
            if (!strcmp(text, "."))
                return false;
            // text has at least one character here, so its block has room for "." and the
            // terminator.
            text[0] = '.';
            text[1] = 0;
            continue;
        }
        if (slash == text) {
            if (!text[1])
                return false;
            // Cuts "/name" down to "/", keeping the slash so that the root itself is asked next.
            text[1] = 0;
            continue;
        }
        *slash = 0;
    }
}

void NormalizePath(char*) {}

namespace {

// Matches name against the pattern bytes [pattern, patternEnd). Greedy,
// backing up to the last "*" only: never exponential, however many stars.
bool MatchPattern(const char* name, const char* pattern, const char* patternEnd)
{
    const char* star = 0;
    const char* resume = 0;
    while (*name) {
        // The star test comes before the literal comparison, or a "*" in the name would use up the
        // pattern's star as an ordinary byte.
        if (pattern < patternEnd && *pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (pattern < patternEnd && (*pattern == '?' || *pattern == *name)) {
            ++pattern;
            ++name;
        } else if (star) {
            // The last star takes one more byte and matching restarts behind it. For "abcbd" and
            // "a*bd", the first "b" matches but "c" is not "d"; the star then grows to cover "bc",
            // and "bd" matches.
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up, so what is left of the pattern may consist of stars only, each matching
    // an empty run.
    while (pattern < patternEnd && *pattern == '*')
        ++pattern;
    return pattern == patternEnd;
}

} // namespace

bool WildcardMatch(const char* name, const char* pattern)
{
    if (!name)
        return false;
    if (!pattern || !*pattern)
        return true;
    return MatchPattern(name, pattern, pattern + strlen(pattern));
}

bool WildcardMatchList(const char* name, const char* list)
{
    if (!list || !*list)
        return true;
    if (!name)
        return false;
    for (const char* p = list; *p;) {
        const char* end = strchr(p, ';');
        if (!end)
            end = p + strlen(p);
        // An empty pattern between two ";" matches every name.
        if (end == p || MatchPattern(name, p, end))
            return true;
        if (!*end)
            break;
        // A ";" at the very end leaves p on the terminator and the loop stops, so "a;" does not
        // gain an empty pattern that matches everything, whereas ";a" does.
        p = end + 1;
    }
    return false;
}

i64 MakeSafeFileName(const char* text, char* out, i64 size)
{
    if (!out || size < 1)
        return 0;
    i64 n = 0;
    if (text) {
        while ((*text >= 0x01 && *text <= 0x1F) || *text == ' ')
            ++text;
        // Stops at size - 1 bytes to leave room for the terminator. The text " a/b", a tab and "c"
        // becomes "a=b c".
        for (; *text && n < size - 1; ++text) {
            char c = *text;
            if (c == '/')
                c = '=';
            else if (c >= 0x01 && c <= 0x1F)
                c = ' ';
            out[n++] = c;
        }
    }
    out[n] = 0;
    return n;
}
