/*
 * Keeps an account on disk of what an install or uninstall changes, so that a job cut off midway
 * can be undone or completed later. Entries are gathered in memory, and Write puts them with a
 * state and a digest into a locked file in the store's folder. The state decides what follows:
 * RollBack undoes a job that is only prepared, Finish carries a committed one through. Recover
 * looks for a journal left behind, parses it, runs one of the two and deletes the file when that
 * succeeded.
 */
#include "jobjournal.h"

#include "app/installinit.h"
#include "app/producthooks.h"
#include "app/safefiles.h"
#include "app/uninstall.h"
#include "base/byteorder.h"
#include "base/fileio.h"
#include "base/growbytes.h"
#include "base/heldfile.h"
#include "base/stoppoint.h"
#include "base/strutil.h"
#include "net/crypto/sha2.h"

#include <errno.h>
#include <fcntl.h>
#include <new>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

const char kJournalPrefix[] = ".vrkc-job-";

namespace {

const u8 kMagic[4] = {'V', 'R', 'K', 'J'};
const u8 kFormat = 1;
// The header holds the magic (bytes 0 to 3), format (4), kind (5), state (6), a zero byte (7) and
// two 64-bit versions at 8 and 16. The entries start at byte 24.
const u32 kHeaderBytes = 24;
const u32 kEntryHead = 5; // tag and 32-bit length
const u32 kDigestBytes = 32;
// A journal larger than this is refused as damaged before it is read.
const i64 kMaxJournalBytes = 256ll << 20;
// The longest codename written into the journal's name as it is.
const u64 kMaxNamedCodename = 200;
// How often a journal that was replaced while it was being locked is
// opened again.
const int kOpenTries = 8;

// Writes one entry whose payload is a followed by b. The length field is the sum of both and must
// fit 32 bits, since the cast would cut it. A payload of 4 bytes takes 9 in the journal.
void PutEntry(cGrowBytes& out, u8 tag, const void* a, u64 na, const void* b = 0, u64 nb = 0)
{
    u8 head[kEntryHead];
    head[0] = tag;
    StoreLE32(head + 1, (u32)(na + nb));
    out.Add(head, sizeof head);
    out.Add(a, na);
    out.Add(b, nb);
}

// Goes by the order of the tag numbers, so a new path tag has to be numbered between these two or
// Add refuses it.
bool IsPathTag(u8 tag)
{
    return tag >= kJournalFolder && tag <= kJournalTemporary;
}

// Gives a name of fixed length for a codename of any length: '#' and 64 hex digits, which with the
// final zero fill the 66 bytes of text. Each print also writes a zero that the next one
// overwrites.
bool HexName(const char* codename, _guardchar<char>& out)
{
    u8 digest[kDigestBytes];
    SHA256OneShot(codename, digest, (u32)strlen(codename));
    char text[2 * kDigestBytes + 2];
    text[0] = '#';
    for (u32 i = 0; i < kDigestBytes; ++i)
        StrPrintf(text + 1 + 2 * i, 3, "%02x", digest[i]);
    out.Assign(text);
    return out.Get() != 0;
}

// Syncing a file does not by itself make its new name in the folder durable, so the folder is
// synced as well. A failure is not reported, because the rename has already taken effect by then.
void SyncFolder(const char* folder)
{
    int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        PassStopPoint(kStopSync, folder);
        fsync(dir);
        close(dir);
    }
}

// Goes on after a partial write from where it stopped, in pieces of at most 1 MiB, and repeats a
// write that a signal interrupted. A write of 0 bytes counts as a failure, so the loop cannot
// spin.
bool WriteWhole(int fd, const u8* data, i64 size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, (size_t)(size < (1 << 20) ? size : (1 << 20)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

bool Suffixed(const char* path, const char* suffix, _guardchar<char>& out)
{
    return JoinText(out, path, suffix);
}

// The first path noted stays, so the caller learns where the trouble began even when the work went
// on after it.
void Note(_guardchar<char>& failing, const char* path)
{
    if (!failing.Get() || !*failing.Get())
        failing.Assign(path ? path : "");
}

// A regular file at the path is deleted. Anything else there (a folder,
// a link) is no file of the job's and is left alone: the job's own steps
// refuse it as an object in the way.
bool DeleteIfFile(const char* path, _guardchar<char>& failing)
{
    // The look comes after the failed delete, so a file that was already gone counts as success
    // too.
    if (DeleteRegularNoFollow(path) || GetPathTypeNoFollow(path) != kPathFile)
        return true;
    Note(failing, path);
    return false;
}

// What is at a path, for the plan only: the job's own steps look again,
// without following links, before they act.
u32 KindForPlan(const char* path)
{
    struct stat st;
    // Only ENOENT means missing. After another error, such as a denied search, something may well
    // be there, so the plan does not count it as a folder the job will make.
    if (lstat(path, &st) != 0)
        return errno == ENOENT ? (u32)kPathMissing : (u32)kPathOther;
    return S_ISDIR(st.st_mode) ? (u32)kPathFolder : S_ISREG(st.st_mode) ? (u32)kPathFile : (u32)kPathOther;
}

bool HasEntry(const sJournalEntryList& list, u8 tag, const char* path)
{
    for (const sJournalEntry* e = list.first; e; e = e->next)
        if (e->tag == tag && e->path.Get() && !strcmp(e->path.Get(), path))
            return true;
    return false;
}

// A null list means that the caller does not want the names. A path already listed is not added
// twice.
void AddLeft(sStrList* left, const char* path)
{
    if (!left)
        return;
    for (sStrListItem* i = left->first; i; i = i->next)
        if (i->text.Get() && !strcmp(i->text.Get(), path))
            return;
    sStrListItem* item = left->Append(new (std::nothrow) sStrListItem());
    if (item)
        item->text.Assign(path);
}

// Whether a recorded path (or its backup) is still on disk.
bool StillThere(const char* path)
{
    struct stat st;
    _guardchar<char> bkp;
    // lstat does not follow links, so a link whose target is gone still counts as there.
    return lstat(path, &st) == 0 || (Suffixed(path, ".bkp", bkp) && lstat(bkp.Get(), &st) == 0);
}

// Every file and menu entry a record names that is still there, into left.
// Nothing is left inside an installation folder that is gone (folder, when
// given, is looked at once instead of every file in it).
bool RecordLeavesNothing(cApplicationConfig& tree, const char* prefix, sStrList* left, const char* folder)
{
    // The shortcut is taken only for a normalised absolute folder that is really missing. With any
    // other folder each recorded file is looked up on its own.
    const bool folderGone = folder && IsNormalisedAbsolute(folder) && GetPathTypeNoFollow(folder) == kPathMissing;
    bool nothing = true;
    for (int menu = 0; menu < 2; ++menu) {
        char key[600];
        // The number of files is under "files" and the paths are under "file0", "file1" and so on;
        // menu entries have their number under "shortc" and their paths under "shortc0" onwards. A
        // record without the number has no entries of that sort.
        StrPrintf(key, sizeof key, "%s/%s", prefix, menu ? "shortc" : "files");
        i64 count = 0;
        if (!tree.GetInt64(key, count))
            continue;
        for (i64 n = 0; n < count; ++n) {
            StrPrintf(key, sizeof key, "%s/%s%lld", prefix, menu ? "shortc" : "file", (long long)n);
            _guardchar<char> path;
            if (!tree.GetString(key, path) || !path.Get() || !*path.Get() ||
                (folderGone && IsInsideFolder(path.Get(), folder)) || !StillThere(path.Get()))
                continue;
            nothing = false;
            AddLeft(left, path.Get());
        }
    }
    return nothing;
}

} // namespace

cJobJournal::cJobJournal()
    : kind(kJournalInstall), state(kJournalPrepared), installedVersion(kNoVersion), packageVersion(kNoVersion),
      deadJob(false), fd(-1), userStore(false), folders(2048)
{
}

// Only the descriptor goes. A journal that was not removed stays on disk, where a later Recover
// finds it.
cJobJournal::~cJobJournal()
{
    if (fd >= 0)
        close(fd);
}

// Parse passes its entries through here too, so the tag check also holds for what is read from
// disk. After false the list may lack the path, and the journal must not be written.
bool cJobJournal::Add(u8 tag, const char* p)
{
    if (!IsPathTag(tag) || !p || !*p)
        return false;
    sJournalEntry* e = entries.Append(new (std::nothrow) sJournalEntry());
    if (!e)
        return false;
    e->tag = tag;
    e->path.Assign(p);
    return e->path.Get() != 0;
}

// With only /opt there, the target /opt/demo/bin/a notes /opt/demo and then /opt/demo/bin. A
// second target /opt/demo/lib/b adds just /opt/demo/lib, as /opt/demo is already in the set.
// RollBack relies on outer folders standing before the inner ones.
bool cJobJournal::AddFoldersToMake(const char* target)
{
    // The folders on the way, innermost first, until one that exists or
    // is already noted.
    _guardchar<char> folderPath;
    folderPath.Assign(target);
    sJournalEntryList missing;
    for (;;) {
        char* text = folderPath.Get();
        char* slash = text ? strrchr(text, '/') : 0;
        // The last component is cut off in each round. The walk ends below the root, which is
        // never noted, and also when a relative path has no slash left.
        if (!slash || slash == text)
            break;
        *slash = 0;
        const cPackedKey key(text);
        // (A folder noted, or found there, was looked at with its parents.)
        if (folders.Find(key))
            break;
        const bool there = KindForPlan(text) != kPathMissing;
        // Folders that exist go into the set as well, so later targets stop at them without
        // another look at the disk.
        if (!folders.FindOrInsert(key))
            return false;
        if (there)
            break;
        sJournalEntry* e = new (std::nothrow) sJournalEntry();
        if (!e)
            return false;
        e->tag = kJournalFolderMade;
        e->path.Assign(text);
        // Prepended, so that the list ends up outer first.
        e->next = missing.first;
        missing.first = e;
        if (!missing.last)
            missing.last = e;
    }
    // An entry has one next pointer and can be in one list only, so it is unlinked here before it
    // moves to entries.
    while (sJournalEntry* e = missing.first) {
        missing.first = e->next;
        if (!missing.first)
            missing.last = 0;
        entries.Append(e);
    }
    return true;
}

// Writes the header, the codename, the folder if there is one, the path entries in list order, the
// record values and the end entry. The digest covers every byte before the end entry's tag, so it
// has to be computed last.
bool cJobJournal::Serialise(cGrowBytes& out)
{
    out.Clear();
    if (!codename.Get())
        return false;
    u8 head[kHeaderBytes];
    memcpy(head, kMagic, 4);
    head[4] = kFormat;
    head[5] = kind;
    head[6] = state;
    head[7] = 0;
    StoreLE64(head + 8, installedVersion);
    StoreLE64(head + 16, packageVersion);
    out.Add(head, sizeof head);
    PutEntry(out, kJournalCodename, codename.Get(), strlen(codename.Get()));
    if (folder.Get() && *folder.Get())
        PutEntry(out, kJournalFolder, folder.Get(), strlen(folder.Get()));
    for (sJournalEntry* e = entries.first; e; e = e->next) {
        const u64 n = strlen(e->path.Get());
        if (n > 0xFFFFFFFFull)
            return false;
        PutEntry(out, e->tag, e->path.Get(), n);
    }
    for (cRecordCapture::tValues::Node* n = record.values.First(); n; n = cRecordCapture::tValues::Next(n)) {
        const u64 keyLength = strlen(n->value.key.Get());
        const u64 valueLength = (u64)n->value.bytes.count;
        // The payload is two length bytes, the key and the value. The limit is subtracted from
        // rather than added to, so the test cannot overflow. A 3-byte key with a 4-byte value
        // gives a length of 9, and 14 bytes with the entry's head.
        if (keyLength > 0xFFFF || valueLength > 0xFFFFFFFFull - 2 - keyLength)
            return false;
        u8 len[2];
        StoreLE16(len, (u16)keyLength);
        u8 head2[kEntryHead];
        head2[0] = kJournalRecordValue;
        StoreLE32(head2 + 1, (u32)(2 + keyLength + valueLength));
        out.Add(head2, sizeof head2);
        out.Add(len, 2);
        out.Add(n->value.key.Get(), keyLength);
        out.Add(n->value.bytes.data, valueLength);
    }
    // An Add that failed earlier shows up here, so the single calls are not checked. The size
    // limit also keeps the length within the 32 bits the digest call takes.
    if (!out.Ok() || out.Length() > (u64)kMaxJournalBytes)
        return false;
    u8 digest[kDigestBytes];
    SHA256OneShot(out.Data(), digest, (u32)out.Length());
    PutEntry(out, kJournalEnd, digest, sizeof digest);
    return out.Ok();
}

// Reads the format Serialise writes. The members are filled while reading and the digest is
// checked only at the end, so after false their contents must not be used.
bool cJobJournal::Parse(const u8* data, i64 length)
{
    entries.Clear();
    record.values.Clear();
    codename.Free();
    folder.Free();
    // Anything below 61 bytes (24 for the header, 5 for an entry's head, 32 for the digest) cannot
    // even hold the end entry.
    if (!data || length < (i64)(kHeaderBytes + kEntryHead + kDigestBytes) || length > kMaxJournalBytes ||
        memcmp(data, kMagic, 4) || data[4] != kFormat || data[5] < kJournalInstall || data[5] > kJournalUninstall ||
        data[6] < kJournalPrepared || data[6] > kJournalCommitted || data[7])
        return false;
    kind = data[5];
    state = data[6];
    installedVersion = LoadLE64(data + 8);
    packageVersion = LoadLE64(data + 16);
    i64 at = kHeaderBytes;
    for (;;) {
        if (length - at < (i64)kEntryHead)
            return false;
        const u8 tag = data[at];
        const u32 n = LoadLE32(data + at + 1);
        const u8* p = data + at + kEntryHead;
        // The check above keeps the right side from going negative, and comparing in 64 bits keeps
        // a length near 4 GiB from wrapping.
        if (tag > kJournalLast || (i64)n > length - at - (i64)kEntryHead)
            return false;
        if (tag == kJournalEnd) {
            u8 digest[kDigestBytes];
            SHA256OneShot(data, digest, (u32)at);
            // The end entry has to finish exactly at the last byte, so a journal that was cut
            // short or has something appended is refused, as is one without a codename.
            return n == kDigestBytes && at + (i64)kEntryHead + n == length && !memcmp(digest, p, kDigestBytes) &&
                   codename.Get() != 0;
        }
        if (tag == kJournalRecordValue) {
            // Two length bytes and at least one byte of key are needed, while the value may be
            // empty. With n at 9 and a key of 3 bytes, 4 bytes of value remain.
            if (n < 3)
                return false;
            const u16 keyLength = LoadLE16(p);
            if (!keyLength || keyLength > n - 2 || memchr(p + 2, 0, keyLength))
                return false;
            _guardchar<char> key;
            key.AssignN((const char*)p + 2, keyLength);
            if (!key.Get() || !record.Put(key.Get(), p + 2 + keyLength, (i64)(n - 2 - keyLength)))
                return false;
        } else {
            // A zero byte inside would make the C string shorter than its entry, and another path
            // than the recorded one would be acted on.
            if (!n || memchr(p, 0, n))
                return false;
            _guardchar<char> text;
            text.AssignN((const char*)p, n);
            if (!text.Get())
                return false;
            if (tag == kJournalCodename) {
                // The codename may come only once and must be a plain package name, since it goes
                // into the journal's file name and the record's key.
                if (codename.Get() || !IsPlainPkgName(text.Get()))
                    return false;
                codename.Assign(text.Get());
            } else if (!IsNormalisedAbsolute(text.Get())) {
                // RollBack and Finish delete and rename by these paths, so a relative one or one
                // that is not normalised makes the whole journal invalid.
                return false;
            } else if (tag == kJournalFolder) {
                if (folder.Get())
                    return false;
                folder.Assign(text.Get());
            } else if (!Add(tag, text.Get())) {
                return false;
            }
        }
        at += (i64)kEntryHead + n;
    }
}

// The codename demo in the store folder /s gives /s/.vrkc-job-demo. A plain name of up to 200
// bytes makes at most 214 with the prefix and ".tmp", below the usual limit of 255 for a file
// name; a longer one is replaced by its digest.
bool cJobJournal::JournalPath(const char* storeFolder, const char* name, _guardchar<char>& out)
{
    out.Free();
    if (!storeFolder || !*storeFolder || !name || !IsPlainPkgName(name))
        return false;
    _guardchar<char> leaf;
    if (strlen(name) <= kMaxNamedCodename)
        leaf.Assign(name);
    else if (!HexName(name, leaf))
        return false;
    _guardchar<char> head;
    return JoinText(head, storeFolder, "/", kJournalPrefix) && JoinText(out, head.Get(), leaf.Get());
}

// Takes over a descriptor that is already locked, also when it answers false. Without a copied
// path Remove only closes the file and leaves it on disk.
bool cJobJournal::AdoptLocked(int descriptor, const char* file, bool inUserStore)
{
    if (fd >= 0)
        close(fd);
    fd = descriptor;
    userStore = inUserStore;
    path.Assign(file);
    return path.Get() != 0;
}

// Puts a complete new journal in place of the old one: temporary file, sync, rename, folder sync.
// A crash in between leaves the earlier journal or the new one under the name, not a partial one.
// Recover has to come before a new job's first Write, because the rename would replace a dead
// job's journal for the same codename.
bool cJobJournal::Write(cUXAppFullConfig& config, u8 newState, bool inUserStore)
{
    // An open journal cannot change stores, as the file in the first store would stay behind.
    if (fd >= 0 && userStore != inUserStore)
        return false;
    cUXAppConfig& store = inUserStore ? config.userStore : config.systemStore;
    _guardchar<char> target, temp;
    if (!store.MakeFolder() || !JournalPath(store.folder.Get(), codename.Get(), target) ||
        !Suffixed(target.Get(), ".tmp", temp))
        return false;
    const u8 oldState = state;
    // Serialise takes the state from the member, so it is set beforehand and put back on every
    // failure after this.
    state = newState;
    cGrowBytes bytes;
    if (!Serialise(bytes)) {
        state = oldState;
        return false;
    }
    // The file is opened without O_TRUNC, because someone else may hold it: it is emptied only
    // after it is locked and found to be still the one at the path. O_NOFOLLOW refuses a link
    // under the temporary name.
    int t = open(temp.Get(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = t >= 0 && HoldFile(t) && IsFileAtPath(t, temp.Get()) && ftruncate(t, 0) == 0 &&
              WriteWhole(t, bytes.Data(), (i64)bytes.Length());
    if (ok) {
        PassStopPoint(kStopSync, temp.Get());
        // The contents must be on disk before the rename, or a power cut could leave the journal's
        // name on an empty file.
        ok = fsync(t) == 0;
    }
    if (ok) {
        PassStopPoint(kStopRename, temp.Get());
        ok = rename(temp.Get(), target.Get()) == 0;
    }
    if (!ok) {
        if (t >= 0) {
            if (IsFileAtPath(t, temp.Get()))
                unlink(temp.Get());
            close(t);
        }
        state = oldState;
        return false;
    }
    SyncFolder(store.folder.Get());
    // The new file is locked before the old one lets go.
    AdoptLocked(t, target.Get(), inUserStore);
    return true;
}

// The name is deleted before the descriptor is closed, so the lock lasts until the journal is
// gone. The file is closed even when the deletion fails, and a second call then has nothing to do.
bool cJobJournal::Remove()
{
    if (fd < 0)
        return true;
    bool ok = true;
    if (path.Get() && IsFileAtPath(fd, path.Get())) {
        PassStopPoint(kStopUnlink, path.Get());
        ok = unlink(path.Get()) == 0;
    }
    close(fd);
    fd = -1;
    return ok;
}

// Puts back what a prepared job had changed. It goes on after a failure, so that as much as
// possible is restored, and answers false if any file step failed.
bool cJobJournal::RollBack(_guardchar<char>& failing)
{
    bool ok = true;
    for (sJournalEntry* e = entries.first; e; e = e->next) {
        const char* target = e->path.Get();
        _guardchar<char> bkp, tmp;
        if (!Suffixed(target, ".bkp", bkp) || !Suffixed(target, ".tmp", tmp)) {
            Note(failing, target);
            ok = false;
            continue;
        }
        switch (e->tag) {
        case kJournalReplaced:
        case kJournalNew: {
            // What is on disk tells how far the job came. With a backup the old file goes back; a
            // replaced file without one is left alone, since it may be the only copy of the old
            // contents.
            const u32 backup = GetPathTypeNoFollow(bkp.Get());
            const u32 now = GetPathTypeNoFollow(target);
            if (backup == kPathFile) {
                // The file as it was goes back in one rename over whatever
                // the job put there.
                if ((now != kPathMissing && now != kPathFile) || !RenameNoFollow(bkp.Get(), target)) {
                    // A folder or a link at the target is not renamed over. It is noted, and the
                    // backup stays where it is.
                    Note(failing, target);
                    ok = false;
                }
            } else if (backup == kPathMissing && e->tag == kJournalNew && now == kPathFile) {
                // (Anything else under the backup name is no backup of the
                // job's and stays.)
                ok = DeleteIfFile(target, failing) && ok;
            }
            ok = DeleteIfFile(tmp.Get(), failing) && ok;
            break;
        }
        case kJournalRemoved:
            // An uninstall moves its files aside first: they come back.
            if (kind == kJournalUninstall && GetPathTypeNoFollow(bkp.Get()) == kPathFile) {
                // Whatever has appeared at the target since is not overwritten: the path is noted
                // and the backup kept.
                if (GetPathTypeNoFollow(target) != kPathMissing || !RenameNoFollow(bkp.Get(), target)) {
                    Note(failing, target);
                    ok = false;
                }
            }
            break;
        case kJournalTemporary:
            ok = DeleteIfFile(target, failing) && ok;
            break;
        case kJournalMenuEntry:
            // A menu entry the installed version records stays.
            if (!HasEntry(entries, kJournalMenuRemoved, target) && IsRecordedMenuEntryPath(target))
                ok = DeleteIfFile(target, failing) && ok;
            // A path that is not accepted as a menu entry is passed over without an error, along
            // with its temporary file.
            if (IsRecordedMenuEntryPath(target))
                ok = DeleteIfFile(tmp.Get(), failing) && ok;
            break;
        default:
            break;
        }
    }
    // The folders made, inner ones first, when nothing is left in them.
    for (;;) {
        // Outer folders stand first in the list, so the last entry is an innermost one:
        // /opt/demo/bin is tried before /opt/demo. Freeing the path marks the entry as done and
        // lets the loop end. The journal cannot be written again after this, because these entries
        // have lost their paths.
        sJournalEntry* last = 0;
        for (sJournalEntry* e = entries.first; e; e = e->next)
            if (e->tag == kJournalFolderMade && e->path.Get())
                last = e;
        if (!last)
            break;
        // A folder that still holds something stays, and that is no failure.
        if (GetPathTypeNoFollow(last->path.Get()) == kPathFolder && IsFolderEmptyNoFollow(last->path.Get())) {
            PassStopPoint(kStopUnlink, last->path.Get());
            RemoveFolderNoFollow(last->path.Get());
        }
        last->path.Free();
    }
    return ok;
}

// Completes a committed job. An install or update stores its record and then clears away backups
// and dropped files. An uninstall deletes the files it had moved aside and drops the record last,
// because the record is what still names anything left over.
bool cJobJournal::Finish(cUXAppFullConfig* config, _guardchar<char>& failing, int* stored, sStrList* left)
{
    bool ok = true;
    _guardchar<char> prefix;
    if (!MakeRecordPrefix(codename.Get(), prefix)) {
        Note(failing, codename.Get());
        return false;
    }
    _guardchar<char> applications;
    GetNormalApplicationsFolder(applications);
    const char* stop = folder.Get();
    if (kind != kJournalUninstall) {
        // The record first, then the old files: until it is stored the
        // journal still says what the record must become.
        const int where = config && !record.values.IsEmpty()
                              ? StoreCapturedRecord(*config, prefix.Get(), record, userStore)
                              : (int)kRecordNotStored;
        if (stored)
            *stored = where;
        for (sJournalEntry* e = entries.first; e; e = e->next) {
            const char* target = e->path.Get();
            _guardchar<char> bkp, tmp;
            if (!Suffixed(target, ".bkp", bkp) || !Suffixed(target, ".tmp", tmp))
                return false;
            switch (e->tag) {
            case kJournalReplaced:
                ok = DeleteIfFile(bkp.Get(), failing) && ok;
                // The temporary file is looked for only when Recover took the journal over from a
                // dead job.
                if (deadJob)
                    ok = DeleteIfFile(tmp.Get(), failing) && ok;
                break;
            case kJournalNew:
                if (deadJob) {
                    ok = DeleteIfFile(bkp.Get(), failing) && ok;
                    ok = DeleteIfFile(tmp.Get(), failing) && ok;
                }
                break;
            case kJournalRemoved:
                // Its folders go too when it leaves them empty, also when a
                // dead job had deleted the file already.
                if (!DeleteInstalledFile(target, stop)) {
                    Note(failing, target);
                    ok = false;
                }
                break;
            case kJournalMenuRemoved:
                // A menu entry listed both as removed and as made is one the new version has again
                // under the same path, so it stays.
                if (IsRecordedMenuEntryPath(target) && !HasEntry(entries, kJournalMenuEntry, target) &&
                    !DeleteFileAndEmptyParents(target, applications.Get())) {
                    Note(failing, target);
                    ok = false;
                }
                break;
            case kJournalMenuEntry:
                if (deadJob && IsRecordedMenuEntryPath(target))
                    ok = DeleteIfFile(tmp.Get(), failing) && ok;
                break;
            case kJournalTemporary:
                if (deadJob)
                    ok = DeleteIfFile(target, failing) && ok;
                break;
            default:
                break;
            }
        }
        return ok;
    }

    // From here on it is an uninstall. Its files lie under their .bkp names, and deleting those is
    // the step RollBack can no longer undo.
    for (sJournalEntry* e = entries.first; e; e = e->next) {
        const char* target = e->path.Get();
        if (e->tag == kJournalRemoved) {
            _guardchar<char> bkp;
            if (!Suffixed(target, ".bkp", bkp))
                return false;
            // (With the folders it leaves empty.)
            if (DeleteInstalledFile(bkp.Get(), stop))
                continue;
            // Kept under its recorded name, so that the record still names it.
            if (GetPathTypeNoFollow(bkp.Get()) == kPathFile && GetPathTypeNoFollow(target) == kPathMissing)
                RenameNoFollow(bkp.Get(), target);
            // The recorded name is listed, even when the file could not be moved back from its
            // backup name.
            AddLeft(left, target);
        } else if (e->tag == kJournalMenuRemoved) {
            // A path that is not accepted as a menu entry is not touched and is listed as left.
            if (!IsRecordedMenuEntryPath(target) || !DeleteFileAndEmptyParents(target, applications.Get()))
                AddLeft(left, target);
        }
    }
    // The installation folder itself goes when nothing else is left in it.
    if (stop && GetPathTypeNoFollow(stop) == kPathFolder && IsFolderEmptyNoFollow(stop)) {
        PassStopPoint(kStopUnlink, stop);
        RemoveFolderNoFollow(stop);
    }
    // Leftovers are no failure: the caller has them in the list, and the record stays so that it
    // still names them.
    if (left && left->first)
        return true;
    // The record goes only when nothing it names is left.
    if (!config)
        return ok;
    cApplicationConfig* tree = OpenInstallRecord(*config, codename.Get());
    // This look at the disk also covers callers that gave no list, as Recover does: the record
    // stays while something it names is there.
    if (tree && !RecordLeavesNothing(*tree, prefix.Get(), left, stop))
        return true;
    if (!NotifyProductRemoved(codename.Get(), 0))
        NotifyProductRemoved(codename.Get(), 1);
    config->DeleteKey(prefix.Get());
    // When the save fails, false makes RecoverOne keep the journal, so the next Recover comes back
    // to this step.
    if (!config->Save()) {
        Note(failing, prefix.Get());
        return false;
    }
    return ok;
}

namespace {

// Acts on the journal at the path, when there is one.
int RecoverOne(cUXAppFullConfig& config, const char* name, const char* journalPath, bool inUserStore,
               _guardchar<char>& failing, u32* deadKind)
{
    _guardchar<char> temp;
    if (!Suffixed(journalPath, ".tmp", temp))
        return kRecoveryFailed;
    int jfd = -1;
    int why = 0;
    // Between the open and the lock another process may have renamed a new journal over this one
    // or deleted it. The lock would then be on a file no longer at the path, so it is opened
    // again; when all tries are used up, EAGAIN leads to a failure.
    for (int i = 0; i < kOpenTries; ++i) {
        jfd = open(journalPath, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        // Kept at once, since later calls may change errno.
        why = errno;
        if (jfd < 0)
            break;
        if (!HoldFile(jfd)) {
            close(jfd);
            failing.Assign(journalPath);
            return kRecoveryBusy;
        }
        if (IsFileAtPath(jfd, journalPath))
            break;
        close(jfd);
        jfd = -1;
        why = EAGAIN;
    }
    if (jfd < 0) {
        // Only ENOENT means that there is no journal. With a link at the path or denied access
        // there may be unfinished work, so the answer is failure and not none.
        if (why != ENOENT) {
            failing.Assign(journalPath);
            return kRecoveryFailed;
        }
        // A journal that was never put in place: nothing had changed.
        DeleteUnheldFile(temp.Get(), false);
        return kRecoveryNone;
    }
    cJobJournal journal;
    journal.deadJob = true;
    // The journal owns the descriptor from here on, so every return below closes it through the
    // destructor.
    journal.AdoptLocked(jfd, journalPath, inUserStore);
    struct stat st;
    _typebuf<u8> bytes;
    bool read = fstat(jfd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= kMaxJournalBytes &&
                bytes.ResizeByteBuffer((i64)st.st_size);
    for (i64 at = 0; read && at < bytes.count;) {
        ssize_t n = pread(jfd, bytes.data + at, (size_t)(bytes.count - at), (off_t)at);
        if (n < 0 && errno == EINTR)
            continue;
        // A file that has become shorter than its size said reads as 0 bytes, which ends the loop
        // as a failure.
        if (n <= 0)
            read = false;
        else
            at += n;
    }
    // The codename inside must be the one asked for, so a journal that lies under another
    // package's name is not acted on.
    if (!read || !journal.Parse(bytes.data, bytes.count) || strcmp(journal.codename.Get(), name)) {
        failing.Assign(journalPath);
        return kRecoveryFailed;
    }
    // Set before the work starts, so the caller learns the kind of the dead job even when recovery
    // fails.
    if (deadKind)
        *deadKind = journal.kind;
    const bool committed = journal.state == kJournalCommitted;
    const bool done = committed ? journal.Finish(&config, failing) : journal.RollBack(failing);
    // The journal stays on disk, and the next Recover tries again.
    if (!done)
        return kRecoveryFailed;
    DeleteUnheldFile(temp.Get(), false);
    if (!journal.Remove()) {
        failing.Assign(journalPath);
        return kRecoveryFailed;
    }
    return committed ? kRecoveryFinished : kRecoveryRolledBack;
}

} // namespace

// Looks in the user store first, then in the system store, and skips a store without a folder.
// Busy or failed ends the search at once with the path in failing. Otherwise the larger of the two
// codes is answered, which relies on kRecoveryNone being the lowest of them.
int cJobJournal::Recover(cUXAppFullConfig& config, const char* name, _guardchar<char>& failing, u32* deadKind)
{
    failing.Free();
    int result = kRecoveryNone;
    for (int which = 0; which < 2; ++which) {
        cUXAppConfig& store = which == 0 ? config.userStore : config.systemStore;
        _guardchar<char> journalPath;
        if (!store.folder.Get() || !JournalPath(store.folder.Get(), name, journalPath))
            continue;
        const int one = RecoverOne(config, name, journalPath.Get(), which == 0, failing, deadKind);
        if (one == kRecoveryBusy || one == kRecoveryFailed)
            return one;
        if (one > result)
            result = one;
    }
    return result;
}
