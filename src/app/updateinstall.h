// Installing an offered update: the steps behind the update information
// form's Install. The installer named by the update server is saved to a
// file the user chooses, downloaded (again from the first byte when the
// user asks for a retry), unpacked into a private folder and started. The
// archive is unpacked and started only when it came over https, with
// accepted certificates, from the host and port of an https update check.
// The windows it needs (save dialog, questions, messages, the progress
// form) are asked for through cUpdateInstallHost, so that the steps run
// the same without them.
#ifndef KV_APP_UPDATEINSTALL_H
#define KV_APP_UPDATEINSTALL_H

#include "app/updatedownload.h"
#include "app/updateverb.h"

#include <sys/types.h>

// Entries of "zudo::updi".
enum {
    kUpdiCaption = 0,
    kUpdiTitle = 1,
    kUpdiNotesTitle = 2,
    kUpdiInstall = 3,
    kUpdiNotNow = 4,
    kUpdiSaveAs = 5,
    kUpdiAllFiles = 6,
    kUpdiCannotCreate = 7,
    kUpdiAskRetry = 8,
    kUpdiCannotStart = 9,
    kUpdiWebSite = 10,
    kUpdiBrowserDownload = 11,
    kUpdiAskOverwrite = 12,
    kUpdiDownloading = 13,
    kUpdiServerError = 14,
    kUpdiCannotWrite = 15,
    kUpdiTooLarge = 16,
};

// How an installation attempt ended.
enum {
    kUpdateInstallNotHandled = 0, // nothing done, or given up on the way
    kUpdateInstallFailed = 1,     // refused (the address or the archive), or starting failed (message 9)
    kUpdateInstallStarted = 2,    // the installer runs: the caller closes
};

class cUpdateInstallHost {
public:
    virtual ~cUpdateInstallHost() {}
    // The save dialog with the suggested name and the starting folder
    // (null when none is stored); false when cancelled.
    virtual bool ChooseSaveFile(const char* suggestedName, const char* folder, _guardchar<char>& path) = 0;
    // The questions of entries 12 and 8: true for Yes.
    virtual bool AskOverwrite() = 0;
    virtual bool AskRetry() = 0;
    // An error message: an entry of "zudo::updi", and, when given, the
    // reason as a second paragraph.
    virtual void ShowError(i32 text, const char* reason) = 0;
    // Runs one attempt (the progress form's job); its result. The default
    // runs it on the calling thread.
    virtual i32 RunDownload(cUpdateDownloader& downloader);
    // Starts the unpacked installer: the child's id, which
    // WaitForStartedInstaller waits for, 0 when it runs without a child to
    // wait for, -1 when it could not be started. The default starts it with
    // no arguments as the invoking user, without a shell.
    virtual pid_t StartInstaller(const char* path);
    // The folder that holds the unpacked updates.
    virtual const char* UnpackParent();
};

// The text after the download address's last "/" into name; false when
// the address holds no "/" (or nothing follows it).
bool SuggestedFileName(const char* address, _guardchar<char>& name);

// The Install steps for the description; one of kUpdateInstall...
// "installer/temp" of the program's configuration is the dialog's starting
// folder and keeps the folder of the chosen file. Folders earlier updates
// left are removed first.
i32 RunUpdateInstall(const sUpdateInfo& info, cUpdateInstallHost& host);

// The installer the last Install started runs from its unpacked folder:
// after the windows closed, the program waits for it to end and then
// removes that folder. Nothing happens when no installer was started.
void WaitForStartedInstaller();

#endif
