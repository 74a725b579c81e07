#include "installinit.h"

#include "app/applang.h"
#include "app/installrecord.h"
#include "app/jobjournal.h"
#include "app/producthooks.h"
#include "app/programconfig.h"
#include "app/safefiles.h"
#include "app/uninstall.h"
#include "base/fileio.h"
#include "base/folders.h"
#include "base/ownptr.h"
#include "base/strutil.h"
#include "package/packagefile.h"

#include <new>
#include <string.h>
#include <unistd.h>

namespace {

// A record key of the context's codename: "install/NAME/" and a sub-key.
bool RecordKey(sInstallContext& context, const char* sub, long long n, _guardchar<char>& out)
{
    char text[600];
    const char* name = context.recordName.Get();
    if (!name)
        return false;
    int got = n < 0 ? StrPrintf(text, sizeof text, KV_RECORD_PREFIX "%s/%s", name, sub)
                    : StrPrintf(text, sizeof text, KV_RECORD_PREFIX "%s/%s%lld", name, sub, n);
    if (got <= 0 || got >= (int)sizeof text)
        return false;
    out.Assign(text);
    return out.Get() != 0;
}

bool ReadInt(cApplicationConfig* tree, sInstallContext& context, const char* sub, long long n, i64& value)
{
    _guardchar<char> key;
    return tree && RecordKey(context, sub, n, key) && tree->GetInt64(key.Get(), value);
}

bool ReadText(cApplicationConfig* tree, sInstallContext& context, const char* sub, long long n, _guardchar<char>& value)
{
    _guardchar<char> key;
    return tree && RecordKey(context, sub, n, key) && tree->GetString(key.Get(), value);
}

bool SameDigest(const u8* a, const u8* b)
{
    return !memcmp(a, b, kPkgDigestSize);
}

// Reads the recorded files (or menu entries) of a previous installation
// that exist. A recorded path is only looked at when it is absolute,
// normal and inside its folder; any other, a link, a special object or a
// path recorded twice makes the record damaged (6), with the path named.
u32 ReadRecordedFiles(sInstallContext& context, cApplicationConfig* tree, const char* countKey, const char* itemKey,
                      const char* folder, bool menu)
{
    cUXAppFullConfig* config = GetProgramConfig();
    const bool systemRecord = config && tree == &config->systemStore;
    _guardchar<char> home;
    GetHomeFolder(home);
    i64 count = 0;
    if (!ReadInt(tree, context, countKey, -1, count))
        count = 0;
    if (!menu && count <= 0)
        return kInitRecordDamaged;
    for (long long n = 0; n < count; ++n) {
        _guardchar<char> path;
        if (!ReadText(tree, context, itemKey, n, path) || !path.Get())
            return kInitRecordDamaged;
        bool confined = menu ? IsRecordedMenuEntryPath(path.Get())
                             : IsRecordedPackagePath(path.Get(), folder, systemRecord, home.Get());
        u32 kind = confined ? GetPathTypeNoFollow(path.Get()) : (u32)kPathOther;
        if (kind == kPathMissing)
            continue;
        if (kind != kPathFile) {
            context.failingPath.Assign(path.Get());
            return kInitRecordDamaged;
        }
        cPackedKey key(path.Get());
        if (menu) {
            if (context.previousMenuEntries.Find(key))
                return kInitRecordDamaged;
            _guardchar<char>* v = context.previousMenuEntries.FindOrInsert(key);
            if (!v)
                return kInitRecordDamaged;
            v->Assign(path.Get());
            continue;
        }
        if (context.previousFiles.Find(key))
            return kInitRecordDamaged;
        sPrevFile* f = context.previousFiles.FindOrInsert(key);
        if (!f)
            return kInitRecordDamaged;
        f->path.Assign(path.Get());
        if (!HashRegularNoFollow(path.Get(), f->digest)) {
            context.failingPath.Assign(path.Get());
            return kInitCannotRead;
        }
    }
    return kInitOk;
}

// A target that no earlier installation recorded: nothing there must be
// creatable, a regular file there must be the same file.
u32 CheckNewTarget(sPkgFileEntry* e, sInstallContext& context, sCreatableMemo& memo)
{
    context.failingPath.Assign(e->path.Get());
    const u32 kind = GetPathTypeNoFollow(e->path.Get());
    if (kind == kPathMissing) {
        switch (CheckCreatable(e->path.Get(), &memo)) {
        case 0:
            context.failingPath.Free();
            return kInitOk;
        case 2:
            return kInitInTheWay;
        case 3:
            return kInitCannotWrite;
        default:
            return kInitCannotCreate;
        }
    }
    if (kind != kPathFile)
        return kInitInTheWay;
    u8 digest[kPkgDigestSize];
    if (!HashRegularNoFollow(e->path.Get(), digest))
        return kInitCannotRead;
    if (!SameDigest(digest, e->digest))
        return kInitForeignFile;
    context.failingPath.Free();
    return kInitOk;
}

struct sTargetTag : sAvlTag<u8> {};
typedef _avltree<cPackedKey, sTargetTag> tTargetTree;

// The file list of the running architecture with the blobs' digests;
// every target must be a normal path inside the installation folder, or
// an absolute one without ".." where a folder the package names as text
// leads (made normal here), and none may lie under another target (a path
// cannot be a file and the folder of a file at once: the outer target is
// in the way).
u32 ListTargets(sInstallContext& context, const char* folder)
{
    if (!context.package.ListFiles(context.files) || !context.files.first)
        return kInitDamaged;
    tTargetTree targets(kPrevTreeBudget);
    for (sPkgFileEntry* e = context.files.first; e; e = e->next) {
        if (!context.package.GetBlobDigest(e->blob, e->digest))
            return kInitDamaged;
        _guardchar<char> normal;
        if (!NormalisePackageTarget(e->path.Get(), normal) || !strcmp(normal.Get(), folder)) {
            context.failingPath.Assign(e->path.Get());
            return kInitCannotCreate;
        }
        e->path.Assign(normal.Get());
        if (!e->path.Get() || !targets.FindOrInsert(cPackedKey(e->path.Get())))
            return kInitDamaged;
    }
    for (sPkgFileEntry* e = context.files.first; e; e = e->next) {
        const char* path = e->path.Get();
        for (const char* slash = strchr(path + 1, '/'); slash; slash = strchr(slash + 1, '/')) {
            if (targets.Find(cPackedKey(path, (i64)(slash - path)))) {
                context.failingPath.Assign(path);
                return kInitInTheWay;
            }
        }
    }
    return kInitOk;
}

u32 SelectLanguage(sInstallContext& context, cInstallInitHost* host)
{
    context.package.ListLanguages(context.languages);
    if (!context.languages.first)
        return kInitDamaged;
    u32 chosen = context.languages.first->language;
    if (context.languages.first->next) {
        i64 recorded = 0;
        cApplicationConfig* tree = OpenInstallRecord(context.recordName.Get());
        u32 preselected = chosen;
        if (ReadInt(tree, context, "lang", -1, recorded)) {
            for (sPkgLanguageNode* l = context.languages.first; l; l = l->next)
                if ((i64)l->language == recorded)
                    preselected = l->language;
        }
        SetAppLanguage(preselected);
        chosen = host ? host->AskLanguage(context, preselected) : preselected;
        if (chosen >= kPkgMaxLanguage)
            return kInitCancelled;
    }
    SetAppLanguage(chosen);
    if (!context.package.SetLanguage((i32)chosen))
        return kInitCancelled;
    return kInitOk;
}

void CollectDeprecated(sInstallContext& context)
{
    for (sPkgDeprecatedItem* d = context.package.deprecated.first; d; d = d->next) {
        u32 major = 0;
        _guardchar<char> command;
        if (!GetProductUninstallCommand(d->codename.Get(), major, command) || !command.Get() || !*command.Get())
            continue;
        if (d->majorVersion != kPkgAnyMajorVersion && d->majorVersion != major)
            continue;
        _guardchar<char> name;
        if (!GetProductName(d->codename.Get(), name) || !name.Get() || !*name.Get())
            continue;
        sStrPairListItem* item = context.deprecated.Append(new (std::nothrow) sStrPairListItem());
        if (!item)
            return;
        item->first.Assign(name.Get());
        item->second.Assign(command.Get());
        item->selected = 1;
        item->word = 0;
    }
}

} // namespace

u32 CheckCreatable(const char* path, sCreatableMemo* memo)
{
    if (!path || !*path)
        return 1;
    // A link or a file on the way: the nearest existing ancestor is no
    // folder.
    int why = kWalkOk;
    const char* name;
    int fd = OpenParentNoFollow(path, false, why, name);
    if (fd >= 0)
        close(fd);
    if (fd < 0 && why == kWalkInTheWay)
        return 2;
    if (GetPathTypeNoFollow(path) != kPathMissing)
        return 1;
    // The answer depends on the folder of path alone: the targets of one
    // folder take the last one's.
    const char* last = strrchr(path, '/');
    const u64 folderLength = last ? (u64)(last - path) : 0;
    if (memo && folderLength && memo->folder.Get() && strlen(memo->folder.Get()) == folderLength &&
        !memcmp(memo->folder.Get(), path, folderLength))
        return memo->answer;
    _guardchar<char> prefix;
    prefix.Assign(path);
    if (!prefix.Get())
        return 1;
    u32 answer = 1;
    for (;;) {
        char* text = prefix.Get();
        char* slash = strrchr(text, '/');
        if (!slash)
            break;
        while (slash > text && slash[-1] == '/')
            --slash;
        if (slash == text) {
            // The root itself.
            answer = IsWritablePath("/") ? 0 : 3;
            break;
        }
        *slash = 0;
        const u32 kind = GetPathTypeNoFollow(text);
        if (kind == kPathMissing)
            continue;
        answer = kind != kPathFolder ? 2 : IsWritablePath(text) ? 0 : 3;
        break;
    }
    if (memo && folderLength) {
        memo->folder.AssignN(path, folderLength);
        memo->answer = answer;
    }
    return answer;
}

bool ProposedInstallFolder(sInstallContext& context, _guardchar<char>& out)
{
    const char* folder = context.package.GetString(kPkgKeyFolder);
    return JoinText(out, "/usr/lib/", folder ? folder : "");
}

bool GetInstallFolder(sInstallContext& context, _guardchar<char>& out)
{
    const char* pgm = context.package.GetString(kPkgKeyInstallFolder);
    return pgm && NormaliseAbsolute(pgm, out);
}

u32 CheckTargetFolder(sInstallContext& context, const char* folder)
{
    // The checks of every target walk the same few folders: they stay open.
    cFolderWalkScope walks;
    context.failingPath.Free();
    _guardchar<char> normal;
    if (!NormaliseAbsolute(folder, normal)) {
        context.failingPath.Assign(folder ? folder : "");
        return kInitCannotCreate;
    }
    if (!context.package.SetStringForLanguage(-1, kPkgKeyInstallFolder, normal.Get()))
        return kInitCannotCreate;
    u32 result = ListTargets(context, normal.Get());
    if (result == kInitDamaged)
        return kInitCannotCreate;
    if (result != kInitOk)
        return result;
    sCreatableMemo memo;
    for (sPkgFileEntry* e = context.files.first; e; e = e->next) {
        result = CheckNewTarget(e, context, memo);
        if (result != kInitOk)
            return result;
    }
    return kInitOk;
}

u32 RunInstallInitialisation(sInstallContext& context, cInstallInitHost* host)
{
    // The recorded and the new files lie in the same few folders: they
    // stay open while they are checked and hashed.
    cFolderWalkScope walks;
    context.failingPath.Free();
    // The package file; a "./" path that is not here is looked for beside
    // the program.
    const char* packagePath = context.packagePath.Get();
    if (!packagePath || !*packagePath)
        return kInitNoPackage;
    u32 kind = GetPathType(packagePath);
    if (kind == kPathMissing && !strncmp(packagePath, "./", 2)) {
        const char* program = context.programPath.Get();
        const char* slash = program ? strrchr(program, '/') : 0;
        if (!slash)
            return kInitNoPackage;
        _guardchar<char> folder, beside;
        folder.AssignN(program, (u64)(slash - program + 1));
        if (!JoinText(beside, folder.Get(), packagePath + 2) || GetPathType(beside.Get()) != kPathFile)
            return kInitNoPackage;
        context.packagePath.Assign(beside.Get());
    } else if (kind != kPathFile) {
        return kInitNoPackage;
    }
    {
        // The package is read as an index: its blobs stay in the file,
        // which the package keeps open, and the install job inflates them
        // from there again as it writes them, so memory does not grow
        // with the payload.
        _ownptr<cFileIO> file(new (std::nothrow) cFileIO());
        if (!file || !file->OpenRegular(context.packagePath.Get()))
            return kInitNoPackage;
        if (!file->Seek(context.packageOffset))
            return kInitDamaged;
        if (!ReadPackageIndex(context.package, file.Release())) {
            // A package that did not fit in memory is not called damaged.
            const i32 why = ThreadRefusal().code;
            return why == kPkgRefusedTooLarge || why == kPkgRefusedNoMemory ? kInitTooLarge : kInitDamaged;
        }
    }
    const char* codename = context.package.GetString(kPkgKeyCodename);
    if (!codename || !*codename || context.package.GetVersion() == kNoVersion)
        return kInitDamaged;
    context.codename.Assign(codename);
    context.recordName.Assign(codename);
    context.packageVersion = context.package.GetVersion();

    // A job of this codename that died is finished or rolled back before
    // the record and the files are looked at.
    if (cUXAppFullConfig* config = GetProgramConfig()) {
        _guardchar<char> failing;
        const int recovered = cJobJournal::Recover(*config, codename, failing);
        if (recovered == kRecoveryBusy || recovered == kRecoveryFailed) {
            context.failingPath.Assign(failing.Get());
            return kInitCannotWrite;
        }
    }

    u32 result = SelectLanguage(context, host);
    if (result != kInitOk)
        return result;

    cApplicationConfig* tree = OpenInstallRecord(context.recordName.Get());
    i64 installed = 0;
    if (ReadInt(tree, context, "ver", -1, installed)) {
        context.installedVersion = (u64)installed;
        if ((u64)installed > context.packageVersion)
            return kInitNewerInstalled;
        // The new version goes where the old one is.
        _guardchar<char> recorded, folder;
        if (!ReadText(tree, context, "path", -1, recorded) || !recorded.Get() || !*recorded.Get() ||
            !NormaliseAbsolute(recorded.Get(), folder))
            return kInitFolderMissing;
        kind = GetPathTypeNoFollow(folder.Get());
        if (kind == kPathMissing)
            return kInitFolderMissing;
        if (kind != kPathFolder) {
            context.failingPath.Assign(folder.Get());
            return kInitInTheWay;
        }
        if (!context.package.SetStringForLanguage(-1, kPkgKeyInstallFolder, folder.Get()))
            return kInitDamaged;
        result = ReadRecordedFiles(context, tree, "files", "file", folder.Get(), false);
        if (result == kInitOk)
            result = ReadRecordedFiles(context, tree, "shortc", "shortc", folder.Get(), true);
        if (result != kInitOk)
            return result;

        result = ListTargets(context, folder.Get());
        if (result != kInitOk)
            return result;
        bool allUnchanged = true;
        sCreatableMemo memo;
        for (sPkgFileEntry* e = context.files.first; e; e = e->next) {
            sPrevFile* previous = context.previousFiles.Find(cPackedKey(e->path.Get()));
            if (previous) {
                previous->stillHeld = 1;
                if (SameDigest(previous->digest, e->digest)) {
                    e->othersDigit = 255;
                    continue;
                }
                allUnchanged = false;
                if (!IsWritablePath(e->path.Get())) {
                    context.failingPath.Assign(e->path.Get());
                    return kInitCannotWrite;
                }
                continue;
            }
            allUnchanged = false;
            result = CheckNewTarget(e, context, memo);
            if (result != kInitOk)
                return result;
        }
        // Only the same version again has nothing to do: a newer version
        // whose files are all unchanged is still an update (its record,
        // menu entries and the manager follow as after any installation).
        u8 record[kProductRecordSize];
        if (allUnchanged && context.installedVersion == context.packageVersion &&
            (QueryProductRecord(codename, record, 0, 0, 0) || QueryProductRecord(codename, record, 0, 0, 1)))
            return kInitNothingToDo;
    }
    // Where the files go is chosen later; the folder page estimates again
    // for the folder chosen.
    context.installSize = GetInstallSizeFor(context.package, 0);
    if (!context.installSize)
        return kInitNothingToDo;
    CollectDeprecated(context);
    return kInitOk;
}

u64 GetInstallSizeFor(sSoftPackage& package, const char* folder)
{
    u64 total = 0, available = 0;
    u32 block = 0;
    if (!folder || !*folder || !GetDiskSpaceNear(folder, total, available, block) || !block)
        block = kInstallBlockSize;
    return package.GetInstallSize(block);
}
