// sInstallContext: one installation in progress. It begins with the
// package read from the file and goes on with the install state shared by
// the install verb, the wizard, its pages and the install job.
#ifndef KV_APP_INSTALLCONTEXT_H
#define KV_APP_INSTALLCONTEXT_H

#include "base/avltree.h"
#include "package/softpackage.h"

// A file recorded for a previous installation that exists: its path, the
// SHA-256 of its content as found, and whether the new package still
// holds that path.
struct sPrevFile {
    _guardchar<char> path;
    u8 digest[kPkgDigestSize];
    u8 stillHeld;
};
struct sPrevFileTag : sAvlTag<sPrevFile> {};
typedef _avltree<cPackedKey, sPrevFileTag> tPrevFileTree;
// A menu-entry file recorded for a previous installation that exists; the
// path is emptied once this installation wrote the same entry again.
struct sPrevMenuTag : sAvlTag<_guardchar<char>> {};
typedef _avltree<cPackedKey, sPrevMenuTag> tPrevMenuTree;

// The depth budget of both trees.
const u32 kPrevTreeBudget = 2048;

// "No version": an installed or package version not known.
const u64 kNoVersion = ~(u64)0;

struct sInstallContext {
    sSoftPackage package;
    _guardchar<char> programPath;
    _guardchar<char> packagePath;
    _guardchar<char> codename;
    // A second copy of the codename; every record key is built from it.
    _guardchar<char> recordName;
    // The path the last failure names (empty when it names none).
    _guardchar<char> failingPath;
    u32 installStatus;
    u32 packageOffset;
    u64 installedVersion;
    u64 packageVersion;
    u64 installSize;
    sPkgLanguageList languages;
    // Installed products the package declares deprecated: name, uninstall
    // command, ticked, removal result.
    sStrPairList deprecated;
    // The package's files for the running architecture.
    sPkgFileEntryList files;
    tPrevFileTree previousFiles;
    tPrevMenuTree previousMenuEntries;
    // The menu-entry files this installation wrote.
    sStrList menuEntriesWritten;

    sInstallContext()
        : installStatus(0), packageOffset(0), installedVersion(kNoVersion), packageVersion(kNoVersion), installSize(0),
          previousFiles(kPrevTreeBudget), previousMenuEntries(kPrevTreeBudget)
    {
    }
    sInstallContext(const sInstallContext&) = delete;
    sInstallContext& operator=(const sInstallContext&) = delete;
};

#endif
