// Popup menus: placement on the screen as a table, measuring, the buttons
// and separators built for the items, and every way a menu ends: a click
// on an item (its id), Escape, a press outside, the loss of the focus
// (-1, the pointer grab given back), never twice.
#include "gui/platform/application.h"
#include "recordcanvas.h"
#include "widgets/popupmenu.h"
#include "widgettest.h"

#include <gtest/gtest.h>

namespace {

void Add(tMenuItems& items, i32 id, const char* text, bool separator = false)
{
    sMenuItem* item = items.FindOrInsert(id);
    ASSERT_TRUE(item);
    item->text.Assign(text);
    item->separator = separator ? 1 : 0;
}

// A menu as the root of a fake window, as PopupAt would open it.
struct sMenuFixture {
    cFakeFont font;
    cFakeWindow window;
    tMenuItems items{kMenuItemsBudget};
    cPopupMaster* menu = new cPopupMaster;

    sMenuFixture()
    {
        window.font = &font;
        Add(items, 1, "Open");
        Add(items, 2, "Save as");
        Add(items, 5, "Quit", true);
    }
    ~sMenuFixture()
    {
        menu->window = nullptr;
        delete menu;
    }
    void Open(i32 preselected = -1, i32 h = 65)
    {
        menu->items = &items;
        menu->background = 0xEEEEEE;
        menu->textColour = 0x202020;
        menu->frameColour = 0x808080;
        menu->preselectedId = preselected;
        menu->AttachWindow(&window, 300, 200, 100, h);
        menu->OnCreated();
        window.Pump(menu);
    }
    std::vector<std::string> Buttons()
    {
        std::vector<std::string> out;
        for (cListItem* i = menu->buttons.first; i; i = i->next) {
            auto* b = static_cast<cPopupMaster::cBtnListItem*>(i);
            out.push_back(std::to_string(b->id) + " " + std::to_string(b->button.rect[0]) + " " +
                          std::to_string(b->button.rect[1]) + " " + std::to_string(b->button.rect[2]) + " " +
                          std::to_string(b->button.rect[3]) + " " + b->button.GetText());
        }
        return out;
    }
    cButtonChild* Button(int n)
    {
        cListItem* i = menu->buttons.first;
        while (i && n--)
            i = i->next;
        return i ? &static_cast<cPopupMaster::cBtnListItem*>(i)->button : nullptr;
    }
};

} // namespace

TEST(MenuPlacement, StaysOnTheScreen)
{
    const struct {
        i32 x, y, w, h, sw, sh;
        i32 ex, ey, eh;
    } cases[] = {
        {100, 100, 80, 202, 1024, 768, 100, 100, 202},
        // 50 above the bottom with 200 rows: upward, ending at the point.
        {100, 718, 80, 202, 1024, 768, 100, 516, 202},
        // Less room above than below: cut to the room below.
        {100, 300, 80, 600, 1024, 768, 100, 300, 468},
        // Upward and taller than the room above: cut to it.
        {100, 500, 80, 700, 1024, 768, 100, 0, 500},
        // Past the right edge; wider than the screen.
        {1000, 10, 80, 50, 1024, 768, 944, 10, 50},
        {10, 10, 2000, 50, 1024, 768, 0, 10, 50},
        // Points off the screen come onto it.
        {-40, -30, 80, 50, 1024, 768, 0, 0, 50},
        {100, 900, 80, 50, 1024, 768, 100, 718, 50},
        // A screen of no size changes nothing.
        {5000, 5000, 80, 50, 0, 0, 5000, 5000, 50},
    };
    for (const auto& c : cases) {
        i32 out[3];
        cPopupMaster::FitToScreen(c.x, c.y, c.w, c.h, c.sw, c.sh, out);
        EXPECT_EQ(out[0], c.ex) << c.x << "," << c.y;
        EXPECT_EQ(out[1], c.ey) << c.x << "," << c.y;
        EXPECT_EQ(out[2], c.eh) << c.x << "," << c.y;
    }
}

TEST(Menu, MeasuresTheShownItems)
{
    sFakeRoot r;
    tMenuItems items(kMenuItemsBudget);
    i32 size[2];
    ASSERT_TRUE(cPopupMaster::Measure(&r.root, &items, nullptr, size, nullptr));
    EXPECT_EQ(size[0], 2);
    EXPECT_EQ(size[1], 0);
    Add(items, 3, "Open");
    Add(items, 1, "Save as", true);
    // Neither text nor a picture in the list: not shown, not measured.
    items.FindOrInsert(2)->imageId = 4;
    items.FindOrInsert(7)->rowHeight = 30;
    items.FindOrInsert(7)->text.Assign("Tall");
    ASSERT_TRUE(cPopupMaster::Measure(&r.root, &items, nullptr, size, nullptr));
    // "Save as": 7 x 7 + 10 wide; rows 20 + 3, 20 and 30.
    EXPECT_EQ(size[0], 49 + 10 + 2);
    EXPECT_EQ(size[1], 23 + 20 + 30);
    EXPECT_FALSE(cPopupMaster::Measure(nullptr, &items, nullptr, size, nullptr));
    r.window.font = nullptr;
    EXPECT_FALSE(cPopupMaster::Measure(&r.root, &items, nullptr, size, nullptr));
}

TEST(Menu, NoItemsOpenNoWindow)
{
    sFakeRoot r;
    tMenuItems items(kMenuItemsBudget);
    EXPECT_EQ(cPopupMaster::Popup(&r.root, &items, 10, 10, nullptr), -1);
    EXPECT_EQ(cPopupMaster::Popup(&r.root, nullptr, 10, 10, nullptr), -1);
    EXPECT_TRUE(std::find(r.window.calls.begin(), r.window.calls.end(), "popup") == r.window.calls.end());
    Add(items, 1, "One");
    r.window.modalResult = 1;
    EXPECT_EQ(cPopupMaster::Popup(&r.root, &items, 10, 10, nullptr), 1);
    EXPECT_EQ(r.window.calls.back(), "popup");
    PopupStyle style;
    cPopupMaster::InitStyle(&style);
    EXPECT_EQ(style.preselectedId, -1);
    EXPECT_EQ(style.state2Fill, kMenuDefaultColour);
    EXPECT_EQ(style.font, nullptr);
}

TEST(Menu, BuildsAButtonPerItemAndSeparators)
{
    sMenuFixture f;
    f.Open();
    EXPECT_EQ(f.Buttons(), (std::vector<std::string>{"1 1 1 98 20 Open", "2 1 21 98 20 Save as", "5 1 44 98 20 Quit"}));
    ASSERT_TRUE(f.menu->firstSplitter);
    EXPECT_EQ(f.menu->firstSplitter, f.menu->lastSplitter);
    EXPECT_EQ(f.menu->firstSplitter->rect[1], 41);
    EXPECT_EQ(f.menu->firstSplitter->rect[3], 3);
    // 0xEE * 155 / 255 + 0x20 * 100 / 255 per channel.
    EXPECT_EQ(f.menu->firstSplitter->lineColour, 0x9C9C9Cu);
    EXPECT_EQ(f.menu->GetContentHeight(), 63);
    EXPECT_FALSE(f.menu->vScroll.IsVisible());
    EXPECT_EQ(f.menu->GetFocusedElement(), nullptr);
    EXPECT_EQ(f.menu->vScroll.GetLineStep(), 21u);
    // The frame and the separator's line.
    cRecordCanvas canvas(100, 65);
    f.menu->Paint(&canvas);
    EXPECT_EQ(canvas.Pixel(0, 0), 0x808080u);
    EXPECT_EQ(canvas.Pixel(50, 42), 0x9C9C9Cu);
    EXPECT_EQ(canvas.Pixel(3, 42), 0xEEEEEEu);
    EXPECT_EQ(f.window.calls.back(), "capture on");
}

TEST(Menu, ShortWindowScrollsByRows)
{
    sMenuFixture f;
    f.Open(5, 40);
    EXPECT_TRUE(f.menu->vScroll.IsVisible());
    EXPECT_EQ(f.Buttons()[0], "1 1 1 84 20 Open");
    // The preselected last item is focused and scrolled into view.
    EXPECT_EQ(f.menu->GetFocusedElement(), f.Button(2));
    f.window.Pump(f.menu);
    EXPECT_GT(f.menu->GetScrollY(), 0);
}

TEST(Menu, EveryWayOfEnding)
{
    enum {
        kClick,
        kEnter,
        kEscape,
        kOutside,
        kOutsideRight,
        kDeactivate
    } ways[] = {kClick, kEnter, kEscape, kOutside, kOutsideRight, kDeactivate};
    const i32 expected[] = {2, 5, -1, -1, -1, -1};
    for (size_t i = 0; i < sizeof ways / sizeof ways[0]; ++i) {
        sMenuFixture f;
        f.Open(5);
        switch (ways[i]) {
        case kClick:
            f.menu->DispatchMouseButton(30, 30, 1, true, false, false);
            f.menu->DispatchMouseButton(30, 30, 1, false, false, false);
            break;
        case kEnter:
            f.menu->DispatchKeyDown(kKeyEnter, false, false, false);
            break;
        case kEscape:
            f.menu->DispatchKeyDown(kKeyEscape, false, false, false);
            break;
        case kOutside:
            f.menu->DispatchMouseButton(-5, 30, 1, true, false, false);
            break;
        case kOutsideRight:
            f.menu->DispatchMouseButton(30, 300, 2, true, false, false);
            break;
        default:
            f.menu->OnDeactivate();
            break;
        }
        f.window.Pump(f.menu);
        EXPECT_EQ(f.window.endModal, std::vector<i32>{expected[i]}) << i;
        EXPECT_EQ(f.window.calls.back(), "capture off") << i;
        // Once ended nothing ends it again.
        f.menu->DispatchKeyDown(kKeyEscape, false, false, false);
        EXPECT_EQ(f.window.endModal.size(), 1u);
    }
}

TEST(Menu, FocusMovingInsideTheMenuDoesNotEndIt)
{
    sMenuFixture f;
    f.Open();
    // A press on the frame focuses the menu itself; the arrows and Tab
    // then move the focus to the buttons, and a click still picks.
    f.menu->DispatchMouseButton(0, 42, 1, true, false, false);
    f.menu->DispatchLButtonDown(0, 42, 1, 0, 0);
    f.menu->DispatchMouseButton(0, 42, 1, false, false, false);
    EXPECT_TRUE(f.menu->HasFocus());
    f.menu->DispatchKeyDown(kKeyTab, false, false, false);
    f.window.Pump(f.menu);
    EXPECT_EQ(f.menu->GetFocusedElement(), f.Button(0));
    f.menu->DispatchKeyDown(kKeyDown, false, false, false);
    f.window.Pump(f.menu);
    EXPECT_EQ(f.menu->GetFocusedElement(), f.Button(1));
    EXPECT_TRUE(f.window.endModal.empty());
    f.menu->DispatchMouseButton(30, 50, 1, true, false, false);
    f.menu->DispatchLButtonDown(30, 50, 1, 0, 0);
    f.menu->DispatchMouseButton(30, 50, 1, false, false, false);
    f.window.Pump(f.menu);
    EXPECT_EQ(f.window.endModal, std::vector<i32>{5});
}

TEST(Menu, APreselectionNoItemHasFocusesNothing)
{
    sMenuFixture f;
    f.Open(3);
    EXPECT_EQ(f.menu->GetFocusedElement(), nullptr);
    EXPECT_TRUE(f.window.endModal.empty());
}
