// sInstallContext: one installation in progress. It begins with the
// package read from the file and goes on with the install state shared by
// the install verb, the wizard, its pages and the install job.
#ifndef KV_APP_INSTALLCONTEXT_H
#define KV_APP_INSTALLCONTEXT_H

#include "package/softpackage.h"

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
    // The menu-entry files this installation wrote.
    sStrList menuEntriesWritten;

    sInstallContext()
        : installStatus(0), packageOffset(0), installedVersion(kNoVersion), packageVersion(kNoVersion), installSize(0)
    {
    }
    sInstallContext(const sInstallContext&) = delete;
    sInstallContext& operator=(const sInstallContext&) = delete;
};

#endif
