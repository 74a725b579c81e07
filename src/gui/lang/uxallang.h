// cUXALLang: the provider of the toolkit's own string tables, one pack per
// language (ids 0, 6, 2, 5, 3, 4, 8, 9, 10, 11, 7, 12); English is its
// default. The library start creates the one instance.
#ifndef KV_GUI_LANG_UXALLANG_H
#define KV_GUI_LANG_UXALLANG_H

#include "langswitch.h"

class cUXALLang : public cLibLang {
public:
    bool HasLanguage(u32 id) override;
    u64 GetPackSize(u32 id) override;
    const void* GetPackData(u32 id) override;
    u32 GetDefaultLanguage() override;

    // The pack table.
    static const sLangPackEntry* Rows();
    static u32 RowCount();
};

#endif
