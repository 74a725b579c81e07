// Input through a real X server: XTest keys and buttons reach the root's
// slots as the toolkit's key codes, characters, buttons and wheel; motion
// bursts and Expose runs collapse; focus changes reach the root.
#include <gtest/gtest.h>
// Xlib's macros (None, Bool) come after the test framework.
#include "xfixture.h"

#include <X11/keysym.h>
#include <unistd.h>

using namespace kvx;

namespace {

struct KeyWindow : sShownWindow {
    KeyWindow() : sShownWindow(50, 50, 200, 100)
    {
        FocusWindow(id());
        Settle();
        log.Clear();
    }
    std::vector<std::string> Tap(unsigned long keysym, const std::vector<unsigned long>& modifiers = {})
    {
        log.Clear();
        TapKey(keysym, modifiers);
        Settle();
        return log.Lines();
    }
};

} // namespace

TEST(XInput, KeysBecomeCodesAndCharacters)
{
    KeyWindow w;
    struct Case {
        unsigned long keysym;
        std::vector<unsigned long> modifiers;
        std::vector<std::string> seen;
    } cases[] = {
        {XK_a, {}, {"key 0x41 0 0 0", "char 0x61"}},
        {XK_a, {XK_Shift_L}, {"key 0x1E1 0 0 0", "key 0x41 1 0 0", "char 0x41"}},
        {XK_c, {XK_Control_L}, {"key 0x1E3 0 0 0", "key 0x43 0 1 0"}},
        {XK_Return, {}, {"key 0x18D 0 0 0"}},
        {XK_KP_Enter, {}, {"key 0x18D 0 0 0"}},
        {XK_Delete, {}, {"key 0x1FF 0 0 0"}},
        {XK_Tab, {}, {"key 0x109 0 0 0"}},
        {XK_Escape, {}, {"key 0x11B 0 0 0"}},
        {XK_Left, {}, {"key 0x151 0 0 0"}},
        {XK_F1, {}, {"key 0x1BE 0 0 0"}},
        {XK_5, {}, {"key 0x35 0 0 0", "char 0x35"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(w.Tap(c.keysym, c.modifiers), c.seen) << XKeysymToString(c.keysym);
}

TEST(XInput, AltAloneAndAltWithAKey)
{
    KeyWindow w;
    std::vector<std::string> alone = w.Tap(XK_Alt_L);
    EXPECT_EQ(alone, std::vector<std::string>({"key 0x1E9 0 0 0", "alt"}));
    std::vector<std::string> withF = w.Tap(XK_f, {XK_Alt_L});
    EXPECT_EQ(withF, std::vector<std::string>({"key 0x1E9 0 0 0", "key 0x46 0 0 1", "char 0x66"}));
}

TEST(XInput, ButtonsAndWheel)
{
    sShownWindow w(100, 100, 200, 100);
    // The window's inside starts after its one-pixel border.
    FakeMotion(100 + 1 + 30, 100 + 1 + 40);
    Settle();
    w.log.Clear();
    for (unsigned b : {1u, 3u, 2u, 4u, 5u, 6u}) {
        FakeButton(b, true);
        FakeButton(b, false);
    }
    Settle();
    EXPECT_EQ(w.log.Lines(), std::vector<std::string>({"button 30 40 1 down", "lbutton 30 40 1", "button 30 40 1 up",
                                                       "button 30 40 2 down", "button 30 40 2 up", "wheel 30 40 up 1",
                                                       "wheel 30 40 down 1"}));
}

TEST(XInput, AMotionBurstGivesOneMoveAtTheLastPoint)
{
    sShownWindow w(100, 100, 200, 100);
    FakeMotion(110, 110);
    Settle();
    w.log.Clear();
    for (int i = 0; i < 20; ++i)
        FakeMotion(120 + i, 115 + i);
    XSync(Peer(), False);
    // Everything is queued on the GUI connection before one dispatch.
    XSync(Gui(), False);
    XEvent e;
    ASSERT_TRUE(WaitForXEvent(Gui(), &e));
    DispatchXEvent(&e);
    EXPECT_EQ(w.log.Lines(), std::vector<std::string>({"move 38 33"}));
}

namespace {

// A root whose key presses ask for two rectangles to be repainted.
class cRepaintOnKey : public cLogRoot {
public:
    using cLogRoot::cLogRoot;
    bool DispatchKeyDown(u32 key, bool shift, bool ctrl, bool alt) override
    {
        cLogRoot::DispatchKeyDown(key, shift, ctrl, alt);
        i32 a[4] = {10, 10, 20, 20}, b[4] = {40, 30, 10, 10};
        Invalidate(a);
        Invalidate(b);
        return true;
    }
};

} // namespace

// What a key's handlers invalidate is painted once, for the union, before
// the dispatch of the key returns: no Expose goes through the server. An
// Invalidate outside any dispatch still arrives as an Expose.
TEST(XInput, AKeysRepaintIsDrawnWhenItsDispatchEnds)
{
    Maker();
    cLog log;
    cXTranslator translator;
    cRepaintOnKey* root = new cRepaintOnKey(&log);
    translator.CreateTopLevel(nullptr, "kv test", 200, 100, root, false, 60, 60);
    PumpUntil([&] { return root->paints > 0; });
    FocusWindow(translator.window);
    Settle();
    log.Clear();
    FakeKey(XK_a, true);
    XSync(Peer(), False);
    XEvent e;
    bool got = false;
    for (int i = 0; i < 3000 && !got; ++i) {
        got = XCheckTypedWindowEvent(Gui(), translator.window, KeyPress, &e);
        if (!got)
            usleep(1000);
    }
    ASSERT_TRUE(got);
    ASSERT_EQ(XEventsQueued(Gui(), QueuedAlready), 0);
    DispatchXEvent(&e);
    EXPECT_EQ(log.Lines(), std::vector<std::string>({"key 0x41 0 0 0", "char 0x61", "paint 10 10 40 30"}));
    FakeKey(XK_a, false);
    Settle();
    // The release repaints nothing, and no Expose follows the key's paint.
    EXPECT_EQ(log.Count(), 3u);
    log.Clear();
    i32 corners[4] = {5, 6, 25, 36};
    translator.Invalidate(corners);
    EXPECT_EQ(log.Count(), 0u);
    PumpUntil([&] { return log.Count() > 0; }, 1000);
    EXPECT_EQ(log.Lines(), std::vector<std::string>({"paint 5 6 20 30"}));
}

TEST(XInput, QueuedExposeEventsPaintOnceForTheirUnion)
{
    sShownWindow w(10, 10, 200, 100);
    w.log.Clear();
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xexpose.type = Expose;
    e.xexpose.window = w.id();
    e.xexpose.x = 10;
    e.xexpose.y = 10;
    e.xexpose.width = 20;
    e.xexpose.height = 20;
    XSendEvent(Peer(), w.id(), False, 0, &e);
    e.xexpose.x = 50;
    e.xexpose.y = 40;
    e.xexpose.width = 10;
    e.xexpose.height = 5;
    XSendEvent(Peer(), w.id(), False, 0, &e);
    Settle();
    EXPECT_EQ(w.log.Lines(), std::vector<std::string>({"paint 10 10 50 35"}));
}

TEST(XInput, FocusLeaveAndSize)
{
    sShownWindow a(10, 10, 100, 50);
    sShownWindow b(200, 10, 100, 50);
    FocusWindow(a.id());
    Settle();
    a.log.Clear();
    FocusWindow(b.id());
    Settle();
    EXPECT_TRUE(a.log.Has("focus out"));
    EXPECT_TRUE(b.log.Has("focus in"));
    FakeMotion(20, 20);
    Settle();
    a.log.Clear();
    FakeMotion(500, 500);
    Settle();
    EXPECT_TRUE(a.log.Has("leave"));
    a.log.Clear();
    XResizeWindow(Peer(), a.id(), 150, 70);
    Settle();
    EXPECT_TRUE(a.log.Has("size 150 70"));
}
