// The request side of cXTranslator: what a root element asks of its X
// window. Invalidate, NotifyPosted, NotifySent, EndModal, RunPopupAt and
// RunModalCentered may be called from any thread; the rest on the GUI
// thread only.
#include "xtranslator.h"

#include "gui/fonts/uifonts.h"
#include "gui/lang/stringtable.h"
#include "xdisplay.h"
#include "xholder.h"
#include "xmessages.h"

#include <X11/Xatom.h>
#include <X11/cursorfont.h>
#include <new>
#include <string.h>

namespace {

// Indexed by cursor kind. Kinds 4 and 7 share the horizontal arrow, 5 and 6 the vertical one.
const u32 kCursorShapes[10] = {
    XC_top_left_arrow,
    XC_xterm,
    XC_watch,
    XC_hand2,
    XC_sb_h_double_arrow,
    XC_sb_v_double_arrow,
    XC_sb_v_double_arrow,
    XC_sb_h_double_arrow,
    XC_top_left_corner,
    XC_top_right_corner,
};

} // namespace

u32 CursorShapeForKind(u32 kind)
{
    return kind < 10 ? kCursorShapes[kind] : XC_arrow;
}

void cXTranslator::DestroyWindow()
{
    // The qualified name matters in these forwarding methods: a plain call would find this class's
    // own method and recurse without end.
    cXWnd::Destroy();
}

void cXTranslator::EndModal(i32 result)
{
    cXWnd::EndModal(result);
}

bool cXTranslator::Iconify()
{
    return cXWnd::Iconify();
}

bool cXTranslator::MoveResize(i32 x, i32 y, i32 w, i32 h)
{
    return cXWnd::MoveResize(x, y, w, h);
}

cXWnd* cXTranslator::GetWindow()
{
    return this;
}

// A rectangle that AddDamage accepts needs no message; otherwise an Expose event is sent to the
// window.
void cXTranslator::Invalidate(const i32* rect)
{
    if (AddDamage(rect))
        return;
    SendXExpose(GetWindowId(), rect);
}

// The element's address travels as a number. HandleMessage puts it together again on the receiving
// side and passes it to ProcessPostedActions, or to ProcessSentActions for NotifySent.
bool cXTranslator::NotifyPosted(cWindowClient* element)
{
    return SendXClientMessage(GetWindowId(), kXMsgPosted, (u64)(uintptr_t)element);
}

bool cXTranslator::NotifySent(cWindowClient* element)
{
    return SendXClientMessage(GetWindowId(), kXMsgSent, (u64)(uintptr_t)element);
}

bool cXTranslator::SetCapture(bool on)
{
    Display* d = GetXDisplay();
    if (!d || !window)
        return false;
    if (!on) {
        XUngrabPointer(d, CurrentTime);
        return true;
    }
    // With owner_events False, pointer events are reported relative to this window wherever the
    // pointer is. The grab fails, for example, while the window is not viewable or another client
    // holds the pointer.
    return XGrabPointer(d, window, False, (unsigned)kXGrabEventMask, GrabModeAsync, GrabModeAsync, None, None,
                        CurrentTime) == GrabSuccess;
}

bool cXTranslator::SetCursor(u32 kind)
{
    if (kind == cursorKind)
        return true;
    Display* d = GetXDisplay();
    if (!d)
        return false;
    // Freeing the cursor while the window still shows it is allowed: the server keeps its storage
    // until nothing refers to it, so the shape stays until XDefineCursor replaces it.
    if (cursor) {
        XFreeCursor(d, cursor);
        cursor = 0;
    }
    cursor = XCreateFontCursor(d, CursorShapeForKind(kind));
    if (!cursor)
        return false;
    if (window)
        XDefineCursor(d, window, cursor);
    cursorKind = kind;
    return true;
}

bool cXTranslator::SetClipboardText(const char* text, i64)
{
    return OfferClipboard(text);
}

bool cXTranslator::GetClipboardText(_typebuf<u8>& out)
{
    return ReadClipboard(out);
}

bool cXTranslator::HasClipboardText()
{
    return ClipboardHasText();
}

// The normal hints are replaced as a whole, so a caller must give both limits each time; that is
// why SetMinSize and SetMaxSize each work out the other one.
void cXTranslator::SetSizeHints(i32 minW, i32 minH, i32 maxW, i32 maxH)
{
    Display* d = GetXDisplay();
    if (!d || !window)
        return;
    XSizeHints* hints = XAllocSizeHints();
    if (!hints)
        return;
    hints->flags = PMinSize | PMaxSize;
    hints->min_width = minW;
    hints->min_height = minH;
    hints->max_width = maxW;
    hints->max_height = maxH;
    // The null names, command and icon leave those properties as they are; only the size hints are
    // written.
    XSetStandardProperties(d, window, 0, 0, None, 0, 0, hints);
    XFree(hints);
}

bool cXTranslator::SetMinSize(i32 w, i32 h)
{
    minWidth = w;
    minHeight = h;
    // A window that is not resizable gets equal limits: SetMinSize(400, 300) fixes it at 400 x
    // 300. For a resizable one, a maximum still at -1 becomes the size of the root window.
    i32 maxW = w, maxH = h;
    if (resizable) {
        i32 sw = 0, sh = 0;
        GetXWindowSize(GetDefaultRootWindow(), &sw, &sh);
        maxW = maxWidth == -1 ? sw : maxWidth;
        maxH = maxHeight == -1 ? sh : maxHeight;
    }
    SetSizeHints(w, h, maxW, maxH);
    return true;
}

bool cXTranslator::SetMaxSize(i32 w, i32 h)
{
    maxWidth = w;
    maxHeight = h;
    // The mirror of SetMinSize: equal limits for a fixed window, and 0 for a minimum that was
    // never set.
    i32 minW = w, minH = h;
    if (resizable) {
        minW = minWidth == -1 ? 0 : minWidth;
        minH = minHeight == -1 ? 0 : minHeight;
    }
    SetSizeHints(minW, minH, w, h);
    return true;
}

bool cXTranslator::GetWindowRect(i32* x, i32* y, i32* w, i32* h)
{
    return ScreenRect(x, y, w, h);
}

bool cXTranslator::GetScreenSize(i32* w, i32* h)
{
    return GetXWindowSize(GetDefaultRootWindow(), w, h);
}

u32 ComputeDpi(i32 pixels, i32 millimetres)
{
    if (pixels == 0 || millimetres == 0)
        return 96;
    // 2560 pixels over 597 mm give 108.9, which the added half rounds to 109. A zero width or size
    // has already returned 96, so there is no division by zero.
    return (u32)(pixels * 25.4 / millimetres + 0.5);
}

u32 cXTranslator::GetDPI()
{
    Display* d = GetXDisplay();
    if (!d)
        return 96;
    int screen = DefaultScreen(d);
    // Only the horizontal measure of the default screen counts.
    return ComputeDpi(XDisplayWidth(d, screen), XDisplayWidthMM(d, screen));
}

void cXTranslator::SetTitle(const char* text)
{
    Display* d = GetXDisplay();
    if (d && window && text)
        SetXWindowNames(d, window, text);
}

cFontObject* cXTranslator::CreateFont(i32 w, i32 h, const char* family, bool bold, bool underline, bool italic)
{
    return FindOrCreateFont(w, h, family, bold, underline, italic);
}

sStringArray* cXTranslator::FindStringTable(const char* ns)
{
    if (!stringStore || !ns)
        return 0;
    return stringStore->FindTable(ns);
}

bool cXTranslator::MeasureText(cFontObject* font, const char* text, i32 size[2])
{
    if (!font || !text || !size)
        return false;
    return font->TextExtent(0, text, -1, size);
}

cWindowHolder* cXTranslator::ShowOwnedWindow(i32 x, i32 y, i32 w, i32 h, cWindowClient* element, bool focus)
{
    if (!element)
        return 0;
    // On failure the element stays the caller's (a tooltip that could not
    // be shown is deleted by its owner, which still refers to it).
    cXWHolder* holder = new (std::nothrow) cXWHolder;
    if (!holder)
        return 0;
    holder->translator.stringStore = stringStore;
    holder->translator.AttachElement(element, x, y, w, h);
    if (!holder->translator.CreatePopup(x, y, w, h)) {
        // The translator's destructor deletes whatever element it still holds, so the element has
        // to be taken out before the holder is deleted.
        holder->translator.DetachElement();
        delete holder;
        return 0;
    }
    Display* d = GetXDisplay();
    if (focus && d)
        XSetInputFocus(d, holder->translator.window, RevertToNone, CurrentTime);
    return holder;
}

// On the GUI thread the popup runs here and its result is returned. Any other thread sends a
// request to this window; HandleMessage takes it and calls this method again on the GUI thread,
// where the first branch applies. The local translator owns the element once it is attached and
// deletes it on return, so the caller must not use it afterwards.
i32 cXTranslator::RunPopupAt(i32 x, i32 y, i32 w, i32 h, cWindowClient* element)
{
    if (!element)
        return -1;
    if (IsGuiThread()) {
        cXTranslator popup;
        popup.stringStore = stringStore;
        return popup.RunPopup(this, x, y, w, h, element);
    }
    sWindowRequest request;
    request.element = element;
    request.caption = 0;
    request.x = x;
    request.y = y;
    request.w = w;
    request.h = h;
    request.resizable = 0;
    request.isPopup = 1;
    // -1 is also what a null element gives, and it stands unless HandleMessage stores a real
    // result.
    request.result = -1;
    return RunRequestFromWorker(request, this);
}

i32 cXTranslator::RunModalCentered(const char* caption, i32 w, i32 h, cWindowClient* element, bool canResize)
{
    if (!element)
        return -1;
    if (IsGuiThread()) {
        // Centres over this window: an owner at 100, 50 of 800 x 600 and a dialog of 400 x 300
        // give 300, 200. If the owner's rectangle cannot be read, -1 stays and RunModal centres on
        // the screen instead.
        i32 x = -1, y = -1, ox, oy, ow, oh;
        if (GetWindowRect(&ox, &oy, &ow, &oh)) {
            x = ox + (ow - w) / 2;
            y = oy + (oh - h) / 2;
        }
        cXTranslator modal;
        modal.stringStore = stringStore;
        return modal.RunModal(this, caption, w, h, element, canResize, x, y);
    }
    sWindowRequest request;
    request.element = element;
    request.caption = caption;
    // The position is not used for a modal request: HandleMessage calls RunModalCentered, which
    // works it out on the GUI thread.
    request.x = 0;
    request.y = 0;
    request.w = w;
    request.h = h;
    request.resizable = canResize ? 1 : 0;
    request.isPopup = 0;
    request.result = -1;
    return RunRequestFromWorker(request, this);
}

bool cXTranslator::BringToFront()
{
    return cXWnd::BringToFront();
}
