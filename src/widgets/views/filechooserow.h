// What the file chooser's list shows for one entry of a folder listing:
// whether it gets a row at all (hidden entries, the filter pattern), and
// the texts and sort keys of its Type, Size and Date cells. The keys are
// plain numbers kept in the cells, so sorting never reads the listing.
#ifndef KV_WIDGETS_VIEWS_FILECHOOSEROW_H
#define KV_WIDGETS_VIEWS_FILECHOOSEROW_H

#include "base/dirlisting.h"

enum {
    kFileChooseIconFolder = 1,
    kFileChooseIconFile = 2,
    kFileChooseHiddenColour = 0x808080,
};

struct sFileChooseRow {
    const char* typeText; // "File" or "File folder"
    i32 iconId;           // kFileChooseIcon*
    u64 typeKey;          // 1 folders and places, 2 files
    u64 sizeKey;          // the size in bytes
    u64 dateKey;          // year << 48 | month << 40 ... | second << 8
    char sizeText[32];    // "N KB" for files, empty otherwise
    char dateText[32];    // "DD.MM.YYYY hh:mm:ss", empty without a year
    u8 grey;              // a hidden entry, shown in kFileChooseHiddenColour
};

// The sort key of a modification time, in the order of its fields.
u64 FileChooseDateKey(const sDateTime& t);

// Fills row for the entry; false when the entry gets no row: a hidden
// one unless showHidden, a regular file that pattern (a ";" list of
// wildcards, null for none) does not match, or a kind the list never shows.
bool DescribeFileChooseEntry(const sDirEntry& entry, const char* pattern, bool showHidden, sFileChooseRow& row);

#endif
