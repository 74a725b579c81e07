/*
 * Builds a scrollable tree from pairs of child elements, a row and a box for each item. Changes to
 * the item forest go through RelayoutOrHold, which either runs Relayout at once or, between
 * BeginUpdate and EndUpdate, only sets dirty. Relayout walks the forest, creates missing elements,
 * places the visible ones and hides the rest. rowMap and boxMap lead from an element's address
 * back to its item, so HandleAction can turn what a child reports into a notice about an item.
 * current is the selected item; marked is the one recoloured while the focus is elsewhere, with
 * its former colours in savedText and savedBk.
 */
#include "treeview.h"

#include "gui/theme/theme.h"
#include "widgets/button.h"

#include <new>
#include <stdint.h>

namespace {

// With no current theme every colour is 0, so callers need no check of their own.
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

u64 AddressKey(const void* p)
{
    return (u64)(uintptr_t)p;
}

// Theme pictures of the box states 1 to 4.
const u32 kBoxImages[5] = {0, 70, 71, 69, 68};
const u32 kHandCursor = 3;
const u32 kKeyPadPlus = 427;
const u32 kKeyPadMinus = 429;

typedef cTreeViewChild::cTreeViewItem tItem;

// The cast is unchecked: it holds because InsertItem and PrependItem take nothing but
// cTreeViewItem. Null stays null, which HandleKey relies on when there is no neighbour to move to.
tItem* AsItem(cTreeItem* t)
{
    return static_cast<tItem*>(t);
}

// The item after item in depth-first order below stop (null: the whole
// forest); with descend false the item's own descendants are skipped.
cTreeItem* NextInOrder(cTreeItem* item, cTreeItem* stop, bool descend)
{
    if (descend && item->firstChild)
        return item->firstChild;
    // Climbs until an ancestor has a next sibling. Reaching stop ends the walk before stop's own
    // siblings are looked at: with roots A and D and A's children B and C, a walk from B with stop
    // A gives B, C, then null, and never D.
    while (item && item != stop) {
        if (item->next)
            return item->next;
        item = item->parent;
    }
    return 0;
}

} // namespace

// ---- row and box --------------------------------------------------------------

cTreeItemElement::~cTreeItemElement() {}

// The row doesn't know whether its item is open; it only asks, and HandleAction decides. The two
// request codes have the same values, 9 and 10, as the view's context and toggle notices, so they
// mean a request only when the sender is a row.
void cTreeItemElement::OnChar(u16 unit, bool shift, bool ctrl, bool alt)
{
    if (unit == '+')
        PostCode(kTreeRowExpandKey);
    else if (unit == '-')
        PostCode(kTreeRowCollapseKey);
    else
        cSISelectableElement::OnChar(unit, shift, ctrl, alt);
}

// If one key press arrives both here and as a '+' in OnChar, the second request changes nothing,
// because HandleAction acts only on a collapsed item when asked to expand.
void cTreeItemElement::OnKey(u32 key, bool shift, bool ctrl, bool alt)
{
    if (key == kKeyPadPlus)
        PostCode(kTreeRowExpandKey);
    else if (key == kKeyPadMinus)
        PostCode(kTreeRowCollapseKey);
    else
        cSISelectableElement::OnKey(key, shift, ctrl, alt);
}

// Starting at kTreeBoxNone makes the first real state differ from the stored one, so SetState
// doesn't return early and loads the picture.
cTreeViewControlElement::cTreeViewControlElement() : state(kTreeBoxNone) {}

cTreeViewControlElement::~cTreeViewControlElement() {}

bool cTreeViewControlElement::DefaultFocusable()
{
    return false;
}

// A press on a leaf's box is dropped here, so HandleAction gets kActionMain only from boxes that
// show an expandable state.
void cTreeViewControlElement::OnMouseButton(i32, i32, i32 button, bool down)
{
    if (button == 1 && down && IsExpandable())
        PostCode(kActionMain);
}

void cTreeViewControlElement::SetState(u32 newState, bool repaint)
{
    // Relayout calls this for each box at each layout, so an unchanged state must cost nothing.
    // The upper bound keeps newState within the five entries of kBoxImages.
    if (newState == state || newState > kTreeBoxCollapsed)
        return;
    // Must be stored before the cursor is chosen, since IsExpandable reads it.
    state = newState;
    SetPicture(newState ? ThemeImage(kBoxImages[newState]) : 0, false);
    SetCursorKind(IsExpandable() ? kHandCursor : 0);
    if (repaint)
        Invalidate(0);
}

// The item owns both elements. The view detaches them with ReleaseElements before it deletes an
// item, so that neither its child list nor its maps keep their addresses.
cTreeViewChild::cTreeViewItem::~cTreeViewItem()
{
    text.Free();
    delete box;
    box = 0;
    delete row;
    row = 0;
}

// ---- the view -------------------------------------------------------------------

void (*cTreeViewChild::layoutObserver)(cTreeViewChild*) = 0;

// The colours stay 0 until Init reads them from the theme.
cTreeViewChild::cTreeViewChild()
    : rowMap(kAvlBudgetU64), boxMap(kAvlBudgetU64), indent(16), rowGap(0), itemMargin(0), boxWidth(16), pictures(0),
      viewBkColour(0), frameColour(0), current(0), autoContentWidth(1), hold(0), dirty(0), savedText(0), savedBk(0),
      inactiveText(0), inactiveBk(0), normalText(0), normalBk(0), marked(0), lastSerial(0)
{
}

cTreeViewChild::~cTreeViewChild()
{
    // Detaching comes first because it reads row and box from living items; DeleteAll then
    // destroys the items and their elements with them.
    ReleaseItemElements(GetFirstItem());
    current = marked = 0;
    items.DeleteAll();
    rowMap.Clear();
    boxMap.Clear();
}

bool cTreeViewChild::DefaultTabStop()
{
    return true;
}

bool cTreeViewChild::WantsArrowKeys()
{
    return true;
}

i32 cTreeViewChild::DefaultBorderWidth()
{
    return 1;
}

void cTreeViewChild::Init()
{
    cScrollableElement::Init();
    // Clearing hold first lets RemoveAllItems lay out the emptied view at once instead of only
    // setting dirty.
    hold = dirty = 0;
    RemoveAllItems();
    // RemoveAllItems returns early for an empty forest without touching the maps, so they are
    // cleared here in either case.
    rowMap.Clear();
    boxMap.Clear();
    // A negative size has to become 0 before the cast; -1 would otherwise turn into 4294967295.
    SetPageSizes((u32)(GetWidth() > 0 ? GetWidth() : 0), (u32)(GetHeight() > 0 ? GetHeight() : 0));
    indent = 16;
    rowGap = 0;
    itemMargin = 0;
    boxWidth = 16;
    pictures = 0;
    viewBkColour = ThemeColour(14);
    frameColour = ThemeColour(21);
    current = marked = 0;
    autoContentWidth = 1;
    savedText = savedBk = 0;
    // Normal and inactive text share theme colour 4, so an inactive selection differs from a
    // normal row by its background, 18 against 14.
    inactiveText = ThemeColour(4);
    inactiveBk = ThemeColour(18);
    normalText = ThemeColour(4);
    normalBk = ThemeColour(14);
}

void cTreeViewChild::OnResized()
{
    SetPageSizes((u32)(GetWidth() > 0 ? GetWidth() : 0), (u32)(GetHeight() > 0 ? GetHeight() : 0));
}

// Fills the ground and the frame only; rows and boxes are child elements and paint themselves.
void cTreeViewChild::PaintScrolled(cCanvas* canvas)
{
    if (!canvas)
        return;
    i32 r[4] = {0, 0, GetWidth(), GetHeight()};
    canvas->FillRect(r, viewBkColour, frameColour);
}

// ---- structure ------------------------------------------------------------------

void cTreeViewChild::RelayoutOrHold()
{
    // Holding turns many layouts into one: 1000 insertions between BeginUpdate and EndUpdate cause
    // a single walk over the forest instead of 1000.
    if (hold)
        dirty = 1;
    else
        Relayout();
}

bool cTreeViewChild::InsertItem(cTreeViewItem* parentItem, cTreeViewItem* item, cTreeViewItem* sibling)
{
    if (!item)
        return false;
    // Serials start at 1, so 0 marks an item that was never inserted. Init doesn't reset the
    // counter, which keeps notices from before an Init from matching later items.
    item->serial = ++lastSerial;
    items.InsertAfter(parentItem, item, sibling);
    RelayoutOrHold();
    return true;
}

bool cTreeViewChild::PrependItem(cTreeViewItem* parentItem, cTreeViewItem* item)
{
    if (!item)
        return false;
    item->serial = ++lastSerial;
    items.Prepend(parentItem, item);
    RelayoutOrHold();
    return true;
}

void cTreeViewChild::ReleaseElements(cTreeViewItem* item)
{
    // Relayout stores a row and a box together or neither, so testing the row covers both.
    if (!item->row)
        return;
    // The item keeps its two pointers: the map keys are computed from them below and its
    // destructor deletes through them. Call this only for items that are about to be deleted.
    RemoveChild(item->row);
    RemoveChild(item->box);
    rowMap.RemoveFrom(AddressKey(item->row));
    boxMap.RemoveFrom(AddressKey(item->box));
}

void cTreeViewChild::ReleaseItemElements(cTreeViewItem* first)
{
    if (!first)
        return;
    // The chain's items and everything below them, without recursion.
    cTreeItem* stop = first->parent;
    for (cTreeItem* t = first; t; t = NextInOrder(t, stop, true))
        ReleaseElements(AsItem(t));
}

bool cTreeViewChild::RemoveItem(cTreeViewItem* item)
{
    if (!item)
        return false;
    // Either pointer may lie in the subtree being removed, so both are dropped without a search.
    // The view is then without a current item even if the selection was elsewhere.
    current = marked = 0;
    // Starts at the first child, because passing item itself would also strip the elements of its
    // later siblings, which stay in the tree.
    ReleaseItemElements(GetFirstChild(item));
    ReleaseElements(item);
    items.Remove(item);
    RelayoutOrHold();
    return true;
}

// A null item means the whole forest. For a real item the result is true even if it had no
// children, while RemoveAllItems returns false when there was nothing to remove.
bool cTreeViewChild::RemoveChildItems(cTreeViewItem* item)
{
    if (!item)
        return RemoveAllItems();
    current = marked = 0;
    ReleaseItemElements(GetFirstChild(item));
    cTreeItem::DeleteChildren(&items, item);
    RelayoutOrHold();
    return true;
}

bool cTreeViewChild::RemoveAllItems()
{
    current = marked = 0;
    if (!items.first)
        return false;
    ReleaseItemElements(GetFirstItem());
    items.DeleteAll();
    rowMap.Clear();
    boxMap.Clear();
    RelayoutOrHold();
    return true;
}

// An override may answer true for an item whose children are not loaded yet. Relayout then gives
// it an expandable box, and OnItemExpanding is the chance to insert them.
bool cTreeViewChild::ItemHasChildren(cTreeViewItem* item)
{
    return item && item->firstChild;
}

void cTreeViewChild::OnItemExpanding(cTreeViewItem*) {}

void cTreeViewChild::OnItemElementsCreated(cTreeViewItem*, cTreeItemElement*) {}

// A null result, here or from CreateExpandBox, is tolerated: Relayout leaves the item without
// elements and tries again at the next layout.
cTreeItemElement* cTreeViewChild::CreateRowElement(cTreeViewItem*)
{
    return new (std::nothrow) cTreeItemElement;
}

cTreeViewControlElement* cTreeViewChild::CreateExpandBox(cTreeViewItem*)
{
    return new (std::nothrow) cTreeViewControlElement;
}

bool cTreeViewChild::ExpandItem(cTreeViewItem* item, bool notify)
{
    // An item has no row before its first layout, so it can't be expanded through here until then.
    if (!item || !item->row || !item->collapsed || !ItemHasChildren(item))
        return false;
    // Cleared before the hook runs, so that a layout caused by an insertion inside OnItemExpanding
    // already shows the new children.
    item->collapsed = 0;
    if (hold) {
        dirty = 1;
    } else {
        OnItemExpanding(item);
        Relayout();
    }
    if (notify)
        Post(kTreeItemToggled, item);
    return true;
}

bool cTreeViewChild::CollapseItem(cTreeViewItem* item, bool notify)
{
    if (!item || !item->row || item->collapsed || !ItemHasChildren(item))
        return false;
    item->collapsed = 1;
    RelayoutOrHold();
    if (notify)
        Post(kTreeItemToggled, item);
    return true;
}

bool cTreeViewChild::SelectItem(cTreeViewItem* item, bool takeFocus)
{
    if (!item || !item->row)
        return false;
    // Set before the row asks for the focus: if the row then reports a selection, HandleAction
    // finds it current already and posts no notice.
    current = item;
    if (takeFocus)
        item->row->TakeFocus();
    else
        ShowInactiveSelection(item);
    return true;
}

// If the current row is also the marked one, its saved colours can be forgotten, since the row
// gets new colours here.
void cTreeViewChild::ClearSelection(u32 textColour)
{
    if (current && current->row) {
        u32 fg = textColour == 0xFFFFFFFF ? normalText : textColour;
        current->row->SetNormalColours(fg, normalBk);
        current->row->SetColours(fg, normalBk, normalBk);
    }
    current = marked = 0;
}

// ---- queries ----------------------------------------------------------------------

cTreeViewChild::cTreeViewItem* cTreeViewChild::FindItemByDataFrom(cTreeViewItem* item, u64 value) const
{
    if (!item)
        return 0;
    // Stopping at the parent means that item's later siblings and their descendants are searched
    // too, but nothing before item. With duplicates the first in depth-first order wins. A search
    // for 0 also matches items whose userData was never set.
    cTreeItem* stop = item->parent;
    for (cTreeItem* t = item; t; t = NextInOrder(t, stop, true))
        if (AsItem(t)->userData == value)
            return AsItem(t);
    return 0;
}

// The order matters: notice->item is read through only after the walk has found it in the forest.
// If an item with serial 5 is deleted and a new one with serial 6 lands at its address, the
// serials differ and the notice is refused.
bool cTreeViewChild::HoldsItem(const cTreeItemAction* notice) const
{
    return notice && HoldsItem(notice->item) && notice->item->serial == notice->serial;
}

bool cTreeViewChild::HoldsItem(const void* item) const
{
    if (!item)
        return false;
    // The cast to the item type comes before the comparison, so both sides are addresses of the
    // same type of object. The cost grows with the number of items.
    for (cTreeItem* t = items.first; t; t = NextInOrder(t, 0, true))
        if ((const void*)AsItem(t) == item)
            return true;
    return false;
}

// Null for a null element or one that is no row of this view; HandleAction uses that to tell rows,
// boxes and other children apart.
cTreeViewChild::cTreeViewItem* cTreeViewChild::FindItemByRow(const cChildElement* element) const
{
    cTreeViewItem* const* v = element ? rowMap.Find(AddressKey(element)) : 0;
    return v ? *v : 0;
}

cTreeViewChild::cTreeViewItem* cTreeViewChild::FindItemByBox(const cChildElement* element) const
{
    cTreeViewItem* const* v = element ? boxMap.Find(AddressKey(element)) : 0;
    return v ? *v : 0;
}

// ---- settings ---------------------------------------------------------------------

#define KV_TREE_SETTER(Name, field, Type) \
    void cTreeViewChild::Name(Type v) \
    { \
        if (field == v) \
            return; \
        field = v; \
        RelayoutOrHold(); \
    }

// SetImages compares only the list's address. After a change inside the same list, call Refresh to
// have the pictures looked up again.
KV_TREE_SETTER(SetRowGap, rowGap, i32)
KV_TREE_SETTER(SetItemMargin, itemMargin, i32)
KV_TREE_SETTER(SetImages, pictures, cPictureList*)

#undef KV_TREE_SETTER

void cTreeViewChild::SetFrameColour(u32 c)
{
    // The frame colour moves nothing, so a repaint is enough.
    frameColour = c;
    Invalidate(0);
}

// hold is a flag and not a count: the first EndUpdate ends it, however many BeginUpdate calls came
// before, so pairs must not be nested.
void cTreeViewChild::BeginUpdate()
{
    hold = 1;
    dirty = 0;
}

void cTreeViewChild::EndUpdate()
{
    if (!hold)
        return;
    hold = 0;
    if (dirty)
        Relayout();
    dirty = 0;
}

// ---- layout -------------------------------------------------------------------------

void cTreeViewChild::Relayout()
{
    i32 y = 1;
    i32 widest = 0;
    i32 smallest = GetHeight();
    i32 depth = 0;
    // The depth from which rows are hidden (below a collapsed or hidden
    // item); -1 while they show.
    i32 hiddenFrom = -1;
    cTreeItem* t = items.first;
    // One pass in depth-first order without recursion: down to a first child, else on to the next
    // sibling, else up. depth follows each step and y grows only for rows that show.
    while (t) {
        cTreeViewItem* item = AsItem(t);
        if (!item->row) {
            cTreeItemElement* row = CreateRowElement(item);
            cTreeViewControlElement* box = row ? CreateExpandBox(item) : 0;
            // Both or neither: if the box can't be made the row is deleted again, since the rest
            // of the view takes a row to imply a box.
            if (row && box) {
                item->row = row;
                item->box = box;
                AttachChild(row, 0, 0, 1, 1, 0);
                row->SetArrowStop(true);
                row->SetDoubleBuffered(true);
                // If the map can't take the entry, the row still shows, but FindItemByRow won't
                // know it and its actions go to the base class.
                if (cTreeViewItem** v = rowMap.FindOrInsert(AddressKey(row)))
                    *v = item;
                AttachChild(box, 0, 0, 1, 1, 0);
                box->SetDoubleBuffered(true);
                if (cTreeViewItem** v = boxMap.FindOrInsert(AddressKey(box)))
                    *v = item;
                // Called once the elements are attached and mapped, so an override can already
                // look the item up by its row.
                OnItemElementsCreated(item, row);
            } else {
                delete row;
            }
        }
        const bool shown = hiddenFrom < 0;
        if (cTreeItemElement* row = item->row) {
            cTreeViewControlElement* box = item->box;
            // Texts are copied from the items at each layout, so a changed item->text shows after
            // the next one. The qualified call bypasses any override of SetText.
            row->cStaticElement::SetText(item->text.Get() ? item->text.Get() : "", kLabelAlignLeft, false);
            if (item->pictureIndex >= 0)
                row->SetPicture(pictures ? pictures->Find(item->pictureIndex) : 0, true);
            if (shown) {
                i32 size[2] = {0, 0};
                if (!row->GetPreferredSize(size))
                    size[0] = size[1] = 0;
                const i32 w = size[0] + itemMargin;
                const i32 h = size[1] + itemMargin;
                // With indent and boxWidth both 16, a row at depth 2 starts at 2 * 16 + 16 + 1 =
                // 49 and its box at 33, directly before it.
                const i32 x = depth * indent + boxWidth + 1;
                row->SetPosition(x, y, w, h);
                box->SetPosition(x - boxWidth, y, boxWidth, h);
                box->SetTextOffset(itemMargin / 2);
                // A preferred height of 18 with a margin of 2 and a gap of 3 takes y from 1 to 24
                // for the next row.
                y += h + rowGap;
                if (x + w > widest)
                    widest = x + w;
                if (h < smallest)
                    smallest = h;
                // The marked row keeps its inactive background. Any other visible row gets the
                // view's, including one whose mark RemoveItem has just dropped.
                if (item != marked)
                    row->SetNormalBkColour(viewBkColour);
                box->SetBkColour(viewBkColour);
                box->SetFrameColour(viewBkColour);
                if (item->textColour != 0xFFFFFFFF)
                    row->SetTextColour(item->textColour);
                row->Show(false);
                box->Show(false);
            } else {
                row->Hide(false);
                box->Hide(false);
            }
        }
        if (ItemHasChildren(item)) {
            if (t->firstChild) {
                // Only the outermost collapsed item sets this. If it is at depth 1, rows from
                // depth 2 on are hidden, and a collapsed item further down changes nothing.
                if (hiddenFrom < 0 && item->collapsed)
                    hiddenFrom = depth + 1;
                t = t->firstChild;
                ++depth;
                continue;
            }
            // ItemHasChildren said yes but no child exists yet: the box still has to be expandable
            // so that a press can ask for them.
            if (item->box)
                item->box->SetState(item->collapsed ? kTreeBoxCollapsed : kTreeBoxExpanded, true);
        } else if (item->box) {
            item->box->SetState(t->next ? kTreeBoxLeaf : kTreeBoxLastLeaf, true);
        }
        // On to the next sibling; each parent whose children are done gets
        // its box state on the way up.
        while (t && !t->next) {
            t = t->parent;
            --depth;
            if (!t)
                break;
            // The climb is back at the item that began the hiding: for one at depth 1, hiddenFrom
            // is 2 and depth is 1 again, so its next sibling shows.
            if (hiddenFrom == depth + 1)
                hiddenFrom = -1;
            cTreeViewItem* up = AsItem(t);
            if (up->box)
                up->box->SetState(up->collapsed ? kTreeBoxCollapsed : kTreeBoxExpanded, true);
        }
        if (t)
            t = t->next;
    }
    SetContentHeight(y);
    if (autoContentWidth)
        SetContentWidth(widest);
    // The second step is the height of the smallest visible row plus the gap, with a negative sum
    // cut to 0 before the cast. Without visible rows the view's height takes the row's place.
    SetScrollSteps(5, (u32)(smallest + rowGap > 0 ? smallest + rowGap : 0));
    Invalidate(0);
    if (layoutObserver)
        layoutObserver(this);
}

// ---- notices ------------------------------------------------------------------------

void cTreeViewChild::Post(u32 code, cTreeViewItem* item)
{
    // If memory runs out the notice is dropped. The action records the item's serial now, so a
    // receiver can use HoldsItem to find out whether the item is still there.
    if (cTreeItemAction* a = new (std::nothrow) cTreeItemAction(code, item))
        PostAction(a);
}

bool cTreeViewChild::HandleAction(cChildElement* sender, cChildAction* action)
{
    if (!action)
        return cScrollableElement::HandleAction(sender, action);
    if (cTreeViewItem* item = FindItemByRow(sender)) {
        switch (action->code) {
        case kActionContextRequest: {
            cCtxRequestAction* ctx = static_cast<cCtxRequestAction*>(action);
            // Turns a point relative to the row into one relative to the view: x 5 in a row placed
            // at 49, with the view scrolled by 20, becomes 34.
            i32 x = ctx->x + item->row->rect[0] - GetScrollX();
            i32 y = ctx->y + item->row->rect[1] - GetScrollY();
            if (cTreeItemCtxAction* a = new (std::nothrow) cTreeItemCtxAction(item, x, y))
                PostAction(a);
            return true;
        }
        case kSelectableActionSelect:
            // Selecting the current row again posts nothing, so kTreeItemCurrentChanged stands for
            // a real change.
            if (current && current->row == sender)
                return true;
            current = item;
            Post(kTreeItemCurrentChanged, item);
            return true;
        case kSelectableActionActivate:
            Post(kTreeItemActivated, item);
            return true;
        case kTreeRowExpandKey:
            if (item->collapsed) {
                item->collapsed = 0;
                OnItemExpanding(item);
                Relayout();
                Post(kTreeItemToggled, item);
            }
            return true;
        case kTreeRowCollapseKey:
            if (!item->collapsed) {
                item->collapsed = 1;
                Relayout();
                Post(kTreeItemToggled, item);
            }
            return true;
        default:
            break;
        }
        return cScrollableElement::HandleAction(sender, action);
    }
    if (cTreeViewItem* item = FindItemByBox(sender)) {
        if (action->code != kActionMain)
            return cScrollableElement::HandleAction(sender, action);
        // Runs before the child test because it may insert the first children. It may also delete
        // the item, so HoldsItem, which only compares the address, has to come first in the
        // condition below.
        OnItemExpanding(item);
        // The owner may have removed it while filling it.
        if (!HoldsItem(item) || !item->firstChild || !item->row)
            return true;
        item->collapsed = item->collapsed ? 0 : 1;
        item->row->Select(true);
        Relayout();
        Post(kTreeItemToggled, item);
        return true;
    }
    return cScrollableElement::HandleAction(sender, action);
}

// ---- keyboard and focus ---------------------------------------------------------------

void cTreeViewChild::SelectRow(cTreeViewItem* item)
{
    // current is not set here; HandleAction sets it when the row reports kSelectableActionSelect,
    // and posts the change notice then.
    if (item && item->row)
        item->row->Select(true);
}

bool cTreeViewChild::HandleKey(u32 key, bool ctrl)
{
    // Without a current item any handled key selects the first one; in an empty view it is
    // swallowed without effect.
    if (!current || !current->row) {
        SelectRow(GetFirstItem());
        return true;
    }
    cTreeViewItem* c = current;
    if (ctrl) {
        // With ctrl the move stays among siblings and skips their descendants; at either end
        // nothing happens.
        SelectRow(AsItem(key == kKeyUp ? c->prev : c->next));
        return true;
    }
    switch (key) {
    case kKeyLeft:
        SelectRow(GetParentItem(c));
        break;
    case kKeyUp:
        if (cTreeItem* p = c->prev) {
            // The row above is the deepest last descendant that shows under the previous sibling.
            // If that sibling is open and its last child R is open too, with last child S, the
            // walk ends at S.
            while (!AsItem(p)->collapsed && p->lastChild)
                p = p->lastChild;
            SelectRow(AsItem(p));
        } else {
            SelectRow(GetParentItem(c));
        }
        break;
    case kKeyRight:
        if (ItemHasChildren(c)) {
            // Expanding comes first, so that the hook can add children and the layout can create
            // the row selected next. An item already open is left as it is.
            ExpandItem(c, false);
            SelectRow(GetFirstChild(c));
        }
        break;
    case kKeyDown: {
        cTreeItem* n = 0;
        if (!c->collapsed && c->firstChild) {
            n = c->firstChild;
        } else {
            // From a closed or childless item the next row is the next sibling of the item or of
            // its nearest ancestor that has one. On the last row n stays null and the selection
            // doesn't move.
            for (cTreeItem* a = c; a && !n; a = a->parent)
                n = a->next;
        }
        SelectRow(AsItem(n));
        break;
    }
    default:
        break;
    }
    return true;
}

bool cTreeViewChild::DispatchKeyDown(u32 key, bool shift, bool ctrl, bool alt)
{
    const bool arrow = key == kKeyLeft || key == kKeyUp || key == kKeyRight || key == kKeyDown;
    if (arrow && !shift && !ctrl && !alt)
        return HandleKey(key, false);
    // Ctrl with left or right is not a tree key and goes to the base class, as does any arrow with
    // shift or alt.
    if ((key == kKeyUp || key == kKeyDown) && ctrl && !shift && !alt)
        return HandleKey(key, true);
    return cScrollableElement::DispatchKeyDown(key, shift, ctrl, alt);
}

void cTreeViewChild::OnGotFocus(u8, u8)
{
    if (current && current->row)
        SelectRow(current);
    else
        SelectRow(GetFirstItem());
}

void cTreeViewChild::Restore(cTreeViewItem* item)
{
    // The colours go back only while rowMap still leads from the row to this very item.
    if (item && item->row && FindItemByRow(item->row) == item)
        item->row->SetNormalColours(savedText, savedBk);
}

void cTreeViewChild::UpdateInactiveSelection(cTreeViewItem* item, bool lost)
{
    if (!item || !item->row)
        return;
    if (lost) {
        // Marking twice would save the inactive colours as the row's own, and Restore could never
        // bring the real ones back.
        if (marked)
            return;
        item->row->GetNormalColours(&savedText, &savedBk);
        item->row->SetNormalColours(inactiveText == 0xFFFFFFFF ? savedText : inactiveText,
                                    inactiveBk == 0xFFFFFFFF ? savedBk : inactiveBk);
        marked = item;
    } else if (marked) {
        Restore(marked);
        marked = 0;
    }
}

void cTreeViewChild::ShowInactiveSelection(cTreeViewItem* item)
{
    if (!item || !item->row || item == marked)
        return;
    // There is one pair of saved colours, so the old row must get them back before the new row's
    // overwrite them.
    if (marked)
        Restore(marked);
    item->row->GetNormalColours(&savedText, &savedBk);
    item->row->SetNormalColours(inactiveText == 0xFFFFFFFF ? savedText : inactiveText,
                                inactiveBk == 0xFFFFFFFF ? savedBk : inactiveBk);
    ScrollChildIntoView(item->row);
    marked = item;
}

void cTreeViewChild::KillFocus(u8 a, u8 b)
{
    cScrollableElement::KillFocus(a, b);
    // The row that stays selected without the focus takes the inactive colours; SetFocus and a
    // left click undo this.
    UpdateInactiveSelection(current, true);
}

void cTreeViewChild::SetFocus(cChildElement* target)
{
    cScrollableElement::SetFocus(target);
    UpdateInactiveSelection(current, false);
    if (current && current->row)
        ScrollChildIntoView(current->row);
}

void cTreeViewChild::DispatchLButtonDown(i32 x, i32 y, i32 n, u8 ctrl, u8 shift)
{
    // The base class handles the click first; the mark is taken off afterwards from the item in
    // marked, even if current has changed meanwhile.
    cScrollableElement::DispatchLButtonDown(x, y, n, ctrl, shift);
    UpdateInactiveSelection(current, false);
}
