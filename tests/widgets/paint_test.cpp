// Painting, invalidation and layout: repaint corners handed up the tree
// with scroll offsets and pins, the clip and paint order of a tree drawn on
// the recording canvas (every pixel painted by the element that owns it),
// transparent and double-buffered elements, and anchored relayout.
#include "recordcanvas.h"
#include "widgettest.h"

#include <gtest/gtest.h>

namespace {

// Fills itself with one colour.
class cSolid : public cChildElement {
public:
    u32 colour;
    explicit cSolid(u32 c) : colour(c) {}
    void PaintContent(cCanvas* canvas) override
    {
        i32 all[4] = {0, 0, rect[2], rect[3]};
        canvas->FillRect(all, colour, colour);
    }
};

class cScrolledSolid : public cSolid {
public:
    i32 sx = 0, sy = 0;
    using cSolid::cSolid;
    bool GetScrollOffset(i32 off[2]) override
    {
        if (!off)
            return false;
        off[0] = sx;
        off[1] = sy;
        return true;
    }
};

std::string Corners(const cFakeWindow::Rect& r)
{
    return r.whole ? "whole"
                   : std::to_string(r.l) + " " + std::to_string(r.t) + " " + std::to_string(r.r) + " " +
                         std::to_string(r.b);
}

} // namespace

TEST(Paint, InvalidateCornersTravelUpWithOffsetsAndPins)
{
    struct Case {
        i32 sx, sy, pin;
        i32 r[4];
        bool whole;
        const char* want;
    } cases[] = {
        {0, 0, 0, {0, 0, 100, 20}, false, "30 40 129 59"}, // clamped to width - 1, height - 1
        {0, 0, 0, {0, 0, 0, 0}, true, "30 40 130 60"},     // null: the whole rectangle
        {-10, -50, 0, {0, 0, 0, 0}, true, "20 0 120 10"},  // scrolled: near edge raised to 0
        {-10, -50, 1, {0, 0, 0, 0}, true, "30 40 130 60"}, // pinned: no offset
        {0, -60, 0, {0, 0, 0, 0}, true, ""},               // scrolled out above: nothing
        {-200, 0, 2, {0, 0, 0, 0}, true, ""},              // out to the left, pinned in y only
    };
    for (const Case& c : cases) {
        sFakeRoot r;
        cScrolledSolid scroll(0);
        cSolid child(0);
        r.root.AttachChild(&scroll, 0, 0, 300, 200, 0);
        scroll.AttachChild(&child, 30, 40, 100, 20, c.pin);
        scroll.sx = c.sx;
        scroll.sy = c.sy;
        r.window.invalidated.clear();
        child.Invalidate(c.whole ? nullptr : c.r);
        std::string got = r.window.invalidated.empty() ? "" : Corners(r.window.invalidated.back());
        EXPECT_EQ(got, c.want) << c.sx << " " << c.sy << " pin " << c.pin;
    }
}

TEST(Paint, HiddenOrUncreatedElementsRequestNoRepaint)
{
    sFakeRoot r;
    cSolid child(0);
    child.Invalidate(nullptr);
    EXPECT_TRUE(r.window.invalidated.empty());
    r.root.AttachChild(&child, 0, 0, 10, 10, 0);
    child.Hide(false);
    r.window.invalidated.clear();
    child.Invalidate(nullptr);
    EXPECT_TRUE(r.window.invalidated.empty());
    child.Show(true);
    ASSERT_EQ(r.window.invalidated.size(), 1u);
    EXPECT_EQ(Corners(r.window.invalidated[0]), "0 0 10 10");
}

TEST(Paint, EveryPixelIsPaintedByTheElementThatOwnsIt)
{
    // A bordered parent with two children, one half outside the client
    // area, one pinned over the border, and a hidden one.
    class cBordered : public cSolid {
    public:
        using cSolid::cSolid;
        i32 DefaultBorderWidth() override { return 4; }
    };
    sFakeRoot r(100, 80);
    cBordered box(0x0000FF);
    cSolid a(0x00FF00), b(0xFF0000), pinned(0x00FFFF), hidden(0xFFFFFF);
    r.root.AttachChild(&box, 10, 10, 60, 50, 0);
    box.AttachChild(&a, 10, 10, 20, 20, 0);
    box.AttachChild(&b, 40, 30, 40, 40, 0);
    box.AttachChild(&pinned, 0, 0, 6, 6, 1);
    box.AttachChild(&hidden, 30, 10, 10, 10, 0);
    hidden.Hide(false);
    cRecordCanvas canvas(100, 80, 0x123456);
    canvas.FillRect((const i32[4]){0, 0, 100, 80}, 0x888888, 0x888888);
    r.root.Paint(&canvas);
    auto owner = [&](i32 x, i32 y) { return canvas.Pixel(x, y); };
    EXPECT_EQ(owner(5, 5), 0x888888u);   // the root paints nothing of its own
    EXPECT_EQ(owner(12, 12), 0x00FFFFu); // the pinned child over the border
    EXPECT_EQ(owner(18, 40), 0x0000FFu); // the box, the left border included
    EXPECT_EQ(owner(25, 25), 0x00FF00u); // a
    EXPECT_EQ(owner(60, 50), 0xFF0000u); // b inside the client area
    EXPECT_EQ(owner(67, 50), 0x0000FFu); // b is cut at the right border
    EXPECT_EQ(owner(75, 50), 0x888888u); // and outside the box
    EXPECT_EQ(owner(45, 25), 0x0000FFu); // the hidden child leaves the box's colour
    // The box paints its content once, with the children excluded, before
    // the children; each child gets a sub-canvas of its own rectangle.
    std::vector<std::string> fills = canvas.Calls("fill");
    ASSERT_EQ(fills.size(), 5u);
    EXPECT_EQ(fills[1], "fill 10 10 60 50 0000FF 0000FF");
    EXPECT_EQ(canvas.Calls("sub"),
              (std::vector<std::string>{"sub 10 10 60 50", "sub 20 20 20 20", "sub 50 40 40 40", "sub 10 10 6 6"}));
}

TEST(Paint, ScrolledChildrenAreDrawnAtTheirScrolledPlace)
{
    sFakeRoot r(100, 100);
    cScrolledSolid view(0x111111);
    cSolid item(0x00FF00);
    r.root.AttachChild(&view, 0, 0, 100, 100, 0);
    view.AttachChild(&item, 0, 30, 50, 20, 0);
    view.sy = -20;
    cRecordCanvas canvas(100, 100);
    r.root.Paint(&canvas);
    EXPECT_EQ(canvas.Pixel(10, 15), 0x00FF00u);
    EXPECT_EQ(canvas.Pixel(10, 35), 0x111111u);
}

TEST(Paint, TransparentChildShowsTheParentsBackgroundShifted)
{
    // The parent's background is a gradient in x: a transparent child sees
    // the part under its own position.
    class cStriped : public cChildElement {
    public:
        bool OnPaintBackground(cCanvas* canvas, const i32* r) override
        {
            for (i32 x = 0; x < canvas->GetWidth(); ++x) {
                i32 strip[4] = {x, 0, 1, canvas->GetHeight()};
                u32 c = (u32)(x + r[0]);
                canvas->FillRect(strip, c, c);
            }
            return true;
        }
    };
    sFakeRoot r(100, 50);
    cStriped parent;
    cChildElement clear;
    r.root.AttachChild(&parent, 0, 0, 100, 50, 0);
    parent.AttachChild(&clear, 30, 10, 20, 20, 0);
    clear.SetTransparent(true);
    cRecordCanvas canvas(100, 50);
    parent.AttachWindow(nullptr, 0, 0, 100, 50);
    r.root.Paint(&canvas);
    EXPECT_EQ(canvas.Pixel(35, 15), 35u);
    EXPECT_EQ(canvas.Pixel(49, 29), 49u);
}

TEST(Paint, DoubleBufferedElementsPaintThroughAnOffscreenOrDirectly)
{
    for (bool fail : {false, true}) {
        sFakeRoot r(50, 50);
        cSolid db(0x00AA00);
        r.root.AttachChild(&db, 5, 5, 20, 20, 0);
        db.SetDoubleBuffered(true);
        cRecordCanvas canvas(50, 50);
        canvas.failOffscreen = fail;
        r.root.Paint(&canvas);
        EXPECT_EQ(canvas.Pixel(10, 10), 0x00AA00u);
        EXPECT_EQ(canvas.Calls("offscreen").size(), fail ? 0u : 1u);
        EXPECT_EQ(canvas.Calls("copy").size(), fail ? 0u : 1u);
    }
}

TEST(Paint, AnchorsFollowTheParentsSize)
{
    // anchor -> placement in 400 x 300, then after a resize to 500 x 350.
    struct Case {
        i32 a[4];
        const char* at400;
        const char* at500;
    } cases[] = {
        {{-101, -31, 100, 30}, "300,270 100x30", "400,320 100x30"},
        {{5, 5, -6, -6}, "5,5 395x295", "5,5 495x345"},
        {{0, 0, -1, 20}, "0,0 400x20", "0,0 500x20"},
        {{10, 20, 30, 40}, "10,20 30x40", "10,20 30x40"},
    };
    for (const Case& c : cases) {
        sFakeRoot r;
        cSolid child(0);
        ASSERT_TRUE(r.root.AddChild(&child, c.a[0], c.a[1], c.a[2], c.a[3]));
        auto at = [&] {
            return std::to_string(child.rect[0]) + "," + std::to_string(child.rect[1]) + " " +
                   std::to_string(child.rect[2]) + "x" + std::to_string(child.rect[3]);
        };
        EXPECT_EQ(at(), c.at400);
        r.root.Resize(500, 350, false);
        EXPECT_EQ(at(), c.at500);
    }
    // Limits of the child and of a pinned child's full-size reference.
    sFakeRoot r;
    cSolid limited(0);
    r.root.AddChild(&limited, 0, 0, -1, -1);
    limited.SetMaxSize(300, -1);
    r.root.Resize(500, 350, false);
    EXPECT_EQ(limited.rect[2], 300);
    EXPECT_EQ(limited.rect[3], 350);
    // A child placed without an anchor keeps its rectangle.
    cSolid fixed(0);
    r.root.AttachChild(&fixed, 1, 2, 3, 4, 0);
    r.root.Resize(200, 100, false);
    EXPECT_EQ(fixed.rect[0], 1);
    EXPECT_EQ(fixed.rect[2], 3);
}

TEST(Paint, RelayoutInvalidatesStripsOrBothPlaces)
{
    class cFull : public cSolid {
    public:
        using cSolid::cSolid;
        bool DefaultFullRepaintOnResize() override { return true; }
    };
    sFakeRoot r;
    cSolid strip(0);
    cFull full(0);
    r.root.AddChild(&strip, 0, 0, -1, 20);
    r.root.AddChild(&full, 10, 100, -11, 30);
    r.window.invalidated.clear();
    r.root.Resize(500, 300, false);
    std::vector<std::string> got;
    for (auto& i : r.window.invalidated)
        got.push_back(Corners(i));
    // The strip's uncovered part; the full child whole at its old size
    // (after its own resize) and at its new place.
    EXPECT_EQ(got, (std::vector<std::string>{"400 0 499 20", "10 100 500 130", "10 100 500 130"}));
}
