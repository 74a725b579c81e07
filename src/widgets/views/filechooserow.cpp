/*
 * Turns one directory entry into display texts and integer sort keys, or rejects it; on false the
 * row may be partly written and must not be used.
 */
#include "filechooserow.h"

#include "base/folders.h"
#include "base/strutil.h"

u64 FileChooseDateKey(const sDateTime& t)
{
    // Larger units sit in higher bits, so comparing integers compares times: 31 January stays
    // below 1 February because the month outweighs the day.
    return (u64)t.year << 48 | (u64)t.month << 40 | (u64)t.day << 32 | (u64)t.hour << 24 | (u64)t.minute << 16 |
           (u64)t.second << 8;
}

bool DescribeFileChooseEntry(const sDirEntry& entry, const char* pattern, bool showHidden, sFileChooseRow& row)
{
    if (entry.hidden && !showHidden)
        return false;
    row.sizeText[0] = 0;
    row.dateText[0] = 0;
    if (entry.kind == kPathFile) {
        if (pattern && !WildcardMatchList(entry.name.Get() ? entry.name.Get() : "", pattern))
            return false;
        row.typeText = "File";
        row.iconId = kFileChooseIconFile;
        row.typeKey = 2;
        // Rounded down: 1023 bytes read "0 KB", while sizeKey keeps 1023 for sorting.
        StrPrintf(row.sizeText, sizeof row.sizeText, "%lld KB", (long long)(entry.size / 1024));
    } else if (entry.kind == kPathFolder || entry.kind == kDirEntryPlace) {
        row.typeText = "File folder";
        row.iconId = kFileChooseIconFolder;
        row.typeKey = 1;
    } else {
        return false;
    }
    row.sizeKey = entry.size;
    row.dateKey = FileChooseDateKey(entry.modified);
    const sDateTime& t = entry.modified;
    if (t.year)
        StrPrintf(row.dateText, sizeof row.dateText, "%02d.%02d.%04d %02d:%02d:%02d", t.day, t.month, t.year, t.hour,
                  t.minute, t.second);
    row.grey = entry.hidden ? 1 : 0;
    return true;
}
