// cFontRegistry: the process-wide catalogue of font faces. A family (its
// name lower-cased in ASCII) holds up to four style entries, regular,
// italic, bold and bold-italic (index bold * 2 + italic), each with its
// provider, the file it still has to be loaded from, the Unicode ranges
// it covers and the sized fonts already made from it. Faces come from
// folder scans (loaded from the file on first use) and from providers
// registered from memory. One recursive lock serialises every operation.
// A font the registry makes draws a character its face lacks with the
// font of the same size and style of the fallback family, else of the
// first family (in key order) that has it.
#ifndef KV_FONTS_FONTREGISTRY_H
#define KV_FONTS_FONTREGISTRY_H

#include "base/avltree.h"
#include "base/critsect.h"
#include "base/fileiotarget.h"
#include "fonts/cnvfont.h"
#include "fonts/glyphprovider.h"

// Slant given to a regular face standing in for a missing italic one.
static const float kSyntheticSlant = 0.35f;
// The folders RegisterFontDirectories scans, in this order.
enum { kSystemFontFolderCount = 3 };
extern const char* const kSystemFontFolders[kSystemFontFolderCount];

struct sFontStyleEntry {
    struct SizedFontTag : sAvlOwnedTag<cCnvFont> {};
    typedef _avltree<u64, SizedFontTag> tSizedFonts;

    UnicodeRangeMask mask;
    cGlyphDataProvider* provider;
    cFileIOTarget* stream;
    tSizedFonts fonts;
    _guardchar<char> path;
    u32 faceIndex;

    sFontStyleEntry() : provider(0), stream(0), fonts(1024), faceIndex(0) {}
    ~sFontStyleEntry();
    sFontStyleEntry(const sFontStyleEntry&) = delete;
    sFontStyleEntry& operator=(const sFontStyleEntry&) = delete;
};

struct sFontFamily {
    sFontStyleEntry styles[4];
};

class cFontRegistry;

// A sized font the registry made: it asks the registry for the font that
// draws a character its face lacks, and remembers the answer.
class cRegistryFont : public cCnvFontObject {
public:
    struct LookedUpTag : sAvlTag<cCnvFontObject*> {};
    typedef _avltree<u16, LookedUpTag> tLookedUp;

    cFontRegistry* registry;
    const sFontFamily* family;
    u8 bold;
    u8 italic;
    // Characters asked for: the font that draws each (null: none has it).
    tLookedUp lookedUp;

    cRegistryFont(cGlyphDataProvider* provider, cFontRegistry* registry, const sFontFamily* family, bool bold,
                  bool italic);
    cCnvFontObject* FallbackFor(u16 code) override;
};

class cFontRegistry {
public:
    struct FamilyTag : sAvlOwnedTag<sFontFamily> {};
    typedef _avltree<cPackedKey, FamilyTag> tFamilies;

    tFamilies families;
    cCriticalSection lock;

    cFontRegistry();
    ~cFontRegistry();
    cFontRegistry(const cFontRegistry&) = delete;
    cFontRegistry& operator=(const cFontRegistry&) = delete;

    // Shared and owned by the registry.
    cCnvFont* GetFont(const char* familyUtf8, bool bold, bool italic, bool underline, float width, float height);
    // A new font the caller owns.
    cCnvFontObject* CreateFont(const char* familyUtf8, bool bold, bool italic, bool underline, float width,
                               float height);
    bool HasFamily(const char* name);
    bool HasFace(const char* name, bool bold, bool italic);
    bool FindFamilyForRanges(const UnicodeRangeMask& mask, _guardchar<char>& outName, const char* after, bool bold,
                             bool italic);
    bool RegisterFolder(const char* path, bool recursive);
    // Takes provider and stream in every case.
    bool RegisterProvider(cGlyphDataProvider* provider, const char* name, bool bold, bool italic,
                          cFileIOTarget* stream);
    bool RegisterFontDirectories();

    // The folders RegisterFontDirectories scans: the system's by default;
    // tests point them elsewhere (null restores the default).
    void SetSystemFolders(const char* const* folders, i32 count);

    // The family asked first for a character a font's face lacks (null:
    // none; every family is asked in key order after it).
    void SetFallbackFamily(const char* family);
    // The font of the same size and style as font that has the character,
    // from another family; null when no family has it.
    cCnvFontObject* FallbackFont(cRegistryFont& font, u16 code);

    // The family key of a name: its bytes with ASCII capitals lowered.
    static void MakeFamilyKey(const char* name, cPackedKey& key);
    // The text of a family key.
    static void KeyText(const cPackedKey& key, _guardchar<char>& out);

private:
    sFontFamily* FindFamily(const char* name);
    sFontFamily* FindOrAddFamily(const char* name);
    bool LoadEntry(sFontStyleEntry& entry);
    cCnvFontObject* FallbackFrom(cRegistryFont& font, const cPackedKey& key, const sFontFamily* family, u16 code,
                                 i32 rangeBit);
    _guardchar<char> fallbackFamily;
    bool systemFoldersSet;
    _guardchar<char> systemFolders[kSystemFontFolderCount];
    i32 systemFolderCount;
};

// The process-wide registry.
cFontRegistry& GetFontRegistry();

#endif
