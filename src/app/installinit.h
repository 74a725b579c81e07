// The install initialisation: opens the package, settles the installation
// language, compares the package with a previous installation of the same
// codename and collects the deprecated products it replaces. The body runs
// without windows; a host answers the one question it asks (the language).
#ifndef KV_APP_INSTALLINIT_H
#define KV_APP_INSTALLINIT_H

#include "app/installcontext.h"

// Results of the initialisation (and of the target-folder check, which
// uses 7 to 11).
enum {
    kInitOk = 0,
    kInitNoPackage = 1, // not found or not opened
    kInitDamaged = 2,   // unreadable, or no codename, version, language or files
    kInitCancelled = 3, // the language choice was cancelled
    kInitNewerInstalled = 4,
    kInitFolderMissing = 5, // the recorded installation folder is missing
    kInitRecordDamaged = 6,
    kInitCannotRead = 7,    // an existing file cannot be read
    kInitCannotWrite = 8,   // an existing file cannot be written
    kInitInTheWay = 9,      // a link or a non-file object is in the way
    kInitForeignFile = 10,  // a different file is already at a target path
    kInitCannotCreate = 11, // a target path cannot be created
    kInitNothingToDo = 12,
    kInitTooLarge = 13, // the package does not fit in this program's memory
    kInitResultCount = 14,
};

// The unit in which install sizes are counted where the file system that
// will hold the files gives no block size of its own.
const u32 kInstallBlockSize = 65536;

// The room the package's files take in folder (which need not exist yet):
// each file rounded up to the block of the file system that will hold it,
// kInstallBlockSize where that is not known (also for a null folder).
u64 GetInstallSizeFor(sSoftPackage& package, const char* folder);

class cInstallInitHost {
public:
    // The language of the installation among the context's languages,
    // preselected given; 13 or more for none (cancelled).
    virtual u32 AskLanguage(sInstallContext& context, u32 preselected) = 0;
    virtual ~cInstallInitHost() {}
};

// The body of the initialisation; answers a result above and leaves the
// failing path in the context.
u32 RunInstallInitialisation(sInstallContext& context, cInstallInitHost* host);

// Whether a file that does not exist could be created: 0 yes, 1 no
// existing ancestor (or the path is empty or exists), 2 the nearest
// existing ancestor is no folder (a link counts as none), 3 that folder is
// not writable.
// memo, when given, keeps the answer for the last missing folder asked
// about: the targets of one folder share it, and are not walked up again.
struct sCreatableMemo {
    _guardchar<char> folder;
    u32 answer = 0;
};
u32 CheckCreatable(const char* path, sCreatableMemo* memo = 0);

// Makes the folder the package's installation folder (the string "pgm" of
// the default language), rebuilds the context's file list and checks every
// target: 0 when all can be installed, else 7 to 11 with the failing path.
// A folder that is not absolute, or a target outside it, is 11.
u32 CheckTargetFolder(sInstallContext& context, const char* folder);

// The folder an installation proposes when no previous one gives it:
// "/usr/lib/%s" of the package string "folder".
bool ProposedInstallFolder(sInstallContext& context, _guardchar<char>& out);

// The installation folder in force: "pgm" normalised; false when it is
// not set or not absolute.
bool GetInstallFolder(sInstallContext& context, _guardchar<char>& out);

// An entry the initialisation found unchanged is not written again.
inline bool IsEntryUnchanged(const sPkgFileEntry* e)
{
    return e->othersDigit == 255;
}

#endif
