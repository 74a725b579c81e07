/*
 * Drives Xlib windows: it creates and destroys them, turns X events into virtual handler calls,
 * runs nested modal loops and repaints damage in batches. A loop takes an event from WaitForXEvent
 * and hands it to DispatchXEvent, which looks up the registered window and calls its HandleEvent;
 * a false answer destroys the window. Areas given to AddDamage gather in the window's
 * pendingDamage region until PaintPendingDamage draws them, once the events already read are used
 * up. The dispatch depth and the painting flag are shared by these functions and decide whether
 * damage is accepted.
 */
#include "xwnd.h"

#include "guithread.h"
#include "xdisplay.h"
#include "xmessages.h"

#include <X11/Xatom.h>
#include <errno.h>
#include <string.h>
#include <sys/select.h>

namespace {

// How deep the GUI thread is in event dispatches (modal loops nest them),
// and whether waiting damage is being painted.
i32 g_dispatchDepth = 0;
// Set only while PaintPendingDamage runs. It keeps that function from entering itself and makes
// AddDamage refuse new areas, which is what lets its loop end.
bool g_paintingDamage = false;

// Predicate for XCheckIfEvent that matches the first queued event of any window and type,
// including client messages, which mask-based checks cannot return. Xlib calls it with the display
// locked, so it must not call Xlib itself.
Bool AcceptAnyEvent(Display*, XEvent*, XPointer)
{
    return True;
}

// Asks the default colormap for the toolkit's background colour and falls back to white when no
// cell can be allocated.
unsigned long BackgroundPixel(Display* d)
{
    XColor c;
    memset(&c, 0, sizeof c);
    c.red = kXBackgroundRed;
    c.green = kXBackgroundGreen;
    c.blue = kXBackgroundBlue;
    c.flags = DoRed | DoGreen | DoBlue;
    int screen = DefaultScreen(d);
    if (XAllocColor(d, DefaultColormap(d, screen), &c))
        return c.pixel;
    return WhitePixel(d, screen);
}

} // namespace

void SetXWindowNames(Display* d, Window w, const char* utf8)
{
    if (!d || !w || !utf8)
        return;
    char* list[1] = {(char*)utf8};
    XTextProperty prop = {};
    if (Xutf8TextListToTextProperty(d, list, 1, XUTF8StringStyle, &prop) == Success) {
        XSetWMName(d, w, &prop);
        XSetWMIconName(d, w, &prop);
        // The property's text is Xlib's own allocation, not the caller's string.
        unsigned char* owned = prop.value;
        prop.value = nullptr;
        XFree(owned);
    }
    // The _NET_WM names carry the UTF-8 bytes as they are, so they are written even when the
    // conversion above failed. The length leaves out the terminating zero.
    Atom utf8String = XInternAtom(d, "UTF8_STRING", False);
    int n = (int)strlen(utf8);
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), utf8String, 8, PropModeReplace,
                    (const unsigned char*)utf8, n);
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_ICON_NAME", False), utf8String, 8, PropModeReplace,
                    (const unsigned char*)utf8, n);
}

// A known size of -1 means that no window has been made yet; AddDamage refuses a whole-window
// repaint while either side is below 1.
cXWnd::cXWnd()
    : window(0), inputMethod(0), inputContext(0), deleteAtom(0), modalResult(0), modalEnded(0), modalChildActive(0),
      resizable(0), modalChild(0), iconPixmap(0), iconMask(0), offering(0), popupWindow(0), knownWidth(-1),
      knownHeight(-1), pendingDamage(0)
{
}

cXWnd::~cXWnd()
{
    // The qualified call names the base version outright, as the derived part is already gone
    // here. The icon pixmaps are freed afterwards because Destroy keeps them for a window made
    // again from the same object.
    cXWnd::Destroy();
    Display* d = GetXDisplay();
    if (d && iconPixmap)
        XFreePixmap(d, iconPixmap);
    if (d && iconMask)
        XFreePixmap(d, iconMask);
}

// Can be called repeatedly: each handle is cleared once released, so a second call finds nothing
// to free. The create functions rely on this to reuse an object, and DispatchXEvent may already
// have destroyed the window before RunModalLoop does so again.
void cXWnd::Destroy()
{
    Display* d = GetXDisplay();
    // The input context belongs to the input method, so it has to go first.
    if (inputContext) {
        XDestroyIC(inputContext);
        inputContext = 0;
    }
    if (inputMethod) {
        XCloseIM(inputMethod);
        inputMethod = 0;
    }
    if (window && d) {
        Window w = window;
        XUngrabPointer(d, CurrentTime);
        XUnmapWindow(d, w);
        // The round trip brings in what the server has already sent for this window, so that the
        // loop below can discard it. Client messages have no event mask and stay queued;
        // DispatchXEvent drops them later because the window is no longer registered.
        XSync(d, False);
        XEvent dropped;
        while (XCheckWindowEvent(d, w, ~0L, &dropped)) {
        }
        XDestroyWindow(d, w);
        XSync(d, False);
        SetWindowId(0);
        sItemList& list = GetRegisteredWindows();
        // Unregisters this window, so that neither event lookup nor PaintPendingDamage can reach
        // it again. The walk stops right after the removal because the item must not be used to
        // step on.
        for (cListItem* item = list.first; item; item = item->next) {
            if (static_cast<cRegisteredWindowItem*>(item)->window == this) {
                ListRemove(list, item);
                break;
            }
        }
    }
    SetWindowId(0);
    if (pendingDamage)
        XDestroyRegion(pendingDamage);
    pendingDamage = 0;
    clipOffer.BufFree();
    offering = 0;
    // Requests from workers that this window will never run end now.
    FailWindowRequests(this);
}

// Shared by top-level windows and popups; the callers first destroy any earlier window and set
// resizable, which is read here. The order matters: input is selected and the window registered
// before it is mapped, and OnCreate runs last, when the window is complete.
bool cXWnd::CreateWindow(bool popup, cXWnd* parent, const char* title, i32 x, i32 y, i32 w, i32 h)
{
    Display* d = GetXDisplay();
    if (!d || w < 1 || h < 1)
        return false;
    int screen = DefaultScreen(d);
    Window root = RootWindow(d, screen);
    Window id = XCreateSimpleWindow(d, root, x, y, (unsigned)w, (unsigned)h, popup ? 0 : 1,
                                    popup ? WhitePixel(d, screen) : BlackPixel(d, screen), BackgroundPixel(d));
    if (!id)
        return false;
    knownWidth = w;
    knownHeight = h;
    // Cleared before OnCreate can run, so a result left by an earlier use of the object cannot end
    // the new modal loop.
    __atomic_store_n(&modalResult, 0, __ATOMIC_RELEASE);
    __atomic_store_n(&modalEnded, 0, __ATOMIC_RELEASE);
    popupWindow = popup ? 1 : 0;
    XSetWindowAttributes attrs;
    memset(&attrs, 0, sizeof attrs);
    attrs.bit_gravity = StaticGravity;
    attrs.backing_store = Always;
    unsigned long valueMask = CWBitGravity | CWBackingStore;
    if (popup) {
        attrs.save_under = True;
        // Override-redirect keeps the window manager from placing or decorating the popup. That is
        // also why it gets no title, icon or transient hint, and why it is raised explicitly when
        // mapped.
        attrs.override_redirect = True;
        valueMask |= CWSaveUnder | CWOverrideRedirect;
    }
    XChangeWindowAttributes(d, id, valueMask, &attrs);
    if (!popup) {
        if (parent && parent->window)
            XSetTransientForHint(d, id, parent->window);
        if (title)
            XStoreName(d, id, title);
    }
    // Selected before mapping, since the server does not repeat the first MapNotify and Expose for
    // a client that asks too late.
    XSelectInput(d, id, kXWindowEventMask);
    XSizeHints* hints = XAllocSizeHints();
    if (hints) {
        hints->flags = PPosition | PSize;
        hints->x = x;
        hints->y = y;
        hints->width = w;
        hints->height = h;
        // Equal minimum and maximum sizes tell the window manager that the size is fixed: a 300 x
        // 200 dialog gets 300 x 200 for both.
        if (popup || !resizable) {
            hints->flags |= PMinSize | PMaxSize;
            hints->min_width = hints->max_width = w;
            hints->min_height = hints->max_height = h;
        }
    }
    if (popup) {
        if (hints)
            XSetStandardProperties(d, id, 0, 0, None, 0, 0, hints);
    } else {
        XClassHint classHint;
        classHint.res_name = (char*)GetXProgramName();
        classHint.res_class = (char*)"Kavrin";
        Xutf8SetWMProperties(d, id, title, title, 0, 0, hints, 0, &classHint);
        if (title)
            SetXWindowNames(d, id, title);
    }
    if (hints)
        XFree(hints);
    // With no background the server leaves exposed areas as they are instead of filling them
    // first, which avoids a flash before OnPaint draws. It replaces the background colour given at
    // creation.
    XSetWindowBackgroundPixmap(d, id, None);
    if (!popup) {
        Pixmap pixmap = iconPixmap ? iconPixmap : GetDefaultIconPixmap();
        // The mask follows the choice of pixmap: an own icon without a mask must not be cut out
        // with the default icon's mask.
        Pixmap mask = iconPixmap ? iconMask : GetDefaultIconMask();
        XWMHints* wm = XAllocWMHints();
        if (wm) {
            // The window takes the keyboard focus the usual way.
            wm->flags = InputHint;
            wm->input = True;
            if (pixmap) {
                wm->flags |= IconPixmapHint;
                wm->icon_pixmap = pixmap;
                if (mask) {
                    wm->flags |= IconMaskHint;
                    wm->icon_mask = mask;
                }
            }
            XSetWMHints(d, id, wm);
            XFree(wm);
        }
    }
    // Without an input method the window is still created; both input handles then stay 0.
    inputMethod = XOpenIM(d, 0, 0, 0);
    if (inputMethod) {
        inputContext = XCreateIC(inputMethod, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, id,
                                 XNFocusWindow, id, (void*)0);
    }
    // Joining this protocol makes the window manager send a ClientMessage when the user closes the
    // window, instead of cutting the client off. HandleEvent compares that message with the atom
    // kept here.
    deleteAtom = XInternAtom(d, "WM_DELETE_WINDOW", False);
    if (deleteAtom)
        XSetWMProtocols(d, id, &deleteAtom, 1);
    SetWindowId(id);
    // An unregistered window would never receive an event, so failing here undoes everything,
    // including the X window.
    cRegisteredWindowItem* item = new (std::nothrow) cRegisteredWindowItem(this);
    if (!item) {
        cXWnd::Destroy();
        return false;
    }
    ListAppend(GetRegisteredWindows(), item);
    if (popup)
        XMapRaised(d, id);
    else
        XMapWindow(d, id);
    XFlush(d);
    OnCreate();
    return true;
}

// Destroys any window the object still has, so one object can be opened several times in turn.
bool cXWnd::CreateTopLevel(cXWnd* parent, const char* title, i32 x, i32 y, i32 w, i32 h, bool canResize)
{
    cXWnd::Destroy();
    resizable = canResize ? 1 : 0;
    return CreateWindow(false, parent, title, x, y, w, h);
}

bool cXWnd::CreatePopup(i32 x, i32 y, i32 w, i32 h)
{
    cXWnd::Destroy();
    resizable = 0;
    return CreateWindow(true, 0, 0, x, y, w, h);
}

i32 cXWnd::RunModal(cXWnd* parent, const char* title, i32 x, i32 y, i32 w, i32 h, bool canResize)
{
    if (!CreateTopLevel(parent, title, x, y, w, h, canResize))
        return -1;
    return RunModalLoop(parent);
}

i32 cXWnd::RunPopupModal(cXWnd* parent, i32 x, i32 y, i32 w, i32 h)
{
    if (!CreatePopup(x, y, w, h))
        return -1;
    return RunModalLoop(parent);
}

// Runs a nested event loop until EndModal is called or the window is gone. It dispatches the
// events of every registered window, so others keep repainting, while the parent drops mouse input
// and close requests through its modal child mark.
i32 cXWnd::RunModalLoop(cXWnd* parent)
{
    Display* d = GetXDisplay();
    // The result and the ended flag were cleared when the window was made,
    // so an EndModal from the form's creation is not lost.
    Window own = window;
    if (parent) {
        // A window opened over the one that has the keyboard takes it, so
        // that a question asked from a key press can be answered by keys.
        Window focus = None;
        int revert = 0;
        if (d)
            XGetInputFocus(d, &focus, &revert);
        parent->SetModalChild(this);
        if (focus != None && focus == parent->window)
            BringToFront();
    }
    while (d && window == own && own) {
        if (__atomic_load_n(&modalEnded, __ATOMIC_ACQUIRE))
            break;
        XEvent event;
        if (!WaitForXEvent(d, &event))
            continue;
        // Noted before the dispatch, because a handler may destroy the window. A false answer for
        // another window closes only that one and must not end this loop.
        bool ours = event.xany.window == own;
        bool keep = DispatchXEvent(&event);
        if (!keep && ours)
            break;
    }
    if (parent) {
        // Cleared before the focus goes back: while the mark stands, the parent's FocusIn handling
        // passes the keyboard on to the child.
        parent->ClearModalChild();
        // And hands the keyboard back when it goes, which would otherwise
        // leave no window with the focus.
        Window focus = None;
        int revert = 0;
        if (d && own)
            XGetInputFocus(d, &focus, &revert);
        if (focus != None && focus == own)
            parent->BringToFront();
    }
    cXWnd::Destroy();
    // Destroy leaves the result alone, so it can still be read here. A window closed without
    // EndModal returns the 0 stored at its creation; -1 comes from the callers when no window
    // could be made.
    return __atomic_load_n(&modalResult, __ATOMIC_ACQUIRE);
}

// The result is stored before the flag, with release order, so a loop that sees the flag also sees
// the result. The message then wakes a loop asleep in select, which would not notice the flag by
// itself.
void cXWnd::EndModal(i32 result)
{
    __atomic_store_n(&modalResult, result, __ATOMIC_RELEASE);
    __atomic_store_n(&modalEnded, 1, __ATOMIC_RELEASE);
    Window w = GetWindowId();
    if (w)
        SendXClientMessage(w, kXMsgModalWake, 0);
}

bool cXWnd::BringToFront()
{
    Display* d = GetXDisplay();
    if (!d || !window)
        return false;
    XRaiseWindow(d, window);
    XSetInputFocus(d, window, RevertToNone, CurrentTime);
    return true;
}

// Gives a newly mapped window the keyboard when no window manager is there to do it. A parent
// other than the root means that a manager has wrapped the window in a frame, and the focus is
// then left to it.
void cXWnd::TakeFocusIfUnmanaged()
{
    Display* d = GetXDisplay();
    if (!d || !window || popupWindow)
        return;
    Window root = 0, parent = 0, *children = 0;
    unsigned count = 0;
    if (!XQueryTree(d, window, &root, &parent, &children, &count))
        return;
    if (children)
        XFree(children);
    if (parent != root)
        return;
    // Only where the keyboard goes nowhere in particular: no window has it,
    // or it follows the pointer.
    Window focus = None;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    if (focus == None || focus == PointerRoot)
        XSetInputFocus(d, window, RevertToParent, CurrentTime);
}

bool cXWnd::Iconify()
{
    Display* d = GetXDisplay();
    if (!d || !window)
        return false;
    return XIconifyWindow(d, window, DefaultScreen(d)) != 0;
}

bool cXWnd::MoveResize(i32 x, i32 y, i32 w, i32 h)
{
    Display* d = GetXDisplay();
    if (d && window && w > 0 && h > 0) {
        XMoveResizeWindow(d, window, x, y, (unsigned)w, (unsigned)h);
        knownWidth = w;
        knownHeight = h;
    }
    return true;
}

// The position is that of the outer corner, border included, while the size is the inside without
// it. With a border of 1 the point (-1, -1) is translated to root coordinates. Null outputs are
// skipped.
bool cXWnd::ScreenRect(i32* x, i32* y, i32* w, i32* h)
{
    Display* d = GetXDisplay();
    if (!d || !window)
        return false;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, window, &a))
        return false;
    int rx = 0, ry = 0;
    Window child;
    XTranslateCoordinates(d, window, RootWindow(d, DefaultScreen(d)), -a.border_width, -a.border_width, &rx, &ry,
                          &child);
    if (x)
        *x = rx;
    if (y)
        *y = ry;
    if (w)
        *w = a.width;
    if (h)
        *h = a.height;
    return true;
}

// Takes ownership of both pixmaps and frees the ones they replace. Passing a current handle again
// keeps it, so an icon can get a new mask without losing its pixmap. A window that already exists
// does not change, as the hints are written in CreateWindow.
void cXWnd::SetIcon(Pixmap pixmap, Pixmap mask)
{
    Display* d = GetXDisplay();
    if (d && iconPixmap && iconPixmap != pixmap)
        XFreePixmap(d, iconPixmap);
    if (d && iconMask && iconMask != mask)
        XFreePixmap(d, iconMask);
    iconPixmap = pixmap;
    iconMask = mask;
}

// Marks this window as blocked by the child. The pointer is borrowed: RunModalLoop sets the mark
// on entry and clears it before the child's window is destroyed.
void cXWnd::SetModalChild(cXWnd* child)
{
    modalChildActive = 1;
    modalChild = child;
}

void cXWnd::ClearModalChild()
{
    modalChildActive = 0;
    modalChild = 0;
}

// Returns false only when OnClose agrees to a close request, and DispatchXEvent then destroys the
// window; otherwise the window stays. Painting, resizing and clipboard requests are served even
// while a modal child is open.
bool cXWnd::HandleEvent(XEvent* event)
{
    if (!event)
        return true;
    Display* d = GetXDisplay();
    switch (event->type) {
    case ButtonPress: {
        if (modalChildActive)
            return true;
        const XButtonEvent& b = event->xbutton;
        bool shift = (b.state & ShiftMask) != 0;
        bool ctrl = (b.state & ControlMask) != 0;
        if (b.button == Button1)
            OnLButtonDown(b.x, b.y, ctrl, shift);
        else if (b.button == Button3)
            OnRButtonDown(b.x, b.y, ctrl, shift);
        else if (b.button == Button4 || b.button == Button5)
            OnWheel(b.x, b.y, b.button == Button4, ctrl);
        return true;
    }
    case ButtonRelease: {
        if (modalChildActive)
            return true;
        const XButtonEvent& b = event->xbutton;
        bool shift = (b.state & ShiftMask) != 0;
        bool ctrl = (b.state & ControlMask) != 0;
        if (b.button == Button1)
            OnLButtonUp(b.x, b.y, ctrl, shift);
        else if (b.button == Button3)
            OnRButtonUp(b.x, b.y, ctrl, shift);
        return true;
    }
    case MotionNotify: {
        if (modalChildActive)
            return true;
        XEvent last = *event;
        while (d && XCheckMaskEvent(d, PointerMotionMask, &last)) {
        }
        OnMouseMove(last.xmotion.x, last.xmotion.y);
        return true;
    }
    case EnterNotify:
        OnEnter(event);
        return true;
    case LeaveNotify:
        OnLeave(event);
        return true;
    case FocusIn:
        // The user has activated a blocked window, so the focus is sent on to the dialog that has
        // to be answered first.
        if (modalChildActive) {
            if (modalChild)
                modalChild->BringToFront();
            return true;
        }
        if (event->xfocus.mode == NotifyNormal || event->xfocus.mode == NotifyWhileGrabbed)
            OnFocusIn(event);
        return true;
    case FocusOut:
        if (event->xfocus.mode == NotifyNormal || event->xfocus.mode == NotifyGrab)
            OnFocusOut(event);
        return true;
    case Expose:
    case GraphicsExpose: {
        if (!d || !window)
            return true;
        Region region = XCreateRegion();
        if (!region)
            return true;
        XRectangle r;
        XEvent e = *event;
        // Joins the Expose events queued for this window into one region, so that a window
        // uncovered in several pieces is painted once.
        for (;;) {
            if (e.type == Expose) {
                r.x = (short)e.xexpose.x;
                r.y = (short)e.xexpose.y;
                r.width = (unsigned short)e.xexpose.width;
                r.height = (unsigned short)e.xexpose.height;
            } else {
                r.x = (short)e.xgraphicsexpose.x;
                r.y = (short)e.xgraphicsexpose.y;
                r.width = (unsigned short)e.xgraphicsexpose.width;
                r.height = (unsigned short)e.xgraphicsexpose.height;
            }
            XUnionRectWithRegion(&r, region, region);
            if (!XCheckTypedWindowEvent(d, window, Expose, &e))
                break;
        }
        // Damage waiting for the dispatch's end is painted with it.
        if (pendingDamage) {
            XUnionRegion(pendingDamage, region, region);
            XDestroyRegion(pendingDamage);
        }
        pendingDamage = region;
        PaintDamage();
        return true;
    }
    case MapNotify:
        // Skipped under a modal child, which should keep the keyboard.
        if (event->xmap.window == window && !modalChildActive)
            TakeFocusIfUnmanaged();
        return true;
    case DestroyNotify:
        OnClose(event);
        return true;
    case ConfigureNotify:
        knownWidth = event->xconfigure.width;
        knownHeight = event->xconfigure.height;
        OnConfigure(event->xconfigure.width, event->xconfigure.height);
        return true;
    case SelectionRequest:
        ServeSelectionRequest(event->xselectionrequest);
        return true;
    case SelectionClear:
        if (d && event->xselectionclear.selection == XInternAtom(d, "CLIPBOARD", False))
            DropClipboardOffer();
        return true;
    case ClientMessage: {
        if (modalChildActive || !d)
            return true;
        const XClientMessageEvent& m = event->xclient;
        // Other client messages are ignored here. The format is checked first because only format
        // 32 fills the long values that the atom is read from.
        if (m.format != 32 || !deleteAtom || (Atom)(unsigned long)m.data.l[0] != deleteAtom ||
            m.message_type != XInternAtom(d, "WM_PROTOCOLS", False))
            return true;
        return !OnClose(event);
    }
    default:
        return true;
    }
}

// Takes left, top, right and bottom, or null for the whole window. True means that the area needs
// nothing more from the caller, either because it was recorded or because it is empty; false means
// that the caller has to get the repaint from the server instead.
bool cXWnd::AddDamage(const i32* corners)
{
    // Outside a dispatch nothing would paint it soon, and damage asked for
    // while waiting damage is painted would never end: both take the
    // server's Expose.
    if (g_dispatchDepth <= 0 || g_paintingDamage || !window || !IsGuiThread())
        return false;
    XRectangle r;
    if (corners) {
        if (corners[2] <= corners[0] || corners[3] <= corners[1])
            return true;
        // Inside what XRectangle holds; the window clips the rest.
        const i32 x0 = corners[0] < 0 ? 0 : corners[0] > 32767 ? 32767 : corners[0];
        const i32 y0 = corners[1] < 0 ? 0 : corners[1] > 32767 ? 32767 : corners[1];
        // XRectangle has 16-bit fields, signed for the origin and unsigned for the size, so the
        // far edge is held within 65535 of the near one. Corners -10, 5, 100, 50 become a
        // rectangle at 0, 5 of size 100 x 45.
        const i32 x1 = corners[2] > 65535 + x0 ? 65535 + x0 : corners[2];
        const i32 y1 = corners[3] > 65535 + y0 ? 65535 + y0 : corners[3];
        if (x1 <= x0 || y1 <= y0)
            return true;
        r.x = (short)x0;
        r.y = (short)y0;
        r.width = (unsigned short)(x1 - x0);
        r.height = (unsigned short)(y1 - y0);
    } else {
        if (knownWidth < 1 || knownHeight < 1)
            return false;
        r.x = 0;
        r.y = 0;
        r.width = (unsigned short)(knownWidth > 65535 ? 65535 : knownWidth);
        r.height = (unsigned short)(knownHeight > 65535 ? 65535 : knownHeight);
    }
    if (!pendingDamage)
        pendingDamage = XCreateRegion();
    if (!pendingDamage)
        return false;
    XUnionRectWithRegion(&r, pendingDamage, pendingDamage);
    return true;
}

// Detaches the region before painting and frees it itself, so OnPaint may even destroy the window,
// which releases only what pendingDamage then holds.
void cXWnd::PaintDamage()
{
    Display* d = GetXDisplay();
    if (!pendingDamage)
        return;
    // Damage asked for while this paints waits for the next dispatch.
    Region region = pendingDamage;
    pendingDamage = 0;
    // Damage of a window that has since been destroyed is dropped without painting. OnPaint gets
    // the exact region and also its bounding box.
    if (d && window && !XEmptyRegion(region)) {
        GC gc = XCreateGC(d, window, 0, 0);
        if (gc) {
            XRectangle box;
            XClipBox(region, &box);
            OnPaint(region, gc, box.x, box.y, box.width, box.height);
            XFreeGC(d, gc);
        }
    }
    XDestroyRegion(region);
}

// Paints the waiting damage of the registered windows and flushes, so that the drawing reaches the
// server before the program sleeps. Does nothing off the GUI thread or when called from within a
// paint.
void PaintPendingDamage()
{
    if (g_paintingDamage || !IsGuiThread())
        return;
    g_paintingDamage = true;
    sItemList& list = GetRegisteredWindows();
    // A paint may close windows: the list is walked again after each one
    // painted (no paint adds damage).
    for (bool painted = true; painted;) {
        painted = false;
        for (cListItem* item = list.first; item; item = item->next) {
            cXWnd* w = static_cast<cRegisteredWindowItem*>(item)->window;
            if (w && w->pendingDamage) {
                w->PaintDamage();
                painted = true;
                break;
            }
        }
    }
    g_paintingDamage = false;
    if (Display* d = GetXDisplay())
        XFlush(d);
}

void cXWnd::OnCreate() {}

bool cXWnd::OnClose(XEvent*)
{
    return true;
}

void cXWnd::OnPaint(Region, GC, i32, i32, i32, i32) {}

void cXWnd::OnConfigure(i32, i32) {}

void cXWnd::OnMouseMove(i32, i32) {}

void cXWnd::OnLButtonDown(i32, i32, bool, bool) {}

void cXWnd::OnLButtonUp(i32, i32, bool, bool) {}

void cXWnd::OnRButtonDown(i32, i32, bool, bool) {}

void cXWnd::OnRButtonUp(i32, i32, bool, bool) {}

void cXWnd::OnEnter(XEvent*) {}

void cXWnd::OnWheel(i32, i32, bool, bool) {}

void cXWnd::OnLeave(XEvent*) {}

void cXWnd::OnFocusIn(XEvent*) {}

void cXWnd::OnFocusOut(XEvent*) {}

// Blocks until an event is available. False means bad arguments or a failed wait, not the end of
// input.
bool WaitForXEvent(Display* d, XEvent* event)
{
    if (!d || !event)
        return false;
    for (;;) {
        if (XCheckIfEvent(d, event, AcceptAnyEvent, 0))
            return true;
        // Nothing left to handle: what the last events damaged is drawn
        // before the wait.
        PaintPendingDamage();
        // Painting may have read new events from the connection into Xlib's queue. The socket
        // would then show nothing to read, and select would sleep although events are waiting.
        if (XCheckIfEvent(d, event, AcceptAnyEvent, 0))
            return true;
        int fd = ConnectionNumber(d);
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        // A signal can interrupt the wait. The loops simply call again, and RunModalLoop also gets
        // to check its ended flag.
        if (select(fd + 1, &readable, 0, 0, 0) < 0)
            return false;
    }
}

// Returns false when the window's handler asked for it to be destroyed, which has been done by
// then. Events for unregistered windows are swallowed.
bool DispatchXEvent(XEvent* event)
{
    if (!event)
        return true;
    if (event->type == MappingNotify) {
        // Keeps key symbols right when a client changes the key map.
        XRefreshKeyboardMapping(&event->xmapping);
        return true;
    }
    cXWnd* w = FindRegisteredWindow(event->xany.window);
    if (!w)
        return true;
    const bool gui = IsGuiThread();
    // The depth is a counter because a handler may run a modal loop that dispatches in turn;
    // AddDamage accepts areas while it is above 0.
    if (gui)
        ++g_dispatchDepth;
    bool keep = w->HandleEvent(event);
    if (!keep)
        w->Destroy();
    if (gui) {
        --g_dispatchDepth;
        // The repaint waits while more events are queued, so that a burst
        // of them is drawn once.
        Display* d = GetXDisplay();
        // Counts only events already read, without touching the connection. If some remain, their
        // dispatch or the next WaitForXEvent does the painting.
        if (d && XEventsQueued(d, QueuedAlready) == 0)
            PaintPendingDamage();
    }
    return keep;
}

// Opens the default display when none is given or open, and returns -1 if that fails. Otherwise it
// does not return, and failed waits are just tried again.
i32 RunXMainLoop(Display* display)
{
    Display* d = display ? display : GetXDisplay();
    if (!d) {
        if (!OpenXDisplay(0, 0, 0))
            return -1;
        d = GetXDisplay();
    }
    for (;;) {
        XEvent event;
        if (WaitForXEvent(d, &event))
            DispatchXEvent(&event);
    }
}
