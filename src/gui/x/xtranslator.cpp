/*
 * Passes what an X window receives on to the toolkit element attached to it, and attaches that
 * element when the window is made or run. HandleEvent takes keys and client messages before cXWnd
 * gets them; mouse, focus, size, close and paint arrive through the On methods. All of them share
 * targetElement, which the translator owns until DetachElement hands it back. A dispatch may make
 * it go away, so code that continues after one tests it again. The element is attached before
 * cXWnd makes the window, so that OnCreate finds it.
 */
#include "xtranslator.h"

#include "base/utf8exact.h"

#include "base/codepage.h"
#include "xcanvas.h"
#include "xdisplay.h"
#include "xmessages.h"

#include <stdint.h>
#include <string.h>

namespace {

// Room Xutf8LookupString may fill; the buffer holds one more byte for the
// terminator.
const int kKeyTextRoom = 15;

// A client value from a message as a pointer; null when it cannot be an
// address here (the high half set on a 32-bit build). Only compared.
cWindowClient* ElementFromValue(u64 value)
{
    if (value > (u64)UINTPTR_MAX)
        return 0;
    return (cWindowClient*)(uintptr_t)value;
}

} // namespace

// Keysyms with bits set in 8 to 15 keep their low byte plus 0x100, so Escape (0xFF1B) becomes
// 0x11B and cannot be taken for a character. With upperCase, a to z become A to Z first: 0x61
// gives 0x41.
u32 KeySymToKeyCode(unsigned long keysym, bool upperCase)
{
    if (upperCase && keysym >= 0x61 && keysym <= 0x7A)
        keysym -= 0x20;
    u32 code = (keysym & 0xFF00) ? (u32)(keysym & 0xFF) + 0x100 : (u32)(keysym & 0xFF);
    // Makes both Enter keys one code: Return (0xFF0D) gives 0x10D and is changed to 397, which is
    // 0x18D, the value keypad Enter (0xFF8D) gets by itself.
    if ((code & ~0x100u) == 0x0D)
        code = 397;
    return code;
}

// -1 marks a size limit that was never set; SetMinSize and SetMaxSize test for it.
cXTranslator::cXTranslator()
    : scaleProvider(0), targetElement(0), cursorKind(kNoCursorKind), cursor(0), stringStore(0), minWidth(-1),
      minHeight(-1), maxWidth(-1), maxHeight(-1), altState(kAltIdle)
{
}

// The member is cleared before the element is deleted, so a call that comes back here from the
// element's destructor finds no target. The window goes after the element, which can therefore
// still reach it while being destroyed, and the cursor goes last.
cXTranslator::~cXTranslator()
{
    cWindowClient* element = targetElement;
    targetElement = 0;
    delete element;
    cXWnd::Destroy();
    Display* d = GetXDisplay();
    if (d && cursor)
        XFreeCursor(d, cursor);
    cursor = 0;
}

// Takes ownership: a different element held before is deleted, while attaching the same one again
// only gives it a new rectangle.
void cXTranslator::AttachElement(cWindowClient* element, i32 x, i32 y, i32 w, i32 h)
{
    if (targetElement != element) {
        cWindowClient* old = targetElement;
        targetElement = 0;
        delete old;
    }
    targetElement = element;
    if (element)
        element->AttachWindow(static_cast<cWindowRequestTarget*>(this), x, y, w, h);
}

// Ownership passes to the caller. The element is attached to no window at its present rectangle,
// so that it does not keep a pointer to this translator.
cWindowClient* cXTranslator::DetachElement()
{
    cWindowClient* element = targetElement;
    targetElement = 0;
    i32 r[4];
    if (element && element->GetRect(r))
        element->AttachWindow(0, r[0], r[1], r[2], r[3]);
    return element;
}

// ---- events -------------------------------------------------------------------

bool cXTranslator::HandleEvent(XEvent* event)
{
    if (!event || !targetElement)
        return cXWnd::HandleEvent(event);
    switch (event->type) {
    case KeyPress:
        // While a modal child is open, key presses are swallowed whole and cXWnd does not see them
        // either. Releases still pass.
        if (modalChildActive)
            return true;
        HandleKeyPress(event->xkey);
        return cXWnd::HandleEvent(event);
    case KeyRelease:
        HandleKeyRelease(event->xkey);
        return cXWnd::HandleEvent(event);
    case ClientMessage:
        if (event->xclient.send_event)
            HandleMessage(event->xclient);
        return cXWnd::HandleEvent(event);
    default:
        return cXWnd::HandleEvent(event);
    }
}

// One press can give two things: a key code, sent as a key down, and the text from the input
// method, sent as characters. Without an input context there is no text, only the key down.
void cXTranslator::HandleKeyPress(XKeyEvent& key)
{
    char text[kKeyTextRoom + 1];
    int length = 0;
    if (inputContext) {
        KeySym ignored = 0;
        Status status = 0;
        length = Xutf8LookupString(inputContext, &key, text, kKeyTextRoom, &ignored, &status);
        // A commit longer than the buffer gives no character.
        if (status == XBufferOverflow || length < 0 || length > kKeyTextRoom)
            length = 0;
        // The buffer holds text only for these two statuses; for any other, its contents must not
        // be read.
        if (status != XLookupChars && status != XLookupBoth)
            length = 0;
    }
    text[length] = 0;
    // Index 0 is the keysym without modifiers, so the code names the key itself: a and Shift+a
    // both arrive as 0x41, told apart by the shift flag.
    u32 code = KeySymToKeyCode(XLookupKeysym(&key, 0), true);
    bool shift = (key.state & ShiftMask) != 0;
    bool ctrl = (key.state & ControlMask) != 0;
    bool alt = (key.state & Mod1Mask) != 0;
    // Pressing Alt arms the state, and another key pressed while Alt is held spoils it.
    // HandleKeyRelease acts only if it is still armed, so Alt+F does not also count as a press of
    // Alt alone.
    if (code == kKeyAltL || code == kKeyAltR)
        altState = kAltAlone;
    else if (alt)
        altState = kAltUsed;
    targetElement->DispatchKeyDown(code, shift, ctrl, alt);
    // The key down may have removed the element. Delete is named because its text, 0x7F, would
    // pass the control character test below.
    if (!targetElement || length == 0 || code == kKeyDelete || ctrl)
        return;
    // Every unit of the commit, so that a character outside the BMP
    // arrives as its two halves.
    _typebuf<wchar16> units;
    if (!Utf8ExactToWide(text, length, units))
        return;
    // Units up to 0x1F, such as Backspace, Tab, Return and Escape, have already been delivered as
    // key codes. The target is tested on each turn because a character may close the window.
    for (i64 i = 0; i < units.count && targetElement; ++i)
        if (units.data[i] > 0x1F)
            targetElement->DispatchChar(units.data[i], shift, ctrl, alt);
}

void cXTranslator::HandleKeyRelease(XKeyEvent& key)
{
    u32 code = KeySymToKeyCode(XLookupKeysym(&key, 0), false);
    if ((code == kKeyAltL || code == kKeyAltR) && altState == kAltAlone) {
        altState = kAltIdle;
        targetElement->HandleAltKey();
    }
}

void cXTranslator::HandleMessage(const XClientMessageEvent& m)
{
    if (m.format != 32)
        return;
    u32 kind = (u32)(unsigned long)m.data.l[0];
    // A format 32 message carries 32 bits per item even where long has 64, so a 64-bit value comes
    // in two items.
    u64 value = JoinMessageValue(m.data.l[1], m.data.l[2]);
    switch (kind) {
    case kXMsgSent:
        targetElement->ProcessSentActions(ElementFromValue(value));
        break;
    case kXMsgPosted:
        targetElement->ProcessPostedActions(ElementFromValue(value));
        break;
    case kXMsgRequest: {
        // A window request from another thread, run here on the GUI thread. This call does not
        // return until the popup or modal window has ended.
        sWindowRequest* request = TakeWindowRequest(value, this);
        if (!request)
            break;
        cWindowClient* element = request->element;
        // The window that is run takes over the element and deletes it, so the request must not go
        // on referring to it.
        request->element = 0;
        i32 result = request->isPopup
                         ? RunPopupAt(request->x, request->y, request->w, request->h, element)
                         : RunModalCentered(request->caption, request->w, request->h, element, request->resizable != 0);
        request->result = result;
        // The result is stored before the signal. The request is a local variable of the waiting
        // thread and may be gone as soon as that thread wakes, so nothing may touch it after Set.
        request->done.Set();
        break;
    }
    default:
        break;
    }
}

void cXTranslator::OnCreate()
{
    if (targetElement)
        targetElement->OnCreated();
}

bool cXTranslator::OnClose(XEvent*)
{
    // With no element there is nothing to object, so the window may close.
    return targetElement ? targetElement->CanCloseTree() : true;
}

void cXTranslator::OnPaint(Region region, GC gc, i32 x, i32 y, i32 w, i32 h)
{
    if (targetElement)
        Paint(region, gc, x, y, w, h);
}

void cXTranslator::OnConfigure(i32 w, i32 h)
{
    if (targetElement)
        targetElement->Resize(w, h, false);
}

void cXTranslator::OnMouseMove(i32 x, i32 y)
{
    if (targetElement)
        targetElement->DispatchMouseMove(x, y);
}

void cXTranslator::OnLButtonDown(i32 x, i32 y, bool ctrl, bool shift)
{
    if (!targetElement)
        return;
    // A left press is delivered twice, first as a general button event and then as a left press of
    // its own. The first may remove the element, hence the second test.
    targetElement->DispatchMouseButton(x, y, 1, true, ctrl, shift);
    if (targetElement)
        targetElement->DispatchLButtonDown(x, y, 1, ctrl, shift);
}

void cXTranslator::OnLButtonUp(i32 x, i32 y, bool ctrl, bool shift)
{
    if (targetElement)
        targetElement->DispatchMouseButton(x, y, 1, false, ctrl, shift);
}

void cXTranslator::OnRButtonDown(i32 x, i32 y, bool ctrl, bool shift)
{
    if (targetElement)
        targetElement->DispatchMouseButton(x, y, 2, true, ctrl, shift);
}

void cXTranslator::OnRButtonUp(i32 x, i32 y, bool ctrl, bool shift)
{
    if (targetElement)
        targetElement->DispatchMouseButton(x, y, 2, false, ctrl, shift);
}

void cXTranslator::OnWheel(i32 x, i32 y, bool up, bool ctrl)
{
    if (targetElement)
        targetElement->DispatchMouseWheel(x, y, up, ctrl, 1);
}

void cXTranslator::OnLeave(XEvent*)
{
    if (targetElement)
        targetElement->DispatchMouseLeave();
}

void cXTranslator::OnFocusIn(XEvent*)
{
    if (targetElement)
        targetElement->OnActivate();
}

void cXTranslator::OnFocusOut(XEvent*)
{
    if (targetElement)
        targetElement->OnDeactivate();
}

void cXTranslator::Paint(Region region, GC gc, i32, i32, i32, i32)
{
    Display* d = GetXDisplay();
    if (!targetElement || !d || !window)
        return;
    // The size already known is preferred, since asking the server costs a round trip.
    i32 w = knownWidth, h = knownHeight;
    if ((w < 1 || h < 1) && !GetXWindowSize(window, &w, &h))
        return;
    cXCanvas canvas;
    i32 area[4] = {0, 0, w, h};
    if (canvas.Attach(region, window, gc, area)) {
        // A double-buffered element draws off screen and reaches the window in one copy, so no
        // half-drawn state shows. If the offscreen canvas cannot be had, the element paints
        // straight into the window.
        cCanvas* offscreen = 0;
        if (targetElement->IsDoubleBuffered())
            offscreen = canvas.CreateCompatibleOffscreen(w, h, -1, -1);
        if (offscreen) {
            targetElement->Paint(offscreen);
            canvas.ApplyClip();
            canvas.CopyFrom(0, 0, offscreen, 0, 0, -1, -1);
            delete offscreen;
        } else {
            targetElement->Paint(&canvas);
        }
    }
    // Xlib buffers requests; without the flush the drawing could wait there until something else
    // sends it.
    XFlush(d);
}

// ---- making and running the window ----------------------------------------------

bool cXTranslator::CreateTopLevel(cXWnd* parent, const char* caption, i32 w, i32 h, cWindowClient* element,
                                  bool canResize, i32 x, i32 y)
{
    if (!element)
        return false;
    // -1 asks for a default position: 0 with a parent, else centred, so a width of 800 on a screen
    // of 1920 gives x = 560.
    if (parent) {
        if (x == -1)
            x = 0;
        if (y == -1)
            y = 0;
    } else {
        i32 sw = 0, sh = 0;
        if (GetXWindowSize(GetDefaultRootWindow(), &sw, &sh)) {
            if (x == -1)
                x = (sw - w) / 2;
            if (y == -1)
                y = (sh - h) / 2;
        }
    }
    // From here the translator owns the element, even if making the window fails. A caller that
    // wants it back must call DetachElement, as ShowOwnedWindow does.
    AttachElement(element, x, y, w, h);
    return cXWnd::CreateTopLevel(parent, caption, x, y, w, h, canResize);
}

i32 cXTranslator::RunModal(cXWnd* parent, const char* caption, i32 w, i32 h, cWindowClient* element, bool canResize,
                           i32 x, i32 y)
{
    if (!element)
        return -1;
    // The size is cut to the screen only when a coordinate is left open: 1600 wide on a screen of
    // 1280 becomes 1280 at x = 0. With both coordinates given, size and position pass unchanged.
    if (x == -1 || y == -1) {
        i32 sw = 0, sh = 0;
        if (GetXWindowSize(GetDefaultRootWindow(), &sw, &sh)) {
            if (w > sw)
                w = sw;
            if (h > sh)
                h = sh;
            if (x == -1)
                x = (sw - w) / 2;
            if (y == -1)
                y = (sh - h) / 2;
        }
    }
    AttachElement(element, x, y, w, h);
    return cXWnd::RunModal(parent, caption, x, y, w, h, canResize);
}

i32 cXTranslator::RunPopup(cXWnd* parent, i32 x, i32 y, i32 w, i32 h, cWindowClient* element)
{
    if (!element)
        return -1;
    // The position is used as given, with no default for -1 and no cut to the screen.
    AttachElement(element, x, y, w, h);
    return cXWnd::RunPopupModal(parent, x, y, w, h);
}
