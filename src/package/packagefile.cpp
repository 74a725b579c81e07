#include "packagefile.h"

#include "base/bufwrapperio.h"
#include "base/byteorder.h"
#include "base/fileio.h"
#include "base/growbuf.h"
#include "base/memiotarget.h"
#include "base/ownptr.h"
#include "base/paralleldeflate.h"
#include "base/zstream.h"
#include "net/crypto/sha2.h"
#include "package/recordstream.h"

#include <new>
#include <string.h>
#include <unistd.h>
#include <zlib.h>

namespace {

bool GetU8(cFileIOTarget* s, u8& v)
{
    return s->ReadExact(&v, 1);
}

bool GetU16(cFileIOTarget* s, u16& v)
{
    u8 b[2];
    if (!s->ReadExact(b, 2))
        return false;
    v = LoadLE16(b);
    return true;
}

bool GetU32(cFileIOTarget* s, u32& v)
{
    u8 b[4];
    if (!s->ReadExact(b, 4))
        return false;
    v = LoadLE32(b);
    return true;
}

struct sInflateEnd {
    z_stream* stream;
    ~sInflateEnd() { inflateEnd(stream); }
};

// Passes the record stream on to the compressor, taking its SHA-256 and
// its length on the way.
class cDigestingTarget : public cFileIOTarget {
public:
    cFileIOTarget* next;
    sSHA256Ctx sha;
    u64 count;

    explicit cDigestingTarget(cFileIOTarget* to) : next(to), count(0) { SHA256Init(&sha); }
    u32 Write(const void* buffer, u32 length) override
    {
        const u32 n = next->Write(buffer, length);
        SHA256Update(&sha, buffer, n);
        count += n;
        return n;
    }
    i64 GetSize() override { return (i64)count; }
    u32 Read(void*, u32) override { return 0; }
    bool Seek(i64) override { return false; }
    bool SeekFromEnd(i64) override { return false; }
    bool SetSize(i64) override { return false; }
    void Close() override {}
    cFileIOTarget* Clone(bool) override { return 0; }
};

// Where a stream stands, for the kinds that can say; -1 for others.
i64 StreamPosition(cFileIOTarget* stream)
{
    if (cFileIO* file = dynamic_cast<cFileIO*>(stream))
        return (i64)lseek(file->Descriptor(), 0, SEEK_CUR);
    if (cMemIOTarget* memory = dynamic_cast<cMemIOTarget*>(stream))
        return memory->position;
    return -1;
}

// Reads the records from the unpacked bytes held in memory, or from the
// record stream as it is inflated (blobs then read as an index).
class cRecordReader {
public:
    sSoftPackage& pkg;
    cBufWrapperIO held;
    cPkgRecordStream* records;
    cFileIOTarget& in;

    cRecordReader(sSoftPackage& p, const u8* bytes, u64 size)
        : pkg(p), held(bytes, (i64)size, false), records(0), in(held)
    {
    }
    cRecordReader(sSoftPackage& p, cPkgRecordStream& stream) : pkg(p), records(&stream), in(stream) {}

    i64 Left() const { return records ? (i64)(records->Size() - records->Position()) : held.size - held.position; }

    // Reads an item marker: true with more set for 0x01, true with more
    // clear for 0x00, false for anything else.
    bool Marker(bool& more)
    {
        u8 m;
        if (!GetU8(&in, m) || (m != kPkgItemMarker && m != kPkgListEnd))
            return false;
        more = m == kPkgItemMarker;
        return true;
    }

    // A document record: the bytes are kept for writing and loaded; a
    // document that does not load fails the package.
    bool Document(_typebuf<u8>& bytes, cSiDocLoader& document)
    {
        u32 size;
        if (!GetU32(&in, size) || size == 0 || (i64)size > Left())
            return false;
        if (!bytes.ResizeByteBuffer(size))
            return RefuseInThread(kPkgRefusedNoMemory, "out of memory");
        if (!in.ReadExact(bytes.data, size))
            return false;
        return document.Load(bytes.data, bytes.count) ||
               RefuseInThread(kPkgRefusedBadDocument, "a help document of the package does not load");
    }

    bool Record(u8 tag);
    bool Finish();
};

bool cRecordReader::Record(u8 tag)
{
    bool more = false;
    switch (tag) {
    case kPkgRecVersion:
        for (int i = 0; i < 4; ++i)
            if (!GetU32(&in, pkg.version[i]))
                return false;
        return ReadPkgString(&in, pkg.supportUrl) && ReadPkgString(&in, pkg.publisherUrl) &&
               ReadPkgString(&in, pkg.updatesUrl) && ReadPkgString(&in, pkg.manualUrl);
    case kPkgRecIcon:
        return ReadPkgString(&in, pkg.iconFolder) && ReadPkgString(&in, pkg.iconPath);
    case kPkgRecMenuItems:
        for (;;) {
            if (!Marker(more))
                return false;
            if (!more)
                return true;
            sPkgMenuItem* m = AddPkgMenuItem(pkg.menuItems);
            if (!m || !ReadPkgString(&in, m->name) || !ReadPkgString(&in, m->commandFolder) ||
                !ReadPkgString(&in, m->commandPath) || !ReadPkgString(&in, m->arguments) ||
                !ReadPkgString(&in, m->iconFolder) || !ReadPkgString(&in, m->iconPath) ||
                !ReadPkgString(&in, m->comment) || !GetU8(&in, m->flags))
                return false;
        }
    case kPkgRecFiles:
        for (;;) {
            if (!Marker(more))
                return false;
            if (!more)
                return true;
            sPkgFileItem* f = AddPkgFileItem(pkg.files);
            u32 attributes;
            if (!f || !GetU32(&in, f->blob) || !GetU32(&in, attributes))
                return false;
            f->othersDigit = (u8)attributes;
            f->groupDigit = (u8)(attributes >> 8);
            f->ownerDigit = (u8)(attributes >> 16);
            f->forI386 = (attributes & kPkgAttrI386) ? 1 : 0;
            f->forX64 = (attributes & kPkgAttrX64) ? 1 : 0;
            if (f->othersDigit > kPkgDigitNotGiven || f->groupDigit > kPkgDigitNotGiven ||
                f->ownerDigit > kPkgDigitNotGiven)
                return false;
            if (!ReadPkgString(&in, f->targetFolder) || !ReadPkgString(&in, f->targetPath))
                return false;
            for (;;) {
                u8 id;
                if (!GetU8(&in, id))
                    return false;
                if (id == kPkgLanguageListEnd)
                    break;
                if (id > kPkgMaxLanguage)
                    return false;
                sPkgLanguageNode* l = f->languages.Append(new (std::nothrow) sPkgLanguageNode());
                if (!l)
                    return false;
                l->language = id;
            }
        }
    case kPkgRecRunItems:
        for (;;) {
            if (!Marker(more))
                return false;
            if (!more)
                return true;
            sPkgRunItem* r = AddPkgRunItem(pkg.runItems);
            if (!r || !GetU8(&in, r->preselected))
                return false;
            r->preselected &= 1;
            if (!ReadPkgString(&in, r->label) || !ReadPkgString(&in, r->commandFolder) ||
                !ReadPkgString(&in, r->commandPath) || !ReadPkgString(&in, r->arguments))
                return false;
        }
    case kPkgRecDefaultStrings:
        return ReadPkgStringMap(&in, pkg.defaultStrings);
    case kPkgRecLanguageStrings:
        for (;;) {
            u8 id;
            if (!GetU8(&in, id))
                return false;
            if (id == kPkgLanguageListEnd)
                return true;
            if (id > kPkgMaxLanguage || pkg.GetLanguageMap(id, false))
                return false;
            tPkgStringMap* m = pkg.GetLanguageMap(id, true);
            if (!m || !ReadPkgStringMap(&in, *m))
                return false;
        }
    case kPkgRecSettings:
        for (;;) {
            if (!Marker(more))
                return false;
            if (!more)
                return true;
            u16 n, v;
            if (!GetU16(&in, n))
                return false;
            sPkgSetting* s = pkg.settings.Append(new (std::nothrow) sPkgSetting());
            if (!s || n == 0)
                return false;
            char* name = GuardAllocUnits<char>((u64)n + 1);
            if (!name)
                return false;
            s->name.Adopt(name);
            // An empty value is written with a length of 0; it is read
            // back as an empty value.
            if (!in.ReadExact(name, n) || !GetU16(&in, v))
                return false;
            if (v && (!s->value.ResizeByteBuffer(v) || !in.ReadExact(s->value.data, v)))
                return false;
        }
    case kPkgRecWelcome:
        return Document(pkg.welcomeBytes, pkg.welcomeDocument);
    case kPkgRecReadme: {
        u8 flag;
        if (!GetU8(&in, flag))
            return false;
        pkg.readmeNeedsConfirmation = flag & 1;
        return Document(pkg.readmeBytes, pkg.readmeDocument);
    }
    case kPkgRecLicence:
        return Document(pkg.licenceBytes, pkg.licenceDocument);
    case kPkgRecDeprecated:
        for (;;) {
            if (!Marker(more))
                return false;
            if (!more)
                return true;
            sPkgDeprecatedItem* d = pkg.deprecated.Append(new (std::nothrow) sPkgDeprecatedItem());
            if (!d || !ReadPkgString(&in, d->codename) || !GetU16(&in, d->majorVersion))
                return false;
        }
    case kPkgRecBlobs:
        return records ? pkg.blobs.ReadIndex(records, Left()) : pkg.blobs.Read(&in, Left(), true);
    default:
        return false;
    }
}

// What a damaged record of each tag is called.
const char* const kDamagedRecord[kPkgRecLast + 1] = {
    "the end record is damaged",
    "the version record is damaged",
    "the icon record is damaged",
    "the menu-item record is damaged",
    "the file record is damaged",
    "the run-item record is damaged",
    "the string record is damaged",
    "the language-string record is damaged",
    "the settings record is damaged",
    "the welcome-document record is damaged",
    "the readme record is damaged",
    "the licence record is damaged",
    "the deprecated-package record is damaged",
    "the blob record is damaged",
};

// A string reference that the installation resolves.
bool Referenced(sSoftPackage& pkg, const char* reference, u32& lang)
{
    return pkg.CheckReference(reference, lang) ||
           RefuseInThread(kPkgRefusedMissingString, "an item refers to a string the package does not have");
}

// A path below a folder that stays below it (relative, no "..").
bool Confined(const char* path)
{
    return IsConfinedPkgPath(path) ||
           RefuseInThread(kPkgRefusedUnconfinedPath, "a target, command or icon path leaves its folder");
}

// A codename held under "codename" in a map is a plain name.
bool CodenameIsPlain(tPkgStringMap& map)
{
    _guardchar<char>* v = map.Find(cPackedKey(kPkgKeyCodename));
    return !v || !v->Get() || !*v->Get() || IsPlainPkgName(v->Get());
}

// At the end record: every reference that the installation resolves, and
// the names and paths it acts on. Command and icon paths are confined to
// their folders as file targets are: the installer acts on them, as root
// when the package is installed for all users.
bool cRecordReader::Finish()
{
    u32 lang = 0;
    // A package without an icon has an empty icon folder reference; the
    // writer leaves its record out, and it is not looked up.
    if (pkg.iconFolder.Get() && *pkg.iconFolder.Get() &&
        (!Referenced(pkg, pkg.iconFolder.Get(), lang) || !Confined(pkg.iconPath.Get())))
        return false;
    for (sPkgMenuItem* m = pkg.menuItems.first; m; m = m->next)
        if (!Referenced(pkg, m->name.Get(), lang) || !Referenced(pkg, m->commandFolder.Get(), lang) ||
            !Referenced(pkg, m->iconFolder.Get(), lang) || !Confined(m->commandPath.Get()) ||
            !Confined(m->iconPath.Get()))
            return false;
    for (sPkgFileItem* f = pkg.files.first; f; f = f->next)
        if (!Referenced(pkg, f->targetFolder.Get(), lang) || !Confined(f->targetPath.Get()))
            return false;
    for (sPkgRunItem* r = pkg.runItems.first; r; r = r->next)
        if (!Referenced(pkg, r->label.Get(), lang) || !Referenced(pkg, r->commandFolder.Get(), lang) ||
            !Confined(r->commandPath.Get()))
            return false;
    // "pgm" is the installation folder the installer chooses: a package
    // that sets it itself would decide where its files go.
    const cPackedKey reserved(kPkgKeyInstallFolder);
    bool defines = pkg.defaultStrings.Find(reserved) != 0;
    for (tPkgLanguageMaps::Node* n = pkg.languageStrings.First(); n && !defines; n = tPkgLanguageMaps::Next(n))
        defines = n->value.Find(reserved) != 0;
    if (defines)
        return RefuseInThread(
            kPkgRefusedReservedKey,
            "the package defines the string pgm, which the installer sets to the installation folder");
    const sPkgFileItem* first = 0;
    const sPkgFileItem* second = 0;
    if (pkg.FindDuplicateTarget(first, second, lang))
        return RefuseInThread(kPkgRefusedDuplicateTarget, "two files of the package go to the same place");
    bool plain = CodenameIsPlain(pkg.defaultStrings);
    for (tPkgLanguageMaps::Node* n = pkg.languageStrings.First(); n && plain; n = tPkgLanguageMaps::Next(n))
        plain = CodenameIsPlain(n->value);
    for (sPkgDeprecatedItem* d = pkg.deprecated.first; d && plain; d = d->next)
        plain = IsPlainPkgName(d->codename.Get());
    return plain || RefuseInThread(kPkgRefusedBadCodename, "a codename is not a plain name");
}

// Writes the records into a memory file; ok turns false at the first
// failure and stays so.
class cRecordWriter {
public:
    cFileIOTarget* out;
    bool ok;

    explicit cRecordWriter(cFileIOTarget* target) : out(target), ok(true) {}

    void Bytes(const void* b, u64 n)
    {
        if (ok && n && (n > 0xFFFFFFFFu || !out->WriteExact(b, (u32)n)))
            ok = false;
    }
    void U8(u8 v) { Bytes(&v, 1); }
    void U16(u16 v)
    {
        u8 b[2];
        StoreLE16(b, v);
        Bytes(b, 2);
    }
    void U32(u32 v)
    {
        u8 b[4];
        StoreLE32(b, v);
        Bytes(b, 4);
    }
    void Str(const _guardchar<char>& s)
    {
        if (ok && !WritePkgString(out, s.Get()))
            ok = false;
    }
    void Map(tPkgStringMap& m)
    {
        if (ok && !WritePkgStringMap(out, m))
            ok = false;
    }
    void Document(u8 tag, const _typebuf<u8>& bytes, int flag)
    {
        if (!bytes.count)
            return;
        if (bytes.count > (i64)0xFFFFFFFFu) {
            ok = false;
            return;
        }
        U8(tag);
        if (flag >= 0)
            U8((u8)flag);
        U32((u32)bytes.count);
        Bytes(bytes.data, (u64)bytes.count);
    }
};

bool WriteRecords(sSoftPackage& pkg, cFileIOTarget* target)
{
    cRecordWriter w(target);
    w.U8(kPkgRecVersion);
    for (int i = 0; i < 4; ++i)
        w.U32(pkg.version[i]);
    w.Str(pkg.supportUrl);
    w.Str(pkg.publisherUrl);
    w.Str(pkg.updatesUrl);
    w.Str(pkg.manualUrl);
    if (!pkg.defaultStrings.IsEmpty()) {
        w.U8(kPkgRecDefaultStrings);
        w.Map(pkg.defaultStrings);
    }
    if (!pkg.languageStrings.IsEmpty()) {
        w.U8(kPkgRecLanguageStrings);
        for (tPkgLanguageMaps::Node* n = pkg.languageStrings.First(); n; n = tPkgLanguageMaps::Next(n)) {
            if (n->key < 0 || n->key > kPkgMaxLanguage)
                return false;
            w.U8((u8)n->key);
            w.Map(n->value);
        }
        w.U8(kPkgLanguageListEnd);
    }
    if (pkg.iconFolder.Get() && *pkg.iconFolder.Get()) {
        w.U8(kPkgRecIcon);
        w.Str(pkg.iconFolder);
        w.Str(pkg.iconPath);
    }
    if (pkg.menuItems.first) {
        w.U8(kPkgRecMenuItems);
        for (sPkgMenuItem* m = pkg.menuItems.first; m; m = m->next) {
            w.U8(kPkgItemMarker);
            w.Str(m->name);
            w.Str(m->commandFolder);
            w.Str(m->commandPath);
            w.Str(m->arguments);
            w.Str(m->iconFolder);
            w.Str(m->iconPath);
            w.Str(m->comment);
            w.U8(m->flags);
        }
        w.U8(kPkgListEnd);
    }
    if (pkg.files.first) {
        w.U8(kPkgRecFiles);
        for (sPkgFileItem* f = pkg.files.first; f; f = f->next) {
            w.U8(kPkgItemMarker);
            w.U32(f->blob);
            w.U32(PkgFileAttributes(*f));
            w.Str(f->targetFolder);
            w.Str(f->targetPath);
            for (sPkgLanguageNode* l = f->languages.first; l; l = l->next) {
                if (l->language > kPkgMaxLanguage)
                    return false;
                w.U8((u8)l->language);
            }
            w.U8(kPkgLanguageListEnd);
        }
        w.U8(kPkgListEnd);
    }
    if (pkg.runItems.first) {
        w.U8(kPkgRecRunItems);
        for (sPkgRunItem* r = pkg.runItems.first; r; r = r->next) {
            w.U8(kPkgItemMarker);
            w.U8(r->preselected);
            w.Str(r->label);
            w.Str(r->commandFolder);
            w.Str(r->commandPath);
            w.Str(r->arguments);
        }
        w.U8(kPkgListEnd);
    }
    if (pkg.settings.first) {
        w.U8(kPkgRecSettings);
        for (sPkgSetting* s = pkg.settings.first; s; s = s->next) {
            const u64 n = GuardTextLength(s->name.Get());
            if (n == 0 || n > kPkgMaxStringLength || s->value.count > kPkgMaxStringLength)
                return false;
            w.U8(kPkgItemMarker);
            w.U16((u16)n);
            w.Bytes(s->name.Get(), n);
            w.U16((u16)s->value.count);
            w.Bytes(s->value.data, (u64)s->value.count);
        }
        w.U8(kPkgListEnd);
    }
    if (pkg.deprecated.first) {
        w.U8(kPkgRecDeprecated);
        for (sPkgDeprecatedItem* d = pkg.deprecated.first; d; d = d->next) {
            if (!d->codename.Get() || !*d->codename.Get())
                return false;
            w.U8(kPkgItemMarker);
            w.Str(d->codename);
            w.U16(d->majorVersion);
        }
        w.U8(kPkgListEnd);
    }
    w.Document(kPkgRecWelcome, pkg.welcomeBytes, -1);
    w.Document(kPkgRecReadme, pkg.readmeBytes, pkg.readmeNeedsConfirmation);
    w.Document(kPkgRecLicence, pkg.licenceBytes, -1);
    if (pkg.blobs.count && w.ok) {
        w.U8(kPkgRecBlobs);
        if (w.ok && !pkg.blobs.Write(target))
            return false;
    }
    w.U8(kPkgRecEnd);
    return w.ok;
}

} // namespace

u32 PkgFileAttributes(const sPkgFileItem& f)
{
    return (u32)f.othersDigit | (u32)f.groupDigit << 8 | (u32)f.ownerDigit << 16 |
           (f.forI386 ? (u32)kPkgAttrI386 : 0u) | (f.forX64 ? (u32)kPkgAttrX64 : 0u);
}

bool ReadPkgString(cFileIOTarget* stream, _guardchar<char>& out)
{
    u16 n;
    if (!stream || !GetU16(stream, n))
        return false;
    if (n == 0) {
        out.Free();
        return true;
    }
    char* text = GuardAllocUnits<char>((u64)n + 1);
    if (!text)
        return false;
    if (!stream->ReadExact(text, n)) {
        delete[] text;
        return false;
    }
    // The text ends at its first zero byte, if it holds one.
    out.Adopt(text);
    return true;
}

bool ReadPkgStringMap(cFileIOTarget* stream, tPkgStringMap& map)
{
    if (!stream)
        return false;
    _typebuf<char> scratch;
    if (!scratch.ResizeByteBuffer(65536))
        return false;
    for (;;) {
        u8 m;
        if (!GetU8(stream, m))
            return false;
        if (m == kPkgListEnd)
            return true;
        if (m != kPkgItemMarker)
            return false;
        u16 k;
        if (!GetU16(stream, k) || k == 0 || !stream->ReadExact(scratch.data, k))
            return false;
        scratch.data[k] = 0;
        // The key ends at its first zero byte; an empty key is not a key.
        if (!scratch.data[0])
            return false;
        cPackedKey key(scratch.data, -1);
        if (map.Find(key))
            return false;
        _guardchar<char>* v = map.FindOrInsert(key);
        if (!v || !ReadPkgString(stream, *v))
            return false;
    }
}

bool WritePkgString(cFileIOTarget* target, const char* text)
{
    const u64 n = GuardTextLength(text);
    if (!target || n > kPkgMaxStringLength)
        return false;
    u8 b[2];
    StoreLE16(b, (u16)n);
    if (!target->WriteExact(b, 2))
        return false;
    return n == 0 || target->WriteExact(text, (u32)n);
}

bool WritePkgStringMap(cFileIOTarget* target, tPkgStringMap& map)
{
    if (!target)
        return false;
    _typebuf<u8> keyBytes;
    u8 one = kPkgItemMarker;
    for (tPkgStringMap::Node* n = map.First(); n; n = tPkgStringMap::Next(n)) {
        const i32 k = n->key.TextLength();
        if (k <= 0 || k > kPkgMaxStringLength)
            return false;
        n->key.ToBytes(keyBytes);
        if (keyBytes.count < k)
            return false;
        u8 len[2] = {(u8)k, (u8)(k >> 8)};
        if (!target->WriteExact(&one, 1) || !target->WriteExact(len, 2) || !target->WriteExact(keyBytes.data, (u32)k) ||
            !WritePkgString(target, n->value.Get()))
            return false;
    }
    u8 zero = kPkgListEnd;
    return target->WriteExact(&zero, 1);
}

namespace {

// The header at the stream's position and the claims it makes that the
// stream or zlib cannot hold, refused before any memory is taken for them.
bool ReadHeader(cFileIOTarget* stream, u8* header, u32& unpacked, u32& packedSize)
{
    if (!stream)
        return RefuseInThread(kPkgRefusedNoStream, "no stream to read");
    if (!stream->ReadExact(header, kPkgHeaderSize))
        return RefuseInThread(kPkgRefusedCutHeader, "the file ends inside the package header");
    if (memcmp(header, kPkgMagic, kPkgMagicSize) != 0)
        return RefuseInThread(kPkgRefusedBadMagic, "not a package (no VRKSOPKG magic)");
    if (header[8] > kPkgFormatVersion)
        return RefuseInThread(kPkgRefusedNewerFormat, "the package format is newer than this program reads");
    unpacked = LoadLE32(header + 9);
    packedSize = LoadLE32(header + 13);
    if (unpacked == 0 || packedSize == 0)
        return RefuseInThread(kPkgRefusedZeroSize, "the header announces no records");
    const i64 streamSize = stream->GetSize();
    if (streamSize >= 0 && (u64)packedSize + kPkgHeaderSize > (u64)streamSize)
        return RefuseInThread(kPkgRefusedPastEnd, "the packed records run past the end of the file");
    if ((u64)unpacked > (u64)packedSize * kPkgMaxInflateRatio + 64)
        return RefuseInThread(kPkgRefusedAbsurdSize,
                              "the header announces more records than its packed bytes can hold");
    return true;
}

// The records read one after the other up to the end record, which
// checks what they refer to.
bool ReadRecords(cRecordReader& reader)
{
    for (;;) {
        u8 tag;
        if (!GetU8(&reader.in, tag))
            return RefuseInThread(kPkgRefusedNoEnd, "the records end without an end record");
        if (tag > kPkgRecLast)
            return RefuseInThread(kPkgRefusedUnknownRecord, "a record has an unknown tag");
        if (tag == kPkgRecEnd)
            return true;
        ThreadRefusal().Clear();
        if (!reader.Record(tag))
            return ThreadRefusal().Refused() ? false : RefuseInThread(kPkgRefusedBadRecord, kDamagedRecord[tag]);
    }
}

} // namespace

bool ReadPackage(sSoftPackage& pkg, cFileIOTarget* stream)
{
    pkg.Reset();
    ThreadRefusal().Clear();
    u8 header[kPkgHeaderSize];
    u32 unpacked = 0, packedSize = 0;
    if (!ReadHeader(stream, header, unpacked, packedSize))
        return false;

    // The packed and the inflated records are held at once, each in one
    // block: a 32-bit build cannot address blocks over 2 GiB, nor both
    // together over 3 GiB. Such a package is refused for what it is, not
    // called damaged when the memory runs out halfway.
    if (sizeof(void*) < 8 && ((u64)unpacked > kPkgMaxBlock32 || (u64)unpacked + packedSize > kPkgMaxHeld32))
        return RefuseInThread(kPkgRefusedTooLarge, "the package is too large for the memory of this 32-bit build");

    // A header's sizes are only claims: memory is taken as the data proves
    // them, never all at once up front.
    _growbuf<u8> packed(packedSize);
    while (packed.count < packedSize) {
        u64 piece = packedSize - packed.count;
        if (piece > 1u << 20)
            piece = 1u << 20;
        u8* at = packed.Room((i64)piece);
        if (!at)
            return RefuseInThread(kPkgRefusedNoMemory, "out of memory");
        if (!stream->ReadExact(at, (u32)piece))
            return RefuseInThread(kPkgRefusedCutData, "the file ends inside the packed records");
        packed.Commit((i64)piece);
    }

    // The record stream is digested as it comes out of the decoder. Its
    // buffer starts at a size the packed bytes can plausibly fill and grows
    // only as they do.
    _growbuf<u8> records(unpacked);
    u8 digest[kSHA256DigestSize];
    sSHA256Ctx sha;
    SHA256Init(&sha);
    {
        z_stream z;
        memset(&z, 0, sizeof z);
        if (inflateInit_(&z, KV_ZLIB_VERSION, (int)sizeof(z_stream)) != Z_OK)
            return RefuseInThread(kPkgRefusedNoMemory, "out of memory");
        sInflateEnd end = {&z};
        inflateReset(&z);
        z.next_in = packed.data;
        z.avail_in = packedSize;
        const u64 first = (u64)packedSize * 8 < unpacked ? (u64)packedSize * 8 : unpacked;
        if (!records.Reserve((i64)first))
            return RefuseInThread(kPkgRefusedNoMemory, "out of memory");
        for (;;) {
            // The buffer doubles as the data fills it, but goes to the
            // announced size at once when that is within eight times what
            // it holds: the last doublings would otherwise copy most of
            // the payload, holding the old block and the new one together.
            i64 want = records.count + 1;
            if (want > records.Capacity() && records.Capacity() > 0 && records.Capacity() < (i64)unpacked &&
                (u64)records.Capacity() * 8 >= unpacked)
                want = (i64)unpacked;
            if (!records.Reserve(want)) {
                // The buffer is full: the stream holds more than announced.
                if (records.count == unpacked)
                    break;
                return RefuseInThread(kPkgRefusedNoMemory, "out of memory");
            }
            // zlib fills the rest of the block; what it wrote joins the run.
            const i64 room = records.Capacity() - records.count;
            u8* at = records.Room(room);
            z.next_out = at;
            z.avail_out = (uInt)room;
            int rc = inflate(&z, Z_NO_FLUSH);
            const u64 produced = (u64)room - z.avail_out;
            SHA256Update(&sha, at, (u32)produced);
            records.Commit((i64)produced);
            if (rc == Z_STREAM_END)
                break;
            if (rc != Z_OK || (z.avail_in == 0 && z.avail_out != 0))
                return RefuseInThread(kPkgRefusedBadZlib, "the packed records are not a valid zlib stream");
            if (records.count == unpacked)
                break;
        }
    }
    packed.Free();
    if (records.count != unpacked)
        return RefuseInThread(kPkgRefusedWrongSize, "the records are shorter than the header announces");
    SHA256Final(&sha, digest);
    if (memcmp(digest, header + 17, kSHA256DigestSize) != 0)
        return RefuseInThread(kPkgRefusedBadDigest, "the records' SHA-256 digest does not match the header");

    // The package keeps the record stream: its blobs are read from it in
    // place, so the payload is in memory once.
    if (!records.MoveTo(&pkg.blobs.held) || pkg.blobs.held.count != (i64)unpacked)
        return RefuseInThread(kPkgRefusedNoMemory, "out of memory");
    cRecordReader reader(pkg, pkg.blobs.held.data, unpacked);
    return ReadRecords(reader) && reader.Finish();
}

bool ReadPackageIndex(sSoftPackage& pkg, cFileIOTarget* stream)
{
    _ownptr<cFileIOTarget> owned(stream);
    pkg.Reset();
    ThreadRefusal().Clear();
    u8 header[kPkgHeaderSize];
    u32 unpacked = 0, packedSize = 0;
    i64 start = stream ? StreamPosition(stream) : -1;
    if (cBufWrapperIO* memory = dynamic_cast<cBufWrapperIO*>(stream))
        start = memory->position;
    if (stream && start < 0)
        return RefuseInThread(kPkgRefusedNoStream, "the stream cannot say where the package starts");
    if (!ReadHeader(stream, header, unpacked, packedSize))
        return false;
    _ownptr<cPkgRecordStream> records(new (std::nothrow) cPkgRecordStream());
    if (!records || !records->Open(owned.Release(), true, start + kPkgHeaderSize, packedSize, unpacked, true))
        return RefuseInThread(kPkgRefusedNoMemory, "out of memory");

    // The records are read as they are inflated and digested. Whatever
    // they hold, the stream is inflated to its end and its own checks
    // come first, then the digest, then what the records said: the same
    // order as when the whole stream is inflated before it is read.
    cRecordReader reader(pkg, *records);
    const bool read = ReadRecords(reader);
    const sRefusal said = ThreadRefusal();
    if (!records->Drain() || records->Failure()) {
        const i32 why = records->Failure() ? records->Failure() : (i32)kPkgRefusedNoMemory;
        pkg.Reset();
        return RefuseInThread(why, records->Failure() ? records->FailureText() : "out of memory");
    }
    u8 digest[kSHA256DigestSize];
    if (!records->Digest(digest) || memcmp(digest, header + 17, kSHA256DigestSize) != 0) {
        pkg.Reset();
        return RefuseInThread(kPkgRefusedBadDigest, "the records' SHA-256 digest does not match the header");
    }
    if (!read) {
        pkg.Reset();
        return RefuseInThread(said.code, said.text);
    }
    if (!reader.Finish())
        return false;
    pkg.blobs.recordStream.Reset(records.Release());
    return true;
}

bool WritePackage(sSoftPackage& pkg, cFileIOTarget* stream)
{
    if (!stream || !stream->WriteExact(kPkgMagic, kPkgMagicSize))
        return false;
    // The record stream goes through the compressor to the stream as it
    // is produced, and the header's sizes and digest are written in front
    // of it once they are known. A stream that cannot say where it stands
    // gets the packed bytes from memory after the header instead.
    u8 header[kPkgHeaderSize - kPkgMagicSize];
    memset(header, 0, sizeof header);
    const i64 start = StreamPosition(stream);
    cMemIOTarget spill(65536);
    cFileIOTarget* sink = start >= 0 ? stream : &spill;
    if (start >= 0 && !stream->WriteExact(header, sizeof header))
        return false;
    cParallelDeflateWriter packer(sink);
    cDigestingTarget records(&packer);
    // One zlib stream at level 9, compressed on several threads when the
    // record stream spans more than one block.
    if (!WriteRecords(pkg, &records) || !packer.Finish())
        return false;
    if (records.count == 0 || records.count > 0xFFFFFFFFu || packer.OutputSize() == 0 ||
        packer.OutputSize() > 0xFFFFFFFFu)
        return false;
    header[0] = kPkgFormatVersion;
    StoreLE32(header + 1, (u32)records.count);
    StoreLE32(header + 5, (u32)packer.OutputSize());
    SHA256Final(&records.sha, header + 9);
    if (start >= 0)
        return stream->Seek(start) && stream->WriteExact(header, sizeof header) &&
               stream->Seek(start + (i64)sizeof header + (i64)packer.OutputSize());
    if (!stream->WriteExact(header, sizeof header))
        return false;
    // The spilled bytes, a page at a time.
    u8 piece[65536];
    spill.Seek(0);
    for (;;) {
        const u32 n = spill.Read(piece, sizeof piece);
        if (n == 0)
            return true;
        if (!stream->WriteExact(piece, n))
            return false;
    }
}
