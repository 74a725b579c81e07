// Tool bars: buttons made, changed and removed by id, pictures by state
// list and image id, the refused button, the layout without overflow and
// in both overflow modes (which buttons stay, which go into the menu, a
// disabled one offered nowhere), the overflow menu's pick, clicks and the
// press on the bar.
#include "gui/platform/application.h"
#include "recordcanvas.h"
#include "widgets/toolbar.h"
#include "widgettest.h"

#include <gtest/gtest.h>

namespace {

// The ids of the cTbButtonActions and plain code-8 presses that reach
// the root, as "7:ID" and "8".
std::vector<std::string> Reported(sFakeRoot& r)
{
    std::vector<std::string> out;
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
        sItemList batch;
        TakeActionsLocked(p.second->posted, batch);
        for (cListItem* i = batch.first; i; i = i->next) {
            auto* a = static_cast<cChildElement::cChildAction*>(i);
            // Deliver as the window layer would, and note what the bar
            // passes on to its parent.
            if (p.second->DispatchAction(p.second, a))
                continue;
            if (a->code == kActionToolButton)
                out.push_back("7:" + std::to_string(static_cast<cToolBarChild::cTbButtonAction*>(a)->id));
            else if (a->code == kActionToolBarPress)
                out.push_back("8");
        }
        ListDeleteAll(batch);
    }
    return out;
}

struct sBarFixture {
    sFakeRoot r;
    cToolBarChild bar;
    explicit sBarFixture(i32 w = 300) { r.root.AttachChild(&bar, 10, 10, w, 24, 0); }
    ~sBarFixture() { r.root.RemoveChild(&bar); }
    // "ID X W" of each shown button, then "o X W" for the overflow button.
    std::string Row()
    {
        std::string out;
        for (auto* n = bar.buttons.First(); n; n = bar.buttons.Next(n))
            if (n->value->IsVisible())
                out += std::to_string(n->key) + " " + std::to_string(n->value->rect[0]) + " " +
                       std::to_string(n->value->rect[2]) + "|";
        if (bar.overflowButton.IsVisible())
            out += "o " + std::to_string(bar.overflowButton.rect[0]) + " " + std::to_string(bar.overflowButton.rect[2]);
        return out;
    }
    std::string Menu()
    {
        std::string out;
        for (auto* n = bar.menuItems.First(); n; n = bar.menuItems.Next(n))
            out += std::to_string(n->key) + " ";
        return out;
    }
};

class cRefusingBar : public cToolBarChild {
public:
    bool OnButtonCreated(i32 id, cButtonChild*) override { return id != 4; }
};

} // namespace

TEST(ToolBar, ButtonsByIdAndTheirPictures)
{
    sBarFixture f;
    cPictureList list;
    cPicture* two = new cPicture;
    two->CreateFilled(0xFF0000FF, 8, 8);
    cPicture* three = new cPicture;
    three->CreateFilled(0xFFFF0000, 8, 8);
    list.SetOwned(2, two);
    list.SetOwned(3, three);
    f.bar.SetButtonImage(kButtonNormal, &list);
    ASSERT_TRUE(f.bar.SetButton(5, "Save", 2));
    cButtonChild* b = f.bar.FindButton(5);
    ASSERT_TRUE(b);
    EXPECT_STREQ(b->GetText(), "Save");
    EXPECT_EQ(b->GetStatePicture(kButtonNormal), two);
    EXPECT_EQ(b->buttonStyle, 5);
    EXPECT_TRUE(b->IsTransparent() == f.bar.IsTransparent());
    const i32 width = b->rect[2];
    EXPECT_TRUE(f.bar.SetButton(5, "Save", 2));
    EXPECT_EQ(f.bar.FindButton(5), b);
    EXPECT_EQ(b->rect[2], width);
    EXPECT_TRUE(f.bar.SetButton(5, "Save", 3));
    EXPECT_EQ(b->GetStatePicture(kButtonNormal), three);
    EXPECT_TRUE(f.bar.SetButton(5, nullptr, -1));
    EXPECT_EQ(f.bar.FindButton(5), nullptr);
    EXPECT_EQ(f.bar.imageIds.Find(5), nullptr);
    EXPECT_TRUE(f.bar.SetButton(5, nullptr, 2));
    ASSERT_TRUE(f.bar.FindButton(5));
    EXPECT_EQ(f.bar.FindButton(5)->GetText(), nullptr);
    EXPECT_FALSE(f.bar.RemoveButton(9));
    // A separator is disabled, without caption or focus.
    EXPECT_TRUE(f.bar.SetSeparator(6));
    EXPECT_FALSE(f.bar.IsButtonEnabled(6));
    EXPECT_FALSE(f.bar.FindButton(6)->IsFocusable());
    EXPECT_TRUE(f.bar.EnableButton(6, true));
    EXPECT_TRUE(f.bar.IsButtonEnabled(6));
    EXPECT_FALSE(f.bar.EnableButton(9, true));
    f.bar.SetMenuMaxHeight(10);
    EXPECT_EQ(f.bar.GetMenuMaxHeight(), 200);
    f.bar.SetMenuMaxHeight(17);
    EXPECT_EQ(f.bar.GetMenuMaxHeight(), 17);
    f.bar.RemoveAll(true);
    EXPECT_EQ(f.bar.FindButton(5), nullptr);
}

TEST(ToolBar, ARefusedButtonLeavesNoTrace)
{
    sFakeRoot r;
    cRefusingBar bar;
    r.root.AttachChild(&bar, 0, 0, 200, 24, 0);
    EXPECT_TRUE(bar.SetButton(3, "Kept", 1));
    EXPECT_FALSE(bar.SetButton(4, "Refused", 1));
    EXPECT_EQ(bar.FindButton(4), nullptr);
    EXPECT_EQ(bar.imageIds.Find(4), nullptr);
    i32 children = 0;
    for (cChildElement* c = bar.GetFirstChild(); c; c = bar.GetNextChild(c))
        ++children;
    EXPECT_EQ(children, 2);
    r.root.RemoveChild(&bar);
}

TEST(ToolBar, Layouts)
{
    // "Tool N" is 42 + 10 wide; the overflow button 5 + 11.
    const struct {
        i32 mode, width, fixed, pinned;
        i32 disabled;
        const char* row;
        const char* menu;
    } cases[] = {
        {kOverflowNone, 150, 0, 0, 0, "1 0 52|2 52 52|3 104 52|4 156 52|", ""},
        {kOverflowCut, 300, 0, 0, 0, "1 0 52|2 52 52|3 104 52|4 156 52|", ""},
        // Four 50-wide buttons on 150: 1 and 2 stay, 3 and 4 go.
        {kOverflowCut, 150, 50, 0, 0, "1 0 50|2 50 50|o 100 16", "3 4 "},
        // A disabled button that does not fit is offered nowhere.
        {kOverflowCut, 150, 50, 0, 4, "1 0 50|2 50 50|o 100 16", "3 "},
        // Keep the last: button 1 pinned, the overflow button, then 3 and 4.
        {kOverflowKeepLast, 190, 0, 2, 0, "1 0 52|3 68 52|4 120 52|o 52 16", "2 "},
        {kOverflowKeepLast, 150, 0, 0, 0, "3 16 52|4 68 52|o 0 16", "1 2 "},
    };
    for (const auto& c : cases) {
        sBarFixture f(c.width);
        f.bar.SetOverflowMode(c.mode);
        f.bar.SetButtonWidth(c.fixed);
        f.bar.SetPinnedIdLimit(c.pinned);
        for (int id = 1; id <= 4; ++id)
            f.bar.SetButton(id, ("Tool " + std::to_string(id)).c_str(), -1);
        if (c.disabled)
            f.bar.EnableButton(c.disabled, false);
        f.bar.Relayout();
        EXPECT_EQ(f.Row(), c.row) << c.mode << " " << c.width;
        EXPECT_EQ(f.Menu(), c.menu) << c.mode << " " << c.width;
    }
}

TEST(ToolBar, KeepLastMenuRowsAndSize)
{
    sBarFixture f(150);
    f.bar.SetOverflowMode(kOverflowKeepLast);
    for (int id = 1; id <= 4; ++id)
        f.bar.SetButton(id, ("Tool " + std::to_string(id)).c_str(), -1);
    f.bar.SetButtonHint(2, "second");
    f.bar.Relayout();
    EXPECT_EQ(f.bar.GetMenuHeight(), 2 * 24);
    EXPECT_EQ(f.bar.GetMenuWidth(), 52);
    ASSERT_TRUE(f.bar.menuItems.Find(2));
    EXPECT_STREQ(f.bar.menuItems.Find(2)->hint.text, "second");
    EXPECT_EQ(f.bar.menuItems.Find(2)->rowHeight, 24);
    // Wider: nothing overflows any more.
    f.r.root.AddChild(&f.bar, 10, 10, 300, 24);
    EXPECT_EQ(f.Row(), "1 0 52|2 52 52|3 104 52|4 156 52|");
    EXPECT_EQ(f.Menu(), "");
    // A hidden id takes no room.
    f.bar.ShowButton(2, false);
    EXPECT_EQ(f.bar.GetButtonsWidth(), 3 * 52);
    EXPECT_EQ(f.Row(), "1 0 52|3 52 52|4 104 52|");
}

TEST(ToolBar, MarginAndSpacing)
{
    sBarFixture f(300);
    f.bar.SetButtonWidth(50);
    for (int id = 1; id <= 3; ++id)
        f.bar.SetButton(id, ("Tool " + std::to_string(id)).c_str(), -1);
    f.bar.SetMargin(1);
    f.bar.SetSpacing(2);
    EXPECT_EQ(f.Row(), "1 1 50|2 53 50|3 105 50|");
    EXPECT_EQ(f.bar.GetButtonsWidth(), 3 * 50 + 2 * 2 + 2 * 1);
    EXPECT_EQ(f.bar.FindButton(2)->rect[1], 1);
    EXPECT_EQ(f.bar.FindButton(2)->rect[3], 24 - 2);
    // A hidden button takes no room and no spacing; no buttons, no margin.
    f.bar.ShowButton(2, false);
    EXPECT_EQ(f.Row(), "1 1 50|3 53 50|");
    f.bar.RemoveAll(false);
    EXPECT_EQ(f.bar.GetButtonsWidth(), 0);
}

TEST(ToolBar, ClicksPressesAndTheOverflowMenu)
{
    sBarFixture f(150);
    f.bar.SetOverflowMode(kOverflowCut);
    f.bar.SetButtonWidth(50);
    for (int id = 1; id <= 4; ++id)
        f.bar.SetButton(id, ("Tool " + std::to_string(id)).c_str(), -1);
    Reported(f.r);
    // A click on button 2.
    f.r.root.DispatchMouseButton(10 + 60, 20, 1, true, false, false);
    f.r.root.DispatchMouseButton(10 + 60, 20, 1, false, false, false);
    EXPECT_EQ(Reported(f.r), std::vector<std::string>{"7:2"});
    // A press beside the buttons.
    f.r.root.DispatchMouseButton(10 + 140, 20, 1, true, false, false);
    f.r.root.DispatchMouseButton(10 + 140, 20, 1, false, false, false);
    EXPECT_EQ(Reported(f.r), std::vector<std::string>{"8"});
    // The overflow button opens the menu; its pick is reported as a click.
    f.r.window.modalResult = 4;
    f.r.root.DispatchMouseButton(10 + 105, 20, 1, true, false, false);
    f.r.root.DispatchMouseButton(10 + 105, 20, 1, false, false, false);
    EXPECT_EQ(Reported(f.r), std::vector<std::string>{"7:4"});
    EXPECT_EQ(f.r.window.calls.back(), "popup");
    f.r.window.modalResult = -1;
    f.r.root.DispatchMouseButton(10 + 105, 20, 1, true, false, false);
    f.r.root.DispatchMouseButton(10 + 105, 20, 1, false, false, false);
    EXPECT_TRUE(Reported(f.r).empty());
}

TEST(ToolBar, PaintsItsBackgroundUnlessTransparent)
{
    sBarFixture f(100);
    f.bar.SetBkColour(0x112233, false);
    cRecordCanvas canvas(100, 24);
    f.bar.PaintContent(&canvas);
    EXPECT_EQ(canvas.Pixel(0, 0), 0x112233u);
    f.bar.SetStyled(true);
    cRecordCanvas framed(100, 24);
    f.bar.PaintContent(&framed);
    EXPECT_EQ(framed.Pixel(0, 0), f.bar.frameColour);
    EXPECT_EQ(framed.Pixel(5, 5), 0x112233u);
    f.bar.SetTransparent(true);
    cRecordCanvas clear(100, 24, 0x445566);
    f.bar.PaintContent(&clear);
    EXPECT_EQ(clear.Pixel(5, 5), 0x445566u);
}
