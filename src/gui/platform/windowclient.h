// cWindowClient: what a window calls on the element tree it shows. A
// form's root element is the client of its window (cChildElement, in the
// widget library, is the one implementation); the window layer attaches
// it, feeds it keys, pointer, activation, size and paint, passes on the
// cross-thread notifications and deletes it with the window. It needs
// nothing else of the tree, so the platform depends on no layer above it.
//
// Threads: the window calls a client on the GUI thread only.
#ifndef KV_GUI_PLATFORM_WINDOWCLIENT_H
#define KV_GUI_PLATFORM_WINDOWCLIENT_H

#include "base/types.h"

class cCanvas;
class cWindowRequestTarget;

// Key codes the window layer delivers (letters in upper case, other keys
// 0x100 plus the low byte of their keysym, Enter 397).
enum : u32 {
    kKeyBackSpace = 0x108,
    kKeyTab = 0x109,
    kKeyEnter = 0x18D,
    kKeyEscape = 0x11B,
    kKeyHome = 0x150,
    kKeyLeft = 0x151,
    kKeyUp = 0x152,
    kKeyRight = 0x153,
    kKeyDown = 0x154,
    kKeyPageUp = 0x155,
    kKeyPageDown = 0x156,
    kKeyEnd = 0x157,
    kKeyMenu = 0x167,
    kKeyF1 = 0x1BE,
    kKeyF10 = 0x1C7,
    kKeyShiftL = 0x1E1,
    kKeyShiftR = 0x1E2,
    kKeyControlL = 0x1E3,
    kKeyControlR = 0x1E4,
    kKeyAltL = 0x1E9,
    kKeyAltR = 0x1EA,
    kKeyDelete = 0x1FF,
};

class cWindowClient {
public:
    // Deleting a client deletes the tree below it.
    virtual ~cWindowClient() {}

    // ---- the window ---------------------------------------------------------
    // Makes the client the root of target's window at (x, y), w x h; a null
    // target detaches it from its window.
    virtual void AttachWindow(cWindowRequestTarget* target, i32 x, i32 y, i32 w, i32 h) = 0;
    // {x, y, w, h}.
    virtual bool GetRect(i32 r[4]) const = 0;
    // The window exists now.
    virtual bool OnCreated() = 0;
    // Whether the window may close at the user's request.
    virtual bool CanCloseTree() = 0;
    // The window's new size.
    virtual void Resize(i32 w, i32 h, bool force) = 0;
    // The window got or lost the keyboard.
    virtual void OnActivate() = 0;
    virtual void OnDeactivate() = 0;

    // ---- input --------------------------------------------------------------
    virtual bool DispatchKeyDown(u32 key, bool shift, bool ctrl, bool alt) = 0;
    // One UTF-16 unit of typed text.
    virtual bool DispatchChar(u16 unit, bool shift, bool ctrl, bool alt) = 0;
    // Alt pressed and released with no other key between.
    virtual bool HandleAltKey() = 0;
    // Button 1 is the left, 2 the right button.
    virtual void DispatchMouseButton(i32 x, i32 y, i32 button, bool down, bool ctrl, bool shift) = 0;
    // After the left button's DispatchMouseButton; n counts the click.
    virtual void DispatchLButtonDown(i32 x, i32 y, i32 n, u8 ctrl, u8 shift) = 0;
    virtual void DispatchMouseMove(i32 x, i32 y) = 0;
    virtual bool DispatchMouseWheel(i32 x, i32 y, bool up, bool ctrl, i32 count) = 0;
    // The pointer left the window.
    virtual void DispatchMouseLeave() = 0;

    // ---- painting -----------------------------------------------------------
    // Whether the window paints through an off-screen canvas.
    virtual bool IsDoubleBuffered() const = 0;
    virtual void Paint(cCanvas* canvas) = 0;

    // ---- notifications ------------------------------------------------------
    // The client a notification names (given to the request target's
    // NotifyPosted or NotifySent, possibly gone since): its queued actions
    // are delivered. The value is only compared with the live clients
    // before anything of it is touched.
    virtual bool ProcessPostedActions(cWindowClient* client) = 0;
    virtual bool ProcessSentActions(cWindowClient* client) = 0;
};

#endif
