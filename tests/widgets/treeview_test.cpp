// The tree view on the fake window: row and box placement, box states and
// their pictures, collapsing and expanding, the key table, the row keys,
// box clicks, held layouts, the inactive selection, notices (with the
// check that drops a notice about a removed item), lookups and painting.
#include "widgets/views/treeview.h"
#include "recordcanvas.h"
#include "widgettest.h"

#include "gui/theme/theme.h"

#include <gtest/gtest.h>

#include <map>

namespace {

typedef cTreeViewChild::cTreeViewItem tItem;

u32 Theme(u32 i)
{
    return cUXTheme::Current()->GetColour(i);
}

u32 g_now = 5000;
u32 TestClock()
{
    return g_now += 400;
}

// The view's parent: keeps every tree notice that bubbles up.
class cNoticeSink : public cChildElement {
public:
    struct sNotice {
        u32 code;
        tItem* item;
        i32 x, y;
    };
    std::vector<sNotice> notices;
    bool HandleAction(cChildElement* sender, cChildAction* a) override
    {
        if (dynamic_cast<cTreeViewChild*>(sender) && a->code >= kTreeItemActivated && a->code <= kTreeItemToggled) {
            cTreeViewChild::cTreeItemAction* t = static_cast<cTreeViewChild::cTreeItemAction*>(a);
            sNotice n{a->code, t->item, 0, 0};
            if (a->code == kTreeItemContext) {
                n.x = static_cast<cTreeViewChild::cTreeItemCtxAction*>(a)->x;
                n.y = static_cast<cTreeViewChild::cTreeItemCtxAction*>(a)->y;
            }
            notices.push_back(n);
            return true;
        }
        return cChildElement::HandleAction(sender, a);
    }
};

// Counts layouts through the calls every layout makes once per item.
class cCountingTree : public cTreeViewChild {
public:
    int hasChildrenCalls = 0;
    int created = 0;
    int expanding = 0;
    bool ItemHasChildren(cTreeViewItem* item) override
    {
        ++hasChildrenCalls;
        return cTreeViewChild::ItemHasChildren(item);
    }
    void OnItemElementsCreated(cTreeViewItem*, cTreeItemElement*) override { ++created; }
    void OnItemExpanding(cTreeViewItem*) override { ++expanding; }
};

tItem* NewItem(const char* text, u64 data = 0, u8 collapsed = 0)
{
    tItem* i = new tItem;
    i->text.Assign(text);
    i->userData = data;
    i->collapsed = collapsed;
    return i;
}

// A view of 200 x 150 at (10, 20) inside a sink that fills the root, with
// a focusable neighbour at (300, 0), and the forest
//   a (1)        a1 (2), a2 (3) expanded with a2x (4), a2y (5)
//   b (6)        collapsed, with b1 (7)
//   c (8)
struct sTree {
    sFakeRoot r{400, 300};
    cNoticeSink sink;
    cCountingTree view;
    cHookLog other{"other", &r.log};
    std::map<std::string, tItem*> at;

    sTree()
    {
        cChildElement::SetClickClock(TestClock);
        r.root.AttachChild(&sink, 0, 0, 400, 300, 0);
        sink.AttachChild(&view, 10, 20, 200, 150, 0);
        sink.AttachChild(&other, 300, 0, 50, 20, 0);
        Add("a", nullptr, 1);
        Add("a1", "a", 2);
        Add("a2", "a", 3);
        Add("a2x", "a2", 4);
        Add("a2y", "a2", 5);
        Add("b", nullptr, 6, 1);
        Add("b1", "b", 7);
        Add("c", nullptr, 8);
        Pump();
    }
    ~sTree() { cChildElement::SetClickClock(nullptr); }
    void Add(const char* name, const char* parent, u64 data, u8 collapsed = 0)
    {
        tItem* i = NewItem(name, data, collapsed);
        at[name] = i;
        view.InsertItem(parent ? at[parent] : nullptr, i, nullptr);
    }
    void Pump()
    {
        r.Pump();
        r.Pump();
    }
    // Root coordinates of a point inside the row (or box) of an item.
    void RowPoint(tItem* i, bool box, i32* x, i32* y)
    {
        cChildElement* e = box ? (cChildElement*)i->box : (cChildElement*)i->row;
        *x = 10 + e->rect[0] - view.GetScrollX() + 3;
        *y = 20 + e->rect[1] - view.GetScrollY() + 3;
    }
    void Click(tItem* i, bool box = false, i32 button = 1)
    {
        i32 x, y;
        RowPoint(i, box, &x, &y);
        r.root.DispatchMouseButton(x, y, button, true, false, false);
        if (button == 1)
            r.root.DispatchLButtonDown(x, y, 1, 0, 0);
        r.root.DispatchMouseButton(x, y, button, false, false, false);
        Pump();
    }
    void Key(u32 key, bool ctrl = false, bool shift = false)
    {
        r.root.DispatchKeyDown(key, shift, ctrl, false);
        Pump();
    }
    void Char(u16 unit)
    {
        r.root.DispatchChar(unit, false, false, false);
        Pump();
    }
    std::string Current()
    {
        for (auto& p : at)
            if (p.second == view.GetCurrentItem())
                return p.first;
        return "-";
    }
    // "CODE NAME" per notice since the last call.
    std::vector<std::string> Notices()
    {
        std::vector<std::string> out;
        for (auto& n : sink.notices) {
            std::string name = "?";
            for (auto& p : at)
                if (p.second == n.item)
                    name = p.first;
            out.push_back(std::to_string(n.code) + " " + name);
        }
        sink.notices.clear();
        return out;
    }
    // "x y w h" of a row, or "hidden".
    std::string Place(const char* name, bool box = false)
    {
        cChildElement* e = box ? (cChildElement*)at[name]->box : (cChildElement*)at[name]->row;
        if (!e->IsVisible())
            return "hidden";
        return std::to_string(e->rect[0]) + " " + std::to_string(e->rect[1]) + " " + std::to_string(e->rect[2]) + " " +
               std::to_string(e->rect[3]);
    }
};

// Row width from the label: 6 + 7 a byte; height 13 + 2.
std::string RowAt(i32 x, i32 y, const char* text)
{
    return std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(6 + 7 * (i32)strlen(text)) + " 15";
}

TEST(TreeView, PlacesRowsAndBoxesByDepth)
{
    sTree t;
    struct {
        const char* name;
        std::string row, box;
    } cases[] = {
        {"a", RowAt(17, 1, "a"), "1 1 16 15"},
        {"a1", RowAt(33, 16, "a1"), "17 16 16 15"},
        {"a2", RowAt(33, 31, "a2"), "17 31 16 15"},
        {"a2x", RowAt(49, 46, "a2x"), "33 46 16 15"},
        {"a2y", RowAt(49, 61, "a2y"), "33 61 16 15"},
        {"b", RowAt(17, 76, "b"), "1 76 16 15"},
        {"b1", "hidden", "hidden"},
        {"c", RowAt(17, 91, "c"), "1 91 16 15"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(c.row, t.Place(c.name)) << c.name;
        EXPECT_EQ(c.box, t.Place(c.name, true)) << c.name;
    }
    EXPECT_EQ(106, t.view.GetContentHeight());
    EXPECT_EQ(49 + 6 + 21, t.view.GetContentWidth());
    EXPECT_EQ(15u, t.view.vScroll.lineStep);

    // A gap and a margin: the margin widens and heightens each row, the box
    // text sits half the margin in, rows step by height plus gap.
    t.view.SetRowGap(3);
    t.view.SetItemMargin(4);
    EXPECT_EQ(RowAt(17, 1, "a").substr(0, 5) + std::to_string(6 + 7 + 4) + " 19", t.Place("a"));
    EXPECT_EQ("17 23 16 19", t.Place("a1", true));
    EXPECT_EQ(2, t.at["a1"]->box->textOffset);
    EXPECT_EQ(22u, t.view.vScroll.lineStep);
}

TEST(TreeView, EmptyViewRefreshes)
{
    sFakeRoot r;
    cTreeViewChild view;
    r.root.AttachChild(&view, 0, 0, 120, 90, 0);
    view.SetRowGap(2);
    view.Refresh();
    EXPECT_EQ(1, view.GetContentHeight());
    EXPECT_EQ(92u, view.vScroll.lineStep);
    EXPECT_FALSE(view.RemoveAllItems());
}

TEST(TreeView, BoxStatesAndPictures)
{
    sTree t;
    struct {
        const char* name;
        u32 state;
        u32 image;
        u32 cursor;
    } cases[] = {
        {"a", kTreeBoxExpanded, 69, 3},   {"a1", kTreeBoxLeaf, 70, 0},     {"a2", kTreeBoxExpanded, 69, 3},
        {"a2y", kTreeBoxLastLeaf, 71, 0}, {"b", kTreeBoxCollapsed, 68, 3}, {"b1", kTreeBoxLastLeaf, 71, 0},
        {"c", kTreeBoxLastLeaf, 71, 0},
    };
    for (auto& c : cases) {
        cTreeViewControlElement* box = t.at[c.name]->box;
        EXPECT_EQ(c.state, box->GetState()) << c.name;
        EXPECT_EQ(cUXTheme::Current()->GetImage(c.image), box->GetPicture()) << c.name;
        EXPECT_NE(nullptr, box->GetPicture()) << c.name;
        EXPECT_EQ(c.cursor, box->cursorKind) << c.name;
        EXPECT_EQ(c.state >= kTreeBoxExpanded, box->IsExpandable()) << c.name;
        EXPECT_FALSE(box->IsFocusable()) << c.name;
    }
    // A new last sibling turns the former last one into a connector.
    t.Add("d", nullptr, 9);
    EXPECT_EQ((u32)kTreeBoxLeaf, t.at["c"]->box->GetState());
    EXPECT_EQ((u32)kTreeBoxLastLeaf, t.at["d"]->box->GetState());
}

TEST(TreeView, CollapseHidesDescendantsAndExpandShowsThemAgain)
{
    sTree t;
    // a2 collapsed below a: after collapsing and expanding a, a2's
    // children stay hidden until a2 is expanded.
    ASSERT_TRUE(t.view.CollapseItem(t.at["a2"], false));
    ASSERT_TRUE(t.view.CollapseItem(t.at["a"], true));
    for (const char* n : {"a1", "a2", "a2x", "a2y"})
        EXPECT_EQ("hidden", t.Place(n)) << n;
    EXPECT_EQ(RowAt(17, 16, "b"), t.Place("b"));
    tItem* a2x = t.at["a2x"];
    cTreeItemElement* row = a2x->row;
    EXPECT_FALSE(t.view.CollapseItem(t.at["a"], false));
    EXPECT_FALSE(t.view.ExpandItem(t.at["c"], false));
    ASSERT_TRUE(t.view.ExpandItem(t.at["a"], true));
    EXPECT_EQ(RowAt(33, 31, "a2"), t.Place("a2"));
    EXPECT_EQ("hidden", t.Place("a2x"));
    EXPECT_EQ(RowAt(17, 46, "b"), t.Place("b"));
    EXPECT_EQ(row, a2x->row);
    EXPECT_EQ(1, t.view.expanding);
    t.Pump();
    EXPECT_EQ((std::vector<std::string>{"10 a", "10 a"}), t.Notices());
}

TEST(TreeView, ArrowKeysFollowTheTable)
{
    struct {
        const char* from;
        u32 key;
        bool ctrl;
        const char* to;
    } cases[] = {
        {"a1", kKeyLeft, false, "a"},  {"a", kKeyLeft, false, "a"},   {"a1", kKeyUp, false, "a"},
        {"b", kKeyUp, false, "a2y"},   {"a2", kKeyUp, false, "a1"},   {"c", kKeyUp, false, "b"},
        {"a", kKeyRight, false, "a1"}, {"c", kKeyRight, false, "c"},  {"b", kKeyRight, false, "b1"},
        {"a", kKeyDown, false, "a1"},  {"a2y", kKeyDown, false, "b"}, {"b", kKeyDown, false, "c"},
        {"c", kKeyDown, false, "c"},   {"a1", kKeyDown, false, "a2"}, {"a2", kKeyUp, true, "a1"},
        {"a", kKeyDown, true, "b"},    {"a2x", kKeyUp, true, "a2x"},  {"c", kKeyDown, true, "c"},
    };
    for (auto& c : cases) {
        sTree t;
        t.Click(t.at[c.from]);
        ASSERT_EQ(c.from, t.Current());
        t.Notices();
        t.Key(c.key, c.ctrl);
        EXPECT_EQ(c.to, t.Current()) << c.from << " key " << c.key << " ctrl " << c.ctrl;
        std::vector<std::string> want;
        if (std::string(c.from) == "b" && c.key == kKeyRight) {
            // Expanded without a notice of its own.
            EXPECT_EQ(0, t.at["b"]->collapsed);
        }
        if (std::string(c.to) != c.from)
            want.push_back(std::string("8 ") + c.to);
        EXPECT_EQ(want, t.Notices()) << c.from << " key " << c.key;
        // The new row holds the focus and shows its selected colours.
        EXPECT_TRUE(t.at[c.to]->row->HasFocus()) << c.to;
        EXPECT_TRUE(t.at[c.to]->row->IsSelected()) << c.to;
    }
}

TEST(TreeView, KeysWithoutCurrentSelectTheFirstItemAndOthersPassOn)
{
    for (u32 key : {kKeyLeft, kKeyUp, kKeyRight, kKeyDown}) {
        sTree t;
        // Focus the view itself through a click beside the rows.
        EXPECT_TRUE(t.view.DispatchKeyDown(key, false, false, false));
        t.Pump();
        EXPECT_EQ("a", t.Current()) << key;
    }
    sTree t;
    EXPECT_FALSE(t.view.DispatchKeyDown(kKeyDown, true, false, false) && t.view.GetCurrentItem());
    EXPECT_EQ(nullptr, t.view.GetCurrentItem());
    EXPECT_TRUE(t.view.WantsArrowKeys());
}

TEST(TreeView, RowKeysExpandCollapseAndActivate)
{
    sTree t;
    t.Click(t.at["b"]);
    t.Notices();
    t.Char('+');
    t.Char('+');
    EXPECT_EQ((std::vector<std::string>{"10 b"}), t.Notices());
    EXPECT_EQ(RowAt(33, 91, "b1"), t.Place("b1"));
    t.Key(429); // keypad minus
    t.Key(429);
    EXPECT_EQ((std::vector<std::string>{"10 b"}), t.Notices());
    EXPECT_EQ("hidden", t.Place("b1"));
    t.Key(427); // keypad plus
    t.Char('-');
    EXPECT_EQ((std::vector<std::string>{"10 b", "10 b"}), t.Notices());
    t.Key(kKeyEnter);
    t.Key(32);
    EXPECT_EQ((std::vector<std::string>{"7 b", "7 b"}), t.Notices());
    // A double click activates too.
    t.Click(t.at["c"]);
    g_now -= 300;
    t.Click(t.at["c"]);
    EXPECT_EQ((std::vector<std::string>{"8 c", "7 c"}), t.Notices());
}

TEST(TreeView, BoxClicksToggleOnlyItemsWithChildren)
{
    sTree t;
    t.Click(t.at["c"]);
    t.Notices();
    t.Click(t.at["b"], true);
    EXPECT_EQ(0, t.at["b"]->collapsed);
    EXPECT_EQ(RowAt(33, 91, "b1"), t.Place("b1"));
    EXPECT_EQ("b", t.Current());
    EXPECT_TRUE(t.at["b"]->row->HasFocus());
    EXPECT_EQ((std::vector<std::string>{"10 b", "8 b"}), t.Notices());
    t.Click(t.at["b"], true);
    EXPECT_EQ(1, t.at["b"]->collapsed);
    EXPECT_EQ((std::vector<std::string>{"10 b"}), t.Notices());
    // A connector box: nothing at all.
    t.Click(t.at["c"], true);
    EXPECT_EQ((std::vector<std::string>{}), t.Notices());
    EXPECT_EQ("b", t.Current());
}

TEST(TreeView, ContextRequestCarriesViewPoint)
{
    sTree t;
    for (int i = 0; i < 20; ++i)
        t.Add(("z" + std::to_string(i)).c_str(), nullptr, 100 + i);
    t.view.ScrollChildIntoView(t.at["z12"]->row);
    t.Pump();
    i32 sy = t.view.GetScrollY();
    ASSERT_GT(sy, 0);
    t.Click(t.at["z12"], false, 2);
    ASSERT_EQ(1u, t.sink.notices.size());
    EXPECT_EQ(kTreeItemContext, t.sink.notices[0].code);
    EXPECT_EQ(t.at["z12"], t.sink.notices[0].item);
    EXPECT_EQ(17 + 3, t.sink.notices[0].x);
    EXPECT_EQ(286 - sy + 3, t.sink.notices[0].y);
}

TEST(TreeView, HeldUpdatesLayOutOnce)
{
    sTree t;
    t.view.BeginUpdate();
    t.view.hasChildrenCalls = 0;
    tItem* d = NewItem("d", 9);
    tItem* d1 = NewItem("d1", 10);
    EXPECT_TRUE(t.view.InsertItem(nullptr, d, nullptr));
    EXPECT_TRUE(t.view.PrependItem(d, d1));
    EXPECT_TRUE(t.view.ExpandItem(t.at["b"], false));
    EXPECT_EQ(nullptr, d->row);
    EXPECT_EQ(0, t.view.hasChildrenCalls - 1); // ExpandItem's own check
    EXPECT_EQ(0, t.view.expanding);
    EXPECT_EQ("hidden", t.Place("b1"));
    t.view.hasChildrenCalls = 0;
    t.view.EndUpdate();
    EXPECT_EQ(10, t.view.hasChildrenCalls);
    EXPECT_NE(nullptr, d->row);
    EXPECT_EQ(RowAt(33, 91, "b1"), t.Place("b1"));
    t.view.hasChildrenCalls = 0;
    t.view.EndUpdate();
    EXPECT_EQ(0, t.view.hasChildrenCalls);
    // Inserting in the open relayouts each time.
    t.view.InsertItem(nullptr, NewItem("e"), nullptr);
    EXPECT_EQ(11, t.view.hasChildrenCalls);
}

TEST(TreeView, InactiveSelectionWhileFocusIsElsewhere)
{
    sTree t;
    t.Click(t.at["a1"]);
    ASSERT_TRUE(t.at["a1"]->row->HasFocus());
    EXPECT_EQ(Theme(16), t.at["a1"]->row->labelBkColour);
    // Focus to the neighbour: the current row keeps a background of 18.
    t.r.root.DispatchLButtonDown(310, 5, 1, 0, 0);
    t.Pump();
    EXPECT_FALSE(t.at["a1"]->row->HasFocus());
    EXPECT_EQ(Theme(18), t.at["a1"]->row->labelBkColour);
    EXPECT_EQ(t.at["a1"], t.view.marked);
    // Back into the view (on the row): its own colours again.
    t.Click(t.at["a1"]);
    EXPECT_EQ(nullptr, t.view.marked);
    u32 text, bk;
    t.at["a1"]->row->GetNormalColours(&text, &bk);
    EXPECT_EQ(Theme(14), bk);
    EXPECT_EQ(Theme(16), t.at["a1"]->row->labelBkColour);

    // SelectItem without focus marks the row, and a second one unmarks the
    // first; ClearSelection gives the normal colours back.
    t.view.SelectItem(t.at["c"], false);
    t.view.SelectItem(t.at["b"], false);
    EXPECT_EQ(t.at["b"], t.view.GetCurrentItem());
    t.at["c"]->row->GetNormalColours(&text, &bk);
    EXPECT_EQ(Theme(14), bk);
    t.at["b"]->row->GetNormalColours(&text, &bk);
    EXPECT_EQ(Theme(18), bk);
    t.view.ClearSelection(0x123456);
    t.at["b"]->row->GetNormalColours(&text, &bk);
    EXPECT_EQ(0x123456u, text);
    EXPECT_EQ(Theme(14), bk);
    EXPECT_EQ(nullptr, t.view.GetCurrentItem());
    EXPECT_TRUE(t.Notices().size() <= 2u);
}

TEST(TreeView, LookupsAndRemoval)
{
    sTree t;
    // Depth first, into collapsed subtrees.
    EXPECT_EQ(t.at["b1"], t.view.FindItemByData(7));
    EXPECT_EQ(t.at["a2y"], t.view.FindItemByData(5));
    EXPECT_EQ(nullptr, t.view.FindItemByData(99));
    EXPECT_EQ(t.at["c"], t.view.FindItemByDataFrom(t.at["b"], 8));
    EXPECT_EQ(nullptr, t.view.FindItemByDataFrom(t.at["b"], 3));
    EXPECT_EQ(t.at["a2"], t.view.FindItemByRow(t.at["a2"]->row));
    EXPECT_EQ(nullptr, t.view.FindItemByRow(t.at["a2"]->box));
    EXPECT_EQ(t.at["a2"], t.view.FindItemByBox(t.at["a2"]->box));
    EXPECT_EQ(nullptr, t.view.FindItemByBox(&t.other));

    // A notice still queued when its item goes: the receiver can tell.
    t.Click(t.at["a2x"]);
    t.r.root.DispatchKeyDown(kKeyDown, false, false, false);
    tItem* a2 = t.at["a2"];
    tItem* a2y = t.at["a2y"];
    EXPECT_TRUE(t.view.HoldsItem(a2y));
    cChildElement* rowOfA2 = a2->row;
    EXPECT_TRUE(t.view.RemoveItem(a2));
    t.Pump();
    for (auto& n : t.sink.notices)
        EXPECT_FALSE(t.view.HoldsItem(n.item));
    EXPECT_FALSE(t.view.HoldsItem(a2y));
    EXPECT_FALSE(t.view.HasChild(rowOfA2));
    EXPECT_EQ(nullptr, t.view.FindItemByRow(rowOfA2));
    EXPECT_EQ(nullptr, t.view.GetCurrentItem());
    EXPECT_EQ(RowAt(17, 31, "b"), t.Place("b"));

    EXPECT_TRUE(t.view.RemoveChildItems(t.at["a"]));
    EXPECT_EQ(nullptr, t.view.GetFirstChild(t.at["a"]));
    EXPECT_EQ((u32)kTreeBoxLeaf, t.at["a"]->box->GetState());
    EXPECT_FALSE(t.view.RemoveItem(nullptr));
    EXPECT_FALSE(t.view.InsertItem(nullptr, nullptr, nullptr));
    EXPECT_TRUE(t.view.RemoveAllItems());
    EXPECT_EQ(nullptr, t.view.GetFirstItem());
    EXPECT_TRUE(t.view.rowMap.IsEmpty());
    EXPECT_TRUE(t.view.boxMap.IsEmpty());
    EXPECT_EQ(nullptr, t.view.GetFirstChild(nullptr));
}

TEST(TreeView, ANoticeIsNotTakenForANewItemAtTheSameAddress)
{
    sTree t;
    tItem* c = t.at["c"];
    cTreeViewChild::cTreeItemAction notice(kTreeItemCurrentChanged, c);
    EXPECT_TRUE(t.view.HoldsItem(&notice));
    // The item goes and new ones come, the allocator handing out freed
    // blocks again (at least without the sanitizers' quarantine): the old
    // notice must not name any of them.
    EXPECT_TRUE(t.view.RemoveItem(c));
    bool reused = false;
    for (int i = 0; i < 8; ++i) {
        tItem* fresh = NewItem("fresh", 100 + i, 0);
        reused = reused || fresh == c;
        ASSERT_TRUE(t.view.InsertItem(nullptr, fresh, nullptr));
    }
    EXPECT_FALSE(t.view.HoldsItem(&notice)) << (reused ? "address reused" : "");
    cTreeViewChild::cTreeItemAction fresh(kTreeItemCurrentChanged, t.view.FindItemByData(100));
    EXPECT_TRUE(t.view.HoldsItem(&fresh));
    EXPECT_FALSE(t.view.HoldsItem(static_cast<const cTreeViewChild::cTreeItemAction*>(nullptr)));
}

TEST(TreeView, PaintsBackgroundFrameAndRows)
{
    sTree t;
    t.view.SetFrameColour(0x0000FF);
    cRecordCanvas canvas(400, 300);
    t.r.root.Paint(&canvas);
    EXPECT_EQ(0x0000FFu, canvas.Pixel(10, 20));
    EXPECT_EQ(0x0000FFu, canvas.Pixel(209, 169));
    EXPECT_EQ(t.view.GetBkColour() & 0xFFFFFF, canvas.Pixel(150, 160));
    // The row of a paints its text box right of its box.
    bool textSeen = false;
    for (i32 x = 10 + 17; x < 10 + 17 + 13 && !textSeen; ++x)
        for (i32 y = 21; y < 36; ++y)
            if (canvas.Pixel(x, y) == (Theme(4) & 0xFFFFFF))
                textSeen = true;
    EXPECT_TRUE(textSeen);
}

} // namespace
