#include "installjob.h"

#include "app/appicons.h"
#include "app/commandblock.h"
#include "app/installinit.h"
#include "app/installrecord.h"
#include "app/producthooks.h"
#include "app/programconfig.h"
#include "app/removeverb.h"
#include "app/safefiles.h"
#include "app/uninstall.h"
#include "app/version.h"
#include "app/versionprobe.h"
#include "base/fileio.h"
#include "base/job.h"
#include "base/strutil.h"
#include "gui/lang/stringtable.h"
#include "net/crypto/sha2.h"
#include "package/desktopentry.h"
#include "package/installer.h"

#include <new>
#include <string.h>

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

// What became of one changed entry while the job ran.
enum {
    kEntryBackedUp = 1,
    kEntryApplied = 2,
};

struct sJobState {
    sInstallContext& context;
    cInstallJobHost& host;
    _typebuf<u8> flags; // per entry, in list order
    u32 count;
    // The folders missing on the way to the targets before the run wrote
    // anything: a run that does not complete removes those it made.
    tPrevMenuTree madeFolders;
    explicit sJobState(sInstallContext& c, cInstallJobHost& h)
        : context(c), host(h), count(0), madeFolders(kPrevTreeBudget)
    {
    }
};

void NoteMissingFolders(sJobState& s)
{
    for (sPkgFileEntry* e = s.context.files.first; e; e = e->next) {
        _guardchar<char> folder;
        folder.Assign(e->path.Get());
        for (char* text = folder.Get(); text;) {
            char* slash = strrchr(text, '/');
            if (!slash || slash == text)
                break;
            *slash = 0;
            if (GetPathTypeNoFollow(text) != kPathMissing)
                break;
            _guardchar<char>* v = s.madeFolders.FindOrInsert(cPackedKey(text));
            if (v && !v->Get())
                v->Assign(text);
        }
    }
}

// Deepest first (a folder sorts after every folder that holds it), and
// only folders that are empty again.
void RemoveMadeFolders(sJobState& s)
{
    for (tPrevMenuTree::Node* n = s.madeFolders.Last(); n; n = tPrevMenuTree::Prev(n)) {
        if (n->value.Get() && GetPathTypeNoFollow(n->value.Get()) == kPathFolder &&
            CountFolderEntriesNoFollow(n->value.Get()) == 0)
            RemoveFolderNoFollow(n->value.Get());
    }
}

void DeleteTemporaries(sInstallContext& context)
{
    for (sPkgFileEntry* e = context.files.first; e; e = e->next) {
        _guardchar<char> tmp;
        if (Suffixed(e, ".tmp", tmp))
            DeleteRegularNoFollow(tmp.Get());
    }
}

// Puts every target back as it was before the backups: a backup goes back
// over its target (replacing a new file there in one rename), a new file
// that replaced nothing is deleted.
void RollBack(sJobState& s)
{
    u32 i = 0;
    for (sPkgFileEntry* e = s.context.files.first; e; e = e->next, ++i) {
        const u8 f = s.flags.data[i];
        _guardchar<char> bkp;
        if ((f & kEntryBackedUp) && Suffixed(e, ".bkp", bkp))
            RenameNoFollow(bkp.Get(), e->path.Get());
        else if (f & kEntryApplied)
            DeleteRegularNoFollow(e->path.Get());
        s.flags.data[i] = 0;
    }
    DeleteTemporaries(s.context);
    RemoveMadeFolders(s);
}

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
        const u32 target = GetPathTypeNoFollow(e->path.Get());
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
    cFileIOTarget* data = s.context.package.OpenBlob(e->blob);
    cSafeNewFile file;
    const int made = file.Create(tmp.Get(), true);
    if (made == cSafeNewFile::kFolderInTheWay || made == cSafeNewFile::kFolderFailed) {
        delete data;
        return made == cSafeNewFile::kFolderInTheWay ? kInstInTheWay : kInstFolderFailed;
    }
    if (!data)
        return kInstNoData;
    if (made != cSafeNewFile::kCreated) {
        delete data;
        return kInstCreateFailed;
    }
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
    delete data;
    if (result == kInstOk) {
        u8 digest[kPkgDigestSize];
        SHA256Final(&ctx, digest);
        if (memcmp(digest, e->digest, sizeof digest))
            result = kInstReadFailed;
    }
    if (result == kInstOk && !file.Commit(PackageFileMode(e->ownerDigit, e->groupDigit, e->othersDigit)))
        result = kInstWriteFailed;
    if (result == kInstOk)
        file.Keep();
    return result;
}

// Phase 3: every target that is replaced becomes "%s.bkp".
u32 BackUp(sJobState& s)
{
    u32 i = 0;
    for (sPkgFileEntry* e = s.context.files.first; e; e = e->next, ++i) {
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
        s.flags.data[i] |= kEntryBackedUp;
    }
    return kInstOk;
}

// Phase 4: the new files into place.
u32 Apply(sJobState& s)
{
    u32 i = 0;
    for (sPkgFileEntry* e = s.context.files.first; e; e = e->next, ++i) {
        if (!Changed(e))
            continue;
        _guardchar<char> tmp;
        if (!Suffixed(e, ".tmp", tmp) || !RenameNoFollow(tmp.Get(), e->path.Get()))
            return kInstApplyFailed;
        s.flags.data[i] |= kEntryApplied;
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

bool WriteMenuEntry(_guardchar<char>& outPath, const char* name, const char* categories, const char* command,
                    const char* icon, const char* comment, u8 privileged, const char* arguments)
{
    _guardchar<char> folder, text;
    if (!name || !*name || !command || !*command || !GetNormalApplicationsFolder(folder) ||
        !DesktopEntryFileName(folder.Get(), name, outPath) ||
        !DesktopEntryText(text, command, categories ? categories : "", name, icon, comment, privileged, arguments))
        return false;
    _guardchar<char> normal;
    if (!NormaliseAbsolute(outPath.Get(), normal) || !IsRecordedMenuEntryPath(normal.Get()))
        return false;
    outPath.Assign(normal.Get());
    return WriteSafely(outPath.Get(), text.Get(), strlen(text.Get()), 0644);
}

void AddWritten(sInstallContext& context, const char* path)
{
    sStrListItem* item = context.menuEntriesWritten.Append(new (std::nothrow) sStrListItem());
    if (item)
        item->text.Assign(path);
}

// Phases 5 and 6: the package's menu entries, and the old ones that are
// not written again.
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
    _guardchar<char> applications;
    GetNormalApplicationsFolder(applications);
    for (tPrevMenuTree::Node* n = context.previousMenuEntries.First(); n; n = tPrevMenuTree::Next(n)) {
        if (n->value.Get() && IsRecordedMenuEntryPath(n->value.Get()))
            DeleteFileAndEmptyParents(n->value.Get(), applications.Get());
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
    const sStringArray* table = GetUIStringStore().FindTable(kStepTable);
    const char* name = table ? table->Get(kManagerEntryName) : 0;
    if (name && *name)
        WriteMenuEntry(shortcut, name, kManagerCategories, manager, places.iconPath.Get(), 0, 0, 0);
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

i32 RunInstallJobBody(sInstallContext& context, cInstallJobHost& host)
{
    const sManagerPlaces& places = GetManagerPlaces();
    sJobState s(context, host);
    u32 n = 0;
    for (sPkgFileEntry* e = context.files.first; e; e = e->next)
        ++n;
    if (!s.flags.ResizeByteBuffer(n ? n : 1))
        return Stop(context, kInstCreateFailed);
    memset(s.flags.data, 0, n ? n : 1);
    const u32 changed = CountChangedEntries(context);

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
    NoteMissingFolders(s);

    u8* buffer = new (std::nothrow) u8[kInstallCopyPiece];
    if (!buffer)
        return Stop(context, kInstCreateFailed);
    i32 step = 1;
    for (sPkgFileEntry* e = context.files.first; e && status == kInstOk; e = e->next) {
        if (!Changed(e))
            continue;
        host.SetStep(step);
        status = Unpack(s, e, buffer);
        if (status != kInstOk)
            context.failingPath.Assign(e->path.Get());
        ++step;
    }
    delete[] buffer;
    // The last moment a stop is honoured: nothing was replaced yet.
    if (status == kInstOk && !host.OnProgress(100.0))
        status = kInstAborted;
    if (status != kInstOk) {
        host.FinishSteps();
        DeleteTemporaries(context);
        RemoveMadeFolders(s);
        return Stop(context, status);
    }

    host.SetStep((i32)changed + 1);
    status = BackUp(s);
    if (status == kInstOk) {
        host.SetStep((i32)changed + 2);
        status = Apply(s);
    }
    if (status != kInstOk) {
        RollBack(s);
        return Stop(context, status);
    }
    context.installStatus = kInstOk;

    MenuEntries(context);
    _guardchar<char> shortcut;
    InstallManager(context, host, places, shortcut);

    cUXAppFullConfig* config = GetProgramConfig();
    const char* manager = places.managerPath.Get();
    const bool managerThere = manager && GetPathTypeNoFollow(manager) == kPathFile;
    if (config) {
        const int where = StoreInstallRecord(*config, context, managerThere ? manager : 0, shortcut.Get());
        if (where == kRecordNotStored)
            context.installStatus = kInstNotRecorded;
        else if (managerThere)
            NotifyFileInstalled(manager, &context, where);
    }

    host.FinishSteps();
    for (sPkgFileEntry* e = context.files.first; e; e = e->next) {
        _guardchar<char> bkp;
        if (Suffixed(e, ".bkp", bkp))
            DeleteRegularNoFollow(bkp.Get());
    }
    for (tPrevFileTree::Node* p = context.previousFiles.First(); p; p = tPrevFileTree::Next(p)) {
        if (!p->value.stillHeld && p->value.path.Get())
            DeleteInstalledFile(p->value.path.Get(), folder.Get());
    }
    return 0;
}
