// The scrollable element: which bars show for which content, where they
// lie, their ranges and pages, the scroll position following the bars'
// actions, the wheel, the corner square, scrolled children, and focused
// children brought into view (also with a lock on an axis).
#include "gui/platform/application.h"
#include "recordcanvas.h"
#include "widgets/button.h"
#include "widgets/scrollable.h"
#include "widgettest.h"

#include <gtest/gtest.h>

namespace {

class cLoggedScrollable : public cScrollableElement {
public:
    std::vector<std::string> painted;
    void PaintScrolled(cCanvas*) override
    {
        painted.push_back(std::to_string(scrollX) + " " + std::to_string(scrollY));
    }
};

struct sScrollFixture {
    sFakeRoot r;
    cLoggedScrollable s;
    sScrollFixture() { r.root.AttachChild(&s, 0, 0, 200, 100, 0); }
    ~sScrollFixture()
    {
        r.Pump();
        r.root.RemoveChild(&s);
    }
    void Content(i32 w, i32 h)
    {
        s.SetContentWidth(w);
        s.SetContentHeight(h);
        r.Pump();
    }
    std::string Bars()
    {
        auto one = [](cChildElement& b) {
            if (!b.IsVisible())
                return std::string("-");
            return std::to_string(b.rect[0]) + "," + std::to_string(b.rect[1]) + "," + std::to_string(b.rect[2]) + "," +
                   std::to_string(b.rect[3]);
        };
        return one(s.hScroll) + " " + one(s.vScroll);
    }
};

} // namespace

TEST(Scrollable, BarsForContentSizes)
{
    const struct {
        i32 cw, ch;
        const char* bars;
        u64 hRange, hPage, vRange, vPage;
    } cases[] = {
        {200, 100, "- -", 0, 0, 0, 0},
        {0, 0, "- -", 0, 0, 0, 0},
        {300, 80, "0,86,200,14 -", 100, 200, 0, 0},
        // The horizontal bar leaves less height than the content needs.
        {300, 90, "0,86,186,14 186,0,14,86", 114, 186, 4, 86},
        {150, 300, "- 186,0,14,100", 0, 0, 200, 100},
        {190, 300, "0,86,186,14 186,0,14,86", 4, 186, 214, 86},
        {201, 101, "0,86,186,14 186,0,14,86", 15, 186, 15, 86},
    };
    for (const auto& c : cases) {
        sScrollFixture f;
        f.Content(c.cw, c.ch);
        EXPECT_EQ(f.Bars(), c.bars) << c.cw << "x" << c.ch;
        if (f.s.hScroll.IsVisible()) {
            EXPECT_EQ(f.s.hScroll.GetRange(), c.hRange);
            EXPECT_EQ(f.s.hScroll.GetPageStep(), c.hPage);
        }
        if (f.s.vScroll.IsVisible()) {
            EXPECT_EQ(f.s.vScroll.GetRange(), c.vRange);
            EXPECT_EQ(f.s.vScroll.GetPageStep(), c.vPage);
        }
        i32 local[4], client[2];
        f.s.GetLocalRect(local);
        f.s.GetClientSize(client);
        EXPECT_EQ(local[2], 200 - f.s.GetVScrollWidth());
        EXPECT_EQ(local[3], 100 - f.s.GetHScrollHeight());
        EXPECT_EQ(client[0], std::max(local[2], c.cw));
        EXPECT_EQ(client[1], std::max(local[3], c.ch));
    }
}

TEST(Scrollable, BarsFollowResizeAndShrinkingContentResetsThePosition)
{
    sScrollFixture f;
    f.Content(300, 90);
    f.s.hScroll.SetPos(60);
    f.s.vScroll.SetPos(3, true);
    f.r.Pump();
    EXPECT_EQ(f.s.GetScrollX(), 60);
    EXPECT_EQ(f.s.GetScrollY(), 3);
    i32 offset[2];
    f.s.GetOrigin(offset);
    EXPECT_EQ(offset[0], -60);
    EXPECT_EQ(offset[1], -3);
    // Larger: only the horizontal bar is needed, at the new bottom edge.
    f.r.root.AddChild(&f.s, 0, 0, 250, 150);
    f.r.Pump();
    EXPECT_EQ(f.Bars(), "0,136,250,14 -");
    EXPECT_EQ(f.s.GetScrollY(), 0);
    EXPECT_EQ(f.s.hScroll.GetRange(), 50u);
    EXPECT_EQ(f.s.GetScrollX(), 50);
    f.Content(100, 50);
    EXPECT_EQ(f.Bars(), "- -");
    EXPECT_EQ(f.s.GetScrollX(), 0);
    EXPECT_EQ(f.s.hScroll.GetPos(), 0u);
    // A position past the bar's range is not taken.
    f.s.SetContentWidth(-5);
    EXPECT_EQ(f.s.GetContentWidth(), 100);
}

TEST(Scrollable, WheelScrollsTheVisibleBar)
{
    sScrollFixture f;
    f.Content(150, 300);
    f.s.SetScrollSteps(0, 4);
    EXPECT_TRUE(f.r.root.DispatchMouseWheel(50, 50, false, false, 3));
    f.r.Pump();
    EXPECT_EQ(f.s.GetScrollY(), 12);
    EXPECT_TRUE(f.r.root.DispatchMouseWheel(50, 50, true, false, 1));
    f.r.Pump();
    EXPECT_EQ(f.s.GetScrollY(), 8);
    EXPECT_TRUE(f.r.root.DispatchMouseWheel(50, 50, true, false, 5));
    f.r.Pump();
    EXPECT_EQ(f.s.GetScrollY(), 0);
    // Ctrl without a horizontal bar: consumed, nothing moves.
    EXPECT_TRUE(f.r.root.DispatchMouseWheel(50, 50, false, true, 1));
    f.r.Pump();
    EXPECT_EQ(f.s.GetScrollX(), 0);
    for (int i = 0; i < 100; ++i)
        f.s.OnMouseWheel(0, 0, false, false, 10);
    f.r.Pump();
    EXPECT_EQ(f.s.GetScrollY(), 200);
}

TEST(Scrollable, ChildrenScrollTheBarsDoNotAndTheCornerIsPainted)
{
    sScrollFixture f;
    cButtonChild b;
    f.s.AttachChild(&b, 10, 150, 50, 30, 0);
    f.Content(300, 400);
    f.s.vScroll.SetPos(80, true);
    f.r.Pump();
    cRecordCanvas canvas(200, 100);
    f.s.Paint(&canvas);
    EXPECT_FALSE(canvas.Calls("sub 10 70 50 30").empty());
    EXPECT_FALSE(canvas.Calls("sub 186 0 14 86").empty());
    EXPECT_FALSE(canvas.Calls("sub 0 86 186 14").empty());
    EXPECT_FALSE(canvas.Calls("picture 186 86 14 14").empty());
    EXPECT_EQ(f.s.painted.back(), "0 80");
    // A press on the scrolled child reaches it.
    f.r.root.DispatchMouseButton(20, 75, 1, true, false, false);
    EXPECT_TRUE(b.pressed);
    f.r.root.DispatchMouseButton(20, 75, 1, false, false, false);
    f.s.RemoveChild(&b);
}

TEST(Scrollable, FocusedChildrenComeIntoView)
{
    const struct {
        i32 cw, ch, childY, childH, border;
        bool lockVertical;
        u64 startY, expectY;
    } cases[] = {
        // Only the vertical bar: the bottom meets the viewport's.
        {150, 400, 150, 30, 0, false, 0, 80},
        // A child above the viewport comes to its top.
        {150, 400, 10, 30, 0, false, 80, 10},
        // With the horizontal bar the child stops a bar thickness higher.
        {300, 400, 150, 30, 0, false, 0, 108},
        // Taller than the viewport: aligned with its top.
        {150, 400, 150, 200, 0, false, 0, 150},
        // Already in view: nothing.
        {150, 400, 20, 30, 0, false, 0, 0},
        // Locked vertically (a list's header): never scrolled.
        {150, 400, 150, 30, 0, true, 0, 0},
    };
    for (const auto& c : cases) {
        sScrollFixture f;
        cButtonChild b;
        f.s.AttachChild(&b, 10, c.childY, 50, c.childH, 0);
        if (c.lockVertical)
            f.s.SetSubArea(&b, false, true);
        f.Content(c.cw, c.ch);
        f.s.vScroll.SetPos(c.startY, true);
        f.r.Pump();
        f.r.root.SetFocus(&b);
        f.r.Pump();
        f.r.Pump();
        EXPECT_EQ(f.s.vScroll.GetPos(), c.expectY) << c.childY << " " << c.cw;
        EXPECT_EQ(f.s.GetScrollY(), (i32)c.expectY);
        f.s.RemoveChild(&b);
    }
}

TEST(Scrollable, RectIntoViewReportsAMove)
{
    sScrollFixture f;
    f.Content(400, 400);
    const i32 far[4] = {300, 300, 20, 20};
    EXPECT_TRUE(f.s.ScrollRectIntoView(far, false, false));
    f.r.Pump();
    EXPECT_EQ(f.s.GetScrollX(), 320 - 172);
    EXPECT_EQ(f.s.GetScrollY(), 320 - 72);
    EXPECT_FALSE(f.s.ScrollRectIntoView(far, false, false));
    const i32 home[4] = {0, 0, 10, 10};
    EXPECT_TRUE(f.s.ScrollRectIntoView(home, true, false));
    f.r.Pump();
    EXPECT_EQ(f.s.GetScrollX(), 320 - 172);
    EXPECT_EQ(f.s.GetScrollY(), 0);
    f.s.ScrollToRight();
    f.s.ScrollToBottom();
    f.r.Pump();
    EXPECT_EQ(f.s.GetScrollX(), 400 - 186);
    EXPECT_EQ(f.s.GetScrollY(), 400 - 86);
    f.s.ScrollToLeft();
    f.s.ScrollToTop();
    f.r.Pump();
    EXPECT_EQ(f.s.GetScrollX(), 0);
    EXPECT_EQ(f.s.GetScrollY(), 0);
}
