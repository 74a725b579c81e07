/*
 * Chooses which font families the interface uses and hands out shared font objects for them.
 * BuildUIFontTable runs once: it registers the fonts, then has ChooseUIFontFamilies fill the
 * default, monospaced and per-language slots by test-drawing sample characters. The getters return
 * an override if there is one and otherwise the chosen family, building the table on demand.
 * SelectUIFontFamily maps the current language to a slot and stores the outcome as the default
 * override. The chosen families, overrides, line scale and list of font objects live in one
 * process-wide state that is used without a lock here.
 */
#include "uifonts.h"

#include "fontadaptor.h"
#include "fonts/builtin/builtinfonts.h"
#include "fonts/fontregistry.h"
#include "gui/lang/langswitch.h"

#include <string.h>

// With no family text yet, a new object matches no key until FindOrCreateFont has filled it in.
cFontObject::cFontObject() : width(0), height(0), bold(0), underline(0), italic(0) {}

cFontObject::~cFontObject() {}

bool cFontObject::Matches(u64 key) const
{
    // The list's generic 64-bit key carries the address of an sFontKey, which has to stay alive
    // for the length of the search.
    const sFontKey* k = (const sFontKey*)(uintptr_t)key;
    if (!k || k->width != width || k->height != height || k->bold != bold || k->underline != underline ||
        k->italic != italic)
        return false;
    // The comparison is case-sensitive, so the same family in another spelling gets a font object
    // of its own.
    return k->family && family.text && strcmp(k->family, family.text) == 0;
}

bool cFontObject::TextExtent(cCanvas*, const char*, i64, i32[2])
{
    // size is left untouched, so callers have to check the result before reading it.
    return false;
}

bool cFontObject::TextExtentW(cCanvas*, const wchar16*, i64, i32[2])
{
    return false;
}


namespace {

// ApplySizeFactors compares against this same name to pick the built-in font's size correction, so
// the two must stay equal.
const char kBuiltinFamily[] = "vrkcf::uni";
// The excluded lists below name this family too, which keeps the script scans from taking it
// early; FallBack tries it after them.
const char kFallbackFamily[] = "droid sans fallback";

// The lists end with a 0 entry, which is what stops InList. Names must match byte for byte,
// including case.
const char* const kJapaneseExcluded[] = {"droid sans fallback", "nanumgothic", "unbatang", "undotum", "ungungseo", 0};
const char* const kTraditionalExcluded[] = {"droid sans fallback",
                                            "nanumgothic",
                                            "unbatang",
                                            "undotum",
                                            "\xeb\x82\x98\xeb\x88\x94\xea\xb3\xa0\xeb\x94\x95\xec\xbd\x94\xeb\x94\xa9",
                                            0};
const char* const kChineseExcluded[] = {"droid sans fallback",
                                        "nanumgothic",
                                        "unbatang",
                                        "undotum",
                                        "ungungseo",
                                        "takaopgothic",
                                        "takaoexgothic",
                                        "takaoexmincho",
                                        "takaogothic",
                                        "takaomincho",
                                        "takaopmincho",
                                        "\xeb\x82\x98\xeb\x88\x94\xea\xb3\xa0\xeb\x94\x95\xec\xbd\x94\xeb\x94\xa9",
                                        0};
const char* const kKoreanExcluded[] = {"droid sans fallback", 0};

bool InList(const char* name, const char* const* list)
{
    for (; *list; ++list)
        if (strcmp(name, *list) == 0)
            return true;
    return false;
}

// Characters of each language that a family must draw, every one of
// them, to be chosen for it: a few characters are not enough (a fallback
// face with three Hangul syllables would pass for Korean).
const wchar16 kProbeLatin[] = {'A', 'a', '0', 0};
const wchar16 kProbeKorean[] = {0xD55C, 0xAD6D, 0xC5B4, 0xC124, 0xCE58, 0xAD00, 0xB9AC, 0xC790, 0};
const wchar16 kProbeJapanese[] = {0x3042, 0x30A2, 0x65E5, 0x672C, 0x8A9E, 0x306E, 0x30F3, 0x30FC, 0};
// Shares its first two characters with kProbeTraditional and differs in the rest, so a family
// holding just one of the two character sets passes only its own probe.
const wchar16 kProbeChinese[] = {0x4E2D, 0x6587, 0x7B80, 0x4F53, 0x8F6F, 0x4EF6, 0x9009, 0x62E9, 0};
const wchar16 kProbeTraditional[] = {0x4E2D, 0x6587, 0x7E41, 0x9AD4, 0x8EDF, 0x9078, 0x64C7, 0};
// For the last resort: characters of the script, the first one a face
// maps decides.
const wchar16 kSomeKorean[] = {0xD55C, 0xAC00, 0x1100, 0x3131, 0};
const wchar16 kSomeJapanese[] = {0x3042, 0x30A2, 0x65E5, 0};
const wchar16 kSomeChinese[] = {0x4E2D, 0x4E00, 0x6587, 0};

// The regular face loads and the engine has an outline for every probe:
// a family made of glyphs the engine cannot decode or draw (bitmap-only
// faces, empty outlines, formats it does not read), or one that lacks
// part of the language, is never chosen for it.
bool CanDraw(cFontRegistry& registry, const char* family, const wchar16* probes)
{
    // The size of 10 serves just to get a font object; the test looks at the provider's outlines.
    cCnvFontObject* font = dynamic_cast<cCnvFontObject*>(registry.GetFont(family, false, false, false, 10, 10));
    if (!font || !font->provider)
        return false;
    // Held while glyph entries are fetched and read, since the provider belongs to a font shared
    // through the registry.
    cSafeCriticalSectionAccess guard(&registry.lock);
    for (; *probes; ++probes) {
        // Glyph 0 means that the face has no mapping for the character, so no outline is asked
        // for.
        const u16 glyph = font->provider->MapChar(*probes);
        GlyphEntry* entry = glyph ? font->provider->GetGlyph(glyph) : 0;
        if (!entry || !entry->points || entry->pointCount <= 0)
            return false;
    }
    return true;
}

// Part of the language is enough: the last resort before the default
// family (what a fallback family holds of it beats nothing).
bool DrawsSome(cFontRegistry& registry, const char* family, const wchar16* probes)
{
    cCnvFontObject* font = dynamic_cast<cCnvFontObject*>(registry.GetFont(family, false, false, false, 10, 10));
    if (!font || !font->provider)
        return false;
    cSafeCriticalSectionAccess guard(&registry.lock);
    for (; *probes; ++probes)
        if (const u16 glyph = font->provider->MapChar(*probes)) {
            GlyphEntry* entry = font->provider->GetGlyph(glyph);
            // Returns at the first mapped character, even when its outline is empty; later ones
            // are not tried. The order within the kSome lists therefore matters.
            return entry && entry->points && entry->pointCount > 0;
        }
    return false;
}

bool Registered(cFontRegistry& registry, const char* family, const wchar16* probe)
{
    // The registry is asked for the name first, so no font is requested for a family it does not
    // hold.
    return registry.HasFamily(family) && CanDraw(registry, family, probe);
}

// The ranges of the scripts whose bits (1 << script) are set.
UnicodeRangeMask Ranges(u32 scripts)
{
    UnicodeRangeMask m;
    // The bit number is the preset number: a mask with bits 0 and 2 set adds presets 0 and 2.
    for (i32 s = 0; s < 32; ++s)
        if (scripts >> s & 1)
            m.AddPreset(s);
    return m;
}

// UnicodeRangeMask numbers its presets; these are the matching single bits, so that several
// scripts can be joined with | for Ranges.
enum : u32 {
    kLatin = 1u << UnicodeRangeMask::kLatin,
    kCyrillic = 1u << UnicodeRangeMask::kCyrillic,
    kKorean = 1u << UnicodeRangeMask::kKorean,
    kJapanese = 1u << UnicodeRangeMask::kJapanese,
    kChinese = 1u << UnicodeRangeMask::kChinese,
};

// The first family after `after` (null: from the start) whose regular face
// covers mask and that is not excluded and can draw probe.
bool FirstFamily(cFontRegistry& registry, const UnicodeRangeMask& mask, const char* const* excluded,
                 const wchar16* probe, _guardchar<char>& out)
{
    _guardchar<char> name, after;
    // after.text is null in the first round, which starts the search at the beginning.
    while (registry.FindFamilyForRanges(mask, name, after.text, false, false)) {
        if ((!excluded || !InList(name.text, excluded)) && CanDraw(registry, name.text, probe)) {
            out.Assign(name.text);
            return true;
        }
        // Moves the search past the rejected family; without it the same name would be found again
        // and the loop would not end.
        after.Assign(name.text);
    }
    return false;
}

void FallBack(cFontRegistry& registry, _guardchar<char>& slot, const _guardchar<char>& defaultFamily,
              const wchar16* probe)
{
    // A slot that an earlier step has filled is kept, so callers can run this unconditionally.
    if (slot.text)
        return;
    // One drawable character is enough here. Failing that, the slot takes the default family
    // without any probing.
    if (registry.HasFamily(kFallbackFamily) && DrawsSome(registry, kFallbackFamily, probe))
        slot.Assign(kFallbackFamily);
    else
        slot.Assign(defaultFamily.text);
}

// Shared by the functions below. The overrides take precedence over families, and scale goes from
// 1.2 to 0.9 when SelectUIFontFamily succeeds with a CJK family; nothing sets it back.
struct sUIFontState {
    sItemList fonts;
    bool built = false;
    sUIFontFamilies families;
    _guardchar<char> defaultOverride;
    _guardchar<char> monoOverride;
    double scale = 1.2;
};

sUIFontState& State()
{
    // A local static is constructed at the first call, so the state is ready even when another
    // static object's constructor asks for it.
    static sUIFontState state;
    return state;
}

} // namespace

void BuildUIFontTable()
{
    sUIFontState& s = State();
    if (s.built)
        return;
    // Set before the work starts, so a call that comes back here meanwhile returns at once instead
    // of starting over.
    s.built = true;
    cFontRegistry& registry = GetFontRegistry();
    // Both registrations must precede the choice, which sees only what the registry holds by then.
    registry.RegisterFontDirectories();
    LoadBuiltinUnicodeFont(registry);
    ChooseUIFontFamilies(registry, s.families);
    // A character the interface's family lacks comes from the default
    // family first, then from any family that has it.
    registry.SetFallbackFamily(s.families.defaultFamily.text);
}

void ChooseUIFontFamilies(cFontRegistry& registry, sUIFontFamilies& out)
{
    // The steps below fill only slots without text, so what an earlier call left in out has to go
    // first.
    out.defaultFamily.Free();
    out.monoFamily.Free();
    out.korean.Free();
    out.japanese.Free();
    out.chinese.Free();
    out.traditionalChinese.Free();

    const bool builtin = Registered(registry, kBuiltinFamily, kProbeLatin);
    if (builtin) {
        // The built-in font gets the first chance at these three slots. The chinese slot is not
        // tried here and is left to the scans.
        if (CanDraw(registry, kBuiltinFamily, kProbeKorean))
            out.korean.Assign(kBuiltinFamily);
        if (CanDraw(registry, kBuiltinFamily, kProbeJapanese))
            out.japanese.Assign(kBuiltinFamily);
        if (CanDraw(registry, kBuiltinFamily, kProbeTraditional))
            out.traditionalChinese.Assign(kBuiltinFamily);
    }

    // Order of preference: the built-in font, DejaVu Sans, the first family with both Latin and
    // Cyrillic, then one with Latin alone. No excluded list applies here.
    if (builtin)
        out.defaultFamily.Assign(kBuiltinFamily);
    else if (Registered(registry, "DejaVu Sans", kProbeLatin))
        out.defaultFamily.Assign("DejaVu Sans");
    else if (!FirstFamily(registry, Ranges(kLatin | kCyrillic), 0, kProbeLatin, out.defaultFamily))
        FirstFamily(registry, Ranges(kLatin), 0, kProbeLatin, out.defaultFamily);

    // Needs the default family to be settled already, since that is the last choice for the
    // monospaced slot.
    if (Registered(registry, "Droid Sans Mono", kProbeLatin))
        out.monoFamily.Assign("Droid Sans Mono");
    else if (Registered(registry, "DejaVu Sans Mono", kProbeLatin))
        out.monoFamily.Assign("DejaVu Sans Mono");
    else
        out.monoFamily.Assign(out.defaultFamily.text);

    // Families covering every script at once fill the empty slots first.
    const UnicodeRangeMask all = Ranges(kLatin | kCyrillic | kKorean | kJapanese | kChinese);
    _guardchar<char> name, after;
    // Ends as soon as the four slots are filled, or when the registry has no further family
    // covering the mask.
    while (!(out.korean.text && out.japanese.text && out.chinese.text && out.traditionalChinese.text) &&
           registry.FindFamilyForRanges(all, name, after.text, false, false)) {
        // Advanced before the tests because the next search continues from here whether or not the
        // family is taken.
        after.Assign(name.text);
        const char* n = name.text;
        // A slot has its own excluded list and probe, so one family may fill several slots in a
        // round, or none.
        if (!out.korean.text && !InList(n, kKoreanExcluded) && CanDraw(registry, n, kProbeKorean))
            out.korean.Assign(n);
        if (!out.japanese.text && !InList(n, kJapaneseExcluded) && CanDraw(registry, n, kProbeJapanese))
            out.japanese.Assign(n);
        if (!out.chinese.text && !InList(n, kChineseExcluded) && CanDraw(registry, n, kProbeChinese))
            out.chinese.Assign(n);
        if (!out.traditionalChinese.text && !InList(n, kTraditionalExcluded) && CanDraw(registry, n, kProbeTraditional))
            out.traditionalChinese.Assign(n);
    }

    // Second attempt, now with families that cover Korean without the other scripts.
    if (!out.korean.text)
        FirstFamily(registry, Ranges(kKorean), kKoreanExcluded, kProbeKorean, out.korean);
    FallBack(registry, out.korean, out.defaultFamily, kSomeKorean);

    // One scan serves both Chinese slots because they share a range preset; the probes tell the
    // two apart.
    const UnicodeRangeMask chinese = Ranges(kChinese);
    // Restarts the search at the first family. The name left from the scan above would make this
    // one skip the families before it.
    after.Free();
    while (!(out.chinese.text && out.traditionalChinese.text) &&
           registry.FindFamilyForRanges(chinese, name, after.text, false, false)) {
        after.Assign(name.text);
        const char* n = name.text;
        if (!out.chinese.text && !InList(n, kChineseExcluded) && CanDraw(registry, n, kProbeChinese))
            out.chinese.Assign(n);
        if (!out.traditionalChinese.text && !InList(n, kTraditionalExcluded) && CanDraw(registry, n, kProbeTraditional))
            out.traditionalChinese.Assign(n);
    }
    // Both slots use the same short sample list, which is enough for a last resort.
    FallBack(registry, out.chinese, out.defaultFamily, kSomeChinese);
    FallBack(registry, out.traditionalChinese, out.defaultFamily, kSomeChinese);

    // The same two steps as for Korean: a family for the script alone, then the fallback.
    if (!out.japanese.text)
        FirstFamily(registry, Ranges(kJapanese), kJapaneseExcluded, kProbeJapanese, out.japanese);
    FallBack(registry, out.japanese, out.defaultFamily, kSomeJapanese);
}

const char* GetDefaultFontFamily()
{
    sUIFontState& s = State();
    // An override is answered without building the table, so the fonts need not be registered for
    // it.
    if (s.defaultOverride.text)
        return s.defaultOverride.text;
    BuildUIFontTable();
    return s.families.defaultFamily.text;
}

void SetDefaultFontFamily(const char* family)
{
    // Lasts until the next SelectUIFontFamily, which stores its own choice in the same place.
    State().defaultOverride.Assign(family);
}

const char* GetDefaultMonoFontFamily()
{
    sUIFontState& s = State();
    // Independent of the default family's override; SelectUIFontFamily does not touch this one.
    if (s.monoOverride.text)
        return s.monoOverride.text;
    BuildUIFontTable();
    return s.families.monoFamily.text;
}

void SetDefaultMonoFontFamily(const char* family)
{
    State().monoOverride.Assign(family);
}

double GetUIFontScale()
{
    return State().scale;
}

const char* SelectUIFontFamily(u32* out)
{
    sUIFontState& s = State();
    // 3 is the answer for a language that has no case in the switch below.
    if (out)
        *out = 3;
    // The slots the switch points at are filled by this call.
    BuildUIFontTable();
    const _guardchar<char>* family = 0;
    switch (GetLanguage()) {
    case 4:
        family = &s.families.korean;
        break;
    case 3:
        family = &s.families.japanese;
        break;
    case 8:
        family = &s.families.chinese;
        break;
    case 9:
        family = &s.families.traditionalChinese;
        break;
    }
    if (family) {
        if (out)
            *out = 0;
        // Creating a 5 x 13 font is the test that the family can really be had. The object stays
        // in the shared list for later callers.
        if (family->text && FindOrCreateFont(5, 13, family->text, false, false, false)) {
            // Copied first: the override may be what family points into.
            _guardchar<char> chosen(family->text);
            s.defaultOverride.Assign(chosen.text);
            s.scale = 0.9;
            return s.defaultOverride.text;
        }
    }
    // Reached for other languages and when the test font could not be made. It replaces any
    // earlier override and leaves scale as it is.
    s.defaultOverride.Assign(s.families.defaultFamily.text);
    return s.defaultOverride.text;
}

cFontObject* CreateFontObject()
{
    // Done before the object exists, so that a following Create finds the families registered.
    BuildUIFontTable();
    return new (std::nothrow) cCnvUXFontObject;
}

cFontObject* FindOrCreateFont(i32 w, i32 h, const char* family, bool bold, bool underline, bool italic)
{
    sUIFontState& s = State();
    // Lives on the stack, which suffices because the list uses the address only during the search.
    sFontKey key = {(u32)w, (u32)h, family, (u8)bold, (u8)underline, (u8)italic};
    if (cListItem* found = ListFind(s.fonts, (u64)(uintptr_t)&key))
        return (cFontObject*)found;
    cFontObject* font = CreateFontObject();
    if (!font)
        return 0;
    // A failed font is deleted and not listed, so a later call with the same arguments tries
    // again.
    if (!font->Create(w, h, family, bold, underline, italic)) {
        delete font;
        return 0;
    }
    // Create leaves these fields alone, and Matches compares them, so they must be set for later
    // lookups to find this object.
    font->width = (u32)w;
    font->height = (u32)h;
    font->bold = bold;
    font->underline = underline;
    font->italic = italic;
    font->family.Assign(family);
    // Appended last, so the list holds only fonts that were created and fully described. The list
    // then shares the object with later callers.
    ListAppend(s.fonts, font);
    return font;
}
