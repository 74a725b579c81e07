// Language providers and the user-interface language. Every library that
// carries string tables offers its packs through a cLibLang; SetLanguage
// asks each registered provider, in registration order, for its pack of a
// language (or of its own default) and merges it into the UI string store.
// Providers, registration and switching belong to the GUI thread.
#ifndef KV_GUI_LANG_LANGSWITCH_H
#define KV_GUI_LANG_LANGSWITCH_H

#include "langpack.h"

class cLibLang {
public:
    // Registers the provider (once) behind those registered before it.
    cLibLang();
    virtual bool HasLanguage(u32 id) = 0;
    virtual u64 GetPackSize(u32 id) = 0;
    virtual const void* GetPackData(u32 id) = 0;
    virtual u32 GetDefaultLanguage() = 0;
    // Providers live until the process ends; one that goes away earlier
    // leaves the list, so the list never points at a dead provider.
    virtual ~cLibLang();

    cLibLang(const cLibLang&) = delete;
    cLibLang& operator=(const cLibLang&) = delete;
};

// Switches every provider to id; true when every one loaded a pack. The
// id becomes the current language whatever happened.
bool SetLanguage(u32 id);
// kLangNone until the first switch.
u32 GetLanguage();
// SetLanguage with the first provider's default; false without providers.
bool SetDefaultLanguage();

// The registered providers in order (null past the last).
cLibLang* GetLangProvider(u32 index);

#endif
