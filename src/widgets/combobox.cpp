/*
 * Joins an edit field and a drop button into one control over a tree of items keyed by id. A click
 * on the button or an opening key leads to DropDown, which runs the popup and hands the picked id
 * to SetCurSel; that looks the item up, shows its text and posts the change. When the edit part is
 * read-only, left clicks are taken before the children see them, so the whole box opens the list.
 * Init must run before use, since it attaches and sets up the two child members.
 */
#include "combobox.h"

#include "gui/theme/theme.h"

namespace {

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

const u32 kKeyF4 = 0x1C1;
const i32 kDropButtonWidth = 19;
const i32 kButtonStyleFlat = 3;

} // namespace

cComboBoxChild::cComboBoxChild()
    : current(-1), imageList(0), items(kMenuItemsBudget), maxDropHeight(kComboDefaultDropHeight), armed(0)
{
}

// The edit and the button are members, destroyed before the base class's destructor runs, so they
// are detached here while they still exist.
cComboBoxChild::~cComboBoxChild()
{
    items.Clear();
    RemoveChild(&drop);
    RemoveChild(&edit);
}

bool cComboBoxChild::DefaultTabStop()
{
    return true;
}

void cComboBoxChild::Init()
{
    cChildElement::Init();
    current = -1;
    maxDropHeight = kComboDefaultDropHeight;
    armed = 0;
    imageList = 0;
    SetMinSize(20, 19);
    SetMaxSize(0x7FFFFFFF, 38);
    AddChild(&edit, 0, 0, -(kDropButtonWidth + 1), -1);
    edit.SetSelectableWhenReadOnly(false);
    edit.SetStateFrameColour(kEditStateDisabled, ThemeColour(21));
    AddChild(&drop, -(kDropButtonWidth + 1), 0, kDropButtonWidth, -1);
    drop.SetTabStop(false);
    drop.SetTransparent(true);
    // Only the normal slot is filled; the button's other states fall back to it.
    drop.GetStatePictures(0).SetBorrowed(ThemeImage(28));
    drop.SetButtonStyle(kButtonStyleFlat, false);
}

void cComboBoxChild::ShowText(const char* utf8)
{
    edit.SetText(utf8 ? utf8 : "", -1);
    edit.Invalidate(0);
}

// An id already in the tree has its text, data and image overwritten. When it is the current item
// the edit part is refreshed too, so the shown text follows the item.
bool cComboBoxChild::SetItem(i32 id, const char* utf8, u64 data, i32 imageId)
{
    if (id < 0)
        return false;
    sMenuItem* item = items.FindOrInsert(id);
    if (!item)
        return false;
    item->reserved = data;
    item->imageId = imageId;
    item->text.Assign(utf8 ? utf8 : "");
    if (id == current)
        ShowText(item->text.text);
    return true;
}

// The current id and the shown text stay as they are. If the current item was removed, the next Up
// or Down finds no node for it and clears the selection.
bool cComboBoxChild::RemoveItem(i32 id)
{
    return items.RemoveKey(id) != 0;
}

void cComboBoxChild::Clear()
{
    ShowText("");
    current = -1;
    items.Clear();
}

// The lookup comes before any change, so an unknown id leaves both text and selection alone. With
// notify the code is posted even when the id was current already.
bool cComboBoxChild::SetCurSel(i32 id, bool notify)
{
    if (id < 0) {
        ShowText("");
        current = -1;
    } else {
        sMenuItem* item = items.Find(id);
        if (!item)
            return false;
        ShowText(item->text.text);
        current = id;
    }
    if (notify)
        PostCode(kComboActionChanged);
    return true;
}

bool cComboBoxChild::SelectSingleItem(bool notify)
{
    tMenuItems::Node* first = items.First();
    // Exactly one item is required: an empty list and a first node with a successor both give
    // false.
    if (!first || tMenuItems::Next(first))
        return false;
    return SetCurSel(first->key, notify);
}

// Zero is returned for a missing id as well as for an item whose data is zero; HasItem tells them
// apart.
u64 cComboBoxChild::GetItemData(i32 id) const
{
    const sMenuItem* item = items.Find(id);
    return item ? item->reserved : 0;
}

const char* cComboBoxChild::GetItemText(i32 id) const
{
    const sMenuItem* item = items.Find(id);
    return item ? item->text.text : 0;
}

i32 cComboBoxChild::FindItemByData(u64 data) const
{
    for (tMenuItems::Node* n = items.First(); n; n = tMenuItems::Next(n))
        if (n->value.reserved == data)
            return n->key;
    return -1;
}

// The read-only flag set here is also what makes DispatchMouseButton treat the control as a
// selection box.
void cComboBoxChild::SetEditable(bool on)
{
    edit.SetCursorKind(on ? 1 : 0);
    edit.SetReadOnly(!on);
    edit.SetSelectAllOnFocus(on);
}

const char* cComboBoxChild::GetText()
{
    return edit.GetText();
}

void cComboBoxChild::CopyText(char* buf, i64 size)
{
    edit.CopyText(buf, size);
}

void cComboBoxChild::TakeFocus()
{
    edit.TakeFocus();
}

bool cComboBoxChild::GetDropSize(i32 size[2])
{
    i32 measured[2] = {0, 0};
    if (!cPopupMaster::Measure(this, &items, imageList, measured, GetDefaultFont()))
        return false;
    size[0] = rect[2];
    // The height is capped, not the width: a list measured 240 high with a maximum of 100 gives
    // 100, and one measured 60 keeps 60.
    size[1] = measured[1] < maxDropHeight ? measured[1] : maxDropHeight;
    return true;
}

void cComboBoxChild::DropDown()
{
    i32 size[2];
    if (items.IsEmpty() || !GetDropSize(size))
        return;
    i32 origin[2] = {0, 0};
    if (!GetScreenOrigin(origin))
        return;
    const u32 d = kMenuDefaultColour;
    // The popup's origin is the box's screen position moved down by the box's height. The call
    // returns the picked id, with -1 for no pick, so a dismissed menu leaves the selection and
    // text untouched.
    const i32 picked = cPopupMaster::PopupAt(this, &items, imageList, origin[0], origin[1] + rect[3], size[0], size[1],
                                             current, d, d, d, GetDefaultFont(), d, d, d, d, d, d);
    if (picked != -1)
        SetCurSel(picked, true);
}

bool cComboBoxChild::HandleAction(cChildElement* sender, cChildAction* action)
{
    if (action && sender == &drop && action->code == kActionMain) {
        DropDown();
        // The click gave the button the focus; typing goes on in the edit.
        edit.TakeFocus();
        return true;
    }
    if (action && sender == &edit && (action->code == kEditActionEnter || action->code == kEditActionEscape)) {
        PostCode(action->code == kEditActionEnter ? kComboActionChanged : kComboActionEscape);
        return true;
    }
    return cChildElement::HandleAction(sender, action);
}

// Both press and release are consumed in selection mode, so neither child part sees them. The
// armed flag is dropped on every such release, inside or outside, so a press dragged off the box
// cannot open the list later.
void cComboBoxChild::DispatchMouseButton(i32 x, i32 y, i32 button, bool down, bool ctrl, bool shift)
{
    // A selection box opens its list on a release inside it after a press.
    if (button == 1 && edit.IsReadOnly() && IsEnabled()) {
        if (down) {
            armed = 1;
            return;
        }
        const bool open = armed && ContainsPoint(x, y);
        armed = 0;
        if (open)
            DropDown();
        return;
    }
    cChildElement::DispatchMouseButton(x, y, button, down, ctrl, shift);
}

bool cComboBoxChild::DispatchKeyDown(u32 key, bool shift, bool ctrl, bool alt)
{
    if (IsEnabled() && !shift && !ctrl) {
        if (key == kKeyDown && alt) {
            DropDown();
            return true;
        }
        if ((key == kKeyDown || key == kKeyUp) && !alt) {
            // Without a current item the arrows do nothing, yet the key still counts as handled.
            if (current < 0)
                return true;
            tMenuItems::Node* n = items.FindNode(current);
            if (!n) {
                SetCurSel(-1, true);
                return true;
            }
            n = key == kKeyDown ? tMenuItems::Next(n) : tMenuItems::Prev(n);
            // At either end of the list there is no neighbour, so the selection stays and nothing
            // is posted.
            if (n)
                SetCurSel(n->key, true);
            return true;
        }
        if (key == kKeyF4 && !alt) {
            DropDown();
            return true;
        }
    }
    return cChildElement::DispatchKeyDown(key, shift, ctrl, alt);
}

bool cComboBoxChild::OnPaintBackground(cCanvas* canvas, const i32* r)
{
    // The transparent drop button sits inside the edit's frame.
    if (canvas && r && r[1] == 0 && r[3] == rect[3]) {
        // The box starts one pixel left of the button and is one wider, so its left frame line
        // falls outside the painted piece. For a width of 19 it runs from -1 with width 20,
        // leaving just the top, right and bottom lines visible.
        i32 box[4] = {-1, 0, r[2] + 1, r[3]};
        canvas->FillRect(box, edit.GetStateBkColour(kEditStateNormal), edit.GetStateFrameColour(kEditStateNormal));
        return true;
    }
    return cChildElement::OnPaintBackground(canvas, r);
}
