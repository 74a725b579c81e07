// Uninstalling a recorded package, and the helpers the install road shares
// with it: deleting a file with the folders it leaves empty, and the
// look-ups of a previously installed product. The job bodies run without
// windows; a host answers their questions.
#ifndef KV_APP_UNINSTALL_H
#define KV_APP_UNINSTALL_H

#include "base/lists.h"
#include "package/softpackage.h"

// Uninstall statuses.
enum {
    kUninstRemoved = 0,
    kUninstNoLanguage = 1,
    kUninstNotInstalled = 2,
    kUninstCannotStart = 3,
    kUninstFailed = 4,
    kUninstRegistrationOnly = 5,
    kUninstCancelled = 6,
    // The files that could be removed are gone, others are left: they are
    // named in the context's left list and the record stays.
    kUninstFilesLeft = 7,
};

struct sUninstallContext {
    _guardchar<char> displayCodename;
    _guardchar<char> keyCodename;
    sPkgLanguageList languages;
    // Recorded files and menu entries that exist as regular files where a
    // record may name them.
    sStrList files;
    sStrList shortcuts;
    // Recorded files found only under their backup name, moved aside by
    // an uninstall that did not end.
    sStrList aside;
    // What stays on disk: recorded paths refused (outside the folder, links,
    // special objects) and files that could not be deleted.
    sStrList left;
};

class cUninstallHost {
public:
    // The language to use among the context's; 13 or more: none chosen.
    virtual u32 AskLanguage(sUninstallContext& context, u32 preselected) = 0;
    // A yes-or-no question of the uninstall table; true for Yes.
    virtual bool Confirm(u32 stringIndex) = 0;
    // A file cannot be moved aside; true to try again, false to give up.
    virtual bool AskRelease(const char* path) = 0;
    virtual ~cUninstallHost() {}
};

// The uninstall job's body; answers a status above.
i32 RunUninstallBody(sUninstallContext& context, cUninstallHost& host);

// Deletes a regular file and then every folder it leaves empty, walking up
// no further than stopFolder, which stays. Only a normal absolute path
// strictly inside stopFolder, reached without links, is touched; the
// folders go also when the file was gone already. True when the file no
// longer exists.
bool DeleteFileAndEmptyParents(const char* path, const char* stopFolder);
// Removes the folders above path that are empty, walking up no further
// than stopFolder (path itself need not exist any more).
void RemoveEmptyParents(const char* path, const char* stopFolder);
// Deletes a file a package installed: inside the installation folder with
// the folders it leaves empty (DeleteFileAndEmptyParents); a file outside
// it, under a folder the package named as text, alone, since the folders
// around it (/usr/share/pixmaps) are not the package's. Only a regular
// file at a normal absolute path, reached without links, is touched. True
// when the file no longer exists.
bool DeleteInstalledFile(const char* path, const char* installFolder);

// A recorded menu entry is only touched inside the applications folder
// and when named "vrk-*.desktop".
bool IsRecordedMenuEntryPath(const char* path);
// The applications folder in normal form.
bool GetNormalApplicationsFolder(_guardchar<char>& out);

bool GetProductName(const char* codename, _guardchar<char>& name);
// The installed product's major version and the command that uninstalls
// it, "\"MANAGER\" uninstall \"CODENAME\"".
bool GetProductUninstallCommand(const char* codename, u32& majorVersion, _guardchar<char>& command);

// Whether a command line is the one this manager records for a product,
// with the installed manager a root-owned file that group and others
// cannot write: then codename receives the product's codename.
bool ParseManagerUninstallCommand(const char* command, _guardchar<char>& codename);

// Reports the steps of removing deprecated products.
class cRemovalStepsHost {
public:
    virtual void SetStep(i32 index) = 0;
    virtual bool OnProgress(double percent) = 0;
    virtual ~cRemovalStepsHost() {}
};
// Runs the uninstall of every ticked product (selected set) of the list,
// in order; a product removed (status 0) leaves the list, another keeps
// its result (-1 when its command is not one this manager runs or could
// not be started). Answers 0.
i32 RunDeprecatedRemoval(sStrPairList& products, cRemovalStepsHost& host);

#endif
