/*
 * Holds one X connection with its default icon pixmaps, the identity of the GUI thread, and the
 * list that turns X window ids into window objects. OpenXDisplay sets the state that the getters
 * hand out, and CloseXDisplay drops what is cached for the display before closing it. With no
 * display open, the display, root window and icon getters answer 0. RecordGuiThread has to run on
 * the GUI thread itself; until then IsGuiThread is false on every thread.
 */
#include "xdisplay.h"

#include "gui/platform/application.h"
#include "xcanvas.h"
#include "xpixels.h"
#include "xpixmapcache.h"
#include "xwnd.h"

#include <errno.h>
#include <pthread.h>
#include <string.h>

namespace {

Display* g_display = 0;
pthread_t g_guiThread;
bool g_haveGuiThread = false;
Pixmap g_iconPixmap = 0;
Pixmap g_iconMask = 0;

int IgnoreXError(Display*, XErrorEvent*)
{
    return 0;
}

int IgnoreXIOError(Display*)
{
    return 0;
}

void InitThreadsOnce()
{
    static bool done = false;
    if (!done) {
        XInitThreads();
        done = true;
    }
}

} // namespace

bool cRegisteredWindowItem::Matches(u64 key) const
{
    return window && (u64)window->window == key;
}

sItemList& GetRegisteredWindows()
{
    static sItemList windows;
    return windows;
}

cXWnd* FindRegisteredWindow(Window id)
{
    // Id 0 is refused because Matches compares ids only, so a registered object whose window id is
    // 0 would otherwise be found.
    if (!id)
        return 0;
    cListItem* item = ListFind(GetRegisteredWindows(), (u64)id);
    return item ? static_cast<cRegisteredWindowItem*>(item)->window : 0;
}

bool OpenXDisplay(Display* display, Pixmap iconPixmap, Pixmap iconMask)
{
    // Has to come before XOpenDisplay: Xlib gives a connection its lock only if thread support is
    // already on, and XLockDisplay does nothing without one.
    InitThreadsOnce();
    if (!display)
        display = XOpenDisplay(0);
    if (!display)
        return false;
    g_display = display;
    XSetErrorHandler(IgnoreXError);
    XSetIOErrorHandler(IgnoreXIOError);
    g_iconPixmap = iconPixmap;
    g_iconMask = iconMask;
    return true;
}

void CloseXDisplay()
{
    if (!g_display)
        return;
    // The caches are keyed by the display pointer, so they are emptied while it is still open; a
    // later connection could get the same address and find stale entries.
    GetXPixmapCache().Forget(g_display);
    ForgetSparePixmaps(g_display);
    ForgetPixelFormat(g_display);
    XCloseDisplay(g_display);
    g_display = 0;
    g_iconPixmap = 0;
    g_iconMask = 0;
}

Display* GetXDisplay()
{
    return g_display;
}

void RecordGuiThread()
{
    g_guiThread = pthread_self();
    // The release store follows the write of g_guiThread, so a thread that reads true with the
    // acquire load also sees the id.
    __atomic_store_n(&g_haveGuiThread, true, __ATOMIC_RELEASE);
}

bool IsGuiThread()
{
    return __atomic_load_n(&g_haveGuiThread, __ATOMIC_ACQUIRE) && pthread_equal(g_guiThread, pthread_self());
}

Window GetDefaultRootWindow()
{
    return g_display ? DefaultRootWindow(g_display) : 0;
}

bool GetXWindowSize(Window window, i32* w, i32* h)
{
    if (!g_display)
        return false;
    XWindowAttributes a;
    if (!XGetWindowAttributes(g_display, window, &a))
        return false;
    if (w)
        *w = a.width;
    if (h)
        *h = a.height;
    return true;
}

Pixmap GetDefaultIconPixmap()
{
    return g_iconPixmap;
}

Pixmap GetDefaultIconMask()
{
    return g_iconMask;
}

const char* GetXProgramName()
{
    // The same whatever the program file is called: an installer runs a
    // temporary copy under a random name.
    return "kavrin";
}
