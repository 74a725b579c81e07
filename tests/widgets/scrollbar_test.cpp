// Scroll bars: the layouts by length, the thumb arithmetic (zero-length
// tracks, range 0, huge ranges), hit tests and drags as tables; the bar's
// range and position rules, steps, clicks armed on press and taken on
// release, keys, and what each layout paints.
#include "gui/platform/application.h"
#include "recordcanvas.h"
#include "widgets/scrollbar.h"
#include "widgettest.h"

#include <gtest/gtest.h>

namespace {

// The default theme's bar: thickness 14, limits 20 and 48, thumb 12 and
// the image lengths along the bar.
sScrollMetrics DefaultMetrics()
{
    sScrollMetrics m = {14, 20, 48, 12, {4, 1, 2, 2, 1, 10, 10, 1, 1, 1, 6, 6}};
    return m;
}

const u64 kMax = ~(u64)0;

// The position actions that reach the root, in order.
std::vector<u64> Posted(sFakeRoot& r)
{
    std::vector<u64> out;
    sItemList batch;
    for (;;) {
        std::pair<bool, cChildElement*> p;
        {
            std::lock_guard<std::mutex> g(r.window.lock);
            if (r.window.pending.empty())
                break;
            // The fake's elements are alive while they are drained here.
            p = {r.window.pending.front().first, static_cast<cChildElement*>(r.window.pending.front().second)};
            r.window.pending.pop_front();
        }
        TakeActionsLocked(p.second->posted, batch);
        for (cListItem* i = batch.first; i; i = i->next) {
            auto* a = static_cast<cChildElement::cChildAction*>(i);
            if (a->code == kActionScrollPos)
                out.push_back(static_cast<cScrollBar::cScrollAction*>(a)->position);
        }
        ListDeleteAll(batch);
    }
    return out;
}

} // namespace

TEST(ScrollArithmetic, LayoutByLength)
{
    const sScrollMetrics m = DefaultMetrics();
    const struct {
        i32 length, layout;
    } cases[] = {{0, kBarLayoutTiny},     {20, kBarLayoutTiny}, {21, kBarLayoutCompact},
                 {48, kBarLayoutCompact}, {49, kBarLayoutFull}, {5000, kBarLayoutFull}};
    for (const auto& c : cases)
        EXPECT_EQ(ScrollBarLayout(m, c.length), c.layout) << c.length;
}

TEST(ScrollArithmetic, ThumbLengthsAndPlaces)
{
    const sScrollMetrics m = DefaultMetrics();
    const struct {
        i32 length;
        u64 range, position;
        i32 track, thumb, start;
    } cases[] = {
        // t = 135 - 4 - 31 = 100; k = 10000 / 200; q = 2.
        {135, 100, 0, 100, 50, 4},
        {135, 100, 50, 100, 50, 29},
        {135, 100, 100, 100, 50, 54},
        // Range 0: the thumb fills the track.
        {135, 0, 0, 100, 100, 4},
        // A long range: the thumb keeps its minimum.
        {135, 100000, 100000, 100, 12, 92},
        // A zero-length track with range 0 (t + range = 0): no division,
        // the thumb of the minimum length at position 0.
        {35, 0, 0, 0, 12, 4},
        // A negative track whose length plus the range is 0.
        {30, 5, 5, -5, 12, 4},
        // Huge ranges stay in range.
        {135, (u64)1 << 63, (u64)1 << 62, 100, 12, 48},
        {135, kMax, kMax, 100, 12, 92},
        {135, kMax, 0, 100, 12, 4},
        // 49 long: t = 14, k = 196 / 114 -> the minimum 12; travel 2.
        {49, 100, 100, 14, 12, 6},
    };
    for (const auto& c : cases) {
        sScrollGeometry g;
        ScrollBarGeometry(m, c.length, c.range, c.position, g);
        EXPECT_EQ(g.track, c.track) << c.length << " " << c.range;
        EXPECT_EQ(g.thumb, c.thumb) << c.length << " " << c.range;
        EXPECT_EQ(g.thumbStart, c.start) << c.length << " " << c.range << " " << c.position;
        EXPECT_EQ(g.buttons, 31);
    }
}

TEST(ScrollArithmetic, HitTests)
{
    const sScrollMetrics m = DefaultMetrics();
    // 135 long, range 100 at 50: thumb 29 .. 78; buttons from 104.
    const struct {
        i32 length;
        u64 position;
        i32 s, part;
    } cases[] = {
        {135, 50, 0, kBarPartNone},
        {135, 50, 3, kBarPartNone},
        {135, 50, 4, kBarPartTrackBefore},
        {135, 50, 28, kBarPartTrackBefore},
        {135, 50, 29, kBarPartThumb},
        {135, 50, 78, kBarPartThumb},
        {135, 50, 79, kBarPartTrackAfter},
        {135, 50, 103, kBarPartTrackAfter},
        {135, 50, 104, kBarPartBack},
        {135, 50, 118, kBarPartBack},
        {135, 50, 119, kBarPartNone},
        {135, 50, 120, kBarPartForward},
        {135, 50, 134, kBarPartForward},
        {135, 0, 4, kBarPartThumb},
        // Compact and tiny bars: two halves.
        {48, 0, 23, kBarPartBack},
        {48, 0, 24, kBarPartForward},
        {20, 0, 9, kBarPartBack},
        {20, 0, 10, kBarPartForward},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScrollBarHitTest(m, c.length, 100, c.position, c.s), c.part) << c.length << " at " << c.s;
}

TEST(ScrollArithmetic, DragsClampAtBothEnds)
{
    const sScrollMetrics m = DefaultMetrics();
    const struct {
        i32 length;
        u64 range, start;
        i32 d;
        u64 expect;
    } cases[] = {
        // t' = 100, k' = 50, q' = 2.
        {135, 100, 50, 10, 70},
        {135, 100, 50, -10, 31},
        {135, 100, 50, -1000, 0},
        {135, 100, 50, 1000, 100},
        {135, 100, 0, 0, 0},
        // A bar exactly 35 long with range 0: t' + range = 0.
        {35, 0, 0, 7, 0},
        {35, 0, 0, -7, 0},
        // q' of 2^64 / 88: the product is clamped, not converted.
        {135, kMax, 5, 1, (u64)(kMax / 88.0 + 0.5) + 5},
        {135, kMax, kMax - 3, 1000000, kMax},
        {135, kMax, 3, -1000000, 0},
    };
    for (const auto& c : cases) {
        u64 got = ScrollBarDragPosition(m, c.length, c.range, c.start, c.d);
        if (c.range == kMax && c.d == 1)
            EXPECT_NEAR((double)got, (double)c.expect, 1e5);
        else
            EXPECT_EQ(got, c.expect) << c.length << " " << c.range << " " << c.start << " " << c.d;
    }
}

TEST(ScrollBar, RangeAndPositionRules)
{
    sFakeRoot r;
    cHScroll h;
    cVScroll v;
    r.root.AttachChild(&h, 0, 0, 135, 14, 0);
    r.root.AttachChild(&v, 200, 0, 14, 135, 0);
    EXPECT_EQ(h.GetRange(), 100u);
    EXPECT_EQ(h.GetLineStep(), 1u);
    EXPECT_EQ(h.GetPageStep(), 10u);
    EXPECT_FALSE(h.IsTabStop());
    EXPECT_TRUE(h.WantsArrowKeys());
    EXPECT_EQ(h.GetMinHeight(), 14);
    Posted(r);
    h.SetPos(80);
    h.SetPos(500);
    EXPECT_EQ(h.GetPos(), 100u);
    EXPECT_EQ(Posted(r), (std::vector<u64>{80, 100}));
    // A range below the position moves it there, once.
    h.SetRange(40);
    EXPECT_EQ(h.GetPos(), 40u);
    EXPECT_EQ(Posted(r), std::vector<u64>{40});
    h.SetRange(0);
    EXPECT_EQ(h.GetRange(), 40u);
    v.SetPos(60, false);
    EXPECT_TRUE(Posted(r).empty());
    v.SetPos(70, true);
    EXPECT_EQ(Posted(r), std::vector<u64>{70});
    v.SetRange(0);
    EXPECT_EQ(v.GetRange(), 0u);
    EXPECT_EQ(v.GetPos(), 0u);
    EXPECT_EQ(Posted(r), std::vector<u64>{0});
    // Steps stop at both ends; 0 steps are ignored.
    h.SetLineStep(0);
    h.SetLineStep(7);
    h.SetPos(3);
    Posted(r);
    h.LineLeft();
    EXPECT_EQ(h.GetPos(), 0u);
    h.LineLeft();
    h.SetPageStep(25);
    h.PageRight();
    h.PageRight();
    EXPECT_EQ(h.GetPos(), 40u);
    h.PageRight();
    EXPECT_EQ(Posted(r), (std::vector<u64>{0, 25, 40}));
    r.root.RemoveChild(&h);
    r.root.RemoveChild(&v);
}

TEST(ScrollBar, ClicksStepOnReleaseOverThePressedPart)
{
    sFakeRoot r;
    cHScroll h;
    r.root.AttachChild(&h, 10, 20, 135, 14, 0);
    h.SetPos(50);
    Posted(r);
    // The back button (104 ..) pressed and released on it: one line back.
    r.root.DispatchMouseButton(10 + 108, 25, 1, true, false, false);
    EXPECT_EQ(h.partState[2], 2u);
    EXPECT_EQ(r.window.calls.back(), "capture on");
    r.root.DispatchMouseButton(10 + 108, 25, 1, false, false, false);
    EXPECT_EQ(h.partState[2], 1u);
    EXPECT_EQ(Posted(r), std::vector<u64>{49});
    // Pressed on the button, released over the track: nothing, track hot.
    r.root.DispatchMouseButton(10 + 108, 25, 1, true, false, false);
    r.root.DispatchMouseButton(10 + 90, 25, 1, false, false, false);
    EXPECT_TRUE(Posted(r).empty());
    EXPECT_EQ(h.partState[0], 1u);
    EXPECT_EQ(h.partState[2], 0u);
    // Released off the bar's thickness: nothing, every part normal.
    r.root.DispatchMouseButton(10 + 130, 25, 1, true, false, false);
    r.root.DispatchMouseButton(10 + 130, 20 + 30, 1, false, false, false);
    EXPECT_TRUE(Posted(r).empty());
    EXPECT_EQ(h.partState[3], 0u);
    EXPECT_EQ(r.window.calls.back(), "capture off");
    // The track after the thumb: a page forward.
    r.root.DispatchMouseButton(10 + 100, 25, 1, true, false, false);
    r.root.DispatchMouseButton(10 + 100, 25, 1, false, false, false);
    EXPECT_EQ(Posted(r), std::vector<u64>{59});
    r.root.RemoveChild(&h);
}

TEST(ScrollBar, ThumbDragFollowsThePointerAndClamps)
{
    sFakeRoot r;
    cVScroll v;
    r.root.AttachChild(&v, 0, 0, 14, 135, 0);
    // Thumb at 4 .. 53; t' = 100, q' = 2.
    r.root.DispatchMouseButton(5, 10, 1, true, false, false);
    EXPECT_TRUE(v.dragging);
    r.root.DispatchMouseMove(5, 20);
    EXPECT_EQ(v.GetPos(), 20u);
    r.root.DispatchMouseMove(300, 400);
    EXPECT_EQ(v.GetPos(), 100u);
    r.root.DispatchMouseMove(5, -400);
    EXPECT_EQ(v.GetPos(), 0u);
    r.root.DispatchMouseButton(5, -400, 1, false, false, false);
    EXPECT_FALSE(v.dragging);
    EXPECT_EQ(Posted(r), (std::vector<u64>{20, 100, 0}));
    r.root.RemoveChild(&v);
}

TEST(ScrollBar, TinyBarClicksByHalves)
{
    sFakeRoot r;
    cHScroll h;
    r.root.AttachChild(&h, 0, 0, 20, 14, 0);
    h.SetPos(10);
    Posted(r);
    r.root.DispatchMouseButton(3, 5, 1, true, false, false);
    r.root.DispatchMouseButton(3, 5, 1, false, false, false);
    r.root.DispatchMouseButton(15, 5, 1, true, false, false);
    r.root.DispatchMouseButton(15, 5, 1, false, false, false);
    r.root.DispatchMouseButton(15, 5, 1, true, false, false);
    r.root.DispatchMouseButton(15, 5, 1, false, false, false);
    EXPECT_EQ(Posted(r), (std::vector<u64>{9, 10, 11}));
    r.root.RemoveChild(&h);
}

TEST(ScrollBar, Keys)
{
    sFakeRoot r;
    cVScroll v;
    r.root.AttachChild(&v, 0, 0, 14, 135, 0);
    r.root.SetFocus(&v);
    const struct {
        u32 key;
        u64 expect;
    } keys[] = {{kKeyEnd, 100}, {kKeyEnd, 100},  {kKeyPageUp, 90},    {kKeyUp, 89},  {kKeyLeft, 88},
                {kKeyDown, 89}, {kKeyRight, 90}, {kKeyPageDown, 100}, {kKeyHome, 0}, {kKeyHome, 0}};
    for (const auto& k : keys) {
        r.root.DispatchKeyDown(k.key, false, false, false);
        EXPECT_EQ(v.GetPos(), k.expect) << k.key;
    }
    // The arrows stay with the bar: the focus does not move.
    EXPECT_TRUE(v.HasFocus());
    EXPECT_EQ(Posted(r), (std::vector<u64>{100, 90, 89, 88, 89, 90, 100, 0}));
    r.root.RemoveChild(&v);
}

TEST(ScrollBar, EachLayoutPaintsItsImages)
{
    sFakeRoot r;
    const struct {
        i32 length;
        std::vector<std::string> pictures;
    } cases[] = {
        // Full: start, forward, its extension, divider, back extension,
        // back, track, thumb caps and body.
        {135,
         {"picture 0 0 4 14", "picture 125 0 10 14", "picture 120 0 5 14", "picture 119 0 1 14", "picture 114 0 5 14",
          "picture 104 0 10 14", "picture 4 0 100 14", "picture 4 0 2 14", "picture 52 0 2 14", "picture 6 0 46 14"}},
        // Compact: the buttons and two halves of the rest.
        {48, {"picture 0 0 10 14", "picture 38 0 10 14", "picture 10 0 14 14", "picture 24 0 14 14"}},
        {20, {"picture 0 0 6 14", "picture 14 0 6 14", "picture 6 0 4 14", "picture 10 0 4 14"}},
    };
    for (const auto& c : cases) {
        cHScroll h;
        r.root.AttachChild(&h, 0, 0, c.length, 14, 0);
        cRecordCanvas canvas(c.length, 14);
        h.PaintContent(&canvas);
        EXPECT_EQ(canvas.Calls("picture"), c.pictures) << c.length;
        r.root.RemoveChild(&h);
    }
    // The vertical bar draws the same along y.
    cVScroll v;
    r.root.AttachChild(&v, 0, 0, 14, 48, 0);
    cRecordCanvas canvas(14, 48);
    v.PaintContent(&canvas);
    EXPECT_EQ(canvas.Calls("picture"), (std::vector<std::string>{"picture 0 0 14 10", "picture 0 38 14 10",
                                                                 "picture 0 10 14 14", "picture 0 24 14 14"}));
    r.root.RemoveChild(&v);
}
