// The application's language packs (its "zudo::*" string tables, one pack
// per language) and switching the interface language through them.
#ifndef KV_APP_APPLANG_H
#define KV_APP_APPLANG_H

#include "gui/lang/langswitch.h"

// The provider of the application's packs: English first, then German,
// Ukrainian, Korean, Japanese, Simplified and Traditional Chinese, Turkish,
// Portuguese, French, Spanish and Polish.
class cRIVIVLang : public cLibLang {
public:
    bool HasLanguage(u32 id) override;
    u64 GetPackSize(u32 id) override;
    const void* GetPackData(u32 id) override;
    u32 GetDefaultLanguage() override;

    static const sLangPackEntry* Rows();
    static u32 RowCount();
};

// Creates and registers the one provider; later calls do nothing.
void RegisterAppLanguagePack();
// The registered provider offers the language (false before registration).
bool IsAppLanguageOffered(u32 id);
// Switches every provider to the language and picks the interface font
// family for it; false when a provider could not switch.
bool SetAppLanguage(u32 id);
u32 GetAppDefaultLanguage();

// The language start-up uses: the stored one when it is offered and can be
// switched to, else English. Answers the language in force. Without
// chooseFonts the interface font family is left as it is (for a verb that
// shows nothing).
u32 ApplyStoredAppLanguage(i64 stored, bool present, bool chooseFonts = true);

#endif
