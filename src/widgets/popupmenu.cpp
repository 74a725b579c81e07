/*
 * Runs a modal pop-up menu made of one flat button for each shown item, with optional separator
 * lines, and gives back the picked id or -1. The static calls lead into one another: Popup unpacks
 * a style, MeasureAndPopup sizes the items, PopupAt builds the menu, fits it to the screen and
 * hands it to RunPopup. OnCreate then has Init lay out the rows, which must add up to what Measure
 * reported. Picks and dismissals alike go through Finish, where the ended flag lets just the first
 * result count. The item tree is borrowed and must outlive the run.
 */
#include "popupmenu.h"

#include "gui/theme/theme.h"

#include <new>

namespace {

enum : u32 {
    kColourMenuBackground = 14,
    kColourMenuText = 4,
    kColourMenuFrame = 21,
};

// A row is the measured height and this much more.
const i32 kRowExtra = 7;
// The room a separator takes above its item.
const i32 kSeparatorHeight = 3;
// The step of the horizontal bar.
const u32 kMenuHorizontalStep = 5;
// A posted check, after the menu itself lost the focus, whether the focus
// went to one of its buttons or left the menu.
const u32 kActionMenuFocusCheck = 9;

u32 ThemeColour(u32 index)
{
    cUXTheme* theme = cUXTheme::Current();
    return theme ? theme->GetColour(index) : 0;
}

// 0x00BBGGRR as an opaque picture pixel.
u32 ToPixel(u32 c)
{
    // Red and blue trade places and the top byte becomes opaque: 0x00102030 gives 0xFF302010.
    return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

bool HasText(const sMenuItem& item)
{
    return item.text.text && item.text.text[0];
}

cPicture* ItemPicture(const sMenuItem& item, cPictureList* list)
{
    return list && item.imageId >= 0 ? list->Find(item.imageId) : 0;
}

// The height of an item's text and picture (0 for a part it lacks) and
// its button's width; false for an item the menu does not show.
bool MeasureItem(cChildElement* measurer, const sMenuItem& item, cPictureList* list, cFontObject* font, i32* height,
                 i32* width)
{
    cPicture* picture = ItemPicture(item, list);
    if (!HasText(item) && !picture)
        return false;
    i32 size[2] = {0, 0};
    if (HasText(item) && !measurer->MeasureText(item.text.text, size, font))
        size[0] = size[1] = 0;
    i32 h = size[1];
    if (picture && (i32)picture->GetHeight() > h)
        h = (i32)picture->GetHeight();
    *height = h;
    *width = cButtonChild::CalcButtonWidth(measurer, HasText(item) ? item.text.text : 0, picture, 0, font);
    return true;
}

i32 RowHeight(const sMenuItem& item, i32 measured)
{
    // An item's own height replaces the measured one whole, with nothing added: rowHeight 30 gives
    // 30, while 0 or -1 with a measured 16 gives 23.
    return item.rowHeight >= 1 ? item.rowHeight : measured + kRowExtra;
}

} // namespace

// ---- separators ---------------------------------------------------------------

cPopupMaster::cPopupSplitter::~cPopupSplitter() {}

void cPopupMaster::cPopupSplitter::PaintContent(cCanvas* canvas)
{
    if (!canvas)
        return;
    const i32 w = rect[2], h = rect[3];
    const u32 bk = GetBkColour();
    i32 all[4] = {0, 0, w, h};
    // Below 11 wide the middle part, w - 10, would have no pixel left, so only background is
    // painted.
    if (w < 11 || h < 3) {
        canvas->FillRect(all, bk, bk);
        return;
    }
    i32 left[4] = {0, 0, 5, h}, right[4] = {w - 5, 0, 5, h}, middle[4] = {5, 0, w - 10, h};
    canvas->FillRect(left, bk, bk);
    canvas->FillRect(right, bk, bk);
    // The background colour goes in as the border, so at the usual height of 3 just the centre row
    // shows the line colour. At 100 wide the middle part runs from 5 to 95.
    canvas->FillRect(middle, lineColour, bk);
}

// ---- the menu ---------------------------------------------------------------

cPopupMaster::cPopupMaster()
    : items(0), imageList(0), font(0), background(0), textColour(0), state2Fill(kMenuDefaultColour),
      state2Text(kMenuDefaultColour), state3Fill(kMenuDefaultColour), state3Text(kMenuDefaultColour),
      state1Fill(kMenuDefaultColour), state1Text(kMenuDefaultColour), frameColour(0), preselectedId(-1),
      firstSplitter(0), lastSplitter(0), owner(0), ended(0)
{
}

cPopupMaster::~cPopupMaster()
{
    DeleteRecords();
}

bool cPopupMaster::DefaultDoubleBuffered()
{
    return true;
}

i32 cPopupMaster::DefaultBorderWidth()
{
    return 1;
}

void cPopupMaster::DeleteRecords()
{
    while (cListItem* item = buttons.first) {
        ListDetach(buttons, item);
        cBtnListItem* record = static_cast<cBtnListItem*>(item);
        // The button is a member of the record, so the parent has to let go of it before the
        // record's memory is freed.
        RemoveChild(&record->button);
        delete record;
    }
    for (cPopupSplitter* s = firstSplitter; s;) {
        cPopupSplitter* next = s->next;
        RemoveChild(s);
        delete s;
        s = next;
    }
    firstSplitter = lastSplitter = 0;
}

void cPopupMaster::Init()
{
    cScrollableElement::Init();
    cFontObject* f = font ? font : GetDefaultFont();
    i32 measured[2] = {0, 0};
    if (items)
        Measure(this, items, imageList, measured, f);
    SetContentHeight(measured[1]);
    const i32 W = measured[0] > rect[2] ? measured[0] : rect[2];
    // Rows of an earlier run go first, so a repeated Init does not double them.
    DeleteRecords();
    SetBkColour(background);
    if (!f || !items)
        return;
    const u32 fills[3] = {state2Fill, state3Fill, state1Fill};
    // The buttons get pointers to these member pictures below, so they are made before any row. A
    // default colour makes none and leaves the button its own look.
    for (int i = 0; i < 3; ++i)
        if (fills[i] != kMenuDefaultColour)
            statePictures[i].CreateFilled(ToPixel(fills[i]), 1, 1);
    u32 separator = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        u32 bg = (background >> shift) & 0xFF, fg = (textColour >> shift) & 0xFF;
        // Each channel takes 155 parts of background and 100 of text out of 255. White behind
        // black text gives 155 in each channel, that is 0x9B9B9B.
        u32 c = bg * 155 / 255 + fg * 100 / 255;
        separator |= (c > 0xFF ? 0xFF : c) << shift;
    }
    const i32 s = GetVScrollWidth();
    // The scroll bar's width and one frame pixel on each side are kept clear: a menu of 200 with a
    // bar of 16 leaves rows of 182.
    const i32 rowWidth = W - s - 2;
    cButtonChild* preselected = 0;
    i32 y = 1;
    for (tMenuItems::Node* n = items->First(); n; n = tMenuItems::Next(n)) {
        const sMenuItem& item = n->value;
        i32 h = 0, w = 0;
        // An item without text and picture takes no room and loses its separator too, the same as
        // in Measure.
        if (!MeasureItem(this, item, imageList, f, &h, &w))
            continue;
        if (item.separator) {
            cPopupSplitter* line = new (std::nothrow) cPopupSplitter;
            if (line) {
                AttachChild(line, 1, y, rowWidth, kSeparatorHeight, 0);
                line->lineColour = separator;
                line->SetBkColour(background);
                if (lastSplitter)
                    lastSplitter->next = line;
                else
                    firstSplitter = line;
                lastSplitter = line;
            }
            // The room is used up even when the line could not be allocated, so that the heights
            // still match Measure.
            y += kSeparatorHeight;
        }
        const i32 row = RowHeight(item, h);
        cBtnListItem* record = new (std::nothrow) cBtnListItem;
        if (!record)
            break;
        // This points into the caller's tree; the id is the tree's key and becomes the menu's
        // result when the row is picked.
        record->item = &item;
        record->id = n->key;
        ListAppend(buttons, record);
        cButtonChild& b = record->button;
        AttachChild(&b, 1, y, rowWidth, row, 0);
        b.SetTransparent(true);
        b.SetCaption(HasText(item) ? item.text.text : 0);
        b.SetButtonStyle(1, false);
        b.SetFillColour(background, false);
        b.SetTextColour(textColour, false);
        const i32 states[3] = {kButtonHot, kButtonPressed, kButtonFocused};
        const u32 texts[3] = {state2Text, state3Text, state1Text};
        for (int i = 0; i < 3; ++i) {
            if (fills[i] != kMenuDefaultColour)
                b.SetStateImage(states[i], &statePictures[i]);
            if (texts[i] != kMenuDefaultColour)
                b.SetStateTextColour(states[i], texts[i], false);
        }
        if (item.hint.text && item.hint.text[0])
            b.SetHint(item.hint.text, 0);
        b.SetFont(f);
        if (cPicture* picture = ItemPicture(item, imageList))
            b.GetStatePictures(kButtonNormal).SetBorrowed(picture);
        if (n->key == preselectedId)
            preselected = &b;
        y += row;
    }
    i32 rows = 0;
    for (cListItem* i = buttons.first; i; i = i->next)
        ++rows;
    if (rows < 1)
        rows = 1;
    // One scroll step is the average row height, and a page is as many whole steps as fit the
    // window. Five rows in 115 give a step of 23, and a window of 100 then gives a page of 4
    // steps, 92. Keeping rows and step at 1 or more avoids a division by zero.
    i32 step = contentHeight / rows;
    if (step <= 0)
        step = 1;
    SetPageSizes(kMenuHorizontalStep, (u32)(step * (rect[3] / step)));
    SetScrollSteps(kMenuHorizontalStep, (u32)step);
    if (preselected)
        preselected->TakeFocus();
}

void cPopupMaster::OnCreate()
{
    cScrollableElement::OnCreate();
    Init();
    // The menu takes the keyboard from its owner's window while it runs.
    BringToFront();
}

void cPopupMaster::OnActivate() {}

void cPopupMaster::OnDeactivate()
{
    Finish(-1);
}

// The answer comes later in HandleAction, which gets the posted code with the menu as its sender.
// Once ended, there is nothing left to decide.
void cPopupMaster::OnLostFocus(u8, u8)
{
    if (!ended)
        PostCode(kActionMenuFocusCheck);
}

void cPopupMaster::Finish(i32 result)
{
    if (ended)
        return;
    // Set before anything else, because bringing the owner forward can deactivate the menu and
    // call Finish(-1) again from OnDeactivate. The nested call returns at once and the picked id
    // stands.
    ended = 1;
    ReleaseMouse();
    if (owner && IsAlive(owner))
        owner->BringToFront();
    EndModal(result);
}

bool cPopupMaster::DispatchKeyDown(u32 key, bool shift, bool ctrl, bool alt)
{
    if (key == kKeyEscape) {
        Finish(-1);
        return true;
    }
    return cChildElement::DispatchKeyDown(key, shift, ctrl, alt);
}

void cPopupMaster::OnMouseButton(i32 x, i32 y, i32, bool down)
{
    // Coordinates count from the menu's corner, and outside presses arrive through the mouse
    // capture that PaintScrolled takes. In a menu 200 wide a press at x = 250 closes it; a release
    // does nothing.
    if (down && (x < 0 || y < 0 || x > rect[2] || y > rect[3]))
        Finish(-1);
}

bool cPopupMaster::HandleAction(cChildElement* sender, cChildAction* action)
{
    if (!action)
        return false;
    if (action->code == kActionMain) {
        for (cListItem* i = buttons.first; i; i = i->next) {
            cBtnListItem* record = static_cast<cBtnListItem*>(i);
            if (sender == &record->button) {
                Finish(record->id);
                return true;
            }
        }
    }
    if (action->code == kActionMenuFocusCheck && sender == this) {
        if (!IsInFocusChain())
            Finish(-1);
        return true;
    }
    return cScrollableElement::HandleAction(sender, action);
}

bool cPopupMaster::OnPaintBackground(cCanvas* canvas, const i32*)
{
    if (!canvas)
        return false;
    i32 all[4] = {0, 0, canvas->GetWidth(), canvas->GetHeight()};
    canvas->FillRect(all, background, background);
    return true;
}

// Paints the surface with its frame and renews the mouse capture each time. Without the ended test
// a late paint would take back the mouse that Finish released.
void cPopupMaster::PaintScrolled(cCanvas* canvas)
{
    if (!canvas)
        return;
    i32 all[4] = {0, 0, rect[2], rect[3]};
    canvas->FillRect(all, background, frameColour);
    // Presses outside the menu reach it while it is open.
    if (!ended)
        CaptureMouse(true);
}

// ---- opening ----------------------------------------------------------------

void cPopupMaster::InitStyle(PopupStyle* style)
{
    if (!style)
        return;
    style->minWidth = 0;
    style->imageList = 0;
    style->preselectedId = -1;
    style->background = ThemeColour(kColourMenuBackground);
    style->text = ThemeColour(kColourMenuText);
    style->state2Fill = style->state2Text = kMenuDefaultColour;
    style->state3Fill = style->state3Text = kMenuDefaultColour;
    style->state1Fill = style->state1Text = kMenuDefaultColour;
    style->frame = ThemeColour(kColourMenuFrame);
    style->font = 0;
}

bool cPopupMaster::Measure(cChildElement* owner, const tMenuItems* items, cPictureList* imageList, i32 size[2],
                           cFontObject* font)
{
    if (!owner || !size)
        return false;
    if (!font)
        font = owner->GetDefaultFont();
    if (!font)
        return false;
    i32 width = 0, height = 0;
    if (items)
        for (tMenuItems::Node* n = items->First(); n; n = tMenuItems::Next(n)) {
            i32 h = 0, w = 0;
            if (!MeasureItem(owner, n->value, imageList, font, &h, &w))
                continue;
            height += RowHeight(n->value, h) + (n->value.separator ? kSeparatorHeight : 0);
            if (w > width)
                width = w;
        }
    // The 2 is for the frame's left and right pixels; the height leaves the frame out and PopupAt
    // adds it. Two rows measured at 16, one with a separator, give 23 + 23 + 3 = 49.
    size[0] = width + 2;
    size[1] = height;
    return true;
}

void cPopupMaster::FitToScreen(i32 x, i32 y, i32 w, i32 h, i32 sw, i32 sh, i32 out[3])
{
    if (sw > 0 && sh > 0) {
        // Summed in 64 bits, as x + w could overflow near the top of i32. On a screen 1024 wide, a
        // menu of 200 at x = 900 moves to 824; one wider than the screen starts at 0.
        if ((i64)x + w > sw)
            x = w > sw ? 0 : sw - w;
        if (x < 0)
            x = 0;
        if (y > sh)
            y = sh;
        if (y < 0)
            y = 0;
        // On a screen 768 high, a menu of 200 at y = 700 has 68 below and 700 above, so it opens
        // upward from 500. A menu of 600 at y = 300 has more room below and is cut to 468.
        if ((i64)y + h > sh) {
            // Upward, ending at the point, when there is more room above.
            if (y > sh - y) {
                if (h > y)
                    h = y;
                y -= h;
            } else {
                h = sh - y;
            }
        }
    }
    out[0] = x;
    out[1] = y;
    out[2] = h;
}

i32 cPopupMaster::PopupAt(cChildElement* owner, const tMenuItems* items, cPictureList* imageList, i32 x, i32 y,
                          i32 width, i32 height, i32 preselectedId, u32 background, u32 text, u32 frame,
                          cFontObject* font, u32 state2Fill, u32 state2Text, u32 state3Fill, u32 state3Text,
                          u32 state1Fill, u32 state1Text)
{
    if (!owner || !items || items->IsEmpty())
        return -1;
    cPopupMaster* menu = new (std::nothrow) cPopupMaster;
    if (!menu)
        return -1;
    menu->owner = owner;
    menu->items = items;
    menu->imageList = imageList;
    menu->font = font;
    // These three are resolved to theme colours here; the six state colours below keep the default
    // marker, which Init tests for.
    menu->background = background == kMenuDefaultColour ? ThemeColour(kColourMenuBackground) : background;
    menu->textColour = text == kMenuDefaultColour ? ThemeColour(kColourMenuText) : text;
    menu->frameColour = frame == kMenuDefaultColour ? ThemeColour(kColourMenuFrame) : frame;
    menu->state2Fill = state2Fill;
    menu->state2Text = state2Text;
    menu->state3Fill = state3Fill;
    menu->state3Text = state3Text;
    menu->state1Fill = state1Fill;
    menu->state1Text = state1Text;
    menu->preselectedId = preselectedId;
    // The window holds the frame too, and stays on the screen as a whole.
    i32 place[3] = {x, y, height + 2};
    i32 screen[2] = {0, 0};
    if (owner->GetScreenSize(screen))
        FitToScreen(x, y, width, height + 2, screen[0], screen[1], place);
    return owner->RunPopup(place[0], place[1], width, place[2], menu);
}

i32 cPopupMaster::MeasureAndPopup(cChildElement* owner, const tMenuItems* items, i32 x, i32 y, u32 minWidth,
                                  cPictureList* imageList, i32 preselectedId, u32 background, u32 text, u32 frame,
                                  cFontObject* font, u32 state2Fill, u32 state2Text, u32 state3Fill, u32 state3Text,
                                  u32 state1Fill, u32 state1Text)
{
    i32 size[2];
    if (!Measure(owner, items, imageList, size, font))
        return -1;
    i32 width = size[0];
    // A minimum above the i32 range would turn negative in the cast, so it is ignored. Measured 90
    // with a minimum of 120 gives 120.
    if (minWidth <= 0x7FFFFFFF && (i32)minWidth > width)
        width = (i32)minWidth;
    return PopupAt(owner, items, imageList, x, y, width, size[1], preselectedId, background, text, frame, font,
                   state2Fill, state2Text, state3Fill, state3Text, state1Fill, state1Text);
}

i32 cPopupMaster::Popup(cChildElement* owner, const tMenuItems* items, i32 x, i32 y, const PopupStyle* style)
{
    if (!style)
        return MeasureAndPopup(owner, items, x, y, 0, 0, -1, kMenuDefaultColour, kMenuDefaultColour, kMenuDefaultColour,
                               0, kMenuDefaultColour, kMenuDefaultColour, kMenuDefaultColour, kMenuDefaultColour,
                               kMenuDefaultColour, kMenuDefaultColour);
    return MeasureAndPopup(owner, items, x, y, style->minWidth, style->imageList, style->preselectedId,
                           style->background, style->text, style->frame, style->font, style->state2Fill,
                           style->state2Text, style->state3Fill, style->state3Text, style->state1Fill,
                           style->state1Text);
}
