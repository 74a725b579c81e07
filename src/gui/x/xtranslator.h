// cXTranslator: the X window of one form. Its event handlers feed the form's
// root element (keys become the toolkit's key codes and characters, the
// cross-thread messages become action drains and window requests, Expose
// becomes a paint through an X canvas), and it is the request target
// through which the root asks things of its window. It reaches the element
// only through the window-client interface (gui/platform/windowclient.h).
#ifndef KV_GUI_X_XTRANSLATOR_H
#define KV_GUI_X_XTRANSLATOR_H

#include "gui/platform/requesttarget.h"
#include "gui/platform/windowclient.h"
#include "xwnd.h"

struct sStringStore;

// Alt key states of a translator.
enum : u32 {
    kAltIdle = 0,
    kAltAlone = 1,
    kAltUsed = 2,
};

// No cursor kind is current in a new translator.
enum : u32 { kNoCursorKind = 0xFFFFFFFF };

// The toolkit key code of a key symbol (letters upper-cased when asked);
// Return becomes 397 like keypad Enter.
u32 KeySymToKeyCode(unsigned long keysym, bool upperCase);
// The X cursor-font shape of a cursor kind (above 9: the plain arrow).
u32 CursorShapeForKind(u32 kind);
// Dots per inch of a screen width in pixels and millimetres; 96 when
// either is 0.
u32 ComputeDpi(i32 pixels, i32 millimetres);

class cXTranslator : public cXWnd, public cWindowRequestTarget {
public:
    void* scaleProvider;
    cWindowClient* targetElement;
    u32 cursorKind;
    Cursor cursor;
    sStringStore* stringStore;
    i32 minWidth;
    i32 minHeight;
    i32 maxWidth;
    i32 maxHeight;
    u32 altState;

    cXTranslator();
    // Deletes the element, then destroys the window.
    ~cXTranslator() override;

    // ---- cXWnd ------------------------------------------------------------
    bool HandleEvent(XEvent* event) override;
    void OnCreate() override;
    bool OnClose(XEvent* event) override;
    void OnPaint(Region region, GC gc, i32 x, i32 y, i32 w, i32 h) override;
    void OnConfigure(i32 w, i32 h) override;
    void OnMouseMove(i32 x, i32 y) override;
    void OnLButtonDown(i32 x, i32 y, bool ctrl, bool shift) override;
    void OnLButtonUp(i32 x, i32 y, bool ctrl, bool shift) override;
    void OnRButtonDown(i32 x, i32 y, bool ctrl, bool shift) override;
    void OnRButtonUp(i32 x, i32 y, bool ctrl, bool shift) override;
    void OnWheel(i32 x, i32 y, bool up, bool ctrl) override;
    void OnLeave(XEvent* event) override;
    void OnFocusIn(XEvent* event) override;
    void OnFocusOut(XEvent* event) override;

    // ---- cWindowRequestTarget (xrequests.cpp) -------------------------------
    void DestroyWindow() override;
    void EndModal(i32 result) override;
    bool Iconify() override;
    bool MoveResize(i32 x, i32 y, i32 w, i32 h) override;
    cXWnd* GetWindow() override;
    void Invalidate(const i32* rect) override;
    bool NotifyPosted(cWindowClient* element) override;
    bool NotifySent(cWindowClient* element) override;
    bool SetCapture(bool on) override;
    bool SetCursor(u32 kind) override;
    bool SetClipboardText(const char* text, i64 length) override;
    bool GetClipboardText(_typebuf<u8>& out) override;
    bool HasClipboardText() override;
    bool SetMinSize(i32 w, i32 h) override;
    bool SetMaxSize(i32 w, i32 h) override;
    bool GetWindowRect(i32* x, i32* y, i32* w, i32* h) override;
    bool GetScreenSize(i32* w, i32* h) override;
    u32 GetDPI() override;
    void SetTitle(const char* text) override;
    cFontObject* CreateFont(i32 w, i32 h, const char* family, bool bold, bool underline, bool italic) override;
    sStringArray* FindStringTable(const char* ns) override;
    bool MeasureText(cFontObject* font, const char* text, i32 size[2]) override;
    cWindowHolder* ShowOwnedWindow(i32 x, i32 y, i32 w, i32 h, cWindowClient* element, bool focus) override;
    i32 RunModalCentered(const char* caption, i32 w, i32 h, cWindowClient* element, bool resizable) override;
    i32 RunPopupAt(i32 x, i32 y, i32 w, i32 h, cWindowClient* element) override;
    bool BringToFront() override;

    // ---- its own ------------------------------------------------------------
    virtual bool CreateTopLevel(cXWnd* parent, const char* caption, i32 w, i32 h, cWindowClient* element,
                                bool resizable, i32 x, i32 y);
    virtual i32 RunModal(cXWnd* parent, const char* caption, i32 w, i32 h, cWindowClient* element, bool resizable,
                         i32 x, i32 y);
    virtual i32 RunPopup(cXWnd* parent, i32 x, i32 y, i32 w, i32 h, cWindowClient* element);
    virtual void Paint(Region region, GC gc, i32 x, i32 y, i32 w, i32 h);

    void SetStringStore(sStringStore* store) { stringStore = store; }
    // Attaches the element as the root (the previous one is deleted) and
    // tells it its window and rectangle.
    void AttachElement(cWindowClient* element, i32 x, i32 y, i32 w, i32 h);
    // Forgets the element without deleting it.
    cWindowClient* DetachElement();

protected:
    void HandleKeyPress(XKeyEvent& key);
    void HandleKeyRelease(XKeyEvent& key);
    void HandleMessage(const XClientMessageEvent& message);
    void SetSizeHints(i32 minW, i32 minH, i32 maxW, i32 maxH);
};

#endif
