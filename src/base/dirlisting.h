// cDirListing: the entries of one folder in the order the system gives
// them, numbered 0, 1, 2 ..., or the places a file chooser offers (home
// folder, file system and mounted volumes).
#ifndef KV_BASE_DIRLISTING_H
#define KV_BASE_DIRLISTING_H

#include "avltree.h"
#include "datetime.h"
#include "fileio.h"

class cJob;

// Kind code of a place in a listing of places.
enum { kDirEntryPlace = 9 };

struct sDirEntry {
    _guardchar<char> name;  // the name in its folder; a place's full path
    _guardchar<char> label; // a place's text to show; empty otherwise
    u64 size;
    u32 kind; // the codes of GetPathType, or kDirEntryPlace
    u8 hidden;
    sDateTime modified; // local
};

class cDirListing {
public:
    struct N41d : sAvlTag<sDirEntry> {};
    typedef _avltree<i32, N41d> tEntries;

    _guardchar<char> folder;
    tEntries entries;

    cDirListing() : entries(512) {}

    void Clear();
    // With filter set only regular files and folders are listed; without
    // it every entry, a link that leads nowhere as kPathMissing.
    bool List(const char* folder, bool filter);
    // As List, run on a worker: checks the job's stop request before each
    // entry and, once it is set, ends with false, keeping the entries so far.
    bool List(const char* folder, bool filter, const cJob& job);
    // Every entry's name and hidden flag only, nothing looked up beyond the
    // folder itself (size, kind and date stay 0): for walks that look at
    // each entry themselves.
    bool ListNames(const char* folder);
    i32 GetCount() const;
    const sDirEntry* GetEntry(i32 index) const;
    bool GetEntryPath(i32 index, _guardchar<char>& out) const;
    bool GetEntryInfo(i32 index, sFileInfo& info) const;

    // Adds an entry under the next index; null when memory cannot be had.
    sDirEntry* Add();

private:
    bool ListEntries(const char* folder, bool filter, const cJob* job, bool namesOnly = false);
};

// The labels GetFileChooserPlaces gives the home folder and the file
// system (the choosers show them translated).
extern const char kPlaceLabelHome[];
extern const char kPlaceLabelFileSystem[];

bool GetFileChooserPlaces(cDirListing& listing);

#endif
