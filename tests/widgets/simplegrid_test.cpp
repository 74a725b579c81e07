// The simple grid: the column rule, hit testing with the gaps belonging to
// no cell, the key table, clicks and double clicks with codes 7 and 8, a
// new cell count dropping the selection, a cell size and gap of 0, the
// scrolling into view, and painting only the visible cells.
#include "recordcanvas.h"
#include "widgets/simplegrid.h"
#include "widgettest.h"

#include <gtest/gtest.h>

namespace {

class cTestGrid : public cSimpleGridChild {
public:
    i32 w = 100, h = 50, gap = 10, maxGap = 40, count = 7;
    bool crossRows = false;
    std::vector<std::string> painted;

    void PaintCell(cCanvas* canvas, i32 index, bool selected) override
    {
        painted.push_back(std::to_string(index) + (selected ? "*" : ""));
        i32 all[4] = {0, 0, w, h};
        canvas->FillRect(all, selected ? 0x0000FF : 0x00FF00, 0x000000);
    }
    i32 GetCellWidth() override { return w; }
    i32 GetCellHeight() override { return h; }
    i32 GetCellCount() override { return count; }
    i32 GetGap() override { return gap; }
    i32 GetMaxColumnGap() override { return maxGap; }
    bool QueryHorizontalMove(i32) override { return crossRows; }
};

// Records the payload of the grid's actions as "7 I" and "8 I".
class cCellLog : public cHookLog {
public:
    using cHookLog::cHookLog;
    std::vector<std::string> cells;
    bool HandleAction(cChildElement* sender, cChildAction* a) override
    {
        if (dynamic_cast<cSimpleGridChild*>(sender) && (a->code == 7 || a->code == 8))
            cells.push_back(std::to_string(a->code) + " " +
                            std::to_string(static_cast<cSimpleGridChild::cCellAction*>(a)->index));
        return true;
    }
};

struct sGrid {
    sFakeRoot r{900, 700};
    std::vector<std::string> log;
    cCellLog host{"host", &log};
    cTestGrid g;
    explicit sGrid(i32 width = 330, i32 height = 400, i32 count = 7, i32 w = 100, i32 gap = 10)
    {
        g.count = count;
        g.w = w;
        g.gap = gap;
        r.root.AttachChild(&host, 0, 0, 900, 700, 0);
        host.AttachChild(&g, 0, 0, width, height, 0);
    }
    std::vector<std::string> Cells()
    {
        host.cells.clear();
        r.Pump();
        return host.cells;
    }
};

} // namespace

TEST(SimpleGrid, ColumnRule)
{
    struct Case {
        i32 clientW, cellW, gap, maxGap;
        i32 columns, columnGap, rows;
    } cases[] = {
        {215, 100, 10, 40, 1, 0, 7},
        {330, 100, 10, 40, 3, 15, 3},
        {330, 100, 10, 5, 3, 5, 3},
        {100, 100, 10, 40, 1, 0, 7},
        {220, 100, 10, 40, 2, 20, 4},
        // The content is at least one cell wide (it scrolls sideways).
        {99, 100, 10, 40, 1, 0, 7},
        // A cell and gap of no width: no columns, nothing divided by 0.
        {330, 0, 0, 40, 0, 0, 0},
    };
    for (const Case& c : cases) {
        sGrid t(c.clientW, 2000, 7, c.cellW, c.gap);
        t.g.maxGap = c.maxGap;
        t.g.UpdateLayout(false);
        EXPECT_EQ(t.g.columns, c.columns) << c.clientW << " " << c.cellW;
        EXPECT_EQ(t.g.columnGap, c.columnGap) << c.clientW;
        EXPECT_EQ(t.g.rows, c.rows) << c.clientW;
        if (c.columns > 0) {
            EXPECT_EQ(t.g.GetContentHeight(), c.rows * (50 + c.gap));
        }
    }
    // A cell grown wider than the client: no columns, no selection.
    sGrid wide(200);
    wide.g.SetSelected(2, false);
    wide.g.w = 250;
    wide.g.UpdateLayout(true);
    EXPECT_EQ(wide.g.columns, 0);
    EXPECT_EQ(wide.g.GetSelected(), -1);
    wide.r.root.SetFocus(&wide.g);
    wide.r.root.DispatchKeyDown(kKeyDown, false, false, false);
    EXPECT_EQ(wide.g.GetSelected(), -1);
    // No columns: no hit, no selection, keys ignored.
    sGrid zero(330, 400, 7, 0, 0);
    zero.g.h = 0;
    zero.g.UpdateLayout(true);
    EXPECT_EQ(zero.g.HitTest(5, 5), -1);
    zero.r.root.SetFocus(&zero.g);
    zero.r.root.DispatchKeyDown(kKeyDown, false, false, false);
    EXPECT_EQ(zero.g.GetSelected(), -1);
    cRecordCanvas c(330, 400);
    zero.g.PaintScrolled(&c);
}

TEST(SimpleGrid, HitTestLeavesTheGapsToNoCell)
{
    // Three columns of 100 with gap 15 (x from 7), rows of 50 with gap 10
    // (y from 5); seven cells.
    sGrid t;
    struct Case {
        i32 x, y, cell;
    } cases[] = {
        {7, 5, 0},  {106, 54, 0}, {6, 5, -1}, {107, 5, -1}, {121, 5, -1},   {122, 5, 1},  {237, 30, 2},
        {7, 4, -1}, {7, 55, -1},  {7, 65, 3}, {7, 125, 6},  {122, 125, -1}, {340, 5, -1}, {7, 185, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(t.g.HitTest(c.x, c.y), c.cell) << c.x << "," << c.y;
    i32 r[4];
    ASSERT_TRUE(t.g.GetCellRect(5, r));
    EXPECT_EQ(std::vector<i32>(r, r + 4), (std::vector<i32>{7 + 2 * 115, 5 + 60, 100, 50}));
    EXPECT_FALSE(t.g.GetCellRect(7, r));
    EXPECT_FALSE(t.g.GetCellRect(-1, r));
}

TEST(SimpleGrid, KeyTable)
{
    struct Case {
        i32 from;
        u32 key;
        bool cross;
        i32 to;
    } cases[] = {
        {-1, kKeyDown, false, 0},  {-1, kKeyRight, false, 0}, {-1, kKeyEnd, false, 6},  {-1, kKeyPageDown, false, 6},
        {-1, kKeyHome, false, -1}, {-1, kKeyLeft, false, -1}, {-1, kKeyUp, false, -1},  {4, kKeyHome, false, 0},
        {4, kKeyPageUp, false, 0}, {4, kKeyEnd, false, 6},    {6, kKeyEnd, false, 6},   {4, kKeyUp, false, 1},
        {1, kKeyUp, false, 1},     {4, kKeyDown, false, 4},   {3, kKeyDown, false, 6},  {3, kKeyLeft, false, 3},
        {3, kKeyLeft, true, 2},    {0, kKeyLeft, true, 0},    {2, kKeyRight, false, 2}, {2, kKeyRight, true, 3},
        {6, kKeyRight, true, 6},   {4, kKeyRight, false, 5},  {4, kKeyLeft, false, 3},
    };
    for (const Case& c : cases) {
        sGrid t;
        t.g.crossRows = c.cross;
        t.r.root.SetFocus(&t.g);
        t.g.SetSelected(c.from, false);
        t.Cells();
        t.r.root.DispatchKeyDown(c.key, false, false, false);
        EXPECT_EQ(t.g.GetSelected(), c.to) << c.from << " key " << c.key << " cross " << c.cross;
        std::vector<std::string> cells = t.Cells();
        if (c.to != c.from) {
            EXPECT_EQ(cells, std::vector<std::string>{"7 " + std::to_string(c.to)});
        } else {
            EXPECT_TRUE(cells.empty());
        }
    }
    // With one column, Left and Right do nothing; crossing rows lets Left
    // move but Right still does nothing.
    sGrid one(215);
    one.r.root.SetFocus(&one.g);
    one.g.SetSelected(2, false);
    for (bool cross : {false, true}) {
        one.g.crossRows = cross;
        one.r.root.DispatchKeyDown(kKeyRight, false, false, false);
        EXPECT_EQ(one.g.GetSelected(), 2);
    }
    one.r.root.DispatchKeyDown(kKeyLeft, false, false, false);
    EXPECT_EQ(one.g.GetSelected(), 1);
    // Modifiers turn the keys off; Space and Enter activate.
    one.r.root.DispatchKeyDown(kKeyDown, true, false, false);
    one.r.root.DispatchKeyDown(kKeyDown, false, true, false);
    EXPECT_EQ(one.g.GetSelected(), 1);
    one.Cells();
    one.r.root.DispatchKeyDown(32, false, false, false);
    one.r.root.DispatchKeyDown(kKeyEnter, false, false, false);
    EXPECT_EQ(one.Cells(), (std::vector<std::string>{"8 1", "8 1"}));
}

TEST(SimpleGrid, ClicksDoubleClicksAndANewCount)
{
    sGrid t;
    t.g.OnMouseButton(130, 70, 1, true);
    EXPECT_EQ(t.g.GetSelected(), 4);
    EXPECT_EQ(t.Cells(), std::vector<std::string>{"7 4"});
    // A click between two cells clears the selection and reports -1.
    t.g.OnMouseButton(115, 70, 1, true);
    EXPECT_EQ(t.g.GetSelected(), -1);
    EXPECT_EQ(t.Cells(), std::vector<std::string>{"7 -1"});
    t.g.OnMouseButton(115, 70, 1, true);
    EXPECT_TRUE(t.Cells().empty());
    // A double click on an unselected cell: code 8 only, selected silently.
    t.g.OnDoubleClick(10, 10);
    EXPECT_EQ(t.g.GetSelected(), 0);
    EXPECT_EQ(t.Cells(), std::vector<std::string>{"8 0"});
    t.g.OnDoubleClick(115, 10);
    EXPECT_TRUE(t.Cells().empty());
    // SetSelected: refused outside the cells; with notify it reports.
    t.g.SetSelected(7, true);
    t.g.SetSelected(-2, true);
    EXPECT_EQ(t.g.GetSelected(), 0);
    t.g.SetSelected(6, true);
    EXPECT_EQ(t.Cells(), std::vector<std::string>{"7 6"});
    // A new count drops the selection.
    t.g.count = 9;
    t.g.UpdateLayout(true);
    EXPECT_EQ(t.g.GetSelected(), -1);
    EXPECT_EQ(t.g.rows, 3);
    t.g.count = 0;
    t.g.UpdateLayout(true);
    EXPECT_EQ(t.g.columns, 0);
    EXPECT_EQ(t.g.GetContentHeight(), 0);
}

TEST(SimpleGrid, SelectionScrollsIntoViewAndOnlyVisibleCellsPaint)
{
    // 30 cells in rows of three, 120 pixels high: the vertical bar shows.
    sGrid t(360, 120, 30);
    t.g.UpdateLayout(true);
    ASSERT_GT(t.g.columns, 0);
    const i32 rowStep = 60;
    t.r.root.SetFocus(&t.g);
    t.r.root.DispatchKeyDown(kKeyEnd, false, false, false);
    t.Cells();
    i32 r[4];
    ASSERT_TRUE(t.g.GetCellRect(29, r));
    EXPECT_GE(t.g.GetScrollY(), r[1] + r[3] - 120);
    EXPECT_LE(t.g.GetScrollY(), r[1]);
    // Painting: only the rows that show, each cell through the offscreen
    // canvas, the selected one marked.
    t.g.painted.clear();
    cRecordCanvas c(360, 120);
    t.g.PaintScrolled(&c);
    ASSERT_FALSE(t.g.painted.empty());
    EXPECT_LE(t.g.painted.size(), (size_t)(3 * (120 / rowStep + 2)));
    EXPECT_EQ(t.g.painted.back(), "29*");
    EXPECT_EQ(c.Calls("offscreen ").size(), 1u);
    // The background lies around the cells only: the cell's own pixel is
    // the cell's colour.
    ASSERT_TRUE(t.g.GetCellRect(29, r));
    EXPECT_EQ(c.Pixel(r[0] + 10, r[1] - t.g.GetScrollY() + 10), 0x0000FFu);
    EXPECT_EQ(c.Pixel(r[0] - 2, r[1] - t.g.GetScrollY() + 10), t.g.gridBkColour);
    // Without an offscreen canvas nothing is painted and nothing breaks.
    c.failOffscreen = true;
    t.g.painted.clear();
    t.g.PaintScrolled(&c);
    EXPECT_TRUE(t.g.painted.empty());
}
