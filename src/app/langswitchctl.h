// cLangSwitchCtl: the language button of the installed-software form. It
// shows the two-letter code of the interface language and pops up the
// languages the application offers; a new choice switches the interface,
// becomes the stored "lang/current" and is reported with a code-7 action
// (the form then builds itself again in that language).
#ifndef KV_APP_LANGSWITCHCTL_H
#define KV_APP_LANGSWITCHCTL_H

#include "widgets/button.h"

// The menu's languages by position: English, Ukrainian, Polish, German,
// Spanish, Portuguese, French, Japanese, Korean, Simplified Chinese,
// Traditional Chinese, Turkish, then id 1, which no pack offers.
const u32 kLanguageMenuCount = 13;
extern const u32 LanguageMenuOrder[kLanguageMenuCount];

// The action the button posts after a successful switch.
const u32 kLangSwitchedCode = 7;
// The shown id before the first update.
const u32 kLangShownNone = 14;

class cLangSwitchCtl : public cGenButtonChild {
public:
    u32 shownId;

    cLangSwitchCtl();

    void PaintContent(cCanvas* canvas) override;
    bool HandleAction(cChildElement* sender, cChildAction* action) override;
    ~cLangSwitchCtl() override;
    void Init() override;

    // Re-reads the language to show: the stored "lang/current" when the
    // application's packs offer it, else their default.
    void UpdateLanguage(bool repaint);

private:
    void ChooseFromMenu();
};

#endif
