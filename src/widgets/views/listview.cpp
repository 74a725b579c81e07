// The list view's model: columns, rows, cells, display order, selection,
// check marks, appearance and the update bracket.
#include "listview.h"

#include "gui/theme/theme.h"
#include "gui/x/guithread.h"

#include <new>

namespace {

u32 ThemeColour(u32 index)
{
    // Without a current theme every colour comes out as 0, so callers need no check of their own.
    cUXTheme* theme = cUXTheme::Current();
    return theme ? theme->GetColour(index) : 0;
}

u64 RowKey(const sListRow* row)
{
    // The row's address serves as its key in orderOf, so a row must stay at one address for as
    // long as it has an entry there.
    return (u64)(uintptr_t)row;
}

enum : u32 { kMetricHeaderHeight = 23 };

} // namespace

// Needs neither a theme nor a window: the theme colours start at 0, and Init loads them once the
// element has its rectangle.
cListViewChild::cListViewChild()
    : columns(kListTreeBudget), order(kListTreeBudget), orderOf(kListOrderOfBudget), layout(kListTreeBudget),
      positions(kListTreeBudget), sortColumn(-1), rows(kListTreeBudget), imageLists{0, 0, 0}, rowBkColour(0),
      borderColour(0), textColour(0), activeSelBk(0), activeSelText(0), activeSelFrame(0), inactiveSelBk(0),
      inactiveSelText(0), inactiveSelFrame(0), progressFill(0xF0F0F0), progressFrame(0xC0C0C0), rowPadding(0),
      multiSelect(0), inUpdate(0), pendingRelayout(0), checkBoxes(0), customSelection(0), customSelFocused(0),
      customSelUnfocused(0), typeAhead{}, typeAheadCount(0), checkBoxPadding(0), textIndent(0), lastKeyTime(0),
      checkedImage(0), uncheckedImage(0), currentRow(0), relayoutQueued(0)
{
}

cListViewChild::~cListViewChild()
{
    cSafeCriticalSectionAccess hold(&itemLock);
    // order points into rows and orderOf is keyed by row addresses, so both are emptied before the
    // rows they refer to are destroyed.
    layout.Clear();
    positions.Clear();
    order.Clear();
    orderOf.Clear();
    rows.Clear();
    columns.Clear();
    currentRow = 0;
}

void cListViewChild::ClearColumns()
{
    columns.Clear();
}

void cListViewChild::ClearRows()
{
    layout.Clear();
    positions.Clear();
    order.Clear();
    orderOf.Clear();
    rows.Clear();
    // currentRow points into rows as well, and must not outlive them.
    currentRow = 0;
}

void cListViewChild::Init()
{
    cScrollableElement::Init();
    // One pixel is left free on each side of the header: a list 300 wide gets a header of 298
    // placed at 1, 1.
    const i32 w = rect[2] - 2;
    cUXTheme* theme = cUXTheme::Current();
    const i32 hh = theme ? (i32)theme->GetMetric(kMetricHeaderHeight, 0) : 0;
    AttachChild(&header, 1, 1, w, hh, 1);
    SetSubArea(&header, false, true);
    header.SetTotalWidth(w);
    SetScrollSteps(5, 1);
    SetContentHeight(hh);
    // A negative size is raised to 0 before the cast, since -1 as u32 would become a page of
    // 4294967295.
    SetPageSizes((u32)(rect[2] > 0 ? rect[2] : 0), (u32)(rect[3] > 0 ? rect[3] : 0));

    cSafeCriticalSectionAccess hold(&itemLock);
    sortColumn = -1;
    imageLists[0] = imageLists[1] = imageLists[2] = 0;
    rowBkColour = ThemeColour(14);
    borderColour = ThemeColour(21);
    textColour = ThemeColour(4);
    activeSelBk = ThemeColour(16);
    activeSelText = ThemeColour(9);
    activeSelFrame = ThemeColour(25);
    inactiveSelBk = ThemeColour(18);
    inactiveSelText = ThemeColour(4);
    inactiveSelFrame = ThemeColour(26);
    progressFill = 0xF0F0F0;
    progressFrame = 0xC0C0C0;
    rowPadding = 0;
    multiSelect = 0;
    inUpdate = pendingRelayout = 0;
    checkBoxes = 0;
    customSelection = 0;
    // Copied from the theme colours loaded above, so these two lines must come after them. Until
    // SetSelectionColours is called, custom selection colours look the same as the theme's active
    // and inactive ones.
    customSelFocused = activeSelBk;
    customSelUnfocused = inactiveSelBk;
    checkBoxPadding = 0;
    textIndent = 0;
    checkedImage = uncheckedImage = 0;
    ClearColumns();
    ClearRows();
    typeAheadCount = 0;
    lastKeyTime = 0;
}

// ---- helpers ---------------------------------------------------------------------

sListCell* cListViewChild::FirstCell(sListRow* row)
{
    if (!row)
        return 0;
    // The first cell is the one with the lowest column id the row has. It stands for the whole
    // row: the selected and ticked flags are read from it, and so is the row's id. A row without
    // cells gives null and counts as neither selected nor ticked.
    sListRow::tCells::Node* n = row->cells.First();
    return n ? &n->value : 0;
}

sListCell* cListViewChild::FindCell(i32 rowId, i32 columnId)
{
    sListRow* row = rows.Find(rowId);
    return row ? row->cells.Find(columnId) : 0;
}

i32 cListViewChild::IndexOf(sListRow* row)
{
    // -1 stands for a null row as well as for one that has no place in the display order.
    i32* index = row ? orderOf.Find(RowKey(row)) : 0;
    return index ? *index : -1;
}

sListCell* cListViewChild::FirstColumnCell(sListRow* row)
{
    // Unlike FirstCell this looks only in the list's first column, so a row with cells in later
    // columns alone gives null.
    tColumns::Node* c = columns.First();
    return row && c ? row->cells.Find(c->key) : 0;
}

bool cListViewChild::AppendToOrder(sListRow* row)
{
    tOrder::Node* last = order.Last();
    // One past the highest index in use: after indexes 0 to 4 the new row gets 5, and in an empty
    // order it gets 0.
    const i32 index = last ? last->key + 1 : 0;
    sListRow** slot = order.FindOrInsert(index);
    if (!slot)
        return false;
    *slot = row;
    i32* back = orderOf.FindOrInsert(RowKey(row));
    if (!back) {
        // order and orderOf must mirror each other, so the half already made is taken back when
        // the other half cannot be stored.
        order.RemoveKey(index);
        return false;
    }
    *back = index;
    return true;
}

void cListViewChild::RemoveFromOrder(sListRow* row)
{
    tOrderOf::Node* n = orderOf.FindNode(RowKey(row));
    if (!n)
        return;
    // The index is read from the orderOf node, so that node goes last. Later rows keep their
    // indexes: removing index 2 from 0 to 4 leaves 0, 1, 3 and 4.
    order.RemoveKey(n->value);
    orderOf.Remove(n);
}

void cListViewChild::Repaint()
{
    Invalidate(0);
}

// Takes one of three ways: inside an update bracket the request is only noted for EndUpdate, on
// the GUI thread the rows are laid out at once, and on another thread a single action is queued.
void cListViewChild::RequestRelayout(bool force)
{
    {
        cSafeCriticalSectionAccess hold(&itemLock);
        if (inUpdate) {
            // The force argument is not kept here; the one given to EndUpdate decides.
            pendingRelayout = 1;
            return;
        }
        if (!IsGuiThread()) {
            // Font objects have no lock: the GUI thread lays the rows out.
            if (relayoutQueued)
                return;
            // Set under the lock, so that several worker threads changing cells together queue one
            // action and not one each.
            relayoutQueued = 1;
        }
    }
    if (IsGuiThread()) {
        Relayout(force);
        return;
    }
    if (cListViewItemAction* a = new (std::nothrow) cListViewItemAction(kListActionRelayout, force ? 1 : 0))
        if (PostAction(a))
            return;
    // Reached when the action could not be made or posted. With the flag left set, later requests
    // from other threads would return early and wait for an action that never comes.
    cSafeCriticalSectionAccess hold(&itemLock);
    relayoutQueued = 0;
}

void cListViewChild::PostChange(i32 newId, i32 oldId, bool ctrl, bool shift)
{
    // When memory runs out the notification is dropped and the selection change itself still
    // stands.
    if (cListViewItemChangeAction* a = new (std::nothrow) cListViewItemChangeAction(newId, oldId, ctrl, shift))
        PostAction(a);
}

void cListViewChild::PostItem(u32 code, i32 id)
{
    cListViewItemAction* a = code == kListActionChecked ? new (std::nothrow) cListViewItemChecked(id)
                                                        : new (std::nothrow) cListViewItemAction(code, id);
    if (a)
        PostAction(a);
}

// ---- columns ---------------------------------------------------------------------

i32 cListViewChild::AddColumn(i32 id, const char* title, i32 width, i32 alignment)
{
    // The header goes first: if it refuses the column, the model is left without an entry for it.
    if (!header.AddColumn(id, title, width, alignment))
        return 0;
    RequestRelayout(false);
    cSafeCriticalSectionAccess hold(&itemLock);
    if (sListColumn* c = columns.FindOrInsert(id))
        c->alignment = (u32)alignment;
    return 1;
}

i32 cListViewChild::SetColumnWidth(i32 id, i32 width)
{
    // Widths live in the header's panes and not in the model, but the id has to be known to both.
    cButtonChild* pane = header.GetColumn(id);
    if (!pane || !columns.Find(id))
        return 0;
    header.SetPaneWidth(id, width);
    return 1;
}

i32 cListViewChild::SetColumnHidden(i32 id, bool hidden)
{
    sListColumn* c = columns.Find(id);
    if (!c)
        return 0;
    if ((c->hidden != 0) == hidden)
        return 1;
    {
        // The lock covers only the flag and is released before RequestRelayout, which may run the
        // whole layout on this thread.
        cSafeCriticalSectionAccess hold(&itemLock);
        c->hidden = hidden ? 1 : 0;
    }
    RequestRelayout(false);
    header.SetColumnHidden(id, hidden);
    return 1;
}

i32 cListViewChild::SetColumnFont(i32 id, cFontObject* font)
{
    sListColumn* c = columns.Find(id);
    if (!c)
        return 0;
    // Fonts are compared by pointer, so a font altered in place and passed again causes no
    // relayout.
    if (c->font == font)
        return 1;
    c->font = font;
    RequestRelayout(false);
    return 1;
}

i32 cListViewChild::SetColumnTextColour(i32 id, u32 colour, bool redraw)
{
    sListColumn* c = columns.Find(id);
    if (!c)
        return 0;
    if (c->textColour == colour)
        return 1;
    c->textColour = colour;
    if (redraw)
        Repaint();
    return 1;
}

i32 cListViewChild::SetColumnSortProvider(i32 id, cListViewSortProvider* provider)
{
    sListColumn* c = columns.Find(id);
    if (!c)
        return 0;
    // The column owns its sort provider, which must therefore come from new. Passing the same
    // pointer again must not delete it; passing null drops the old one.
    if (c->sortProvider != provider)
        delete c->sortProvider;
    c->sortProvider = provider;
    // Only the column the list is sorted by affects the row order, so for other columns the
    // provider is just stored.
    if (id == sortColumn)
        RequestRelayout(false);
    return 1;
}

i32 cListViewChild::SetColumnOrder(i32 id, bool ascending)
{
    sListColumn* c = columns.Find(id);
    if (!c)
        return 0;
    if ((c->ascending != 0) == ascending)
        return 1;
    c->ascending = ascending ? 1 : 0;
    if (id == sortColumn)
        RequestRelayout(false);
    return 1;
}

i32 cListViewChild::GetColumnOrder(i32 id, bool* ascending)
{
    sListColumn* c = columns.Find(id);
    if (!c)
        return 0;
    if (ascending)
        *ascending = c->ascending != 0;
    return 1;
}

i32 cListViewChild::SetColumnDefaultOrder(i32 id, bool ascending)
{
    sListColumn* c = columns.Find(id);
    if (!c)
        return 0;
    // Stored only: the column's present direction and the displayed order stay as they are.
    c->firstOrder = ascending ? 1 : 0;
    return 1;
}

// ---- rows and cells ----------------------------------------------------------------

i32 cListViewChild::SetCell(i32 rowId, i32 columnId, const char* str, i32 iconIndex, u64 userData)
{
    // Negative ids are refused because -1 is the answer for "no row" throughout the list.
    if (rowId < 0)
        return 0;
    bool changed = false;
    {
        cSafeCriticalSectionAccess hold(&itemLock);
        bool isNew = false;
        sListRow* row = rows.Find(rowId);
        if (!row) {
            // A row comes into being with its first cell and is placed at the end of the display
            // order.
            row = rows.FindOrInsert(rowId);
            if (!row)
                return 0;
            if (!AppendToOrder(row)) {
                // A row that is missing from the display order would never be reached by index, so
                // it is removed again and the call fails.
                rows.RemoveKey(rowId);
                return 0;
            }
            isNew = true;
        }
        sListCell* cell = row->cells.Find(columnId);
        if (!cell) {
            cell = row->cells.FindOrInsert(columnId);
            if (!cell)
                return 0;
            cell->rowId = rowId;
            isNew = true;
        }
        // 0 means "keep what is there", so this call cannot reset user data to 0.
        if (userData != 0)
            cell->userData = userData;
        // The index is compared after narrowing to 16 bits, as it is stored: 65535 equals a stored
        // -1 and counts as no change. A null str leaves the text alone in either branch.
        if ((i16)iconIndex != cell->iconIndex) {
            cell->iconIndex = (i16)iconIndex;
            if (str)
                cell->text.Assign(str);
            changed = true;
        } else if (str) {
            cell->text.Assign(str);
            changed = true;
        } else {
            // With no text and the same icon, only a newly made cell counts as a change. New user
            // data alone causes no relayout.
            changed = isNew;
        }
        // The kept height belonged to the old content and must not be used for the new.
        if (changed)
            cell->cachedHeight = 0;
    }
    if (changed)
        RequestRelayout(false);
    return 1;
}

void cListViewChild::OnCellChanged(sListCell* cell)
{
    // A null cell skips the height reset but still asks for a relayout.
    if (cell) {
        cSafeCriticalSectionAccess hold(&itemLock);
        cell->cachedHeight = 0;
    }
    RequestRelayout(false);
}

i32 cListViewChild::AddItem(i32 columnId, const char* str, i32 iconIndex, u64 userData)
{
    // Held from picking the id until the row exists, so two threads cannot pick the same one.
    // SetCell takes the lock again on this thread, so itemLock has to allow re-entry.
    cSafeCriticalSectionAccess hold(&itemLock);
    tRows::Node* last = rows.Last();
    // One past the highest id: with rows 0, 3 and 7 the new row is 8. Gaps are not filled, but
    // deleting row 7 makes 7 available again.
    const i32 id = last ? last->key + 1 : 0;
    if (id < 0)
        return -1;
    return SetCell(id, columnId, str, iconIndex, userData) ? id : -1;
}

i32 cListViewChild::DeleteItem(i32 rowId)
{
    {
        cSafeCriticalSectionAccess hold(&itemLock);
        sListRow* row = rows.Find(rowId);
        if (!row)
            return 0;
        // Has to run while the row still exists, because its address is the key. The same goes for
        // the currentRow test below; no change action is posted when the current row is deleted.
        RemoveFromOrder(row);
        if (currentRow == row)
            currentRow = 0;
        rows.RemoveKey(rowId);
        // The old layout names the row by id only; its entries stay until
        // the relayout, and lookups by id find nothing.
    }
    RequestRelayout(false);
    return 1;
}

i32 cListViewChild::DeleteAllItems()
{
    {
        cSafeCriticalSectionAccess hold(&itemLock);
        ClearRows();
    }
    RequestRelayout(false);
    return 1;
}

i32 cListViewChild::SetCellTextColour(i32 rowId, i32 columnId, u32 colour)
{
    cSafeCriticalSectionAccess hold(&itemLock);
    sListCell* c = FindCell(rowId, columnId);
    if (!c)
        return 0;
    // No repaint is requested here, so the caller has to see to it.
    c->textColour = colour;
    return 1;
}

i32 cListViewChild::SetCellIconIndex(i32 rowId, i32 columnId, i32 index)
{
    if (rowId < 0)
        return 0;
    sListCell* c;
    {
        cSafeCriticalSectionAccess hold(&itemLock);
        c = FindCell(rowId, columnId);
        if (!c)
            return 0;
        if (c->iconIndex == (i16)index)
            return 1;
        c->iconIndex = (i16)index;
    }
    OnCellChanged(c);
    return 1;
}

i32 cListViewChild::SetCellProgress(i32 rowId, i32 columnId, double percent)
{
    if (rowId < 0)
        return 0;
    cSafeCriticalSectionAccess hold(&itemLock);
    sListCell* c = FindCell(rowId, columnId);
    if (!c)
        return 0;
    // Maps 0 to 100 percent onto 0 to 255, with values outside the range held at the ends.
    if (percent <= 0.0)
        c->progress = 0;
    else if (percent >= 100.0)
        c->progress = 255;
    else {
        // Each step rounded to double, also on an FPU with wider registers.
        volatile double scaled = percent * 2.55;
        // Adding a half makes the cast round to nearest: 25 gives 63.75, then 64.25, stored as 64.
        // As 2.55 has no exact double, 50 lands just under 127.5 and is stored as 127.
        scaled = scaled + 0.5;
        c->progress = (u8)(i32)scaled;
    }
    return 1;
}

const char* cListViewChild::GetCellText(i32 rowId, i32 columnId)
{
    // Hands out the cell's own buffer and not a copy, so the pointer holds only until the text is
    // next assigned or the row goes. CopyCellText copies under the lock instead.
    sListCell* c = FindCell(rowId, columnId);
    return c ? c->text.Get() : 0;
}

u64 cListViewChild::GetCellData(i32 rowId, i32 columnId)
{
    cSafeCriticalSectionAccess hold(&itemLock);
    sListCell* c = FindCell(rowId, columnId);
    // 0 may mean a missing cell or one that has no user data.
    return c ? c->userData : 0;
}

i32 cListViewChild::GetCellIconIndex(i32 rowId, i32 columnId)
{
    cSafeCriticalSectionAccess hold(&itemLock);
    sListCell* c = FindCell(rowId, columnId);
    return c ? c->iconIndex : -1;
}

i32 cListViewChild::CopyCellText(i32 rowId, i32 columnId, _guardchar<char>& out, i32* iconIndex)
{
    cSafeCriticalSectionAccess hold(&itemLock);
    sListCell* c = FindCell(rowId, columnId);
    if (!c)
        return 0;
    // A cell without text empties out, so the caller does not keep the text of an earlier call.
    // When the cell is missing, out is left untouched.
    if (c->text.Get())
        out.Assign(c->text.Get());
    else
        out.Free();
    if (iconIndex)
        *iconIndex = c->iconIndex;
    return 1;
}

const char* cListViewChild::GetCellTextAt(i32 displayIndex, i32 columnId)
{
    sListRow** row = order.Find(displayIndex);
    sListCell* c = row ? (*row)->cells.Find(columnId) : 0;
    return c ? c->text.Get() : 0;
}

i32 cListViewChild::FindItemByData(i32 columnId, u64 value)
{
    cSafeCriticalSectionAccess hold(&itemLock);
    // Goes by row id and not by display order, so of several matches the lowest id wins.
    for (tRows::Node* n = rows.First(); n; n = tRows::Next(n)) {
        sListCell* c = n->value.cells.Find(columnId);
        if (c && c->userData == value)
            return n->key;
    }
    return -1;
}

i32 cListViewChild::GetItemCount()
{
    cSafeCriticalSectionAccess hold(&itemLock);
    tOrder::Node* last = order.Last();
    // Taken from the highest display index, so indexes 0 to 4 give 5.
    return last ? last->key + 1 : 0;
}

// ---- walking ---------------------------------------------------------------------

i32 cListViewChild::GetFirstItem()
{
    tRows::Node* n = rows.First();
    return n ? n->key : -1;
}

i32 cListViewChild::GetNextRowId(i32 rowId)
{
    // The walk goes by id and ends at an id that no longer exists. A caller that deletes rows
    // while walking must fetch the next id before deleting the present one.
    tRows::Node* n = rows.FindNode(rowId);
    n = n ? tRows::Next(n) : 0;
    return n ? n->key : -1;
}

namespace {

i32 IdOfOrderNode(cListViewChild::tOrder::Node* n)
{
    // Order entries hold only the row, so its id is read back from its first cell.
    sListCell* c = n ? cListViewChild::FirstCell(n->value) : 0;
    return c ? c->rowId : -1;
}

} // namespace

i32 cListViewChild::GetFirstInOrder()
{
    return IdOfOrderNode(order.First());
}

i32 cListViewChild::GetNextInOrder(i32 rowId)
{
    // Finds the row's display index through orderOf, then steps to the next entry in order, so
    // gaps in the indexes do no harm.
    i32 index = IndexOf(rows.Find(rowId));
    tOrder::Node* n = index < 0 ? 0 : order.FindNode(index);
    return IdOfOrderNode(n ? tOrder::Next(n) : 0);
}

// ---- selection ---------------------------------------------------------------------

bool cListViewChild::DeselectAllExcept(sListRow* keep)
{
    bool cleared = false;
    {
        cSafeCriticalSectionAccess hold(&itemLock);
        // Passing null for keep therefore leaves no current row. No change action is posted from
        // here.
        if (currentRow != keep)
            currentRow = 0;
        for (tRows::Node* n = rows.First(); n; n = tRows::Next(n)) {
            if (&n->value == keep)
                continue;
            // Clears the flag in every cell of the row, although selection is read from the first
            // one only. The kept row's flags are not touched, set or not.
            for (sListRow::tCells::Node* c = n->value.cells.First(); c; c = sListRow::tCells::Next(c))
                if (c->value.flags & kListCellSelected) {
                    c->value.flags &= (u8)~kListCellSelected;
                    cleared = true;
                }
        }
    }
    Repaint();
    return cleared;
}

void cListViewChild::SetCurrentRow(sListRow* row, sListRow* anchor, bool ctrl, bool shift, bool select)
{
    i32 top = 0, height = 0;
    bool scroll = false;
    {
        cSafeCriticalSectionAccess hold(&itemLock);
        // Runs before currentRow is replaced, as the action carries the old row's id too.
        // Selecting the current row again, or passing null, posts nothing.
        if (row && row != currentRow) {
            sListCell* old = FirstCell(currentRow);
            if (sListCell* first = FirstCell(row))
                PostChange(first->rowId, old ? old->rowId : -1, ctrl, shift);
        }
        currentRow = row;
        if (!multiSelect) {
            DeselectAllExcept(row);
        } else if (shift) {
            const i32 a = IndexOf(anchor), b = IndexOf(row);
            if (anchor && anchor != row && a >= 0 && b >= 0) {
                // The range works in both directions: anchor at 5 and row at 2 selects 2 to 5.
                // Rows selected outside the range stay selected.
                const i32 lo = a < b ? a : b, hi = a < b ? b : a;
                for (tOrder::Node* n = order.Ceiling(lo); n && n->key <= hi; n = tOrder::Next(n))
                    if (sListCell* c = FirstCell(n->value))
                        c->flags |= kListCellSelected;
            }
        } else if (!ctrl) {
            // A plain selection in multi-select mode replaces the old one; with ctrl the other
            // rows are left as they are.
            DeselectAllExcept(row);
        }
        sListCell* first = FirstCell(currentRow);
        if (select && first)
            first->flags |= kListCellSelected;
        if (first)
            if (i32* y = positions.Find(first->rowId)) {
                top = *y;
                height = first->cachedHeight;
                scroll = true;
            }
    }
    // Scrolling happens after the lock is released, from the copies in top and height.
    if (scroll) {
        const i32 r[4] = {0, top, 1, height};
        ScrollRectIntoView(r, false, false);
    }
    Repaint();
}

void cListViewChild::SetMultiSelect(bool on)
{
    if ((multiSelect != 0) == on)
        return;
    multiSelect = on ? 1 : 0;
    // Changing the mode in either direction clears the selection and the current row.
    DeselectAllExcept(0);
}

i32 cListViewChild::SelectItem(i32 rowId)
{
    sListRow* row = rows.Find(rowId);
    if (!row)
        return 0;
    SetCurrentRow(row, 0, false, false, true);
    return 1;
}

i32 cListViewChild::SelectItemAt(i32 displayIndex)
{
    sListRow** row = order.Find(displayIndex);
    if (!row)
        return 0;
    SetCurrentRow(*row, 0, false, false, true);
    return 1;
}

i32 cListViewChild::SetItemSelected(i32 rowId, bool select)
{
    {
        cSafeCriticalSectionAccess hold(&itemLock);
        sListRow* row = rows.Find(rowId);
        sListCell* first = FirstCell(row);
        if (!first)
            return 0;
        // Already in the wanted state: success, but the row is not made current.
        if (((first->flags & kListCellSelected) != 0) == select)
            return 1;
        sListCell* cur = FirstCell(currentRow);
        const i32 curId = cur ? cur->rowId : -1;
        if (select) {
            if (row != currentRow) {
                PostChange(rowId, curId, false, false);
                currentRow = row;
            }
            if (!multiSelect) {
                // Done in place because DeselectAllExcept would repaint even inside an update
                // bracket.
                for (tRows::Node* n = rows.First(); n; n = tRows::Next(n))
                    if (&n->value != row)
                        for (sListRow::tCells::Node* c = n->value.cells.First(); c; c = sListRow::tCells::Next(c))
                            c->value.flags &= (u8)~kListCellSelected;
            }
            first->flags |= kListCellSelected;
        } else {
            // The nearest other selected row, after this one first.
            tRows::Node* self = rows.FindNode(rowId);
            tRows::Node* other = 0;
            // Neighbours are sought by row id, not by display order. With 2, 5 and 9 selected,
            // deselecting 5 finds 9, and deselecting 9 finds 5.
            for (tRows::Node* n = tRows::Next(self); n && !other; n = tRows::Next(n))
                if (sListCell* c = FirstCell(&n->value))
                    if (c->flags & kListCellSelected)
                        other = n;
            for (tRows::Node* n = tRows::Prev(self); n && !other; n = tRows::Prev(n))
                if (sListCell* c = FirstCell(&n->value))
                    if (c->flags & kListCellSelected)
                        other = n;
            if (other && &other->value == currentRow) {
                first->flags &= (u8)~kListCellSelected;
            } else if (other) {
                PostChange(other->key, curId, false, false);
                currentRow = &other->value;
                first->flags &= (u8)~kListCellSelected;
            } else {
                // The last selected row: nothing is current any more, as
                // after a click below the rows.
                first->flags &= (u8)~kListCellSelected;
                if (currentRow) {
                    currentRow = 0;
                    PostChange(-1, curId, false, false);
                }
            }
        }
        if (inUpdate)
            return 1;
    }
    Repaint();
    return 1;
}

i32 cListViewChild::ClearSelection()
{
    DeselectAllExcept(0);
    return 1;
}

i32 cListViewChild::SelectAll()
{
    if (!multiSelect)
        return 0;
    tOrder::Node* first = order.First();
    tOrder::Node* last = order.Last();
    if (!first)
        return 1;
    // First row as the target, last as the anchor and shift set: the range covers the whole order,
    // and the first row becomes current and is scrolled to.
    SetCurrentRow(first->value, last->value, false, true, true);
    return 1;
}

i32 cListViewChild::GetFirstSelected()
{
    cSafeCriticalSectionAccess hold(&itemLock);
    // Answers with the current row and searches no flags. To walk the selected rows from the
    // start, call GetNextSelected with -1.
    sListCell* c = FirstCell(currentRow);
    return c ? c->rowId : -1;
}

i32 cListViewChild::GetNextSelected(i32 rowId)
{
    cSafeCriticalSectionAccess hold(&itemLock);
    // Ceiling allows rowId itself to be gone: with rows 1, 4 and 9, going on from 4 starts at the
    // first id of 5 or more, which is 9.
    tRows::Node* n = rowId < 0 ? rows.First() : rows.Ceiling(rowId + 1);
    for (; n; n = tRows::Next(n)) {
        sListCell* c = FirstCell(&n->value);
        if (c && (c->flags & kListCellSelected))
            return n->key;
    }
    return -1;
}

i32 cListViewChild::GetNextSelectedAt(i32 displayIndex, i32* rowId)
{
    cSafeCriticalSectionAccess hold(&itemLock);
    tOrder::Node* n = displayIndex < 0 ? order.First() : order.Ceiling(displayIndex + 1);
    for (; n; n = tOrder::Next(n)) {
        sListCell* c = FirstCell(n->value);
        if (c && (c->flags & kListCellSelected)) {
            // Written only on a hit; when the answer is -1 the caller's value stays as it was.
            if (rowId)
                *rowId = c->rowId;
            return n->key;
        }
    }
    return -1;
}

// ---- check boxes ---------------------------------------------------------------------

void cListViewChild::SetCheckBoxes(bool on)
{
    if ((checkBoxes != 0) == on)
        return;
    checkBoxes = on ? 1 : 0;
    Repaint();
}

i32 cListViewChild::SetItemChecked(i32 rowId, bool ticked, bool notify)
{
    {
        cSafeCriticalSectionAccess hold(&itemLock);
        sListCell* first = FirstCell(rows.Find(rowId));
        if (!first)
            return 0;
        // No change means no action, even with notify set.
        if (((first->flags & kListCellTicked) != 0) == ticked)
            return 1;
        if (ticked)
            first->flags |= kListCellTicked;
        else
            first->flags &= (u8)~kListCellTicked;
        if (notify)
            PostItem(kListActionChecked, first->rowId);
        if (inUpdate)
            return 1;
    }
    Repaint();
    return 1;
}

i32 cListViewChild::IsItemChecked(i32 rowId)
{
    cSafeCriticalSectionAccess hold(&itemLock);
    sListCell* first = FirstCell(rows.Find(rowId));
    return first && (first->flags & kListCellTicked) ? 1 : 0;
}

i32 cListViewChild::HasCheckedItems()
{
    cSafeCriticalSectionAccess hold(&itemLock);
    for (tRows::Node* n = rows.First(); n; n = tRows::Next(n)) {
        sListCell* c = FirstCell(&n->value);
        if (c && (c->flags & kListCellTicked))
            return 1;
    }
    return 0;
}

// ---- appearance ------------------------------------------------------------------------

void cListViewChild::SetImageLists(cPictureList* normal, cPictureList* second, cPictureList* selected)
{
    if (imageLists[0] == normal && imageLists[1] == second && imageLists[2] == selected)
        return;
    // Only the pointers are kept and the destructor does not delete the lists, so they must
    // outlive their use here.
    imageLists[0] = normal;
    imageLists[1] = second;
    imageLists[2] = selected;
    RequestRelayout(true);
}

void cListViewChild::SetRowPadding(i32 pixels)
{
    if (rowPadding == pixels)
        return;
    rowPadding = pixels;
    RequestRelayout(true);
}

void cListViewChild::SetTextIndent(i32 pixels, bool redraw)
{
    if (textIndent == pixels)
        return;
    // Changes no row height request: unlike the row padding, the indent asks for a repaint at
    // most.
    textIndent = pixels;
    if (redraw)
        Repaint();
}

i32 cListViewChild::ShowHeader(bool show)
{
    if (header.IsVisible() == show)
        return 1;
    if (show)
        header.Show(true);
    else
        header.Hide(true);
    RequestRelayout(false);
    return 1;
}

i32 cListViewChild::HeaderHeight()
{
    return header.IsVisible() ? header.GetHeight() : 0;
}

void cListViewChild::SetText(const char* utf8, i64 length, bool repaint)
{
    // The base is told not to repaint, so that the choice is made once, below.
    cScrollableElement::SetText(utf8, length, false);
    if (repaint)
        Repaint();
}

namespace {

bool Store(u32& field, u32 value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

void cListViewChild::SetBorderColour(u32 colour, bool redraw)
{
    // Store stands first so that the colour is kept even when redraw is false.
    if (Store(borderColour, colour) && redraw)
        Repaint();
}

void cListViewChild::EnableSelectionColours(bool on, bool redraw)
{
    // customSelection is a single byte and Store takes a u32 reference, so the comparison runs on
    // a widened copy that is written back.
    u32 v = customSelection;
    if (Store(v, on ? 1 : 0)) {
        customSelection = (u8)v;
        if (redraw)
            Repaint();
    }
}

void cListViewChild::SetSelectionColours(u32 focused, u32 unfocused, bool redraw)
{
    bool changed = Store(customSelFocused, focused);
    // Store stands left of the || so that the second colour is stored even when the first has
    // already changed.
    changed = Store(customSelUnfocused, unfocused) || changed;
    if (changed && redraw)
        Repaint();
}

// ---- update bracket -------------------------------------------------------------------------

void cListViewChild::BeginUpdate()
{
    cSafeCriticalSectionAccess hold(&itemLock);
    // Brackets do not nest: a second BeginUpdate does nothing, and the first EndUpdate closes the
    // bracket.
    if (inUpdate)
        return;
    inUpdate = 1;
    pendingRelayout = 0;
}

i32 cListViewChild::EndUpdate(bool force)
{
    bool run;
    {
        cSafeCriticalSectionAccess hold(&itemLock);
        if (!inUpdate)
            return 0;
        // Read before the flags are reset. The result is 0 both without an open bracket and when
        // no relayout was asked for inside it.
        run = pendingRelayout != 0;
        inUpdate = 0;
        pendingRelayout = 0;
    }
    if (!run)
        return 0;
    if (IsGuiThread()) {
        Relayout(force);
    } else {
        inUpdate = 0;
        // Off the GUI thread the layout is handed over as a queued action, so it may not have run
        // yet when this returns 1.
        RequestRelayout(force);
    }
    return 1;
}
