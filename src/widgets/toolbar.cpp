/*
 * Keeps a row of push buttons ordered by id and moves those that don't fit into a popup menu
 * behind an overflow button. Most setters record a value and call Relayout, which places the
 * buttons afresh and rebuilds the menu's rows from those left out. Captions live in the buttons,
 * while image ids, caller-hidden ids and the picture list of each state live in trees beside them.
 * A click reaches HandleAction, which looks up the sender's id and posts it; a menu pick posts the
 * same kind of action, so the receiver need not know where the button was shown.
 */
#include "toolbar.h"

#include "gui/theme/theme.h"

#include <math.h>
#include <new>
#include <string.h>

namespace {

enum : u32 {
    kImageOverflow = 72,
    kColourBarBackground = 14,
    kColourBarFrame = 21,
    kColourBarText = 4,
    kBarTreeBudget = 1024,
};

// The style of every button of an unstyled bar.
const i32 kFlatButtonStyle = 5;
// The overflow button's style.
const i32 kOverflowButtonStyle = 2;
// Room added to a menu cut to its maximum height, for its scroll bar.
const i32 kMenuBarRoom = 16;
const i32 kMinMenuMaxHeight = 16;

u32 ThemeColour(u32 index)
{
    cUXTheme* theme = cUXTheme::Current();
    return theme ? theme->GetColour(index) : 0;
}

cPicture* ThemeImage(u32 index)
{
    cUXTheme* theme = cUXTheme::Current();
    return theme ? theme->GetImage(index) : 0;
}

} // namespace

cToolBarChild::cToolBarChild()
    : imageIds(kBarTreeBudget), buttons(kBarTreeBudget), hiddenIds(kBarTreeBudget), stateLists(kBarTreeBudget),
      fixedWidth(0), pinnedIdLimit(0), overflowMode(kOverflowNone), buttonStyle(3), menuItems(kMenuItemsBudget),
      menuWidth(0), menuHeight(0), menuMaxHeight(200), background(0xFFFFFF), frameColour(0), textColour(0), font(0),
      styled(0), frame(1), picturePlacement(0), minButtonWidth(0), frameTopColour(kMenuDefaultColour),
      frameBottomColour(kMenuDefaultColour), buttonsFocusable(1), margin(0), spacing(0)
{
}

cToolBarChild::~cToolBarChild()
{
    menuItems.Clear();
    stateLists.Clear();
    RemoveChild(&overflowButton);
    hiddenIds.Clear();
    // The buttons are detached while the tree still lists them; once it is cleared there is
    // nothing left to walk.
    for (auto* n = buttons.First(); n; n = buttons.Next(n))
        RemoveChild(n->value);
    buttons.Clear();
    imageIds.Clear();
}

void cToolBarChild::Init()
{
    cChildElement::Init();
    // The 1 by 1 size is provisional: Relayout gives the overflow button its place whenever it
    // shows it.
    AttachChild(&overflowButton, 0, 0, 1, 1, 0);
    overflowButton.SetTransparent(transparent != 0);
    overflowButton.SetFocusable(false);
    overflowButton.SetButtonStyle(kOverflowButtonStyle, false);
    overflowButton.Hide(false);
    overflowButton.GetStatePictures(kButtonNormal).SetBorrowed(ThemeImage(kImageOverflow));
    fixedWidth = 0;
    pinnedIdLimit = 0;
    overflowMode = kOverflowNone;
    buttonStyle = 3;
    menuWidth = menuHeight = 0;
    menuMaxHeight = 200;
    background = ThemeColour(kColourBarBackground);
    frameColour = ThemeColour(kColourBarFrame);
    textColour = ThemeColour(kColourBarText);
    font = 0;
    styled = 0;
    frame = 1;
    picturePlacement = 0;
    minButtonWidth = 0;
    frameTopColour = frameBottomColour = kMenuDefaultColour;
    buttonsFocusable = DefaultFocusable() ? 1 : 0;
}

cButtonChild* cToolBarChild::CreateButton()
{
    // The nothrow form returns null when memory runs out, which MakeButton and SetButton pass on
    // as a failure.
    return new (std::nothrow) cButtonChild;
}

bool cToolBarChild::OnButtonCreated(i32, cButtonChild*)
{
    // Accepts the button. A false result here makes SetButton take the new button out again and
    // fail.
    return true;
}

cButtonChild* cToolBarChild::FindButton(i32 id)
{
    cButtonChild** b = buttons.Find(id);
    return b ? *b : 0;
}

void cToolBarChild::TakePictures(cButtonChild* b, i32 imageId)
{
    // Only states that have an entry in stateLists are touched. A null list or a negative image id
    // clears the picture of that state.
    for (auto* n = stateLists.First(); n; n = stateLists.Next(n)) {
        cPictureList* list = n->value;
        b->GetStatePictures(n->key).SetBorrowed(list && imageId >= 0 ? list->Find(imageId) : 0);
    }
}

// A new button attached pinned, looking like the bar's.
cButtonChild* cToolBarChild::MakeButton(i32 id)
{
    cButtonChild* b = CreateButton();
    if (!b)
        return 0;
    // The tree entry comes before attaching, so a failed insert has nothing to undo but the
    // allocation.
    cButtonChild** slot = buttons.FindOrInsert(id);
    if (!slot) {
        delete b;
        return 0;
    }
    *slot = b;
    AttachChild(b, 0, 0, 1, 1, 1);
    b->SetTransparent(transparent != 0);
    b->SetFocusable(buttonsFocusable != 0);
    b->SetButtonStyle(styled ? buttonStyle : kFlatButtonStyle, false);
    b->SetTextColour(textColour, false);
    if (font)
        b->SetFont(font);
    return b;
}

bool cToolBarChild::SetButton(i32 id, const char* utf8, i32 imageId)
{
    // Neither text nor image means removal, and the result is then false if no such button exists.
    // On an existing button a null text alone keeps the caption it has.
    if (imageId < 0 && !utf8)
        return RemoveButton(id);
    if (cButtonChild* b = FindButton(id)) {
        bool captionChanged = false;
        if (utf8 && (!b->GetText() || strcmp(b->GetText(), utf8) != 0)) {
            b->SetCaption(utf8);
            captionChanged = true;
        }
        const i32* stored = imageIds.Find(id);
        if (stored && *stored == imageId) {
            // The image is unchanged, so a layout is needed only for a new caption, which can
            // change the button's width.
            if (captionChanged)
                Relayout();
            return true;
        }
        TakePictures(b, imageId);
        if (i32* slot = imageIds.FindOrInsert(id))
            *slot = imageId;
        Relayout();
        return true;
    }
    cButtonChild* b = MakeButton(id);
    if (!b)
        return false;
    if (utf8)
        b->SetCaption(utf8);
    TakePictures(b, imageId);
    if (!imageIds.Find(id))
        if (i32* slot = imageIds.FindOrInsert(id))
            *slot = imageId;
    // The hook runs once caption and pictures are set. If it refuses, RemoveButton undoes the tree
    // entries as well as the attachment.
    if (!OnButtonCreated(id, b)) {
        RemoveButton(id);
        return false;
    }
    Relayout();
    return true;
}

void cToolBarChild::SetButtonImage(i32 state, cPictureList* list)
{
    // The list is remembered even with no buttons yet, because TakePictures reads it for buttons
    // added later.
    if (cPictureList** slot = stateLists.FindOrInsert(state))
        *slot = list;
    for (auto* n = buttons.First(); n; n = buttons.Next(n)) {
        const i32* imageId = imageIds.Find(n->key);
        if (imageId && *imageId >= 0)
            n->value->GetStatePictures(state).SetBorrowed(list ? list->Find(*imageId) : 0);
    }
    Relayout();
}

bool cToolBarChild::SetSeparator(i32 id)
{
    cButtonChild* b = FindButton(id);
    if (b) {
        // Without an image id, later SetButtonImage calls pass the separator by.
        imageIds.RemoveKey(id);
    } else if (!(b = MakeButton(id))) {
        return false;
    }
    b->SetCaption(0);
    b->SetFocusable(false);
    b->SetButtonStyle(1, false);
    for (int i = 0; i < 4; ++i)
        b->statePictures[i].SetBorrowed(0);
    b->GetStatePictures(kButtonNormal).SetBorrowed(b->GetStateImage(kButtonHot));
    // Being disabled also keeps a separator out of the overflow menu, since Relayout makes rows
    // for enabled buttons only.
    b->Disable(false);
    Relayout();
    return true;
}

bool cToolBarChild::RemoveButton(i32 id)
{
    cButtonChild* b = FindButton(id);
    if (!b)
        return false;
    // The child is detached first, while b is still known to the bar. Dropping the id from the
    // other two trees lets a later button of the same id start out shown and with its own image.
    RemoveChild(b);
    buttons.RemoveKey(id);
    imageIds.RemoveKey(id);
    hiddenIds.RemoveKey(id);
    Relayout();
    return true;
}

void cToolBarChild::RemoveAll(bool repaint)
{
    for (auto* n = buttons.First(); n; n = buttons.Next(n))
        RemoveChild(n->value);
    buttons.Clear();
    hiddenIds.Clear();
    if (repaint)
        Invalidate(0);
}

bool cToolBarChild::ShowButton(i32 id, bool show)
{
    cButtonChild* b = FindButton(id);
    if (!b)
        return false;
    // hiddenIds records the caller's wish. The button's own visibility can't serve for this,
    // because Relayout also hides buttons that moved to the menu.
    if (show == !IsHiddenId(id))
        return true;
    if (show) {
        hiddenIds.RemoveKey(id);
        b->Show(true);
    } else {
        hiddenIds.FindOrInsert(id);
        b->Hide(true);
    }
    Relayout();
    return true;
}

bool cToolBarChild::EnableButton(i32 id, bool enable)
{
    cButtonChild* b = FindButton(id);
    if (!b)
        return false;
    if (enable)
        b->Enable();
    else
        b->Disable(true);
    b->Invalidate(0);
    return true;
}

bool cToolBarChild::IsButtonEnabled(i32 id)
{
    cButtonChild* b = FindButton(id);
    return b ? b->IsEnabled() : false;
}

i32 cToolBarChild::GetButtonsWidth()
{
    // Summed in 64 bits and capped at the end, so many wide buttons can't wrap to a small or
    // negative width. Three shown buttons of fixed width 40 with spacing 4 and margin 2 give 120 +
    // 8 + 4 = 132.
    i64 sum = 0;
    i64 shown = 0;
    for (auto* n = buttons.First(); n; n = buttons.Next(n)) {
        if (IsHiddenId(n->key))
            continue;
        // Spacing goes before each shown button but the first, so hidden ones leave no gap.
        if (shown++)
            sum += spacing;
        if (fixedWidth) {
            sum += fixedWidth;
        } else {
            i32 w = n->value->GetPreferredWidth();
            sum += w > minButtonWidth ? w : minButtonWidth;
        }
    }
    if (shown)
        sum += 2 * (i64)margin;
    return sum > 0x7FFFFFFF ? 0x7FFFFFFF : (i32)sum;
}

// ---- settings -----------------------------------------------------------------

void cToolBarChild::SetButtonWidth(i32 w)
{
    if (w < 0)
        return;
    // Zero ends the fixed width, and each button is measured again.
    fixedWidth = w;
    Relayout();
}

void cToolBarChild::SetStyled(bool on)
{
    styled = on ? 1 : 0;
    Relayout();
}

bool cToolBarChild::NeedsOverflow()
{
    // A visible overflow button means that the last layout ran out of room. It has to count even
    // when everything would fit now, or a bar that has grown would never bring its buttons back
    // from the menu.
    return overflowButton.IsVisible() || GetButtonsWidth() > rect[2];
}

void cToolBarChild::SetPinnedIdLimit(i32 limit)
{
    // Ids below the limit stay at the left in the pinned layout; a negative limit is taken as 0.
    pinnedIdLimit = limit < 0 ? 0 : limit;
    if (NeedsOverflow())
        Relayout();
}

void cToolBarChild::SetOverflowMode(i32 mode)
{
    overflowMode = mode;
    if (NeedsOverflow())
        Relayout();
}

void cToolBarChild::SetBkColour(u32 colour, bool repaint)
{
    if (colour == background)
        return;
    background = colour;
    if (repaint)
        Invalidate(0);
}

void cToolBarChild::SetFrame(bool on)
{
    if ((frame != 0) == on)
        return;
    frame = on ? 1 : 0;
    Invalidate(0);
}

void cToolBarChild::SetMenuMaxHeight(i32 h)
{
    // The limit must exceed the minimum: 16 is ignored, 17 is taken.
    if (h > kMinMenuMaxHeight)
        menuMaxHeight = h;
}

void cToolBarChild::SetStateTextColour(i32 state, u32 colour)
{
    // The colour goes to the buttons present now and is not kept by the bar; MakeButton gives
    // later ones the bar's plain text colour.
    for (auto* n = buttons.First(); n; n = buttons.Next(n))
        n->value->SetStateTextColour(state, colour, true);
}

void cToolBarChild::SetButtonHint(i32 id, const char* utf8)
{
    if (cButtonChild* b = FindButton(id))
        b->SetHint(utf8, 0);
}

void cToolBarChild::SetButtonsFocusable(bool on)
{
    buttonsFocusable = on ? 1 : 0;
    bool hadFocus = false;
    for (auto* n = buttons.First(); n; n = buttons.Next(n)) {
        // The focus is asked for before the flag changes, so the answer can't depend on what the
        // change does to it. The bar then takes over a focus that its buttons may no longer hold.
        hadFocus |= n->value->HasFocus();
        n->value->SetFocusable(on);
    }
    if (hadFocus && !on)
        TakeFocus();
}

void cToolBarChild::SetTransparent(bool on)
{
    for (auto* n = buttons.First(); n; n = buttons.Next(n))
        n->value->SetTransparent(on);
    overflowButton.SetTransparent(on);
    cChildElement::SetTransparent(on);
}

// ---- layout -------------------------------------------------------------------

i32 cToolBarChild::LayoutWidth(cButtonChild* b, bool useFixed)
{
    // The minimum applies to the fixed width too: fixed 30 with a minimum of 40 gives 40. The
    // pinned layout passes false and so measures each button even when a fixed width is set.
    i32 w = useFixed && fixedWidth
                ? fixedWidth
                : cButtonChild::CalcButtonWidth(this, b->GetText(), b->GetStatePicture(kButtonNormal), picturePlacement,
                                                b->font);
    return w > minButtonWidth ? w : minButtonWidth;
}

void cToolBarChild::SetMargin(i32 m)
{
    margin = m < 0 ? 0 : m;
    Relayout();
}

void cToolBarChild::SetSpacing(i32 s)
{
    spacing = s < 0 ? 0 : s;
    Relayout();
}

void cToolBarChild::Place(cButtonChild* b, i32 x, i32 w)
{
    b->Show(false);
    // The button is already attached; this call gives it its new position and size, at the full
    // height of the bar.
    AddChild(b, x, 0, w, rect[3]);
    PlaceStyle(b);
}

void cToolBarChild::PlaceStyle(cButtonChild* b)
{
    // Style and colours are applied again on each placement, which is how SetStyled reaches the
    // buttons through Relayout alone.
    b->SetButtonStyle(styled ? buttonStyle : kFlatButtonStyle, false);
    b->SetFillColour(background, false);
    b->SetStateColours(kButtonNormal, frameTopColour, frameBottomColour);
}

void cToolBarChild::AddMenuItem(i32 id, cButtonChild* b)
{
    // Rows are keyed by button id, so the id the menu returns is the button's own. Text and hint
    // are taken at layout time, and -1 stands for no image.
    sMenuItem* item = menuItems.FindOrInsert(id);
    if (!item)
        return;
    item->text.Assign(b->GetText());
    item->hint.Assign(b->GetHintText());
    const i32* imageId = imageIds.Find(id);
    item->imageId = imageId && *imageId >= 0 ? *imageId : -1;
    item->rowHeight = rect[3];
}

void cToolBarChild::Relayout()
{
    // The menu always starts empty, since any button may have moved between bar and menu since the
    // last layout.
    menuItems.Clear();
    menuWidth = menuHeight = 0;
    for (auto* n = buttons.First(); n; n = buttons.Next(n)) {
        n->value->SetPicturePlacement(picturePlacement, false);
        n->value->SetCaptionAlignment(picturePlacement == 1 ? 1 : 0, false);
    }
    const i32 W = rect[2], H = rect[3];
    // Without an overflow mode the buttons are laid out in one row even when they run past the
    // right edge. Margin and spacing shape this branch only.
    if (overflowMode == kOverflowNone || GetButtonsWidth() <= W) {
        overflowButton.Hide(false);
        i32 x = margin;
        for (auto* n = buttons.First(); n; n = buttons.Next(n)) {
            if (IsHiddenId(n->key)) {
                n->value->Hide(false);
                continue;
            }
            const i32 w = LayoutWidth(n->value, true);
            if (margin) {
                n->value->Show(false);
                const i32 h = H - 2 * margin;
                // A margin above half the height would make h negative: H 20 and margin 12 give
                // -4, which becomes 0.
                AddChild(n->value, x, margin, w, h > 0 ? h : 0);
                PlaceStyle(n->value);
            } else {
                Place(n->value, x, w);
            }
            x += w + spacing;
        }
        Invalidate(0);
        return;
    }
    overflowButton.Show(false);
    const i32 o = cButtonChild::CalcButtonWidth(this, 0, ThemeImage(kImageOverflow), 0, overflowButton.font);
    i32 count = 0;
    if (overflowMode == kOverflowCut) {
        i32 x = 0;
        bool stopped = false;
        for (auto* n = buttons.First(); n; n = buttons.Next(n)) {
            cButtonChild* b = n->value;
            if (IsHiddenId(n->key)) {
                b->Hide(false);
                continue;
            }
            const i32 w = LayoutWidth(b, true);
            // The overflow button's width is reserved for every button tested. With W 200, o 20
            // and buttons of 60, the third just fits (120 + 20 + 60 = 200), a fourth goes to the
            // menu and the overflow button lands at 180. After the first miss all later ones go
            // too, even narrow ones, so the menu continues the bar's order.
            if (!stopped && (i64)x + o + w <= W) {
                Place(b, x, w);
                x += w;
                continue;
            }
            stopped = true;
            b->Hide(false);
            // A disabled button leaves the bar without getting a row in the menu.
            if (b->IsEnabledSelf()) {
                AddMenuItem(n->key, b);
                if (w > menuWidth)
                    menuWidth = w;
                ++count;
            }
        }
        AddChild(&overflowButton, x, 0, o, H);
    } else {
        // Pinned buttons at the left, then the overflow button, then as
        // many of the last buttons as the room left holds.
        i32 x = 0;
        // The tree runs in ascending id order, so the first id at or above the limit ends the
        // pinned group. Pinned buttons are placed without a test for room.
        for (auto* n = buttons.First(); n && n->key < pinnedIdLimit; n = buttons.Next(n)) {
            if (IsHiddenId(n->key)) {
                n->value->Hide(false);
                continue;
            }
            const i32 w = LayoutWidth(n->value, false);
            Place(n->value, x, w);
            x += w;
        }
        AddChild(&overflowButton, x, 0, o, H);
        x += o;
        // This may be negative when the pinned buttons fill the bar; then no further button of
        // positive width fits.
        i64 room = (i64)W - x;
        auto* firstKept = (decltype(buttons.First()))0;
        bool full = false;
        for (auto* n = buttons.Last(); n && n->key >= pinnedIdLimit; n = buttons.Prev(n)) {
            cButtonChild* b = n->value;
            if (IsHiddenId(n->key)) {
                b->Hide(false);
                continue;
            }
            const i32 w = LayoutWidth(b, false);
            // Buttons are kept from the last one backwards until one doesn't fit. With W 200, 50
            // pinned and o 20, room is 130: of three buttons of 60 the last two stay, leaving 10,
            // and the first goes to the menu. They can't be placed yet, because the leftmost one
            // is not known until the walk ends.
            if (!full && w <= room) {
                room -= w;
                firstKept = n;
                continue;
            }
            full = true;
            b->Hide(false);
            if (b->IsEnabledSelf()) {
                AddMenuItem(n->key, b);
                // The widths here were measured without the fixed width, so it is brought in again
                // as a lower bound for the menu.
                const i32 mw = fixedWidth ? (fixedWidth > w ? fixedWidth : w) : w;
                if (mw > menuWidth)
                    menuWidth = mw;
                ++count;
            }
        }
        // The second walk goes forwards from the leftmost kept button and measures as the first
        // did, so the total stays within the room. In the example the two land at 70 and 130.
        for (auto* n = firstKept; n; n = buttons.Next(n)) {
            if (IsHiddenId(n->key))
                continue;
            const i32 w = LayoutWidth(n->value, false);
            Place(n->value, x, w);
            x += w;
        }
    }
    // Matches AddMenuItem, where a row is as high as the bar.
    menuHeight = count * H;
    Invalidate(0);
}

void cToolBarChild::OnResized()
{
    cChildElement::OnResized();
    if (overflowMode != kOverflowNone && NeedsOverflow())
        Relayout();
}

// ---- input and painting ---------------------------------------------------------

void cToolBarChild::OnMouseButton(i32, i32, i32 button, bool down)
{
    if (button == 1 && down)
        PostCode(kActionToolBarPress);
}

void cToolBarChild::OpenOverflowMenu()
{
    if (menuItems.IsEmpty())
        return;
    const bool cut = menuHeight > menuMaxHeight;
    const i32 h = cut ? menuMaxHeight : menuHeight;
    // A menu that needs its scroll bar gets room for it before the tenth is added: rows 100 wide
    // give trunc(1.1 * 116) = 127, or 110 when the menu is not cut.
    const i32 w = (i32)trunc(1.1 * (cut ? menuWidth + kMenuBarRoom : menuWidth));
    i32 at[2] = {0, 0};
    // With no screen position for the overflow button there is nowhere to open the menu.
    if (!overflowButton.GetScreenOrigin(at))
        return;
    cPictureList** list = stateLists.Find(kButtonNormal);
    i32 picked = cPopupMaster::PopupAt(this, &menuItems, list ? *list : 0, at[0],
                                       at[1] + overflowButton.GetHeight() + 1, w, h, -1, background, textColour,
                                       kMenuDefaultColour, font, kMenuDefaultColour, kMenuDefaultColour,
                                       kMenuDefaultColour, kMenuDefaultColour, kMenuDefaultColour, kMenuDefaultColour);
    // The bar may be gone when the menu's run returns.
    if (picked >= 0 && IsAlive(this))
        if (cTbButtonAction* a = new (std::nothrow) cTbButtonAction((u32)picked))
            PostAction(a);
}

bool cToolBarChild::HandleAction(cChildElement* sender, cChildAction* action)
{
    if (!action)
        return false;
    if (action->code == kActionMain) {
        // The overflow button's own click is used up here and not reported to the bar's owner.
        if (sender == &overflowButton) {
            OpenOverflowMenu();
            return true;
        }
        for (auto* n = buttons.First(); n; n = buttons.Next(n))
            if (sender == n->value) {
                // The sender is replaced by its id. The click counts as handled even if the action
                // can't be allocated, and is then dropped.
                if (cTbButtonAction* a = new (std::nothrow) cTbButtonAction((u32)n->key))
                    PostAction(a);
                return true;
            }
    }
    return cChildElement::HandleAction(sender, action);
}

void cToolBarChild::PaintContent(cCanvas* canvas)
{
    cChildElement::PaintContent(canvas);
    if (!canvas || transparent)
        return;
    i32 r[4] = {0, 0, rect[2], rect[3]};
    GetLocalRect(r);
    // An unstyled or frameless bar passes its background as the frame colour, which makes the
    // frame blend into the fill.
    canvas->FillRect(r, background, styled && frame ? frameColour : background);
}
