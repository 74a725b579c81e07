// Cross-thread messages: how worker threads reach the GUI thread. Each
// message is an X event sent to a form's window (a ClientMessage naming
// an element or a window request, or a synthetic Expose) and received in
// the GUI thread's event loop. A thread other than the GUI thread sends
// over a connection of its own, opened on its first message and kept until
// the thread ends, so the process display is only ever used by the GUI
// thread.
//
// Nothing from a received event is dereferenced: element values are only
// looked up in the live-element set, and a window request travels as an
// opaque token that names a record in the table of pending requests.
#ifndef KV_GUI_X_XMESSAGES_H
#define KV_GUI_X_XMESSAGES_H

#include "base/event.h"

#include <X11/Xlib.h>

class cWindowClient;
class cXWnd;

// data.l[0] of the ClientMessages (format 32, message type None);
// data.l[1] and l[2] carry the low and high 32 bits of a value.
enum : u32 {
    kXMsgPosted = 0xAC1104,
    kXMsgSent = 0xAC11040,
    kXMsgRequest = 0xAC11041,
    kXMsgModalWake = 0xF1AA112E,
};

// Locks a display for the guard's life (nothing for null).
class cXLockDisplay {
public:
    Display* display;
    explicit cXLockDisplay(Display* d) : display(d)
    {
        if (display)
            XLockDisplay(display);
    }
    virtual ~cXLockDisplay()
    {
        if (display)
            XUnlockDisplay(display);
        display = 0;
    }
    cXLockDisplay(const cXLockDisplay&) = delete;
    cXLockDisplay& operator=(const cXLockDisplay&) = delete;
};

// The connection the calling thread sends on: the process display on the
// GUI thread, else the thread's own; null when none can be opened.
Display* GetSenderDisplay();

u64 JoinMessageValue(long low, long high);
void SplitMessageValue(u64 value, long* low, long* high);

// One ClientMessage of kind to window; false when nothing could be sent.
bool SendXClientMessage(Window window, u32 kind, u64 value);
// A synthetic Expose of corners {left, top, right, bottom}, or of the whole
// window for null; nothing for an empty rectangle.
bool SendXExpose(Window window, const i32* corners);

// A popup or modal window a worker asks the GUI thread to run; lives on the
// worker's stack.
struct sWindowRequest {
    cWindowClient* element;
    const char* caption;
    i32 x;
    i32 y;
    i32 w;
    i32 h;
    u8 resizable;
    u8 isPopup;
    i32 result;
    cEvent done;
};

// Enters a request for the window target; the token (never 0) is what
// travels in the message. 0 when the table cannot take it.
u64 RegisterWindowRequest(sWindowRequest* request, cXWnd* target);
// The GUI thread takes a request named by a message to target; null for a
// token that is unknown, already taken or meant for another window.
sWindowRequest* TakeWindowRequest(u64 token, cXWnd* target);
// The requester takes its own back; false when the GUI thread already took
// it (its event will be set).
bool WithdrawWindowRequest(u64 token);
// A worker's side of a window request: enters it, sends its token to
// target's window and waits until the GUI thread ran the window (or the
// window went away). -1 when the request cannot be sent; the element
// belongs to the call in every case.
i32 RunRequestFromWorker(sWindowRequest& request, cXWnd* target);
// Every request still pending for target ends with -1: its element is
// deleted and its requester woken.
void FailWindowRequests(cXWnd* target);

#endif
