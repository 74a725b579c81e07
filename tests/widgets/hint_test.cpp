// Hints: window sizes from the lines, placement below or above, tooltips
// kept on the screen, colours and painting, the element base's hint hooks,
// and hints that close with their owner.
#include "recordcanvas.h"
#include "widgets/hint.h"
#include "widgettest.h"

#include "gui/theme/theme.h"

#include <gtest/gtest.h>

namespace {

struct sOwner {
    sFakeRoot r;
    cHookLog owner{"owner", &r.log};
    sOwner() { r.root.AttachChild(&owner, 10, 20, 60, 20, 0); }
};

} // namespace

TEST(Hint, SizeFromTheWidestLineAndTheLineCount)
{
    sOwner o;
    struct Case {
        const char* text;
        bool ok;
        i32 w, h;
    } cases[] = {
        {"a\nbb\nccc", true, 21 + 8, 3 * 13 + 4},
        {"abc\n", true, 21 + 8, 2 * 13 + 4},
        {"", false, 0, 0},
        {"\n\n", false, 0, 0},
        {"one", true, 29, 17},
    };
    for (const Case& c : cases) {
        i32 size[2] = {0, 0};
        EXPECT_EQ(cHintMaster::MeasureHint(&o.owner, c.text, size, nullptr), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(size[0], c.w) << c.text;
            EXPECT_EQ(size[1], c.h) << c.text;
        }
    }
    cHintMaster h;
    EXPECT_FALSE(h.ShowHint(&o.owner, "", nullptr, kHintDefaultColour, kHintDefaultColour, 0));
    EXPECT_FALSE(h.ShowHint(&o.owner, nullptr, nullptr, kHintDefaultColour, kHintDefaultColour, 0));
    EXPECT_FALSE(h.ShowHint(nullptr, "x", nullptr, kHintDefaultColour, kHintDefaultColour, 0));
    EXPECT_TRUE(o.r.window.owned.empty());
    // Without a font the owner cannot show one.
    o.r.window.font = nullptr;
    EXPECT_FALSE(h.ShowHint(&o.owner, "x", nullptr, kHintDefaultColour, kHintDefaultColour, 0));
}

TEST(Hint, PlacementBelowAboveAndOnTheScreen)
{
    // The owner's screen origin is (110, 70), 20 high.
    struct Case {
        bool anchored;
        i32 ax, ay, placement;
        i32 screenW, screenH;
        const char* text;
        const char* want;
    } cases[] = {
        {false, 0, 0, kHintBelow, 1280, 1024, "abc", "open 112 92 29 17"},
        {false, 0, 0, kHintAbove, 1280, 1024, "abc", "open 112 51 29 17"},
        {true, 300, 100, kHintAbove, 1280, 1024, "a\nbb\nccc", "open 300 55 29 43"}, // 100 - 6 - 39
        {true, 300, 100, kHintBelow, 1280, 1024, "abc", "open 300 100 29 17"},
        // No room below: above the point; no room to the right: shifted in.
        {true, 1270, 1015, kHintBelow, 1280, 1024, "abc", "open 1251 996 29 17"},
        {true, -40, 5, kHintAbove, 1280, 1024, "abc", "open 0 0 29 17"},
    };
    for (const Case& c : cases) {
        sOwner o;
        o.r.window.screenSizeW = c.screenW;
        o.r.window.screenSizeH = c.screenH;
        cHintMaster h;
        i32 anchor[2] = {c.ax, c.ay};
        ASSERT_TRUE(h.ShowHint(&o.owner, c.text, c.anchored ? anchor : nullptr, kHintDefaultColour, kHintDefaultColour,
                               c.placement));
        EXPECT_EQ(o.r.window.owned.back(), c.want) << c.text << " " << c.ax << "," << c.ay;
    }
}

TEST(Hint, ColoursAndPainting)
{
    sOwner o;
    cHintMaster h;
    ASSERT_TRUE(h.ShowHint(&o.owner, "ab\ncd", nullptr, kHintDefaultColour, kHintDefaultColour, 0));
    cUXTheme* t = cUXTheme::Current();
    EXPECT_EQ(h.background, t->GetColour(11));
    EXPECT_EQ(h.textColour, t->GetColour(13));
    cRecordCanvas c(h.rect[2], h.rect[3]);
    h.Paint(&c);
    EXPECT_EQ(c.Calls("text"), (std::vector<std::string>{"text 4 2 ab", "text 4 15 cd"}));
    EXPECT_EQ(c.Pixel(0, 0), t->GetColour(12));
    EXPECT_EQ(c.Pixel(2, 2), t->GetColour(11));
    cHintMaster g;
    ASSERT_TRUE(g.ShowHint(&o.owner, "x", nullptr, 0x00FF00, 0xFF0000FF, 0));
    EXPECT_EQ(g.background, 0x00FF00u);
    cRecordCanvas d(g.rect[2], g.rect[3]);
    g.Paint(&d);
    EXPECT_EQ(d.Pixel(5, 8), 0x0000FFu); // the top byte is dropped
}

TEST(Hint, ShownAgainTheHintKeepsOneWindow)
{
    sOwner o;
    cHintMaster h;
    ASSERT_TRUE(h.ShowHint(&o.owner, "one", nullptr, kHintDefaultColour, kHintDefaultColour, 0));
    ASSERT_TRUE(h.ShowHint(&o.owner, "two\nlines", nullptr, kHintDefaultColour, kHintDefaultColour, 0));
    EXPECT_EQ(o.r.window.openOwned, 1);
    EXPECT_STREQ(h.GetText(), "two\nlines");
    // The element is the root of its new window.
    EXPECT_NE(h.window, nullptr);
    EXPECT_EQ(h.rect[3], 2 * 13 + 4);
}

TEST(Hint, ElementHintsFollowThePointerAndDieWithTheirOwner)
{
    sFakeRoot r;
    cChildElement* owner = new cChildElement;
    r.root.AttachChild(owner, 10, 20, 60, 20, 0);
    owner->SetHint("tip", 0);
    r.root.DispatchMouseMove(15, 25);
    ASSERT_NE(owner->hintPopup, nullptr);
    EXPECT_EQ(r.window.owned, (std::vector<std::string>{"open 112 92 29 17"}));
    // Leaving closes it; entering again opens a new one.
    r.root.DispatchMouseMove(200, 200);
    EXPECT_EQ(owner->hintPopup, nullptr);
    EXPECT_EQ(r.window.openOwned, 0);
    r.root.DispatchMouseMove(15, 25);
    EXPECT_EQ(r.window.openOwned, 1);
    // A new hint text closes the shown one on the GUI thread.
    owner->SetHint("new", 0);
    r.Pump();
    EXPECT_EQ(owner->hintPopup, nullptr);
    EXPECT_EQ(r.window.openOwned, 0);
    r.root.DispatchMouseMove(16, 25);
    EXPECT_EQ(r.window.openOwned, 1);
    // A window that cannot be opened leaves no tooltip behind.
    r.window.ownedOk = false;
    r.root.DispatchMouseMove(200, 200);
    r.root.DispatchMouseMove(15, 25);
    EXPECT_EQ(owner->hintPopup, nullptr);
    r.window.ownedOk = true;
    r.root.DispatchMouseMove(200, 200);
    r.root.DispatchMouseMove(15, 25);
    EXPECT_EQ(r.window.openOwned, 1);
    // The owner goes: its hint is closed and the root forgets the hover.
    delete owner;
    EXPECT_EQ(r.window.openOwned, 0);
    EXPECT_EQ(r.root.hoverElement, nullptr);
    r.root.DispatchMouseMove(15, 25);
    EXPECT_EQ(r.root.hoverElement, &r.root);
}
