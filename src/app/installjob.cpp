#include "installjob.h"

#include "app/appicons.h"
#include "app/commandblock.h"
#include "app/installinit.h"
#include "app/installrecord.h"
#include "app/jobjournal.h"
#include "app/producthooks.h"
#include "app/programconfig.h"
#include "app/removeverb.h"
#include "app/safefiles.h"
#include "app/uninstall.h"
#include "app/version.h"
#include "app/versionprobe.h"
#include "base/fileio.h"
#include "base/job.h"
#include "base/ownptr.h"
#include "base/strutil.h"
#include "gui/lang/stringtable.h"
#include "net/crypto/sha2.h"
#include "package/desktopentry.h"
#include "package/installer.h"

#include <new>
#include <string.h>
#include <sys/stat.h>

namespace {

const char kStepTable[] = "zudo::instp";
const u32 kManagerEntryName = 5;
const char kManagerCategories[] = "PackageManager;System;Settings;";

bool Changed(const sPkgFileEntry* e)
{
    return !IsEntryUnchanged(e);
}

bool Suffixed(const sPkgFileEntry* e, const char* suffix, _guardchar<char>& out)
{
    return JoinText(out, e->path.Get(), suffix);
}

struct sJobState {
    sInstallContext& context;
    cInstallJobHost& host;
    explicit sJobState(sInstallContext& c, cInstallJobHost& h) : context(c), host(h) {}
};

i32 Stop(sInstallContext& context, u32 status)
{
    context.installStatus = status;
    return 1;
}

// Phase 1: what an interrupted earlier run left behind.
u32 Repair(sInstallContext& context)
{
    for (sPkgFileEntry* e = context.files.first; e; e = e->next) {
        _guardchar<char> tmp, bkp;
        if (!Suffixed(e, ".tmp", tmp) || !Suffixed(e, ".bkp", bkp))
            return kInstRepairFailed;
        u32 kind = GetPathTypeNoFollow(tmp.Get());
        if (kind == kPathFile) {
            if (!DeleteRegularNoFollow(tmp.Get()) && Changed(e))
                return kInstRepairFailed;
        } else if (kind != kPathMissing) {
            return kInstInTheWay;
        }
        kind = GetPathTypeNoFollow(bkp.Get());
        // The target matters only beside a backup.
        const u32 target = kind == kPathMissing ? (u32)kPathMissing : GetPathTypeNoFollow(e->path.Get());
        if (kind == kPathFile) {
            if (!Changed(e)) {
                DeleteRegularNoFollow(bkp.Get());
                continue;
            }
            // The backup is the file as it was before the killed run: it
            // goes back in one rename over whatever that run put there.
            if (target != kPathMissing && target != kPathFile)
                return kInstRepairFailed;
            if (!RenameNoFollow(bkp.Get(), e->path.Get()))
                return kInstRepairFailed;
        } else if (kind != kPathMissing && target != kPathMissing) {
            return kInstInTheWay;
        }
    }
    return kInstOk;
}

// Phase 2: one changed entry into its "%s.tmp", hashed as it is written.
u32 Unpack(sJobState& s, sPkgFileEntry* e, u8* buffer)
{
    _guardchar<char> tmp;
    if (!Suffixed(e, ".tmp", tmp))
        return kInstCreateFailed;
    _ownptr<cFileIOTarget> data(s.context.package.OpenBlob(e->blob));
    cSafeNewFile file;
    const int made = file.Create(tmp.Get(), true);
    if (made == cSafeNewFile::kFolderInTheWay || made == cSafeNewFile::kFolderFailed)
        return made == cSafeNewFile::kFolderInTheWay ? kInstInTheWay : kInstFolderFailed;
    if (!data)
        return kInstNoData;
    if (made != cSafeNewFile::kCreated)
        return kInstCreateFailed;
    u32 result = kInstOk;
    const i64 size = data->GetSize();
    sSHA256Ctx ctx;
    SHA256Init(&ctx);
    i64 done = 0;
    if (size < 0)
        result = kInstReadFailed;
    while (result == kInstOk && done < size) {
        const u32 piece = size - done < kInstallCopyPiece ? (u32)(size - done) : kInstallCopyPiece;
        if (!data->ReadExact(buffer, piece)) {
            result = kInstReadFailed;
            break;
        }
        SHA256Update(&ctx, buffer, piece);
        if (file.Write(buffer, piece) != piece) {
            result = kInstWriteFailed;
            break;
        }
        done += piece;
        if (!s.host.OnProgress((double)done * 100.0 / (double)size))
            result = kInstAborted;
    }
    data.Reset();
    if (result == kInstOk) {
        u8 digest[kPkgDigestSize];
        SHA256Final(&ctx, digest);
        if (memcmp(digest, e->digest, sizeof digest))
            result = kInstReadFailed;
    }
    // Synced with the others before any is renamed into place.
    if (result == kInstOk && !file.Commit(PackageFileMode(e->ownerDigit, e->groupDigit, e->othersDigit), true))
        result = kInstWriteFailed;
    if (result == kInstOk)
        file.Keep();
    return result;
}

// Phase 3: every target that is replaced becomes "%s.bkp".
u32 BackUp(sJobState& s)
{
    for (sPkgFileEntry* e = s.context.files.first; e; e = e->next) {
        if (!Changed(e))
            continue;
        const u32 kind = GetPathTypeNoFollow(e->path.Get());
        if (kind == kPathMissing)
            continue;
        if (kind != kPathFile)
            return kInstInTheWay;
        _guardchar<char> bkp;
        if (!Suffixed(e, ".bkp", bkp))
            return kInstGaveUp;
        while (!RenameNoFollow(e->path.Get(), bkp.Get())) {
            if (GetPathTypeNoFollow(e->path.Get()) != kPathFile)
                return kInstInTheWay;
            if (!s.host.AskRelease(e->path.Get()))
                return kInstGaveUp;
        }
    }
    return kInstOk;
}

// Phase 4: the new files into place.
u32 Apply(sJobState& s)
{
    for (sPkgFileEntry* e = s.context.files.first; e; e = e->next) {
        if (!Changed(e))
            continue;
        _guardchar<char> tmp;
        if (!Suffixed(e, ".tmp", tmp) || !RenameNoFollow(tmp.Get(), e->path.Get()))
            return kInstApplyFailed;
    }
    return kInstOk;
}

// Writes a new file safely under "%s.tmp" and renames it over path.
bool WriteSafely(const char* path, const void* data, u64 size, u32 mode)
{
    _guardchar<char> tmp;
    cSafeNewFile file;
    if (!JoinText(tmp, path, ".tmp") || file.Create(tmp.Get(), true) != cSafeNewFile::kCreated)
        return false;
    const u8* p = (const u8*)data;
    while (size) {
        const u32 piece = size < kInstallCopyPiece ? (u32)size : kInstallCopyPiece;
        if (file.Write(p, piece) != piece)
            return false;
        p += piece;
        size -= piece;
    }
    return file.Commit(mode) && file.RenameTo(path);
}

// The file a menu entry of the name is written to, in normal form.
bool MenuEntryPath(const char* name, _guardchar<char>& out)
{
    _guardchar<char> folder, path;
    out.Free();
    if (!name || !*name || !GetNormalApplicationsFolder(folder) || !DesktopEntryFileName(folder.Get(), name, path) ||
        !NormaliseAbsolute(path.Get(), out) || !IsRecordedMenuEntryPath(out.Get())) {
        out.Free();
        return false;
    }
    return true;
}

bool WriteMenuEntry(_guardchar<char>& outPath, const char* name, const char* categories, const char* command,
                    const char* icon, const char* comment, u8 privileged, const char* arguments)
{
    _guardchar<char> text;
    if (!command || !*command || !MenuEntryPath(name, outPath) ||
        !DesktopEntryText(text, command, categories ? categories : "", name, icon, comment, privileged, arguments))
        return false;
    return WriteSafely(outPath.Get(), text.Get(), strlen(text.Get()), 0644);
}

// The name of the manager's own menu entry ("zudo::instp" string 5).
const char* ManagerEntryName()
{
    const sStringArray* table = GetUIStringStore().FindTable(kStepTable);
    return table ? table->Get(kManagerEntryName) : 0;
}

void AddWritten(sInstallContext& context, const char* path)
{
    sStrListItem* item = context.menuEntriesWritten.Append(new (std::nothrow) sStrListItem());
    if (item)
        item->text.Assign(path);
}

// Phase 5: the package's menu entries. The old ones that are not written
// again go once the job is committed.
void MenuEntries(sInstallContext& context)
{
    sPkgMenuEntryList entries;
    context.package.ListMenuEntries(entries);
    const char* group = context.package.GetString(kPkgKeyGroup);
    for (sPkgMenuEntry* m = entries.first; m; m = m->next) {
        _guardchar<char> path;
        if (!WriteMenuEntry(path, m->name.Get(), group, m->command.Get(), m->icon.Get(), m->comment.Get(),
                            m->privileged, m->arguments.Get()))
            continue;
        _guardchar<char>* previous = context.previousMenuEntries.Find(cPackedKey(path.Get()));
        if (previous)
            previous->Free();
        AddWritten(context, path.Get());
    }
}

// The program copied as the manager is the build the installer file
// carries: when that file's script names the build's digest, the running
// program must have it (a program started otherwise, with a bare package,
// is copied as it is).
bool SourceIsTheInstallersBuild(sInstallContext& context, const char* source)
{
    if (!context.packageOffset || !context.packagePath.Get())
        return true;
    u8 wanted[kInstallerDigestSize], have[kInstallerDigestSize];
    i32 found;
    {
        cFileIO installer;
        if (!installer.OpenRegular(context.packagePath.Get()))
            return false;
        found = ReadInstallerBuildDigest(&installer, context.packageOffset, Is64BitBuild(), wanted);
    }
    if (found == kBuildDigestNone)
        return true;
    cFileIO program;
    return found == kBuildDigestFound && program.OpenRegular(source) && HashEmbeddedBuild(&program, have) &&
           !memcmp(wanted, have, sizeof have);
}

// Phase 7: the manager itself, replaced by renaming the new copy over the
// old one, so that there is never a moment without one.
void InstallManager(sInstallContext& context, cInstallJobHost& host, const sManagerPlaces& places,
                    _guardchar<char>& shortcut)
{
    const char* manager = places.managerPath.Get();
    if (!manager || !IsNormalisedAbsolute(manager))
        return;
    const u32 kind = GetPathTypeNoFollow(manager);
    bool copy = false;
    if (kind == kPathFile) {
        const u64 installed = ProbeInstalledManagerVersion(manager);
        copy = installed == kNoVersion || installed < GetProgramVersion();
    } else {
        copy = kind == kPathMissing;
    }
    const char* source = places.sourcePath.Get();
    if (copy && source && *source && !SourceIsTheInstallersBuild(context, source))
        copy = false;
    if (copy && source && *source) {
        u32 iconSize = 0;
        const u8* icon = GetManagerIconPng(iconSize);
        if (icon && places.iconPath.Get())
            WriteSafely(places.iconPath.Get(), icon, iconSize, 0644);
        _guardchar<char> tmp;
        cSafeNewFile file;
        if (JoinText(tmp, manager, ".tmp") && file.Create(tmp.Get(), true) == cSafeNewFile::kCreated &&
            WriteCleanCopyOf(GetCommandBlock(), source, &file) && file.Commit(0755)) {
            while (!file.RenameTo(manager)) {
                if (!host.AskRelease(manager))
                    break;
            }
        }
        // An unrenamed copy is deleted with the file object.
    }
    if (GetPathTypeNoFollow(manager) == kPathMissing)
        return;
    cUXAppFullConfig* config = GetProgramConfig();
    _guardchar<char> old, applications;
    if (config && config->GetString(KV_INSTALLER_SHORTCUT_KEY, old) && old.Get() && *old.Get() &&
        IsRecordedMenuEntryPath(old.Get()) && GetNormalApplicationsFolder(applications))
        DeleteFileAndEmptyParents(old.Get(), applications.Get());
    const char* name = ManagerEntryName();
    if (name && *name)
        WriteMenuEntry(shortcut, name, kManagerCategories, manager, places.iconPath.Get(), 0, 0, 0);
}

// What the journal holds once the files are in place: the menu entries
// written, the old ones that go, and the record.
bool CommitPlan(sInstallContext& context, const char* manager, const char* shortcut, cJobJournal& journal)
{
    sJournalEntryList kept;
    while (sJournalEntry* e = journal.entries.first) {
        journal.entries.first = e->next;
        if (e->tag == kJournalMenuEntry || e->tag == kJournalMenuRemoved) {
            delete e;
        } else {
            e->next = 0;
            kept.Append(e);
        }
    }
    journal.entries.first = kept.first;
    journal.entries.last = kept.last;
    kept.first = kept.last = 0;
    bool ok = true;
    for (sStrListItem* m = context.menuEntriesWritten.first; m; m = m->next)
        ok = journal.Add(kJournalMenuEntry, m->text.Get()) && ok;
    for (tPrevMenuTree::Node* n = context.previousMenuEntries.First(); n; n = tPrevMenuTree::Next(n))
        if (n->value.Get())
            ok = journal.Add(kJournalMenuRemoved, n->value.Get()) && ok;
    journal.record.values.Clear();
    return CaptureInstallRecord(context, manager, shortcut, journal.record) && ok;
}

} // namespace

u32 CountChangedEntries(sInstallContext& context)
{
    u32 n = 0;
    for (sPkgFileEntry* e = context.files.first; e; e = e->next)
        n += Changed(e) ? 1 : 0;
    return n;
}

bool GetInstallStepText(sInstallContext& context, u32 step, _guardchar<char>& out)
{
    out.Free();
    const u32 n = CountChangedEntries(context);
    const sStringArray* table = GetUIStringStore().FindTable(kStepTable);
    if (step > n + 3)
        return false;
    const char* text = 0;
    if (step == 0)
        text = table ? table->Get(0) : 0;
    else if (step <= n)
        text = table ? table->Get(1) : 0;
    else
        text = table ? table->Get(step - n + 1) : 0;
    if (!text) {
        out.Assign("");
        return out.Get() != 0;
    }
    if (step == 0 || step > n) {
        out.Assign(text);
        return out.Get() != 0;
    }
    u32 i = 0;
    sPkgFileEntry* e = context.files.first;
    for (; e; e = e->next) {
        if (Changed(e) && ++i == step)
            break;
    }
    if (!e) {
        out.Assign(text);
        return out.Get() != 0;
    }
    return FormatOneText(out, text, e->path.Get());
}

bool GetUnpackStepText(const char* path, _guardchar<char>& out)
{
    out.Free();
    const sStringArray* table = GetUIStringStore().FindTable(kStepTable);
    const char* text = table ? table->Get(1) : 0;
    if (!text) {
        out.Assign("");
        return out.Get() != 0;
    }
    return FormatOneText(out, text, path ? path : "");
}

bool PlanInstallJournal(sInstallContext& context, const char* folder, cJobJournal& journal)
{
    const sManagerPlaces& places = GetManagerPlaces();
    journal.entries.Clear();
    journal.record.values.Clear();
    journal.kind = context.installedVersion == kNoVersion ? kJournalInstall : kJournalUpdate;
    journal.state = kJournalPrepared;
    journal.installedVersion = context.installedVersion;
    journal.packageVersion = context.packageVersion;
    journal.codename.Assign(context.recordName.Get());
    journal.folder.Assign(folder);
    bool ok = journal.codename.Get() && journal.folder.Get();
    for (sPkgFileEntry* e = context.files.first; e && ok; e = e->next) {
        if (!Changed(e))
            continue;
        const bool there = GetPathTypeNoFollow(e->path.Get()) != kPathMissing;
        ok = journal.Add(there ? kJournalReplaced : kJournalNew, e->path.Get()) &&
             journal.AddFoldersToMake(e->path.Get());
    }
    for (tPrevFileTree::Node* p = context.previousFiles.First(); p && ok; p = tPrevFileTree::Next(p))
        if (!p->value.stillHeld && p->value.path.Get())
            ok = journal.Add(kJournalRemoved, p->value.path.Get());
    // The menu entries it will write, and those the installed version has.
    sPkgMenuEntryList menu;
    context.package.ListMenuEntries(menu);
    for (sPkgMenuEntry* m = menu.first; m && ok; m = m->next) {
        _guardchar<char> path;
        if (MenuEntryPath(m->name.Get(), path))
            ok = journal.Add(kJournalMenuEntry, path.Get());
    }
    for (tPrevMenuTree::Node* n = context.previousMenuEntries.First(); n && ok; n = tPrevMenuTree::Next(n))
        if (n->value.Get())
            ok = journal.Add(kJournalMenuRemoved, n->value.Get());
    // The manager's files are written under "%s.tmp" too.
    _guardchar<char> entry;
    const char* own[] = {places.managerPath.Get(), places.iconPath.Get(),
                         MenuEntryPath(ManagerEntryName(), entry) ? entry.Get() : 0};
    for (const char* p : own) {
        _guardchar<char> tmp;
        if (ok && p && IsNormalisedAbsolute(p))
            ok = JoinText(tmp, p, ".tmp") && journal.Add(kJournalTemporary, tmp.Get());
    }
    return ok;
}

i32 RunInstallJobBody(sInstallContext& context, cInstallJobHost& host)
{
    const sManagerPlaces& places = GetManagerPlaces();
    sJobState s(context, host);
    const u32 changed = CountChangedEntries(context);
    // The folders the job walks stay open for it, and the new files are
    // synced at once, before the first of them is renamed into place.
    cFolderWalkScope walks;

    host.SetStep(0);
    // Every target lies inside the installation folder, or where a folder
    // the package names as text leads, in normal form.
    _guardchar<char> folder;
    if (!GetInstallFolder(context, folder))
        return Stop(context, kInstFolderFailed);
    for (sPkgFileEntry* e = context.files.first; e; e = e->next) {
        _guardchar<char> normal;
        if (!NormalisePackageTarget(e->path.Get(), normal) || strcmp(normal.Get(), e->path.Get())) {
            context.failingPath.Assign(e->path.Get());
            return Stop(context, kInstFolderFailed);
        }
    }
    u32 status = Repair(context);
    if (status != kInstOk)
        return Stop(context, status);

    // The journal goes where the record will: the system store's folder,
    // else the per-user one. Without either the job still runs; it can
    // then undo its own failures, but a killed run is left to the repair
    // step of the next one.
    cUXAppFullConfig* config = GetProgramConfig();
    cJobJournal journal;
    if (!PlanInstallJournal(context, folder.Get(), journal))
        return Stop(context, kInstCreateFailed);
    if (config && !journal.Write(*config, kJournalPrepared, false))
        journal.Write(*config, kJournalPrepared, true);
    _guardchar<char> failing;

    _ownptr<u8[]> buffer(new (std::nothrow) u8[kInstallCopyPiece]);
    if (!buffer) {
        journal.Remove();
        return Stop(context, kInstCreateFailed);
    }
    i32 step = 1;
    for (sPkgFileEntry* e = context.files.first; e && status == kInstOk; e = e->next) {
        if (!Changed(e))
            continue;
        host.SetUnpackStep(step, e->path.Get());
        status = Unpack(s, e, buffer.Get());
        if (status != kInstOk)
            context.failingPath.Assign(e->path.Get());
        ++step;
    }
    buffer.Reset();
    // The last moment a stop is honoured: nothing was replaced yet.
    if (status == kInstOk && !host.OnProgress(100.0))
        status = kInstAborted;
    if (status == kInstOk && !walks.SyncCommitted())
        status = kInstWriteFailed;
    if (status != kInstOk)
        host.FinishSteps();
    if (status == kInstOk) {
        host.SetStep((i32)changed + 1);
        status = BackUp(s);
    }
    if (status == kInstOk) {
        host.SetStep((i32)changed + 2);
        status = Apply(s);
    }
    // The renames on disk before the record that names their files.
    if (status == kInstOk && !walks.SyncCommitted())
        status = kInstApplyFailed;
    if (status != kInstOk) {
        // Every target as it was, the temporary files and the folders the
        // job made gone; a journal whose roll-back did not finish stays
        // for the next run.
        if (journal.RollBack(failing))
            journal.Remove();
        return Stop(context, status);
    }
    context.installStatus = kInstOk;

    MenuEntries(context);
    _guardchar<char> shortcut;
    InstallManager(context, host, places, shortcut);

    // Committed: from here on a killed run is finished by the next one.
    const char* manager = places.managerPath.Get();
    const bool managerThere = manager && GetPathTypeNoFollow(manager) == kPathFile;
    if (!CommitPlan(context, managerThere ? manager : 0, shortcut.Get(), journal))
        journal.record.values.Clear();
    if (config && journal.IsWritten())
        journal.Write(*config, kJournalCommitted, journal.InUserStore());

    host.FinishSteps();
    int where = kRecordNotStored;
    journal.Finish(config, failing, &where);
    if (config) {
        if (where == kRecordNotStored)
            context.installStatus = kInstNotRecorded;
        else if (managerThere)
            NotifyFileInstalled(manager, &context, where);
    }
    journal.Remove();
    return 0;
}
