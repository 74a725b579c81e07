// Panels and picture elements: the panel's frame and caption placement,
// pictures shown or refused, active zones (inclusive rectangles, lowest id
// first, sums that cannot overflow, empty zones), hint zones and their
// tooltips, and the actions the picture element posts.
#include "recordcanvas.h"
#include "widgets/hint.h"
#include "widgets/panel.h"
#include "widgets/pictureelement.h"
#include "widgettest.h"

#include "gui/theme/theme.h"

#include <gtest/gtest.h>

#include <climits>

TEST(Panel, FrameAndCaptionPlacement)
{
    sFakeRoot r;
    cPanelChild p;
    r.root.AttachChild(&p, 0, 0, 100, 40, 0);
    p.SetBkColour(0x00FF00);
    cRecordCanvas plain(100, 40);
    p.Paint(&plain);
    EXPECT_EQ(plain.Pixel(0, 0), 0x00FF00u); // frame -1: no frame
    p.SetBorderColour(0x0000FF);
    cRecordCanvas framed(100, 40);
    p.Paint(&framed);
    EXPECT_EQ(framed.Pixel(0, 0), 0x0000FFu);
    EXPECT_EQ(framed.Pixel(50, 20), 0x00FF00u);
    // halign, valign, offsets -> caption position ("abc" is 21 x 13).
    struct Case {
        i32 h, v, xo, yo;
        const char* want;
    } cases[] = {
        {kPanelAlignCentre, kPanelAlignCentre, 0, 0, "text 39 13 abc"},
        {kPanelAlignLeft, kPanelAlignTop, 2, 3, "text 2 3 abc"},
        {kPanelAlignRight, kPanelAlignBottom, 2, 3, "text 77 24 abc"},
        {kPanelAlignCentre, kPanelAlignCentre, 5, -5, "text 44 8 abc"},
        {9, 9, 5, 5, "text 0 0 abc"},
    };
    p.SetText("abc", -1, false);
    for (const Case& c : cases) {
        p.SetCaptionHAlign(c.h, false);
        p.SetCaptionVAlign(c.v, false);
        p.SetCaptionXOffset(c.xo, false);
        p.SetCaptionYOffset(c.yo, false);
        cRecordCanvas canvas(100, 40);
        p.Paint(&canvas);
        EXPECT_EQ(canvas.Calls("text"), (std::vector<std::string>{c.want})) << c.h << " " << c.v;
    }
    // A caption wider than the panel, right-aligned, starts left of 0.
    p.SetText("abcdefghijklmnop", -1, false);
    p.SetCaptionHAlign(kPanelAlignRight, false);
    p.SetCaptionXOffset(0, false);
    cRecordCanvas wide(100, 40);
    p.Paint(&wide);
    EXPECT_EQ(wide.Calls("text")[0].compare(0, 9, "text -12 "), 0);
    // Transparent children show the panel's colour.
    cRecordCanvas under(10, 10);
    i32 rect[4] = {5, 5, 10, 10};
    EXPECT_TRUE(p.OnPaintBackground(&under, rect));
    EXPECT_EQ(under.Pixel(3, 3), 0x00FF00u);
}

TEST(PictureElement, ZonesAreInclusiveAndLowestIdWins)
{
    cPictureElement e;
    e.SetActiveZone(5, 10, 10, 20, 20);
    EXPECT_EQ(e.FindActiveZone(10, 10), 5);
    EXPECT_EQ(e.FindActiveZone(29, 29), 5);
    EXPECT_EQ(e.FindActiveZone(30, 10), -1);
    EXPECT_EQ(e.FindActiveZone(9, 15), -1);
    e.SetActiveZone(7, 0, 0, 15, 15);
    e.SetActiveZone(3, 12, 12, 10, 10);
    EXPECT_EQ(e.FindActiveZone(13, 13), 3);
    EXPECT_EQ(e.FindActiveZone(5, 5), 7);
    // Updating a zone moves it.
    e.SetActiveZone(3, 100, 100, 1, 1);
    EXPECT_EQ(e.FindActiveZone(13, 13), 5);
    EXPECT_EQ(e.FindActiveZone(100, 100), 3);
}

TEST(PictureElement, ZoneSumsCannotOverflowAndEmptyZonesNeverMatch)
{
    cPictureElement e;
    // x + w past INT_MAX would wrap to a negative right edge in 32 bits.
    e.SetActiveZone(1, INT_MAX - 5, 0, 100, 10);
    EXPECT_EQ(e.FindActiveZone(INT_MAX - 1, 5), 1);
    EXPECT_EQ(e.FindActiveZone(0, 5), -1);
    EXPECT_EQ(e.FindActiveZone(INT_MIN, 5), -1);
    e.SetActiveZone(2, 0, 0, 0, 10);
    e.SetActiveZone(3, 0, 0, 10, 0);
    e.SetActiveZone(4, 0, 0, -5, 10);
    EXPECT_EQ(e.FindActiveZone(0, 0), -1);
    e.SetActiveZone(5, INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    EXPECT_EQ(e.FindActiveZone(-2, -2), 5);
    EXPECT_EQ(e.FindActiveZone(0, 0), -1);
}

TEST(PictureElement, PicturesShownOrRefused)
{
    cPictureElement e;
    cPicture empty, one;
    one.CreateFilled(0xFFFF0000, 4, 3);
    EXPECT_FALSE(e.SetPicture(nullptr));
    EXPECT_FALSE(e.SetPicture(&empty));
    EXPECT_TRUE(e.SetPicture(&one));
    EXPECT_FALSE(e.SetPicture(&empty));
    EXPECT_EQ(e.GetPicture(), &one);
    EXPECT_FALSE(e.CreatePicture(0, 5));
    EXPECT_EQ(e.GetPicture(), nullptr);
    EXPECT_TRUE(e.CreatePicture(3, 2));
    // Stored pixels come bottom row first.
    const u32 rows[4] = {0xFF0000FF, 0xFF0000FF, 0xFFFF0000, 0xFFFF0000};
    ASSERT_TRUE(e.SetPixels(rows, 2, 2));
    EXPECT_EQ(e.GetPicture()->GetPixels()[0], 0xFFFF0000u);
    cRecordCanvas c(2, 2);
    e.PaintContent(&c);
    EXPECT_EQ(c.Pixel(0, 0), 0x0000FFu); // red on top
    EXPECT_EQ(c.Pixel(0, 1), 0xFF0000u);
    EXPECT_FALSE(e.LoadPicture("garbage", 7));
    EXPECT_EQ(e.GetPicture(), nullptr);
}

TEST(PictureElement, ReleasesOverZonesPostTheirIdsAndDoubleClicks)
{
    sFakeRoot r;
    cPictureElement e;
    r.root.AttachChild(&e, 10, 10, 100, 100, 0);
    e.SetActiveZone(1, 0, 0, 50, 50);
    e.SetActiveZone(2, 50, 50, 50, 50);
    r.root.DispatchMouseButton(20, 20, 1, true, false, false);
    r.root.DispatchMouseButton(20, 20, 1, false, false, false);
    r.root.DispatchMouseButton(70, 70, 1, false, false, false);
    r.root.DispatchMouseButton(105, 20, 1, false, false, false);
    e.OnDoubleClick(3, 4);
    std::vector<std::string> got;
    for (cListItem* i = e.posted.first; i; i = i->next) {
        auto* a = static_cast<cChildElement::cChildAction*>(i);
        if (a->code == kActionActiveZone)
            got.push_back("zone " + std::to_string(static_cast<cPictureElement::cActiveZoneAction*>(a)->zone));
        else if (a->code == kActionPictureDoubleClick)
            got.push_back("double " + std::to_string(static_cast<cPictureElement::cDoubleClickAction*>(a)->x));
    }
    EXPECT_EQ(got, (std::vector<std::string>{"zone 1", "zone 2", "double 3"}));
}

TEST(PictureElement, HintZonesShowAndCloseTheirTooltips)
{
    sFakeRoot r;
    cPictureElement* e = new cPictureElement;
    r.root.AttachChild(e, 10, 20, 200, 100, 0);
    e->SetHintZone(1, 0, 0, 50, 50, "first", kHintBelow);
    e->SetHintZone(2, 60, 0, 50, 50, "second", kHintAbove);
    e->SetActiveZone(9, 0, 0, 50, 50);
    r.root.DispatchMouseMove(15, 25);
    ASSERT_NE(e->hintElement, nullptr);
    EXPECT_EQ(r.window.cursor, 3u);
    // Screen origin (110, 70): below the zone at (x1 + 2, y2 + 2).
    EXPECT_EQ(r.window.owned.back(), "open 112 121 43 17");
    r.root.DispatchMouseMove(16, 25);
    EXPECT_EQ(r.window.owned.size(), 1u);
    // The second zone's hint goes above it: 70 - 6 - 13.
    r.root.DispatchMouseMove(75, 25);
    // (the new one opens before the old one is released)
    EXPECT_EQ(r.window.owned, (std::vector<std::string>{"open 112 121 43 17", "open 172 51 50 17", "release forget"}));
    EXPECT_EQ(r.window.openOwned, 1);
    EXPECT_EQ(r.window.cursor, 0u);
    r.root.DispatchMouseMove(150, 90);
    EXPECT_EQ(e->hintElement, nullptr);
    EXPECT_EQ(r.window.openOwned, 0);
    // A hint that is shown dies with its element.
    r.root.DispatchMouseMove(15, 25);
    EXPECT_EQ(r.window.openOwned, 1);
    delete e;
    EXPECT_EQ(r.window.openOwned, 0);
}
