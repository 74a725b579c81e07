/*
 * Turns a family name, a style and a size into a sized font, opening a font file only when a face
 * is first wanted. RegisterFolder and RegisterProvider fill the style entries, and the first face
 * to reach an entry keeps it. GetFont answers from the sizes an entry already holds, else
 * CreateFont picks an entry, has LoadEntry open its file and wraps the provider in a
 * cRegistryFont. A font lacking a character comes back through FallbackFont, which calls GetFont
 * on other families. These calls nest under one lock, so it has to stay recursive.
 */
#include "fonts/fontregistry.h"

#include "base/casemap.h"
#include "base/dirlisting.h"
#include "base/fileio.h"

#include <math.h>

const char* const kSystemFontFolders[kSystemFontFolderCount] = {
    "/usr/share/fonts",
    "/usr/local/share/fonts",
    "/usr/X11R6/lib/X11/fonts",
};

sFontStyleEntry::~sFontStyleEntry()
{
    // The cached fonts draw through a provider, so they go before this entry's provider is
    // deleted.
    path.Free();
    fonts.Clear();
    delete stream;
    stream = 0;
    delete provider;
    provider = 0;
}

cFontRegistry::cFontRegistry() : families(kAvlBudgetKey32), systemFoldersSet(false), systemFolderCount(0) {}

cFontRegistry::~cFontRegistry()
{
    // Members are destroyed in reverse order and lock is declared after families, so clearing here
    // drops the fonts while the lock still exists.
    families.Clear();
}

cFontRegistry& GetFontRegistry()
{
    // Built at the first call and destroyed at program exit; fonts handed out by GetFont end with
    // it.
    static cFontRegistry registry;
    return registry;
}

// "Sans" and "SANS" both give the key of "sans". Letters outside ASCII keep their case, so names
// that differ only there are separate families. When memory runs out the key is left
// default-constructed.
void cFontRegistry::MakeFamilyKey(const char* name, cPackedKey& key)
{
    u64 n = GuardTextLength(name);
    char* lowered = new (std::nothrow) char[(size_t)n + 1];
    if (!lowered) {
        key = cPackedKey();
        return;
    }
    // Byte by byte, each taken as a signed char: only A-Z change.
    for (u64 i = 0; i < n; ++i)
        lowered[i] = (char)ToLowerChar(name[i]);
    lowered[n] = 0;
    key.Assign(lowered);
    delete[] lowered;
}

void cFontRegistry::KeyText(const cPackedKey& key, _guardchar<char>& out)
{
    // Four bytes for each unit the key counts, plus one so that a name filling its last unit is
    // still terminated.
    i64 n = key.count * 4;
    char* text = new (std::nothrow) char[(size_t)n + 1];
    if (!text) {
        out.Free();
        return;
    }
    key.ToBytes(text);
    text[n] = 0;
    out.Assign(text);
    delete[] text;
}

sFontFamily* cFontRegistry::FindFamily(const char* name)
{
    cPackedKey key;
    MakeFamilyKey(name, key);
    sFontFamily** f = families.Find(key);
    // Null stands both for an unknown name and for a node whose family could not be allocated.
    return f ? *f : 0;
}

sFontFamily* cFontRegistry::FindOrAddFamily(const char* name)
{
    cPackedKey key;
    MakeFamilyKey(name, key);
    sFontFamily** f = families.FindOrInsert(key);
    if (!f)
        return 0;
    // A node can be new or left empty by an earlier failed allocation; either way the family is
    // made now, so a later call can succeed where one failed.
    if (!*f)
        *f = new (std::nothrow) sFontFamily;
    return *f;
}

// Packs the size in twentieths, cut to whole numbers: underline in bit 0, height from bit 1, width
// from bit 25, 24 bits each. Width 12 gives 240, and so does 12.01 (240.2 cut down), so both share
// one cached font, made at whichever size was asked for first.
static u64 SizeKey(bool underline, float width, float height)
{
    u64 w = (u64)(i64)(width * 20.0f) & 0xFFFFFF;
    u64 h = (u64)(i64)(height * 20.0f) & 0xFFFFFF;
    return w << 25 | h << 1 | (underline ? 1 : 0);
}

cCnvFont* cFontRegistry::GetFont(const char* family, bool bold, bool italic, bool underline, float width, float height)
{
    // Written as a negated comparison so that a NaN size is refused along with zero and negative
    // ones.
    if (!(width > 0) || !(height > 0) || !family)
        return 0;
    cSafeCriticalSectionAccess guard(&lock);
    sFontFamily* fam = FindFamily(family);
    if (!fam)
        return 0;
    // The font is cached under the style asked for, even when CreateFont draws it with another
    // style's provider.
    sFontStyleEntry& entry = fam->styles[(bold ? 2 : 0) + (italic ? 1 : 0)];
    u64 key = SizeKey(underline, width, height);
    if (cCnvFont** cached = entry.fonts.Find(key))
        if (*cached)
            return *cached;
    cCnvFontObject* font = CreateFont(family, bold, italic, underline, width, height);
    if (!font)
        return 0;
    // The node is added only once the font exists, so a failed creation leaves no empty node and
    // is tried again at the next call.
    cCnvFont** slot = entry.fonts.FindOrInsert(key);
    if (!slot) {
        delete font;
        return 0;
    }
    *slot = font;
    return font;
}

// Needs a non-null provider and the lock held, both of which CreateFont sees to. A provider
// registered without a path must already be loaded to pass.
bool cFontRegistry::LoadEntry(sFontStyleEntry& entry)
{
    if (entry.provider->IsLoaded())
        return true;
    if (!entry.path.text || !entry.path.text[0])
        return false;
    cFileIO* file = new (std::nothrow) cFileIO;
    // On success the entry owns the file, which stays open for the provider; the earlier stream is
    // deleted only after the new load has worked. On failure the provider is reset before the file
    // it was given is deleted.
    if (file && file->Open(entry.path.text, kFileRead) && entry.provider->Load(file, false, entry.faceIndex)) {
        if (entry.stream != file)
            delete entry.stream;
        entry.stream = file;
    } else {
        entry.provider->Reset();
        delete file;
    }
    // A file is tried once.
    entry.path.Free();
    return entry.provider->IsLoaded();
}

cCnvFontObject* cFontRegistry::CreateFont(const char* family, bool bold, bool italic, bool underline, float width,
                                          float height)
{
    if (!(width > 0) || !(height > 0) || !family)
        return 0;
    cSafeCriticalSectionAccess guard(&lock);
    sFontFamily* fam = FindFamily(family);
    if (!fam)
        return 0;
    // Entries tried in order; a slant stands in for a missing italic face,
    // and no bold is ever made up.
    struct Choice {
        // An index into styles; -1 ends a list.
        i32 index;
        bool slant;
    };
    // Each list names only indexes at or below the style asked for. Array elements are destroyed
    // last to first, so a font cached in entry 3 that draws with entry 0's provider is gone before
    // that provider. Keep this when changing a list.
    static const Choice kRegular[] = {{0, false}, {-1, false}};
    static const Choice kItalic[] = {{1, false}, {0, true}, {-1, false}};
    static const Choice kBold[] = {{2, false}, {0, false}, {-1, false}};
    static const Choice kBoldItalic[] = {{3, false}, {2, true}, {1, false}, {0, true}, {-1, false}};
    const Choice* choices = bold ? (italic ? kBoldItalic : kBold) : (italic ? kItalic : kRegular);
    sFontStyleEntry* entry = 0;
    bool slant = false;
    // The first entry with a provider settles the choice, and a failed load does not move on to
    // the next. Bold italic in a family with regular and bold only passes over 3 and takes 2 with
    // a slant.
    for (; choices->index >= 0; ++choices)
        if (fam->styles[choices->index].provider) {
            entry = &fam->styles[choices->index];
            slant = choices->slant;
            break;
        }
    if (!entry || !LoadEntry(*entry))
        return 0;
    // The font records the style asked for, not that of the face found, so its fallbacks are
    // sought in the wanted style.
    cCnvFontObject* font = new (std::nothrow) cRegistryFont(entry->provider, this, fam, bold, italic);
    if (!font)
        return 0;
    font->SetSize(width, height);
    if (slant)
        font->SetSlant(kSyntheticSlant);
    if (underline)
        font->SetUnderline(true);
    return font;
}

cRegistryFont::cRegistryFont(cGlyphDataProvider* p, cFontRegistry* r, const sFontFamily* fam, bool wantBold, bool i)
    : cCnvFontObject(p), registry(r), family(fam), bold(wantBold ? 1 : 0), italic(i ? 1 : 0), lookedUp(kAvlBudgetU16)
{
}

cCnvFontObject* cRegistryFont::FallbackFor(u16 code)
{
    return registry ? registry->FallbackFont(*this, code) : 0;
}

void cFontRegistry::SetFallbackFamily(const char* family)
{
    cSafeCriticalSectionAccess guard(&lock);
    fallbackFamily.Assign(family);
}

// Spaces draw nothing in every face: a face that maps one has it.
static bool IsSpace(u16 c)
{
    // The range stops at 0x200A, so the zero-width 0x200B still needs an outline to be accepted.
    return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

cCnvFontObject* cFontRegistry::FallbackFrom(cRegistryFont& font, const cPackedKey& key, const sFontFamily* fam,
                                            u16 code, i32 rangeBit)
{
    if (!fam || fam == font.family)
        return 0;
    // Only a family that may have the character is loaded to find out: one
    // already loaded, or one whose faces claim its block.
    bool may = false;
    // One claim among the four styles is enough, since GetFont may serve the wanted style from
    // another entry. The claim only justifies loading; MapChar decides.
    for (const sFontStyleEntry& e : fam->styles)
        if (e.provider && (e.provider->IsLoaded() || e.mask.HasBit(rangeBit)))
            may = true;
    if (!may)
        return 0;
    _guardchar<char> name;
    KeyText(key, name);
    // The result is a cached font the registry owns. Its provider is asked directly below, not
    // through FallbackFor, so a search never starts another search.
    cCnvFontObject* other = dynamic_cast<cCnvFontObject*>(
        GetFont(name.text, font.bold, font.italic, font.underline, font.a, font.d));
    if (!other || !other->provider)
        return 0;
    const u16 glyph = other->provider->MapChar(code);
    if (!glyph)
        return 0;
    // A mapped glyph without an outline is no better than the missing one.
    if (!IsSpace(code) && other->provider->GetGlyph(glyph)->pointCount <= 0)
        return 0;
    return other;
}

cCnvFontObject* cFontRegistry::FallbackFont(cRegistryFont& font, u16 code)
{
    cSafeCriticalSectionAccess guard(&lock);
    // A stored null is an answer too: a character no family has is searched for once per font.
    if (cCnvFontObject** known = font.lookedUp.Find(code))
        return *known;
    const i32 bit = UnicodeRangeBit(code);
    cCnvFontObject* found = 0;
    if (fallbackFamily.text) {
        cPackedKey key;
        MakeFamilyKey(fallbackFamily.text, key);
        if (sFontFamily** fam = families.Find(key))
            found = FallbackFrom(font, key, *fam, code, bit);
    }
    // GetFont only looks families up and never adds one, so the nodes stay in place during this
    // walk.
    for (tFamilies::Node* n = families.First(); n && !found; n = tFamilies::Next(n))
        found = FallbackFrom(font, n->key, n->value, code, bit);
    // If no node can be added the answer is still returned, just not remembered.
    if (cCnvFontObject** slot = font.lookedUp.FindOrInsert(code))
        *slot = found;
    return found;
}

bool cFontRegistry::HasFamily(const char* name)
{
    if (!name)
        return false;
    cSafeCriticalSectionAccess guard(&lock);
    return FindFamily(name) != 0;
}

bool cFontRegistry::HasFace(const char* name, bool bold, bool italic)
{
    if (!name)
        return false;
    cSafeCriticalSectionAccess guard(&lock);
    sFontFamily* fam = FindFamily(name);
    return fam && fam->styles[(bold ? 2 : 0) + (italic ? 1 : 0)].provider;
}

// Passing the returned name back as after continues the walk with the next match in key order. The
// name comes out lower-cased, and an after that is not registered ends the search with false.
bool cFontRegistry::FindFamilyForRanges(const UnicodeRangeMask& mask, _guardchar<char>& outName, const char* after,
                                        bool bold, bool italic)
{
    if (mask.IsEmpty())
        return false;
    cSafeCriticalSectionAccess guard(&lock);
    tFamilies::Node* n = families.First();
    if (after) {
        cPackedKey key;
        MakeFamilyKey(after, key);
        n = families.FindNode(key);
        if (!n)
            return false;
        n = tFamilies::Next(n);
    }
    const i32 index = (bold ? 2 : 0) + (italic ? 1 : 0);
    for (; n; n = tFamilies::Next(n)) {
        if (!n->value)
            continue;
        const sFontStyleEntry& e = n->value->styles[index];
        if (e.provider && e.mask.Contains(mask)) {
            KeyText(n->key, outName);
            return true;
        }
    }
    return false;
}

bool cFontRegistry::RegisterFolder(const char* path, bool recursive)
{
    // True means the folder could be listed, even if no font was found in it.
    if (!path)
        return false;
    cDirListing listing;
    if (!listing.List(path, true))
        return false;
    cSafeCriticalSectionAccess guard(&lock);
    for (i32 i = 0; i < listing.GetCount(); ++i) {
        const sDirEntry* de = listing.GetEntry(i);
        _guardchar<char> full;
        if (!de || !listing.GetEntryPath(i, full))
            continue;
        if (de->kind == kPathFolder) {
            // Following "." or ".." would send the recursion round the same folders without end.
            if (recursive && de->name.text && strcmp(de->name.text, ".") && strcmp(de->name.text, ".."))
                RegisterFolder(full.text, true);
            continue;
        }
        if (de->kind != kPathFile)
            continue;
        cFileIO file;
        if (!file.Open(full.text, kFileRead))
            continue;
        tFontFaceList faces;
        if (!SniffFontFormat(&file, &faces))
            continue;
        for (i64 f = 0; f < faces.count; ++f) {
            FontFaceEntry& face = faces.data[f];
            if (!face.provider || !face.name.text)
                continue;
            sFontFamily* fam = FindOrAddFamily(face.name.text);
            if (!fam)
                continue;
            sFontStyleEntry& entry = fam->styles[(face.bold ? 2 : 0) + (face.italic ? 1 : 0)];
            // The first face found keeps the entry, so the order of folders and files decides
            // between duplicates.
            if (entry.provider)
                continue;
            entry.provider = face.TakeProvider();
            entry.path.Assign(full.text);
            // The position in the sniffed list tells LoadEntry which face to load when a file
            // holds several.
            entry.faceIndex = (u32)f;
            entry.mask = face.mask;
        }
    }
    return true;
}

bool cFontRegistry::RegisterProvider(cGlyphDataProvider* provider, const char* name, bool bold, bool italic,
                                     cFileIOTarget* stream)
{
    if (!name || !provider) {
        delete provider;
        delete stream;
        return false;
    }
    cSafeCriticalSectionAccess guard(&lock);
    sFontFamily* fam = FindOrAddFamily(name);
    sFontStyleEntry* entry = fam ? &fam->styles[(bold ? 2 : 0) + (italic ? 1 : 0)] : 0;
    // An entry already filled is not replaced; the provider and stream passed in are deleted, so
    // the caller must not touch them after a false.
    if (!entry || entry->provider) {
        delete provider;
        delete stream;
        return false;
    }
    entry->provider = provider;
    if (entry->stream != stream)
        delete entry->stream;
    entry->stream = stream;
    entry->faceIndex = 0;
    entry->path.Free();
    // With no ranges recorded, FallbackFrom considers this face only because its provider is
    // loaded.
    entry->mask.Clear();
    return true;
}

void cFontRegistry::SetSystemFolders(const char* const* folders, i32 count)
{
    cSafeCriticalSectionAccess guard(&lock);
    // A non-null list with count 0 still counts as set and makes RegisterFontDirectories scan
    // nothing. Entries beyond the third are ignored.
    systemFoldersSet = folders != 0;
    systemFolderCount = 0;
    for (i32 i = 0; i < kSystemFontFolderCount; ++i)
        systemFolders[i].Free();
    if (!folders)
        return;
    for (i32 i = 0; i < count && i < kSystemFontFolderCount; ++i) {
        systemFolders[i].Assign(folders[i]);
        ++systemFolderCount;
    }
}

bool cFontRegistry::RegisterFontDirectories()
{
    // The call stands before "|| any" in both loops; the other way round, the first success would
    // skip the remaining folders.
    bool any = false;
    if (!systemFoldersSet) {
        for (i32 i = 0; i < kSystemFontFolderCount; ++i)
            any = RegisterFolder(kSystemFontFolders[i], true) || any;
        return any;
    }
    for (i32 i = 0; i < systemFolderCount; ++i)
        any = RegisterFolder(systemFolders[i].text, true) || any;
    return any;
}
