/*
 * Answers the interface's language queries from one compiled-in table of packs and decides which
 * language start-up uses. RegisterAppLanguagePack has to come before ApplyStoredAppLanguage: until
 * the provider exists no stored language counts as offered, and the default is applied instead.
 */
#include "applang.h"

#include "gui/fonts/uifonts.h"

#include <new>

namespace {

#include "../../resources/lang/zudo_packs.inc"

const u32 kZudoPackRowCount = sizeof kZudoPackRows / sizeof kZudoPackRows[0];

// Made once and never destroyed (the provider list keeps pointing at it).
cRIVIVLang* gAppLanguage = 0;

} // namespace

const sLangPackEntry* cRIVIVLang::Rows()
{
    return kZudoPackRows;
}

u32 cRIVIVLang::RowCount()
{
    return kZudoPackRowCount;
}

bool cRIVIVLang::HasLanguage(u32 id)
{
    return HasLangPack(id, kZudoPackRows, kZudoPackRowCount);
}

u64 cRIVIVLang::GetPackSize(u32 id)
{
    return GetLangPackSize(id, kZudoPackRows, kZudoPackRowCount);
}

const void* cRIVIVLang::GetPackData(u32 id)
{
    return GetLangPackData(id, kZudoPackRows, kZudoPackRowCount);
}

u32 cRIVIVLang::GetDefaultLanguage()
{
    // The first row of the table is the default, so the order of the rows matters.
    return kZudoPackRows[0].id;
}

void RegisterAppLanguagePack()
{
    if (!gAppLanguage)
        gAppLanguage = new (std::nothrow) cRIVIVLang;
}

bool IsAppLanguageOffered(u32 id)
{
    return gAppLanguage && gAppLanguage->HasLanguage(id);
}

bool SetAppLanguage(u32 id)
{
    if (!SetLanguage(id))
        return false;
    SelectUIFontFamily(0);
    return true;
}

u32 GetAppDefaultLanguage()
{
    return kZudoPackRows[0].id;
}

u32 ApplyStoredAppLanguage(i64 stored, bool present, bool chooseFonts)
{
    bool (*apply)(u32) = chooseFonts ? SetAppLanguage : SetLanguage;
    // The range is tested before the cast to 32 bits, which would turn a stored 0x100000009 into
    // language 9.
    if (present && stored >= 0 && stored <= 0xFFFF && IsAppLanguageOffered((u32)stored) && apply((u32)stored))
        return (u32)stored;
    apply(GetAppDefaultLanguage());
    return GetAppDefaultLanguage();
}
