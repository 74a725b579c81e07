#include "updateinstall.h"

#include "app/installrecord.h"
#include "app/programconfig.h"
#include "app/updatecheck.h"
#include "app/updateunpack.h"
#include "base/desktopopen.h"
#include "base/fileio.h"
#include "base/folders.h"

#include <string.h>
#include <sys/stat.h>

i32 cUpdateInstallHost::RunDownload(cUpdateDownloader& downloader)
{
    return downloader.Run();
}

pid_t cUpdateInstallHost::StartInstaller(const char* path)
{
    if (!path)
        return -1;
    char* argv[] = {(char*)path, 0};
    const pid_t pid = RunProgramArgv(argv, kRunAsInvokingUser, 0);
    return pid > 0 ? pid : -1;
}

const char* cUpdateInstallHost::UnpackParent()
{
    return KV_UNPACK_PARENT;
}

bool SuggestedFileName(const char* address, _guardchar<char>& name)
{
    name.Free();
    const char* slash = address ? strrchr(address, '/') : 0;
    if (!slash)
        return false;
    name.Assign(slash + 1);
    return true;
}

namespace {

// The installer started last and the folder it runs from.
struct sStartedInstaller {
    pid_t pid;
    _guardchar<char> folder;
    _guardchar<char> parent;
    sStartedInstaller() : pid(0) {}
};
sStartedInstaller gStarted;

// The record of the folder goes with the folder it names.
void ForgetUnpackedKey(const char* folder)
{
    if (cUXAppFullConfig* config = GetProgramConfig()) {
        _guardchar<char> recorded;
        // DeleteKey answers true only when both trees held the key.
        if (config->GetString(KV_INSTALLER_UNPACKED_KEY, recorded) && recorded.Get() &&
            !strcmp(recorded.Get(), folder)) {
            config->DeleteKey(KV_INSTALLER_UNPACKED_KEY);
            config->Save();
        }
    }
}

// Anything at the path, a dangling symbolic link included.
bool PathTaken(const char* path)
{
    struct stat st;
    return GetPathType(path) != kPathMissing || lstat(path, &st) == 0;
}

void RememberFolder(const char* path)
{
    const char* slash = strrchr(path, '/');
    cUXAppFullConfig* config = GetProgramConfig();
    if (!slash || !config)
        return;
    // The root folder is kept as "/", not as an empty text.
    const i64 length = slash == path ? 1 : (i64)(slash - path);
    if (config->SetString(KV_INSTALLER_TEMP_KEY, path, length))
        config->Save();
}

} // namespace

i32 RunUpdateInstall(const sUpdateInfo& info, cUpdateInstallHost& host)
{
    _guardchar<char> suggested;
    if (!SuggestedFileName(info.download.Get(), suggested))
        return kUpdateInstallNotHandled;
    // Scheme, host and port are checked before anything is saved or
    // downloaded.
    _guardchar<char> checkAddress;
    GetUpdateCheckAddress(checkAddress);
    if (const char* reason = UntrustedDownloadReason(checkAddress.Get(), info.download.Get())) {
        host.ShowError(kUpdiCannotStart, reason);
        return kUpdateInstallFailed;
    }
    // An installer an earlier update started has had its run: its folder
    // goes now, before the dialog could offer a place inside it.
    if (cUXAppFullConfig* config = GetProgramConfig()) {
        _guardchar<char> previous;
        if (config->GetString(KV_INSTALLER_UNPACKED_KEY, previous) && previous.Get() && *previous.Get()) {
            RemovePreviousUnpackFolder(previous.Get(), host.UnpackParent());
            config->DeleteKey(KV_INSTALLER_UNPACKED_KEY);
            config->Save();
        }
    }

    _guardchar<char> folder;
    if (cUXAppFullConfig* config = GetProgramConfig())
        config->GetString(KV_INSTALLER_TEMP_KEY, folder);
    _guardchar<char> path;
    if (!host.ChooseSaveFile(suggested.Get() ? suggested.Get() : "", folder.Get() && *folder.Get() ? folder.Get() : 0,
                             path) ||
        !path.Get() || !*path.Get())
        return kUpdateInstallNotHandled;
    RememberFolder(path.Get());
    if (PathTaken(path.Get()) && !host.AskOverwrite())
        return kUpdateInstallNotHandled;

    cFileIO file;
    if (!file.Create(path.Get(), kFileReadWrite)) {
        host.ShowError(kUpdiCannotCreate, 0);
        return kUpdateInstallNotHandled;
    }
    // The download is bounded by the setting and by the free space of the
    // file's folder (asked once the file is there and empty).
    const u64 limit = GetDownloadLimit();
    u64 room = ~(u64)0;
    {
        _guardchar<char> dir;
        const char* slash = strrchr(path.Get(), '/');
        dir.AssignN(path.Get(), slash ? (u64)(slash == path.Get() ? 1 : slash - path.Get()) : 0);
        u64 total = 0, available = 0;
        if (GetDiskSpace(slash ? dir.Get() : ".", total, available))
            room = available;
    }
    bool certificateAccepted = false;
    for (;;) {
        cUpdateDownloader downloader(&file, info.download.Get());
        downloader.SetLimits(limit, room);
        const i32 result = host.RunDownload(downloader);
        if (result == kDownloadComplete) {
            certificateAccepted = downloader.CertificateAccepted();
            break;
        }
        if (result == kDownloadCut) {
            if (!host.AskRetry())
                return kUpdateInstallNotHandled;
            // The next attempt writes from the first byte: the file holds
            // only what that attempt brought.
            if (!cUpdateDownloader::EmptyTarget(&file)) {
                host.ShowError(kUpdiCannotWrite, 0);
                return kUpdateInstallNotHandled;
            }
            continue;
        }
        if (result == kDownloadStatus) {
            host.ShowError(kUpdiServerError, 0);
        } else if (result == kDownloadWrite || result == kDownloadNoSpace || result == kDownloadTooLarge) {
            // Nothing of a download that cannot be whole stays behind.
            file.Close();
            FileDelete(path.Get());
            host.ShowError(result == kDownloadTooLarge ? kUpdiTooLarge : kUpdiCannotWrite, 0);
        }
        return kUpdateInstallNotHandled;
    }
    file.Close();

    // A refused archive goes: nothing that may not be run stays behind to
    // be started by hand.
    if (!certificateAccepted) {
        FileDelete(path.Get());
        host.ShowError(kUpdiCannotStart, "the server's certificate was not accepted");
        return kUpdateInstallFailed;
    }
    sTarMemberList members;
    _guardchar<char> unpacked, installer;
    sRefusal why;
    if (!UnpackUpdate(path.Get(), members, unpacked, installer, why, host.UnpackParent())) {
        FileDelete(path.Get());
        host.ShowError(kUpdiCannotStart, why.Text());
        return kUpdateInstallFailed;
    }
    // The folder stays while the installer runs; it goes when the installer
    // ended (WaitForStartedInstaller), or, when this program did not see
    // that end, with the next update.
    const pid_t pid = host.StartInstaller(installer.Get());
    if (pid < 0) {
        RemoveFolderTree(unpacked.Get());
        host.ShowError(kUpdiCannotStart, "the installer could not be started");
        return kUpdateInstallFailed;
    }
    if (cUXAppFullConfig* config = GetProgramConfig())
        if (config->SetString(KV_INSTALLER_UNPACKED_KEY, unpacked.Get(), -1))
            config->Save();
    if (pid > 0) {
        gStarted.pid = pid;
        gStarted.folder.Assign(unpacked.Get());
        gStarted.parent.Assign(host.UnpackParent());
    }
    return kUpdateInstallStarted;
}

void WaitForStartedInstaller()
{
    if (gStarted.pid <= 0)
        return;
    WaitForProgram(gStarted.pid, -1);
    gStarted.pid = 0;
    if (gStarted.folder.Get() && RemovePreviousUnpackFolder(gStarted.folder.Get(), gStarted.parent.Get()))
        ForgetUnpackedKey(gStarted.folder.Get());
    gStarted.folder.Free();
    gStarted.parent.Free();
}
