// cXWnd: one X window of the toolkit, a top-level window or an override-
// redirect popup. It registers itself so that events find it, decodes X
// events into its virtual operations (the event translator forwards them
// to the element tree), runs modal loops and serves the clipboard text it
// offers. Everything here runs on the GUI thread except EndModal.
#ifndef KV_GUI_X_XWND_H
#define KV_GUI_X_XWND_H

#include "base/buffers"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Events a toolkit window selects: keys, buttons, crossing, motion with
// buttons 1 and 2, exposure, visibility, structure and focus changes.
enum : long {
    kXWindowEventMask = 0x23837F,
    // Pointer grabs: buttons, crossing and every kind of motion.
    kXGrabEventMask = 0x277C,
};

// The background every toolkit window is created with.
enum : u32 {
    kXBackgroundRed = 0xDF00,
    kXBackgroundGreen = 0xE500,
    kXBackgroundBlue = 0xF300,
};

class cXWnd {
public:
    Window window;
    XIM inputMethod;
    XIC inputContext;
    Atom deleteAtom;
    i32 modalResult;
    u8 modalEnded;
    u8 modalChildActive;
    u8 resizable;
    cXWnd* modalChild;
    Pixmap iconPixmap;
    Pixmap iconMask;
    // The text this window offers as CLIPBOARD, UTF-8; count 0 when it
    // offers none.
    _typebuf<u8> clipOffer;
    u8 offering;
    // An override-redirect popup (menus, hints), which never takes the
    // keyboard.
    u8 popupWindow;
    // The window's size as made, asked for and last configured (-1 until
    // made), so that painting needs no round trip to learn it.
    i32 knownWidth;
    i32 knownHeight;
    // What the GUI thread asked to have repainted during an event's
    // dispatch, painted when the dispatch ends (0: nothing waits). It
    // spares the round trip of an Expose through the server.
    Region pendingDamage;

    cXWnd();

    // Releases the input context and method and destroys the X window,
    // dropping its queued events; its pending window requests fail.
    virtual void Destroy();
    // False: the window is to be destroyed.
    virtual bool HandleEvent(XEvent* event);
    virtual void OnCreate();
    virtual bool OnClose(XEvent* event);
    virtual void OnPaint(Region region, GC gc, i32 x, i32 y, i32 w, i32 h);
    virtual void OnConfigure(i32 w, i32 h);
    virtual void OnMouseMove(i32 x, i32 y);
    virtual void OnLButtonDown(i32 x, i32 y, bool ctrl, bool shift);
    virtual void OnLButtonUp(i32 x, i32 y, bool ctrl, bool shift);
    virtual void OnRButtonDown(i32 x, i32 y, bool ctrl, bool shift);
    virtual void OnRButtonUp(i32 x, i32 y, bool ctrl, bool shift);
    virtual void OnEnter(XEvent* event);
    virtual void OnWheel(i32 x, i32 y, bool up, bool ctrl);
    virtual void OnLeave(XEvent* event);
    virtual void OnFocusIn(XEvent* event);
    virtual void OnFocusOut(XEvent* event);
    virtual ~cXWnd();

    cXWnd(const cXWnd&) = delete;
    cXWnd& operator=(const cXWnd&) = delete;

    // Both first destroy any window the object still has; false when the X
    // window cannot be made.
    bool CreateTopLevel(cXWnd* parent, const char* title, i32 x, i32 y, i32 w, i32 h, bool resizable);
    bool CreatePopup(i32 x, i32 y, i32 w, i32 h);
    // -1 when the window cannot be made.
    i32 RunModal(cXWnd* parent, const char* title, i32 x, i32 y, i32 w, i32 h, bool resizable);
    i32 RunPopupModal(cXWnd* parent, i32 x, i32 y, i32 w, i32 h);
    i32 RunModalLoop(cXWnd* parent);
    // Any thread: ends the running modal loop with result.
    void EndModal(i32 result);

    bool BringToFront();
    // Without a window manager nothing gives a newly mapped window the
    // keyboard: a window still a child of the root when it is mapped (no
    // manager reparented it) takes the focus itself when no window has it
    // or it follows the pointer.
    void TakeFocusIfUnmanaged();
    bool Iconify();
    bool MoveResize(i32 x, i32 y, i32 w, i32 h);
    bool ScreenRect(i32* x, i32* y, i32* w, i32* h);
    void SetIcon(Pixmap pixmap, Pixmap mask);
    void SetModalChild(cXWnd* child);
    // On the GUI thread while an event is dispatched: adds the corners
    // {x0, y0, x1, y1} (null: the whole window) to the damage painted when
    // the dispatch ends. False elsewhere, where an Expose must be sent.
    bool AddDamage(const i32* corners);
    // Paints the waiting damage now, if any.
    void PaintDamage();
    void ClearModalChild();

    // The X window id as another thread reads it.
    Window GetWindowId() const { return __atomic_load_n(&window, __ATOMIC_ACQUIRE); }

    // Clipboard (xclipboard.cpp): takes CLIPBOARD with a copy of the text;
    // false when the ownership could not be had.
    bool OfferClipboard(const char* utf8);
    // The clipboard's text as UTF-8 bytes: this process's own offer, or
    // the owner's answer (about a second at most, INCR transfers included).
    bool ReadClipboard(_typebuf<u8>& out);
    bool ClipboardHasText();

protected:
    void ServeSelectionRequest(const XSelectionRequestEvent& request);
    void DropClipboardOffer();
    bool CreateWindow(bool popup, cXWnd* parent, const char* title, i32 x, i32 y, i32 w, i32 h);
    void SetWindowId(Window id) { __atomic_store_n(&window, id, __ATOMIC_RELEASE); }
};

// Waits for the next event of the display: a queued one at once, else
// after the connection turns readable. False when the wait failed.
bool WaitForXEvent(Display* display, XEvent* event);
// Hands the event to its window; false when the window asked to be
// destroyed (and was). Events of unknown windows are dropped. When no
// other event is queued, the damage its handlers left is painted.
bool DispatchXEvent(XEvent* event);
// Paints the damage every window of the process has waiting.
void PaintPendingDamage();
// Runs for ever on the process display (opened when needed); -1 when no
// display can be had.
i32 RunXMainLoop(Display* display);

// WM_NAME, WM_ICON_NAME (compound text) and _NET_WM_NAME,
// _NET_WM_ICON_NAME (UTF-8) of a window.
void SetXWindowNames(Display* display, Window window, const char* utf8);

#endif
