// The process-wide X state shared by the window layer and the canvases: the
// display of the GUI thread, the GUI thread's id, the default window icon
// and the list that maps X window ids to window objects. Only the GUI
// thread uses the process display; other threads reach it through
// messages sent over connections of their own (xmessages.h).
#ifndef KV_GUI_X_XDISPLAY_H
#define KV_GUI_X_XDISPLAY_H

#include "base/lists.h"
#include "guithread.h"

#include <X11/Xlib.h>

class cXWnd;

// Switches on Xlib's thread support (once), makes the display (or a newly
// opened default display) the process display, installs error handlers
// that ignore protocol errors, and keeps the default icon. False only when
// no display could be opened.
bool OpenXDisplay(Display* display, Pixmap iconPixmap, Pixmap iconMask);
// Closes the process display; nothing when none is open.
void CloseXDisplay();
Display* GetXDisplay();

// Root window of the default screen; 0 without a display.
Window GetDefaultRootWindow();
bool GetXWindowSize(Window window, i32* w, i32* h);

Pixmap GetDefaultIconPixmap();
Pixmap GetDefaultIconMask();

// One entry per existing X window of a window object.
class cRegisteredWindowItem : public cListItem {
public:
    cXWnd* window;
    explicit cRegisteredWindowItem(cXWnd* w) : window(w) {}
    // key: an X window id.
    bool Matches(u64 key) const override;
};

sItemList& GetRegisteredWindows();
// The window object of an X window id, or null.
cXWnd* FindRegisteredWindow(Window id);

// The instance name of WM_CLASS ("kavrin", beside the class "Kavrin").
const char* GetXProgramName();

#endif
