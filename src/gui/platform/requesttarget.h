// cWindowRequestTarget: everything a form's root element asks of its window
// (repaint, cursor, pointer capture, clipboard, size limits, fonts, string
// tables, further windows). The X event translator implements it; a root
// receives it when it is attached to its window. cWindowHolder owns one
// non-modal window for whoever holds it.
#ifndef KV_GUI_PLATFORM_REQUESTTARGET_H
#define KV_GUI_PLATFORM_REQUESTTARGET_H

#include "base/buffers"
#include "base/lists.h"

class cFontObject;
class cWindowClient;
class cWindowHolder;
class cXWnd;
struct sStringArray;

// Threads: EndModal, Invalidate, NotifyPosted, NotifySent, RunModalCentered
// and RunPopupAt may be called from any thread (a worker's modal window is
// carried to the GUI thread and waited for); every other call is made on
// the GUI thread only. Rectangles are corners {left, top, right, bottom}.
class cWindowRequestTarget {
public:
    virtual void DestroyWindow() = 0;
    // Any thread.
    virtual void EndModal(i32 result) = 0;
    virtual bool Iconify() = 0;
    virtual bool MoveResize(i32 x, i32 y, i32 w, i32 h) = 0;
    // The window object further windows are made children of.
    virtual cXWnd* GetWindow() = 0;
    // Any thread. Null: the whole window.
    virtual void Invalidate(const i32* rect) = 0;
    // Any thread: wake the GUI thread to drain the element's posted or
    // sent actions; the element travels as a value, only compared there.
    virtual bool NotifyPosted(cWindowClient* element) = 0;
    virtual bool NotifySent(cWindowClient* element) = 0;
    virtual bool SetCapture(bool on) = 0;
    virtual bool SetCursor(u32 kind) = 0;
    // UTF-8 text up to its terminating 0; the length is not used.
    virtual bool SetClipboardText(const char* text, i64 length) = 0;
    // The clipboard's bytes, not terminated.
    virtual bool GetClipboardText(_typebuf<u8>& out) = 0;
    virtual bool HasClipboardText();
    virtual bool SetMinSize(i32 w, i32 h) = 0;
    virtual bool SetMaxSize(i32 w, i32 h) = 0;
    virtual bool GetWindowRect(i32* x, i32* y, i32* w, i32* h) = 0;
    virtual bool GetScreenSize(i32* w, i32* h) = 0;
    virtual bool GetWorkAreaSize(i32* w, i32* h);
    virtual u32 GetDPI();
    // Dropping files is not supported: always false.
    virtual bool EnableDropFiles();
    virtual void SetTitle(const char* text) = 0;
    virtual cFontObject* CreateFont(i32 w, i32 h, const char* family, bool bold, bool underline, bool italic) = 0;
    virtual sStringArray* FindStringTable(const char* ns) = 0;
    virtual bool MeasureText(cFontObject* font, const char* text, i32 size[2]) = 0;
    // The element passes to the holder's window; null: nothing opened and
    // the element is still the caller's.
    virtual cWindowHolder* ShowOwnedWindow(i32 x, i32 y, i32 w, i32 h, cWindowClient* element, bool focus) = 0;
    // Any thread: from a worker the window is opened on the GUI thread and
    // the call waits for it. The element passes to the window and is
    // deleted when the call returns.
    virtual i32 RunModalCentered(const char* caption, i32 w, i32 h, cWindowClient* element, bool resizable) = 0;
    virtual i32 RunPopupAt(i32 x, i32 y, i32 w, i32 h, cWindowClient* element) = 0;
    virtual bool BringToFront();
    virtual ~cWindowRequestTarget() {}
};

// Deleting a holder destroys its window and deletes its element.
class cWindowHolder : public cListItem {
public:
    enum { kKindNone = 0, kKindX = 2 };

    virtual u32 GetKind();
    virtual void DestroyWindow();
    virtual cWindowRequestTarget* GetRequestTarget() = 0;
    // With forget the element is detached first and survives; the holder
    // is deleted in both cases.
    virtual void Release(bool forgetElement) = 0;
};

#endif
