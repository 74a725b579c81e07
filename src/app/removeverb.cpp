/*
 * Decides whether the manager may be removed and then deletes its menu entry and program file.
 * RunRemoveBody sets the language, looks for recorded packages, asks the host, and only then
 * deletes anything. The path helpers normalise a path first and act on regular files only.
 */
#include "removeverb.h"

#include "app/applang.h"
#include "app/installrecord.h"
#include "app/managerplaces.h"
#include "app/programconfig.h"
#include "app/safefiles.h"
#include "app/uninstall.h"
#include "base/fileio.h"

#include <string.h>
#include <unistd.h>

namespace {

bool StopAtNamed(const char* name, void* user)
{
    // One named child is enough, so returning false ends the enumeration.
    if (name && *name) {
        *(bool*)user = true;
        return false;
    }
    return true;
}

} // namespace

bool GetInstalledManagerPath(_guardchar<char>& out)
{
    out.Assign(KV_INSTALLED_MANAGER_PATH);
    return out.Get() != 0;
}

bool GetOwnProgramFile(_guardchar<char>& out)
{
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return false;
    // readlink writes no terminating zero; one byte of the buffer was held back for it.
    path[n] = 0;
    out.Assign(path);
    return out.Get() != 0;
}

bool DeleteIfRegularFile(const char* path)
{
    _guardchar<char> normal;
    if (!path || !NormaliseAbsolute(path, normal))
        return false;
    const u32 kind = GetPathTypeNoFollow(normal.Get());
    if (kind == kPathMissing)
        return true;
    return kind == kPathFile && DeleteRegularNoFollow(normal.Get());
}

i32 RunRemoveBody(const char* fallbackPath, cRemoveHost& host)
{
    const char* managerPath = GetManagerPlaces().managerPath.Get();
    cUXAppFullConfig* config = GetProgramConfig();
    if (config) {
        i64 language = 0;
        // The range is checked before the cast, so 65536 or -1 falls to the default language.
        // Without a stored value the language is left as it is.
        if (config->GetInt64(KV_LANG_CURRENT_KEY, language) &&
            (language < 0 || language > 0xFFFF || !SetAppLanguage((u32)language)))
            SetAppLanguage(GetAppDefaultLanguage());
        bool found = false;
        config->EnumChildren(KV_RECORD_ROOT, StopAtNamed, &found);
        if (found)
            return kRemovePackagesRecorded;
    }
    // Declining here leaves everything untouched, since the deletions all come later.
    if (!host.Confirm(2))
        return kRemoveDeclined;
    _guardchar<char> shortcut, applications;
    // The stored path is deleted only if it passes the menu entry check, and the applications
    // folder bounds the removal of emptied parents.
    if (config && config->GetString(KV_INSTALLER_SHORTCUT_KEY, shortcut) && shortcut.Get() &&
        IsRecordedMenuEntryPath(shortcut.Get()) && GetNormalApplicationsFolder(applications))
        DeleteFileAndEmptyParents(shortcut.Get(), applications.Get());
    _guardchar<char> manager;
    if (!managerPath || !NormaliseAbsolute(managerPath, manager))
        return kRemoveNotAFile;
    switch (GetPathTypeNoFollow(manager.Get())) {
    case kPathFile:
        if (DeleteRegularNoFollow(manager.Get()))
            return kRemoveDone;
        DeleteIfRegularFile(manager.Get());
        return kRemoveFallback;
    case kPathMissing:
        if (fallbackPath && *fallbackPath)
            DeleteIfRegularFile(fallbackPath);
        return kRemoveFallback;
    default:
        return kRemoveNotAFile;
    }
}
