// X windows, the window maker and the modal loop: what other clients see of
// a window (hints, names, class, protocols, icon, event mask), popups, the
// icon mask, and how modal loops end.
#include <gtest/gtest.h>
// Xlib's macros (None, Bool) come after the test framework.
#include "gui/lang/langswitch.h"
#include "gui/x/xholder.h"
#include "gui/x/xwmaker.h"
#include "xfixture.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <atomic>
#include <cstring>
#include <thread>

using namespace kvx;

namespace {

// Fetches a property as raw bytes, at most 1024 units of 32 bits, which is 4096 bytes. A property
// that isn't there leaves data null and yields an empty string, so a comparison fails instead of
// crashing.
std::string Utf8Property(Window w, const char* name)
{
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(Peer(), w, XInternAtom(Peer(), name, False), 0, 1024, False, AnyPropertyType, &type, &format,
                           &n, &after, &data) == Success &&
        data) {
        out.assign((const char*)data, n);
        XFree(data);
    }
    return out;
}

} // namespace

TEST(XWindow, TopLevelCarriesTheHintsOtherClientsRead)
{
    ASSERT_NE(Maker(), nullptr) << "no X display";
    // Holds characters of two and three bytes in UTF-8, so a title that is cut or converted on the
    // way would not compare equal.
    const char* title = "Tést ☃ title";
    sShownWindow w(40, 30, 300, 200, false, title);
    ASSERT_NE(w.id(), 0u);
    EXPECT_TRUE(w.log.Has("created"));
    XSizeHints hints;
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(Peer(), w.id(), &hints, &supplied));
    // A window that can't be resized announces its minimum and maximum together, both equal to its
    // size of 300 x 200.
    EXPECT_EQ(hints.flags & (PPosition | PSize | PMinSize | PMaxSize), PPosition | PSize | PMinSize | PMaxSize);
    EXPECT_EQ(hints.min_width, 300);
    EXPECT_EQ(hints.max_height, 200);
    EXPECT_EQ(Utf8Property(w.id(), "_NET_WM_NAME"), title);
    EXPECT_EQ(Utf8Property(w.id(), "_NET_WM_ICON_NAME"), title);
    XClassHint cls;
    ASSERT_TRUE(XGetClassHint(Peer(), w.id(), &cls));
    EXPECT_STREQ(cls.res_class, "Kavrin");
    EXPECT_STREQ(cls.res_name, "kavrin");
    // XGetClassHint allocates the two strings separately, so each is freed on its own.
    XFree(cls.res_name);
    XFree(cls.res_class);
    Atom* protocols = nullptr;
    int count = 0;
    ASSERT_TRUE(XGetWMProtocols(Peer(), w.id(), &protocols, &count));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(protocols[0], XInternAtom(Peer(), "WM_DELETE_WINDOW", False));
    XFree(protocols);
    XWindowAttributes a;
    // Has to go over the GUI connection: your_event_mask holds the mask selected by the asking
    // client, and the peer would get its own instead.
    ASSERT_TRUE(XGetWindowAttributes(Gui(), w.id(), &a));
    EXPECT_EQ(a.your_event_mask, kXWindowEventMask);
    // The border lies outside the client area, so a client point sits one pixel further in than
    // the window's position suggests; the input tests below add that 1.
    EXPECT_EQ(a.border_width, 1);
    EXPECT_EQ(a.x, 40);
    EXPECT_EQ(a.bit_gravity, StaticGravity);
    EXPECT_FALSE(a.override_redirect);
    XWMHints* wm = XGetWMHints(Peer(), w.id());
    ASSERT_NE(wm, nullptr);
    EXPECT_TRUE(wm->flags & InputHint);
    XFree(wm);
}

TEST(XWindow, ResizableWindowsHaveNoFixedSize)
{
    sShownWindow w(0, 0, 120, 80, true);
    XSizeHints hints;
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(Peer(), w.id(), &hints, &supplied));
    // The flags matter here, not the values: a window manager reads a limit only when its flag is
    // set.
    EXPECT_EQ(hints.flags & (PMinSize | PMaxSize), 0);
}

TEST(XWindow, PopupsAreOverrideRedirect)
{
    cLog log;
    cXTranslator popup;
    // CreatePopup is given only the rectangle, so the root has to be attached beforehand to
    // receive the "created" call.
    popup.AttachElement(new cLogRoot(&log), 10, 10, 50, 40);
    ASSERT_TRUE(popup.CreatePopup(10, 10, 50, 40));
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(Peer(), popup.window, &a));
    // Override-redirect keeps the window manager from placing or decorating the popup, so it
    // appears exactly where it was asked for.
    EXPECT_TRUE(a.override_redirect);
    EXPECT_EQ(a.border_width, 0);
    EXPECT_TRUE(a.save_under);
    EXPECT_TRUE(log.Has("created"));
}

TEST(XWindow, IconPixmapHasTheScreensDepthAndAMaskFromAlpha)
{
    // Alpha is the top byte of each pixel. The four values are 127, 128, 255 and 0, which puts the
    // first two on either side of the threshold for the one-bit mask.
    u32 pixels[4] = {0x7F0000FFu, 0x800000FFu, 0xFFFF0000u, 0x00FFFFFFu};
    Pixmap pixmap = 0, mask = 0;
    ASSERT_TRUE(MakeIconPixmap(Gui(), pixels, 4, 1, &pixmap, &mask));
    ASSERT_NE(pixmap, 0u);
    ASSERT_NE(mask, 0u);
    Window root;
    int x, y;
    unsigned w, h, border, depth;
    ASSERT_TRUE(XGetGeometry(Gui(), pixmap, &root, &x, &y, &w, &h, &border, &depth));
    // A pixmap copied to a window must have that window's depth, so the icon follows the screen's
    // default and not the 32 bits of its source.
    EXPECT_EQ((int)depth, DefaultDepth(Gui(), DefaultScreen(Gui())));
    // The mask has a single plane, so plane mask 1 reads all of it.
    XImage* bits = XGetImage(Gui(), mask, 0, 0, 4, 1, 1, XYPixmap);
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(XGetPixel(bits, 0, 0), 0u); // alpha 127: transparent
    EXPECT_EQ(XGetPixel(bits, 1, 0), 1u); // alpha 128: opaque
    EXPECT_EQ(XGetPixel(bits, 2, 0), 1u);
    EXPECT_EQ(XGetPixel(bits, 3, 0), 0u);
    XDestroyImage(bits);
    // A window with its own icon announces it with its mask.
    cLog log;
    cXTranslator t;
    // The icon is set before the window is created, because its hints are read back straight after
    // creation.
    t.SetIcon(pixmap, mask);
    ASSERT_TRUE(t.CreateTopLevel(nullptr, "icon", 40, 40, new cLogRoot(&log), false, 0, 0));
    XWMHints* wm = XGetWMHints(Peer(), t.window);
    ASSERT_NE(wm, nullptr);
    EXPECT_TRUE(wm->flags & IconPixmapHint);
    EXPECT_TRUE(wm->flags & IconMaskHint);
    EXPECT_EQ(wm->icon_pixmap, pixmap);
    XFree(wm);
}

TEST(XModal, EndModalFromAWorkerEndsTheLoop)
{
    cLog log;
    cLogRoot* root = new cLogRoot(&log);
    std::thread worker;
    cXTranslator t;
    std::atomic<bool> go{false};
    // Waits for go and then another 100 ms, so that the main thread is most likely already blocked
    // in RunModal when the call arrives. EndModal then has to wake a loop that is waiting on
    // another thread.
    worker = std::thread([&] {
        while (!go)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        t.EndModal(7);
    });
    // Released before RunModal, since that call doesn't return until the worker has ended it.
    go = true;
    EXPECT_EQ(t.RunModal(nullptr, "modal", 100, 60, root, false, 5, 5), 7);
    worker.join();
    // The window is gone once the loop has returned, and its id is back to 0.
    EXPECT_EQ(t.window, 0u);
}

TEST(XModal, EndModalWhileTheFormIsCreatedIsNotLost)
{
    cLog log;
    cLogRoot* root = new cLogRoot(&log);
    // cLogRoot::OnCreated calls EndModal(4) while the window is still being made, before the loop
    // waits for its first event. The result has to be kept until then, or RunModal would never
    // return.
    root->endOnCreate = 4;
    cXTranslator t;
    EXPECT_EQ(t.RunModal(nullptr, "modal", 100, 60, root, false, 5, 5), 4);
}

TEST(XModal, WindowManagerCloseGivesZeroUnlessTheTreeRefuses)
{
    cLog log;
    cLogRoot* root = new cLogRoot(&log);
    root->canClose = false;
    cXTranslator t;
    std::thread worker([&] {
        Window w = 0;
        // RunModal blocks the main thread, so the worker polls for the window id, at most 400
        // times 5 ms, or about two seconds.
        for (int i = 0; i < 400 && !(w = t.GetWindowId()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        SendDeleteWindow(w);
        // Gives the GUI thread time to handle the first request while canClose is still false.
        // Without the pause both requests could find it true, and the refusal would go untested.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        // Refused: the window still stands. Now allow it.
        root->canClose = true;
        SendDeleteWindow(w);
    });
    EXPECT_EQ(t.RunModal(nullptr, "modal", 100, 60, root, false, 5, 5), 0);
    worker.join();
    // A close request of another type than WM_PROTOCOLS is not one.
    cLog log2;
    cLogRoot* root2 = new cLogRoot(&log2);
    cXTranslator t2;
    std::thread worker2([&] {
        Window w = 0;
        for (int i = 0; i < 400 && !(w = t2.GetWindowId()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Carries the same atom as a real close request, but under the message type XA_STRING. If
        // it were taken for a close, RunModal would return 0 and not the 3 passed to EndModal
        // below.
        SendPeerMessage(w, XA_STRING, (long)XInternAtom(Peer(), "WM_DELETE_WINDOW", False), 0, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        t2.EndModal(3);
    });
    EXPECT_EQ(t2.RunModal(nullptr, "modal", 100, 60, root2, false, 5, 5), 3);
    worker2.join();
}

TEST(XModal, AWindowUnderAModalChildIgnoresInputAndHandsOnTheFocus)
{
    sShownWindow parent(10, 10, 200, 100);
    sShownWindow child(300, 10, 100, 60);
    parent.translator.SetModalChild(&child.translator);
    FocusWindow(child.id());
    // Window origin 10, border 1 and 20 inside give 31, so the pointer rests at (20, 20) in the
    // parent's client area.
    FakeMotion(10 + 1 + 20, 10 + 1 + 20);
    Settle();
    // Drops what showing and focusing wrote, so that each line found later comes from the input
    // that follows.
    parent.log.Clear();
    FakeButton(1, true);
    FakeButton(1, false);
    // Keys go to the window under the pointer while the focus follows it.
    FocusWindow(PointerRoot);
    TapKey(XK_a);
    SendDeleteWindow(parent.id());
    Settle();
    // Neither the click, the key nor the close request may leave a line; losing the focus is the
    // one thing the parent may still report.
    for (const std::string& line : parent.log.Lines())
        EXPECT_TRUE(line == "focus out") << line;
    EXPECT_NE(parent.translator.window, 0u);
    // Focusing the parent raises the child and gives it the focus.
    FocusWindow(parent.id());
    Settle();
    Window focus;
    int revert;
    XGetInputFocus(Gui(), &focus, &revert);
    EXPECT_EQ(focus, child.id());
    // The parent passes the focus on without telling its root, so the root sees no activation.
    EXPECT_FALSE(parent.log.Has("focus in"));
    // With the child detached, the same focus request now reaches the parent's own root.
    parent.translator.ClearModalChild();
    FocusWindow(parent.id());
    Settle();
    EXPECT_TRUE(parent.log.Has("focus in"));
}

TEST(XModal, FocusModes)
{
    sShownWindow w(10, 10, 100, 50);
    Settle();
    // Pairs a focus event's type and mode with the line it must cause; null means the event has to
    // be ignored. FocusIn counts for the normal and while-grabbed modes, FocusOut for the normal
    // and grab modes.
    struct Case {
        int type, mode;
        const char* seen;
    } cases[] = {{FocusIn, NotifyNormal, "focus in"},     {FocusIn, NotifyWhileGrabbed, "focus in"},
                 {FocusIn, NotifyGrab, nullptr},          {FocusIn, NotifyUngrab, nullptr},
                 {FocusOut, NotifyNormal, "focus out"},   {FocusOut, NotifyGrab, "focus out"},
                 {FocusOut, NotifyWhileGrabbed, nullptr}, {FocusOut, NotifyUngrab, nullptr}};
    for (const Case& c : cases) {
        w.log.Clear();
        XEvent e;
        memset(&e, 0, sizeof e);
        e.xfocus.type = c.type;
        e.xfocus.window = w.id();
        e.xfocus.mode = c.mode;
        // Held constant, so that the mode alone decides the outcome.
        e.xfocus.detail = NotifyAncestor;
        // With an empty event mask the server delivers the event to the client that created the
        // window, which is the GUI connection.
        XSendEvent(Peer(), w.id(), False, 0, &e);
        Settle();
        if (c.seen)
            EXPECT_EQ(w.log.Lines(), std::vector<std::string>({c.seen})) << c.type << " " << c.mode;
        else
            EXPECT_TRUE(w.log.Lines().empty()) << c.type << " " << c.mode;
    }
}

TEST(XMaker, FormsAndOffscreenCanvases)
{
    cWindowMaker* maker = Maker();
    ASSERT_NE(maker, nullptr);
    // A form without a root element can't run; -1 reports that.
    EXPECT_EQ(maker->RunModalForm("none", 10, 10, nullptr, nullptr, false), -1);
    EXPECT_EQ(maker->CreateOffscreenCanvas(0, 10), nullptr);
    EXPECT_EQ(maker->CreateOffscreenCanvas(10, -5), nullptr);
    cCanvas* c = maker->CreateOffscreenCanvas(20, 10);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetWidth(), 20);
    // The caller owns an offscreen canvas and deletes it.
    delete c;
    i32 size[2];
    ASSERT_TRUE(maker->GetScreenSize(size));
    EXPECT_EQ(size[0], DisplayWidth(Gui(), DefaultScreen(Gui())));
    // A shown form lives in the maker's list until it is released.
    cLog log;
    cWindowHolder* holder = maker->ShowForm("shown", 60, 40, new cLogRoot(&log), nullptr, false, 3, 4);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(maker->holders.first, holder);
    EXPECT_EQ(holder->GetKind(), (u32)cWindowHolder::kKindX);
    // Copied now, because the holder can't be asked for it after its release.
    Window id = static_cast<cXWHolder*>(holder)->translator.window;
    EXPECT_NE(id, 0u);
    // This holder was not shown by the maker, so releasing it must leave the list as it is.
    cXWHolder stranger;
    maker->ReleaseWindow(&stranger);
    EXPECT_EQ(maker->holders.first, holder);
    maker->ReleaseWindow(holder);
    EXPECT_EQ(maker->holders.first, nullptr);
    EXPECT_EQ(FindRegisteredWindow(id), nullptr);
    // The window was centred when no position was asked for; a modal form
    // larger than the screen is cut to it.
    cLog big;
    cLogRoot* bigRoot = new cLogRoot(&big);
    bigRoot->endOnCreate = 1;
    // The root logs its rectangle before it ends the loop, so the line can still be checked after
    // the form has gone. A form of 5000 x 4000 on a smaller screen starts at 0, 0 with the size of
    // the screen.
    EXPECT_EQ(maker->RunModalForm("big", 5000, 4000, bigRoot, nullptr, false), 1);
    EXPECT_TRUE(big.Has("rect 0 0 " + std::to_string(size[0]) + " " + std::to_string(size[1])));
    cLog small;
    cLogRoot* smallRoot = new cLogRoot(&small);
    smallRoot->endOnCreate = 1;
    EXPECT_EQ(maker->RunModalForm("small", 100, 50, smallRoot, nullptr, false), 1);
    // On a 1280 x 1024 screen this is (1280 - 100) / 2 = 590 and (1024 - 50) / 2 = 487.
    EXPECT_TRUE(small.Has("rect " + std::to_string((size[0] - 100) / 2) + " " + std::to_string((size[1] - 50) / 2) +
                          " 100 50"));
}

TEST(XMaker, TheToolkitLanguageWasChosen)
{
    // Starts the library if this test is the first to run, so that the language is read after
    // startup.
    ASSERT_NE(Maker(), nullptr);
    // Nothing was stored: the first provider's default (English).
    EXPECT_EQ(GetLanguage(), 0u);
}
