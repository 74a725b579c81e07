// The list view: cells and rows, display order, the update bracket,
// selection and check marks, row layout, painting against a recording
// canvas, mouse and keys through the element tree, type-ahead, sorting
// and a worker thread filling the list while the GUI thread paints.
#include "recordcanvas.h"
#include "widgets/views/listview.h"
#include "widgettest.h"

#include "gui/theme/theme.h"
#include "gui/x/guithread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

u32 Theme(u32 i)
{
    return cUXTheme::Current()->GetColour(i);
}

// Records the list view's actions with their payloads.
class cActionLog : public cChildElement {
public:
    std::vector<std::string> seen;
    // The header's own notices bubble up too; only the list's are kept.
    const cChildElement* from = nullptr;
    bool HandleAction(cChildElement* sender, cChildAction* a) override
    {
        if (sender != from)
            return true;
        std::string s = "code=" + std::to_string(a->code);
        if (a->code == kListActionChange) {
            auto* c = static_cast<cListViewChild::cListViewItemChangeAction*>(a);
            s += " new=" + std::to_string(c->id) + " old=" + std::to_string(c->oldId) +
                 " ctrl=" + std::to_string(c->ctrl) + " shift=" + std::to_string(c->shift);
        } else if (a->code == kListActionActivate || a->code == kListActionChecked || a->code == kListActionSorted) {
            s += " id=" + std::to_string(static_cast<cListViewChild::cListViewItemAction*>(a)->id);
        }
        seen.push_back(s);
        return true;
    }
};

u32 g_now = 1000;
u32 FakeClock()
{
    return g_now;
}

// A list view 300 x 200 at (10, 10) of a host on a fake root.
struct sList {
    sFakeRoot r{400, 300};
    cActionLog host;
    cListViewChild list;
    explicit sList(int columns = 1)
    {
        RecordGuiThread();
        cListViewChild::SetTypeAheadClock(FakeClock);
        host.from = &list;
        r.root.AttachChild(&host, 0, 0, 400, 300, 0);
        host.AttachChild(&list, 10, 10, 300, 200, 0);
        for (int c = 1; c <= columns; ++c)
            list.AddColumn(c, ("col" + std::to_string(c)).c_str(), 100, 0);
    }
    ~sList() { cListViewChild::SetTypeAheadClock(nullptr); }
    std::vector<std::string> Pump()
    {
        host.seen.clear();
        r.Pump();
        return host.seen;
    }
    std::vector<i32> Order()
    {
        std::vector<i32> out;
        for (i32 id = list.GetFirstInOrder(); id >= 0; id = list.GetNextInOrder(id))
            out.push_back(id);
        return out;
    }
    // Root coordinates of a point inside row id (x from the list's left).
    bool RowPoint(i32 id, i32 x, i32 pt[2])
    {
        i32 top = 0, bottom = 0;
        if (!list.GetItemRect(id, &top, &bottom))
            return false;
        pt[0] = 10 + x;
        pt[1] = 10 + (top + bottom) / 2 + 1;
        return true;
    }
    void Click(i32 id, i32 x = 50, bool ctrl = false, bool shift = false, i32 button = 1)
    {
        i32 pt[2];
        ASSERT_TRUE(RowPoint(id, x, pt));
        r.root.DispatchMouseButton(pt[0], pt[1], button, true, ctrl, shift);
        r.root.DispatchMouseButton(pt[0], pt[1], button, false, ctrl, shift);
    }
    void Key(u32 key, bool shift = false, bool ctrl = false) { r.root.DispatchKeyDown(key, shift, ctrl, false); }
    void Focus() { r.root.SetFocus(&list); }
    std::vector<i32> Selected()
    {
        std::vector<i32> out;
        for (i32 id = list.GetNextSelected(-1); id >= 0; id = list.GetNextSelected(id))
            out.push_back(id);
        return out;
    }
};

} // namespace

TEST(ListView, SetCellKeepsWhatANullOrZeroLeaves)
{
    sList t;
    ASSERT_EQ(t.list.SetCell(3, 1, "three", -1, 77), 1);
    EXPECT_EQ(t.list.SetCell(-1, 1, "x", -1, 0), 0);
    // Zero never overwrites a user value, a null text keeps the text.
    EXPECT_EQ(t.list.SetCell(3, 1, nullptr, -1, 0), 1);
    EXPECT_STREQ(t.list.GetCellText(3, 1), "three");
    EXPECT_EQ(t.list.GetCellData(3, 1), 77u);
    // The same icon and no text: no relayout (the cached height stays).
    sListCell* cell = t.list.FindCell(3, 1);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->cachedHeight, 17);
    cell->cachedHeight = 99;
    t.list.SetCell(3, 1, nullptr, -1, 0);
    EXPECT_EQ(cell->cachedHeight, 99);
    // A new icon index changes it and lays out again.
    t.list.SetCell(3, 1, nullptr, 4, 0);
    EXPECT_EQ(t.list.GetCellIconIndex(3, 1), 4);
    EXPECT_EQ(cell->cachedHeight, 17);

    // A smaller new id is appended at the end of the display order.
    t.list.SetCell(1, 1, "one", -1, 0);
    EXPECT_EQ(t.list.GetFirstItem(), 1);
    EXPECT_EQ(t.list.GetFirstInOrder(), 3);
    EXPECT_EQ(t.list.AddItem(1, "four", -1, 0), 4);
    EXPECT_EQ(t.Order(), (std::vector<i32>{3, 1, 4}));

    // Deleting a middle row leaves a gap that the count still includes.
    EXPECT_EQ(t.list.DeleteItem(1), 1);
    EXPECT_EQ(t.list.DeleteItem(1), 0);
    EXPECT_EQ(t.list.GetItemCount(), 3);
    t.list.SetCell(9, 1, "nine", -1, 0);
    EXPECT_EQ(t.list.GetItemCount(), 4);
    EXPECT_STREQ(t.list.GetCellTextAt(3, 1), "nine");
    EXPECT_EQ(t.list.GetCellTextAt(1, 1), nullptr);
    EXPECT_EQ(t.list.FindItemByData(1, 77), 3);
    EXPECT_EQ(t.list.FindItemByData(1, 78), -1);

    _guardchar<char> copy;
    i32 icon = 0;
    EXPECT_EQ(t.list.CopyCellText(9, 1, copy, &icon), 1);
    EXPECT_STREQ(copy.Get(), "nine");
    EXPECT_EQ(icon, -1);
    EXPECT_EQ(t.list.CopyCellText(9, 2, copy, &icon), 0);

    // DeleteAllItems keeps the columns.
    t.list.DeleteAllItems();
    EXPECT_EQ(t.list.GetItemCount(), 0);
    EXPECT_EQ(t.list.GetFirstInOrder(), -1);
    EXPECT_NE(t.list.columns.Find(1), nullptr);
}

TEST(ListView, ProgressIsComputedInDoubleAndTruncated)
{
    sList t;
    t.list.SetCell(0, 1, "a", -1, 0);
    const struct {
        double percent;
        u8 stored;
    } cases[] = {{50, 127}, {10, 26}, {0.1, 0}, {99.9, 255}, {100, 255}, {150, 255}, {0, 0}, {-5, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(t.list.SetCellProgress(0, 1, c.percent), 1);
        EXPECT_EQ(t.list.FindCell(0, 1)->progress, c.stored) << c.percent;
    }
    EXPECT_EQ(t.list.SetCellProgress(0, 2, 50), 0);
    EXPECT_EQ(t.list.SetCellProgress(-1, 1, 50), 0);
}

TEST(ListView, UpdateBracketDefersAndDoesNotNest)
{
    sList t;
    t.list.BeginUpdate();
    t.list.BeginUpdate();
    t.list.SetCell(0, 1, "a", -1, 0);
    EXPECT_EQ(t.list.layout.First(), nullptr);
    EXPECT_EQ(t.list.EndUpdate(false), 1);
    EXPECT_NE(t.list.layout.First(), nullptr);
    EXPECT_EQ(t.list.EndUpdate(false), 0);

    // A bracket in which nothing asked for a relayout lays out nothing.
    t.list.BeginUpdate();
    t.list.layout.Clear();
    EXPECT_EQ(t.list.EndUpdate(true), 0);
    EXPECT_EQ(t.list.layout.First(), nullptr);
}

TEST(ListView, RowHeightsAndLayout)
{
    sList t(2);
    const i32 hh = t.list.HeaderHeight();
    t.list.SetCell(0, 1, "text", -1, 0);  // 13 + 4
    t.list.SetCell(1, 1, nullptr, -1, 0); // no text, no icon: 4, row 13
    t.list.SetCell(2, 2, "second", -1, 0);
    t.list.SetColumnHidden(2, true);
    i32 top, bottom;
    ASSERT_EQ(t.list.GetItemRect(0, &top, &bottom), 1);
    EXPECT_EQ(top, hh);
    EXPECT_EQ(bottom - top, 17);
    EXPECT_EQ(t.list.FindCell(1, 1)->cachedHeight, 4);
    ASSERT_EQ(t.list.GetItemRect(1, &top, &bottom), 1);
    EXPECT_EQ(bottom - top, 13);
    // A row whose cells lie in hidden columns takes 13 pixels, unlaid.
    EXPECT_EQ(t.list.GetItemRect(2, &top, &bottom), 0);
    EXPECT_EQ(t.list.GetContentHeight(), hh + 17 + 13 + 13);

    // Padding is added to every row; the column font changes nothing.
    t.list.SetRowPadding(3);
    ASSERT_EQ(t.list.GetItemRect(1, &top, &bottom), 1);
    EXPECT_EQ(bottom - top, 16);
    cFakeFont big;
    t.list.SetColumnFont(1, &big);
    ASSERT_EQ(t.list.GetItemRect(0, &top, &bottom), 1);
    EXPECT_EQ(bottom - top, 20);

    // An icon taller than the text raises the row.
    cPictureList icons;
    cPicture* p = new cPicture();
    ASSERT_TRUE(p->CreateFilled(0xFF0000FF, 16, 30));
    icons.SetOwned(5, p);
    t.list.SetImageLists(&icons, nullptr, nullptr);
    t.list.SetCellIconIndex(0, 1, 5);
    ASSERT_EQ(t.list.GetItemRect(0, &top, &bottom), 1);
    EXPECT_EQ(bottom - top, 34 + 3);
    t.list.SetImageLists(nullptr, nullptr, nullptr);
}

TEST(ListView, SelectionModesAndActions)
{
    sList t;
    for (i32 i = 0; i < 4; ++i)
        t.list.SetCell(i, 1, ("r" + std::to_string(i)).c_str(), -1, 0);
    // One-row mode: SelectAll does nothing.
    EXPECT_EQ(t.list.SelectAll(), 0);
    EXPECT_TRUE(t.Selected().empty());
    t.Pump();

    t.list.SetMultiSelect(true);
    EXPECT_EQ(t.list.SelectAll(), 1);
    EXPECT_EQ(t.Selected(), (std::vector<i32>{0, 1, 2, 3}));
    EXPECT_EQ(t.list.GetFirstSelected(), 0);
    EXPECT_EQ(t.Pump(), (std::vector<std::string>{"code=8 new=0 old=-1 ctrl=0 shift=1"}));
    i32 row = -1;
    EXPECT_EQ(t.list.GetNextSelectedAt(1, &row), 2);
    EXPECT_EQ(row, 2);

    // Deselecting hands the current row to the nearest selected one after it.
    EXPECT_EQ(t.list.SetItemSelected(0, false), 1);
    EXPECT_EQ(t.list.GetFirstSelected(), 1);
    EXPECT_EQ(t.Pump(), (std::vector<std::string>{"code=8 new=1 old=0 ctrl=0 shift=0"}));
    t.list.SetItemSelected(1, false);
    t.list.SetItemSelected(2, false);
    t.Pump();
    // The only selected row: no current row is left, and that is reported.
    EXPECT_EQ(t.list.SetItemSelected(3, false), 1);
    EXPECT_EQ(t.list.GetFirstSelected(), -1);
    EXPECT_TRUE(t.Selected().empty());
    EXPECT_EQ(t.Pump(), (std::vector<std::string>{"code=8 new=-1 old=3 ctrl=0 shift=0"}));

    // Switching the mode clears the selection.
    t.list.SelectItem(2);
    t.list.SetMultiSelect(false);
    EXPECT_TRUE(t.Selected().empty());
    EXPECT_EQ(t.list.SelectItemAt(7), 0);
    EXPECT_EQ(t.list.SelectItem(9), 0);
}

TEST(ListView, CheckMarksLiveInTheFirstCell)
{
    sList t(2);
    t.list.SetCell(0, 2, "only second", -1, 0);
    t.list.SetCell(1, 1, "first", -1, 0);
    EXPECT_EQ(t.list.SetItemChecked(0, true, true), 1);
    EXPECT_EQ(t.list.IsItemChecked(0), 1);
    EXPECT_TRUE(t.list.FindCell(0, 2)->flags & kListCellTicked);
    EXPECT_EQ(t.Pump(), (std::vector<std::string>{"code=11 id=0"}));
    // The same state posts nothing, even with notify.
    EXPECT_EQ(t.list.SetItemChecked(0, true, true), 1);
    EXPECT_TRUE(t.Pump().empty());
    EXPECT_EQ(t.list.HasCheckedItems(), 1);
    EXPECT_EQ(t.list.SetItemChecked(5, true, true), 0);

    // Space on a row without a cell in the first column does nothing.
    t.list.SetCheckBoxes(true);
    t.Focus();
    t.list.SelectItem(0);
    t.Pump();
    t.Key(' ');
    EXPECT_TRUE(t.Pump().empty());
    EXPECT_EQ(t.list.IsItemChecked(0), 1);
    // On a row that has one it toggles and reports.
    t.list.SelectItem(1);
    t.Pump();
    t.Key(' ');
    EXPECT_EQ(t.list.IsItemChecked(1), 1);
    EXPECT_EQ(t.Pump(), (std::vector<std::string>{"code=11 id=1"}));
}

TEST(ListView, MouseSelectsChecksAndClears)
{
    sList t;
    for (i32 i = 0; i < 5; ++i)
        t.list.SetCell(i, 1, ("r" + std::to_string(i)).c_str(), -1, 0);
    t.list.SetMultiSelect(true);
    t.Click(1);
    EXPECT_EQ(t.Pump(), (std::vector<std::string>{"code=8 new=1 old=-1 ctrl=0 shift=0"}));
    // Shift+click adds the range; the clicked row becomes current.
    t.Click(3, 50, false, true);
    EXPECT_EQ(t.Selected(), (std::vector<i32>{1, 2, 3}));
    EXPECT_EQ(t.Pump(), (std::vector<std::string>{"code=8 new=3 old=1 ctrl=0 shift=1"}));
    // Ctrl+click on a selected row deselects only it.
    t.Click(2, 50, true, false);
    EXPECT_EQ(t.Selected(), (std::vector<i32>{1, 3}));
    EXPECT_EQ(t.Pump(), (std::vector<std::string>{"code=8 new=-1 old=-1 ctrl=1 shift=0"}));
    // A plain click on a selected row drops the others.
    t.Click(3);
    EXPECT_EQ(t.Selected(), (std::vector<i32>{3}));
    EXPECT_EQ(t.Pump(), (std::vector<std::string>{"code=8 new=-1 old=-1 ctrl=0 shift=0"}));
    // Below the rows: the selection is cleared.
    t.r.root.DispatchMouseButton(60, 190, 1, true, false, false);
    t.r.root.DispatchMouseButton(60, 190, 1, false, false, false);
    EXPECT_TRUE(t.Selected().empty());
    EXPECT_EQ(t.Pump(), (std::vector<std::string>{"code=8 new=-1 old=3 ctrl=0 shift=0"}));

    // A click on the check box toggles it and selects nothing.
    t.list.SetCheckBoxes(true);
    g_now += 10000;
    t.Click(4, 1 + 5);
    EXPECT_EQ(t.list.IsItemChecked(4), 1);
    EXPECT_TRUE(t.Selected().empty());
    EXPECT_EQ(t.Pump(), (std::vector<std::string>{"code=11 id=4"}));
}

TEST(ListView, KeyTable)
{
    sList t;
    for (i32 i = 0; i < 30; ++i)
        t.list.SetCell(i, 1, ("r" + std::to_string(i)).c_str(), -1, 0);
    t.Focus();
    t.Pump();
    struct Case {
        u32 key;
        bool shift;
        i32 current; // -1: none
        i32 after;
        const char* posted; // first action, or ""
    } cases[] = {
        {kKeyDown, false, -1, 0, "code=8 new=0 old=-1 ctrl=0 shift=0"},
        {kKeyPageDown, false, -1, 29, "code=8 new=29 old=-1 ctrl=0 shift=0"},
        {kKeyPageUp, false, -1, 0, "code=8 new=0 old=-1 ctrl=0 shift=0"},
        {kKeyUp, false, 0, 0, ""},
        {kKeyDown, false, 29, 29, ""},
        {kKeyDown, false, 4, 5, "code=8 new=5 old=4 ctrl=0 shift=0"},
        {kKeyUp, false, 4, 3, "code=8 new=3 old=4 ctrl=0 shift=0"},
        {kKeyHome, false, 4, 0, "code=8 new=0 old=4 ctrl=0 shift=0"},
        {kKeyEnd, true, 4, 29, "code=8 new=29 old=4 ctrl=0 shift=1"},
        {kKeyEnter, false, 4, 4, "code=7 id=4"},
        {kKeyEscape, false, 4, -1, "code=8 new=-1 old=4 ctrl=0 shift=0"},
        {450, false, 4, 4, "code=9"},
        {kKeyBackSpace, false, 4, 4, "code=10"},
        {kKeyDelete, false, 4, 4, "code=13"},
        {kKeyEnter, false, -1, -1, ""},
    };
    for (const Case& c : cases) {
        t.list.ClearSelection();
        if (c.current >= 0)
            t.list.SelectItem(c.current);
        t.Pump();
        t.Key(c.key, c.shift);
        EXPECT_EQ(t.list.GetFirstSelected(), c.after) << c.key;
        std::vector<std::string> got = t.Pump();
        EXPECT_EQ(got.empty() ? std::string() : got[0], c.posted) << c.key;
    }
    // A page step moves by about the visible height of rows (17 each).
    t.list.SelectItem(0);
    t.Key(kKeyPageDown);
    i32 local[4];
    t.list.GetLocalRect(local);
    EXPECT_EQ(t.list.GetFirstSelected(), local[3] / 17);
    EXPECT_TRUE(t.list.WantsArrowKeys());
}

TEST(ListView, TypeAheadSearchesForwardWithoutWrapping)
{
    sList t;
    const char* names[] = {"apple", "banana", "avocado", "blueberry", "apricot", "cherry-with-a-very-long-name"};
    for (i32 i = 0; i < 6; ++i)
        t.list.SetCell(i, 1, names[i], -1, 0);
    t.Focus();
    auto type = [&](const char* s, u32 gap) {
        for (; *s; ++s) {
            g_now += gap;
            t.r.root.DispatchChar((u16)*s, false, false, false);
        }
    };
    // No current row: the first row is skipped by a new search.
    type("a", 1000);
    EXPECT_EQ(t.list.GetFirstSelected(), 2);
    // Within 400 ms the letters add up: "ap" from avocado finds apricot.
    type("p", 100);
    EXPECT_EQ(t.list.GetFirstSelected(), 4);
    // No wrap: nothing after apricot starts with "b".
    type("b", 1000);
    EXPECT_EQ(t.list.GetFirstSelected(), 4);
    // Case folds; more than ten units are dropped, a long text is safe.
    t.list.SelectItem(0);
    type("C", 1000);
    EXPECT_EQ(t.list.GetFirstSelected(), 5);
    t.list.SelectItem(0);
    type("cherry-with-a-very", 1000);
    EXPECT_EQ(t.list.GetFirstSelected(), 5);
    type("c", 1000);
    type("herry-with-a-very-long", 50);
    EXPECT_EQ(t.list.typeAheadCount, 10);
    EXPECT_EQ(t.list.GetFirstSelected(), 5);
}

TEST(ListView, PaintsRowsSelectionAndPlaceholder)
{
    sList t(2);
    const i32 hh = t.list.HeaderHeight();
    t.list.SetText("Nothing here", -1, false);
    {
        cRecordCanvas c(300, 200, 0x123456);
        t.list.PaintScrolled(&c);
        ASSERT_EQ(c.Calls("text ").size(), 1u);
        EXPECT_EQ(c.Calls("text ")[0].find("Nothing here") != std::string::npos, true);
        // Under the header, 10 down.
        EXPECT_NE(c.Calls("text ")[0].find(" " + std::to_string(10 + hh + 3) + " "), std::string::npos)
            << c.Calls("text ")[0];
        EXPECT_EQ(c.Pixel(0, 0), Theme(21));
    }
    for (i32 i = 0; i < 3; ++i) {
        t.list.SetCell(i, 1, "abc", -1, 0);
        t.list.SetCell(i, 2, "de", -1, 0);
    }
    t.list.SelectItem(1);
    t.list.SelectItem(1);
    cRecordCanvas c(300, 200, 0x123456);
    t.list.PaintScrolled(&c);
    // With rows the placeholder is not drawn.
    for (const std::string& l : c.Log())
        EXPECT_EQ(l.find("Nothing"), std::string::npos) << l;
    const i32 y1 = hh + 1 + 17; // the selected row's top
    // Unfocused theme selection: the first cell in its colours with a frame.
    EXPECT_EQ(c.Pixel(80, y1 + 8), Theme(18));
    EXPECT_EQ(c.Pixel(40, y1), Theme(26));
    EXPECT_EQ(c.Pixel(40, y1 + 16), Theme(26));
    EXPECT_EQ(c.Pixel(1, y1 + 8), Theme(26));
    // The second cell and the rows around stay in the row colour.
    EXPECT_EQ(c.Pixel(150, y1 + 8), Theme(14));
    EXPECT_EQ(c.Pixel(40, y1 - 8), Theme(14));
    // The empty area below the rows.
    EXPECT_EQ(c.Pixel(150, 190), Theme(14));
    // One scratch canvas for the whole paint.
    EXPECT_EQ(c.Calls("offscreen").size(), 1u);

    // Custom selection: the rest of the row takes the colour too.
    t.list.EnableSelectionColours(true, false);
    t.list.SetSelectionColours(0x0000FF, 0x00FF00, false);
    cRecordCanvas d(300, 200, 0x123456);
    t.list.PaintScrolled(&d);
    EXPECT_EQ(d.Pixel(150, y1 + 8), 0x00FF00u);
    EXPECT_EQ(d.Pixel(280, y1 + 8), 0x00FF00u);
    EXPECT_EQ(d.Pixel(150, y1 - 8), Theme(14));

    // Without offscreen canvases the cells are skipped, the rest painted.
    cRecordCanvas e(300, 200, 0x123456);
    e.failOffscreen = true;
    t.list.PaintScrolled(&e);
    EXPECT_EQ(e.Pixel(150, 190), Theme(14));
    EXPECT_EQ(e.Pixel(0, 0), Theme(21));
}

TEST(ListView, ProgressBarWidths)
{
    sList t;
    t.list.SetCell(0, 1, nullptr, -1, 0);
    const struct {
        double percent;
        i32 width;
    } cases[] = {{100, 100}, {50, 49}, {0.2, 0}};
    for (const auto& c : cases) {
        t.list.SetCellProgress(0, 1, c.percent);
        cRecordCanvas canvas(300, 200);
        t.list.PaintScrolled(&canvas);
        i32 w = 0;
        i32 count = 0;
        for (const std::string& l : canvas.Log())
            if (l.find("F0F0F0 C0C0C0") != std::string::npos) {
                int x, y, ww, hh;
                ASSERT_EQ(sscanf(l.c_str() + l.find("fill ") + 5, "%d %d %d %d", &x, &y, &ww, &hh), 4);
                w = ww;
                ++count;
            }
        EXPECT_EQ(count > 0 ? w : 0, c.width) << c.percent;
    }
}

namespace {

u64 KeyOfData(sListCell* cell)
{
    return cell->userData;
}

} // namespace

TEST(ListView, SortsByNameInByteOrderAndStably)
{
    sList t(2);
    t.list.SetColumnSortProvider(1, new cListViewNameSortProvider());
    const char* names[] = {"abcd", "Z", "a", nullptr, "abc", "", "A2", "A1"};
    for (i32 i = 0; i < 8; ++i) {
        if (names[i])
            t.list.SetCell(i, 1, names[i], -1, 0);
        else
            t.list.SetCell(i, 2, "no name", -1, 0);
    }
    // The cell whose text is present but empty: a row of its own key.
    ASSERT_EQ(t.list.Sort(1), 1);
    EXPECT_EQ(t.Order(), (std::vector<i32>{3, 5, 7, 6, 1, 2, 4, 0}));
    t.list.SetColumnOrder(1, false);
    ASSERT_EQ(t.list.Sort(1), 1);
    EXPECT_EQ(t.Order(), (std::vector<i32>{0, 4, 2, 1, 6, 7, 5, 3}));
    for (i32 i = 0; i < 8; ++i)
        EXPECT_NE(t.list.order.Find(i), nullptr) << i;
    EXPECT_EQ(t.list.Sort(2), 0);
    EXPECT_EQ(t.list.Sort(9), 0);
    t.list.ResetOrder();
    EXPECT_EQ(t.Order(), (std::vector<i32>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(ListView, EqualKeysKeepTheirOrderAndFlipReversesThem)
{
    sList t;
    auto* p = new cListViewU64PramSortProvider();
    p->SetKeyFunction(KeyOfData);
    t.list.SetColumnSortProvider(1, p);
    // Three equal keys in the order 0, 1, 2 and two others.
    const u64 keys[] = {5, 5, 9, 5, 1};
    for (i32 i = 0; i < 5; ++i)
        t.list.SetCell(i, 1, "x", -1, keys[i]);
    t.list.SelectItem(3);
    ASSERT_EQ(t.list.Sort(1), 1);
    EXPECT_EQ(t.Order(), (std::vector<i32>{4, 0, 1, 3, 2}));
    ASSERT_EQ(t.list.Sort(1), 1);
    EXPECT_EQ(t.Order(), (std::vector<i32>{4, 0, 1, 3, 2}));
    t.list.SetColumnOrder(1, false);
    ASSERT_EQ(t.list.Sort(1), 1);
    EXPECT_EQ(t.Order(), (std::vector<i32>{2, 3, 1, 0, 4}));
    // The selection survives; rows added later are appended.
    EXPECT_EQ(t.list.GetFirstSelected(), 3);
    t.list.SetCell(7, 1, "x", -1, 0);
    EXPECT_EQ(t.Order().back(), 7);
    // A provider without key function fails the sort, leaving the order.
    t.list.SetColumnSortProvider(1, new cListViewU64PramSortProvider());
    EXPECT_EQ(t.list.Sort(1), 0);
    EXPECT_EQ(t.Order(), (std::vector<i32>{2, 3, 1, 0, 4, 7}));
}

TEST(ListView, HeaderClicksSortAndFlip)
{
    sList t(3);
    t.list.SetColumnSortProvider(1, new cListViewNameSortProvider());
    auto* p = new cListViewU64PramSortProvider();
    p->SetKeyFunction(KeyOfData);
    t.list.SetColumnSortProvider(2, p);
    t.list.SetColumnSortProvider(3, new cListViewU64PramSortProvider());
    t.list.SetColumnDefaultOrder(2, false);
    const char* names[] = {"b", "c", "a"};
    for (i32 i = 0; i < 3; ++i) {
        t.list.SetCell(i, 1, names[i], -1, 0);
        t.list.SetCell(i, 2, "k", -1, (u64)(10 + i));
    }
    t.Pump();
    auto click = [&](i32 column) {
        cHeaderChild::cColumnClickAction a(column);
        EXPECT_TRUE(t.list.HandleAction(&t.list.header, &a));
        return t.Pump();
    };
    EXPECT_EQ(click(1), (std::vector<std::string>{"code=12 id=1"}));
    EXPECT_EQ(t.Order(), (std::vector<i32>{2, 0, 1}));
    click(1);
    EXPECT_EQ(t.Order(), (std::vector<i32>{1, 0, 2}));
    // Another column starts from its own first order (descending here).
    click(2);
    EXPECT_EQ(t.Order(), (std::vector<i32>{2, 1, 0}));
    // No key function: code 12 and the order unchanged.
    EXPECT_EQ(click(3), (std::vector<std::string>{"code=12 id=3"}));
    EXPECT_EQ(t.Order(), (std::vector<i32>{2, 1, 0}));
    // No provider: handled, nothing posted.
    t.list.AddColumn(4, "none", 50, 0);
    EXPECT_TRUE(click(4).empty());
    EXPECT_EQ(t.list.sortColumn, 2);
}

TEST(ListView, WorkerFillsInsideABracketWhileTheGuiThreadPaints)
{
    sList t(2);
    // Laid-out rows that the GUI thread paints and hits while the worker
    // replaces their texts, adds rows, empties the list and fills it again.
    for (i32 i = 0; i < 20; ++i)
        t.list.SetCell(i, 1, "first", -1, 0);
    t.Focus();
    t.list.BeginUpdate();
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (i32 round = 0; round < 2; ++round) {
            for (i32 i = 0; i < 1500; ++i) {
                t.list.SetCell(i, 1, ("row" + std::to_string(i + round)).c_str(), -1, (u64)i + 1);
                t.list.SetCell(i, 2, "b", -1, 0);
                t.list.SetItemChecked(i, i % 2 == 0, false);
                _guardchar<char> s;
                t.list.CopyCellText(i / 2, 1, s, nullptr);
            }
            if (round == 0)
                t.list.DeleteAllItems();
        }
        for (i32 i = 1500; i < 3000; ++i)
            t.list.SetCell(i, 1, "more", -1, 0);
        done = true;
    });
    while (!done) {
        cRecordCanvas c(300, 200);
        t.list.PaintScrolled(&c);
        t.r.root.DispatchMouseButton(60, 50, 1, true, false, false);
        t.r.root.DispatchMouseButton(60, 50, 1, false, false, false);
        t.r.root.DispatchKeyDown(kKeyDown, false, false, false);
    }
    worker.join();
    EXPECT_EQ(t.list.EndUpdate(true), 1);
    i32 top, bottom;
    EXPECT_EQ(t.list.GetItemRect(2999, &top, &bottom), 1);

    // Outside a bracket the worker asks the GUI thread for the relayout.
    std::thread late([&] { t.list.SetCell(5000, 1, "late", -1, 0); });
    late.join();
    EXPECT_EQ(t.list.GetItemRect(5000, &top, &bottom), 0);
    t.r.Pump();
    EXPECT_EQ(t.list.GetItemRect(5000, &top, &bottom), 1);
}

TEST(ListView, DoubleAndRightClicks)
{
    sList t(2);
    cChildElement::SetClickClock(FakeClock);
    for (i32 i = 0; i < 3; ++i)
        t.list.SetCell(i, 1, "row", -1, 0);
    // Row 3's only cell lies in a hidden column: it cannot be hit.
    t.list.SetCell(3, 2, "hidden", -1, 0);
    t.list.SetColumnHidden(2, true);
    t.list.SetCheckBoxes(true);
    t.Pump();
    auto press = [&](i32 id, i32 x, i32 button) {
        i32 pt[2];
        ASSERT_TRUE(t.RowPoint(id, x, pt));
        t.r.root.DispatchMouseButton(pt[0], pt[1], button, true, false, false);
        t.r.root.DispatchMouseButton(pt[0], pt[1], button, false, false, false);
    };
    // A right click selects the row before the context request is handled.
    g_now += 10000;
    press(2, 60, 2);
    EXPECT_EQ(t.list.GetFirstSelected(), 2);
    std::vector<std::string> got = t.Pump();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], "code=8 new=2 old=-1 ctrl=0 shift=0");
    EXPECT_EQ(got[1], "code=2");
    // A double click on the text activates, one on the check box only ticks.
    g_now += 10000;
    press(1, 60, 1);
    g_now += 50;
    press(1, 60, 1);
    got = t.Pump();
    EXPECT_NE(std::find(got.begin(), got.end(), "code=7 id=1"), got.end());
    g_now += 10000;
    press(0, 6, 1);
    g_now += 50;
    press(0, 6, 1);
    got = t.Pump();
    EXPECT_EQ(std::count(got.begin(), got.end(), "code=11 id=0"), 2);
    EXPECT_EQ(std::find(got.begin(), got.end(), "code=7 id=0"), got.end());
    // The row below the laid-out ones is not there to be hit: a click there
    // clears the selection.
    EXPECT_EQ(t.list.GetItemRect(3, nullptr, nullptr), 0);
    cChildElement::SetClickClock(nullptr);
}
