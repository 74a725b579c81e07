/*
 * Lays out equal cells in rows, scrolls them and keeps one selected index. UpdateLayout turns the
 * cell count and client width into columns, rows, column gap and content height, and GetCellRect,
 * HitTest, the keys and PaintScrolled work from these stored numbers. It must therefore run again
 * when the count changes; Init and OnResized call it here. A selection goes out as a posted
 * action, and HandleAction scrolls the cell into view when the grid's own action arrives. Cell
 * sizes and gaps come from virtual methods of the derived class, so Init asks for them and not the
 * constructor.
 */
#include "simplegrid.h"

#include "gui/theme/theme.h"

namespace {

u32 ThemeColour(u32 index)
{
    cUXTheme* theme = cUXTheme::Current();
    return theme ? theme->GetColour(index) : 0;
}

i32 Clamp32(i64 v)
{
    return v > 0x7FFFFFFF ? 0x7FFFFFFF : v < 0 ? 0 : (i32)v;
}

} // namespace

cSimpleGridChild::cSimpleGridChild()
    : columns(0), rows(0), cellCount(0), selectedIndex(-1), columnGap(0), rowGap(0), gridBkColour(0)
{
}

cSimpleGridChild::~cSimpleGridChild() {}

bool cSimpleGridChild::DefaultTabStop()
{
    return true;
}

bool cSimpleGridChild::WantsArrowKeys()
{
    return true;
}

bool cSimpleGridChild::QueryHorizontalMove(i32)
{
    return false;
}

void cSimpleGridChild::Init()
{
    cScrollableElement::Init();
    columns = rows = 0;
    selectedIndex = -1;
    rowGap = GetGap();
    columnGap = 0;
    cellCount = 0;
    const i32 h = GetCellHeight();
    SetScrollSteps((u32)Clamp32(rowGap), (u32)Clamp32((i64)h + rowGap));
    SetContentWidth(GetCellWidth());
    UpdateLayout(false);
    gridBkColour = ThemeColour(14);
}

void cSimpleGridChild::OnResized()
{
    cScrollableElement::OnResized();
    UpdateLayout(true);
}

void cSimpleGridChild::UpdateLayout(bool repaint)
{
    bool changed = false;
    i32 count = GetCellCount();
    if (count < 0)
        count = 0;
    if (count != cellCount) {
        // With another count an index may mean another cell, so the selection goes.
        selectedIndex = -1;
        cellCount = count;
        changed = true;
    }
    if (count == 0) {
        columns = rows = 0;
        if (changed && repaint)
            Invalidate(0);
        SetContentHeight(0);
        return;
    }
    i32 size[2] = {0, 0};
    GetClientSize(size);
    const i64 cw = size[0];
    const i64 w = GetCellWidth();
    // A cell and gap of no width leave no columns (and nothing to divide by).
    if (w > cw || w + rowGap <= 0 || w < 0) {
        columns = rows = 0;
        selectedIndex = -1;
        return;
    }
    // The division counts cells with a gap each, and the test can add one more column. With cells
    // of 50 and a gap of 10, a width of 55 gives n = 0, but 55 >= 1 * 50 makes it one column; a
    // width of 230 gives n = 3 and stays at 3.
    const i64 n = cw / (w + rowGap);
    const i32 c = Clamp32(cw >= (2 * n + 1) * w ? n + 1 : n);
    if (c != columns) {
        columns = c;
        changed = true;
    }
    if (columns == 0) {
        rows = 0;
        selectedIndex = -1;
        return;
    }
    i32 gap = 0;
    // The width left over is shared between the columns, up to the maximum. Three cells of 50 in
    // 230 leave 80, or 40 per gap; a maximum of 20 cuts that to 20. A single column has no gap,
    // which also avoids a division by 0.
    if (columns > 1) {
        const i64 spread = (cw - columns * w) / (columns - 1);
        const i64 most = GetMaxColumnGap();
        gap = Clamp32(most < spread ? most : spread);
    }
    if (gap != columnGap) {
        columnGap = gap;
        changed = true;
    }
    // Rounds up, so a partly filled last row counts: 10 cells in 3 columns give 12 / 3 = 4 rows.
    const i32 r = (i32)(((i64)count + columns - 1) / columns);
    if (r != rows) {
        rows = r;
        SetContentHeight(Clamp32(((i64)GetCellHeight() + rowGap) * r));
        if (repaint)
            Invalidate(0);
    } else if (repaint && changed) {
        Invalidate(0);
    }
}

bool cSimpleGridChild::GetCellRect(i32 index, i32 r[4])
{
    if (index < 0 || index >= cellCount || columns == 0)
        return false;
    const i64 w = GetCellWidth(), h = GetCellHeight();
    // Half a gap goes before the first column and row. With cells of 50 by 40, gaps of 20 and 10
    // and 3 columns, cell 4 is in column 1 of row 1, at 10 + 70 = 80 and 5 + 50 = 55.
    r[0] = Clamp32(columnGap / 2 + (i64)(index % columns) * (w + columnGap));
    r[1] = Clamp32(rowGap / 2 + (i64)(index / columns) * (h + rowGap));
    r[2] = (i32)w;
    r[3] = (i32)h;
    return true;
}

bool cSimpleGridChild::EnsureVisible(i32 index)
{
    i32 r[4];
    if (index < 0 || index >= cellCount || !GetCellRect(index, r))
        return false;
    ScrollRectIntoView(r, false, false);
    return true;
}

i32 cSimpleGridChild::HitTest(i32 x, i32 y)
{
    if (columns == 0)
        return -1;
    const i64 cx = (i64)x + scrollX, cy = (i64)y + scrollY;
    const i64 w = GetCellWidth(), h = GetCellHeight();
    const i64 pw = w + columnGap, ph = h + rowGap;
    if (cx < 0 || cy < 0 || pw <= 0 || ph <= 0)
        return -1;
    const i64 c = cx / pw;
    // Where the cell of this column starts, as in GetCellRect. With cells of 50 and a gap of 20, x
    // = 75 falls in column 1, which starts at 80, so the point lies in the gap and hits nothing.
    const i64 x0 = columnGap / 2 + c * pw;
    if (c >= columns || c >= cellCount || cx < x0 || cx >= x0 + w)
        return -1;
    const i64 r = cy / ph;
    const i64 y0 = rowGap / 2 + r * ph;
    if (cy < y0 || cy >= y0 + h)
        return -1;
    const i64 i = r * columns + c;
    return i < cellCount ? (i32)i : -1;
}

void cSimpleGridChild::Post(u32 code, i32 index)
{
    if (cCellAction* a = new (std::nothrow) cCellAction(code, index))
        PostAction(a);
}

void cSimpleGridChild::SetSelected(i32 index, bool notify)
{
    if (index < 0 || index >= cellCount || index == selectedIndex)
        return;
    selectedIndex = index;
    if (notify)
        Post(kGridActionSelect, index);
    else
        EnsureVisible(index);
    Invalidate(0);
}

void cSimpleGridChild::SelectByKey(i32 index)
{
    selectedIndex = index;
    Post(kGridActionSelect, index);
    Invalidate(0);
}

void cSimpleGridChild::OnMouseButton(i32 x, i32 y, i32 button, bool down)
{
    if (button != 1 || !down)
        return;
    const i32 i = HitTest(x, y);
    // A press between the cells gives -1, which clears the selection and is reported as well.
    if (i != selectedIndex) {
        selectedIndex = i;
        Post(kGridActionSelect, i);
        Invalidate(0);
    }
}

void cSimpleGridChild::OnDoubleClick(i32 x, i32 y)
{
    const i32 i = HitTest(x, y);
    if (i < 0)
        return;
    // The activation is posted without a selection report, even when the double click moves the
    // selection.
    Post(kGridActionActivate, i);
    if (i != selectedIndex) {
        selectedIndex = i;
        Invalidate(0);
    }
}

void cSimpleGridChild::OnKey(u32 key, bool shift, bool ctrl, bool alt)
{
    if (shift || ctrl || alt || columns == 0 || cellCount == 0)
        return;
    const i32 s = selectedIndex;
    switch (key) {
    case kKeyHome:
    case kKeyPageUp:
        if (s >= 1)
            SelectByKey(0);
        break;
    case kKeyEnd:
    case kKeyPageDown:
        if (s < 0 || s + 1 < cellCount)
            SelectByKey(cellCount - 1);
        break;
    case kKeyLeft:
        if (s < 0)
            break;
        // If moves may cross rows, just cell 0 stops here; if not, the first cell of a row does.
        if (QueryHorizontalMove((i32)kKeyLeft) ? s == 0 : s % columns == 0)
            break;
        SelectByKey(s - 1);
        break;
    case kKeyRight: {
        if (s < 0) {
            SelectByKey(0);
            break;
        }
        const i32 c = QueryHorizontalMove((i32)kKeyRight) ? 1 : s % columns + 1;
        if (c >= columns || s + 1 >= cellCount)
            break;
        SelectByKey(s + 1);
        break;
    }
    case kKeyUp:
        if (s >= columns)
            SelectByKey(s - columns);
        break;
    // The next row must have a cell right below: with 10 cells in 3 columns, Down moves from 6 to
    // 9 but stays at 7.
    case kKeyDown:
        if (s < 0)
            SelectByKey(0);
        else if ((i64)s + columns < cellCount)
            SelectByKey(s + columns);
        break;
    case 32:
    case kKeyEnter:
        if (s >= 0)
            Post(kGridActionActivate, s);
        break;
    default:
        break;
    }
}

bool cSimpleGridChild::HandleAction(cChildElement* sender, cChildAction* action)
{
    // The cast holds because Post sends the grid's own code 7 as a cCellAction.
    if (action && sender == this && action->code == kGridActionSelect) {
        const i32 i = static_cast<cCellAction*>(action)->index;
        i32 r[4];
        if (i >= 0 && GetCellRect(i, r))
            ScrollRectIntoView(r, false, false);
    }
    return cScrollableElement::HandleAction(sender, action);
}

void cSimpleGridChild::PaintScrolled(cCanvas* canvas)
{
    if (!canvas)
        return;
    i32 v[4] = {0, 0, rect[2], rect[3]};
    GetLocalRect(v);
    if (cellCount == 0 || columns == 0) {
        canvas->FillRect(v, gridBkColour, gridBkColour);
        return;
    }
    const i64 w = GetCellWidth(), h = GetCellHeight();
    const i64 ph = h + rowGap, pw = w + columnGap;
    if (ph <= 0 || pw <= 0 || w <= 0 || h <= 0) {
        canvas->FillRect(v, gridBkColour, gridBkColour);
        return;
    }
    i64 r0 = scrollY / ph;
    if (rowGap * r0 + h * (r0 + 1) <= scrollY)
        ++r0;
    const i64 y0 = rowGap / 2 - scrollY + r0 * ph;
    i64 c0 = scrollX / pw;
    if (columnGap * c0 + w * (c0 + 1) <= scrollX)
        ++c0;
    const i64 x0 = columnGap / 2 - scrollX + c0 * pw;
    const i64 i0 = r0 * columns + c0;
    // Walks the visible cells; visit answers false to stop.
    auto walk = [&](auto visit) {
        for (i64 i = i0, y = y0; i < cellCount && y < v[3]; i += columns, y += ph) {
            i64 x = x0;
            for (i64 k = 0, j = i; k < columns && j < cellCount && x < v[2]; ++k, ++j, x += pw) {
                if (!visit(j, x, y))
                    return;
            }
        }
    };
    // The background around the cells only.
    walk([&](i64, i64 x, i64 y) {
        i32 cell[4] = {(i32)x, (i32)y, (i32)w, (i32)h};
        // The cells are cut out of the clip before the fill, so their old pixels stay until the
        // new ones are copied over them and nothing flickers.
        canvas->ExcludeClipRect(cell);
        return true;
    });
    canvas->ApplyClip();
    canvas->FillRect(v, gridBkColour, gridBkColour);
    // The cells must be let back into the clip, or the copies below would not show.
    canvas->IncludeClipRect(v);
    canvas->ApplyClip();
    cCanvas* cell = 0;
    walk([&](i64 j, i64 x, i64 y) {
        // One offscreen canvas, made for the first visible cell, serves the whole walk. Nothing
        // clears it in between, so PaintCell has to cover the whole cell. If it cannot be made,
        // the walk stops.
        if (!cell)
            cell = canvas->CreateCompatibleOffscreen((i32)w, (i32)h, 0, 0);
        if (!cell)
            return false;
        PaintCell(cell, (i32)j, j == selectedIndex);
        canvas->CopyFrom((i32)x, (i32)y, cell, 0, 0, (i32)w, (i32)h);
        return true;
    });
    delete cell;
}
