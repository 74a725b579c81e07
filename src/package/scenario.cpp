/*
 * Reads a scenario line by line into an sSoftPackage and then checks the result as a whole.
 * ParseScenario gives each line to cScenarioParser::Line, which changes the section at a header
 * and otherwise calls the method of the current section. Those methods take the line apart with
 * shared helpers, which leave the reason for a refusal in why. Order counts: a language is
 * declared, and a string defined, before a line uses it. After the last line Finish checks what
 * only the whole package can show, and WarnUninstalled adds warnings; the Format functions turn
 * the report into text.
 */
#include "scenario.h"

#include "base/casemap.h"
#include "base/dirlisting.h"
#include "base/fileio.h"
#include "base/growbuf.h"
#include "base/strutil.h"
#include "base/memiotarget.h"
#include "base/textfile.h"
#include "documents/doccompiler.h"

#include <errno.h>
#include <fcntl.h>
#include <new>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The position of a code is the language's id, which LanguageAt returns, the language maps use as
// their key and file items store. DEU is 2, for example. Moving an entry therefore changes what
// the ids mean; ScenarioLangCode turns them back into codes.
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
// Line compares a name together with the bracket that closes it, so no entry can be taken for the
// beginning of another and their order does not matter for matching.
const sSectionName kSections[] = {
    {"General", kSecGeneral}, {"Software", kSecSoftware}, {"Strings", kSecStrings}, {"Install", kSecInstall},
    {"Menu", kSecMenu},       {"Settings", kSecSettings}, {"Run", kSecRun},         {"Deprecates", kSecDeprecates},
};

// The one [General] key.
const char kGeneralKey[] = "langs";

// The [Software] keys, matched as prefixes in this order.
const char* const kSoftwareKeys[] = {"codename",    "name",    "publisher",  "copyright",   "group",
                                     "folder",      "version", "manual_URL", "publish_URL", "support_URL",
                                     "updates_URL", "welcome", "readme",     "eula",        "icon"};
// Positions in kSoftwareKeys, which Software branches on. Positions 0 to 5 become default strings
// and 7 to 10 are the four URL keys, written there as plain numbers, so a key put in the middle of
// the table shifts those cases too.
enum {
    kKeyVersion = 6,
    kKeyWelcome = 11,
    kKeyReadme = 12,
    kKeyLicence = 13,
    kKeyIcon = 14,
};

// The type letters of [Settings] and the bytes each stores (0: a text).
struct sSettingType {
    const char* letter;
    int width;
};
const sSettingType kSettingTypes[] = {{"t", 0}, {"w", 2}, {"d", 4}, {"q", 8}};

// The architecture prefixes of [Install]: the x86-64 build only, the
// i386 build only.
const char* const kArchPrefixes[] = {"x64.", "x32."};

// The largest file a blob holds.
const i64 kScnMaxSourceSize = 0xFFFFFFFFll;

// Turns a null text into an empty one, so that it can stand behind %s in a message.
const char* Text(const _guardchar<char>& s)
{
    return s.Get() ? s.Get() : "";
}

// Position in the line being read.
struct sCursor {
    // The line is bounded by end, with no null byte counted on, so reads test p against end first.
    // Copies of the cursor are cheap and leave the caller's place alone; Line takes one.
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
    // White space before c is skipped even when c is not there, so a refusal may still have moved
    // the cursor. Callers that then quote the rest of the line start at the first character that
    // is not white space.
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
    // Compares the beginning only: "names" starts with "name". Where the whole word counts, as for
    // yes and no, WordEnds is asked as well.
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
    // The rest of the line up to a comment, for messages.
    void Rest(_guardchar<char>& out) const
    {
        const char* q = p;
        while (q < end && *q != '#')
            ++q;
        while (q > p && IsSpaceChar(q[-1]))
            --q;
        out.AssignN(p, (u64)(q - p));
    }
};

// A language code at the cursor: its id, or -1.
i32 LanguageAt(const sCursor& c)
{
    // Looks at three bytes and not at what follows, so codes may stand with or without white space
    // between them: "ENG DEU" and "ENGDEU" give the same two ids, 0 and 2.
    if (c.end - c.p < 3)
        return -1;
    for (u32 i = 0; i < kLangCodeCount; ++i)
        if (memcmp(c.p, kLangCodes[i], 3) == 0)
            return (i32)i;
    return -1;
}

// Numbers of a version text: two to four decimal numbers of at most 32
// bits, separated by "." and followed by nothing. Numbers not given keep
// their values.
bool ParseVersion(const char* text, u32* version)
{
    // Works on a copy, so a refused text leaves version as it was. "1.2" replaces the first two
    // numbers; "1" fails for having one number, "1." because no digit follows the dot, and
    // "1.2.3.4.5" at the dot after the fourth number.
    u32 v[4] = {version[0], version[1], version[2], version[3]};
    int n = 0;
    const char* p = text ? text : "";
    for (;;) {
        if (*p < '0' || *p > '9')
            return false;
        u64 number = 0;
        while (*p >= '0' && *p <= '9') {
            number = number * 10 + (u64)(*p++ - '0');
            // Tested at each digit, so number is below 2^32 before the next multiplication and the
            // 64-bit sum cannot overflow however many digits come.
            if (number > 0xFFFFFFFFu)
                return false;
        }
        v[n++] = (u32)number;
        if (!*p)
            break;
        if (*p != '.' || n == 4)
            return false;
        ++p;
    }
    if (n < 2)
        return false;
    memcpy(version, v, sizeof v);
    return true;
}

// What the fields of an [Install] line give every file it adds.
struct sInstallTemplate {
    _guardchar<char> folder;
    _guardchar<char> path;
    // Empty stands for every language, both when the field is left out and when it is "*".
    _typebuf<u8> languages;
    u8 forI386;
    u8 forX64;
    // Owner, group and others, in this order; kPkgDigitNotGiven where the line gives no
    // permissions.
    u8 digits[3];
};

// Folders being walked, so that a link back to one of them is not entered
// again.
struct sWalkNode {
    dev_t device;
    ino_t inode;
    // Each AddSource call for a folder keeps its node on its own stack and links it to the
    // caller's, so the chain holds just the folders between the named source and the current one.
    const sWalkNode* parent;
};

// folder/name; a bare name when there is no folder.
bool Join(_guardchar<char>& out, const char* folder, const char* name)
{
    return JoinText(out, folder, folder && *folder ? "/" : "", name);
}

bool AddFileItem(sSoftPackage& pkg, const sInstallTemplate& t, u32 blob)
{
    sPkgFileItem* f = AddPkgFileItem(pkg.files);
    if (!f)
        return false;
    // The item is already in the package's list when its fields are filled, so a failure below
    // leaves a partly filled one behind; AddSourceFile answers that with a refusal, which ends the
    // parse.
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

// The 1-based scenario line of an item, in the order of its list.
struct sItemLine {
    i32 line;
    sItemLine* next;
    sItemLine() : line(0), next(0) {}
};

// A path made comparable: runs of "/" and "." components dropped, no "/"
// at the end.
void NormalPath(const char* text, _guardchar<char>& out)
{
    // Each slash written stands for at least one that was read, so the result is never longer than
    // text and n + 1 units are enough. "/usr//share/./x/" becomes "/usr/share/x" and "/" becomes
    // empty. A ".." is kept as it is, since only a single dot is dropped.
    const u64 n = GuardTextLength(text);
    char* block = GuardAllocUnits<char>(n + 1);
    if (!block) {
        out.Free();
        return;
    }
    u64 k = 0;
    for (const char* p = text; *p;) {
        while (*p == '/')
            ++p;
        const char* end = p;
        while (*end && *end != '/')
            ++end;
        const bool dot = end - p == 1 && *p == '.';
        if (end > p && !dot) {
            if (k || text[0] == '/')
                block[k++] = '/';
            memcpy(block + k, p, (size_t)(end - p));
            k += (u64)(end - p);
        }
        p = end;
    }
    block[k] = 0;
    out.Adopt(block);
}

// A folder that a target names as text (a literal or a string, not the
// installation folder) must be one an installation can write to: an
// absolute path without "..". The installation walks to it without
// following a link and refuses one on the way.
bool IsInstallableFolderText(const char* text)
{
    // The leading slashes are skipped because IsConfinedPkgPath judges paths below a folder and
    // takes no absolute one: for "/usr/share" it sees "usr/share".
    return text && text[0] == '/' && IsConfinedPkgPath(text + strspn(text, "/"));
}

const char kFolderTextRule[] =
    "a folder written as text must be an absolute path without \"..\" (such as \"/usr/share/pixmaps\"); "
    "use $pgm for the installation folder";

// Lines of the scenario by key: where a language string was first defined.
struct ScnLineTag : sAvlTag<i32> {};
typedef _avltree<cPackedKey, ScnLineTag> tScnLines;

// The state of one parse. Lines are put into pkg as they are read, so a failed parse leaves it
// partly filled. Helpers that call Refuse put their reason into why, and the section methods turn
// it into an error code and a message. The parser is also the observer that CompileDocument gets,
// which is how files opened for a document come into the list of inputs.
class cScenarioParser : public cSiDocInputObserver {
public:
    sSoftPackage& pkg;
    eSection section;
    // May be null; the error code and the line number are then all the caller learns.
    sScenarioReport* report;
    // The line being read, counted from 0.
    i32 line;
    // Why the last helper refused, for the message of its caller.
    _guardchar<char> why;
    // 1-based lines of the document keys, for the end checks.
    i32 documentLines[3];
    // The index files the documents were compiled from.
    _guardchar<char> documentIndexes[3];
    // Keyed without the language; the first definition wins. Finish uses it to name the line of a
    // string that some language lacks.
    tScnLines stringLines;
    // The [Install] line of each file item, in item order (1-based).
    _growbuf<i32> itemLines;
    // The scenario's path, for the words that name an input.
    const char* path;
    // The document being compiled (0 welcome, 1 readme, 2 licence).
    int compiling;
    // Where the icon, the menu entries and the run items were given.
    i32 iconLine;
    // Filled in the order of pkg.menuItems, as runLines is in that of pkg.runItems, so
    // WarnUninstalled can walk each list in step with its items.
    sValueList<sItemLine> menuLines;
    sValueList<sItemLine> runLines;
    // The working folder, which relative source paths are kept under: the
    // files are read when the package is written, maybe from elsewhere.
    _guardchar<char> workingFolder;

    cScenarioParser(sSoftPackage& p, sScenarioReport* r)
        : pkg(p), section(kSecNone), report(r), line(0), stringLines(2048), path(""), compiling(0), iconLine(0)
    {
        documentLines[0] = documentLines[1] = documentLines[2] = 0;
    }

    i32 Line(sCursor c);
    i32 Finish();
    void WarnUninstalled();

    // Records the message (at the current line, or at messageLine when it
    // is given) and answers the code.
    i32 Fail(i32 code, const char* format, ...) __attribute__((format(printf, 3, 4)));
    i32 FailAt(i32 messageLine, i32 code, const char* format, ...) __attribute__((format(printf, 4, 5)));
    bool Refuse(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // known: the file's stat when the caller has it already.
    void AddInput(const char* path, const char* what, const struct stat* known = 0);
    void OnSiDocInput(eSiDocInput kind, i32 language, const char* file) override;

private:
    // These take the cursor at the line's first character that is not white space and answer
    // kScnOk or an error code whose message is already in the report.
    i32 General(sCursor& c);
    i32 Software(sCursor& c);
    i32 Strings(sCursor& c);
    i32 Install(sCursor& c);
    i32 Menu(sCursor& c);
    i32 Settings(sCursor& c);
    i32 Run(sCursor& c);
    i32 Deprecates(sCursor& c);

    bool QuotedText(sCursor& c, _guardchar<char>& out, const char* what);
    bool LiteralKey(const char* text, _guardchar<char>& key);
    bool Reference(sCursor& c, _guardchar<char>& key, const char* what);
    // Unlike Reference it answers a code with the message recorded, so its callers pass the result
    // on as it is.
    i32 LastReference(sCursor& c, _guardchar<char>& key, const char* what);
    bool Location(sCursor& c, _guardchar<char>& folder, _guardchar<char>& path, const char* what);
    bool AddSource(const char* source, const sInstallTemplate& t, const sWalkNode* walk, const char* root);
    // known: the file's stat when the caller has it already.
    bool AddSourceFile(const char* source, const sInstallTemplate& t, const struct stat* known = 0);
    bool AddSourceEntry(const char* folder, const char* name, const sInstallTemplate& t, const sWalkNode* walk,
                        const char* root);
    bool BuildDocument(int which, const char* indexPath, _typebuf<u8>& bytes, cSiDocLoader& document);

    // A declared language code at the cursor, moved past it; -1 when bad.
    i32 DeclaredLanguage(sCursor& c)
    {
        i32 id = LanguageAt(c);
        if (id < 0 || !pkg.GetLanguageMap(id, false))
            return -1;
        c.p += 3;
        return id;
    }
    // Why a code at the cursor is refused.
    void WhyLanguage(const sCursor& c, bool mustBeDeclared);
};

i32 cScenarioParser::Fail(i32 code, const char* format, ...)
{
    if (report) {
        va_list args;
        va_start(args, format);
        StrVFormat(report->message, format, args);
        va_end(args);
        report->line = line + 1;
    }
    return code;
}

// For checks made after the last line: messageLine is already counted from 1, and 0 means that no
// single line is to blame.
i32 cScenarioParser::FailAt(i32 messageLine, i32 code, const char* format, ...)
{
    if (report) {
        va_list args;
        va_start(args, format);
        StrVFormat(report->message, format, args);
        va_end(args);
        report->line = messageLine;
    }
    return code;
}

// Keeps the reason in why and answers false in every case, so a helper can return the call itself.
// The report is not touched: the section method chooses the code and passes why on behind a "%s".
// It must not become the format itself, since a source path in it may hold a percent sign.
bool cScenarioParser::Refuse(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    StrVFormat(why, format, args);
    va_end(args);
    return false;
}

void cScenarioParser::AddInput(const char* file, const char* what, const struct stat* known)
{
    // Recording is a side matter: a file that cannot be examined, or an entry that cannot be
    // allocated, is left out and the parse goes on. Device and inode identify the file itself,
    // whichever path led to it.
    if (!report || !file)
        return;
    struct stat st;
    if (known)
        st = *known;
    else if (stat(file, &st) != 0)
        return;
    sScenarioInput* in = report->inputs.Append(new (std::nothrow) sScenarioInput());
    if (!in)
        return;
    in->device = (u64)st.st_dev;
    in->inode = (u64)st.st_ino;
    in->path.Assign(file);
    in->what.Assign(what);
}

// The document compiler opened a file of the document being built.
void cScenarioParser::OnSiDocInput(eSiDocInput kind, i32 language, const char* file)
{
    static const char* const kNames[] = {"welcome document", "readme", "licence agreement"};
    // compiling was set by BuildDocument before it called the compiler, so a callback finds the
    // right name. The language code goes into the words for markup files and pictures; those for
    // an index file leave it out.
    const char* name = kNames[compiling];
    const char* code = ScenarioLangCode((u32)language);
    _guardchar<char> what;
    if (kind == kSiDocInputIndex)
        StrFormat(what, "the index file of the %s", name);
    else if (kind == kSiDocInputSource)
        StrFormat(what, "the %s markup file of the %s", code, name);
    else
        StrFormat(what, "a picture of the %s page of the %s", code, name);
    AddInput(file, Text(what));
}

void cScenarioParser::WhyLanguage(const sCursor& c, bool mustBeDeclared)
{
    _guardchar<char> code;
    code.AssignN(c.p, (u64)(c.end - c.p < 3 ? c.end - c.p : 3));
    // Writes why only when it finds a reason: a known code with mustBeDeclared off leaves why
    // untouched. General passes false, since it comes here only with an unknown code.
    const i32 id = LanguageAt(c);
    if (id < 0)
        Refuse("\"%s\" is not a language code (codes are three capital letters: ENG, DEU, FRA, ...)", Text(code));
    else if (mustBeDeclared)
        Refuse("the language %s is not declared: add it to langs under [General] first", Text(code));
}

// A quoted text: the quotes, a backslash taking the next character as it
// is; white space after it is skipped. Texts longer than a package string
// can hold are refused.
bool cScenarioParser::QuotedText(sCursor& c, _guardchar<char>& out, const char* what)
{
    c.SkipSpace();
    if (c.Peek() != '"') {
        _guardchar<char> rest;
        c.Rest(rest);
        if (rest.Get() && *rest.Get())
            return Refuse("%s must be a text in double quotes, not %s", what, rest.Get());
        return Refuse("%s is missing: a text in double quotes is expected", what);
    }
    ++c.p;
    // The rest of the line plus the closing null is the most the text can take, as a backslash
    // only makes it shorter. Until Adopt hands it to out the block is this method's own, which is
    // why each refusal below deletes it first.
    char* text = GuardAllocUnits<char>((u64)(c.end - c.p) + 1);
    if (!text)
        return Refuse("%s cannot be stored: out of memory", what);
    u64 n = 0;
    for (;;) {
        if (c.AtEnd()) {
            delete[] text;
            return Refuse("%s has no closing double quote", what);
        }
        char ch = *c.p++;
        if (ch == '"')
            break;
        // The next character is taken literally, with no special letters: "a\"b" gives a"b, and \n
        // gives the letter n, not a line break. Because the escaped character is fetched here, an
        // escaped quote does not reach the test that ends the text.
        if (ch == '\\') {
            if (c.AtEnd()) {
                delete[] text;
                return Refuse("%s ends in a backslash with no closing double quote", what);
            }
            ch = *c.p++;
        }
        text[n++] = ch;
    }
    text[n] = 0;
    if (n > 65535) {
        delete[] text;
        return Refuse("%s is longer than 65535 bytes", what);
    }
    out.Adopt(text);
    c.SkipSpace();
    return true;
}

// A generated key for a literal text, shared by every use of that text.
bool cScenarioParser::LiteralKey(const char* text, _guardchar<char>& key)
{
    cPackedKey k(text, -1);
    // literals maps a text to its key, so a text quoted twice is stored once. A new one, with
    // nextLiteral at 7, is stored as a default string under ".0007". The leading dot keeps such
    // keys apart from the scenario's own: Reference refuses a "$" followed by a dot, and Strings
    // takes no key that begins with one.
    if (_guardchar<char>* known = pkg.literals.Find(k)) {
        key.Assign(known->Get());
        return key.Get() != 0;
    }
    char name[24];
    StrPrintf(name, sizeof name, ".%04u", pkg.nextLiteral);
    if (!pkg.SetStringForLanguage(-1, name, text))
        return Refuse("the text cannot be stored: out of memory");
    _guardchar<char>* slot = pkg.literals.FindOrInsert(k);
    if (!slot)
        return Refuse("the text cannot be stored: out of memory");
    slot->Assign(name);
    if (!slot->Get())
        return Refuse("the text cannot be stored: out of memory");
    ++pkg.nextLiteral;
    key.Assign(name);
    return key.Get() != 0;
}

// A string reference: "$" and a key that resolves now, or a quoted
// literal. White space after it is skipped.
bool cScenarioParser::Reference(sCursor& c, _guardchar<char>& key, const char* what)
{
    c.SkipSpace();
    if (c.Peek() == '$') {
        ++c.p;
        const char* start = c.p;
        // No quotes close a key, so white space, "=" or "," ends it: "$title=" and "$title," both
        // name title.
        while (!c.AtEnd() && !IsSpaceChar(*c.p) && *c.p != '=' && *c.p != ',')
            ++c.p;
        if (c.p == start)
            return Refuse("%s: \"$\" must be followed by the key of a string", what);
        key.AssignN(start, (u64)(c.p - start));
        if (!key.Get())
            return Refuse("%s cannot be stored: out of memory", what);
        if (*start == '.')
            return Refuse("%s: $%s is refused: keys beginning with \".\" are kept for quoted texts", what, key.Get());
        u32 lang = 0;
        // CheckReference puts the language that lacks the key into lang, for the message. The
        // reserved key of the installation folder passes without a definition, since the installer
        // sets it. Other keys must have been defined on an earlier line.
        if (!pkg.CheckReference(key.Get(), lang) && !sSoftPackage::IsReservedKey(key.Get())) {
            if (pkg.defaultStrings.IsEmpty() && pkg.languageStrings.IsEmpty())
                return Refuse("%s: $%s is not defined", what, key.Get());
            bool anywhere = false;
            // This search only picks the message: a key that some language has needs a translation
            // or a default, while one found nowhere needs a definition.
            for (tPkgLanguageMaps::Node* n = pkg.languageStrings.First(); n; n = tPkgLanguageMaps::Next(n))
                if (n->value.Find(cPackedKey(key.Get())))
                    anywhere = true;
            if (anywhere)
                return Refuse("%s: $%s is not defined for %s (define it for every language, or as a default "
                              "string, earlier in the scenario)",
                              what, key.Get(), ScenarioLangCode(lang));
            return Refuse("%s: $%s is not defined (define it in [Strings] or [Software] earlier in the scenario)", what,
                          key.Get());
        }
        c.SkipSpace();
        return true;
    }
    _guardchar<char> text;
    if (c.Peek() != '"') {
        _guardchar<char> rest;
        c.Rest(rest);
        if (rest.Get() && *rest.Get())
            return Refuse("%s must be $key or a text in double quotes, not %s", what, rest.Get());
        return Refuse("%s is missing: $key or a text in double quotes is expected", what);
    }
    if (!QuotedText(c, text, what))
        return false;
    // From here on a quoted text is a key like any other, so the items store a key for both forms.
    return LiteralKey(text.Get(), key);
}

// An optional last field: nothing, or a comma and a reference that may be
// left empty, up to the line end.
i32 cScenarioParser::LastReference(sCursor& c, _guardchar<char>& key, const char* what)
{
    // The field may be missing, empty after its comma, or a reference; in the first two cases key
    // stays as it was. The check at the end refuses what follows, so nothing on the line goes
    // unread.
    if (c.AtLineEnd())
        return kScnOk;
    if (!c.Take(','))
        return Fail(kScnMalformedLine, "a \",\" is expected before %s", what);
    c.SkipSpace();
    if (!c.AtLineEnd() && !Reference(c, key, what))
        return Fail(kScnBadQuotedText, "%s", Text(why));
    if (!c.AtLineEnd()) {
        _guardchar<char> rest;
        c.Rest(rest);
        return Fail(kScnMalformedLine, "unexpected text after %s: %s", what, Text(rest));
    }
    return kScnOk;
}

// A folder reference and a quoted path below it.
bool cScenarioParser::Location(sCursor& c, _guardchar<char>& folder, _guardchar<char>& filePath, const char* what)
{
    _guardchar<char> folderWhat, pathWhat;
    // The path is read only when the folder was, so why holds the first thing wrong. $pgm
    // "bin/tool" gives the folder key pgm and the path bin/tool; no separator stands between the
    // two, as Reference has skipped the white space.
    StrFormat(folderWhat, "the folder of %s", what);
    StrFormat(pathWhat, "the path of %s (after its folder)", what);
    return Reference(c, folder, Text(folderWhat)) && QuotedText(c, filePath, Text(pathWhat));
}

// A regular file becomes a blob and a file item.
bool cScenarioParser::AddSourceFile(const char* source, const sInstallTemplate& t, const struct stat* known)
{
    // A file that cannot be read is refused at its line; its bytes are
    // read when the package is written.
    struct stat st;
    if (known)
        st = *known;
    else if (stat(source, &st) != 0)
        return Refuse("the source \"%s\" cannot be read: %s", source, strerror(errno));
    // AT_EACCESS asks with the effective user, as opening the file would; a plain access call asks
    // with the real one.
    if (faccessat(AT_FDCWD, source, R_OK, AT_EACCESS) != 0)
        return Refuse("the source \"%s\" cannot be read: %s", source, strerror(errno));
    const i64 size = (i64)st.st_size;
    // The blob's size is passed on in 32 bits, so 4294967295 bytes is the largest size that
    // survives the cast below.
    if (size > kScnMaxSourceSize)
        return Refuse("the source \"%s\" is too large: %lld bytes, a package holds files of at most 4294967295 bytes",
                      source, (long long)size);
    _guardchar<char> what;
    StrFormat(what, "an install source of %s:%d", path, line + 1);
    AddInput(source, Text(what), &st);
    _guardchar<char> absolute;
    // The working folder is asked for once and kept for later sources. getcwd with a null buffer
    // allocates the text, hence the free. An empty source needs no absolute path, because no blob
    // will read it.
    if (size && *source != '/') {
        if (!workingFolder.Get()) {
            char* here = getcwd(0, 0);
            if (!here)
                return Refuse("the source \"%s\" cannot be read: %s", source, strerror(errno));
            workingFolder.Assign(here);
            free(here);
        }
        if (!Join(absolute, workingFolder.Get(), source))
            return Refuse("the source \"%s\" cannot be stored: out of memory", source);
    }
    // An empty file has no blob (see kPkgEmptyBlob).
    i32 blob = size == 0 ? (i32)-2 : pkg.blobs.AddSourceBlob(absolute.Get() ? absolute.Get() : source, (u32)size);
    // -1 is AddSourceBlob's failure. The -2 of an empty file differs from it on purpose, so that
    // such a file passes this test and gets kPkgEmptyBlob below.
    if (blob == -1)
        return Refuse("the source \"%s\" cannot be stored: out of memory", source);
    // One line number is pushed for each item, so entry n of itemLines belongs to item n of
    // pkg.files. Finish relies on that to name both lines of a double target.
    if (!AddFileItem(pkg, t, size == 0 ? kPkgEmptyBlob : (u32)blob) || !itemLines.Push(line + 1))
        return Refuse("the source \"%s\" cannot be stored: out of memory", source);
    return true;
}

// The source named by an [Install] line is taken as written (links on its
// way followed: the maker named it). root is null there; inside a source
// folder it is that folder with its links resolved, and no entry may lead
// out of it.
bool cScenarioParser::AddSource(const char* source, const sInstallTemplate& t, const sWalkNode* walk, const char* root)
{
    const u32 kind = GetPathType(source);
    if (kind == kPathFile)
        return AddSourceFile(source, t);
    if (kind == kPathMissing)
        return Refuse("the source \"%s\" does not exist", source);
    if (kind != kPathFolder)
        return Refuse("the source \"%s\" is not a regular file or a folder", source);
    struct stat st;
    if (stat(source, &st) != 0)
        return Refuse("the source \"%s\" cannot be read: %s", source, strerror(errno));
    // A folder that is its own ancestor, through a link, is passed over without an error, which
    // ends what would be an endless walk. Only the chain above is searched, so a folder reached
    // twice side by side is packed in both places.
    for (const sWalkNode* w = walk; w; w = w->parent)
        if (w->device == st.st_dev && w->inode == st.st_ino)
            return true;
    const sWalkNode here = {st.st_dev, st.st_ino, walk};
    _guardchar<char> resolved;
    if (!root) {
        char* real = realpath(source, 0);
        if (!real)
            return Refuse("the source folder \"%s\" cannot be read: %s", source, strerror(errno));
        resolved.Assign(real);
        free(real);
        if (!resolved.Get())
            return Refuse("the source folder \"%s\" cannot be stored: out of memory", source);
        // resolved lives in this outermost call, which outlasts the calls below it that use the
        // pointer.
        root = resolved.Get();
    }
    // Every entry, whatever its kind: what is not packed is refused, not
    // left out without a word.
    cDirListing listing;
    if (!listing.ListNames(source))
        return Refuse("the source folder \"%s\" cannot be listed: %s", source, strerror(errno));
    const i32 count = listing.GetCount();
    for (i32 i = 0; i < count; ++i) {
        const sDirEntry* e = listing.GetEntry(i);
        if (!e || !e->name.Get())
            return Refuse("the source folder \"%s\" cannot be listed", source);
        if (!AddSourceEntry(source, e->name.Get(), t, &here, root))
            return false;
    }
    return true;
}
// One entry of a source folder: a file, a folder, or a link to a file or
// folder inside the source folder, packed as what it names. A link that
// leads out of the source folder or nowhere, and any other kind of object,
// is refused: the package would carry the building machine's files, or
// lose one without a word.
bool cScenarioParser::AddSourceEntry(const char* folder, const char* name, const sInstallTemplate& t,
                                     const sWalkNode* walk, const char* root)
{
    _guardchar<char> full;
    if (!Join(full, folder, name))
        return Refuse("the source folder \"%s\" cannot be stored: out of memory", folder);
    struct stat st;
    // lstat examines the link itself; with stat a link would look like its target and skip the
    // check that it stays inside.
    if (lstat(full.Get(), &st) != 0)
        return Refuse("the source \"%s\" cannot be read: %s", full.Get(), strerror(errno));
    if (S_ISLNK(st.st_mode)) {
        char target[4096];
        const ssize_t n = readlink(full.Get(), target, sizeof target - 1);
        target[n > 0 ? n : 0] = 0;
        char* real = realpath(full.Get(), 0);
        if (!real)
            return Refuse("the link \"%s\" (to %s) in the source folder leads nowhere: remove it, or make it "
                          "name a file inside the source folder",
                          full.Get(), target);
        // The character after the common beginning matters: with the root "/src/app", "/src/app/a"
        // is inside but "/src/app2" is not, though it begins with the same text. Both paths have
        // their links resolved, so comparing them as text is enough.
        const size_t rootLength = strlen(root);
        // The source folder itself counts as inside: the walk does not
        // enter it again.
        const bool inside = !strncmp(real, root, rootLength) && (real[rootLength] == '/' || !real[rootLength]);
        _guardchar<char> resolved;
        resolved.Assign(real);
        free(real);
        if (!inside)
            return Refuse("the link \"%s\" leads out of the source folder (to %s): a package takes only links "
                          "to files inside its source folder; copy the file in instead",
                          full.Get(), Text(resolved));
        // From here on st describes the target, so the tests of the kind below, and AddSourceFile,
        // see the file and not the link.
        if (stat(full.Get(), &st) != 0)
            return Refuse("the link \"%s\" (to %s) in the source folder leads nowhere", full.Get(), target);
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        const char* kind = S_ISFIFO(st.st_mode)                         ? "a FIFO (named pipe)"
                           : S_ISSOCK(st.st_mode)                       ? "a socket"
                           : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                                                                        : "no regular file";
        return Refuse("\"%s\" in the source folder is %s: a package takes regular files, folders and links to "
                      "them inside the source folder only; move it out of the folder",
                      full.Get(), kind);
    }
    // Each entry gets a template of its own, as t serves the other entries too. With the target
    // path "help", the entry a.txt gets "help/a.txt"; with an empty one it gets "a.txt".
    sInstallTemplate child;
    child.folder.Assign(t.folder.Get());
    if (!Join(child.path, t.path.Get(), name) || !BufAssignBuf(t.languages, child.languages))
        return Refuse("the source folder \"%s\" cannot be stored: out of memory", folder);
    child.forI386 = t.forI386;
    child.forX64 = t.forX64;
    memcpy(child.digits, t.digits, sizeof child.digits);
    if (S_ISREG(st.st_mode))
        return AddSourceFile(full.Get(), child, &st);
    return AddSource(full.Get(), child, walk, root);
}

// Compiles a help document from its index file and loads it back: the
// compiled bytes replace the package's bytes of that document only when
// they compile. which: 0 welcome, 1 readme, 2 licence.
bool cScenarioParser::BuildDocument(int which, const char* indexPath, _typebuf<u8>& bytes, cSiDocLoader& document)
{
    static const char* const kNames[] = {"welcome document", "readme", "licence agreement"};
    cMemIOTarget stream(cMemIOTarget::kDefaultPageSize);
    tDocLangCodeMap work;
    sDocCompileError error;
    // Set before the compiler runs, since OnSiDocInput reads it during that call.
    compiling = which;
    documentIndexes[which].Assign(indexPath);
    // An error of the compiler goes straight into the report, not into why. Software tells the two
    // apart by documentMessage, so it is set here even if the compiler gave no text. The
    // compiler's line and column count from 0 and are stored counted from 1.
    if (!CompileDocument(work, indexPath, &stream, error, this)) {
        if (report) {
            StrFormat(report->message, "the %s \"%s\" does not compile", kNames[which], indexPath);
            report->line = line + 1;
            report->documentFile.Assign(error.file.Get() && *error.file.Get() ? error.file.Get() : indexPath);
            report->documentLine = error.line + 1;
            report->documentColumn = error.column + 1;
            report->documentMessage.Assign(Text(error.message));
            report->documentDetail.Assign(error.detail.Get());
        }
        return false;
    }
    _typebuf<u8> compiled;
    if (!stream.GetData(compiled) || !compiled.count)
        return Refuse("the %s \"%s\" cannot be stored: out of memory", kNames[which], indexPath);
    stream.Clear();
    bytes.Swap(compiled);
    // Loaded after the swap, from the buffer the package keeps; compiled now holds the former
    // bytes and goes with this call.
    if (!document.Load(bytes.data, bytes.count))
        return Refuse("the %s \"%s\" compiled but does not load back (does its index list any language?)",
                      kNames[which], indexPath);
    return true;
}

i32 cScenarioParser::Line(sCursor c)
{
    // Sorts a line in this order: blank or comment, section header, entry of the current section.
    // c is a copy, which the section methods then move by reference.
    c.SkipSpace();
    if (c.AtEnd() || *c.p == '#')
        return kScnOk;
    if (*c.p == '[') {
        ++c.p;
        for (const sSectionName& s : kSections) {
            const size_t n = strlen(s.name);
            // The name is matched with its case and must touch both brackets: "[Run]" is a header,
            // while "[run]" and "[Run ]" are unknown sections.
            if (c.StartsWith(s.name) && c.p + n < c.end && c.p[n] == ']') {
                c.p += n + 1;
                if (!c.AtLineEnd()) {
                    _guardchar<char> rest;
                    c.Rest(rest);
                    return Fail(kScnTextAfterHeader, "unexpected text after the section header [%s]: %s", s.name,
                                Text(rest));
                }
                // Switched only after the rest of the line has been checked. A section may come
                // again later; its lines are then read like the first ones.
                section = s.section;
                return kScnOk;
            }
        }
        const char* close = (const char*)memchr(c.p, ']', (size_t)(c.end - c.p));
        _guardchar<char> name;
        name.AssignN(c.p, (u64)((close ? close : c.end) - c.p));
        return Fail(kScnUnknownSection,
                    "unknown section [%s] (the sections are [General], [Software], [Strings], [Install], [Menu], "
                    "[Settings], [Run] and [Deprecates], written with this case)",
                    Text(name));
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
        return Fail(kScnLineBeforeSection, "this line comes before the first section header (such as [General])");
    }
}

i32 cScenarioParser::General(sCursor& c)
{
    const char* start = c.p;
    while (!c.AtEnd() && !IsSpaceChar(*c.p) && *c.p != '=')
        ++c.p;
    if ((size_t)(c.p - start) != strlen(kGeneralKey) || memcmp(start, kGeneralKey, strlen(kGeneralKey)) != 0) {
        _guardchar<char> key;
        key.AssignN(start, (u64)(c.p - start));
        return Fail(kScnUnknownKey, "unknown key \"%s\" in [General] (the only key is langs)", Text(key));
    }
    if (!c.Equals())
        return Fail(kScnMalformedLine, "langs must be followed by \"=\" and language codes");
    // An empty list is refused at its own line, where the reason is plain; without any langs line
    // it is Finish that refuses the package.
    if (c.AtLineEnd())
        return Fail(kScnNoLanguage, "langs names no language: write codes such as ENG DEU after \"=\"");
    for (;;) {
        if (c.AtLineEnd())
            return kScnOk;
        i32 id = LanguageAt(c);
        if (id < 0) {
            WhyLanguage(c, false);
            return Fail(kScnBadLanguageCode, "langs: %s", Text(why));
        }
        // true adds the language's string map when it is not there yet. Having a map is what
        // declares a language, so the codes must come before the lines that use them; a second
        // langs line adds to the first.
        if (!pkg.GetLanguageMap(id, true))
            return Fail(kScnBadLanguageCode, "langs: the language %s cannot be stored: out of memory", kLangCodes[id]);
        c.p += 3;
    }
}

i32 cScenarioParser::Software(sCursor& c)
{
    int key = -1;
    // The first key that fits as a prefix wins, and Equals then demands that the word ended there.
    // "names = ..." is thus taken as name and refused for its missing "=", not as an unknown key.
    for (int i = 0; i < (int)(sizeof kSoftwareKeys / sizeof kSoftwareKeys[0]); ++i) {
        if (c.StartsWith(kSoftwareKeys[i])) {
            key = i;
            c.p += strlen(kSoftwareKeys[i]);
            break;
        }
    }
    if (key < 0) {
        const char* start = c.p;
        while (!c.AtEnd() && !IsSpaceChar(*c.p) && *c.p != '=')
            ++c.p;
        _guardchar<char> name;
        name.AssignN(start, (u64)(c.p - start));
        return Fail(kScnUnknownKey,
                    "unknown key \"%s\" in [Software] (keys: codename, name, publisher, copyright, group, folder, "
                    "version, manual_URL, publish_URL, support_URL, updates_URL, welcome, readme, eula, icon)",
                    Text(name));
    }
    const char* name = kSoftwareKeys[key];
    if (!c.Equals())
        return Fail(kScnMalformedLine, "%s must be followed by \"=\" and its value", name);
    // Treated first because its value is a folder and a path, not one quoted text. The fields are
    // stored after the line proved whole, and a later icon line replaces an earlier one.
    if (key == kKeyIcon) {
        _guardchar<char> folder, filePath;
        if (!Location(c, folder, filePath, "the icon"))
            return Fail(kScnBadLocation, "%s", Text(why));
        if (!c.AtLineEnd()) {
            _guardchar<char> rest;
            c.Rest(rest);
            return Fail(kScnMalformedLine, "unexpected text after the icon's path: %s", Text(rest));
        }
        pkg.iconFolder.Assign(folder.Get());
        pkg.iconPath.Assign(filePath.Get());
        iconLine = line + 1;
        return kScnOk;
    }
    _guardchar<char> what, value;
    StrFormat(what, "the value of %s", name);
    if (!QuotedText(c, value, Text(what)))
        return Fail(kScnBadQuotedText, "%s", Text(why));
    // Only the readme takes a second field. Left out, or empty after its comma, it means no; the
    // word must end after yes or no, so "yesterday" is refused.
    bool confirm = false;
    if (key == kKeyReadme && c.Take(',')) {
        c.SkipSpace();
        if (c.StartsWith("yes") && c.WordEnds(3)) {
            confirm = true;
            c.p += 3;
        } else if (c.StartsWith("no") && c.WordEnds(2)) {
            c.p += 2;
        } else if (!c.AtLineEnd()) {
            _guardchar<char> rest;
            c.Rest(rest);
            return Fail(kScnBadQuotedText, "after the readme's index only \", yes\" or \", no\" may follow, not %s",
                        Text(rest));
        }
    }
    if (!c.AtLineEnd()) {
        _guardchar<char> rest;
        c.Rest(rest);
        return Fail(kScnBadQuotedText, "unexpected text after the value of %s: %s", name, Text(rest));
    }
    // These six go into the default strings under their own names, which lets later lines refer to
    // them, as with $name.
    if (key <= 5) {
        // The codename names the package's records and its uninstall
        // command: a plain name only.
        if (key == 0 && !IsPlainPkgName(value.Get()))
            return Fail(kScnBadQuotedText,
                        "the codename \"%s\" is refused: use ASCII letters, digits, \".\", \"_\" and \"-\" only",
                        Text(value));
        return pkg.SetStringForLanguage(-1, name, value.Get())
                   ? kScnOk
                   : Fail(kScnBadQuotedText, "the value of %s cannot be stored: out of memory", name);
    }
    switch (key) {
    case kKeyVersion:
        if (!ParseVersion(value.Get(), pkg.version))
            return Fail(kScnBadVersion,
                        "the version \"%s\" is refused: write two to four numbers from 0 to 4294967295 separated "
                        "by \".\" (such as 1.2 or 1.2.3.4), with nothing else",
                        Text(value));
        return kScnOk;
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
    case kKeyWelcome:
        // Kept for Finish, which names this line when the document lacks a page for a language.
        documentLines[0] = line + 1;
        // When the compiler failed, the report is already written and only the code is returned,
        // because Fail would replace its message. In the other cases the reason is in why. Without
        // a report Fail stores nothing and just hands the code back.
        if (!BuildDocument(0, value.Get(), pkg.welcomeBytes, pkg.welcomeDocument))
            return report && report->documentMessage.Get() ? kScnWelcomeFailed
                                                           : Fail(kScnWelcomeFailed, "%s", Text(why));
        return kScnOk;
    case kKeyReadme:
        documentLines[1] = line + 1;
        pkg.readmeNeedsConfirmation = confirm ? 1 : 0;
        if (!BuildDocument(1, value.Get(), pkg.readmeBytes, pkg.readmeDocument))
            return report && report->documentMessage.Get() ? kScnReadmeFailed : Fail(kScnReadmeFailed, "%s", Text(why));
        return kScnOk;
    default:
        documentLines[2] = line + 1;
        if (!BuildDocument(2, value.Get(), pkg.licenceBytes, pkg.licenceDocument))
            return report && report->documentMessage.Get() ? kScnLicenceFailed
                                                           : Fail(kScnLicenceFailed, "%s", Text(why));
        return kScnOk;
    }
}

i32 cScenarioParser::Strings(sCursor& c)
{
    const char* start = c.p;
    while (!c.AtEnd() && !IsSpaceChar(*c.p) && *c.p != '=')
        ++c.p;
    const char* stop = c.p;
    // With a dot, what stands before it is the language: DEU.title defines title for DEU, title
    // alone defines the default. A key that begins with a dot has an empty prefix and is refused
    // below, which keeps the generated keys of LiteralKey out of reach.
    const char* dot = (const char*)memchr(start, '.', (size_t)(stop - start));
    i32 language = -1;
    const char* key = start;
    if (dot) {
        sCursor code = {start, dot};
        if (dot - start != 3) {
            _guardchar<char> prefix;
            prefix.AssignN(start, (u64)(dot - start));
            return Fail(kScnBadLanguageCode,
                        "\"%s\" before the \".\" is not a language code (write ENG.key, DEU.key, ... or the key "
                        "alone for a default string)",
                        Text(prefix));
        }
        language = LanguageAt(code);
        if (language < 0 || !pkg.GetLanguageMap(language, false)) {
            WhyLanguage(code, true);
            return Fail(kScnBadLanguageCode, "%s", Text(why));
        }
        key = dot + 1;
        if (memchr(key, '.', (size_t)(stop - key)))
            return Fail(kScnBadLanguageCode, "a string key holds no \".\" after its language code");
    }
    if (key == stop)
        return Fail(kScnEmptyKey, "the string has no key before \"=\"");
    _guardchar<char> name;
    name.AssignN(key, (u64)(stop - key));
    if (!name.Get())
        return Fail(kScnBadQuotedText, "the string cannot be stored: out of memory");
    // The installation folder is the installer's to set.
    if (sSoftPackage::IsReservedKey(name.Get()))
        return Fail(kScnBadQuotedText,
                    "the string %s cannot be defined: it stands for the installation folder, which the installer "
                    "sets (use another key)",
                    name.Get());
    _guardchar<char> what, value;
    StrFormat(what, "the value of the string %s", name.Get());
    if (!c.Equals())
        return Fail(kScnBadQuotedText, "the string %s must be followed by \"=\" and a text in double quotes",
                    name.Get());
    if (!QuotedText(c, value, Text(what)))
        return Fail(kScnBadQuotedText, "%s", Text(why));
    if (!c.AtLineEnd()) {
        _guardchar<char> rest;
        c.Rest(rest);
        return Fail(kScnBadQuotedText, "unexpected text after %s: %s", Text(what), Text(rest));
    }
    // The codename can be defined here as well as under [Software], so the same rule is applied.
    if (!strcmp(name.Get(), kPkgKeyCodename) && !IsPlainPkgName(value.Get()))
        return Fail(kScnBadQuotedText,
                    "the codename \"%s\" is refused: use ASCII letters, digits, \".\", \"_\" and \"-\" only",
                    Text(value));
    if (!pkg.SetStringForLanguage(language, name.Get(), value.Get()))
        return Fail(kScnBadQuotedText, "the string %s cannot be stored: out of memory", name.Get());
    // Default strings need no line: Finish reports a string that a language lacks only where there
    // is no default.
    if (language >= 0) {
        cPackedKey k(name.Get());
        if (!stringLines.Find(k))
            if (i32* at = stringLines.FindOrInsert(k))
                *at = line + 1;
    }
    return kScnOk;
}

i32 cScenarioParser::Install(sCursor& c)
{
    sInstallTemplate t;
    t.forI386 = 1;
    t.forX64 = 1;
    t.digits[0] = t.digits[1] = t.digits[2] = kPkgDigitNotGiven;
    // A prefix takes the other build away rather than adding its own: x64. clears forI386, x32.
    // clears forX64, and no prefix leaves both set.
    if (c.Peek() == 'x') {
        if (c.StartsWith(kArchPrefixes[0]))
            t.forI386 = 0;
        else if (c.StartsWith(kArchPrefixes[1]))
            t.forX64 = 0;
        else
            return Fail(kScnBadArchPrefix, "the only architecture prefixes are x64. and x32.");
        c.p += 4;
    } else if (c.Peek() != '"') {
        return Fail(kScnBadInstallLine,
                    "an [Install] line begins with the source in double quotes (or x64. or x32. before it)");
    }
    _guardchar<char> source;
    if (!QuotedText(c, source, "the source"))
        return Fail(kScnBadQuotedText, "%s", Text(why));
    // Looked up before the target is read, since the target's rules depend on it: a file needs a
    // name, while a folder may have an empty path because its entries bring their own names.
    const u32 kind = GetPathType(source.Get());
    if (kind == kPathMissing)
        return Fail(kScnBadSource, "the source \"%s\" does not exist", source.Get());
    if (kind != kPathFile && kind != kPathFolder)
        return Fail(kScnBadSource, "the source \"%s\" is not a regular file or a folder", source.Get());
    if (!c.Equals())
        return Fail(kScnMalformedLine, "the source must be followed by \"=\" and the target");
    if (!Location(c, t.folder, t.path, "the target"))
        return Fail(kScnBadLocation, "%s", Text(why));
    // Files go below their folder: no absolute path, no "..".
    if (!IsConfinedPkgPath(t.path.Get()))
        return Fail(kScnBadLocation,
                    "the target path \"%s\" is refused: it must stay below its folder (not absolute, no \"..\")",
                    t.path.Get());
    // A file needs a name of its own below its folder.
    if (kind == kPathFile && (!t.path.Get() || !*t.path.Get()))
        return Fail(kScnBadLocation, "the target of the file \"%s\" names only a folder: add the file's name after it",
                    source.Get());
    // A folder given as text is checked in every language that has it now
    // (and again at the end for languages declared later).
    if (!sSoftPackage::IsReservedKey(t.folder.Get())) {
        // bad is the text of the first folder that breaks the rule, or null. Text turns a null
        // string into an empty one, so that counts as bad too. The default is tested as well as
        // the translations, since either may be the text an installation uses.
        const char* bad = 0;
        if (_guardchar<char>* v = pkg.defaultStrings.Find(cPackedKey(t.folder.Get())))
            bad = IsInstallableFolderText(v->Get()) ? 0 : Text(*v);
        for (tPkgLanguageMaps::Node* n = pkg.languageStrings.First(); n && !bad; n = tPkgLanguageMaps::Next(n))
            if (_guardchar<char>* v = n->value.Find(cPackedKey(t.folder.Get())))
                bad = IsInstallableFolderText(v->Get()) ? 0 : Text(*v);
        if (bad)
            return Fail(kScnBadLocation, "the target folder \"%s\" is refused: %s", bad, kFolderTextRule);
    }
    if (!c.AtLineEnd()) {
        if (!c.Take(',')) {
            _guardchar<char> rest;
            c.Rest(rest);
            return Fail(kScnMalformedLine, "unexpected text after the target: %s", Text(rest));
        }
        c.SkipSpace();
        // The field may be empty: in ", , ENG" the next comma follows at once and the digits stay
        // kPkgDigitNotGiven.
        if (c.Peek() != ',' && !c.AtLineEnd()) {
            _guardchar<char> rest;
            c.Rest(rest);
            if (c.end - c.p < 3)
                return Fail(kScnBadPermissions, "the permissions of \"%s\" must be three digits from 0 to 7, not %s",
                            source.Get(), Text(rest));
            // Each digit goes to its own place: 750 gives 7 to the owner, 5 to the group and 0 to
            // others. A fourth digit is refused, since only a comma or the line's end may follow.
            for (int i = 0; i < 3; ++i) {
                if (c.p[i] < '0' || c.p[i] > '7')
                    return Fail(kScnBadPermissions,
                                "the permissions of \"%s\" must be three digits from 0 to 7, not %s", source.Get(),
                                Text(rest));
                t.digits[i] = (u8)(c.p[i] - '0');
            }
            c.p += 3;
            if (!c.AtLineEnd() && c.Peek() != ',')
                return Fail(kScnBadPermissions, "the permissions of \"%s\" must be three digits from 0 to 7, not %s",
                            source.Get(), Text(rest));
        }
        if (c.Take(',')) {
            c.SkipSpace();
            if (c.Peek() == '*') {
                ++c.p;
                if (!c.AtLineEnd())
                    return Fail(kScnBadLanguageCode, "\"*\" (every language) stands alone in the languages field");
            } else {
                _typebuf<u8> ids;
                // A code takes three bytes of the line, so one byte for each that remains is more
                // than enough, and the extra byte keeps the size above zero. The list is copied at
                // its true length afterwards.
                if (!ids.ResizeByteBuffer(c.end - c.p + 1))
                    return Fail(kScnBadSource, "the source \"%s\" cannot be stored: out of memory", source.Get());
                i64 n = 0;
                while (!c.AtLineEnd()) {
                    i32 id = DeclaredLanguage(c);
                    if (id < 0) {
                        WhyLanguage(c, true);
                        return Fail(kScnBadLanguageCode, "the languages of \"%s\": %s", source.Get(), Text(why));
                    }
                    ids.data[n++] = (u8)id;
                }
                if (n && !t.languages.ResizeByteBuffer(n))
                    return Fail(kScnBadSource, "the source \"%s\" cannot be stored: out of memory", source.Get());
                if (n)
                    memcpy(t.languages.data, ids.data, (size_t)n);
            }
        }
        if (!c.AtLineEnd()) {
            _guardchar<char> rest;
            c.Rest(rest);
            return Fail(kScnMalformedLine, "unexpected text after the permissions: %s", Text(rest));
        }
    }
    // No walk and no root yet: this is the source as the line names it. Items added before a
    // failure inside a folder stay in pkg.
    return AddSource(source.Get(), t, 0, 0) ? kScnOk : Fail(kScnBadSource, "%s", Text(why));
}

i32 cScenarioParser::Menu(sCursor& c)
{
    // The line is read whole into locals and the item added after that, so a refused line leaves
    // no half entry. The order is name = command, icon, flags, comment, arguments; the last three
    // may be left out or empty.
    _guardchar<char> name, cmdFolder, cmdPath, iconFolder, iconPath, comment, arguments;
    if (!Reference(c, name, "the menu entry's name"))
        return Fail(kScnBadQuotedText, "%s", Text(why));
    if (!c.Equals())
        return Fail(kScnMalformedLine, "the menu entry's name must be followed by \"=\" and its command");
    if (!Location(c, cmdFolder, cmdPath, "the menu entry's command"))
        return Fail(kScnBadLocation, "%s", Text(why));
    if (!c.Take(','))
        return Fail(kScnMalformedLine, "a \",\" and the icon must follow the menu entry's command");
    if (!Location(c, iconFolder, iconPath, "the menu entry's icon"))
        return Fail(kScnBadLocation, "%s", Text(why));
    u8 flags = 0;
    if (!c.AtLineEnd()) {
        if (!c.Take(',')) {
            _guardchar<char> rest;
            c.Rest(rest);
            return Fail(kScnMalformedLine, "unexpected text after the menu entry's icon: %s", Text(rest));
        }
        c.SkipSpace();
        // One digit at most, so flags is 0 to 8; an empty field leaves 0. After "12" the missing
        // comma is reported below as wrong flags.
        if (c.Peek() >= '0' && c.Peek() <= '8') {
            flags = (u8)(c.Peek() - '0');
            ++c.p;
        } else if (c.Peek() != ',' && !c.AtLineEnd()) {
            _guardchar<char> rest;
            c.Rest(rest);
            return Fail(kScnMalformedLine, "the menu entry's flags must be one digit from 0 to 8, not %s", Text(rest));
        }
        if (!c.AtLineEnd()) {
            if (!c.Take(',')) {
                _guardchar<char> rest;
                c.Rest(rest);
                return Fail(kScnMalformedLine, "the menu entry's flags must be one digit from 0 to 8, not %s",
                            Text(rest));
            }
            c.SkipSpace();
            // The comment is skipped when the next comma follows at once: in ", 1,, "-v"" flags is
            // 1, the comment stays unset and LastReference takes -v as the arguments.
            if (c.Peek() != ',' && !c.AtLineEnd() && !Reference(c, comment, "the menu entry's comment"))
                return Fail(kScnBadQuotedText, "%s", Text(why));
            const i32 rc = LastReference(c, arguments, "the menu entry's arguments");
            if (rc != kScnOk)
                return rc;
        }
    }
    sPkgMenuItem* m = AddPkgMenuItem(pkg.menuItems);
    if (!m)
        return Fail(kScnMalformedLine, "the menu entry cannot be stored: out of memory");
    m->name.Assign(name.Get());
    m->commandFolder.Assign(cmdFolder.Get());
    m->commandPath.Assign(cmdPath.Get());
    m->iconFolder.Assign(iconFolder.Get());
    m->iconPath.Assign(iconPath.Get());
    m->comment.Assign(comment.Get());
    m->arguments.Assign(arguments.Get());
    m->flags = flags;
    if (sItemLine* at = menuLines.Append(new (std::nothrow) sItemLine()))
        at->line = line + 1;
    return kScnOk;
}

i32 cScenarioParser::Settings(sCursor& c)
{
    _guardchar<char> name, value;
    if (!QuotedText(c, name, "the setting's name"))
        return Fail(kScnMalformedLine, "%s", Text(why));
    if (!name.Get() || !*name.Get())
        return Fail(kScnMalformedLine, "the setting's name is empty");
    if (!c.Equals())
        return Fail(kScnMalformedLine, "the setting \"%s\" must be followed by \"=\", its type and value", name.Get());
    // Peek answers 0 at the line's end, which the loop then refuses to match. The type is a single
    // character; Take demands the comma after it, with nothing but white space between.
    const char type = c.Peek();
    int width = -1;
    for (const sSettingType& t : kSettingTypes)
        if (type && type == t.letter[0])
            width = t.width;
    if (width < 0)
        return Fail(kScnMalformedLine,
                    "the type of the setting \"%s\" must be t (text), w (2 bytes), d (4 bytes) or q (8 bytes)",
                    name.Get());
    ++c.p;
    if (!c.Take(','))
        return Fail(kScnMalformedLine, "the type of the setting \"%s\" must be followed by \",\" and its value",
                    name.Get());
    _guardchar<char> what;
    StrFormat(what, "the value of the setting \"%s\"", name.Get());
    if (!QuotedText(c, value, Text(what)))
        return Fail(kScnBadQuotedText, "%s", Text(why));
    if (!c.AtLineEnd()) {
        _guardchar<char> rest;
        c.Rest(rest);
        return Fail(kScnMalformedLine, "unexpected text after %s: %s", Text(what), Text(rest));
    }
    i64 v = 0;
    if (width) {
        v = ParseInt64(value.Get());
        // ParseInt64 tells a failure by -1, so the number -1 cannot be told from one and is
        // refused too.
        if (v == -1)
            return Fail(kScnBadNumber,
                        "%s \"%s\" is not a number (decimal, or hexadecimal after 0x; -1 cannot be stored)", Text(what),
                        Text(value));
    }
    sPkgSetting* s = pkg.settings.Append(new (std::nothrow) sPkgSetting());
    if (!s)
        return Fail(kScnMalformedLine, "the setting \"%s\" cannot be stored: out of memory", name.Get());
    s->name.Assign(name.Get());
    if (!width) {
        BufAssignStr(value.Get(), -1, s->value);
        return kScnOk;
    }
    if (!s->value.ResizeByteBuffer(width))
        return Fail(kScnMalformedLine, "the setting \"%s\" cannot be stored: out of memory", name.Get());
    // Stored low byte first whatever the machine's own order: 0x1234 becomes 34 12 as w and 34 12
    // 00 00 as d.
    for (int i = 0; i < width; ++i)
        s->value.data[i] = (u8)((u64)v >> (8 * i));
    return kScnOk;
}

i32 cScenarioParser::Run(sCursor& c)
{
    _guardchar<char> label, cmdFolder, cmdPath, arguments;
    if (!Reference(c, label, "the run item's label"))
        return Fail(kScnBadQuotedText, "%s", Text(why));
    if (!c.Equals())
        return Fail(kScnMalformedLine, "the run item's label must be followed by \"=\" and its command");
    if (!Location(c, cmdFolder, cmdPath, "the run item's command"))
        return Fail(kScnBadLocation, "%s", Text(why));
    u8 preselected = 0;
    if (!c.AtLineEnd()) {
        if (!c.Take(',')) {
            _guardchar<char> rest;
            c.Rest(rest);
            return Fail(kScnMalformedLine, "unexpected text after the run item's command: %s", Text(rest));
        }
        c.SkipSpace();
        // WordEnds keeps "yesterday" from counting as yes. With the field left empty, as in ",,
        // "-v"", the item is not preselected and LastReference reads the arguments.
        if (c.StartsWith("yes") && c.WordEnds(3)) {
            preselected = 1;
            c.p += 3;
        } else if (c.StartsWith("no") && c.WordEnds(2)) {
            c.p += 2;
        } else if (c.Peek() != ',' && !c.AtLineEnd()) {
            _guardchar<char> rest;
            c.Rest(rest);
            return Fail(kScnMalformedLine, "after the run item's command only yes, no or nothing may follow, not %s",
                        Text(rest));
        }
        const i32 rc = LastReference(c, arguments, "the run item's arguments");
        if (rc != kScnOk)
            return rc;
    }
    sPkgRunItem* r = AddPkgRunItem(pkg.runItems);
    if (!r)
        return Fail(kScnMalformedLine, "the run item cannot be stored: out of memory");
    r->label.Assign(label.Get());
    r->commandFolder.Assign(cmdFolder.Get());
    r->commandPath.Assign(cmdPath.Get());
    r->arguments.Assign(arguments.Get());
    r->preselected = preselected;
    if (sItemLine* at = runLines.Append(new (std::nothrow) sItemLine()))
        at->line = line + 1;
    return kScnOk;
}

i32 cScenarioParser::Deprecates(sCursor& c)
{
    _guardchar<char> codename;
    if (!QuotedText(c, codename, "the codename of the replaced package"))
        return Fail(kScnMalformedLine, "%s", Text(why));
    if (!IsPlainPkgName(codename.Get()))
        return Fail(kScnMalformedLine,
                    "the codename \"%s\" is refused: use ASCII letters, digits, \".\", \"_\" and \"-\" only",
                    Text(codename));
    if (!c.Equals())
        return Fail(kScnMalformedLine, "the codename \"%s\" must be followed by \"=\" and * or a version number",
                    codename.Get());
    u16 major;
    if (c.Peek() == '*') {
        ++c.p;
        if (!c.AtLineEnd())
            return Fail(kScnMalformedLine, "\"*\" (any version) must end the line");
        major = kPkgAnyMajorVersion;
    } else if (c.Peek() == '"') {
        _guardchar<char> number;
        if (!QuotedText(c, number, "the major version"))
            return Fail(kScnBadQuotedText, "%s", Text(why));
        const i64 v = ParseInt64(number.Get());
        // A text that is no number gives -1 from ParseInt64 and is caught by the lower limit; the
        // upper one is the most a u16 can hold.
        if (v < 0 || v > 65535)
            return Fail(kScnBadNumber, "the major version \"%s\" must be a number from 0 to 65535", number.Get());
        major = (u16)v;
    } else {
        return Fail(kScnBadQuotedText, "the replaced version must be * or a number in double quotes");
    }
    sPkgDeprecatedItem* d = pkg.deprecated.Append(new (std::nothrow) sPkgDeprecatedItem());
    if (!d)
        return Fail(kScnMalformedLine, "the replaced package cannot be stored: out of memory");
    d->codename.Assign(codename.Get());
    d->majorVersion = major;
    return kScnOk;
}

i32 cScenarioParser::Finish()
{
    // Checks what a single line could not, because it depends on the others: a language declared
    // after a string or a folder was used, two lines with one target, a document without a page
    // for some language. The first check that fails ends the work.
    tPkgLanguageMaps::Node* firstLanguage = pkg.languageStrings.First();
    pkg.currentLanguage = firstLanguage ? (u32)firstLanguage->key : 0;
    if (!firstLanguage)
        return FailAt(0, kScnNoLanguage, "no language is declared: add langs = ENG (or other codes) under [General]");
    // An empty codename is refused by every installation as well.
    const char* codename = 0;
    // Only the default strings are searched: a codename given for one language alone, as
    // ENG.codename, does not count.
    if (_guardchar<char>* v = pkg.defaultStrings.Find(cPackedKey(kPkgKeyCodename)))
        codename = v->Get();
    if (!codename || !*codename)
        return FailAt(0, kScnNoCodename, "the package has no codename: add codename = \"...\" under [Software]");
    // A reference that resolved while no language was declared yet, or a
    // key that a later language lacks, must resolve now: the package
    // reader checks the same references.
    u32 lang = 0;
    // lang is captured by reference, so the message names the language that the CheckReference
    // call just before has put there.
    auto unresolved = [&](const char* what, const char* key) {
        return FailAt(0, kScnBadLocation, "%s $%s is not defined for %s", what, key, ScenarioLangCode(lang));
    };
    if (pkg.iconFolder.Get() && *pkg.iconFolder.Get() && !pkg.CheckReference(pkg.iconFolder.Get(), lang))
        return unresolved("the icon's folder", pkg.iconFolder.Get());
    for (sPkgMenuItem* m = pkg.menuItems.first; m; m = m->next) {
        if (!pkg.CheckReference(m->name.Get(), lang))
            return unresolved("a menu entry's name", Text(m->name));
        if (!pkg.CheckReference(m->commandFolder.Get(), lang))
            return unresolved("a menu entry's command folder", Text(m->commandFolder));
        if (!pkg.CheckReference(m->iconFolder.Get(), lang))
            return unresolved("a menu entry's icon folder", Text(m->iconFolder));
    }
    for (sPkgFileItem* f = pkg.files.first; f; f = f->next) {
        if (!pkg.CheckReference(f->targetFolder.Get(), lang))
            return unresolved("the target folder", Text(f->targetFolder));
        // The installation folder has no text to test yet. Other folders are tested in each
        // declared language. GetString answers for pkg.currentLanguage, so that is switched for
        // the call and put back on both ways out.
        if (sSoftPackage::IsReservedKey(f->targetFolder.Get()))
            continue;
        const u32 saved = pkg.currentLanguage;
        for (tPkgLanguageMaps::Node* n = firstLanguage; n; n = tPkgLanguageMaps::Next(n)) {
            pkg.currentLanguage = (u32)n->key;
            const char* text = pkg.GetString(f->targetFolder.Get());
            if (!IsInstallableFolderText(text)) {
                pkg.currentLanguage = saved;
                return FailAt(0, kScnBadLocation, "the target folder $%s is \"%s\" for %s: %s", Text(f->targetFolder),
                              text ? text : "", ScenarioLangCode((u32)n->key), kFolderTextRule);
            }
        }
        pkg.currentLanguage = saved;
    }
    for (sPkgRunItem* r = pkg.runItems.first; r; r = r->next) {
        if (!pkg.CheckReference(r->label.Get(), lang))
            return unresolved("a run item's label", Text(r->label));
        if (!pkg.CheckReference(r->commandFolder.Get(), lang))
            return unresolved("a run item's command folder", Text(r->commandFolder));
    }
    // A place gets one file for each language and architecture.
    const sPkgFileItem* first = 0;
    const sPkgFileItem* second = 0;
    if (pkg.FindDuplicateTarget(first, second, lang)) {
        i64 a = -1, b = -1, i = 0;
        for (const sPkgFileItem* f = pkg.files.first; f; f = f->next, ++i) {
            if (f == first)
                a = i;
            if (f == second)
                b = i;
        }
        const i32 firstLine = a >= 0 && a < itemLines.count ? itemLines.data[a] : 0;
        const i32 secondLine = b >= 0 && b < itemLines.count ? itemLines.data[b] : 0;
        _guardchar<char> target;
        pkg.DescribeTarget(second, lang, target);
        _guardchar<char> forWhat;
        // A lang below kPkgMaxLanguage names one language for the message; otherwise the clash is
        // not tied to one and the words are left out.
        if (lang < kPkgMaxLanguage)
            StrFormat(forWhat, " for %s", ScenarioLangCode(lang));
        return FailAt(secondLine, kScnBadLocation,
                      "this line installs a file at %s%s, where %s:%d already installs one: a target takes one file "
                      "for each language (give the lines different targets or languages)",
                      Text(target), Text(forWhat), path, firstLine);
    }
    // The licence agreement is the one document a package must have; the tests of count below skip
    // a welcome document or readme that was not given.
    if (!pkg.licenceBytes.count)
        return FailAt(0, kScnNoLicence, "the package has no licence agreement: add eula = \"INDEX\" under [Software]");
    for (tPkgLanguageMaps::Node* n = firstLanguage; n; n = tPkgLanguageMaps::Next(n)) {
        const i32 language = (i32)n->key;
        const char* code = ScenarioLangCode((u32)language);
        // A page missing: the index file and the language, and the line
        // the index lacks.
        auto lacks = [&](int which, i32 result, const char* name) {
            // which is the same number BuildDocument used, 0 to 2, and picks the line of the key
            // and the path of its index file.
            return FailAt(documentLines[which], result,
                          "the %s has no page for %s: add a line %s = \"PATH\" to its index file %s", name, code, code,
                          Text(documentIndexes[which]));
        };
        if (!pkg.licenceDocument.FindDocument(language))
            return lacks(2, kScnLicenceLacksLanguage, "licence agreement");
        if (pkg.welcomeBytes.count && !pkg.welcomeDocument.FindDocument(language))
            return lacks(0, kScnWelcomeLacksLanguage, "welcome document");
        if (pkg.readmeBytes.count && !pkg.readmeDocument.FindDocument(language))
            return lacks(1, kScnReadmeLacksLanguage, "readme");
        for (tPkgStringMap::Node* s = n->value.First(); s; s = tPkgStringMap::Next(s)) {
            // A default serves the languages that lack the string, so only strings without one are
            // compared. With ENG and DEU declared, ENG.title alone fails here: n is ENG, o is DEU,
            // and the report names the line of ENG.title.
            if (pkg.defaultStrings.Find(s->key))
                continue;
            for (tPkgLanguageMaps::Node* o = firstLanguage; o; o = tPkgLanguageMaps::Next(o)) {
                if (o != n && !o->value.Find(s->key)) {
                    _typebuf<u8> bytes;
                    s->key.ToBytes(bytes);
                    _guardchar<char> key;
                    key.AssignN((const char*)bytes.data, (u64)s->key.TextLength());
                    const i32* at = stringLines.Find(s->key);
                    return FailAt(at ? *at : 0, kScnStringLacksLanguage,
                                  "the string %s is defined for %s but not for %s: add %s.%s, or a default string",
                                  Text(key), code, ScenarioLangCode((u32)o->key), ScenarioLangCode((u32)o->key),
                                  Text(key));
                }
            }
        }
    }
    return kScnOk;
}

// An icon, menu command or run command that no [Install] line installs
// builds, but the installed program can never show or start it: a
// warning at its line, for each language and build that lacks it.
void cScenarioParser::WarnUninstalled()
{
    // Warnings have no other place than the report. ParseScenario calls this only after Finish
    // succeeded, so the folder references are known to resolve in each language.
    if (!report)
        return;
    const u32 saved = pkg.currentLanguage;
    // The place a folder reference and a path name in one language, with
    // the installation folder kept as a mark of its own.
    auto place = [&](const char* folder, const char* file, _guardchar<char>& out) {
        _guardchar<char> joined;
        if (!folder || !*folder) {
            NormalPath(file ? file : "", out);
            return;
        }
        // The character \001 stands for the installation folder, which the installer sets: $pgm
        // with bin/a becomes \001/bin/a and so cannot equal an absolute path. Both sides of the
        // comparison in check are built here, so differences such as doubled slashes vanish in
        // NormalPath.
        const char* text = sSoftPackage::IsReservedKey(folder) ? "\001" : pkg.GetString(folder);
        StrFormat(joined, "%s/%s", text ? text : "", file ? file : "");
        NormalPath(joined.Get(), out);
    };
    // How the scenario wrote a location: a literal folder as its text.
    auto written = [&](const char* folder, const char* file, _guardchar<char>& out) {
        // A key with a leading dot was generated from a quoted text and would mean nothing to the
        // scenario's author; its text is shown instead.
        _guardchar<char>* literal = folder && folder[0] == '.' ? pkg.defaultStrings.Find(cPackedKey(folder)) : 0;
        if (literal)
            StrFormat(out, "\"%s\" \"%s\"", Text(*literal), file ? file : "");
        else
            StrFormat(out, "$%s \"%s\"", folder ? folder : "", file ? file : "");
    };
    auto check = [&](i32 at, const char* what, const char* folder, const char* file) {
        const char* missing = 0;
        u32 missingLanguage = 0;
        bool anywhere = false;
        // For each language, gathers which builds get a file at the wanted place. Several items
        // may share the work: an x64. line and an x32. line with one target cover both builds.
        // Places are compared as text in that language, so folders under different keys match when
        // their texts agree.
        for (tPkgLanguageMaps::Node* n = pkg.languageStrings.First(); n; n = tPkgLanguageMaps::Next(n)) {
            pkg.currentLanguage = (u32)n->key;
            _guardchar<char> wanted;
            place(folder, file, wanted);
            bool x64 = false, i386 = false;
            for (sPkgFileItem* f = pkg.files.first; f; f = f->next) {
                bool language = !f->languages.first;
                for (sPkgLanguageNode* l = f->languages.first; l && !language; l = l->next)
                    language = l->language == (u32)n->key;
                if (!language)
                    continue;
                _guardchar<char> target;
                place(f->targetFolder.Get(), f->targetPath.Get(), target);
                if (target.Get() && wanted.Get() && !strcmp(target.Get(), wanted.Get())) {
                    x64 = x64 || f->forX64;
                    i386 = i386 || f->forI386;
                }
            }
            anywhere = anywhere || x64 || i386;
            // Only the first gap is kept, but the loop goes on, as anywhere must be known over all
            // languages. A file installed for ENG alone leaves DEU with neither build: missing is
            // "language", anywhere is true, and the second wording below is used.
            if (!missing && !(x64 && i386)) {
                missing = !x64 && !i386 ? "language" : !x64 ? "the x86-64 build" : "the i386 build";
                missingLanguage = (u32)n->key;
            }
        }
        if (!missing)
            return;
        _guardchar<char> as, words;
        written(folder, file, as);
        if (!anywhere)
            StrFormat(words, "%s %s is installed by no [Install] line: nothing will be there after an installation",
                      what, Text(as));
        else if (!strcmp(missing, "language"))
            StrFormat(words,
                      "%s %s is installed by no [Install] line for %s: an installation in %s leaves nothing there",
                      what, Text(as), ScenarioLangCode(missingLanguage), ScenarioLangCode(missingLanguage));
        else
            StrFormat(
                words,
                "%s %s is installed by no [Install] line for %s: an installation by that build leaves nothing there",
                what, Text(as), missing);
        sScenarioWarning* w = report->warnings.Append(new (std::nothrow) sScenarioWarning());
        if (w) {
            w->line = at;
            w->message.Assign(words.Get());
        }
    };
    if (pkg.iconPath.Get() && *pkg.iconPath.Get())
        check(iconLine, "the package's icon", pkg.iconFolder.Get(), pkg.iconPath.Get());
    // at may run out before the items do; 0 then gives a warning without a line number.
    sItemLine* at = menuLines.first;
    for (sPkgMenuItem* m = pkg.menuItems.first; m; m = m->next, at = at ? at->next : 0) {
        check(at ? at->line : 0, "the menu entry's command", m->commandFolder.Get(), m->commandPath.Get());
        check(at ? at->line : 0, "the menu entry's icon", m->iconFolder.Get(), m->iconPath.Get());
    }
    at = runLines.first;
    for (sPkgRunItem* r = pkg.runItems.first; r; r = r->next, at = at ? at->next : 0)
        check(at ? at->line : 0, "the run item's command", r->commandFolder.Get(), r->commandPath.Get());
    pkg.currentLanguage = saved;
}

} // namespace

// Opens the parser's own tables to other code, so a list of words made from them cannot drift from
// what the parser accepts. It answers null past the end of a table, so a caller can count index up
// from 0 until then.
const char* ScenarioWord(eScenarioWords kind, u32 index)
{
    switch (kind) {
    case kScnWordSection:
        return index < sizeof kSections / sizeof kSections[0] ? kSections[index].name : 0;
    case kScnWordGeneralKey:
        return index == 0 ? kGeneralKey : 0;
    case kScnWordSoftwareKey:
        return index < sizeof kSoftwareKeys / sizeof kSoftwareKeys[0] ? kSoftwareKeys[index] : 0;
    case kScnWordSettingType:
        return index < sizeof kSettingTypes / sizeof kSettingTypes[0] ? kSettingTypes[index].letter : 0;
    case kScnWordArchPrefix:
        return index < sizeof kArchPrefixes / sizeof kArchPrefixes[0] ? kArchPrefixes[index] : 0;
    case kScnWordLanguage:
        return index < kLangCodeCount ? kLangCodes[index] : 0;
    case kScnWordReservedKey:
        return index == 0 ? kPkgKeyInstallFolder : 0;
    }
    return 0;
}

// Never null, so it can be put behind %s. An id out of range, and so also -1 cast to u32, gives
// "INV", which is the code of id 1 as well.
const char* ScenarioLangCode(u32 language)
{
    return language < kLangCodeCount ? kLangCodes[language] : "INV";
}

// Reads the scenario into pkg, which is emptied first. line is both input and output: reading
// counts from the number given, and after an error in a line it holds that line, counted from the
// same start. It is -1 once all lines are read, so a failure of the end checks shows as -1, with
// its place, where one is known, in the report.
i32 ParseScenario(sSoftPackage& pkg, const char* path, i32& line, sScenarioReport* report)
{
    pkg.Reset();
    // Cleared so that nothing of an earlier parse is taken for this one; Software, for example,
    // reads documentMessage to learn whether the compiler failed.
    if (report) {
        report->line = 0;
        report->message.Free();
        report->documentFile.Free();
        report->documentMessage.Free();
        report->documentDetail.Free();
        report->documentLine = report->documentColumn = 0;
        report->inputs.Clear();
        report->warnings.Clear();
    }
    cScenarioParser parser(pkg, report);
    parser.line = line;
    cTextFile file;
    if (!path || !file.Open(path, true, kTextDetect)) {
        // Saved at once, before another call can change errno.
        const int err = errno;
        if (report)
            StrFormat(report->message, "the scenario cannot be opened: %s", path ? strerror(err) : "no path");
        return kScnCannotOpen;
    }
    parser.path = path;
    parser.AddInput(path, "the scenario");
    file.SetMaxLineLength(kScnMaxLineLength);
    _typebuf<char> text;
    for (;;) {
        if (!file.ReadLine(text)) {
            // A line longer than the reader takes is an error, not the end.
            if ((i64)file.position < file.GetSize())
                return parser.Fail(kScnMalformedLine, "the line is longer than %llu characters",
                                   (unsigned long long)kScnMaxLineLength);
            break;
        }
        sCursor c = {text.data, text.data + text.count};
        // A line may come without a buffer; the cursor then needs two equal, valid pointers.
        if (!text.data)
            c.p = c.end = "";
        i32 rc = parser.Line(c);
        if (rc != kScnOk) {
            line = parser.line;
            return rc;
        }
        // Moved on only after the line succeeded, so during a line parser.line is its own number
        // and line stays right if the next read fails.
        line = ++parser.line;
    }
    line = -1;
    parser.line = -1;
    const i32 rc = parser.Finish();
    if (rc == kScnOk)
        parser.WarnUninstalled();
    return rc;
}

void FormatScenarioReport(const char* scenarioPath, const sScenarioReport& report, _guardchar<char>& out)
{
    const char* file = scenarioPath ? scenarioPath : "";
    out.Free();
    // A document that does not compile is told by the compiler's line
    // alone: the line of the scenario that names it only says so again.
    if (report.documentMessage.Get()) {
        const char* detail = report.documentDetail.Get();
        const char* colon = detail && *detail ? ": " : "";
        if (report.documentLine > 0)
            StrFormat(out, "%s:%u:%u: %s%s%s\n", Text(report.documentFile), report.documentLine, report.documentColumn,
                      report.documentMessage.Get(), colon, detail ? detail : "");
        else
            StrFormat(out, "%s: %s%s%s\n", Text(report.documentFile), report.documentMessage.Get(), colon,
                      detail ? detail : "");
        return;
    }
    if (report.message.Get()) {
        if (report.line > 0)
            StrFormat(out, "%s:%d: %s\n", file, report.line, report.message.Get());
        else
            StrFormat(out, "%s: %s\n", file, report.message.Get());
    }
}

void FormatScenarioWarnings(const char* scenarioPath, const sScenarioReport& report, _guardchar<char>& out)
{
    // Starts as an empty text, which is also the answer when there are no warnings.
    out.Assign("");
    for (const sScenarioWarning* w = report.warnings.first; w; w = w->next) {
        // out is itself an argument of the text being built, so the result is formed in a second
        // buffer and then copied back.
        _guardchar<char> longer;
        if (w->line > 0)
            StrFormat(longer, "%s%s:%d: warning: %s\n", Text(out), scenarioPath ? scenarioPath : "", w->line,
                      Text(w->message));
        else
            StrFormat(longer, "%s%s: warning: %s\n", Text(out), scenarioPath ? scenarioPath : "", Text(w->message));
        out.Assign(longer.Get());
    }
}
