// The combo box: items by id, the current item and its text, the keys of
// the box, a selection box opening its list on a press and a release
// inside it, the drop button of an editable box, the list's height, and
// Return and Escape of the edit part reported as the box's own codes.
#include "recordcanvas.h"
#include "widgets/combobox.h"
#include "widgettest.h"

#include <gtest/gtest.h>

namespace {

struct sCombo {
    sFakeRoot r;
    cComboBoxChild c;
    explicit sCombo(int n = 3)
    {
        r.root.AttachChild(&c, 10, 10, 150, 22, 0);
        for (int i = 0; i < n; ++i)
            c.SetItem(i * 10, ("item " + std::to_string(i)).c_str(), 100 + i, -1);
        r.Pump();
        r.log.clear();
    }
    // Codes of the box's actions that reached the root.
    std::vector<u32> Codes()
    {
        r.log.clear();
        r.Pump();
        std::vector<u32> codes;
        for (const std::string& l : r.log)
            if (l.compare(0, 12, "root action ") == 0) {
                u32 code = (u32)std::stoul(l.substr(12));
                if (code == 7 || code == 8)
                    codes.push_back(code);
            }
        return codes;
    }
    int Popups() { return (int)std::count(r.window.calls.begin(), r.window.calls.end(), "popup"); }
};

} // namespace

TEST(ComboBox, ItemsAndTheCurrentOne)
{
    sCombo t;
    EXPECT_EQ(t.c.GetCurSel(), -1);
    EXPECT_FALSE(t.c.SetItem(-1, "x", 0, -1));
    EXPECT_TRUE(t.c.SetCurSel(10, false));
    EXPECT_STREQ(t.c.GetText(), "item 1");
    EXPECT_TRUE(t.Codes().empty());
    // The current item's new text shows at once; null leaves it empty.
    t.c.SetItem(10, "renamed", 7, 2);
    EXPECT_STREQ(t.c.GetText(), "renamed");
    EXPECT_EQ(t.c.GetItemData(10), 7u);
    t.c.SetItem(10, nullptr, 7, 2);
    EXPECT_STREQ(t.c.GetText(), "");
    EXPECT_STREQ(t.c.GetItemText(10), "");
    // A removed id cannot be selected and the old text stays.
    t.c.SetItem(10, "back", 7, 2);
    EXPECT_TRUE(t.c.RemoveItem(20));
    EXPECT_FALSE(t.c.RemoveItem(20));
    EXPECT_FALSE(t.c.SetCurSel(20, true));
    EXPECT_STREQ(t.c.GetText(), "back");
    EXPECT_EQ(t.c.GetCurSel(), 10);
    EXPECT_TRUE(t.Codes().empty());
    EXPECT_EQ(t.c.FindItemByData(100), 0);
    EXPECT_EQ(t.c.FindItemByData(7), 10);
    EXPECT_EQ(t.c.FindItemByData(55), -1);
    EXPECT_EQ(t.c.GetItemText(99), nullptr);
    // Two items: SelectSingleItem changes nothing.
    EXPECT_FALSE(t.c.SelectSingleItem(true));
    EXPECT_EQ(t.c.GetCurSel(), 10);
    t.c.RemoveItem(0);
    EXPECT_TRUE(t.c.SelectSingleItem(true));
    EXPECT_EQ(t.Codes(), std::vector<u32>{7});
    EXPECT_TRUE(t.c.SetCurSel(-1, true));
    EXPECT_STREQ(t.c.GetText(), "");
    EXPECT_EQ(t.Codes(), std::vector<u32>{7});
    t.c.SetCurSel(10, false);
    t.c.Clear();
    EXPECT_TRUE(t.c.IsEmpty());
    EXPECT_EQ(t.c.GetCurSel(), -1);
    EXPECT_STREQ(t.c.GetText(), "");
}

TEST(ComboBox, KeysMoveThroughTheItemsAndOpenTheList)
{
    struct Case {
        i32 current;
        u32 key;
        bool alt;
        i32 after;
        int popups;
    } cases[] = {
        {-1, kKeyDown, false, -1, 0}, {0, kKeyDown, false, 10, 0}, {20, kKeyDown, false, 20, 0},
        {10, kKeyUp, false, 0, 0},    {0, kKeyUp, false, 0, 0},    {10, kKeyDown, true, 10, 1},
        {10, 0x1C1, false, 10, 1},    {10, kKeyUp, true, 10, 0},   {10, 0x1C1, true, 10, 0},
    };
    for (const Case& c : cases) {
        sCombo t;
        t.r.window.modalResult = -1;
        t.r.root.SetFocus(&t.c.edit);
        t.c.SetCurSel(c.current, false);
        t.Codes();
        t.r.root.DispatchKeyDown(c.key, false, false, c.alt);
        EXPECT_EQ(t.c.GetCurSel(), c.after) << c.current << " key " << c.key << " alt " << c.alt;
        EXPECT_EQ(t.Popups(), c.popups) << c.key;
        EXPECT_EQ(t.Codes().size(), c.after != c.current ? 1u : 0u);
    }
    // A current id that went away: Down selects none.
    sCombo t;
    t.r.root.SetFocus(&t.c.edit);
    t.c.SetCurSel(10, false);
    t.c.RemoveItem(10);
    t.r.root.DispatchKeyDown(kKeyDown, false, false, false);
    EXPECT_EQ(t.c.GetCurSel(), -1);
    EXPECT_EQ(t.Codes(), std::vector<u32>{7});
    // Shift and Ctrl pass the keys on.
    t.c.SetCurSel(0, false);
    t.r.root.DispatchKeyDown(kKeyDown, true, false, false);
    t.r.root.DispatchKeyDown(kKeyDown, false, true, false);
    EXPECT_EQ(t.c.GetCurSel(), 0);
}

TEST(ComboBox, FocusedByTabTheArrowsStillPickItems)
{
    sCombo t;
    t.c.SetEditable(false);
    t.r.root.SetFocus(&t.c);
    ASSERT_TRUE(t.c.HasFocus());
    t.c.SetCurSel(0, false);
    t.Codes();
    t.r.root.DispatchKeyDown(kKeyDown, false, false, false);
    EXPECT_EQ(t.c.GetCurSel(), 10);
    EXPECT_TRUE(t.c.HasFocus());
    EXPECT_EQ(t.Codes(), std::vector<u32>{7});
}

TEST(ComboBox, SelectionBoxOpensOnPressAndReleaseInside)
{
    sCombo t;
    t.c.SetEditable(false);
    EXPECT_TRUE(t.c.edit.IsReadOnly());
    EXPECT_EQ(t.c.edit.cursorKind, 0u);
    // The menu answers id 20: it becomes current and is reported.
    t.r.window.modalResult = 20;
    t.r.root.DispatchMouseButton(50, 20, 1, true, false, false);
    t.r.root.DispatchMouseButton(50, 20, 1, false, false, false);
    EXPECT_EQ(t.Popups(), 1);
    EXPECT_EQ(t.c.GetCurSel(), 20);
    EXPECT_STREQ(t.c.GetText(), "item 2");
    EXPECT_EQ(t.Codes(), std::vector<u32>{7});
    // A release outside does not open it; nor does a release unarmed.
    t.r.root.DispatchMouseButton(50, 20, 1, true, false, false);
    t.c.DispatchMouseButton(50, 40, 1, false, false, false);
    t.r.root.DispatchMouseButton(50, 20, 1, false, false, false);
    EXPECT_EQ(t.Popups(), 1);
    // Dismissed (-1): nothing changes.
    t.r.window.modalResult = -1;
    t.r.root.DispatchMouseButton(50, 20, 1, true, false, false);
    t.r.root.DispatchMouseButton(50, 20, 1, false, false, false);
    EXPECT_EQ(t.Popups(), 2);
    EXPECT_EQ(t.c.GetCurSel(), 20);
    EXPECT_TRUE(t.Codes().empty());
}

TEST(ComboBox, EditableBoxOpensFromItsButtonAndReportsReturnAndEscape)
{
    sCombo t;
    t.c.SetEditable(true);
    EXPECT_EQ(t.c.edit.cursorKind, 1u);
    EXPECT_EQ(t.c.drop.rect[0], 150 - 19);
    EXPECT_EQ(t.c.edit.GetWidth(), 150 - 19);
    // A click inside the edit part opens nothing; the button opens the list.
    t.r.window.modalResult = 0;
    t.r.root.DispatchMouseButton(30, 20, 1, true, false, false);
    t.r.root.DispatchMouseButton(30, 20, 1, false, false, false);
    EXPECT_EQ(t.Popups(), 0);
    t.r.root.DispatchMouseButton(10 + 140, 20, 1, true, false, false);
    t.r.root.DispatchMouseButton(10 + 140, 20, 1, false, false, false);
    t.r.Pump();
    EXPECT_EQ(t.Popups(), 1);
    EXPECT_EQ(t.c.GetCurSel(), 0);
    // The focus is back in the edit part.
    EXPECT_TRUE(t.c.edit.HasFocus());
    t.Codes();
    // Typing, Return and Escape in the edit part.
    t.r.root.SetFocus(&t.c.edit);
    t.c.edit.ClearSelection();
    t.r.root.DispatchChar('!', false, false, false);
    EXPECT_STREQ(t.c.GetText(), "item 0!");
    t.r.root.DispatchKeyDown(kKeyEnter, false, false, false);
    t.r.root.DispatchKeyDown(kKeyEscape, false, false, false);
    EXPECT_EQ(t.Codes(), (std::vector<u32>{7, 8}));
    // Min and max sizes.
    EXPECT_EQ(t.c.minHeight, 19);
    EXPECT_EQ(t.c.maxHeight, 38);
}

TEST(ComboBox, ListHeightIsCappedAndTheButtonSitsInTheFrame)
{
    sCombo few(3), many(30);
    i32 size[2];
    ASSERT_TRUE(few.c.GetDropSize(size));
    EXPECT_EQ(size[0], 150);
    EXPECT_LT(size[1], 100);
    EXPECT_GT(size[1], 0);
    ASSERT_TRUE(many.c.GetDropSize(size));
    EXPECT_EQ(size[1], 100);
    many.c.SetMaxDropHeight(300);
    ASSERT_TRUE(many.c.GetDropSize(size));
    EXPECT_EQ(size[1], 300);
    // The drop button's background: the edit's normal colours from one
    // column left of it.
    cRecordCanvas c(19, 22);
    i32 r[4] = {131, 0, 19, 22};
    EXPECT_TRUE(few.c.OnPaintBackground(&c, r));
    ASSERT_EQ(c.Calls("fill ").size(), 1u);
    char want[64];
    snprintf(want, sizeof want, "fill -1 0 20 22 %06X %06X", few.c.edit.GetStateBkColour(0) & 0xFFFFFF,
             few.c.edit.GetStateFrameColour(0) & 0xFFFFFF);
    EXPECT_EQ(c.Calls("fill ")[0], want);
    i32 other[4] = {0, 2, 19, 10};
    cRecordCanvas d(19, 10);
    EXPECT_FALSE(few.c.OnPaintBackground(&d, other));
}
