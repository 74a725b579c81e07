// Selectable rows, both kinds: colours of the normal, hot and selected
// states through real pointer, focus and key dispatch, the select and
// activate actions, Select and Deselect, rows made not selectable, and the
// pictures of cSelectableElement.
#include "widgets/button.h"
#include "widgets/selectable.h"
#include "widgettest.h"

#include "gui/theme/theme.h"

#include <gtest/gtest.h>

namespace {

u32 Theme(u32 i)
{
    return cUXTheme::Current()->GetColour(i);
}

u32 g_now = 1000;
// A clock that moves on 10 ms a reading, so that two clicks in a row make
// a double click.
u32 TestClock()
{
    return g_now += 10;
}

// Two rows of 200 x 20 at y 0 and 30 under a fake root.
template <class Row>
struct sRows {
    sFakeRoot r;
    Row a, b;
    sRows()
    {
        cChildElement::SetClickClock(TestClock);
        r.root.AttachChild(&a, 0, 0, 200, 20, 0);
        r.root.AttachChild(&b, 0, 30, 200, 20, 0);
        r.Pump();
        r.log.clear();
    }
    ~sRows() { cChildElement::SetClickClock(nullptr); }
    void Click(i32 y, bool ctrl = false, bool shift = false)
    {
        r.root.DispatchMouseButton(50, y, 1, true, ctrl, shift);
        r.root.DispatchLButtonDown(50, y, 1, ctrl, shift);
        r.root.DispatchMouseButton(50, y, 1, false, ctrl, shift);
    }
    void Hover(i32 y) { r.root.DispatchMouseMove(50, y); }
    // The actions that reached the root, as "CODE" or "7 CTRL SHIFT".
    std::vector<std::string> Actions()
    {
        r.log.clear();
        r.Pump();
        std::vector<std::string> out;
        for (const std::string& l : r.log)
            if (l.compare(0, 12, "root action ") == 0) {
                std::string code = l.substr(12, l.find(' ', 12) - 12);
                if (code == "7" || code == "8")
                    out.push_back(code);
            }
        return out;
    }
};

template <class Row>
class Selectable : public ::testing::Test {
};

typedef ::testing::Types<cSelectableElement, cSISelectableElement> tRowTypes;
TYPED_TEST_SUITE(Selectable, tRowTypes);

// {text, background, frame} a row shows in each state.
template <class Row>
std::vector<u32> Expected(int state);

template <>
std::vector<u32> Expected<cSelectableElement>(int state)
{
    const u32 t[3][3] = {{4, 14, 20}, {4, 15, 22}, {9, 16, 25}};
    return {Theme(t[state][0]), Theme(t[state][1]), Theme(t[state][2])};
}

template <>
std::vector<u32> Expected<cSISelectableElement>(int state)
{
    const u32 t[3][2] = {{4, 14}, {4, 15}, {9, 16}};
    return {Theme(t[state][0]), Theme(t[state][1]), Theme(t[state][1])};
}

template <class Row>
std::vector<u32> Shown(const Row& row)
{
    return {row.textColour, row.labelBkColour, row.frameColour};
}

} // namespace

TYPED_TEST(Selectable, StatesFollowPointerAndFocus)
{
    sRows<TypeParam> t;
    EXPECT_TRUE(t.a.IsFocusable());
    t.Hover(10);
    EXPECT_EQ(Shown(t.a), Expected<TypeParam>(1));
    // A click selects and reports with the click's modifiers.
    t.Click(10, true, false);
    EXPECT_TRUE(t.a.IsSelected());
    EXPECT_EQ(Shown(t.a), Expected<TypeParam>(2));
    EXPECT_EQ(t.Actions(), std::vector<std::string>{"7"});
    // Leaving keeps the selected colours; losing the focus while hot shows
    // the hot colours.
    t.Hover(100);
    EXPECT_EQ(Shown(t.a), Expected<TypeParam>(2));
    t.Hover(10);
    t.r.root.SetFocus(&t.b);
    EXPECT_FALSE(t.a.IsSelected());
    EXPECT_TRUE(t.b.IsSelected());
    EXPECT_EQ(Shown(t.a), Expected<TypeParam>(1));
    // A focus set by a call selects without a report.
    EXPECT_TRUE(t.Actions().empty());
    t.Hover(100);
    EXPECT_EQ(Shown(t.a), Expected<TypeParam>(0));
    // Space, Enter and a double click activate.
    t.r.root.DispatchKeyDown(kKeySpace, false, false, false);
    t.r.root.DispatchKeyDown(kKeyEnter, false, false, false);
    t.r.root.DispatchKeyDown('A', false, false, false);
    EXPECT_EQ(t.Actions(), (std::vector<std::string>{"8", "8"}));
    t.Click(40);
    t.Click(40);
    std::vector<std::string> acts = t.Actions();
    EXPECT_EQ(std::count(acts.begin(), acts.end(), "8"), 1);
}

TYPED_TEST(Selectable, SelectDeselectAndSelectable)
{
    sRows<TypeParam> t;
    // Select(false) changes the colours only.
    EXPECT_TRUE(t.a.Select(false));
    EXPECT_EQ(Shown(t.a), Expected<TypeParam>(2));
    EXPECT_FALSE(t.a.HasFocus());
    EXPECT_TRUE(t.Actions().empty());
    // Select(true) on a selected row posts nothing but takes the focus.
    t.a.Select(true);
    EXPECT_TRUE(t.Actions().empty());
    EXPECT_TRUE(t.a.HasFocus());
    // On an unselected row it reports and takes the focus.
    t.b.Select(true);
    EXPECT_EQ(t.Actions(), std::vector<std::string>{"7"});
    EXPECT_TRUE(t.b.HasFocus());
    // Deselect on a hot row shows the normal colours until it is entered
    // again.
    t.Hover(40);
    t.b.Deselect();
    EXPECT_EQ(Shown(t.b), Expected<TypeParam>(0));
    t.Hover(100);
    t.Hover(40);
    EXPECT_EQ(Shown(t.b), Expected<TypeParam>(1));
    // Not selectable while hot: normal colours; still focusable, but it
    // changes nothing, reports nothing and ignores keys and double clicks.
    t.b.SetSelectable(false);
    EXPECT_EQ(Shown(t.b), Expected<TypeParam>(0));
    EXPECT_FALSE(t.b.IsSelectable());
    t.Actions();
    t.Hover(100);
    t.Hover(40);
    t.Click(40);
    t.Click(40);
    t.r.root.DispatchKeyDown(kKeySpace, false, false, false);
    EXPECT_TRUE(t.b.HasFocus());
    EXPECT_FALSE(t.b.IsSelected());
    EXPECT_EQ(Shown(t.b), Expected<TypeParam>(0));
    EXPECT_TRUE(t.Actions().empty());
}

TYPED_TEST(Selectable, ColourSettersApplyToTheStateShowing)
{
    sRows<TypeParam> t;
    t.a.SetNormalTextColour(0x111111);
    EXPECT_EQ(t.a.textColour, 0x111111u);
    t.a.SetNormalBkColour(0x222222);
    EXPECT_EQ(t.a.labelBkColour, 0x222222u);
    EXPECT_EQ(t.a.frameColour, 0x222222u);
    t.Hover(10);
    EXPECT_EQ(Shown(t.a), Expected<TypeParam>(1));
    // Normal colours set while hot wait for the normal state.
    t.a.SetNormalTextColour(0x333333);
    EXPECT_EQ(t.a.textColour, Expected<TypeParam>(1)[0]);
    t.Hover(100);
    EXPECT_EQ(t.a.textColour, 0x333333u);
    // One text colour for all states.
    t.a.SetTextColour(0x445566);
    t.Hover(10);
    EXPECT_EQ(t.a.textColour, 0x445566u);
    t.a.Select(false);
    EXPECT_EQ(t.a.textColour, 0x445566u);
}

TEST(SelectableElement, PicturesFollowTheState)
{
    sRows<cSelectableElement> t;
    cPicture normal, hot, selected;
    ASSERT_TRUE(normal.CreateFilled(0xFF0000FF, 4, 4) && hot.CreateFilled(0xFF00FF00, 4, 4) &&
                selected.CreateFilled(0xFFFF0000, 4, 4));
    t.a.SetPictures(&normal, &hot, &selected, false);
    EXPECT_EQ(t.a.GetShownPicture(), &normal);
    t.Hover(10);
    EXPECT_EQ(t.a.GetShownPicture(), &hot);
    t.Click(10);
    EXPECT_EQ(t.a.GetShownPicture(), &selected);
    t.Hover(100);
    EXPECT_EQ(t.a.GetShownPicture(), &selected);
    t.r.root.SetFocus(&t.b);
    EXPECT_EQ(t.a.GetShownPicture(), &normal);
    // Without a hot picture the normal one shows while hot.
    t.a.SetPictures(&normal, nullptr, &selected, false);
    t.Hover(10);
    EXPECT_EQ(t.a.GetCurrentPicture(), &normal);
}
