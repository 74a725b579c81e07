#include "uninstall.h"

#include "app/applang.h"
#include "app/installrecord.h"
#include "app/jobjournal.h"
#include "app/managerplaces.h"
#include "app/producthooks.h"
#include "app/programconfig.h"
#include "app/removeverb.h"
#include "app/safefiles.h"
#include "base/byteorder.h"
#include "base/desktopopen.h"
#include "base/fileio.h"
#include "base/folders.h"
#include "base/strutil.h"

#include <errno.h>
#include <new>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

bool Key(const char* codename, const char* sub, long long n, _guardchar<char>& out)
{
    char text[600];
    int got = n < 0 ? StrPrintf(text, sizeof text, KV_RECORD_PREFIX "%s/%s", codename, sub)
                    : StrPrintf(text, sizeof text, KV_RECORD_PREFIX "%s/%s%lld", codename, sub, n);
    if (got <= 0 || got >= (int)sizeof text)
        return false;
    out.Assign(text);
    return out.Get() != 0;
}

void AddPath(sStrList& list, const char* path)
{
    sStrListItem* item = list.Append(new (std::nothrow) sStrListItem());
    if (item)
        item->text.Assign(path);
}

bool Backup(const char* path, _guardchar<char>& out)
{
    return JoinText(out, path, ".bkp");
}

// Reads the recorded paths of one kind; keeps the regular files a record
// may name and notes in left the existing ones it may not. A file outside
// the installation folder is the package's when the record is the system
// store's, or inside the user's home folder.
void ReadRecorded(cApplicationConfig& tree, sUninstallContext& context, const char* countKey, const char* itemKey,
                  const char* folder, bool menu, sStrList& out, bool systemRecord)
{
    _guardchar<char> home;
    GetHomeFolder(home);
    _guardchar<char> key;
    i64 count = 0;
    if (!Key(context.keyCodename.Get(), countKey, -1, key) || !tree.GetInt64(key.Get(), count))
        return;
    for (long long n = 0; n < count; ++n) {
        _guardchar<char> path;
        if (!Key(context.keyCodename.Get(), itemKey, n, key) || !tree.GetString(key.Get(), path) || !path.Get() ||
            !*path.Get())
            continue;
        const bool confined = menu ? IsRecordedMenuEntryPath(path.Get())
                                   : folder && IsRecordedPackagePath(path.Get(), folder, systemRecord, home.Get());
        if (confined) {
            u32 kind = GetPathTypeNoFollow(path.Get());
            _guardchar<char> bkp;
            if (kind == kPathFile)
                AddPath(out, path.Get());
            else if (kind != kPathMissing)
                AddPath(context.left, path.Get());
            else if (!menu && Backup(path.Get(), bkp) && GetPathTypeNoFollow(bkp.Get()) == kPathFile)
                // Moved aside by an uninstall that did not end: still the
                // package's.
                AddPath(context.aside, path.Get());
            continue;
        }
        // Left alone: looked at without following a link, only to say
        // whether something stays there.
        struct stat st;
        if (lstat(path.Get(), &st) == 0)
            AddPath(context.left, path.Get());
    }
}

i32 UnrecordedRoad(sUninstallContext& context, cUninstallHost& host)
{
    u8 record[kProductRecordSize];
    _guardchar<char> command;
    i32 scope = 0;
    if (!QueryProductRecord(context.displayCodename.Get(), record, &command, 0, 0)) {
        scope = 1;
        if (!QueryProductRecord(context.displayCodename.Get(), record, &command, 0, 1))
            return kUninstNotInstalled;
    }
    if (command.Get() && *command.Get()) {
        // Another manager's own uninstall of the same package is not run
        // again; any other command is outside text and is not run either.
        _guardchar<char> codename;
        if (ParseManagerUninstallCommand(command.Get(), codename) &&
            !strcmp(codename.Get(), context.keyCodename.Get())) {
            NotifyProductRemoved(context.keyCodename.Get(), scope);
            return kUninstRegistrationOnly;
        }
        return kUninstCannotStart;
    }
    if (LoadLE32(record) == 0 && LoadLE32(record + 4) == 0)
        return kUninstNotInstalled;
    if (!host.Confirm(2))
        return kUninstCancelled;
    if (!NotifyProductRemoved(context.keyCodename.Get(), 0))
        NotifyProductRemoved(context.keyCodename.Get(), 1);
    return kUninstRemoved;
}

} // namespace

bool GetNormalApplicationsFolder(_guardchar<char>& out)
{
    out.Assign(GetManagerPlaces().applicationsFolder.Get());
    return out.Get() != 0;
}

bool IsRecordedMenuEntryPath(const char* path)
{
    _guardchar<char> folder;
    if (!path || !GetNormalApplicationsFolder(folder) || !IsInsideFolder(path, folder.Get()))
        return false;
    const char* name = path + strlen(folder.Get()) + 1;
    const u64 n = strlen(name);
    return !strchr(name, '/') && n > 12 && !strncmp(name, "vrk-", 4) && !strcmp(name + n - 8, ".desktop");
}

bool DeleteFileAndEmptyParents(const char* path, const char* stopFolder)
{
    _guardchar<char> stop;
    if (!path || !stopFolder || !NormaliseAbsolute(stopFolder, stop) || !IsInsideFolder(path, stop.Get()))
        return false;
    // Its folders go too when it leaves them empty, also when the file was
    // gone already (deleted by a job that did not end).
    if (!DeleteRegularNoFollow(path))
        return false;
    RemoveEmptyParents(path, stop.Get());
    return true;
}

void RemoveEmptyParents(const char* path, const char* stopFolder)
{
    _guardchar<char> stop;
    if (!path || !stopFolder || !NormaliseAbsolute(stopFolder, stop) || !IsInsideFolder(path, stop.Get()))
        return;
    _guardchar<char> folder;
    folder.Assign(path);
    for (;;) {
        char* text = folder.Get();
        char* slash = text ? strrchr(text, '/') : 0;
        if (!slash)
            return;
        *slash = 0;
        // (Only a folder reached without links is looked into: a link or a
        // file there is not empty.)
        if (!IsInsideFolder(text, stop.Get()) || !IsFolderEmptyNoFollow(text))
            return;
        RemoveFolderNoFollow(text);
    }
}

bool DeleteInstalledFile(const char* path, const char* installFolder)
{
    _guardchar<char> folder;
    if (installFolder && NormaliseAbsolute(installFolder, folder) && IsInsideFolder(path, folder.Get()))
        return DeleteFileAndEmptyParents(path, folder.Get());
    if (!IsNormalisedAbsolute(path))
        return false;
    const u32 kind = GetPathTypeNoFollow(path);
    if (kind == kPathMissing)
        return true;
    return kind == kPathFile && DeleteRegularNoFollow(path);
}

bool GetProductName(const char* codename, _guardchar<char>& name)
{
    if (!codename || !*codename)
        return false;
    cApplicationConfig* tree = OpenInstallRecord(codename);
    _guardchar<char> key;
    if (tree && Key(codename, "name", -1, key) && tree->GetString(key.Get(), name))
        return true;
    u8 record[kProductRecordSize];
    return QueryProductRecord(codename, record, &name, 0, 0) || QueryProductRecord(codename, record, &name, 0, 1);
}

bool GetProductUninstallCommand(const char* codename, u32& majorVersion, _guardchar<char>& command)
{
    if (!codename || !*codename)
        return false;
    cUXAppFullConfig* config = GetProgramConfig();
    cApplicationConfig* tree = OpenInstallRecord(codename);
    _guardchar<char> key, manager;
    i64 version = 0;
    if (config && tree && Key(codename, "ver", -1, key) && tree->GetInt64(key.Get(), version) &&
        config->GetString(KV_INSTALLER_APP_KEY, manager) && manager.Get() && GetPathType(manager.Get()) == kPathFile) {
        _guardchar<char> a, b;
        if (!JoinText(a, "\"", manager.Get(), "\" uninstall \"") || !JoinText(command, a.Get(), codename, "\""))
            return false;
        majorVersion = (u32)((u64)version >> 48);
        return true;
    }
    u8 record[kProductRecordSize];
    bool known = QueryProductRecord(codename, record, &command, 0, 0) ||
                 QueryProductRecord(codename, record, &command, 0, 1);
    if (known)
        majorVersion = LoadLE32(record);
    return known;
}

bool ParseManagerUninstallCommand(const char* command, _guardchar<char>& codename)
{
    codename.Free();
    _guardchar<char> manager;
    manager.Assign(GetManagerPlaces().managerPath.Get());
    if (!command || !manager.Get() || command[0] != '"')
        return false;
    const u64 n = strlen(manager.Get());
    const char* p = command + 1;
    if (strncmp(p, manager.Get(), n) || strncmp(p + n, "\" uninstall \"", 13))
        return false;
    p += n + 13;
    const char* end = strchr(p, '"');
    if (!end || end[1])
        return false;
    codename.AssignN(p, (u64)(end - p));
    if (!codename.Get() || !IsPlainPkgName(codename.Get())) {
        codename.Free();
        return false;
    }
    // The manager is run as root: only a root-owned file that group and
    // others cannot write, reached without a link.
    struct stat st;
    if (lstat(manager.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0 || (st.st_mode & 022)) {
        codename.Free();
        return false;
    }
    return true;
}

i32 RunUninstallBody(sUninstallContext& context, cUninstallHost& host)
{
    const char* codename = context.keyCodename.Get();
    if (!codename || !*codename)
        return kUninstNotInstalled;
    cUXAppFullConfig* config = GetProgramConfig();
    _guardchar<char> prefix;
    const bool plain = MakeRecordPrefix(codename, prefix);
    // The files of one folder share its walk: the folders on the way stay
    // open while the job runs, each still reached without links.
    cFolderWalkScope walks;
    // A job of this codename that died is finished or rolled back first.
    context.left.Clear();
    int recovered = kRecoveryNone;
    u32 deadKind = 0;
    if (plain && config) {
        _guardchar<char> failing;
        recovered = cJobJournal::Recover(*config, codename, failing, &deadKind);
        if (recovered == kRecoveryBusy || recovered == kRecoveryFailed) {
            AddPath(context.left, failing.Get());
            return kUninstFilesLeft;
        }
    }
    cApplicationConfig* tree = plain && config ? OpenInstallRecord(*config, codename) : 0;

    // The language: the recorded one when it can be switched to, else one
    // of those the application offers.
    i64 language = GetAppDefaultLanguage();
    _guardchar<char> key;
    bool stored = tree && Key(codename, "lang", -1, key) && tree->GetInt64(key.Get(), language);
    if (!stored || language < 0 || language >= kPkgMaxLanguage || !SetAppLanguage((u32)language)) {
        context.languages.Clear();
        u32 count = 0, only = 0;
        for (u32 id = 0; id < kPkgMaxLanguage; ++id) {
            if (!IsAppLanguageOffered(id))
                continue;
            sPkgLanguageNode* node = context.languages.Append(new (std::nothrow) sPkgLanguageNode());
            if (node)
                node->language = id;
            only = id;
            ++count;
        }
        if (!count)
            return kUninstNoLanguage;
        if (count == 1) {
            SetAppLanguage(only);
        } else {
            u32 preselected = language >= 0 && language < kPkgMaxLanguage ? (u32)language : GetAppDefaultLanguage();
            SetAppLanguage(preselected);
            u32 chosen = host.AskLanguage(context, preselected);
            if (chosen >= kPkgMaxLanguage)
                return kUninstCancelled;
            SetAppLanguage(chosen);
        }
    }

    if (!tree) {
        // This uninstall was the one that had died: it is done now.
        if (recovered == kRecoveryFinished && deadKind == kJournalUninstall)
            return kUninstRemoved;
        return UnrecordedRoad(context, host);
    }

    _guardchar<char> recordedFolder, folder;
    if (Key(codename, "path", -1, key) && tree->GetString(key.Get(), recordedFolder) && recordedFolder.Get())
        NormaliseAbsolute(recordedFolder.Get(), folder);
    context.files.Clear();
    context.shortcuts.Clear();
    context.aside.Clear();
    const bool systemRecord = tree == &config->systemStore;
    ReadRecorded(*tree, context, "files", "file", folder.Get(), false, context.files, systemRecord);
    ReadRecorded(*tree, context, "shortc", "shortc", 0, true, context.shortcuts, systemRecord);

    if (!host.Confirm(3))
        return kUninstCancelled;

    // The journal, in the folder of the store that holds the record, names
    // every file before the first one moves, so that a killed uninstall is
    // rolled back or finished by the next run.
    cJobJournal journal;
    journal.kind = kJournalUninstall;
    journal.codename.Assign(codename);
    if (folder.Get())
        journal.folder.Assign(folder.Get());
    bool planned = journal.codename.Get() != 0;
    sStrList* removed[] = {&context.files, &context.aside};
    for (sStrList* list : removed)
        for (sStrListItem* f = list->first; f; f = f->next)
            planned = journal.Add(kJournalRemoved, f->text.Get()) && planned;
    for (sStrListItem* m = context.shortcuts.first; m; m = m->next)
        planned = journal.Add(kJournalMenuRemoved, m->text.Get()) && planned;
    if (!planned)
        return kUninstCancelled;
    const bool inUserTree = tree == &config->userStore;
    journal.Write(*config, kJournalPrepared, inUserTree);

    // Every file is moved aside first, so that a file that cannot be moved
    // leaves the installation whole.
    for (sStrListItem* f = context.files.first; f; f = f->next) {
        _guardchar<char> backup;
        if (!Backup(f->text.Get(), backup)) {
            journal.Remove();
            return kUninstCancelled;
        }
        while (!RenameNoFollow(f->text.Get(), backup.Get())) {
            if (host.AskRelease(f->text.Get()))
                continue;
            _guardchar<char> failing;
            journal.state = kJournalPrepared;
            if (journal.RollBack(failing))
                journal.Remove();
            return kUninstCancelled;
        }
    }
    if (journal.IsWritten())
        journal.Write(*config, kJournalCommitted, inUserTree);
    journal.state = kJournalCommitted;
    // The backups, the menu entries and the folder go; the record goes
    // only when nothing it names is left.
    _guardchar<char> failing;
    journal.Finish(config, failing, 0, &context.left);
    journal.Remove();
    return context.left.first ? kUninstFilesLeft : kUninstRemoved;
}

i32 RunDeprecatedRemoval(sStrPairList& products, cRemovalStepsHost& host)
{
    i32 index = 0;
    sStrPairListItem* previous = 0;
    sStrPairListItem* node = products.first;
    while (node) {
        host.SetStep(index++);
        sStrPairListItem* next = node->next;
        if (!node->selected) {
            previous = node;
            node = next;
            continue;
        }
        _guardchar<char> codename, manager;
        pid_t pid = -1;
        manager.Assign(GetManagerPlaces().managerPath.Get());
        if (ParseManagerUninstallCommand(node->second.Get(), codename) && manager.Get()) {
            char* argv[] = {manager.Get(), (char*)"uninstall", codename.Get(), 0};
            pid = RunProgramArgv(argv, 0, 0);
        }
        if (pid <= 0) {
            node->word = (u32)-1;
            previous = node;
            node = next;
            continue;
        }
        int status = 0;
        pid_t got;
        do {
            got = waitpid(pid, &status, 0);
        } while (got < 0 && errno == EINTR);
        i32 result = got == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        node->word = (u32)result;
        host.OnProgress(100);
        if (result == 0) {
            if (previous)
                previous->next = next;
            else
                products.first = next;
            if (products.last == node)
                products.last = previous;
            delete node;
        } else {
            previous = node;
        }
        node = next;
    }
    return 0;
}
