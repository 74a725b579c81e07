/*
 * Reads one folder into a tree of entries keyed by their position, or fills the same tree with
 * places for a file chooser. The listing calls go through ListEntries, which empties the tree,
 * remembers the folder and appends through Add in the order readdir gives. GetEntryPath later
 * joins that remembered folder to an entry's name, so folder and entries belong together.
 * GetFileChooserPlaces frees the folder instead, because its names are already full paths.
 */
#include "dirlisting.h"

#include "job.h"
#include "strutil.h"

#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

void cDirListing::Clear()
{
    entries.Clear();
}

// The count serves as the next free key: with keys 0, 1 and 2 present it is 3, and in an empty
// tree 0.
sDirEntry* cDirListing::Add()
{
    return entries.FindOrInsert(GetCount());
}

bool cDirListing::List(const char* path, bool filter)
{
    return ListEntries(path, filter, 0);
}

bool cDirListing::List(const char* path, bool filter, const cJob& job)
{
    return ListEntries(path, filter, &job);
}

bool cDirListing::ListNames(const char* path)
{
    return ListEntries(path, false, 0, true);
}

bool cDirListing::ListEntries(const char* path, bool filter, const cJob* job, bool namesOnly)
{
    Clear();
    if (GetPathType(path) != kPathFolder)
        return false;
    folder.Assign(path);
    DIR* dir = opendir(path);
    if (!dir)
        return false;
    char full[4096];
    bool stopped = false;
    for (;;) {
        if (job && job->IsStopRequested()) {
            stopped = true;
            break;
        }
        struct dirent* e = readdir(dir);
        if (!e)
            break;
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
            continue;
        if (namesOnly) {
            sDirEntry* entry = Add();
            if (!entry)
                break;
            entry->name.Assign(e->d_name);
            entry->hidden = e->d_name[0] == '.';
            continue;
        }
        int n = StrPrintf(full, sizeof full, "%s/%s", path, e->d_name);
        // A path that does not fit is left out, since a cut one could name another file; 4095
        // characters are the longest that fit.
        if (n < 0 || n >= (int)sizeof full)
            continue;
        struct stat st;
        // Unfiltered, a link that leads nowhere is listed too, as missing.
        bool dangling = false;
        // stat follows links, so size, kind and date are those of the target; for a dangling link
        // lstat gives the size and date of the link itself.
        if (stat(full, &st) != 0) {
            if (filter || lstat(full, &st) != 0)
                continue;
            dangling = true;
        }
        if (filter && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
            continue;
        sDirEntry* entry = Add();
        if (!entry)
            break;
        entry->name.Assign(e->d_name);
        entry->size = (u64)st.st_size;
        entry->kind = dangling ? (u32)kPathMissing : PathTypeOfMode((u32)st.st_mode);
        entry->hidden = e->d_name[0] == '.';
        UnixToLocalDateTime((i64)st.st_mtime, entry->modified);
    }
    closedir(dir);
    return !stopped;
}

i32 cDirListing::GetCount() const
{
    // Add leaves no gaps in the keys, so the highest key plus one is the count, without a walk.
    tEntries::Node* last = entries.Last();
    return last ? last->key + 1 : 0;
}

const sDirEntry* cDirListing::GetEntry(i32 index) const
{
    return entries.Find(index);
}

bool cDirListing::GetEntryPath(i32 index, _guardchar<char>& out) const
{
    const sDirEntry* e = GetEntry(index);
    if (!e || !e->name.Get())
        return false;
    const char* f = folder.Get();
    // Without a folder, as in a listing of places, the name is the whole path.
    if (!f || !*f) {
        out.Assign(e->name.Get());
        return out.Get() != 0;
    }
    // The 2 extra units hold a separator and the terminator: "/home" and "a.txt" need 5 + 5 + 2 =
    // 12.
    u64 fl = strlen(f), nl = strlen(e->name.Get());
    bool slash = f[fl - 1] == '/' || f[fl - 1] == '\\';
    char* block = GuardAllocUnits<char>(fl + nl + 2);
    if (!block)
        return false;
    StrPrintf(block, (i64)(fl + nl + 2), "%s%s%s", f, slash ? "" : "/", e->name.Get());
    out.Adopt(block);
    return true;
}

bool cDirListing::GetEntryInfo(i32 index, sFileInfo& info) const
{
    _guardchar<char> p;
    return GetEntryPath(index, p) && GetFileInfo(p.Get(), info);
}

namespace {

// Identifies the file system holding a path: the device of its root.
bool FileSystemId(const char* path, u64& id)
{
    struct statvfs vfs;
    struct stat st;
    if (statvfs(path, &vfs) != 0 || stat(path, &st) != 0)
        return false;
    id = (u64)st.st_dev;
    return true;
}

void AddPlace(cDirListing& listing, const char* path, const char* label)
{
    if (sDirEntry* e = listing.Add()) {
        e->name.Assign(path);
        e->label.Assign(label);
        e->kind = kDirEntryPlace;
    }
}

} // namespace

const char kPlaceLabelHome[] = "Home folder";
const char kPlaceLabelFileSystem[] = "File system";

bool GetFileChooserPlaces(cDirListing& listing)
{
    listing.Clear();
    listing.folder.Free();
    const char* home = getenv("HOME");
    if (home && *home)
        AddPlace(listing, home, kPlaceLabelHome);
    AddPlace(listing, "/", kPlaceLabelFileSystem);

    struct N41e : sAvlTag<u8> {};
    _avltree<u64, N41e> seen(1024);
    u64 id;
    // Without a usable /media the places added so far are a complete answer.
    if (GetPathType("/media") != kPathFolder || !FileSystemId("/media", id))
        return true;
    // Starting with the device of /media itself keeps its ordinary folders out: if /media is on
    // device 5, a subfolder also on 5 is skipped, while one on 9 is a mounted volume and is added
    // once.
    seen.FindOrInsert(id);
    cDirListing media;
    media.List("/media", true);
    char path[300];
    for (cDirListing::tEntries::Node* n = media.entries.First(); n; n = cDirListing::tEntries::Next(n)) {
        const sDirEntry& e = n->value;
        if (e.kind != kPathFolder)
            continue;
        int len = StrPrintf(path, sizeof path, "%s/%s/", "/media", e.name.Get());
        if (len < 0 || len >= (int)sizeof path)
            continue;
        if (!FileSystemId(path, id) || seen.Find(id))
            continue;
        seen.FindOrInsert(id);
        AddPlace(listing, path, e.name.Get());
    }
    return true;
}
