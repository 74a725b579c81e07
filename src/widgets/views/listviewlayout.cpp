// The list view's row layout, painting, mouse and keyboard input and the
// actions of its column header.
#include "listview.h"

#include "widgets/focusmark.h"

#include "base/casemap.h"
#include "base/codepage.h"
#include "base/datetime.h"
#include "gui/theme/theme.h"
#include "gui/x/guithread.h"

namespace {

// Theme indexes: PaintCell looks up the two images the first time a box of that state is drawn,
// PaintScrolled reads the colour when it draws the placeholder.
enum : u32 {
    kImageChecked = 31,
    kImageUnchecked = 30,
    kColourPlaceholder = 5,
};

// The cut to 32 bits makes the tick wrap around; that does no harm because DispatchChar only uses
// the difference of two ticks.
u32 SystemTick()
{
    return (u32)TickMs();
}

u32 (*g_typeAheadClock)() = SystemTick;

// The scratch canvas every part of a paint is drawn on before it is
// copied; it grows to the widest part and the tallest row.
cCanvas* Scratch(cCanvas* target, cCanvas** scratch, i32 size[2], i32 w, i32 h)
{
    // A canvas that is already big enough is reused with its old content, so each user must fill
    // its own part before drawing.
    if (*scratch && size[0] >= w && size[1] >= h)
        return *scratch;
    // Each dimension grows on its own and never shrinks: a 100x20 canvas asked for 60x30 becomes
    // 100x30.
    const i32 nw = w > size[0] ? w : size[0], nh = h > size[1] ? h : size[1];
    delete *scratch;
    *scratch = target->CreateCompatibleOffscreen(nw, nh, -1, -1);
    // A failed creation records a size of 0, so the next part tries again instead of trusting
    // dimensions that no canvas has.
    size[0] = *scratch ? nw : 0;
    size[1] = *scratch ? nh : 0;
    return *scratch;
}

} // namespace

void cListViewChild::SetTypeAheadClock(u32 (*clock)())
{
    // The clock pointer is shared by all list views, so setting it changes the type-ahead timing
    // of each of them.
    g_typeAheadClock = clock ? clock : SystemTick;
}

// ---- layout ---------------------------------------------------------------------

void cListViewChild::LayoutRow(sListRow* row, i32& y, i32& smallest, bool force)
{
    i32 rowHeight = kListMinRowHeight;
    i32 found = -1;
    for (tColumns::Node* c = columns.First(); c; c = tColumns::Next(c)) {
        if (c->value.hidden)
            continue;
        sListCell* cell = row->cells.Find(c->key);
        if (!cell)
            continue;
        found = cell->rowId;
        i32 h = cell->cachedHeight;
        // 0 marks a cell not measured yet; a measured height is at least 4, so the two can't be
        // confused. Without force a cached height is kept, so whatever changes a text or icon has
        // to reset it or ask for a forced relayout.
        if (force || h == 0) {
            i32 t = 0;
            i32 size[2] = {0, 0};
            if (cell->text.Get() && MeasureText(cell->text.Get(), size, GetDefaultFont()))
                t = size[1];
            if (cell->iconIndex >= 0) {
                i32 tallest = 0;
                // All three picture lists are measured, not just the one in use, so the row keeps
                // its height when a selected cell switches to another picture.
                for (int i = 0; i < 3; ++i)
                    if (cPicture* p = imageLists[i] ? imageLists[i]->Find(cell->iconIndex) : 0)
                        if ((i32)p->GetHeight() > tallest)
                            tallest = (i32)p->GetHeight();
                if (tallest > t)
                    t = tallest;
            }
            // Text 14 high with an icon 16 high gives 16 + 4 = 20; with a rowPadding of 3 the row
            // becomes 23.
            h = t + 4;
            cell->cachedHeight = (i16)h;
        }
        if (h > rowHeight)
            rowHeight = h;
    }
    // A row without a cell in a visible column takes up space but gets no layout entry, so it
    // can't be painted, hit by the mouse or found by GetItemRect.
    if (found < 0) {
        y += kListMinRowHeight;
        return;
    }
    rowHeight += rowPadding;
    if (rowHeight < smallest)
        smallest = rowHeight;
    // The two maps are inverses: layout leads from content y to the row, positions from the row id
    // to its y.
    if (sListRowLayout* entry = layout.FindOrInsert(y)) {
        entry->rowId = found;
        entry->height = rowHeight;
        if (i32* pos = positions.FindOrInsert(found))
            *pos = y;
    }
    y += rowHeight;
}

// Rebuilds both layout maps from the display order and passes the new height to the scrolling
// base. With force, each visible cell is measured again; without it only those with no cached
// height.
void cListViewChild::Relayout(bool force)
{
    // Content y counts the header, so the first row's key is the header height, not 0.
    i32 y = HeaderHeight();
    // Starts at the control's own height, which stays the scroll step when no row is laid out; the
    // step is kept at 1 or more below.
    i32 smallest = rect[3];
    {
        cSafeCriticalSectionAccess hold(&itemLock);
        // Cleared before the bracket test, so that a request made after this point is queued anew
        // even if this one is only marked pending.
        relayoutQueued = 0;
        // A relayout that arrives inside an update bracket (a queued request,
        // the header's column sizes) waits for the bracket's end, so a worker's
        // half-filled list is never laid out or scrolled.
        if (inUpdate) {
            pendingRelayout = 1;
            return;
        }
        layout.Clear();
        positions.Clear();
        for (tOrder::Node* n = order.First(); n; n = tOrder::Next(n))
            LayoutRow(n->value, y, smallest, force);
        SetScrollSteps(5, (u32)(smallest > 0 ? smallest : 1));
        SetContentHeight(y);
    }
    Repaint();
}

// Floor gives the last entry that starts at or above y, which may also end above it. Callers
// therefore have to compare y with the entry's height themselves.
cListViewChild::tLayout::Node* cListViewChild::RowAt(i32 y, bool forPaint)
{
    tLayout::Node* n = layout.Floor(y);
    if (!n)
        return forPaint ? layout.First() : 0;
    return n;
}

bool cListViewChild::GetLocalRect(i32 r[4])
{
    if (!cScrollableElement::GetLocalRect(r))
        return false;
    const i32 hh = HeaderHeight();
    // The rectangle is x, y, width, height, so the top moves down and the height shrinks by the
    // same amount: 0, 0, 200, 100 with a header of 20 becomes 0, 20, 200, 80. The mouse tests rely
    // on this to keep header clicks away from the rows.
    r[1] += hh;
    r[3] -= hh;
    return true;
}

void cListViewChild::OnResized()
{
    i32 local[4];
    GetLocalRect(local);
    // The header gets its total first, because the content width is then read back from it.
    header.SetTotalWidth(local[2]);
    SetContentWidth(header.GetWidth());
    // The clamp matters because the sizes are unsigned: a control lower than its header would
    // otherwise turn a small negative height into a huge page.
    SetPageSizes((u32)(local[2] > 0 ? local[2] : 0), (u32)(local[3] > 0 ? local[3] : 0));
    cScrollableElement::OnResized();
}

i32 cListViewChild::GetItemRect(i32 rowId, i32* top, i32* bottom)
{
    cSafeCriticalSectionAccess hold(&itemLock);
    i32* y = positions.Find(rowId);
    sListRowLayout* entry = y ? layout.Find(*y) : 0;
    if (!entry)
        return 0;
    // Stored positions are content coordinates; taking off scrollY gives the place on screen at
    // the current scroll position. Either out pointer may be null.
    if (top)
        *top = *y - scrollY;
    if (bottom)
        *bottom = *y - scrollY + entry->height;
    return 1;
}

i32 cListViewChild::EnsureVisible(i32 rowId)
{
    i32 r[4] = {0, 0, 1, 0};
    {
        cSafeCriticalSectionAccess hold(&itemLock);
        i32* y = positions.Find(rowId);
        sListCell* first = FirstCell(rows.Find(rowId));
        if (!y || !first)
            return 0;
        r[1] = *y;
        r[3] = first->cachedHeight;
    }
    // The rectangle was copied under the lock, so the scrolling itself runs after the lock has
    // been released.
    return ScrollRectIntoView(r, false, false) ? 1 : 0;
}

// ---- painting --------------------------------------------------------------------

void cListViewChild::PaintCell(cCanvas* canvas, i32 columnId, sListColumn& column, sListCell& cell, i32 x, i32 rowTop,
                               i32 width, i32 height, bool first, bool prevSelected, bool& rowSelected,
                               cCanvas** scratch, i32 scratchSize[2])
{
    (void)columnId;
    u32 fg = textColour, bg = rowBkColour, frame = bg;
    const bool focused = HasFocus();
    // With customSelection a selected cell also colours the cells after it in the row, through
    // rowSelected; otherwise only cells carrying the flag themselves are highlighted.
    const bool selected = (cell.flags & kListCellSelected) || (rowSelected && customSelection);
    if (selected) {
        rowSelected = true;
        if (!customSelection) {
            fg = focused ? activeSelText : inactiveSelText;
            bg = focused ? activeSelBk : inactiveSelBk;
            frame = focused ? activeSelFrame : inactiveSelFrame;
        } else {
            fg = focused ? activeSelText : inactiveSelText;
            // An equal frame and background makes finish skip its lines, so custom colours give a
            // plain band without a frame.
            bg = frame = focused ? customSelFocused : customSelUnfocused;
        }
    }
    i32 w = width;
    bool framedBefore = false;
    // One part: drawn on the scratch canvas, framed, copied once.
    auto begin = [&](i32 pw) -> cCanvas* {
        cCanvas* s = Scratch(canvas, scratch, scratchSize, pw, height);
        if (!s)
            return 0;
        const i32 r[4] = {0, 0, pw, height};
        // Only the part takes ink (what reaches past it is never copied),
        // so that all it is drawn over is its own fill.
        const i32 whole[4] = {0, 0, s->GetWidth(), s->GetHeight()};
        // Excluding everything and then including the part replaces any clip left from the
        // previous part, which may have had another width.
        s->ExcludeClipRect(whole);
        s->IncludeClipRect(r);
        s->ApplyClip();
        s->FillRect(r, bg, bg);
        return s;
    };
    auto finish = [&](cCanvas* s, i32 pw, bool leftLine, bool textPart) {
        if (frame != bg) {
            s->SetPen(frame, 1);
            const i32 end = textPart ? pw - 1 : pw;
            // Below a selected row the top line is left out, since that row's bottom line already
            // separates the two; otherwise the border would be two pixels thick.
            if (!prevSelected) {
                const i32 a[2] = {0, 0}, b[2] = {end, 0};
                s->DrawLine(a, b);
            }
            const i32 c[2] = {0, height - 1}, d[2] = {end, height - 1};
            s->DrawLine(c, d);
            if (leftLine) {
                const i32 e[2] = {0, 0}, f[2] = {0, height - 1};
                s->DrawLine(e, f);
            }
            if (textPart) {
                const i32 g[2] = {pw - 1, 0}, h2[2] = {pw - 1, height - 1};
                s->DrawLine(g, h2);
            }
        }
        canvas->CopyFrom(x, rowTop, s, 0, 0, pw, height);
    };
    auto blank = [&](i32 bw) {
        if (bw <= 0)
            return;
        // The indent lies outside the frame, so it takes the selection colour only in custom mode,
        // where the whole band is coloured.
        const u32 colour = customSelection ? bg : rowBkColour;
        const i32 r[4] = {x, rowTop, bw, height};
        canvas->FillRect(r, colour, colour);
        x += bw;
        w -= bw;
    };

    blank(cell.indent);
    if (first && checkBoxes && w > 0) {
        // A reference to the member, so the picture fetched from the theme is kept for later cells
        // and paints. If there is none, the slot stays null, the box takes no width and the lookup
        // is repeated next time.
        cPicture*& slot = (cell.flags & kListCellTicked) ? checkedImage : uncheckedImage;
        if (!slot) {
            cUXTheme* theme = cUXTheme::Current();
            slot = theme ? theme->GetImage((cell.flags & kListCellTicked) ? kImageChecked : kImageUnchecked) : 0;
        }
        const i32 pw = checkBoxPadding + kListCheckBoxWidth;
        if (slot) {
            if (cCanvas* s = begin(pw)) {
                s->DrawPicture((pw - (i32)slot->GetWidth()) / 2, (height - (i32)slot->GetHeight()) / 2, slot, -1, -1);
                finish(s, pw, true, false);
            }
            framedBefore = true;
            x += pw;
            w -= pw;
        }
    }
    if (cell.iconIndex >= 0 && w > 0) {
        cPicture* pic = imageLists[0] ? imageLists[0]->Find(cell.iconIndex) : 0;
        // The selected picture needs the cell's own flag and falls back to the normal one when the
        // third list lacks that index.
        if ((cell.flags & kListCellSelected) && imageLists[2])
            if (cPicture* sel = imageLists[2]->Find(cell.iconIndex))
                pic = sel;
        if (pic) {
            // Two pixels on each side of the picture, cut to the room left: a 16 wide icon takes
            // 20 of 100 and leaves 80 for the gap and text.
            const i32 pw = (i32)pic->GetWidth() + 4 < w ? (i32)pic->GetWidth() + 4 : w;
            if (cCanvas* s = begin(pw)) {
                const i32 at[2] = {2, (height - (i32)pic->GetHeight()) / 2};
                s->DrawPictureBlended(at, pic, 0);
                finish(s, pw, !framedBefore, false);
            }
            framedBefore = true;
            x += pw;
            w -= pw;
            blank(cell.iconGap);
        }
    }
    if (w > 0) {
        if (cCanvas* s = begin(w)) {
            s->SetFont(column.font ? column.font : GetDefaultFont());
            if (cell.progress > 0) {
                // progress runs to 255 for a full bar: 128 in a width of 100 gives 12800 / 255 =
                // 50. Alignment 1 then starts the bar at 25, alignment 2 at 50, and others at 0.
                const i32 bar = (i32)cell.progress * w / 255;
                if (bar > 0) {
                    i32 size[2] = {0, 0};
                    s->MeasureTextUtf8("Wy", 2, size);
                    const i32 bh = size[1] + 2;
                    const i32 bx = column.alignment == 1 ? (w - bar) / 2 : column.alignment == 2 ? w - bar : 0;
                    const i32 r[4] = {bx, (height - bh) / 2, bar, bh};
                    s->FillRect(r, progressFill, progressFrame);
                }
            }
            if (cell.text.Get()) {
                // The cell's colour wins over the column's, and both win over the selection's text
                // colour, so a coloured cell keeps its colour when selected.
                u32 colour = cell.textColour != kListNoColour     ? cell.textColour
                             : column.textColour != kListNoColour ? column.textColour
                                                                  : fg;
                s->SetTextColours(colour, bg);
                s->DrawTextInRectUtf8(textIndent, 0, w - textIndent, height, (i32)column.alignment, true, 2, 0,
                                      cell.text.Get(), -1, 0, false);
            }
            finish(s, w, !framedBefore, true);
        }
    }
}

// Paints the row's visible columns, the splitter gap after each and the rest up to the right edge,
// so no old pixels remain. prevSelected comes in describing the row above and goes out describing
// this one, which requires rows to be painted from top to bottom.
void cListViewChild::PaintRow(cCanvas* canvas, tLayout::Node* entry, i32 rowTop, bool& prevSelected, i32 right,
                              cCanvas** scratch, i32 scratchSize[2])
{
    const i32 height = entry->value.height;
    sListRow* row = rows.Find(entry->value.rowId);
    i32 origin[2];
    GetOrigin(origin);
    i32 x = origin[0] + 1;
    bool rowSelected = false;
    bool first = true;
    const i32 bar = header.GetBarWidth();
    // Evaluated at each use, because rowSelected can turn true while the columns are walked: gaps
    // before the first selected cell keep the row colour, those after it take the custom one.
    auto empty = [&]() -> u32 {
        if (rowSelected && customSelection)
            return HasFocus() ? customSelFocused : customSelUnfocused;
        return rowBkColour;
    };
    for (tColumns::Node* c = columns.First(); c; c = tColumns::Next(c)) {
        if (c->value.hidden)
            continue;
        const i32 width = header.GetColumnWidth(c->key);
        const i32 xEnd = x + width;
        // Columns scrolled out on the left are skipped, except with customSelection: there,
        // painting a cell is what finds out that the row is selected, and the visible columns need
        // to know.
        if (width > 0 && (xEnd > 0 || customSelection)) {
            sListCell* cell = row ? row->cells.Find(c->key) : 0;
            if (cell) {
                PaintCell(canvas, c->key, c->value, *cell, x, rowTop, width, height, first, prevSelected, rowSelected,
                          scratch, scratchSize);
            } else {
                const u32 e = empty();
                const i32 r[4] = {x, rowTop, width, height};
                canvas->FillRect(r, e, e);
            }
            const u32 e = empty();
            const i32 g[4] = {xEnd, rowTop, bar, height};
            canvas->FillRect(g, e, e);
        }
        x = xEnd + bar;
        first = false;
    }
    if (x < right) {
        const u32 e = empty();
        const i32 r[4] = {x, rowTop, right - x, height};
        canvas->FillRect(r, e, e);
    }
    prevSelected = rowSelected;
}

// Paints in layers: rows, the empty area below them, the focus mark, the placeholder, and the
// border last so that nothing covers it. Rows are clipped to the inside of the border and below
// the header.
void cListViewChild::PaintScrolled(cCanvas* canvas)
{
    if (!canvas)
        return;
    const i32 W = rect[2], H = rect[3], right = W - 1, bottom = H - 1;
    i32 local[4];
    GetLocalRect(local);
    const i32 b = borderWidth;
    const i32 whole[4] = {0, 0, W, H};
    const i32 inner[4] = {local[0] + b, local[1] + b, local[2] - 2 * b, local[3] - 2 * b};
    canvas->ExcludeClipRect(whole);
    canvas->IncludeClipRect(inner);
    canvas->ApplyClip();

    // Held for the rest of the paint, because rows, cells and layout entries are used by pointer
    // and a worker could free them.
    cSafeCriticalSectionAccess hold(&itemLock);
    i32 origin[2];
    GetOrigin(origin);
    const i32 top = 1 - origin[1];
    // Stays 0 when no row is painted, which later makes the fill start at the top and lets the
    // placeholder show.
    i32 next = 0;
    tLayout::Node* entry = RowAt(top, true);
    // The keyboard's place: the current row, or the whole list without one.
    const bool focused = HasFocus();
    i32 markTop = -1, markHeight = 0;
    if (entry && top < entry->key + entry->value.height) {
        next = entry->key + origin[1] + 1;
        bool prevSelected = false;
        // One scratch canvas serves all rows of this paint and is freed after the loop.
        cCanvas* scratch = 0;
        i32 scratchSize[2] = {0, 0};
        while (entry && next < bottom) {
            PaintRow(canvas, entry, next, prevSelected, right, &scratch, scratchSize);
            if (focused && currentRow && rows.Find(entry->value.rowId) == currentRow) {
                markTop = next;
                markHeight = entry->value.height;
            }
            next += entry->value.height;
            entry = tLayout::Next(entry);
        }
        delete scratch;
    }
    if (next < bottom) {
        const i32 r[4] = {0, next, right, bottom - next};
        canvas->FillRect(r, rowBkColour, rowBkColour);
    }
    // A current row scrolled out of view gets no mark at all; the whole list is marked only when
    // there is no current row.
    if (focused && markTop >= 0)
        DrawFocusMark(canvas, inner[0], markTop, inner[2], markHeight);
    else if (focused && !currentRow)
        DrawFocusMark(canvas, inner[0], inner[1], inner[2], inner[3]);
    // Widens the clip to the whole control again, as the border lies outside the inner area.
    canvas->ExcludeClipRect(whole);
    canvas->IncludeClipRect(whole);
    canvas->ApplyClip();
    const char* placeholder = GetText();
    if (next == 0 && placeholder && placeholder[0]) {
        cUXTheme* theme = cUXTheme::Current();
        canvas->SetFont(GetDefaultFont());
        canvas->SetTextColours(theme ? theme->GetColour(kColourPlaceholder) : 0x808080, rowBkColour);
        canvas->DrawTextInRectUtf8(5, 10 + HeaderHeight(), W - 11, 20, 1, false, 0, 0, placeholder, -1, 0, false);
    }
    canvas->SetPen(borderColour, 1);
    const i32 p[5][2] = {{0, 0}, {right, 0}, {right, bottom}, {0, bottom}, {0, 0}};
    for (int i = 0; i < 4; ++i)
        canvas->DrawLine(p[i], p[i + 1]);
}

// ---- mouse ------------------------------------------------------------------------

bool cListViewChild::PointOverCheckBox(i32 x, sListCell* cell)
{
    if (!checkBoxes || !cell)
        return false;
    i32 origin[2];
    GetOrigin(origin);
    const i32 dx = x - origin[0] - cell->indent;
    // Both ends count, so the box is 14 pixels wide like kListCheckBoxWidth. With a padding of 4
    // and no indent it spans 2 to 15, which is where PaintCell centres a picture 14 wide in its
    // part of 18.
    return dx >= checkBoxPadding / 2 && dx <= checkBoxPadding / 2 + 13;
}

void cListViewChild::ToggleCheck(sListCell* cell)
{
    {
        // Callers here already hold the item lock, so it must allow the same thread to enter it
        // again.
        cSafeCriticalSectionAccess hold(&itemLock);
        cell->flags ^= kListCellTicked;
    }
    PostItem(kListActionChecked, cell->rowId);
    Repaint();
}

// After the base class has seen the event, a press of button 1 or 2 is turned into a check toggle,
// a row click or, for button 1 on empty space, a cleared selection. Releases and other buttons end
// with the base class.
void cListViewChild::DispatchMouseButton(i32 x, i32 y, i32 button, bool down, bool ctrl, bool shift)
{
    cScrollableElement::DispatchMouseButton(x, y, button, down, ctrl, shift);
    if (!down || (button != 1 && button != 2))
        return;
    i32 local[4];
    GetLocalRect(local);
    if (x < local[0] || y < local[1] || x > local[0] + local[2] || y > local[1] + local[3])
        return;
    cSafeCriticalSectionAccess hold(&itemLock);
    i32 origin[2];
    GetOrigin(origin);
    const i32 cy = y - origin[1];
    tLayout::Node* entry = RowAt(cy, false);
    // RowAt also answers the last row for a point far below it; this test turns that into a click
    // on empty space.
    if (entry && cy > entry->key + entry->value.height)
        entry = 0;
    if (entry) {
        sListRow* row = rows.Find(entry->value.rowId);
        // A row without a cell in the first column swallows the click: neither its selection nor
        // the current row changes.
        sListCell* cell = FirstColumnCell(row);
        if (cell) {
            if (button == 1 && PointOverCheckBox(x, cell))
                ToggleCheck(cell);
            else
                OnRowClick(row, cell, ctrl, shift, button);
        }
        return;
    }
    if (button == 1 && currentRow) {
        sListCell* cur = FirstCell(currentRow);
        const i32 oldId = cur ? cur->rowId : -1;
        DeselectAllExcept(0);
        PostChange(-1, oldId, ctrl, shift);
    }
}

// The clicked cell's flag decides. An unselected row goes to SetCurrentRow with the modifiers. On
// a selected one, button 1 with ctrl deselects it, a plain press keeps only this row, and shift or
// another button leaves the selection as it is, so several selected rows survive a press of button
// 2.
void cListViewChild::OnRowClick(sListRow* row, sListCell* cell, bool ctrl, bool shift, i32 button)
{
    if (!(cell->flags & kListCellSelected)) {
        SetCurrentRow(row, currentRow, ctrl, shift, true);
        return;
    }
    if (button != 1)
        return;
    if (ctrl) {
        {
            cSafeCriticalSectionAccess hold(&itemLock);
            cell->flags &= (u8)~kListCellSelected;
            // The row just deselected must not stay current, or the keyboard would go on from it
            // and the focus mark would remain there.
            if (currentRow == row)
                currentRow = 0;
        }
        PostChange(-1, -1, true, shift);
        Repaint();
    } else if (!shift) {
        const bool cleared = DeselectAllExcept(row);
        currentRow = row;
        // Clicking the only selected row again changes nothing, so no change is posted.
        if (cleared)
            PostChange(-1, -1, false, false);
    }
}

void cListViewChild::OnDoubleClick(i32 x, i32 y)
{
    i32 local[4];
    GetLocalRect(local);
    if (x < local[0] || y < local[1] || x > local[0] + local[2] || y > local[1] + local[3])
        return;
    cSafeCriticalSectionAccess hold(&itemLock);
    i32 origin[2];
    GetOrigin(origin);
    const i32 cy = y - origin[1];
    tLayout::Node* entry = RowAt(cy, false);
    if (entry && cy > entry->key + entry->value.height)
        entry = 0;
    if (entry) {
        sListCell* cell = FirstColumnCell(rows.Find(entry->value.rowId));
        // The check box is left out, so a double click on it does not activate the row.
        if (cell && !PointOverCheckBox(x, cell))
            PostItem(kListActionActivate, cell->rowId);
        return;
    }
    if (currentRow) {
        sListCell* cur = FirstCell(currentRow);
        const i32 oldId = cur ? cur->rowId : -1;
        DeselectAllExcept(0);
        PostChange(-1, oldId, false, false);
    }
}

// ---- keyboard -----------------------------------------------------------------------

sListRow* cListViewChild::PageTarget(bool forward)
{
    i32 local[4];
    GetLocalRect(local);
    i32 page = local[3];
    const i32 index = IndexOf(currentRow);
    tOrder::Node* n = order.FindNode(index);
    n = n ? (forward ? tOrder::Next(n) : tOrder::Prev(n)) : 0;
    for (; n; n = forward ? tOrder::Next(n) : tOrder::Prev(n)) {
        sListCell* c = FirstCell(n->value);
        if (!c)
            continue;
        page -= c->cachedHeight;
        if (c->cachedHeight >= page)
            return n->value;
    }
    tOrder::Node* end = forward ? order.Last() : order.First();
    return end ? end->value : 0;
}

// Handled keys answer true even when there is nothing to act on, such as arrows in an empty list,
// so they don't reach the base class. The lock is held throughout, keeping the row pointers valid
// until the selection is changed.
bool cListViewChild::DispatchKeyDown(u32 key, bool shift, bool ctrl, bool alt)
{
    if (!HasFocus())
        return cScrollableElement::DispatchKeyDown(key, shift, ctrl, alt);
    cSafeCriticalSectionAccess hold(&itemLock);
    tOrder::Node* firstNode = order.First();
    tOrder::Node* lastNode = order.Last();
    sListRow* firstRow = firstNode ? firstNode->value : 0;
    sListRow* lastRow = lastNode ? lastNode->value : 0;
    switch (key) {
    case 32:
        if (checkBoxes && currentRow)
            if (sListCell* c = FirstColumnCell(currentRow))
                ToggleCheck(c);
        return true;
    case 'A':
        if (ctrl)
            SelectAll();
        return true;
    case kKeyBackSpace:
        PostCode(kListActionBack);
        return true;
    case kKeyEscape:
        if (currentRow) {
            sListCell* cur = FirstCell(currentRow);
            const i32 oldId = cur ? cur->rowId : -1;
            DeselectAllExcept(0);
            PostChange(-1, oldId, ctrl, shift);
        }
        return true;
    case kKeyHome:
        if (firstRow)
            SetCurrentRow(firstRow, currentRow, false, shift, true);
        return true;
    case kKeyEnd:
        if (lastRow)
            SetCurrentRow(lastRow, currentRow, false, shift, true);
        return true;
    case kKeyUp:
    case kKeyDown: {
        sListRow* target = firstRow;
        if (currentRow) {
            tOrder::Node* n = order.FindNode(IndexOf(currentRow));
            tOrder::Node* m = n ? (key == kKeyUp ? tOrder::Prev(n) : tOrder::Next(n)) : 0;
            // At either end the target stays the current row; there is no wrap to the other end.
            target = m ? m->value : currentRow;
        }
        if (target)
            SetCurrentRow(target, currentRow, ctrl, shift, true);
        return true;
    }
    case kKeyPageUp:
    case kKeyPageDown: {
        sListRow* target = currentRow ? PageTarget(key == kKeyPageDown) : (key == kKeyPageDown ? lastRow : firstRow);
        if (target)
            SetCurrentRow(target, currentRow, false, shift, true);
        return true;
    }
    case kKeyEnter:
        if (sListCell* c = FirstCell(currentRow))
            PostItem(kListActionActivate, c->rowId);
        return true;
    case 450:
        PostCode(kListActionRefresh);
        return true;
    case kKeyDelete:
        PostCode(kListActionDelete);
        return true;
    default:
        return cScrollableElement::DispatchKeyDown(key, shift, ctrl, alt);
    }
}

// Type-ahead: collects the typed units and selects the next row in display order whose first
// cell's text begins with them, ignoring case. The search ends at the last row without wrapping.
// The character is passed to the base class whether or not a row matched.
bool cListViewChild::DispatchChar(u16 unit, bool shift, bool ctrl, bool alt)
{
    if (!HasFocus())
        return cScrollableElement::DispatchChar(unit, shift, ctrl, alt);
    const u32 now = g_typeAheadClock();
    // Unsigned subtraction survives the wrap of the tick: from 0xFFFFFF38 to 100 is 300 ms, still
    // within the 400.
    const bool fresh = now - lastKeyTime > kListTypeAheadMs;
    if (fresh) {
        typeAhead[0] = unit;
        typeAheadCount = 1;
    } else if (typeAheadCount <= (i32)kListTypeAheadUnits - 1) {
        typeAhead[typeAheadCount++] = unit;
    }
    sListRow* found = 0;
    {
        cSafeCriticalSectionAccess hold(&itemLock);
        const i32 start = currentRow ? IndexOf(currentRow) : 0;
        tOrder::Node* n = order.Ceiling(start < 0 ? 0 : start);
        // A fresh search starts after the current row, so the same letter typed again after a
        // pause moves to the next match. A continued one includes the current row, which may still
        // fit the longer prefix.
        if (n && fresh)
            n = tOrder::Next(n);
        for (; n && !found; n = tOrder::Next(n)) {
            sListCell* c = FirstCell(n->value);
            if (!c || !c->text.Get())
                continue;
            // Bounded: at most 11 units of the text, however long.
            wchar16 wide[kListTypeAheadUnits + 1] = {};
            const i64 got = Utf8ToWideBuf(c->text.Get(), -1, wide, kListTypeAheadUnits + 1);
            if (got < typeAheadCount)
                continue;
            bool match = true;
            for (i32 i = 0; i < typeAheadCount && match; ++i)
                match = ToLowerWChar(wide[i]) == ToLowerWChar(typeAhead[i]);
            if (match)
                found = n->value;
        }
    }
    if (found)
        SetCurrentRow(found, currentRow, false, false, true);
    // Taken at each key, so the pause is measured from the previous key and not from the start of
    // the word.
    lastKeyTime = now;
    return cScrollableElement::DispatchChar(unit, shift, ctrl, alt);
}

// ---- focus and actions ------------------------------------------------------------

void cListViewChild::OnGotFocus(u8 a, u8 b)
{
    cScrollableElement::OnGotFocus(a, b);
    // The selection colours and the focus mark depend on HasFocus, so they have to be redrawn when
    // it changes.
    Repaint();
}

void cListViewChild::OnLostFocus(u8 a, u8 b)
{
    cScrollableElement::OnLostFocus(a, b);
    Repaint();
}

bool cListViewChild::HandleAction(cChildElement* sender, cChildAction* action)
{
    if (sender == this && action->code == kListActionRelayout) {
        // The queued relayout request carries its force flag in the id field.
        Relayout(static_cast<cListViewItemAction*>(action)->id != 0);
        return true;
    }
    if (sender == &header) {
        if (action->code == kHeaderActionColumn) {
            const i32 id = static_cast<cHeaderChild::cColumnClickAction*>(action)->column;
            // A click on a column without a sort provider is consumed without sorting or posting
            // anything.
            sListColumn* c = columns.Find(id);
            if (!c || !c->sortProvider)
                return true;
            // A click on the sorted column flips its direction, 1 to 0 and back; another column
            // starts with its firstOrder, whatever direction it had before. This is set ahead of
            // the Sort call.
            c->ascending = id == sortColumn ? (c->ascending ? 0 : 1) : c->firstOrder;
            Sort(id);
            PostItem(kListActionSorted, id);
            return true;
        }
        if (action->code == kSplitterActionResize) {
            SetContentWidth(static_cast<cPaneSplitter::cResizeRequestAction*>(action)->size);
            i32 local[4];
            GetLocalRect(local);
            header.SetTotalWidth(local[2]);
            return true;
        }
        // No force is needed, because cached cell heights don't depend on column widths. Unlike
        // the two cases above, this one also goes on to the base class.
        if (action->code == kSplitterActionSizes)
            Relayout(false);
    }
    return cScrollableElement::HandleAction(sender, action);
}
