// The language choice window: a package's languages as a one-column grid
// of their own names. Highlighting a language switches the whole interface
// to it at once as a preview; Enter, a double click or Start accept it,
// Escape asks whether to cancel. SelectLanguage runs it and answers the
// chosen id (13 for no choice).
#ifndef KV_APP_LANGSELECT_H
#define KV_APP_LANGSELECT_H

#include "app/wzibutton.h"
#include "package/softpackage.h"
#include "widgets/panel.h"
#include "widgets/simplegrid.h"
#include "widgets/static.h"

#define KV_LANG_SELECT_TABLE "zudo::langs"

// The answer for no choice; ids above the last language are never chosen.
const u32 kNoLanguageChoice = 13;
const u32 kLastLanguageId = 12;

// Client sizes of the window over a parent and on its own.
const i32 kLangSelectWidthOver = 380;
const i32 kLangSelectWidth = 400;
const i32 kLangSelectHeight = 370;
const i32 kLangCellHeight = 30;

// The setting with the address pattern of the language options page; the
// product name fills its one "%s".
#define KV_LANG_PAGE_KEY "update/langpage"
#define KV_LANG_PAGE_DEFAULT "https://update.kavrin.org/app_lang_opts.php?app=%s"

class cLangsGrid : public cSimpleGridChild {
public:
    u32* ids;
    i32 idCount;

    cLangsGrid();
    ~cLangsGrid() override;

    void Init() override;
    void PaintCell(cCanvas* canvas, i32 index, bool selected) override;
    void OnGotFocus(u8 a, u8 b) override;
    void OnLostFocus(u8 a, u8 b) override;
    // The width beside the vertical bar: one column.
    i32 GetCellWidth() override;
    i32 GetCellHeight() override;
    i32 GetCellCount() override;
    i32 GetGap() override;
    i32 GetMaxColumnGap() override;

    // Copies the list's ids in list order; false when they cannot be kept.
    bool SetLanguages(const sPkgLanguageList* list);
    // The id of a cell, or kNoLanguageChoice outside the array.
    u32 GetLanguageAt(i32 index) const;
    i32 IndexOf(u32 id) const;
};

class cLangSelectionForm : public cChildElement {
public:
    cPanelChild panel;
    cLangsGrid grid;
    cLinkElement link;
    cWZIButton startButton;
    const sPkgLanguageList* languages;
    u32 preselected;
    _guardchar<char> productName;

    // Tests and tools watch the window: event 1 after its first paint, 2
    // after a preview switch.
    static void (*observer)(cLangSelectionForm* form, i32 event);

    cLangSelectionForm(const sPkgLanguageList* list, u32 preselectedId, const char* product);

    void OnActivate() override;
    bool DispatchKeyDown(u32 key, bool shift, bool ctrl, bool alt) override;
    void OnCreate() override;
    void PaintContent(cCanvas* canvas) override;
    bool HandleAction(cChildElement* sender, cChildAction* action) override;
    ~cLangSelectionForm() override;
    const char* GetResourceNamespace() override;

    // Ends the window with the selected id + 1 when a cell of a language id
    // is selected; otherwise nothing happens.
    void Accept();
    // Asks string 3 and ends the window with 0 on Yes.
    void AskCancel();

private:
    u8 painted;
    // Shows the link with string 4 at its preferred size, or hides it when
    // the pack's string 4 is absent or begins with "-".
    void PlaceLink();
    void OpenOptionsPage();
};

// The language chosen from the list (see the header comment): 13 for an
// empty list, the one id of a one-entry list without a window, otherwise
// the window's answer (13 when it was cancelled, closed or not made).
u32 SelectLanguage(const sPkgLanguageList* list, u32 preselectedId, const char* productName, cChildElement* parent);

// The options-page address for the product: the pattern's one "%s" (no
// other "%" allowed) replaced with the percent-encoded product name; false
// for any other pattern.
bool MakeLangOptionsUrl(const char* pattern, const char* product, _guardchar<char>& out);

#endif
