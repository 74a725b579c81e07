// The element base: the live-element set, the tree (tab indexes, anchored
// placement, removal), flags, texts and string tables, and the window
// services that reach the root's request target.
#include "fakewindow.h"
#include "gui/lang/stringtable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Records the hooks the base calls.
class cRecorder : public cChildElement {
public:
    // Not owned. Several recorders can share one vector, which then shows the order of hooks
    // across elements. Null turns recording off.
    std::vector<std::string>* log = nullptr;
    const char* ns = nullptr;
    bool canClose = true;
    // A negative value leaves minWidth as the base set it; zero or more is written to it during
    // OnCreate.
    i32 setMinW = -1;

    void Note(const std::string& s)
    {
        if (log)
            log->push_back(s);
    }
    void OnCreate() override
    {
        Note("create");
        if (setMinW >= 0)
            minWidth = setMinW;
    }
    void OnResized() override { Note("resized " + std::to_string(rect[2]) + "x" + std::to_string(rect[3])); }
    void OnEnableChanged(bool on) override { Note(on ? "enabled" : "disabled"); }
    bool CanClose() override { return canClose; }
    const char* GetResourceNamespace() override { return ns; }
};

// Builds a string table image for MergeTable: a 16-bit count, then one 16-bit length per text,
// then the texts back to back without terminators. {"zero", "one"} gives 2, 4, 3 and "zeroone",
// which is 6 + 7 = 13 bytes. Counts and lengths must fit in 16 bits, as the casts cut off anything
// above.
std::string Table(std::initializer_list<std::string> texts)
{
    std::string b;
    // Writes the low byte first by hand, so the layout does not depend on the byte order of the
    // host.
    auto put = [&](u16 v) { b += (char)(v & 0xFF), b += (char)(v >> 8); };
    put((u16)texts.size());
    for (const std::string& t : texts)
        put((u16)t.size());
    for (const std::string& t : texts)
        b += t;
    return b;
}

// A created root element on a fake window. The window is declared before the root so that it
// outlives it: members are destroyed in reverse order.
struct Root {
    cFakeWindow window;
    cRecorder root;
    Root(i32 w = 400, i32 h = 300)
    {
        root.AttachWindow(&window, 10, 20, w, h);
        root.OnCreated();
    }
    // An element that dies with a window still attached asks that window to be destroyed. Cutting
    // the link first keeps the root's destructor from calling into the fake.
    ~Root() { root.window = nullptr; }
};

std::string RectOf(const cChildElement& e)
{
    i32 r[4];
    e.GetRect(r);
    return std::to_string(r[0]) + "," + std::to_string(r[1]) + " " + std::to_string(r[2]) + "x" + std::to_string(r[3]);
}

} // namespace

// The live set is keyed by address, so a query needs no live object behind the pointer: a deleted
// element, null and an address that was never an element all answer false.
TEST(ElementLive, ConstructorAndDestructorKeepTheSet)
{
    cChildElement* e = new cChildElement;
    const void* address = e;
    EXPECT_TRUE(cChildElement::IsAlive(address));
    delete e;
    EXPECT_FALSE(cChildElement::IsAlive(address));
    EXPECT_FALSE(cChildElement::IsAlive(nullptr));
    int local = 0;
    EXPECT_FALSE(cChildElement::IsAlive(&local));
}

// A new child gets the largest index in use plus one, or 0 when there are no children. Gaps left
// by removed children are not filled.
TEST(ElementTree, TabIndexesGrowFromTheLargest)
{
    Root r;
    cChildElement p, q, s, t, u;
    ASSERT_TRUE(r.root.AttachChild(&p, 0, 0, 10, 10, 0));
    ASSERT_TRUE(r.root.AttachChild(&q, 0, 0, 10, 10, 0));
    cChildElement rr;
    ASSERT_TRUE(r.root.AttachChild(&rr, 0, 0, 10, 10, 0));
    EXPECT_EQ(r.root.GetTabIndex(&p), 0);
    EXPECT_EQ(r.root.GetTabIndex(&q), 1);
    EXPECT_EQ(r.root.GetTabIndex(&rr), 2);
    r.root.RemoveChild(&rr);
    ASSERT_TRUE(r.root.AttachChild(&s, 0, 0, 10, 10, 0));
    // With rr gone the largest index left is 1, so 2 is handed out again.
    EXPECT_EQ(r.root.GetTabIndex(&s), 2);
    r.root.RemoveChild(&q);
    ASSERT_TRUE(r.root.AttachChild(&t, 0, 0, 10, 10, 0));
    // Removing q leaves 0 and 2 in use. The next index is 3, not the free 1.
    EXPECT_EQ(r.root.GetTabIndex(&t), 3);
    EXPECT_FALSE(r.root.HasChild(&q));
    EXPECT_EQ(r.root.GetTabIndex(&q), -1);
    // Attaching again only moves the child; its index stays.
    ASSERT_TRUE(r.root.AttachChild(&p, 5, 6, 7, 8, 0));
    EXPECT_EQ(r.root.GetTabIndex(&p), 0);
    EXPECT_EQ(RectOf(p), "5,6 7x8");
    // Children are walked in address order.
    std::vector<cChildElement*> walked;
    for (cChildElement* c = r.root.GetFirstChild(); c; c = r.root.GetNextChild(c))
        walked.push_back(c);
    ASSERT_EQ(walked.size(), 3u);
    // The test compares addresses instead of naming the expected children, because the language
    // does not fix where separate locals lie in memory.
    EXPECT_TRUE(walked[0] < walked[1] && walked[1] < walked[2]);
    (void)u;
    r.root.RemoveChild(&p);
    r.root.RemoveChild(&s);
    r.root.RemoveChild(&t);
}

TEST(ElementTree, AttachInitialisesCreatesPinsAndClamps)
{
    Root r;
    std::vector<std::string> log;
    cRecorder c;
    c.log = &log;
    c.setMinW = 50;
    c.bkColour = 0x123456;
    ASSERT_TRUE(r.root.AttachChild(&c, 1, 2, 30, -4, 2));
    EXPECT_EQ(c.GetParent(), &r.root);
    // The width is clamped from 30 to 50 during the attach, yet no "resized" entry appears:
    // creation reports only itself.
    EXPECT_EQ(log, std::vector<std::string>({"create"}));
    // Init ran before OnCreate: the colour came back from the theme, the
    // minimum set in OnCreate clamps the width, a negative height is 0.
    EXPECT_NE(c.bkColour, 0x123456u);
    EXPECT_EQ(RectOf(c), "1,2 50x0");
    // The last argument of AttachChild selects the pinning. The value 2 pins the vertical
    // direction to the parent and leaves the horizontal one free.
    EXPECT_EQ(c.pinnedY, &r.root);
    EXPECT_EQ(c.pinnedX, nullptr);
    EXPECT_TRUE(c.created);
    r.root.RemoveChild(&c);
}

// A negative value v resolves to client size + 1 + v. For a client width of 400, x = -101 becomes
// 300 and x = -10 becomes 391. Widths and heights follow the same rule without regard to the
// position: -1 is the full 400, and -6 is 395, which from x = 5 just reaches the right edge.
TEST(ElementTree, AnchorsResolveAgainstTheClientSize)
{
    struct Case {
        i32 x, y, w, h;
        const char* placed;
    } cases[] = {
        {-101, -31, 100, 30, "300,270 100x30"},
        {0, 0, -1, -1, "0,0 400x300"},
        {5, 0, -6, 10, "5,0 395x10"},
        {-10, -10, 9, 9, "391,291 9x9"},
    };
    for (const Case& k : cases) {
        Root r;
        std::vector<std::string> log;
        cRecorder c;
        c.log = &log;
        ASSERT_TRUE(r.root.AddChild(&c, k.x, k.y, k.w, k.h));
        EXPECT_EQ(RectOf(c), k.placed) << k.x << " " << k.y << " " << k.w << " " << k.h;
        // Anchors are kept on the parent under the child's address. They hold the values as passed
        // in, such as -101, not the resolved ones, and the entry goes away with the child.
        sAvlAnchor* a = r.root.anchors.Find((u64)(uintptr_t)&c);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->x, k.x);
        EXPECT_EQ(a->width, k.w);
        r.root.RemoveChild(&c);
        EXPECT_EQ(r.root.anchors.Find((u64)(uintptr_t)&c), nullptr);
    }
}

TEST(ElementTree, MovingAChildRepaintsWhatChanged)
{
    Root r;
    cRecorder c;
    ASSERT_TRUE(r.root.AddChild(&c, 10, 10, 100, 50));
    // Drops whatever the first placement recorded, so the checks below see only the repaints of
    // the next call.
    r.window.invalidated.clear();
    // Only the width grows: the uncovered strip of the old height.
    ASSERT_TRUE(r.root.AddChild(&c, 10, 10, 120, 50));
    ASSERT_EQ(r.window.invalidated.size(), 1u);
    // The old right edge is 10 + 100 = 110 and the new one 10 + 120 = 130. Top and bottom span the
    // unchanged height, 10 to 60.
    EXPECT_EQ(r.window.invalidated[0].l, 110);
    EXPECT_EQ(r.window.invalidated[0].t, 10);
    EXPECT_EQ(r.window.invalidated[0].r, 130);
    EXPECT_EQ(r.window.invalidated[0].b, 60);
    r.window.invalidated.clear();
    // Same rectangle: nothing.
    ASSERT_TRUE(r.root.AddChild(&c, 10, 10, 120, 50));
    EXPECT_TRUE(r.window.invalidated.empty());
    // A move repaints the old and the new place.
    ASSERT_TRUE(r.root.AddChild(&c, 20, 10, 120, 50));
    // The old and new places overlap but are reported as two rectangles, the old one first.
    ASSERT_EQ(r.window.invalidated.size(), 2u);
    EXPECT_EQ(r.window.invalidated[0].l, 10);
    EXPECT_EQ(r.window.invalidated[1].l, 20);
    r.root.RemoveChild(&c);
}

TEST(ElementTree, ForgetChildCutsFocusCaptureAndHover)
{
    Root r;
    cChildElement a, b;
    ASSERT_TRUE(r.root.AttachChild(&a, 0, 0, 10, 10, 0));
    ASSERT_TRUE(a.AttachChild(&b, 0, 0, 5, 5, 0));
    r.root.focusedChild = &a;
    r.root.captureChild = &a;
    r.root.hoverElement = &b;
    // The hover pointer lives on the root while the removal happens on a, so the cut has to reach
    // up the tree. Focus stays, because a itself is still attached.
    a.RemoveChild(&b);
    EXPECT_EQ(r.root.focusedChild, &a);
    EXPECT_EQ(r.root.hoverElement, nullptr);
    r.root.RemoveChild(&a);
    EXPECT_EQ(r.root.focusedChild, nullptr);
    EXPECT_EQ(r.root.captureChild, nullptr);
    // Clearing the capture pointer is not enough: the window has to be told to let go of the mouse
    // capture as well.
    EXPECT_EQ(r.window.calls.back(), "capture off");
}

TEST(ElementTree, QueriesAndScreenPositions)
{
    Root r;
    cChildElement a, b;
    ASSERT_TRUE(r.root.AttachChild(&a, 30, 40, 100, 100, 0));
    ASSERT_TRUE(a.AttachChild(&b, 5, 6, 7, 8, 0));
    i32 rect[4];
    ASSERT_TRUE(r.root.GetDescendantRect(&b, rect));
    EXPECT_EQ(rect[0], 35);
    EXPECT_EQ(rect[1], 46);
    // The query only looks downwards, so an ancestor is not found from its descendant.
    EXPECT_FALSE(a.GetDescendantRect(&r.root, rect));
    EXPECT_TRUE(r.root.IsAncestorOf(&b));
    EXPECT_FALSE(b.IsAncestorOf(&r.root));
    EXPECT_TRUE(a.HasChild(&b));
    // HasChild covers direct children only, while IsAncestorOf above also finds b two levels down.
    EXPECT_FALSE(r.root.HasChild(&b));
    i32 pt[2];
    ASSERT_TRUE(b.GetScreenOrigin(pt));
    // The fake's screen origin is 100,50, and b lies at 30 + 5 = 35 and 40 + 6 = 46 inside the
    // root. The root's own 10,20 from AttachWindow is not added.
    EXPECT_EQ(pt[0], 100 + 35);
    EXPECT_EQ(pt[1], 50 + 46);
    EXPECT_TRUE(b.ContainsPoint(0, 0));
    // Points are relative to the element and the right edge is exclusive: a width of 7 covers x
    // from 0 to 6.
    EXPECT_FALSE(b.ContainsPoint(7, 0));
    EXPECT_EQ(b.GetMinWidth(), 0);
    cChildElement loose;
    EXPECT_FALSE(loose.GetScreenOrigin(pt));
    a.RemoveChild(&b);
    r.root.RemoveChild(&a);
}

TEST(ElementFlags, ShowHideEnableDisable)
{
    Root r;
    std::vector<std::string> log;
    cRecorder a, b;
    a.log = &log;
    b.log = &log;
    ASSERT_TRUE(r.root.AttachChild(&a, 0, 0, 10, 10, 0));
    ASSERT_TRUE(a.AttachChild(&b, 0, 0, 5, 5, 0));
    log.clear();
    a.Disable(true);
    // One entry comes from a and one from b, since b's effective state changes with its
    // ancestor's. Its own flag stays set, as the two checks below show.
    EXPECT_EQ(log, std::vector<std::string>({"disabled", "disabled"}));
    EXPECT_FALSE(b.IsEnabled());
    EXPECT_TRUE(b.IsEnabledSelf());
    log.clear();
    // Below a disabled ancestor only the flag changes.
    b.Disable(false);
    EXPECT_TRUE(log.empty());
    a.Enable();
    // Only a reports the change: b was disabled on its own in the meantime and stays so until its
    // own Enable.
    EXPECT_EQ(log, std::vector<std::string>({"enabled"}));
    b.Enable();
    a.Hide(false);
    EXPECT_FALSE(b.IsShown());
    EXPECT_TRUE(b.IsVisible());
    r.window.invalidated.clear();
    b.SetText("x", -1, true);
    // A repaint was asked for, but b lies under a hidden parent, so nothing reaches the window.
    EXPECT_TRUE(r.window.invalidated.empty());
    a.Show(true);
    EXPECT_FALSE(r.window.invalidated.empty());
    a.RemoveChild(&b);
    r.root.RemoveChild(&a);
}

TEST(ElementText, SetCopyClear)
{
    cChildElement e;
    e.SetText("hello world", 5, false);
    EXPECT_STREQ(e.GetText(), "hello");
    // The length is an upper limit: copying also stops at the first zero byte, so 4 bytes of
    // "a\0bc" leave just "a".
    e.SetText("a\0bc", 4, false);
    EXPECT_STREQ(e.GetText(), "a");
    e.SetText("abcdef", -1, false);
    char buf[4] = {'x', 'x', 'x', 'x'};
    // The size counts the terminator, so a buffer of 4 takes three characters and a zero.
    e.CopyText(buf, 4);
    EXPECT_STREQ(buf, "abc");
    // Below size 1 nothing is written.
    char one = 'q';
    e.CopyText(&one, 0);
    EXPECT_EQ(one, 'q');
    e.CopyText(&one, 1);
    EXPECT_EQ(one, 0);
    e.ClearText();
    EXPECT_EQ(e.GetText(), nullptr);
    e.SetText("x", -1, false);
    e.SetText(nullptr, 0, false);
    EXPECT_EQ(e.GetText(), nullptr);
}

// An element without a namespace uses that of its nearest ancestor that has one. The first
// namespace found decides the answer, whether or not its table exists or holds the index.
TEST(ElementText, StringTablesFollowTheNamespaces)
{
    sStringStore store;
    std::string own = Table({"zero", "one"});
    std::string other = Table({"A", "B", "C"});
    ASSERT_TRUE(store.MergeTable("zudo::own", own.data(), (i32)own.size()));
    ASSERT_TRUE(store.MergeTable("zudo::other", other.data(), (i32)other.size()));
    cFakeWindow window;
    window.store = &store;
    cRecorder root;
    root.ns = "zudo::other";
    root.AttachWindow(&window, 0, 0, 100, 100);
    root.OnCreated();
    cRecorder withNs, plain, noTable;
    withNs.ns = "zudo::own";
    noTable.ns = "zudo::missing";
    ASSERT_TRUE(root.AttachChild(&withNs, 0, 0, 1, 1, 0));
    ASSERT_TRUE(withNs.AttachChild(&plain, 0, 0, 1, 1, 0));
    ASSERT_TRUE(root.AttachChild(&noTable, 0, 0, 1, 1, 0));
    EXPECT_STREQ(root.GetString(2), "C");
    EXPECT_STREQ(plain.GetString(1), "one");
    // The nearest table answers even when an ancestor's has the entry.
    EXPECT_EQ(plain.GetString(2), nullptr);
    EXPECT_EQ(plain.GetString(-1), nullptr);
    // A namespace without a table ends the walk.
    EXPECT_EQ(noTable.GetString(0), nullptr);
    // Not attached yet: through an anchor.
    cRecorder loose;
    loose.ns = "zudo::own";
    // The loose element's own namespace comes first; plain serves to reach the window that holds
    // the tables.
    EXPECT_STREQ(loose.GetStringVia(&plain, 0), "zero");
    cRecorder looseNoNs;
    // With no namespace of its own, the lookup goes on from plain and finds the one of withNs.
    EXPECT_STREQ(looseNoNs.GetStringVia(&plain, 1), "one");
    withNs.RemoveChild(&plain);
    root.RemoveChild(&withNs);
    root.RemoveChild(&noTable);
    // Detaches the window before the root's destructor runs, as Root does, since this test builds
    // its tree by hand.
    root.window = nullptr;
}

TEST(ElementWindow, ServicesReachTheRootsTarget)
{
    Root r;
    cChildElement a;
    ASSERT_TRUE(r.root.AttachChild(&a, 0, 0, 10, 10, 0));
    EXPECT_TRUE(a.SetCursor(3));
    EXPECT_EQ(r.window.cursor, 3u);
    a.SetWindowTitle("Title text", 5);
    // The target's SetTitle takes no length, so the text must already be cut to 5 characters when
    // it gets there.
    EXPECT_EQ(r.window.title, "Title");
    i32 size[2];
    EXPECT_TRUE(a.MeasureText("abc", size, nullptr));
    // The fake counts 7 units per character, so three characters make 21.
    EXPECT_EQ(size[0], 21);
    EXPECT_TRUE(a.GetWorkAreaSize(size));
    EXPECT_EQ(size[0], 1280);
    EXPECT_EQ(a.GetDPI(), 96u);
    // The fake deletes the element it is given and answers its modalResult, 5. The element
    // therefore has to come from new and must not be used afterwards.
    EXPECT_EQ(a.RunModal("dialog", 10, 10, new cChildElement, false), 5);
    EXPECT_EQ(a.RunPopup(1, 2, 3, 4, new cChildElement), 5);
    a.EndModal(9);
    ASSERT_EQ(r.window.endModal.size(), 1u);
    EXPECT_EQ(r.window.endModal[0], 9);
    EXPECT_TRUE(a.SetClipboardText("copied", -1));
    // A length of -1 means up to the terminator, and the count passed on includes it: 6 characters
    // + 1 = 7.
    EXPECT_EQ(r.window.calls.back(), "clip 7");
    _guardchar<char> text;
    ASSERT_TRUE(a.GetClipboardText(text));
    EXPECT_STREQ(text.text, "copied");
    EXPECT_FALSE(a.AcceptDroppedFiles());
    // The root forwards its limits; a child keeps its own.
    r.root.SetMinSize(50, 60);
    EXPECT_EQ(r.window.calls.back(), "min 50 60");
    // The root's limits go to the window and its own field keeps the unset value -1.
    EXPECT_EQ(r.root.minWidth, -1);
    a.SetMaxSize(70, 80);
    EXPECT_EQ(a.maxWidth, 70);
    EXPECT_TRUE(r.root.SetPosition(1, 2, 3, 4));
    EXPECT_EQ(r.window.calls.back(), "move 1 2 3 4");
    r.root.RemoveChild(&a);
}

// Without a window each service answers a fixed fallback: false or null, -1 for modal and popup
// runs, and 96 for the DPI.
TEST(ElementWindow, WithoutAWindowNothingIsAsked)
{
    cChildElement loose;
    i32 size[2];
    EXPECT_FALSE(loose.SetCursor(1));
    EXPECT_FALSE(loose.BringToFront());
    EXPECT_EQ(loose.CreateFont(5, 13, "x", false, false, false), nullptr);
    EXPECT_FALSE(loose.MeasureText("x", size, nullptr));
    EXPECT_FALSE(loose.GetScreenSize(size));
    EXPECT_EQ(loose.GetDPI(), 96u);
    EXPECT_EQ(loose.RunModal("x", 1, 1, new cChildElement, false), -1);
    EXPECT_EQ(loose.RunPopup(0, 0, 1, 1, new cChildElement), -1);
    EXPECT_EQ(loose.ShowOwnedWindow(0, 0, 1, 1, nullptr, false), nullptr);
    EXPECT_FALSE(loose.SetClipboardText("x", -1));
    _guardchar<char> text;
    EXPECT_FALSE(loose.GetClipboardText(text));
    EXPECT_FALSE(loose.HasClipboardText(false));
    EXPECT_EQ(loose.GetRootWindow(), nullptr);
}

TEST(ElementClose, TreeQueriesAskEveryChild)
{
    Root r;
    cRecorder a, b;
    ASSERT_TRUE(r.root.AttachChild(&a, 0, 0, 1, 1, 0));
    ASSERT_TRUE(a.AttachChild(&b, 0, 0, 1, 1, 0));
    EXPECT_TRUE(r.root.CanCloseTree());
    b.canClose = false;
    EXPECT_FALSE(r.root.CanCloseTree());
    // b still refuses to close here, so ending the tree is a separate question that CanClose does
    // not influence.
    EXPECT_TRUE(r.root.CanEndTree());
    a.RemoveChild(&b);
    r.root.RemoveChild(&a);
}

// Unlike Root, this test leaves the window attached on deletion, which is what triggers the
// destroy request. The fake only counts it, so the window can live on the stack.
TEST(ElementLifecycle, DestroyingARootDestroysItsWindow)
{
    cFakeWindow window;
    cChildElement* root = new cChildElement;
    root->AttachWindow(&window, 0, 0, 10, 10);
    delete root;
    EXPECT_EQ(window.destroyed, 1);
}
