/*
 * Resolves a package's items into the lists an installation works from. Items hold keys, not
 * texts: GetString looks a key up in the current language's map and then in the default map, and
 * ResolvePath joins the text found with a relative path. ListMenuEntries, ListFiles and
 * ListRunItems build on these two, so the language and the text of the installation folder must be
 * set before they are called. CheckReference and FindDuplicateTarget instead look across the
 * package's languages and do not depend on the current one.
 */
#include "softpackage.h"

#include "base/growbytes.h"
#include "base/job.h"
#include "base/strutil.h"

#include <new>
#include <string.h>

namespace {

// An item may be marked for both architectures, for one or for neither; an item marked for neither
// is passed over in both builds.
bool IsCurrentBuild(const sPkgFileItem* f)
{
    return Is64BitBuild() ? f->forX64 != 0 : f->forI386 != 0;
}

// Turns a value without text into "", so that a null from GetString can only mean that the key is
// missing.
const char* Text(const _guardchar<char>& s)
{
    return s.Get() ? s.Get() : "";
}

} // namespace

sPkgMenuItem* AddPkgMenuItem(sPkgMenuItemList& list)
{
    return list.Append(new (std::nothrow) sPkgMenuItem());
}

sPkgFileItem* AddPkgFileItem(sPkgFileItemList& list)
{
    return list.Append(new (std::nothrow) sPkgFileItem());
}

sPkgRunItem* AddPkgRunItem(sPkgRunItemList& list)
{
    return list.Append(new (std::nothrow) sPkgRunItem());
}

// The ranges are spelled out, so the result does not depend on the locale and bytes above 127 are
// refused. "my-app_2.0" passes, "my app" fails at the space.
bool IsPlainPkgName(const char* text)
{
    if (!text || !*text || !strcmp(text, ".") || !strcmp(text, ".."))
        return false;
    for (const char* p = text; *p; ++p) {
        char c = *p;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
                  c == '-';
        if (!ok)
            return false;
    }
    return true;
}

// Compares whole components, so "a/../b" is refused while "a..b/c" passes. Empty components, as in
// "a//b", have length 0 and pass too.
bool IsConfinedPkgPath(const char* path)
{
    if (!path || !*path)
        return true;
    if (path[0] == '/')
        return false;
    const char* p = path;
    while (*p) {
        const char* end = p;
        while (*end && *end != '/')
            ++end;
        if (end - p == 2 && p[0] == '.' && p[1] == '.')
            return false;
        // Stepping over the "/" only when there is one keeps p from running past the terminating
        // zero.
        p = *end ? end + 1 : end;
    }
    return true;
}

sSoftPackage::sSoftPackage() : currentLanguage(0), readmeNeedsConfirmation(0), nextLiteral(0)
{
    memset(version, 0, sizeof version);
    blobs.Init();
}

sSoftPackage::~sSoftPackage()
{
    Reset();
}

void sSoftPackage::Reset()
{
    menuItems.Clear();
    files.Clear();
    runItems.Clear();
    deprecated.Clear();
    settings.Clear();
    defaultStrings.Clear();
    languageStrings.Clear();
    memset(version, 0, sizeof version);
    supportUrl.Free();
    publisherUrl.Free();
    updatesUrl.Free();
    manualUrl.Free();
    iconFolder.Free();
    iconPath.Free();
    welcomeDocument.Clear();
    readmeDocument.Clear();
    licenceDocument.Clear();
    welcomeBytes.BufFree();
    readmeBytes.BufFree();
    licenceBytes.BufFree();
    readmeNeedsConfirmation = 0;
    blobs.Clear();
    literals.Clear();
    nextLiteral = 0;
}

tPkgStringMap* sSoftPackage::GetLanguageMap(i32 language, bool create)
{
    return create ? languageStrings.FindOrInsert(language) : languageStrings.Find(language);
}

// A key found in the current language wins even when its text is empty; the default map is asked
// only when the language has no such key. The pointer belongs to the map, so it must not be used
// after that string is changed or removed.
const char* sSoftPackage::GetString(const char* key)
{
    cPackedKey k(key ? key : "");
    if (tPkgStringMap* m = languageStrings.Find((i32)currentLanguage))
        if (_guardchar<char>* v = m->Find(k))
            return Text(*v);
    if (_guardchar<char>* v = defaultStrings.Find(k))
        return Text(*v);
    return 0;
}

bool sSoftPackage::SetStringForLanguage(i32 language, const char* key, const char* value)
{
    tPkgStringMap* m = language < 0 ? &defaultStrings : languageStrings.Find(language);
    if (!m)
        return false;
    _guardchar<char>* v = m->FindOrInsert(cPackedKey(key ? key : ""));
    if (!v)
        return false;
    v->Assign(value);
    // A null value is a valid way to store an empty text. For other values a missing text after
    // Assign means that the copy failed.
    return !value || v->Get();
}

void sSoftPackage::RemoveString(const char* key)
{
    cPackedKey k(key ? key : "");
    for (tPkgLanguageMaps::Node* n = languageStrings.First(); n; n = tPkgLanguageMaps::Next(n))
        n->value.RemoveKey(k);
    defaultStrings.RemoveKey(k);
}

bool sSoftPackage::IsReservedKey(const char* reference)
{
    return reference && !strcmp(reference, kPkgKeyInstallFolder);
}

// A key passes if the default map has it, if it is the installation folder, or if no language map
// lacks it. The language is written only on failure and names the first map without the key.
bool sSoftPackage::CheckReference(const char* reference, u32& language)
{
    cPackedKey k(reference ? reference : "");
    if (defaultStrings.Find(k))
        return true;
    if (IsReservedKey(reference))
        return true;
    for (tPkgLanguageMaps::Node* n = languageStrings.First(); n; n = tPkgLanguageMaps::Next(n)) {
        if (!n->value.Find(k)) {
            language = (u32)n->key;
            return false;
        }
    }
    return true;
}

// An empty reference means "no folder" and gives the path alone, while a reference to an unknown
// key fails. The installation folder has no special case here: its key needs a text in one of the
// maps like any other.
bool sSoftPackage::ResolvePath(const char* folderReference, const char* path, _guardchar<char>& out)
{
    const char* p = path ? path : "";
    if (!folderReference || !*folderReference)
        return JoinText(out, p, "");
    const char* folder = GetString(folderReference);
    if (!folder)
        return false;
    if (!*folder)
        return JoinText(out, p, "");
    if (!*p)
        return JoinText(out, folder, "");
    const size_t n = strlen(folder);
    // Adds a "/" only where the folder does not end in one: "/opt/app" and "/opt/app/" with
    // "bin/x" both give "/opt/app/bin/x". The empty folder has returned above, so n - 1 is a valid
    // index.
    return JoinText(out, folder, folder[n - 1] == '/' ? "" : "/", p);
}

// A language without a string map is refused and the current language stays as it was.
bool sSoftPackage::SetLanguage(i32 language)
{
    if (!languageStrings.Find(language))
        return false;
    currentLanguage = (u32)language;
    return true;
}

void sSoftPackage::ListLanguages(sPkgLanguageList& out)
{
    out.Clear();
    for (tPkgLanguageMaps::Node* n = languageStrings.First(); n; n = tPkgLanguageMaps::Next(n)) {
        sPkgLanguageNode* node = out.Append(new (std::nothrow) sPkgLanguageNode());
        if (node)
            node->language = (u32)n->key;
    }
}

u64 sSoftPackage::GetVersion() const
{
    return (u64)(version[0] & 0xFFFF) << 48 | (u64)(version[1] & 0xFFFF) << 32 | (u64)(version[2] & 0xFFFF) << 16 |
           (u64)(version[3] & 0xFFFF);
}

bool sSoftPackage::FormatVersion(_guardchar<char>& out, bool full) const
{
    char text[100];
    const i32* v = (const i32*)version;
    if (full && v[3])
        StrPrintf(text, sizeof text, "%d.%d.%d.%d", v[0], v[1], v[2], v[3]);
    else if (v[2])
        StrPrintf(text, sizeof text, "%d.%d.%d", v[0], v[1], v[2]);
    else
        StrPrintf(text, sizeof text, "%d.%d", v[0], v[1]);
    out.Assign(text);
    return true;
}

bool sSoftPackage::GetIconPath(_guardchar<char>& out)
{
    return ResolvePath(iconFolder.Get(), iconPath.Get(), out);
}

// On failure the list keeps the entries made so far, the last one perhaps half filled, so a caller
// must go by the result and not by the list.
bool sSoftPackage::ListMenuEntries(sPkgMenuEntryList& out)
{
    out.Clear();
    for (sPkgMenuItem* m = menuItems.first; m; m = m->next) {
        sPkgMenuEntry* e = out.Append(new (std::nothrow) sPkgMenuEntry());
        if (!e)
            return false;
        // The name must resolve, while arguments and comment further down are optional and stay
        // empty when their keys are unknown.
        const char* name = GetString(m->name.Get());
        if (!name)
            return false;
        e->name.Assign(name);
        if (!ResolvePath(m->iconFolder.Get(), m->iconPath.Get(), e->icon))
            return false;
        if (!ResolvePath(m->commandFolder.Get(), m->commandPath.Get(), e->command))
            return false;
        if (const char* a = GetString(m->arguments.Get()))
            e->arguments.Assign(a);
        if (const char* c = GetString(m->comment.Get()))
            e->comment.Assign(c);
        e->privileged = m->flags & 1;
    }
    return true;
}

bool sSoftPackage::ListFiles(sPkgFileEntryList& out)
{
    out.Clear();
    for (sPkgFileItem* f = files.first; f; f = f->next) {
        if (!IsCurrentBuild(f))
            continue;
        // A file with a language list is taken only if the current language is in it; an empty
        // list fits each language.
        if (f->languages.first) {
            bool found = false;
            for (sPkgLanguageNode* l = f->languages.first; l && !found; l = l->next)
                found = l->language == currentLanguage;
            if (!found)
                continue;
        }
        sPkgFileEntry* e = out.Append(new (std::nothrow) sPkgFileEntry());
        if (!e)
            return false;
        if (!ResolvePath(f->targetFolder.Get(), f->targetPath.Get(), e->path))
            return false;
        e->blob = f->blob;
        e->ownerDigit = f->ownerDigit;
        e->groupDigit = f->groupDigit;
        e->othersDigit = f->othersDigit;
        // A blob without a digest does not fail the listing; its digest is set to zeros.
        if (!blobs.GetDigest(f->blob, e->digest))
            memset(e->digest, 0, sizeof e->digest);
    }
    return true;
}

namespace {

// Appends a path without empty or "." components, and without a "/" at
// its end.
void AddNormalPath(cGrowBytes& out, const char* path)
{
    const char* p = path ? path : "";
    while (*p) {
        while (*p == '/')
            ++p;
        const char* end = p;
        while (*end && *end != '/')
            ++end;
        const u64 n = (u64)(end - p);
        if (n && !(n == 1 && *p == '.')) {
            out.Add("/", 1);
            out.Add(p, n);
        }
        p = end;
    }
}

// With anyLanguage set, an item's own language list is ignored.
bool ItemIsFor(const sPkgFileItem* f, u32 language, bool anyLanguage)
{
    if (anyLanguage || !f->languages.first)
        return true;
    for (const sPkgLanguageNode* l = f->languages.first; l; l = l->next)
        if (l->language == language)
            return true;
    return false;
}

// Maps a normalized target text to the first item that puts a file there.
struct sTargetItemTag : sAvlTag<const sPkgFileItem*> {};
typedef _avltree<cPackedKey, sTargetItemTag> tTargetItems;

} // namespace

// Looks the folder up as GetString does, but for the language given, so the current language stays
// untouched. A folder text "/usr//lib/" with the path "./x" gives "/usr/lib/x".
bool sSoftPackage::DescribeTarget(const sPkgFileItem* f, u32 language, _guardchar<char>& out)
{
    out.Free();
    cGrowBytes text;
    const char* folder = f->targetFolder.Get();
    // The key itself is used in place of a folder text, so targets can be compared before the
    // installation folder is known. A folder given as text yields a leading "/" and so cannot be
    // mistaken for it.
    if (IsReservedKey(folder)) {
        text.Add(kPkgKeyInstallFolder, sizeof kPkgKeyInstallFolder - 1);
    } else if (folder && *folder) {
        cPackedKey k(folder);
        const _guardchar<char>* v = 0;
        if (tPkgStringMap* m = languageStrings.Find((i32)language))
            v = m->Find(k);
        if (!v)
            v = defaultStrings.Find(k);
        if (!v)
            return false;
        // A folder given as text starts from the root: "/" and no "/"
        // at all name the same place.
        AddNormalPath(text, v->Get());
    }
    AddNormalPath(text, f->targetPath.Get());
    // The additions above are not checked one by one; this single test covers them.
    if (!text.Ok())
        return false;
    out.Assign(text.Text());
    return out.Get() != 0;
}

// Makes one pass over the items for each pair of language and architecture. Within a pass the
// first item whose target was already seen ends the search, so the outputs name the earlier item,
// the later one and the language of that pass.
bool sSoftPackage::FindDuplicateTarget(const sPkgFileItem*& first, const sPkgFileItem*& second, u32& language)
{
    first = second = 0;
    tPkgLanguageMaps::Node* l = languageStrings.First();
    const bool anyLanguage = l == 0;
    for (;;) {
        const u32 lang = anyLanguage ? (u32)kPkgMaxLanguage : (u32)l->key;
        for (int arch = 0; arch < 2; ++arch) {
            // A new tree for each pass: the same target in two languages or two architectures is
            // no duplicate.
            tTargetItems seen(2048);
            for (const sPkgFileItem* f = files.first; f; f = f->next) {
                if (!(arch == 0 ? f->forI386 : f->forX64) || !ItemIsFor(f, lang, anyLanguage))
                    continue;
                _guardchar<char> target;
                if (!DescribeTarget(f, lang, target))
                    continue;
                cPackedKey key(target.Get());
                if (const sPkgFileItem** earlier = seen.Find(key)) {
                    first = *earlier;
                    second = f;
                    language = lang;
                    return true;
                }
                if (const sPkgFileItem** slot = seen.FindOrInsert(key))
                    *slot = f;
            }
        }
        if (anyLanguage || !(l = tPkgLanguageMaps::Next(l)))
            return false;
    }
}

// As with menu entries, the label and the command must resolve, while missing arguments leave the
// field empty.
bool sSoftPackage::ListRunItems(sPkgRunEntryList& out)
{
    out.Clear();
    for (sPkgRunItem* r = runItems.first; r; r = r->next) {
        sPkgRunEntry* e = out.Append(new (std::nothrow) sPkgRunEntry());
        if (!e)
            return false;
        e->preselected = r->preselected;
        const char* label = GetString(r->label.Get());
        if (!label)
            return false;
        e->label.Assign(label);
        if (!ResolvePath(r->commandFolder.Get(), r->commandPath.Get(), e->command))
            return false;
        if (const char* a = GetString(r->arguments.Get()))
            e->arguments.Assign(a);
    }
    return true;
}

u64 sSoftPackage::GetInstallSize(u32 blockSize)
{
    u64 total = 0;
    for (sPkgFileItem* f = files.first; f; f = f->next) {
        if (!IsCurrentBuild(f))
            continue;
        u64 size = (u64)blobs.GetSize(f->blob);
        // Rounds up to whole blocks: 5000 bytes with blocks of 4096 count as 8192, and an empty
        // file counts as 0. A block size of 0 adds the plain sizes and keeps the division from
        // failing.
        if (blockSize)
            size = (size + blockSize - 1) / blockSize * blockSize;
        total += size;
    }
    return total;
}
