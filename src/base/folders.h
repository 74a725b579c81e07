// The program's places in the file system (home, temporary, menu-entry
// and configuration folders), making and removing folders, free space,
// and matching names against wildcard patterns. Paths are UTF-8; result
// paths replace the earlier text of their string.
#ifndef KV_BASE_FOLDERS_H
#define KV_BASE_FOLDERS_H

#include "buffers"

// The value of HOME; false, out untouched, when it is not set or empty.
bool GetHomeFolder(_guardchar<char>& out);
bool GetTempFolder(_guardchar<char>& out);
// "/usr/share/applications/"; true when it is a folder.
bool GetApplicationsFolder(_guardchar<char>& out);
// "%s/.%s" of the home folder and the name, made when missing.
bool GetUserConfigFolder(_guardchar<char>& out, const char* name);
// "/etc/vrkcfg/%s" of the name; it and its parent are made when missing.
bool GetSystemConfigFolder(_guardchar<char>& out, const char* name);
// The same path, made by nothing; false when "/etc" is no folder.
bool GetSystemConfigFolderPath(_guardchar<char>& out, const char* name);

// One folder with the new-folder mode; true also when the folder exists.
bool CreateFolder(const char* path);
// An empty folder; true also when nothing of that name exists.
bool RemoveFolder(const char* path);
bool IsFolderEmpty(const char* path);
bool GetDiskSpace(const char* path, u64& total, u64& available);
// As GetDiskSpace for the file system that holds path or, while path does
// not exist yet, its nearest existing ancestor; blockSize is that file
// system's block (0 when it gives none). False when none can be asked.
bool GetDiskSpaceNear(const char* path, u64& total, u64& available, u32& blockSize);
void NormalizePath(char* path);

// "?" matches one byte, "*" any run; case counts. A null or empty pattern
// matches every name, a null name none.
bool WildcardMatch(const char* name, const char* pattern);
// Patterns separated by ";"; true when any matches.
bool WildcardMatchList(const char* name, const char* list);

// The text without leading control bytes and blanks, "/" turned into "="
// and control bytes into blanks; answers the bytes copied.
i64 MakeSafeFileName(const char* text, char* out, i64 size);

#endif
