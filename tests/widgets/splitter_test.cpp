// Splitters and the column header: proportional and fixed layout, minimum
// widths, the filler and the resize requests, bar hits and drags, the
// bars' painting, the vertical twin's differences, and the header's
// columns and clicks.
#include "recordcanvas.h"
#include "widgets/splitter.h"
#include "widgettest.h"

#include "gui/theme/theme.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

u32 Theme(u32 i)
{
    return cUXTheme::Current()->GetColour(i);
}

std::vector<i32> Widths(std::initializer_list<cChildElement*> panes, bool vertical = false)
{
    std::vector<i32> w;
    for (cChildElement* p : panes)
        w.push_back(vertical ? p->GetHeight() : p->GetWidth());
    return w;
}

// Logs the size that a resize request carries.
class cResizeLog : public cHookLog {
public:
    using cHookLog::cHookLog;
    std::vector<i32> sizes;
    bool HandleAction(cChildElement* sender, cChildAction* a) override
    {
        if (a->code == kSplitterActionResize)
            sizes.push_back(static_cast<cPaneSplitter::cResizeRequestAction*>(a)->size);
        if (a->code == kHeaderActionColumn)
            Note("column " + std::to_string(static_cast<cHeaderChild::cColumnClickAction*>(a)->column));
        return cHookLog::HandleAction(sender, a);
    }
};

struct sParent {
    sFakeRoot r{900, 700};
    std::vector<std::string> log;
    cResizeLog host{"host", &log};
    sParent() { r.root.AttachChild(&host, 0, 0, 900, 700, 0); }
    std::vector<std::string> Pump()
    {
        log.clear();
        r.Pump();
        return log;
    }
};

} // namespace

TEST(Splitter, ProportionalSharesFollowTheWidth)
{
    struct Case {
        i32 width;
        i32 first, second;
        i32 resized;
        i32 firstAfter, secondAfter;
    } cases[] = {
        // 300 : 100 share the width less one bar 3 : 1.
        {403, 300, 100, 803, 600, 200},
        {600, 447, 149, 403, 300, 100},
        // In a splitter 200 wide the first width counts as 199.
        {200, 131, 65, 497, 328, 165},
    };
    for (const Case& c : cases) {
        sParent p;
        cSplitterChild s;
        cChildElement a, b;
        p.host.AttachChild(&s, 0, 0, c.width, 50, 0);
        s.InsertPane(1, &a, 300);
        s.InsertPane(2, &b, 100);
        EXPECT_EQ(Widths({&a, &b}), (std::vector<i32>{c.first, c.second})) << c.width;
        EXPECT_EQ(b.rect[0], c.first + 3);
        EXPECT_EQ(a.GetHeight(), 50);
        s.SetPosition(0, 0, c.resized, 40);
        EXPECT_EQ(Widths({&a, &b}), (std::vector<i32>{c.firstAfter, c.secondAfter})) << c.width;
        EXPECT_EQ(b.GetHeight(), 40);
        EXPECT_EQ(s.GetPaneShareWidth(1), (i32)(c.resized * (c.width == 200 ? 199.0 / 200 : 300.0 / c.width)));
    }
}

TEST(Splitter, MinimumWidthWidensAPaneAndRaisesItsShare)
{
    sParent p;
    cSplitterChild s;
    cChildElement a, b;
    p.host.AttachChild(&s, 0, 0, 403, 50, 0);
    s.InsertPane(1, &a, 300);
    s.InsertPane(2, &b, 100);
    b.SetMinSize(150, 20);
    s.Relayout(0);
    // The other pane keeps its width: the panes overrun the splitter.
    EXPECT_EQ(Widths({&a, &b}), (std::vector<i32>{300, 150}));
    double share = 0;
    ASSERT_TRUE(s.GetStoredValue(2, &share));
    EXPECT_DOUBLE_EQ(share, 150.0 / 403);
    // The splitter's minimum size is the sum of the minimums and the
    // tallest minimum height.
    EXPECT_EQ(s.GetMinWidth(), 150);
    EXPECT_EQ(s.GetMinHeight(), 20);
    // Values that are refused.
    EXPECT_FALSE(s.InsertPane(-1, &a, 10));
    EXPECT_FALSE(s.InsertPane(3, nullptr, 10));
    EXPECT_FALSE(s.SetPaneWidth(7, 10));
    EXPECT_FALSE(s.SetPaneWidth(1, -1));
    EXPECT_EQ(s.GetPaneShareWidth(7), 0);
}

TEST(Splitter, BarsAreGrabbedAndDraggedByMode)
{
    struct Case {
        bool fixed;
        i32 press;
        bool grabs;
        i32 moveTo;
        std::vector<i32> after;
    } cases[] = {
        // Panes 300 and 100 in 403: bars at 300..302 and after the last
        // pane at 403 (outside in proportional mode).
        {false, 300, true, 200, {200, 200}},
        {false, 303, true, 350, {350, 50}},
        {false, 299, false, 200, {300, 100}},
        {false, 403, false, 380, {300, 100}},
        // Dragging is held by the minimum of the neighbour (40).
        {false, 301, true, 395, {360, 40}},
        // Fixed: the bar after the last pane resizes it.
        {true, 404, true, 450, {300, 147}},
        {true, 301, true, 10, {10, 100}},
        {true, 301, true, -20, {0, 100}},
    };
    for (const Case& c : cases) {
        sParent p;
        cSplitterChild s;
        cChildElement a, b;
        p.host.AttachChild(&s, 0, 0, 403, 50, 0);
        s.InsertPane(1, &a, 300);
        s.InsertPane(2, &b, 100);
        b.SetMinSize(40, 0);
        if (c.fixed) {
            s.SetProportional(false);
            s.SetPaneWidth(1, 300);
            s.SetPaneWidth(2, 100);
        }
        p.Pump();
        s.OnMouseButton(c.press, 10, 1, true);
        EXPECT_EQ(s.dragPos >= 0, c.grabs) << c.press;
        s.OnMouseMove(c.moveTo, 10);
        s.OnMouseButton(c.moveTo, 10, 1, false);
        EXPECT_EQ(s.dragPos, -1);
        EXPECT_EQ(Widths({&a, &b}), c.after) << c.fixed << " " << c.press << " " << c.moveTo;
        std::vector<std::string> log = p.Pump();
        bool changed = c.after != std::vector<i32>{300, 100};
        EXPECT_EQ(std::count(log.begin(), log.end(), "host action 8 from ?") > 0, changed) << c.press;
    }
}

TEST(Splitter, LockedSplitterDoesNotDrag)
{
    sParent p;
    cSplitterChild s;
    cChildElement a, b;
    p.host.AttachChild(&s, 0, 0, 403, 50, 0);
    s.InsertPane(1, &a, 300);
    s.InsertPane(2, &b, 100);
    EXPECT_EQ(s.cursorKind, 4u);
    s.OnMouseButton(301, 10, 1, true);
    s.SetLocked(true);
    EXPECT_EQ(s.dragPos, -1);
    EXPECT_EQ(s.cursorKind, 0u);
    s.OnMouseMove(100, 10);
    s.OnMouseButton(301, 10, 1, true);
    s.OnMouseMove(100, 10);
    EXPECT_EQ(a.GetWidth(), 300);
    s.SetLocked(false);
    EXPECT_EQ(s.cursorKind, 4u);
}

TEST(Splitter, FixedModeSizesItselfAndPlacesTheFiller)
{
    struct Case {
        i32 width, total;
        bool withFiller;
        i32 widthAfter;
        std::vector<i32> requests;
        i32 fillerX, fillerW;
    } cases[] = {
        // 100 + 3 + 80 + 3 = 186 in a splitter of 400 with total 400.
        {400, 400, true, 400, {}, 186, 214},
        // Narrower than the total: the splitter grows and asks for it.
        {250, 400, true, 400, {400}, 186, 214},
        // No filler: the splitter takes the panes' sum, pane by pane.
        {400, 400, false, 186, {103, 186}, -1, -1},
        // Past the total: the filler is parked at the splitter's end.
        {400, 150, true, 186, {150, 186}, 150, 0},
    };
    for (const Case& c : cases) {
        sParent p;
        cSplitterChild s;
        cChildElement a, b, filler;
        p.host.AttachChild(&s, 5, 7, c.width, 20, 0);
        s.SetProportional(false);
        if (c.withFiller)
            s.AttachChild(&filler, 0, 0, 1, 1, 0);
        s.SetTotalWidth(c.total, c.withFiller ? &filler : nullptr);
        s.InsertPane(1, &a, 100);
        s.InsertPane(2, &b, 80);
        p.Pump();
        EXPECT_EQ(a.rect[0], 0);
        EXPECT_EQ(b.rect[0], 103);
        EXPECT_EQ(s.GetWidth(), c.widthAfter) << c.width << " " << c.total;
        EXPECT_EQ(s.rect[0], 5);
        EXPECT_EQ(s.rect[1], 7);
        EXPECT_EQ(p.host.sizes, c.requests) << c.width << " " << c.total;
        if (c.withFiller) {
            EXPECT_EQ(filler.rect[0], c.fillerX);
            EXPECT_EQ(filler.GetWidth(), c.fillerW);
        }
    }
}

TEST(Splitter, PaintsBarsWithMarginsAndWidth)
{
    sParent p;
    cSplitterChild s;
    cChildElement a, b;
    p.host.AttachChild(&s, 0, 0, 403, 30, 0);
    s.InsertPane(1, &a, 300);
    s.InsertPane(2, &b, 100);
    const u32 side = Theme(42), middle = Theme(43);
    {
        cRecordCanvas c(403, 30);
        s.PaintContent(&c);
        // One bar of three lines; the bar after the last pane is outside.
        EXPECT_EQ(c.Calls("line ").size(), 3u);
        EXPECT_EQ(c.Pixel(300, 15), side);
        EXPECT_EQ(c.Pixel(301, 15), middle);
        EXPECT_EQ(c.Pixel(302, 15), side);
    }
    s.SetBarMargins(5, 4);
    {
        cRecordCanvas c(403, 30);
        s.PaintContent(&c);
        EXPECT_EQ(c.Pixel(301, 4), side);
        EXPECT_EQ(c.Pixel(301, 5), middle);
        EXPECT_EQ(c.Pixel(301, 25), middle);
        EXPECT_EQ(c.Pixel(301, 26), side);
    }
    s.SetBarMargins(20, 10);
    s.SetBarWidth(6);
    {
        cRecordCanvas c(403, 30);
        s.PaintContent(&c);
        // Width 6: 2 side columns, the middle one, 3 side columns; the
        // margins cover the whole height.
        const i32 x = a.GetWidth();
        for (i32 k = 0; k < 6; ++k)
            EXPECT_EQ(c.Pixel(x + k, 15), side) << k;
        EXPECT_EQ(b.rect[0], x + 6);
    }
}

TEST(VSplitter, StacksAllPanesAndDividesByAtLeast100WhileItHasNoHeight)
{
    sParent p;
    cVSplitterChild s;
    cChildElement a, b;
    EXPECT_EQ(s.GetBarWidth(), 3);
    // Inserted while the splitter has no height yet.
    p.host.AttachChild(&s, 0, 0, 120, 0, 0);
    s.InsertPane(1, &a, 30);
    s.InsertPane(2, &b, 70);
    double share = 0;
    ASSERT_TRUE(s.GetStoredValue(1, &share));
    EXPECT_DOUBLE_EQ(share, 0.3);
    s.SetPosition(0, 0, 120, 103);
    EXPECT_EQ(Widths({&a, &b}, true), (std::vector<i32>{30, 70}));
    EXPECT_EQ(b.rect[1], 33);
    EXPECT_EQ(a.GetWidth(), 120);
    // 375 and 125 share any height less one bar 3 : 1; a hidden pane keeps
    // its place and its bar; minimum heights are not enforced.
    cVSplitterChild t;
    cChildElement d, e;
    p.host.AttachChild(&t, 200, 0, 50, 503, 0);
    t.InsertPane(1, &d, 375);
    t.InsertPane(2, &e, 125);
    e.SetMinSize(0, 300);
    t.Relayout(0);
    EXPECT_EQ(Widths({&d, &e}, true), (std::vector<i32>{375, 125}));
    d.Hide(false);
    t.SetPosition(200, 0, 50, 803);
    EXPECT_EQ(Widths({&d, &e}, true), (std::vector<i32>{600, 200}));
    EXPECT_EQ(e.rect[1], 603);
    cRecordCanvas k(50, 803);
    t.PaintContent(&k);
    EXPECT_EQ(k.Pixel(10, 600), Theme(42));
    EXPECT_EQ(k.Pixel(10, 601), Theme(43));
    EXPECT_EQ(k.Pixel(10, 602), Theme(42));
    // A drag respects the minimum height of the pane below (300 of the
    // 800 the two panes hold).
    t.OnMouseButton(10, 601, 1, true);
    t.OnMouseMove(10, 700);
    t.OnMouseButton(10, 700, 1, false);
    EXPECT_EQ(Widths({&d, &e}, true), (std::vector<i32>{500, 300}));
    t.OnMouseButton(10, 500, 1, true);
    t.OnMouseMove(10, 200);
    t.OnMouseButton(10, 200, 1, false);
    EXPECT_EQ(Widths({&d, &e}, true), (std::vector<i32>{200, 600}));
    EXPECT_EQ(t.cursorKind, 5u);
}

TEST(Header, ColumnsFillerClicksAndHiding)
{
    sParent p;
    cHeaderChild h;
    p.host.AttachChild(&h, 0, 0, 400, 30, 0);
    // The theme's height.
    EXPECT_EQ(h.GetHeight(), (i32)cUXTheme::Current()->GetMetric(23, 0));
    h.SetTotalWidth(400);
    EXPECT_TRUE(h.AddColumn(1, "Name", 100, 0));
    EXPECT_TRUE(h.AddColumn(2, "Size", 80, 2));
    p.Pump();
    EXPECT_EQ(h.GetColumn(1)->rect[0], 0);
    EXPECT_EQ(h.GetColumn(2)->rect[0], 103);
    EXPECT_EQ(h.fillerButton.rect[0], 186);
    EXPECT_EQ(h.fillerButton.rect[0] + h.fillerButton.GetWidth(), 400);
    EXPECT_TRUE(p.host.sizes.empty());
    EXPECT_EQ(h.GetColumnWidth(2), 80);
    EXPECT_EQ(h.GetColumnAlignment(2), 2);
    EXPECT_EQ(h.GetColumnWidth(9), 0);
    // An existing id keeps its button and takes the new width and title.
    cButtonChild* name = h.GetColumn(1);
    EXPECT_TRUE(h.AddColumn(1, "File", 120, 1));
    EXPECT_EQ(h.GetColumn(1), name);
    EXPECT_STREQ(name->GetText(), "File");
    EXPECT_EQ(h.GetColumnWidth(1), 120);
    EXPECT_EQ(h.GetColumn(2)->rect[0], 123);
    // A click on a column posts its id; the disabled filler does nothing.
    const i32 y = 5;
    p.Pump();
    p.r.root.DispatchMouseButton(130, y, 1, true, false, false);
    p.r.root.DispatchMouseButton(130, y, 1, false, false, false);
    p.r.root.DispatchMouseButton(300, y, 1, true, false, false);
    p.r.root.DispatchMouseButton(300, y, 1, false, false, false);
    std::vector<std::string> log = p.Pump();
    EXPECT_EQ(std::count(log.begin(), log.end(), "host column 2"), 1) << ::testing::PrintToString(log);
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& l) { return l.find("column") != std::string::npos; }),
              1);
    // Hiding a column closes its gap; showing it restores it.
    EXPECT_TRUE(h.SetColumnHidden(1, true));
    EXPECT_EQ(h.GetColumn(2)->rect[0], 0);
    EXPECT_TRUE(h.SetColumnHidden(1, true));
    EXPECT_TRUE(h.SetColumnHidden(1, false));
    EXPECT_EQ(h.GetColumn(2)->rect[0], 123);
    EXPECT_FALSE(h.SetColumnHidden(5, true));
    // Dragging a column edge left of the column's start gives width 0.
    h.OnMouseButton(121, y, 1, true);
    h.OnMouseMove(-30, y);
    h.OnMouseButton(-30, y, 1, false);
    EXPECT_EQ(h.GetColumnWidth(1), 0);
    EXPECT_EQ(h.GetColumn(2)->rect[0], 3);
    // Removing a column.
    EXPECT_TRUE(h.RemoveColumn(1));
    EXPECT_FALSE(h.RemoveColumn(1));
    EXPECT_EQ(h.GetColumn(1), nullptr);
    h.Relayout(0);
    EXPECT_EQ(h.GetColumn(2)->rect[0], 0);
}
