/*
 * Runs a button that shows the short code of the current language and opens a menu to change it.
 * shownId is the state the painting and the menu's preselection rely on: UpdateLanguage sets it
 * from the stored setting or the default, ChooseFromMenu from the user's pick. A pick also
 * switches the application, is saved and is announced with a posted action.
 */
#include "langswitchctl.h"

#include "app/applang.h"
#include "app/installrecord.h"
#include "gui/canvas/canvas.h"
#include "gui/lang/langpack.h"
#include "gui/platform/application.h"
#include "widgets/popupmenu.h"

#include <new>

// Turns a menu position into a language id: position 1 is language 6. It holds each id from 0 to
// 12 once; an id left out could not be picked.
const u32 LanguageMenuOrder[kLanguageMenuCount] = {0, 6, 12, 2, 7, 11, 5, 3, 4, 8, 9, 10, 1};

namespace {

// Colours, 0x00BBGGRR.
const u32 kFaceColour = 0x00FFFFFF;
const u32 kCodeColour = 0x00404040;
const u32 kMenuBackground = 0x00FFFFFF;
const u32 kMenuText = 0x00372F2E;
const u32 kMenuFrame = 0x00DBCAC7;
// The menu opens this far below the button.
const i32 kMenuGap = 2;

} // namespace

cLangSwitchCtl::cLangSwitchCtl() : shownId(kLangShownNone) {}

cLangSwitchCtl::~cLangSwitchCtl() {}

// Resetting shownId makes UpdateLanguage see a change, so the hint is set even if the language is
// the same as before.
void cLangSwitchCtl::Init()
{
    cGenButtonChild::Init();
    shownId = kLangShownNone;
    UpdateLanguage(true);
}

void cLangSwitchCtl::UpdateLanguage(bool repaint)
{
    u32 id = GetAppDefaultLanguage();
    cUXApplication* app = cUXApplication::Instance();
    cApplicationConfig* store = app ? app->GetConfig() : 0;
    i64 stored = 0;
    // The range is checked before the cast: 4294967296 would otherwise shrink to 0 and pass as
    // language 0. A value that fails any test leaves the default in place.
    if (store && store->Exists(KV_LANG_CURRENT_KEY) && store->GetInt64(KV_LANG_CURRENT_KEY, stored) && stored >= 0 &&
        stored <= 0xFFFFFFFFll && IsAppLanguageOffered((u32)stored))
        id = (u32)stored;
    if (id == shownId)
        return;
    shownId = id;
    if (repaint)
        Invalidate(0);
    const char* name = GetLanguageName((i32)id);
    SetHint(name ? name : "", 0);
}

void cLangSwitchCtl::PaintContent(cCanvas* canvas)
{
    const i32 all[4] = {0, 0, GetWidth(), GetHeight()};
    // The keyboard focus shows as a frame in the code's colour.
    canvas->FillRect(all, kFaceColour, HasFocus() && IsEnabled() ? kCodeColour : kFaceColour);
    // An id without a code leaves just the face and its frame.
    const char* code = GetLangCode2(shownId);
    if (!code)
        return;
    if (cFontObject* font = GetDefaultBoldFont())
        canvas->SetFont(font);
    i32 size[2] = {0, 0};
    canvas->MeasureTextUtf8(code, -1, size);
    canvas->SetTextColours(kCodeColour, kFaceColour);
    canvas->DrawTextUtf8((all[2] - size[0]) / 2, (all[3] - size[1]) / 2, true, code, -1);
}

bool cLangSwitchCtl::HandleAction(cChildElement* sender, cChildAction* action)
{
    if (sender == this && action && action->code == kActionMain) {
        ChooseFromMenu();
        return true;
    }
    return cGenButtonChild::HandleAction(sender, action);
}

void cLangSwitchCtl::ChooseFromMenu()
{
    tMenuItems items(kMenuItemsBudget);
    i32 preselected = -1;
    for (u32 pos = 0; pos < kLanguageMenuCount; ++pos) {
        const u32 id = LanguageMenuOrder[pos];
        if (!IsAppLanguageOffered(id))
            continue;
        // Items are keyed by position, with gaps for languages not offered: without language 6 the
        // keys run 0, 2, 3. The picked key therefore still indexes LanguageMenuOrder.
        sMenuItem* item = items.FindOrInsert((i32)pos);
        if (!item)
            return;
        const char* name = GetLanguageName((i32)id);
        item->text.Assign(name ? name : GetLangCode2(id));
        if (id == shownId)
            preselected = (i32)pos;
    }
    i32 at[2] = {0, 0};
    if (!GetScreenOrigin(at))
        return;
    PopupStyle style;
    cPopupMaster::InitStyle(&style);
    style.preselectedId = preselected;
    style.background = kMenuBackground;
    style.text = kMenuText;
    style.frame = kMenuFrame;
    if (cFontObject* font = FindOrCreateFont(6, 17, GetDefaultFontFamily(), false, false, false))
        style.font = font;
    const i32 picked = cPopupMaster::Popup(this, &items, at[0], at[1] + GetHeight() + kMenuGap, &style);
    // A negative result means no choice, and the upper bound guards the array access that follows.
    if (picked < 0 || picked >= (i32)kLanguageMenuCount)
        return;
    const u32 id = LanguageMenuOrder[picked];
    // If the switch fails, the code shown, the hint and the stored setting all stay as they were.
    if (id == shownId || !SetAppLanguage(id))
        return;
    shownId = id;
    const char* name = GetLanguageName((i32)id);
    SetHint(name ? name : "", 0);
    cUXApplication* app = cUXApplication::Instance();
    if (cApplicationConfig* store = app ? app->GetConfig() : 0) {
        // Stored before the action is posted, so a handler that calls UpdateLanguage reads the new
        // id.
        store->SetU16(KV_LANG_CURRENT_KEY, (u16)id);
        store->Save();
    }
    // (A null action would post a click.)
    if (cChildAction* switched = new (std::nothrow) cChildAction(kLangSwitchedCode))
        PostAction(switched);
    Invalidate(0);
}
