/*
 * Answers the questions of the provider interface for the toolkit's own packs by handing one
 * constant row table and its length to the shared pack lookups.
 */
#include "uxallang.h"

namespace {

#include "../../../resources/lang/uxal_packs.inc"

const u32 kUxalPackRowCount = sizeof kUxalPackRows / sizeof kUxalPackRows[0];

} // namespace

const sLangPackEntry* cUXALLang::Rows()
{
    return kUxalPackRows;
}

u32 cUXALLang::RowCount()
{
    return kUxalPackRowCount;
}

bool cUXALLang::HasLanguage(u32 id)
{
    return HasLangPack(id, kUxalPackRows, kUxalPackRowCount);
}

u64 cUXALLang::GetPackSize(u32 id)
{
    return GetLangPackSize(id, kUxalPackRows, kUxalPackRowCount);
}

const void* cUXALLang::GetPackData(u32 id)
{
    return GetLangPackData(id, kUxalPackRows, kUxalPackRowCount);
}

u32 cUXALLang::GetDefaultLanguage()
{
    // The first row decides the default, so the order of the table matters.
    return kUxalPackRows[0].id;
}
