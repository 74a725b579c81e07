// Window requests on a real window: size limits, titles, cursors, DPI,
// geometry, owned windows and centred modal windows.
#include <gtest/gtest.h>
// Xlib's macros (None, Bool) come after the test framework.
#include "gui/x/xholder.h"
#include "xfixture.h"

#include <X11/Xutil.h>

using namespace kvx;

namespace {

// Reads the size limits as another client sees them. The limits are set over the GUI connection
// and read over the peer's, so Settle() runs first to let the server process them. The struct
// starts zeroed, so a limit that was never supplied reads as 0.
XSizeHints Hints(Window w)
{
    Settle();
    XSizeHints hints;
    memset(&hints, 0, sizeof hints);
    long supplied = 0;
    XGetWMNormalHints(Peer(), w, &hints, &supplied);
    return hints;
}

// Notes where its window was put.
class cWhere : public cChildElement {
public:
    // Borrowed array of four values, filled in the order x, y, width, height; it must outlive the
    // modal loop.
    i32* where;
    explicit cWhere(i32* w) : where(w) {}
    bool OnCreated() override
    {
        // The rectangle is read while the window exists, and EndModal(2) then ends the loop from
        // inside creation, so the modal call returns 2 with no user input.
        bool ok = cChildElement::OnCreated();
        GetWindowTarget()->GetWindowRect(&where[0], &where[1], &where[2], &where[3]);
        EndModal(2);
        return ok;
    }
};

} // namespace

TEST(XRequests, SizeLimits)
{
    // A window that isn't resizable keeps both limits equal, so raising the maximum to 800 x 600
    // raises the minimum with it.
    sShownWindow fixed(0, 0, 100, 80);
    ASSERT_TRUE(fixed.translator.SetMaxSize(800, 600));
    XSizeHints h = Hints(fixed.id());
    EXPECT_EQ(h.min_width, 800);
    EXPECT_EQ(h.max_height, 600);
    // A resizable window takes the maximum alone; its minimum stays 0.
    sShownWindow free(0, 0, 100, 80, true);
    ASSERT_TRUE(free.translator.SetMaxSize(800, 600));
    h = Hints(free.id());
    EXPECT_EQ(h.min_width, 0);
    EXPECT_EQ(h.min_height, 0);
    EXPECT_EQ(h.max_width, 800);
    // With only a minimum set, the maximum is filled in with the size of the screen.
    sShownWindow other(0, 0, 100, 80, true);
    ASSERT_TRUE(other.translator.SetMinSize(50, 40));
    h = Hints(other.id());
    EXPECT_EQ(h.min_width, 50);
    EXPECT_EQ(h.max_width, DisplayWidth(Gui(), DefaultScreen(Gui())));
    EXPECT_EQ(h.max_height, DisplayHeight(Gui(), DefaultScreen(Gui())));
}

TEST(XRequests, TitleCursorDpiAndGeometry)
{
    sShownWindow w(30, 40, 100, 80);
    w.translator.SetTitle("Neu ü");
    Settle();
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(Peer(), w.id(), XInternAtom(Peer(), "_NET_WM_NAME", False), 0, 100, False,
                                 AnyPropertyType, &type, &format, &n, &after, &data),
              Success);
    ASSERT_NE(data, nullptr);
    // The count n is in bytes for this text: the title has five characters, but "ü" takes two
    // bytes in UTF-8, so n is 6.
    EXPECT_EQ(std::string((char*)data, n), "Neu ü");
    XFree(data);
    EXPECT_TRUE(w.translator.SetCursor(1));
    EXPECT_EQ(w.translator.cursorKind, 1u);
    // Asking for the same kind again must keep the cursor already made, so the handle may not
    // change.
    Cursor first = w.translator.cursor;
    EXPECT_TRUE(w.translator.SetCursor(1));
    EXPECT_EQ(w.translator.cursor, first);
    EXPECT_TRUE(w.translator.SetCursor(12));
    EXPECT_EQ(CursorShapeForKind(12), 2u);
    int pixels = XDisplayWidth(Gui(), DefaultScreen(Gui()));
    int mm = XDisplayWidthMM(Gui(), DefaultScreen(Gui()));
    // Pixels per inch, rounded to the nearest whole number: 1920 pixels over 508 mm give 1920 *
    // 25.4 / 508 = 96.
    EXPECT_EQ(w.translator.GetDPI(), (u32)(pixels * 25.4 / mm + 0.5));
    i32 x, y, ww, hh;
    ASSERT_TRUE(w.translator.GetWindowRect(&x, &y, &ww, &hh));
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 40);
    EXPECT_EQ(ww, 100);
    ASSERT_TRUE(w.translator.MoveResize(60, 70, 120, 90));
    // The "size" line checked below is written only when the resize event is dispatched, which
    // happens in here.
    Settle();
    ASSERT_TRUE(w.translator.GetWindowRect(&x, &y, &ww, &hh));
    EXPECT_EQ(x, 60);
    EXPECT_EQ(ww, 120);
    EXPECT_TRUE(w.log.Has("size 120 90"));
    EXPECT_FALSE(w.translator.EnableDropFiles());
    i32 sw, sh;
    ASSERT_TRUE(w.translator.GetWorkAreaSize(&sw, &sh));
    EXPECT_EQ(sw, pixels);
}

TEST(XRequests, OwnedWindowsAndCentredModals)
{
    sShownWindow w(100, 100, 300, 200);
    cLog log;
    cWindowHolder* holder = w.translator.ShowOwnedWindow(10, 20, 40, 30, new cLogRoot(&log), true);
    ASSERT_NE(holder, nullptr);
    Window popup = static_cast<cXWHolder*>(holder)->translator.window;
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(Peer(), popup, &a));
    EXPECT_TRUE(a.override_redirect);
    EXPECT_EQ(a.x, 10);
    Window focus;
    int revert;
    // Asked over the connection that showed the popup, so the server answers after that
    // connection's earlier requests.
    XGetInputFocus(Gui(), &focus, &revert);
    EXPECT_EQ(focus, popup);
    // Released with forget: the element survives the window.
    cChildElement* element = static_cast<cChildElement*>(static_cast<cXWHolder*>(holder)->translator.targetElement);
    // The holder isn't used again after this call, which is why the window id and the element
    // pointer were copied out before it.
    holder->Release(true);
    EXPECT_TRUE(cChildElement::IsAlive(element));
    EXPECT_EQ(FindRegisteredWindow(popup), nullptr);
    delete element;
    EXPECT_EQ(w.translator.ShowOwnedWindow(0, 0, 1, 1, nullptr, false), nullptr);
    // Centred on the window (its outer origin is 100, 100, inside 300 x 200).
    i32 where[4] = {0, 0, 0, 0};
    EXPECT_EQ(w.translator.RunModalCentered("centred", 100, 60, new cWhere(where), false), 2);
    // 100 + 200 / 2 = 200 across and 100 + 140 / 2 = 170 down.
    EXPECT_EQ(where[0], 100 + (300 - 100) / 2);
    EXPECT_EQ(where[1], 100 + (200 - 60) / 2);
    EXPECT_EQ(where[2], 100);
}
