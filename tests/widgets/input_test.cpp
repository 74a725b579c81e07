// Input and focus dispatch: hit tests and their bounds, pinned children and
// scroll offsets, the double-click rule, capture, hover, disabled children,
// the Tab and arrow walks, the context request, and the pointers that
// must not outlive an element.
#include "widgettest.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

u32 g_now = 10000;
u32 TestClock()
{
    return g_now;
}

// An element with a scroll offset of its own.
class cScrolled : public cHookLog {
public:
    i32 sx = 0, sy = 0;
    using cHookLog::cHookLog;
    bool GetScrollOffset(i32 off[2]) override
    {
        if (!off)
            return false;
        off[0] = sx;
        off[1] = sy;
        return true;
    }
};

bool Has(const std::vector<std::string>& log, const std::string& line)
{
    return std::find(log.begin(), log.end(), line) != log.end();
}

class Input : public ::testing::Test {
protected:
    void SetUp() override { cChildElement::SetClickClock(TestClock); }
    void TearDown() override { cChildElement::SetClickClock(nullptr); }
};

} // namespace

TEST_F(Input, HitTestBoundsPinsAndScrollOffsets)
{
    // (parent point) -> which element gets the press and at which point.
    struct Case {
        i32 sx, sy, pin, x, y;
        const char* want;
    } cases[] = {
        {0, 0, 0, 10, 20, "child button 0 0 1 down"},      // the child's top-left corner
        {0, 0, 0, 59, 49, "child button 49 29 1 down"},    // its last pixel
        {0, 0, 0, 60, 20, "scroll button 60 20 1 down"},   // right edge is outside
        {0, 0, 0, 200, 100, "root button 200 100 1 down"}, // a child's far edge is outside
        {0, 0, 0, 199, 99, "scroll button 199 99 1 down"},
        {-5, -10, 0, 10, 20, "child button 5 10 1 down"}, // scrolled content
        {-5, -10, 1, 10, 20, "child button 0 0 1 down"},  // pinned: no offset
        {-5, -10, 2, 10, 20, "child button 5 0 1 down"},  // pinned in y only
        {-5, -10, 3, 10, 20, "child button 0 10 1 down"}, // pinned in x only
    };
    for (const Case& c : cases) {
        sFakeRoot r;
        cScrolled scroll("scroll", &r.log);
        cHookLog child("child", &r.log);
        r.root.AttachChild(&scroll, 0, 0, 200, 100, 0);
        scroll.sx = c.sx;
        scroll.sy = c.sy;
        scroll.AttachChild(&child, 10, 20, 50, 30, c.pin);
        r.log.clear();
        r.root.DispatchMouseButton(c.x, c.y, 1, true, false, false);
        ASSERT_EQ(r.log.size(), 1u) << c.x << "," << c.y;
        EXPECT_EQ(r.log[0], c.want) << c.x << "," << c.y << " pin " << c.pin;
    }
    // The parent's own bounds are inclusive: a pinned child reaching past
    // them is hit on the parent's far edge and not beyond it.
    sFakeRoot r(100, 100);
    cHookLog child("child", &r.log);
    r.root.AttachChild(&child, 95, 0, 20, 10, 1);
    r.log.clear();
    r.root.DispatchMouseButton(100, 5, 1, true, false, false);
    r.root.DispatchMouseButton(101, 5, 1, true, false, false);
    EXPECT_EQ(r.log, (std::vector<std::string>{"child button 5 5 1 down", "root button 101 5 1 down"}));
}

TEST_F(Input, ChildOutsideTheVisibleContentIsNotHit)
{
    // A scrollable parent reports a smaller visible area: a child that
    // scrolls with the content is not hit beyond it, a pinned one is.
    class cArea : public cHookLog {
    public:
        using cHookLog::cHookLog;
        bool GetLocalRect(i32 r[4]) override
        {
            r[0] = r[1] = 0;
            r[2] = 80;
            r[3] = 100;
            return true;
        }
    };
    sFakeRoot r;
    cArea area("area", &r.log);
    cHookLog content("content", &r.log), bar("bar", &r.log);
    r.root.AttachChild(&area, 0, 0, 100, 100, 0);
    area.AttachChild(&content, 0, 0, 100, 50, 0);
    area.AttachChild(&bar, 85, 60, 15, 40, 1);
    r.log.clear();
    r.root.DispatchMouseButton(90, 10, 1, true, false, false);
    r.root.DispatchMouseButton(90, 70, 1, true, false, false);
    r.root.DispatchMouseButton(80, 10, 1, true, false, false);
    EXPECT_EQ(r.log, (std::vector<std::string>{"area button 90 10 1 down", "bar button 5 10 1 down",
                                               "content button 80 10 1 down"}));
}

TEST_F(Input, DoubleClickWithin500MsAndUnder3Units)
{
    struct Case {
        u32 gap;
        i32 dx, dy;
        bool doubled;
    } cases[] = {
        {499, 2, 2, true}, {500, 0, 0, false}, {0, 0, 0, false},
        {10, 3, 0, false}, {10, 0, -3, false}, {10, -2, 0, true},
    };
    for (const Case& c : cases) {
        sFakeRoot r;
        g_now = 50000;
        r.root.DispatchMouseButton(10, 10, 1, true, false, false);
        g_now += c.gap;
        r.root.DispatchMouseButton(10 + c.dx, 10 + c.dy, 1, true, false, false);
        EXPECT_EQ(Has(r.log, "root double " + std::to_string(10 + c.dx) + " " + std::to_string(10 + c.dy)), c.doubled)
            << c.gap << " " << c.dx << " " << c.dy;
    }
    // A third press within 500 ms of the first counts again: the first
    // press stays recorded.
    sFakeRoot r;
    g_now = 90000;
    for (int i = 0; i < 3; ++i) {
        r.root.DispatchMouseButton(5, 5, 1, true, false, false);
        g_now += 200;
    }
    EXPECT_EQ(std::count(r.log.begin(), r.log.end(), "root double 5 5"), 2);
    // Releases and right presses do not count.
    sFakeRoot q;
    q.root.DispatchMouseButton(5, 5, 2, true, false, false);
    q.root.DispatchMouseButton(5, 5, 1, false, false, false);
    q.root.DispatchMouseButton(5, 5, 1, true, false, false);
    EXPECT_FALSE(Has(q.log, "root double 5 5"));
}

TEST_F(Input, RightButtonPostsTheContextRequestOnRelease)
{
    sFakeRoot r;
    r.root.DispatchMouseButton(7, 8, 2, true, false, false);
    r.root.DispatchMouseButton(9, 11, 2, false, true, false);
    EXPECT_EQ(r.log, (std::vector<std::string>{"root button 7 8 2 down", "root button 9 11 2 up"}));
    ASSERT_EQ(r.window.pending.size(), 1u);
    cChildElement::cChildAction* a = static_cast<cChildElement::cChildAction*>(r.root.posted.first);
    ASSERT_EQ(a->code, (u32)kActionContextRequest);
    auto* ctx = static_cast<cChildElement::cCtxRequestAction*>(a);
    EXPECT_EQ(ctx->x, 9);
    EXPECT_EQ(ctx->y, 11);
    EXPECT_EQ(ctx->ctrl, 1);
    EXPECT_EQ(ctx->alt, 0);
}

TEST_F(Input, DisabledChildPassesThePressOnAndNeverTakesTheFocus)
{
    sFakeRoot r;
    cHookLog off("off", &r.log), on("on", &r.log), container("box", &r.log);
    r.root.AttachChild(&container, 0, 0, 200, 200, 0);
    container.AttachChild(&off, 10, 10, 50, 20, 0);
    off.Disable(false);
    r.log.clear();
    r.root.DispatchMouseButton(20, 15, 1, true, false, false);
    r.root.DispatchLButtonDown(20, 15, 1, 0, 0);
    EXPECT_EQ(r.log[0], "box button 20 15 1 down");
    EXPECT_FALSE(off.HasFocus());
    EXPECT_EQ(r.root.GetFocusedElement(), &container);
    // Under a disabled container the press goes to the root.
    container.Disable(false);
    r.log.clear();
    r.root.DispatchMouseButton(100, 100, 1, true, false, false);
    EXPECT_EQ(r.log, (std::vector<std::string>{"root button 100 100 1 down"}));
    (void)on;
}

TEST_F(Input, ClickFocusesTheNearestFocusableElementHit)
{
    sFakeRoot r;
    cHookLog panel("panel", &r.log), label("label", &r.log);
    r.root.AttachChild(&panel, 0, 0, 200, 200, 0);
    panel.AttachChild(&label, 10, 10, 50, 20, 0);
    label.SetFocusable(false);
    r.root.DispatchLButtonDown(20, 15, 1, 0, 0);
    EXPECT_EQ(r.root.GetFocusedElement(), &panel);
    EXPECT_TRUE(Has(r.log, "panel got"));
    // The focus action carries reason 1 for a click.
    r.Pump();
    EXPECT_TRUE(Has(r.log, "panel action 1 from panel"));
}

TEST_F(Input, CaptureRoutesEverythingToTheCapturingElement)
{
    sFakeRoot r;
    cHookLog box("box", &r.log), other("other", &r.log);
    r.root.AttachChild(&box, 50, 50, 40, 40, 0);
    r.root.AttachChild(&other, 0, 0, 40, 40, 0);
    box.CaptureMouse(false);
    EXPECT_EQ(r.window.calls.back(), "capture on");
    r.log.clear();
    r.root.DispatchMouseMove(10, 10);
    r.root.DispatchMouseButton(5, 300, 1, false, false, false);
    EXPECT_EQ(r.log[0], "box enter");
    EXPECT_EQ(r.log[1], "box move -40 -40");
    EXPECT_EQ(r.log[2], "box button -45 250 1 up");
    box.ReleaseMouse();
    EXPECT_EQ(r.window.calls.back(), "capture off");
    EXPECT_EQ(r.root.captureChild, nullptr);
    r.log.clear();
    r.root.DispatchMouseMove(10, 10);
    EXPECT_EQ(r.log, (std::vector<std::string>{"box leave", "other enter", "other move 10 10"}));
}

TEST_F(Input, HoverAndDisabledElementsUnderThePointer)
{
    sFakeRoot r;
    cHookLog a("a", &r.log), b("b", &r.log);
    r.root.AttachChild(&a, 0, 0, 50, 50, 0);
    r.root.AttachChild(&b, 60, 0, 50, 50, 0);
    b.Disable(false);
    r.root.DispatchMouseMove(10, 10);
    r.root.DispatchMouseMove(11, 10);
    r.root.DispatchMouseMove(70, 10);
    EXPECT_EQ(r.log, (std::vector<std::string>{"a enter", "a move 10 10", "a move 11 10", "a leave"}));
    EXPECT_EQ(r.root.hoverElement, nullptr);
}

TEST_F(Input, WheelGoesToTheUsableChildUnderThePointer)
{
    sFakeRoot r;
    cHookLog a("a", &r.log);
    r.root.AttachChild(&a, 10, 10, 50, 50, 0);
    EXPECT_TRUE(r.root.DispatchMouseWheel(20, 20, true, false, 1));
    a.Disable(false);
    EXPECT_TRUE(r.root.DispatchMouseWheel(20, 20, true, false, 1));
    EXPECT_EQ(r.log, (std::vector<std::string>{"a wheel 10 10", "root wheel 20 20"}));
}

TEST_F(Input, TabCyclesTheStopsSkippingHiddenAndDisabled)
{
    sFakeRoot r;
    cHookLog panel("panel", &r.log);
    r.root.AttachChild(&panel, 0, 0, 400, 300, 0);
    std::vector<std::unique_ptr<cHookLog>> stops;
    for (const char* n : {"a", "b", "hidden", "c", "off", "d"}) {
        stops.emplace_back(new cHookLog(n, &r.log));
        panel.AttachChild(stops.back().get(), 0, 40 * (i32)stops.size(), 50, 30, 0);
        stops.back()->SetTabStop(true);
    }
    stops[2]->Hide(false);
    stops[4]->Disable(false);
    // A stop inside a disabled container is never reached either.
    cHookLog inner("inner", &r.log);
    stops[4]->AttachChild(&inner, 0, 0, 10, 10, 0);
    inner.SetTabStop(true);
    auto focused = [&] {
        cChildElement* f = r.root.GetFocusedElement();
        return f ? static_cast<cHookLog*>(f)->name : std::string("none");
    };
    std::vector<std::string> seen;
    for (int i = 0; i < 6; ++i) {
        r.root.DispatchKeyDown(kKeyTab, false, false, false);
        seen.push_back(focused());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c", "d", "a", "b"}));
    seen.clear();
    for (int i = 0; i < 4; ++i) {
        r.root.DispatchKeyDown(kKeyTab, true, false, false);
        seen.push_back(focused());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "d", "c", "b"}));
    // Only one element holds the focus at any time.
    int holders = 0;
    for (auto& s : stops)
        holders += s->HasFocus() ? 1 : 0;
    EXPECT_EQ(holders, 1);
    // Ctrl+Tab is a key for the focused element.
    r.log.clear();
    r.root.DispatchKeyDown(kKeyTab, false, true, false);
    EXPECT_EQ(r.log, (std::vector<std::string>{"b key " + std::to_string(kKeyTab)}));
}

TEST_F(Input, ArrowsMoveAmongArrowStopsAndWrapOnlyWhenAsked)
{
    for (bool wrap : {false, true}) {
        sFakeRoot r;
        cHookLog group("group", &r.log);
        r.root.AttachChild(&group, 0, 0, 400, 300, 0);
        group.arrowWrap = wrap ? 1 : 0;
        cHookLog a("a", &r.log), b("b", &r.log), c("c", &r.log), skip("skip", &r.log);
        for (cHookLog* e : {&a, &skip, &b, &c}) {
            group.AttachChild(e, 0, 0, 10, 10, 0);
            e->SetArrowStop(e != &skip);
        }
        r.root.SetFocus(&a);
        r.root.DispatchKeyDown(kKeyRight, false, false, false);
        EXPECT_TRUE(b.HasFocus());
        r.root.DispatchKeyDown(kKeyDown, false, false, false);
        EXPECT_TRUE(c.HasFocus());
        // The last stop: the key is used up; the focus stays or wraps.
        EXPECT_TRUE(r.root.DispatchKeyDown(kKeyRight, false, false, false));
        EXPECT_EQ(c.HasFocus(), !wrap);
        EXPECT_EQ(a.HasFocus(), wrap);
    }
    // An element that wants the arrows gets them as keys.
    sFakeRoot r;
    cHookLog edit("edit", &r.log), next("next", &r.log);
    r.root.AttachChild(&edit, 0, 0, 10, 10, 0);
    r.root.AttachChild(&next, 0, 20, 10, 10, 0);
    edit.wantsArrows = true;
    edit.SetArrowStop(true);
    next.SetArrowStop(true);
    r.root.SetFocus(&edit);
    r.log.clear();
    r.root.DispatchKeyDown(kKeyRight, false, false, false);
    EXPECT_EQ(r.log, (std::vector<std::string>{"edit key " + std::to_string(kKeyRight)}));
}

TEST_F(Input, MenuKeyPostsTheContextRequestBeforeOnKey)
{
    sFakeRoot r;
    cHookLog a("a", &r.log);
    r.root.AttachChild(&a, 0, 0, 10, 10, 0);
    r.root.SetFocus(&a);
    r.Pump();
    r.log.clear();
    r.root.DispatchKeyDown(kKeyMenu, false, false, false);
    ASSERT_NE(a.posted.first, nullptr);
    auto* ctx = static_cast<cChildElement::cCtxRequestAction*>(a.posted.first);
    EXPECT_EQ(ctx->code, (u32)kActionContextRequest);
    EXPECT_EQ(ctx->x, 0);
    EXPECT_EQ(r.log, (std::vector<std::string>{"a key " + std::to_string(kKeyMenu)}));
    // Shift+F10 does the same; F10 alone does not.
    r.root.DispatchKeyDown(kKeyF10, true, false, false);
    r.root.DispatchKeyDown(kKeyF10, false, false, false);
    int requests = 0;
    for (cListItem* i = a.posted.first; i; i = i->next)
        requests += static_cast<cChildElement::cChildAction*>(i)->code == kActionContextRequest;
    EXPECT_EQ(requests, 2);
    // Keys for a focused element that became disabled are swallowed.
    a.Disable(false);
    r.log.clear();
    EXPECT_TRUE(r.root.DispatchKeyDown('A', false, false, false));
    EXPECT_TRUE(r.root.DispatchChar('a', false, false, false));
    EXPECT_TRUE(r.log.empty());
}

TEST_F(Input, PointersIntoALeavingSubtreeAreCleared)
{
    // Removing or deleting a subtree clears the hover, the capture chain
    // (releasing the grab) and the saved focus that point into it.
    for (bool byDelete : {false, true}) {
        sFakeRoot r;
        cHookLog* box = new cHookLog("box", &r.log);
        cHookLog* inner = new cHookLog("inner", &r.log);
        r.root.AttachChild(box, 10, 10, 100, 100, 0);
        box->AttachChild(inner, 10, 10, 50, 50, 0);
        r.root.DispatchMouseMove(30, 30);
        ASSERT_EQ(r.root.hoverElement, inner);
        inner->CaptureMouse(false);
        ASSERT_EQ(r.root.captureChild, box);
        r.root.SetFocus(inner);
        r.root.OnDeactivate();
        ASSERT_EQ(r.root.savedFocus, inner);
        r.window.calls.clear();
        if (byDelete) {
            delete inner;
            delete box;
        } else {
            r.root.RemoveChild(box);
        }
        EXPECT_EQ(r.root.hoverElement, nullptr);
        EXPECT_EQ(r.root.captureChild, nullptr);
        EXPECT_EQ(r.root.savedFocus, nullptr);
        EXPECT_EQ(r.root.focusedChild, nullptr);
        EXPECT_EQ(r.window.calls, (std::vector<std::string>{"capture off"}));
        // Events afterwards reach the root only.
        r.log.clear();
        r.root.DispatchMouseMove(30, 30);
        r.root.OnActivate();
        EXPECT_EQ(r.log, (std::vector<std::string>{"root enter", "root move 30 30", "root got"}));
        if (!byDelete) {
            delete inner;
            delete box;
        }
    }
}

TEST_F(Input, ActivationRestoresTheSavedFocus)
{
    sFakeRoot r;
    cHookLog a("a", &r.log), b("b", &r.log);
    r.root.AttachChild(&a, 0, 0, 10, 10, 0);
    r.root.AttachChild(&b, 0, 20, 10, 10, 0);
    r.root.SetFocus(&b);
    r.root.OnDeactivate();
    EXPECT_FALSE(b.HasFocus());
    r.root.OnActivate();
    EXPECT_TRUE(b.HasFocus());
    EXPECT_EQ(r.root.savedFocus, nullptr);

    // A focus given while the window had no keyboard (a form placing it as
    // it opens) stays where it was when the window gets the keyboard.
    r.root.SetFocus(&a);
    r.root.OnActivate();
    EXPECT_TRUE(a.HasFocus());
    EXPECT_FALSE(b.HasFocus());
    EXPECT_EQ(r.root.GetFocusedElement(), &a);
}
