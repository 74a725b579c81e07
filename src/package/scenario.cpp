#include "scenario.h"

#include "base/casemap.h"
#include "base/dirlisting.h"
#include "base/fileio.h"
#include "base/strutil.h"
#include "base/memiotarget.h"
#include "base/textfile.h"
#include "documents/doccompiler.h"

#include <new>
#include <string.h>
#include <sys/stat.h>

namespace {

const char* const kLangCodes[] = {"ENG", "INV", "DEU", "JPN", "KOR", "FRA", "UKR",
                                  "ESP", "CHN", "TWN", "TUR", "POR", "POL"};
const u32 kLangCodeCount = sizeof kLangCodes / sizeof kLangCodes[0];

enum eSection {
    kSecNone,
    kSecGeneral,
    kSecSoftware,
    kSecStrings,
    kSecInstall,
    kSecMenu,
    kSecSettings,
    kSecRun,
    kSecDeprecates,
};

struct sSectionName {
    const char* name;
    eSection section;
};
const sSectionName kSections[] = {
    {"General]", kSecGeneral}, {"Software]", kSecSoftware}, {"Strings]", kSecStrings},
    {"Install]", kSecInstall}, {"Menu]", kSecMenu},         {"Settings]", kSecSettings},
    {"Run]", kSecRun},         {"Deprecates]", kSecDeprecates},
};

// Compiles a help document from its index file and loads it back: the
// compiled bytes replace the package's bytes of that document only when
// they compile.
bool BuildDocument(const char* indexPath, _typebuf<u8>& bytes, cSiDocLoader& document)
{
    cMemIOTarget stream(cMemIOTarget::kDefaultPageSize);
    tDocLangCodeMap work;
    sDocCompileError error;
    if (!CompileDocument(work, indexPath, &stream, error))
        return false;
    _typebuf<u8> compiled;
    if (!stream.GetData(compiled) || !compiled.count)
        return false;
    stream.Clear();
    bytes.Swap(compiled);
    return document.Load(bytes.data, bytes.count);
}

// Position in the line being read.
struct sCursor {
    const char* p;
    const char* end;

    bool AtEnd() const { return p >= end; }
    char Peek() const { return p < end ? *p : 0; }
    void SkipSpace()
    {
        while (p < end && IsSpaceChar(*p))
            ++p;
    }
    // Only white space or a comment is left.
    bool AtLineEnd()
    {
        SkipSpace();
        return p >= end || *p == '#';
    }
    bool Take(char c)
    {
        SkipSpace();
        if (p < end && *p == c) {
            ++p;
            return true;
        }
        return false;
    }
    bool Equals()
    {
        if (!Take('='))
            return false;
        SkipSpace();
        return true;
    }
    bool StartsWith(const char* word) const
    {
        size_t n = strlen(word);
        return (size_t)(end - p) >= n && memcmp(p, word, n) == 0;
    }
    // The word ends here: white space, a separator or the end follows.
    bool WordEnds(size_t n) const
    {
        const char* q = p + n;
        return q >= end || IsSpaceChar(*q) || *q == ',' || *q == '#';
    }
};

// A quoted text: the quotes, a backslash taking the next character as it
// is; white space after it is skipped. Texts longer than a package string
// can hold are refused.
bool QuotedText(sCursor& c, _guardchar<char>& out)
{
    c.SkipSpace();
    if (c.Peek() != '"')
        return false;
    ++c.p;
    char* text = GuardAllocUnits<char>((u64)(c.end - c.p) + 1);
    if (!text)
        return false;
    u64 n = 0;
    for (;;) {
        if (c.AtEnd()) {
            delete[] text;
            return false;
        }
        char ch = *c.p++;
        if (ch == '"')
            break;
        if (ch == '\\') {
            if (c.AtEnd()) {
                delete[] text;
                return false;
            }
            ch = *c.p++;
        }
        text[n++] = ch;
    }
    text[n] = 0;
    if (n > 65535) {
        delete[] text;
        return false;
    }
    out.Adopt(text);
    c.SkipSpace();
    return true;
}

// A language code at the cursor: its id, or -1.
i32 LanguageAt(const sCursor& c)
{
    if (c.end - c.p < 3)
        return -1;
    for (u32 i = 0; i < kLangCodeCount; ++i)
        if (memcmp(c.p, kLangCodes[i], 3) == 0)
            return (i32)i;
    return -1;
}

// A generated key for a literal text, shared by every use of that text.
bool LiteralKey(sSoftPackage& pkg, const char* text, _guardchar<char>& key)
{
    cPackedKey k(text, -1);
    if (_guardchar<char>* known = pkg.literals.Find(k)) {
        key.Assign(known->Get());
        return key.Get() != 0;
    }
    char name[24];
    StrPrintf(name, sizeof name, ".%04u", pkg.nextLiteral);
    if (!pkg.SetStringForLanguage(-1, name, text))
        return false;
    _guardchar<char>* slot = pkg.literals.FindOrInsert(k);
    if (!slot)
        return false;
    slot->Assign(name);
    if (!slot->Get())
        return false;
    ++pkg.nextLiteral;
    key.Assign(name);
    return key.Get() != 0;
}

// A string reference: "$" and a key that resolves now, or a quoted
// literal. White space after it is skipped.
bool Reference(sCursor& c, sSoftPackage& pkg, _guardchar<char>& key)
{
    c.SkipSpace();
    if (c.Peek() == '$') {
        ++c.p;
        const char* start = c.p;
        while (!c.AtEnd() && !IsSpaceChar(*c.p) && *c.p != '=' && *c.p != ',')
            ++c.p;
        if (c.p == start || *start == '.')
            return false;
        key.AssignN(start, (u64)(c.p - start));
        if (!key.Get())
            return false;
        u32 lang = 0;
        if (!pkg.CheckReference(key.Get(), lang) && !sSoftPackage::IsReservedKey(key.Get()))
            return false;
        c.SkipSpace();
        return true;
    }
    _guardchar<char> text;
    if (c.Peek() != '"' || !QuotedText(c, text))
        return false;
    return LiteralKey(pkg, text.Get(), key);
}

// An optional last field: nothing, or a comma and a reference that may be
// left empty, up to the line end.
i32 LastReference(sCursor& c, sSoftPackage& pkg, _guardchar<char>& key)
{
    if (c.AtLineEnd())
        return kScnOk;
    if (!c.Take(','))
        return kScnMalformedLine;
    c.SkipSpace();
    if (!c.AtLineEnd() && !Reference(c, pkg, key))
        return kScnBadQuotedText;
    return c.AtLineEnd() ? kScnOk : kScnMalformedLine;
}

// A folder reference and a quoted path below it.
bool Location(sCursor& c, sSoftPackage& pkg, _guardchar<char>& folder, _guardchar<char>& path)
{
    return Reference(c, pkg, folder) && QuotedText(c, path);
}

// What the fields of an [Install] line give every file it adds.
struct sInstallTemplate {
    _guardchar<char> folder;
    _guardchar<char> path;
    _typebuf<u8> languages;
    u8 forI386;
    u8 forX64;
    u8 digits[3];
};

// Folders being walked, so that a link back to one of them is not entered
// again.
struct sWalkNode {
    dev_t device;
    ino_t inode;
    const sWalkNode* parent;
};

bool Join(_guardchar<char>& out, const char* a, const char* b)
{
    const u64 la = GuardTextLength(a), lb = GuardTextLength(b);
    char* block = GuardAllocUnits<char>(la + lb + 2);
    if (!block)
        return false;
    memcpy(block, a, (size_t)la);
    u64 n = la;
    if (la)
        block[n++] = '/';
    memcpy(block + n, b, (size_t)lb);
    out.Adopt(block);
    return true;
}

bool AddFileItem(sSoftPackage& pkg, const sInstallTemplate& t, u32 blob)
{
    sPkgFileItem* f = AddPkgFileItem(pkg.files);
    if (!f)
        return false;
    f->blob = blob;
    f->targetFolder.Assign(t.folder.Get());
    f->targetPath.Assign(t.path.Get() ? t.path.Get() : "");
    f->forI386 = t.forI386;
    f->forX64 = t.forX64;
    f->ownerDigit = t.digits[0];
    f->groupDigit = t.digits[1];
    f->othersDigit = t.digits[2];
    for (i64 i = 0; i < t.languages.count; ++i) {
        sPkgLanguageNode* l = f->languages.Append(new (std::nothrow) sPkgLanguageNode());
        if (!l)
            return false;
        l->language = t.languages.data[i];
    }
    return f->targetFolder.Get() && f->targetPath.Get();
}

bool AddSource(sSoftPackage& pkg, const char* source, const sInstallTemplate& t, const sWalkNode* walk)
{
    const u32 kind = GetPathType(source);
    if (kind == kPathFile) {
        cFileIO file;
        if (!file.Open(source, kFileRead))
            return false;
        const i64 size = file.GetSize();
        if (size < 0)
            return false;
        // An empty file has no blob (see kPkgEmptyBlob).
        i32 blob = size == 0 ? (i32)-2 : pkg.blobs.AddBlob(&file, false);
        if (blob == -1)
            return false;
        return AddFileItem(pkg, t, size == 0 ? kPkgEmptyBlob : (u32)blob);
    }
    if (kind != kPathFolder)
        return false;
    struct stat st;
    if (stat(source, &st) != 0)
        return false;
    for (const sWalkNode* w = walk; w; w = w->parent)
        if (w->device == st.st_dev && w->inode == st.st_ino)
            return true;
    const sWalkNode here = {st.st_dev, st.st_ino, walk};
    cDirListing listing;
    if (!listing.List(source, true))
        return false;
    const i32 count = listing.GetCount();
    for (i32 i = 0; i < count; ++i) {
        const sDirEntry* e = listing.GetEntry(i);
        if (!e || !e->name.Get())
            return false;
        sInstallTemplate child;
        child.folder.Assign(t.folder.Get());
        if (!Join(child.path, t.path.Get(), e->name.Get()) || !BufAssignBuf(t.languages, child.languages))
            return false;
        child.forI386 = t.forI386;
        child.forX64 = t.forX64;
        memcpy(child.digits, t.digits, sizeof child.digits);
        _guardchar<char> full;
        if (!Join(full, source, e->name.Get()) || !AddSource(pkg, full.Get(), child, &here))
            return false;
    }
    return true;
}

class cScenarioParser {
public:
    sSoftPackage& pkg;
    eSection section;

    explicit cScenarioParser(sSoftPackage& p) : pkg(p), section(kSecNone) {}

    i32 Line(sCursor c);
    i32 Finish();

private:
    i32 General(sCursor& c);
    i32 Software(sCursor& c);
    i32 Strings(sCursor& c);
    i32 Install(sCursor& c);
    i32 Menu(sCursor& c);
    i32 Settings(sCursor& c);
    i32 Run(sCursor& c);
    i32 Deprecates(sCursor& c);

    // A declared language code at the cursor, moved past it; -1 when bad.
    i32 DeclaredLanguage(sCursor& c)
    {
        i32 id = LanguageAt(c);
        if (id < 0 || !pkg.GetLanguageMap(id, false))
            return -1;
        c.p += 3;
        return id;
    }
};

i32 cScenarioParser::Line(sCursor c)
{
    c.SkipSpace();
    if (c.AtEnd() || *c.p == '#')
        return kScnOk;
    if (*c.p == '[') {
        ++c.p;
        for (const sSectionName& s : kSections) {
            if (c.StartsWith(s.name)) {
                c.p += strlen(s.name);
                if (!c.AtLineEnd())
                    return kScnTextAfterHeader;
                section = s.section;
                return kScnOk;
            }
        }
        return kScnUnknownSection;
    }
    switch (section) {
    case kSecGeneral:
        return General(c);
    case kSecSoftware:
        return Software(c);
    case kSecStrings:
        return Strings(c);
    case kSecInstall:
        return Install(c);
    case kSecMenu:
        return Menu(c);
    case kSecSettings:
        return Settings(c);
    case kSecRun:
        return Run(c);
    case kSecDeprecates:
        return Deprecates(c);
    default:
        return kScnLineBeforeSection;
    }
}

i32 cScenarioParser::General(sCursor& c)
{
    const char* start = c.p;
    while (!c.AtEnd() && !IsSpaceChar(*c.p) && *c.p != '=')
        ++c.p;
    if (c.p - start != 5 || memcmp(start, "langs", 5) != 0)
        return kScnUnknownKey;
    if (!c.Equals())
        return kScnMalformedLine;
    if (c.AtLineEnd())
        return kScnNoLanguage;
    for (;;) {
        if (c.AtLineEnd())
            return kScnOk;
        i32 id = LanguageAt(c);
        if (id < 0)
            return kScnBadLanguageCode;
        if (!pkg.GetLanguageMap(id, true))
            return kScnBadLanguageCode;
        c.p += 3;
    }
}

i32 cScenarioParser::Software(sCursor& c)
{
    static const char* const kKeys[] = {"codename",    "name",        "publisher",   "copyright",   "group",
                                        "folder",      "version",     "manual_URL",  "publish_URL", "support_URL",
                                        "updates_URL", "welcome",     "readme",      "eula",        "icon"};
    int key = -1;
    for (int i = 0; i < (int)(sizeof kKeys / sizeof kKeys[0]); ++i) {
        if (c.StartsWith(kKeys[i])) {
            key = i;
            c.p += strlen(kKeys[i]);
            break;
        }
    }
    if (key < 0)
        return kScnUnknownKey;
    if (!c.Equals())
        return kScnMalformedLine;
    const char* name = kKeys[key];
    if (key == 14) {
        _guardchar<char> folder, path;
        if (!Location(c, pkg, folder, path))
            return kScnBadLocation;
        if (!c.AtLineEnd())
            return kScnMalformedLine;
        pkg.iconFolder.Assign(folder.Get());
        pkg.iconPath.Assign(path.Get());
        return kScnOk;
    }
    _guardchar<char> value;
    if (!QuotedText(c, value))
        return kScnBadQuotedText;
    bool confirm = false;
    if (key == 12 && c.Take(',')) {
        c.SkipSpace();
        if (c.StartsWith("yes") && c.WordEnds(3)) {
            confirm = true;
            c.p += 3;
        } else if (c.StartsWith("no") && c.WordEnds(2)) {
            c.p += 2;
        }
    }
    if (!c.AtLineEnd())
        return kScnBadQuotedText;
    if (key <= 5) {
        // The codename names the package's records and its uninstall
        // command: a plain name only.
        if (key == 0 && !IsPlainPkgName(value.Get()))
            return kScnBadQuotedText;
        return pkg.SetStringForLanguage(-1, name, value.Get()) ? kScnOk : kScnBadQuotedText;
    }
    switch (key) {
    case 6: {
        i32 v[4] = {(i32)pkg.version[0], (i32)pkg.version[1], (i32)pkg.version[2], (i32)pkg.version[3]};
        int n = StrScanf(value.Get(), "%d.%d.%d.%d", &v[0], &v[1], &v[2], &v[3]);
        if (n < 2)
            return kScnBadVersion;
        for (int i = 0; i < 4; ++i)
            pkg.version[i] = (u32)v[i];
        return kScnOk;
    }
    case 7:
        pkg.manualUrl.Assign(value.Get());
        return kScnOk;
    case 8:
        pkg.publisherUrl.Assign(value.Get());
        return kScnOk;
    case 9:
        pkg.supportUrl.Assign(value.Get());
        return kScnOk;
    case 10:
        pkg.updatesUrl.Assign(value.Get());
        return kScnOk;
    case 11:
        return BuildDocument(value.Get(), pkg.welcomeBytes, pkg.welcomeDocument) ? kScnOk : kScnWelcomeFailed;
    case 12:
        pkg.readmeNeedsConfirmation = confirm ? 1 : 0;
        return BuildDocument(value.Get(), pkg.readmeBytes, pkg.readmeDocument) ? kScnOk : kScnReadmeFailed;
    default:
        return BuildDocument(value.Get(), pkg.licenceBytes, pkg.licenceDocument) ? kScnOk : kScnLicenceFailed;
    }
}

i32 cScenarioParser::Strings(sCursor& c)
{
    const char* start = c.p;
    while (!c.AtEnd() && !IsSpaceChar(*c.p) && *c.p != '=')
        ++c.p;
    const char* stop = c.p;
    const char* dot = (const char*)memchr(start, '.', (size_t)(stop - start));
    i32 language = -1;
    const char* key = start;
    if (dot) {
        sCursor code = {start, dot};
        if (dot - start != 3)
            return kScnBadLanguageCode;
        language = LanguageAt(code);
        if (language < 0 || !pkg.GetLanguageMap(language, false))
            return kScnBadLanguageCode;
        key = dot + 1;
        if (memchr(key, '.', (size_t)(stop - key)))
            return kScnBadLanguageCode;
    }
    if (key == stop)
        return kScnEmptyKey;
    _guardchar<char> name;
    name.AssignN(key, (u64)(stop - key));
    _guardchar<char> value;
    if (!c.Equals() || !QuotedText(c, value) || !c.AtLineEnd() || !name.Get())
        return kScnBadQuotedText;
    if (!strcmp(name.Get(), kPkgKeyCodename) && !IsPlainPkgName(value.Get()))
        return kScnBadQuotedText;
    return pkg.SetStringForLanguage(language, name.Get(), value.Get()) ? kScnOk : kScnBadQuotedText;
}

i32 cScenarioParser::Install(sCursor& c)
{
    sInstallTemplate t;
    t.forI386 = 1;
    t.forX64 = 1;
    t.digits[0] = t.digits[1] = t.digits[2] = kPkgDigitNotGiven;
    if (c.Peek() == 'x') {
        if (c.StartsWith("x64."))
            t.forI386 = 0;
        else if (c.StartsWith("x32."))
            t.forX64 = 0;
        else
            return kScnBadArchPrefix;
        c.p += 4;
    } else if (c.Peek() != '"') {
        return kScnBadInstallLine;
    }
    _guardchar<char> source;
    if (!QuotedText(c, source))
        return kScnBadQuotedText;
    const u32 kind = GetPathType(source.Get());
    if (kind != kPathFile && kind != kPathFolder)
        return kScnBadSource;
    if (!c.Equals())
        return kScnMalformedLine;
    // Files go below their folder: no absolute path, no "..".
    if (!Location(c, pkg, t.folder, t.path) || !IsConfinedPkgPath(t.path.Get()))
        return kScnBadLocation;
    if (!c.AtLineEnd()) {
        if (!c.Take(','))
            return kScnMalformedLine;
        c.SkipSpace();
        if (c.Peek() != ',' && !c.AtLineEnd()) {
            if (c.end - c.p < 3)
                return kScnBadPermissions;
            for (int i = 0; i < 3; ++i) {
                if (c.p[i] < '0' || c.p[i] > '7')
                    return kScnBadPermissions;
                t.digits[i] = (u8)(c.p[i] - '0');
            }
            c.p += 3;
            if (!c.AtLineEnd() && c.Peek() != ',')
                return kScnBadPermissions;
        }
        if (c.Take(',')) {
            c.SkipSpace();
            if (c.Peek() == '*') {
                ++c.p;
                if (!c.AtLineEnd())
                    return kScnBadLanguageCode;
            } else {
                _typebuf<u8> ids;
                if (!ids.ResizeByteBuffer(c.end - c.p + 1))
                    return kScnBadSource;
                i64 n = 0;
                while (!c.AtLineEnd()) {
                    i32 id = DeclaredLanguage(c);
                    if (id < 0)
                        return kScnBadLanguageCode;
                    ids.data[n++] = (u8)id;
                }
                if (n && !t.languages.ResizeByteBuffer(n))
                    return kScnBadSource;
                if (n)
                    memcpy(t.languages.data, ids.data, (size_t)n);
            }
        }
        if (!c.AtLineEnd())
            return kScnMalformedLine;
    }
    return AddSource(pkg, source.Get(), t, 0) ? kScnOk : kScnBadSource;
}

i32 cScenarioParser::Menu(sCursor& c)
{
    _guardchar<char> name, cmdFolder, cmdPath, iconFolder, iconPath, comment, arguments;
    if (!Reference(c, pkg, name))
        return kScnBadQuotedText;
    if (!c.Equals())
        return kScnMalformedLine;
    if (!Location(c, pkg, cmdFolder, cmdPath))
        return kScnBadLocation;
    if (!c.Take(','))
        return kScnMalformedLine;
    if (!Location(c, pkg, iconFolder, iconPath))
        return kScnBadLocation;
    u8 flags = 0;
    if (!c.AtLineEnd()) {
        if (!c.Take(','))
            return kScnMalformedLine;
        c.SkipSpace();
        if (c.Peek() >= '0' && c.Peek() <= '8') {
            flags = (u8)(c.Peek() - '0');
            ++c.p;
        } else if (c.Peek() != ',' && !c.AtLineEnd()) {
            return kScnMalformedLine;
        }
        if (!c.AtLineEnd()) {
            if (!c.Take(','))
                return kScnMalformedLine;
            c.SkipSpace();
            if (c.Peek() != ',' && !c.AtLineEnd() && !Reference(c, pkg, comment))
                return kScnBadQuotedText;
            const i32 rc = LastReference(c, pkg, arguments);
            if (rc != kScnOk)
                return rc;
        }
    }
    sPkgMenuItem* m = AddPkgMenuItem(pkg.menuItems);
    if (!m)
        return kScnMalformedLine;
    m->name.Assign(name.Get());
    m->commandFolder.Assign(cmdFolder.Get());
    m->commandPath.Assign(cmdPath.Get());
    m->iconFolder.Assign(iconFolder.Get());
    m->iconPath.Assign(iconPath.Get());
    m->comment.Assign(comment.Get());
    m->arguments.Assign(arguments.Get());
    m->flags = flags;
    return kScnOk;
}

i32 cScenarioParser::Settings(sCursor& c)
{
    _guardchar<char> name, value;
    if (!QuotedText(c, name) || !name.Get() || !*name.Get())
        return kScnMalformedLine;
    if (!c.Equals())
        return kScnMalformedLine;
    const char type = c.Peek();
    if (type != 't' && type != 'w' && type != 'd' && type != 'q')
        return kScnMalformedLine;
    ++c.p;
    if (!c.Take(','))
        return kScnMalformedLine;
    if (!QuotedText(c, value))
        return kScnBadQuotedText;
    if (!c.AtLineEnd())
        return kScnMalformedLine;
    sPkgSetting* s = pkg.settings.Append(new (std::nothrow) sPkgSetting());
    if (!s)
        return kScnMalformedLine;
    s->name.Assign(name.Get());
    if (type == 't') {
        BufAssignStr(value.Get(), -1, s->value);
        return kScnOk;
    }
    const i64 v = ParseInt64(value.Get());
    if (v == -1)
        return kScnBadNumber;
    const int width = type == 'w' ? 2 : type == 'd' ? 4 : 8;
    if (!s->value.ResizeByteBuffer(width))
        return kScnMalformedLine;
    for (int i = 0; i < width; ++i)
        s->value.data[i] = (u8)((u64)v >> (8 * i));
    return kScnOk;
}

i32 cScenarioParser::Run(sCursor& c)
{
    _guardchar<char> label, cmdFolder, cmdPath, arguments;
    if (!Reference(c, pkg, label))
        return kScnBadQuotedText;
    if (!c.Equals())
        return kScnMalformedLine;
    if (!Location(c, pkg, cmdFolder, cmdPath))
        return kScnBadLocation;
    u8 preselected = 0;
    if (!c.AtLineEnd()) {
        if (!c.Take(','))
            return kScnMalformedLine;
        c.SkipSpace();
        if (c.StartsWith("yes") && c.WordEnds(3)) {
            preselected = 1;
            c.p += 3;
        } else if (c.StartsWith("no") && c.WordEnds(2)) {
            c.p += 2;
        } else if (c.Peek() != ',' && !c.AtLineEnd()) {
            return kScnMalformedLine;
        }
        const i32 rc = LastReference(c, pkg, arguments);
        if (rc != kScnOk)
            return rc;
    }
    sPkgRunItem* r = AddPkgRunItem(pkg.runItems);
    if (!r)
        return kScnMalformedLine;
    r->label.Assign(label.Get());
    r->commandFolder.Assign(cmdFolder.Get());
    r->commandPath.Assign(cmdPath.Get());
    r->arguments.Assign(arguments.Get());
    r->preselected = preselected;
    return kScnOk;
}

i32 cScenarioParser::Deprecates(sCursor& c)
{
    _guardchar<char> codename;
    if (!QuotedText(c, codename) || !IsPlainPkgName(codename.Get()))
        return kScnMalformedLine;
    if (!c.Equals())
        return kScnMalformedLine;
    u16 major;
    if (c.Peek() == '*') {
        ++c.p;
        if (!c.AtLineEnd())
            return kScnMalformedLine;
        major = kPkgAnyMajorVersion;
    } else if (c.Peek() == '"') {
        _guardchar<char> number;
        if (!QuotedText(c, number))
            return kScnBadQuotedText;
        const i64 v = ParseInt64(number.Get());
        if (v < 0 || v > 65535)
            return kScnBadNumber;
        major = (u16)v;
    } else {
        return kScnBadQuotedText;
    }
    sPkgDeprecatedItem* d = pkg.deprecated.Append(new (std::nothrow) sPkgDeprecatedItem());
    if (!d)
        return kScnMalformedLine;
    d->codename.Assign(codename.Get());
    d->majorVersion = major;
    return kScnOk;
}

i32 cScenarioParser::Finish()
{
    tPkgLanguageMaps::Node* firstLanguage = pkg.languageStrings.First();
    pkg.currentLanguage = firstLanguage ? (u32)firstLanguage->key : 0;
    if (!firstLanguage)
        return kScnNoLanguage;
    // An empty codename is refused by every installation as well.
    const char* codename = 0;
    if (_guardchar<char>* v = pkg.defaultStrings.Find(cPackedKey(kPkgKeyCodename)))
        codename = v->Get();
    if (!codename || !*codename)
        return kScnNoCodename;
    // A reference that resolved while no language was declared yet, or a
    // key that a later language lacks, must resolve now: the package
    // reader checks the same references.
    u32 lang = 0;
    if (pkg.iconFolder.Get() && *pkg.iconFolder.Get() && !pkg.CheckReference(pkg.iconFolder.Get(), lang))
        return kScnBadLocation;
    for (sPkgMenuItem* m = pkg.menuItems.first; m; m = m->next)
        if (!pkg.CheckReference(m->name.Get(), lang) || !pkg.CheckReference(m->commandFolder.Get(), lang) ||
            !pkg.CheckReference(m->iconFolder.Get(), lang))
            return kScnBadLocation;
    for (sPkgFileItem* f = pkg.files.first; f; f = f->next)
        if (!pkg.CheckReference(f->targetFolder.Get(), lang))
            return kScnBadLocation;
    for (sPkgRunItem* r = pkg.runItems.first; r; r = r->next)
        if (!pkg.CheckReference(r->label.Get(), lang) || !pkg.CheckReference(r->commandFolder.Get(), lang))
            return kScnBadLocation;
    if (!pkg.licenceBytes.count)
        return kScnNoLicence;
    for (tPkgLanguageMaps::Node* n = firstLanguage; n; n = tPkgLanguageMaps::Next(n)) {
        const i32 language = (i32)n->key;
        if (!pkg.licenceDocument.FindDocument(language))
            return kScnLicenceLacksLanguage;
        if (pkg.welcomeBytes.count && !pkg.welcomeDocument.FindDocument(language))
            return kScnWelcomeLacksLanguage;
        if (pkg.readmeBytes.count && !pkg.readmeDocument.FindDocument(language))
            return kScnReadmeLacksLanguage;
        for (tPkgStringMap::Node* s = n->value.First(); s; s = tPkgStringMap::Next(s)) {
            if (pkg.defaultStrings.Find(s->key))
                continue;
            for (tPkgLanguageMaps::Node* o = firstLanguage; o; o = tPkgLanguageMaps::Next(o))
                if (o != n && !o->value.Find(s->key))
                    return kScnStringLacksLanguage;
        }
    }
    return kScnOk;
}

} // namespace

const char* ScenarioLangCode(u32 language)
{
    return language < kLangCodeCount ? kLangCodes[language] : "INV";
}

i32 ParseScenario(sSoftPackage& pkg, const char* path, i32& line)
{
    pkg.Reset();
    cScenarioParser parser(pkg);
    cTextFile file;
    if (!path || !file.Open(path, true, kTextDetect))
        return kScnCannotOpen;
    file.SetMaxLineLength(kScnMaxLineLength);
    _typebuf<char> text;
    for (;;) {
        if (!file.ReadLine(text)) {
            // A line longer than the reader takes is an error, not the end.
            if ((i64)file.position < file.GetSize())
                return kScnMalformedLine;
            break;
        }
        sCursor c = {text.data, text.data + text.count};
        if (!text.data)
            c.p = c.end = "";
        i32 rc = parser.Line(c);
        if (rc != kScnOk)
            return rc;
        ++line;
    }
    line = -1;
    return parser.Finish();
}
