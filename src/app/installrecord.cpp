/*
 * Collects what is known about an installation as key and value pairs and stores them in the
 * configuration, where they are later looked up by codename. The values first go into an in-memory
 * capture that takes the same setters as a real tree, then they are replayed as raw bytes into the
 * system tree or, if that fails, into the per-user tree. Because the capture comes first, a
 * failure while gathering leaves both trees untouched. Reading picks one of the two trees by the
 * recorded time. The key prefix is checked before a record is written or deleted.
 */
#include "installrecord.h"

#include "app/programconfig.h"
#include "base/fileio.h"
#include "base/strutil.h"

#include <new>
#include <string.h>
#include <time.h>

namespace {

// The store keeps at most this many bytes of a key's name; a longer
// codename could not be told from another one.
const u64 kMaxRecordName = kConfigMaxNameField;

// A record key: the prefix and a sub-key pattern with at most one number.
struct sRecordKey {
    char text[kMaxRecordName + 64];
    bool ok;
    // Joins the prefix, the sub-key and, for n from 0 up, the number: "install/abc", "file" and 2
    // give "install/abc/file2". A result that does not fit leaves ok false, so callers must test
    // ok before they use the text; a cut key could name another value.
    sRecordKey(const char* prefix, const char* sub, long long n = -1) : ok(false)
    {
        int got = n < 0 ? StrPrintf(text, sizeof text, "%s/%s", prefix, sub)
                        : StrPrintf(text, sizeof text, "%s/%s%lld", prefix, sub, n);
        ok = got > 0 && got < (int)sizeof text;
    }
};

// A null value is stored as empty text, so the key exists even when the package does not give the
// string.
bool SetText(cApplicationConfig& tree, const char* prefix, const char* sub, const char* value, long long n = -1)
{
    sRecordKey key(prefix, sub, n);
    return key.ok && tree.SetString(key.text, value ? value : "", -1);
}

bool IsRecordPrefix(const char* prefix)
{
    const u64 n = sizeof KV_RECORD_PREFIX - 1;
    return prefix && !strncmp(prefix, KV_RECORD_PREFIX, n) && strlen(prefix + n) <= kMaxRecordName &&
           IsPlainPkgName(prefix + n);
}

bool HasText(const _guardchar<char>& s)
{
    return s.Get() && *s.Get();
}

// The time of installation a tree records for the prefix (0 when none).
i64 RecordTime(cApplicationConfig& tree, const char* prefix)
{
    sRecordKey key(prefix, "utime");
    i64 t = 0;
    // A record without a readable time counts as 0 and so loses to a dated one in
    // OpenInstallRecord.
    if (!key.ok || !tree.GetInt64(key.text, t))
        return 0;
    return t;
}

} // namespace

bool MakeRecordPrefix(const char* codename, _guardchar<char>& prefix)
{
    // Freed first, so that a refusal leaves the caller with no prefix rather than an earlier one.
    // The length check that follows also keeps the text within its buffer.
    prefix.Free();
    if (!codename || strlen(codename) > kMaxRecordName || !IsPlainPkgName(codename))
        return false;
    char text[kMaxRecordName + 16];
    StrPrintf(text, sizeof text, KV_RECORD_PREFIX "%s", codename);
    prefix.Assign(text);
    return prefix.Get() != 0;
}

bool WriteInstallRecord(sInstallContext& context, cApplicationConfig& tree, const char* prefix)
{
    if (!IsRecordPrefix(prefix))
        return false;
    sSoftPackage& package = context.package;
    // In the lines below the setter stands left of "&& ok", so it still runs after an earlier one
    // failed; the other way round, the first failure would skip the rest of the record.
    bool ok = true;
    sRecordKey ver(prefix, "ver");
    ok = ver.ok && tree.SetI64(ver.text, (i64)context.packageVersion) && ok;
    const u16 language = (u16)package.GetLanguage();
    sRecordKey lang(prefix, "lang");
    ok = lang.ok && tree.SetU16(lang.text, language) && ok;
    // This key lies outside the package's prefix: each installation overwrites it, and deleting a
    // record leaves it in place.
    ok = tree.SetU16(KV_LANG_CURRENT_KEY, language) && ok;
    ok = SetText(tree, prefix, "path", package.GetString(kPkgKeyInstallFolder)) && ok;
    ok = SetText(tree, prefix, "name", package.GetString(kPkgKeyName)) && ok;
    ok = SetText(tree, prefix, "updates", package.GetUpdatesUrl()) && ok;
    ok = SetText(tree, prefix, "support", package.GetSupportUrl()) && ok;
    ok = SetText(tree, prefix, "publisher", package.GetPublisherUrl()) && ok;
    if (HasText(package.iconPath)) {
        _guardchar<char> icon;
        ok = package.GetIconPath(icon) && SetText(tree, prefix, "icon", icon.Get()) && ok;
    }
    sRecordKey utime(prefix, "utime");
    ok = utime.ok && tree.SetU32(utime.text, (u32)time(0)) && ok;

    u32 count = 0;
    for (sPkgFileEntry* f = context.files.first; f; f = f->next)
        ++count;
    // The count goes under "files" and the paths are numbered from 0: three files give files = 3
    // and file0, file1, file2.
    sRecordKey files(prefix, "files");
    ok = files.ok && tree.SetU32(files.text, count) && ok;
    long long n = 0;
    for (sPkgFileEntry* f = context.files.first; f; f = f->next)
        ok = SetText(tree, prefix, "file", f->path.Get(), n++) && ok;

    count = 0;
    for (sStrListItem* s = context.menuEntriesWritten.first; s; s = s->next)
        ++count;
    // Here the count and the items share a name: "shortc" holds the count and "shortc0" the first
    // entry.
    sRecordKey shortc(prefix, "shortc");
    ok = shortc.ok && tree.SetU32(shortc.text, count) && ok;
    n = 0;
    for (sStrListItem* s = context.menuEntriesWritten.first; s; s = s->next)
        ok = SetText(tree, prefix, "shortc", s->text.Get(), n++) && ok;

    // Run items without a program or a caption take no number, so the
    // numbers the readers walk stay contiguous.
    sPkgRunEntryList items;
    ok = package.ListRunItems(items) && ok;
    n = 0;
    for (sPkgRunEntry* r = items.first; r; r = r->next) {
        if (!HasText(r->command) || !HasText(r->label))
            continue;
        _guardchar<char> command;
        if (HasText(r->arguments)) {
            // The 4 covers two quotes, a space and the final zero: a command of 5 characters with
            // arguments of 2 needs 11 bytes. The quotes keep a path with spaces apart from its
            // arguments; a command without arguments is stored unquoted.
            u64 size = strlen(r->command.Get()) + strlen(r->arguments.Get()) + 4;
            char* text = new (std::nothrow) char[size];
            if (text) {
                StrPrintf(text, (i64)size, "\"%s\" %s", r->command.Get(), r->arguments.Get());
                command.Assign(text);
                delete[] text;
            }
        } else {
            command.Assign(r->command.Get());
        }
        // The caption and the command share a number, so cplns0 belongs to cplcs0. An allocation
        // that failed above left the command empty, which makes the result false here.
        ok = HasText(command) && SetText(tree, prefix, "cplns", r->label.Get(), n) &&
             SetText(tree, prefix, "cplcs", command.Get(), n) && ok;
        ++n;
    }
    return ok;
}

namespace {

// A path that is null or empty writes no key, so a value already in the tree stays as it is.
bool WriteManagerKeys(cApplicationConfig& tree, const char* managerPath, const char* managerShortcut)
{
    bool ok = true;
    if (managerShortcut && *managerShortcut)
        ok = tree.SetString(KV_INSTALLER_SHORTCUT_KEY, managerShortcut, -1) && ok;
    if (managerPath && *managerPath)
        ok = tree.SetString(KV_INSTALLER_APP_KEY, managerPath, -1) && ok;
    return ok;
}

// Goes on after a failed setter and reports it at the end. The captured keys are full paths, so a
// record can only land under the prefix it was captured with.
bool Replay(cApplicationConfig& tree, cRecordCapture& record)
{
    bool ok = true;
    for (cRecordCapture::tValues::Node* n = record.values.First(); n; n = cRecordCapture::tValues::Next(n))
        ok = tree.SetBlob(n->value.key.Get(), n->value.bytes.data, n->value.bytes.count) && ok;
    return ok;
}

} // namespace

cRecordCapture::cRecordCapture() : failed(false) {}

tConfigNode cRecordCapture::GetRoot()
{
    // The address of the map stands for the root. It is no sCapturedValue, so the value methods
    // compare a node with it before they cast.
    return &values;
}

tConfigNode cRecordCapture::GetChild(const char*, tConfigNode, bool)
{
    // The capture is flat: FindNode looks a value up by its whole path, and there are no levels to
    // walk.
    return 0;
}

bool cRecordCapture::GetValueSize(tConfigNode node, i64& size)
{
    if (!node || node == GetRoot())
        return false;
    size = ((sCapturedValue*)node)->bytes.count;
    return true;
}

bool cRecordCapture::ReadValue(void* buffer, i64 length, tConfigNode node)
{
    if (!node || node == GetRoot() || !buffer || length <= 0)
        return false;
    const _typebuf<u8>& b = ((sCapturedValue*)node)->bytes;
    // An empty value reads as a failure. Otherwise the shorter length counts: a 4-byte value read
    // into 8 bytes fills the first 4 and leaves the rest unchanged.
    if (!b.count)
        return false;
    memcpy(buffer, b.data, (size_t)(length < b.count ? length : b.count));
    return true;
}

bool cRecordCapture::WriteValue(const void* data, i64 length, tConfigNode node)
{
    // Null data is accepted with length 0, which stores an empty value. Bad arguments are refused
    // without setting the failed flag, which is kept for lost memory.
    if (!node || node == GetRoot() || length < 0 || (length && !data))
        return false;
    _typebuf<u8>& b = ((sCapturedValue*)node)->bytes;
    if (!b.ResizeByteBuffer(length)) {
        failed = true;
        return false;
    }
    if (length)
        memcpy(b.data, data, (size_t)length);
    return true;
}

bool cRecordCapture::IsTextStore()
{
    return false;
}

bool cRecordCapture::Load(const char*)
{
    return false;
}

tConfigNode cRecordCapture::FindNode(const char* path, bool create)
{
    if (!path || !*path)
        return GetRoot();
    cPackedKey key(path);
    tValues::Node* found = FindCountedNode(values, key);
    sCapturedValue* v = found ? &found->value : 0;
    if (!v && create) {
        v = values.FindOrInsert(key);
        CountConfigLookup(values.depth);
    }
    if (!v) {
        // A plain lookup that finds nothing is no failure; a node that was to be created and is
        // missing is one.
        failed = failed || create;
        return 0;
    }
    // A null key marks a node that was just inserted. Replay needs the path as text, so a node
    // whose path cannot be copied is taken out again.
    if (!v->key.Get()) {
        v->key.Assign(path);
        if (!v->key.Get()) {
            values.RemoveKey(key);
            failed = true;
            return 0;
        }
    }
    return v;
}

bool cRecordCapture::Put(const char* key, const u8* bytes, i64 length)
{
    tConfigNode node = FindNode(key, true);
    return node && WriteValue(bytes, length, node);
}

// The output is not cleared first, so it should be passed in empty: values from an earlier capture
// would be replayed along with the new ones.
bool CaptureInstallRecord(sInstallContext& context, const char* managerPath, const char* managerShortcut,
                          cRecordCapture& out)
{
    _guardchar<char> prefix;
    if (!MakeRecordPrefix(context.recordName.Get(), prefix))
        return false;
    bool ok = WriteInstallRecord(context, out, prefix.Get());
    ok = WriteManagerKeys(out, managerPath, managerShortcut) && ok;
    return ok && !out.failed;
}

int StoreCapturedRecord(cUXAppFullConfig& config, const char* prefix, cRecordCapture& record, bool userOnly)
{
    if (!IsRecordPrefix(prefix))
        return kRecordNotStored;
    if (!userOnly) {
        cUXAppConfig& system = *config.GetSystemTree();
        // The old record goes first, since replaying merely overwrites: if it listed five files
        // and the new one lists three, file3 and file4 would stay behind.
        config.DeleteSystemKey(prefix);
        if (Replay(system, record) && config.SaveSystem())
            return kRecordInSystemTree;
        // Undoes the deletion and the values set so far, so that a later save does not carry a
        // half-written system record.
        config.Revert();
    }
    config.DeleteKey(prefix);
    // A setter that failed leaves nothing changed to save: that is no
    // success either.
    const bool written = Replay(config, record);
    return config.Save() && written ? kRecordInUserTree : kRecordNotStored;
}

int StoreInstallRecord(cUXAppFullConfig& config, sInstallContext& context, const char* managerPath,
                       const char* managerShortcut)
{
    _guardchar<char> prefix;
    cRecordCapture record;
    // Nothing is deleted until the whole record has been captured.
    if (!MakeRecordPrefix(context.recordName.Get(), prefix) ||
        !CaptureInstallRecord(context, managerPath, managerShortcut, record))
        return kRecordNotStored;
    return StoreCapturedRecord(config, prefix.Get(), record);
}

// The answer points into the configuration object: the caller must not delete it, nor use it after
// the configuration is gone.
cApplicationConfig* OpenInstallRecord(cUXAppFullConfig& config, const char* codename)
{
    _guardchar<char> prefix;
    if (!MakeRecordPrefix(codename, prefix))
        return 0;
    cApplicationConfig* user = &config.userStore;
    cApplicationConfig* system = &config.systemStore;
    const bool inUser = user->Exists(prefix.Get());
    const bool inSystem = system->Exists(prefix.Get());
    if (inUser && inSystem)
        return RecordTime(*user, prefix.Get()) > RecordTime(*system, prefix.Get()) ? user : system;
    return inUser ? user : inSystem ? system : 0;
}

cApplicationConfig* OpenInstallRecord(const char* codename)
{
    cUXAppFullConfig* config = GetProgramConfig();
    return config ? OpenInstallRecord(*config, codename) : 0;
}
