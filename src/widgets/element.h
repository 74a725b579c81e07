// cChildElement: the one base of everything shown on screen (widgets,
// forms, views and their parts). It owns the element tree (parent,
// children in address order, tab order, anchored placement), the
// rectangle, state flags, text and hint, the two action queues through
// which elements and other threads report to the GUI thread, the focus
// path and the paint behaviour. A form's top element is the root of its
// tree and the only one that holds its window's request target; every
// other element reaches the window through its parents.
//
// A root is its window's client: the window layer knows it only through
// cWindowClient (gui/platform/windowclient.h), which the element
// implements, and nothing of the widget library.
//
// Threads: the element tree belongs to the GUI thread, and every member is
// called there but for those marked "any thread": IsAlive, the action
// calls (PostAction, PostCode, QueueSentAction; SendAction from workers
// only) with the NotifyPosted and NotifySent they climb through, and
// RunModal, RunPopup and EndModal, whose window carries a worker's call to
// the GUI thread.
#ifndef KV_WIDGETS_ELEMENT_H
#define KV_WIDGETS_ELEMENT_H

#include "base/avlinstances.h"
#include "base/event.h"
#include "base/lists.h"
#include "gui/canvas/canvas.h"
#include "gui/lang/stringtable.h"
#include "gui/platform/requesttarget.h"
#include "gui/platform/windowclient.h"

class cHintMaster;

// Action codes of the element base and the forms; controls number their
// own events from kActionFirstControl up.
enum : u32 {
    kActionMain = 0,
    kActionFocus = 1,
    kActionContextRequest = 2,
    kActionDoubleClick = 3,
    kActionFocusRequest = 4,
    kActionCloseHint = 5,
    kActionDropFiles = 6,
    kActionLayout = 7,
    kActionFirstControl = 7,
};

// Depth budgets of the element trees.
enum : u32 {
    kElementChildrenBudget = 1024,
    kElementTabOrderBudget = 512,
    kElementAnchorsBudget = 1024,
    kLiveElementsBudget = 1024,
};

class cChildElement : public cWindowClient {
public:
    // One queued action; the code's meaning belongs to the class that
    // posts it, payload fields follow in derived classes.
    class cChildAction : public cListItem {
    public:
        u32 code;

        explicit cChildAction(u32 c = kActionMain) : code(c) {}
        // Called once after delivery; the drain deletes the action then.
        virtual bool Done();
    };

    // An action whose sender waits until the GUI thread has handled it.
    class cSentChildAction : public cChildAction {
    public:
        cEvent* event;
        // Where the sender learns whether it was delivered (set before the
        // event); null when nobody asks.
        u8* delivered;

        explicit cSentChildAction(u32 c = kActionMain) : cChildAction(c), event(0), delivered(0) {}
        // Wakes the sender with success; false without an initialised event.
        bool Done() override;
        // Wakes the sender with failure: the action will never be handled.
        bool Abandon();
    };

    class cFocusAction : public cChildAction {
    public:
        // 2: focus set by SetFocus; from a click 1 when the count was
        // positive, else 0.
        u32 reason;
        explicit cFocusAction(u32 r) : cChildAction(kActionFocus), reason(r) {}
    };

    class cCtxRequestAction : public cChildAction {
    public:
        i32 x;
        i32 y;
        u8 ctrl;
        u8 shift;
        u8 alt;
        cCtxRequestAction(i32 px, i32 py, u8 c, u8 s, u8 a)
            : cChildAction(kActionContextRequest), x(px), y(py), ctrl(c), shift(s), alt(a)
        {
        }
    };

    class cDoubleClickAction : public cChildAction {
    public:
        i32 x;
        i32 y;
        cDoubleClickAction(i32 px, i32 py) : cChildAction(kActionDoubleClick), x(px), y(py) {}
    };

    class cDropFilesAction : public cChildAction {
    public:
        i32 x;
        i32 y;
        sStrList files;
        // Takes over the names of list (left empty).
        cDropFilesAction(i32 px, i32 py, sStrList& list);
    };

    // Tab index -> child.
    struct sTabOrderTag : sAvlTag<cChildElement*> {};
    typedef _avltree<u64, sAvlElementIndexTag> tChildSet;
    typedef _avltree<i32, sTabOrderTag> tTabOrder;
    typedef _avltree<u64, sAvlAnchorTag> tAnchors;

    sStringArray* stringTable;
    cWindowRequestTarget* window;
    cChildElement* focusedChild;
    cChildElement* savedFocus;
    cHintMaster* hintPopup;
    _guardchar<char> hintText;
    sItemList posted;
    sItemList sent;
    _guardchar<char> text;
    i32 minWidth;
    i32 minHeight;
    i32 maxWidth;
    i32 maxHeight;
    i32 hintParam;
    u8 hasFocus;
    tChildSet children;
    tTabOrder tabOrder;
    tAnchors anchors;
    i32 rect[4];
    cChildElement* parent;
    cChildElement* captureChild;
    cChildElement* hoverElement;
    cChildElement* pinnedY;
    cChildElement* pinnedX;
    u32 lastClickTime;
    u32 bkColour;
    i32 borderWidth;
    i32 lastClickX;
    i32 lastClickY;
    u8 transparent;
    u8 enabled;
    u8 tabStop;
    u8 arrowStop;
    u8 arrowWrap;
    u8 doubleBuffered;
    u8 fullRepaintOnResize;
    u8 visible;
    u8 created;
    u8 focusable;
    u8 captureHeld;
    u8 doubleClickActions;
    u8 acceptsDrops;
    u32 cursorKind;

    // Enters the element into the live-element set.
    cChildElement();

    // ---- virtual operations -------------------------------------------------
    virtual void SetHoverElement(cChildElement* element);
    virtual bool FocusNext(bool forward);
    virtual bool FocusSibling(bool forward, u8 a, u8 b);
    // Corners {left, top, right, bottom}; null: the whole element.
    virtual void InvalidateRect(const i32* corners);
    virtual bool SetCapture(cChildElement* child, bool on);
    virtual void RequestFocus(cChildElement* target);
    void Paint(cCanvas* canvas) override;
    void Resize(i32 w, i32 h, bool force) override;
    void OnActivate() override;
    void DispatchLButtonDown(i32 x, i32 y, i32 n, u8 ctrl, u8 shift) override;
    virtual void SetFocus(cChildElement* target);
    // Button 1 is the left, 2 the right button.
    void DispatchMouseButton(i32 x, i32 y, i32 button, bool down, bool ctrl, bool shift) override;
    void DispatchMouseMove(i32 x, i32 y) override;
    bool DispatchMouseWheel(i32 x, i32 y, bool up, bool ctrl, i32 count) override;
    void OnDeactivate() override;
    virtual void KillFocus(u8 a, u8 b);
    bool DispatchChar(u16 unit, bool shift, bool ctrl, bool alt) override;
    bool DispatchKeyDown(u32 key, bool shift, bool ctrl, bool alt) override;
    virtual bool DispatchAction(cChildElement* sender, cChildAction* action);
    // The element named by a notification; only looked up in the live set
    // before anything of it is touched.
    bool ProcessPostedActions(cWindowClient* client) override;
    bool ProcessSentActions(cWindowClient* client) override;
    // Any thread: passes the element's notification up to the window.
    virtual bool NotifyPosted(cChildElement* element);
    virtual bool NotifySent(cChildElement* element);
    virtual bool ClientToScreen(i32 pt[2]);
    bool OnCreated() override;
    bool CanCloseTree() override;
    virtual bool CanEndTree();
    virtual void ForgetChild(cChildElement* element);
    virtual void PropagateEnable(bool on);
    virtual bool TryPaintBackground(cCanvas* canvas, const i32* rect);
    virtual bool PaintBackground(cCanvas* canvas, const i32* rect);
    virtual bool BringToFront();
    virtual void DispatchDropFiles(i32 x, i32 y, sStrList& files);
    virtual const char* GetText();
    virtual const char* GetHintText();
    // Zeroes buf and copies at most size - 1 bytes; nothing below size 1.
    virtual void CopyText(char* buf, i64 size);
    virtual void SetText(const char* utf8, i64 length, bool repaint);
    virtual void ClearText();
    virtual void SetHint(const char* utf8, i32 param);
    virtual bool GetClientSize(i32 size[2]);
    virtual bool GetScrollOffset(i32 offset[2]);
    // {x, y, w, h}.
    virtual bool GetLocalRect(i32 r[4]);
    virtual void OnCreate();
    virtual void PaintContent(cCanvas* canvas);
    virtual bool OnPaintBackground(cCanvas* canvas, const i32* rect);
    virtual void OnResized();
    virtual void OnMouseButton(i32 x, i32 y, i32 button, bool down);
    virtual void OnMouseMove(i32 x, i32 y);
    virtual bool OnMouseWheel(i32 x, i32 y, bool up, bool ctrl, i32 count);
    virtual void OnMouseEnter();
    virtual void OnMouseLeave();
    virtual void OnDoubleClick(i32 x, i32 y);
    virtual void OnChar(u16 unit, bool shift, bool ctrl, bool alt);
    virtual void OnKey(u32 key, bool shift, bool ctrl, bool alt);
    virtual bool HandleAction(cChildElement* sender, cChildAction* action);
    virtual bool CanClose();
    virtual bool CanEnd();
    virtual void OnEnableChanged(bool on);
    virtual void OnSetFocus(u32 reason, u8 a, u8 b);
    virtual void OnGotFocus(u8 a, u8 b);
    virtual void OnLostFocus(u8 a, u8 b);
    virtual void OnChildLostFocus(cChildElement* child, u8 a, u8 b);
    bool HandleAltKey() override;
    // pinMode 1: pinned on both axes, 2: y only, 3: x only.
    virtual bool AttachChild(cChildElement* child, i32 x, i32 y, i32 w, i32 h, i32 pinMode);
    virtual bool RemoveChild(cChildElement* child);
    virtual bool SetPosition(i32 x, i32 y, i32 w, i32 h);
    virtual void CaptureMouse(bool forChildrenToo);
    virtual void ReleaseMouse();
    virtual bool IsTabStop();
    virtual void SetTabStop(bool on);
    virtual bool IsArrowStop();
    virtual void SetArrowStop(bool on);
    virtual void TakeFocus();
    virtual void SetTransparent(bool on);
    virtual cFontObject* CreateFont(i32 w, i32 h, const char* family, bool bold, bool underline, bool italic);
    // Leaves the live set, destroys a root's window, frees the trees and
    // texts; queued posted actions are deleted undelivered and the senders
    // of queued sent actions are woken with failure.
    ~cChildElement() override;
    virtual bool DefaultDoubleBuffered();
    virtual bool DefaultTabStop();
    virtual bool DefaultFullRepaintOnResize();
    virtual bool WantsArrowKeys();
    virtual bool DefaultFocusable();
    virtual bool DefaultArrowWrap();
    virtual i32 DefaultBorderWidth();
    virtual const char* GetResourceNamespace();
    virtual u32 DefaultCursor();
    virtual bool SetCursor(u32 kind);
    virtual void Init();
    virtual u32 DefaultBkColour();

    cChildElement(const cChildElement&) = delete;
    cChildElement& operator=(const cChildElement&) = delete;

    // ---- the window layer's entries (inline) -------------------------------
    // Makes the element a root of that window at (x, y), w x h.
    void AttachWindow(cWindowRequestTarget* target, i32 x, i32 y, i32 w, i32 h) override
    {
        window = target;
        rect[0] = x;
        rect[1] = y;
        rect[2] = w;
        rect[3] = h;
    }
    bool IsDoubleBuffered() const override { return doubleBuffered != 0; }
    // The pointer left the window: nothing is hovered any more.
    void DispatchMouseLeave() override { SetHoverElement(0); }

    // ---- live elements ------------------------------------------------------
    // Any thread: whether an element of this address exists; the address is
    // only compared, never followed.
    static bool IsAlive(const void* element);

    // ---- actions (any thread) -----------------------------------------------
    // Null posts a plain code-0 action; the queue owns the action.
    bool PostAction(cChildAction* action);
    bool PostCode(u32 code);
    bool QueueSentAction(cSentChildAction* action);
    // Worker threads only (refused on the GUI thread, which would wait for
    // itself): true once the GUI thread has handled the action; false when
    // it cannot be queued or notified, or its element goes away first. The
    // action belongs to the call in every case.
    bool SendAction(cSentChildAction* action);

    // ---- tree ---------------------------------------------------------------
    // Negative values count back from the parent's client size (value +
    // size + 1); anchored children follow the parent's size.
    bool AddChild(cChildElement* child, i32 x, i32 y, i32 w, i32 h);
    bool GetDescendantRect(cChildElement* element, i32 r[4]);
    bool IsAncestorOf(const cChildElement* other) const;
    bool HasChild(const cChildElement* child) const;
    cChildElement* GetFirstChild() const;
    cChildElement* GetNextChild(const cChildElement* child) const;
    cChildElement* GetParent() const { return parent; }
    cChildElement* GetRoot();
    bool GetRect(i32 r[4]) const override;
    i32 GetWidth() const { return rect[2]; }
    i32 GetHeight() const { return rect[3]; }
    bool ContainsPoint(i32 x, i32 y) const { return x >= 0 && x < rect[2] && y >= 0 && y < rect[3]; }
    i32 GetMinWidth() const { return minWidth < 0 ? 0 : minWidth; }
    i32 GetMinHeight() const { return minHeight < 0 ? 0 : minHeight; }
    bool GetScreenOrigin(i32 pt[2]);
    i32 GetTabIndex(const cChildElement* child) const;

    // ---- flags and state ----------------------------------------------------
    void Show(bool repaint);
    void Hide(bool repaint);
    bool IsVisible() const { return visible != 0; }
    bool IsShown() const;
    void Enable();
    void Disable(bool repaint);
    bool IsEnabled() const;
    bool IsEnabledSelf() const { return enabled != 0; }
    void SetBkColour(u32 colour) { bkColour = colour & 0xFFFFFF; }
    u32 GetBkColour() const { return bkColour; }
    void SetFocusable(bool on) { focusable = on ? 1 : 0; }
    bool IsFocusable() const { return focusable != 0; }
    void SetDoubleBuffered(bool on) { doubleBuffered = on ? 1 : 0; }
    bool IsTransparent() const { return transparent != 0; }
    void EnableDoubleClickActions(bool on) { doubleClickActions = on ? 1 : 0; }
    void SetCursorKind(u32 kind) { cursorKind = kind; }
    void SetMinSize(i32 w, i32 h);
    void SetMaxSize(i32 w, i32 h);
    bool AcceptDroppedFiles();
    bool HasFocus() const { return hasFocus != 0; }
    bool IsInFocusChain() const { return hasFocus || focusedChild; }
    cChildElement* GetFocusedElement();

    // ---- texts --------------------------------------------------------------
    // The entry of the first string table up the tree; null past its end.
    const char* GetString(i32 id);
    const char* GetStringVia(cChildElement* anchor, i32 id);
    void SetStringTable(sStringArray* table) { stringTable = table; }
    sStringArray* FindStringTableFor(const char* ns);

    // ---- window services (through the first ancestor with a window) --------
    cWindowRequestTarget* GetWindowTarget();
    void SetWindowTitle(const char* utf8, i64 length);
    bool MeasureText(const char* utf8, i32 size[2], cFontObject* font);
    bool GetScreenSize(i32 size[2]);
    bool GetWorkAreaSize(i32 size[2]);
    u32 GetDPI();
    // Any thread (a worker waits while the GUI thread runs the window).
    i32 RunModal(const char* caption, i32 w, i32 h, cChildElement* element, bool resizable);
    i32 RunPopup(i32 x, i32 y, i32 w, i32 h, cChildElement* element);
    cWindowHolder* ShowOwnedWindow(i32 x, i32 y, i32 w, i32 h, cChildElement* element, bool focus);
    // Any thread.
    void EndModal(i32 result);
    cXWnd* GetRootWindow();
    bool SetClipboardText(const char* utf8, i64 length);
    bool GetClipboardText(_guardchar<char>& out);
    bool GetClipboardText(_typebuf<u8>& out);
    bool HasClipboardText(bool);
    cFontObject* GetDefaultFont();
    cFontObject* GetDefaultBoldFont();
    cFontObject* GetDefaultUnderlinedFont();

    // ---- painting helpers ---------------------------------------------------
    // {x, y, w, h} in the element (null: all of it), clamped, as corners to
    // InvalidateRect; nothing while hidden.
    void Invalidate(const i32* r);

    // The pointer: point (x, y) of this element in child's coordinates
    // (scroll offsets taken off on the axes it is not pinned on).
    void ToChildPoint(const cChildElement* child, i32 x, i32 y, i32 local[2]);
    // Whether a shown child takes part in a hit test at (x, y) of this
    // element and holds it (local receives the child's point).
    bool HitsChild(cChildElement* child, i32 x, i32 y, i32 local[2]);
    // The part of child's rectangle that shows in this element (scrolled
    // and cut to the client area on the axes it is not pinned on, to the
    // element on the others); false when nothing shows.
    bool GetVisibleChildRect(cChildElement* child, i32 v[4]);
    // 0 <= x <= width and 0 <= y <= height.
    bool InHitBounds(i32 x, i32 y) const { return x >= 0 && x <= rect[2] && y >= 0 && y <= rect[3]; }

    // The millisecond clock of the double-click rule (tests set their own;
    // null restores the system tick).
    static void SetClickClock(u32 (*clock)());

protected:
    // Deletes the tooltip element, when one is shown.
    void DeleteHintPopup();
    // Shows hintText in a new tooltip; the old one stays when that fails.
    void ShowHintPopup();
    // Whether element is this one or lies below it.
    bool HoldsElement(const cChildElement* element) const { return element == this || IsAncestorOf(element); }
    // Resolves negative anchor values against a reference size.
    static i32 ResolveAnchor(i32 value, i32 size) { return value < 0 ? value + size + 1 : value; }
    void InvalidateMove(const i32 oldRect[4], const i32 newRect[4]);
};

#endif
