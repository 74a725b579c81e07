/*
 * Keeps a tree of GUI elements and gives them default behaviour, geometry, texts and access to the
 * window they live in. AttachChild enters a child in two linked maps, one from address to tab
 * index and one from tab index to child, then runs Init and OnCreate on it. Requests for fonts,
 * clipboard, cursor and modal windows climb the parent chain to the nearest element that has a
 * window, so they depend on the element being attached. RemoveChild undoes the map entries and
 * makes the ancestors drop their focus, capture and hover references. A locked set of addresses,
 * filled by the constructor and emptied by the destructor, tells whether a pointer still names an
 * element.
 */
#include "element.h"

#include "gui/fonts/uifonts.h"
#include "gui/platform/application.h"
#include "gui/theme/theme.h"
#include "hint.h"

#include <string.h>

namespace {

// Every element that exists, by address. Elements may be made on workers
// (for a window request) while the GUI thread looks addresses up, so the
// set has a lock of its own. Never destroyed: detached workers may still
// ask while the process ends.
struct sLiveElements {
    cCriticalSection lock;
    _avltree<u64, sAvlElementIndexTag> set;
    sLiveElements() : set(kLiveElementsBudget) {}
};

// The local static is built once, on the first call, even when several threads arrive together, so
// elements constructed during static initialisation find the set ready.
sLiveElements& Live()
{
    static sLiveElements* live = new sLiveElements;
    return *live;
}

// Integer keys give the trees a well-defined order, which comparing unrelated pointers would not.
u64 AddressKey(const void* p)
{
    return (u64)(uintptr_t)p;
}

} // namespace

// Only the address is compared and the pointer is not followed, so a pointer to an element that
// has been deleted may be passed.
bool cChildElement::IsAlive(const void* element)
{
    if (!element)
        return false;
    sLiveElements& live = Live();
    cSafeCriticalSectionAccess guard(&live.lock);
    return live.set.Find(AddressKey(element)) != 0;
}

// The values here hold only until Init, which asks the virtual Default functions; called from this
// constructor they would not reach a derived class's overrides. Registration comes last, under the
// lock, because other threads may be searching the set.
cChildElement::cChildElement()
    : stringTable(0), window(0), focusedChild(0), savedFocus(0), hintPopup(0), minWidth(-1), minHeight(-1),
      maxWidth(-1), maxHeight(-1), hintParam(0), hasFocus(0), children(kElementChildrenBudget),
      tabOrder(kElementTabOrderBudget), anchors(kElementAnchorsBudget), parent(0), captureChild(0), hoverElement(0),
      pinnedY(0), pinnedX(0), lastClickTime(0), bkColour(0xFFFFFF), borderWidth(0), lastClickX(-1), lastClickY(-1),
      transparent(0), enabled(1), tabStop(0), arrowStop(0), arrowWrap(0), doubleBuffered(0), fullRepaintOnResize(0),
      visible(1), created(0), focusable(1), captureHeld(0), doubleClickActions(0), acceptsDrops(0), cursorKind(0)
{
    rect[0] = rect[1] = rect[2] = rect[3] = 0;
    sLiveElements& live = Live();
    cSafeCriticalSectionAccess guard(&live.lock);
    live.set.FindOrInsert(AddressKey(this));
}

// RemoveChild leaves the child's parent pointer as it was, and a parent may be deleted before its
// children. The parent must therefore pass IsAlive before HasChild reads its memory.
cChildElement::~cChildElement()
{
    // An element deleted while its parent still lists it leaves the tree
    // first, so that no focus path, capture, hover or saved focus points at
    // it afterwards (and the pointer grab is released).
    if (parent && IsAlive(parent) && parent->HasChild(this))
        parent->RemoveChild(this);
    {
        // The inner block releases the lock before the window and the action lists are taken down.
        // From here on IsAlive answers false for this address.
        sLiveElements& live = Live();
        cSafeCriticalSectionAccess guard(&live.lock);
        live.set.RemoveKey(AddressKey(this));
    }
    if (window) {
        cWindowRequestTarget* target = window;
        // The field is cleared before the call, so code reached from DestroyWindow no longer finds
        // a window on this element.
        window = 0;
        target->DestroyWindow();
    }
    anchors.Clear();
    tabOrder.Clear();
    // The map holds addresses only, so clearing it deletes no child. A child that outlives its
    // parent is protected by the IsAlive test in its own destructor.
    children.Clear();
    text.Free();
    sItemList pendingSent;
    sItemList pendingPosted;
    // Both lists are moved into local ones first, so abandoning and deleting the actions works on
    // lists that nobody else can reach through this element.
    TakeActionsLocked(sent, pendingSent);
    TakeActionsLocked(posted, pendingPosted);
    // Nobody will handle these: their senders learn it now instead of
    // waiting for ever.
    for (cListItem* a = pendingSent.first; a; a = a->next)
        static_cast<cSentChildAction*>(a)->Abandon();
    ListDeleteAll(pendingSent);
    ListDeleteAll(pendingPosted);
    hintText.Free();
    DeleteHintPopup();
}

// The field is emptied before the delete, so nothing that runs during the popup's destruction can
// find the pointer and delete it again.
void cChildElement::DeleteHintPopup()
{
    cHintMaster* hint = hintPopup;
    hintPopup = 0;
    delete hint;
}

// ---- initialisation ---------------------------------------------------------

void cChildElement::Init()
{
    created = 0;
    tabStop = DefaultTabStop() ? 1 : 0;
    // Arrow-key stops start from the same default as tab stops; SetTabStop and SetArrowStop change
    // them separately afterwards.
    arrowStop = DefaultTabStop() ? 1 : 0;
    arrowWrap = DefaultArrowWrap() ? 1 : 0;
    fullRepaintOnResize = DefaultFullRepaintOnResize() ? 1 : 0;
    hasFocus = 0;
    enabled = 1;
    focusedChild = 0;
    doubleBuffered = DefaultDoubleBuffered() ? 1 : 0;
    focusable = DefaultFocusable() ? 1 : 0;
    transparent = 0;
    captureChild = 0;
    cursorKind = DefaultCursor();
    minWidth = minHeight = maxWidth = maxHeight = -1;
    lastClickTime = 0;
    bkColour = DefaultBkColour();
    captureHeld = 0;
    doubleClickActions = 0;
    borderWidth = DefaultBorderWidth();
    acceptsDrops = 0;
    hintParam = 0;
}

// The creation step for an element with a window of its own: the string table comes from that
// window and must be in place before OnCreate asks for strings. Attached children do not pass
// here, as AttachChild does the same work through the root's window.
bool cChildElement::OnCreated()
{
    const char* ns = GetResourceNamespace();
    if (ns && window)
        stringTable = window->FindStringTable(ns);
    OnCreate();
    created = 1;
    return true;
}

bool cChildElement::DefaultDoubleBuffered()
{
    return false;
}

bool cChildElement::DefaultTabStop()
{
    return false;
}

bool cChildElement::DefaultFullRepaintOnResize()
{
    return false;
}

bool cChildElement::WantsArrowKeys()
{
    return false;
}

bool cChildElement::DefaultFocusable()
{
    return true;
}

bool cChildElement::DefaultArrowWrap()
{
    return false;
}

i32 cChildElement::DefaultBorderWidth()
{
    return 0;
}

const char* cChildElement::GetResourceNamespace()
{
    return 0;
}

u32 cChildElement::DefaultCursor()
{
    return 0;
}

// Without a current theme the background is white.
u32 cChildElement::DefaultBkColour()
{
    cUXTheme* theme = cUXTheme::Current();
    return theme ? theme->GetColour(14) : 0xFFFFFF;
}

void cChildElement::OnCreate() {}

void cChildElement::OnResized() {}

void cChildElement::OnMouseButton(i32, i32, i32, bool) {}

bool cChildElement::OnMouseWheel(i32, i32, bool, bool, i32)
{
    return false;
}

void cChildElement::OnChar(u16, bool, bool, bool) {}

void cChildElement::OnKey(u32, bool, bool, bool) {}

bool cChildElement::CanClose()
{
    return true;
}

bool cChildElement::CanEnd()
{
    return true;
}

void cChildElement::OnEnableChanged(bool) {}

// The default drops the reason and forwards to OnGotFocus. An override that does not call this
// base form also loses the OnGotFocus call.
void cChildElement::OnSetFocus(u32, u8 a, u8 b)
{
    OnGotFocus(a, b);
}

void cChildElement::OnGotFocus(u8, u8) {}

void cChildElement::OnLostFocus(u8, u8) {}

void cChildElement::OnChildLostFocus(cChildElement*, u8, u8) {}

// Asks the children depth first, in address order rather than tab order, and stops at the first
// one that handles the key.
bool cChildElement::HandleAltKey()
{
    for (cChildElement* c = GetFirstChild(); c; c = GetNextChild(c))
        if (c->HandleAltKey())
            return true;
    return false;
}

// Both flags are needed: SetTabStop(true) has no effect on the answer while the element is not
// focusable.
bool cChildElement::IsTabStop()
{
    return tabStop && focusable;
}

void cChildElement::SetTabStop(bool on)
{
    tabStop = on ? 1 : 0;
}

bool cChildElement::IsArrowStop()
{
    return arrowStop != 0;
}

void cChildElement::SetArrowStop(bool on)
{
    arrowStop = on ? 1 : 0;
}

// An element that cannot hold the focus passes the request to its parent, so the nearest focusable
// ancestor gets it; if there is none, nothing happens.
void cChildElement::TakeFocus()
{
    if (focusable)
        RequestFocus(this);
    else if (parent)
        parent->TakeFocus();
}

// ---- tree -------------------------------------------------------------------

i32 cChildElement::GetTabIndex(const cChildElement* child) const
{
    const u32* index = children.Find(AddressKey(child));
    return index ? (i32)*index : -1;
}

// Refuses null and the element itself. A child that is already listed is only repositioned: no
// second Init or OnCreate runs and pinMode is ignored.
bool cChildElement::AttachChild(cChildElement* child, i32 x, i32 y, i32 w, i32 h, i32 pinMode)
{
    if (!child || child == this)
        return false;
    if (HasChild(child))
        return child->SetPosition(x, y, w, h);
    // The new index is one past the highest in use, so gaps are not refilled. With indices 0, 1
    // and 2, removing 1 makes the next child 3, while removing 2 makes it 2 again.
    tTabOrder::Node* lastTab = tabOrder.Last();
    i32 index = lastTab ? lastTab->key + 1 : 0;
    u32* entry = children.FindOrInsert(AddressKey(child));
    if (!entry)
        return false;
    *entry = (u32)index;
    cChildElement** slot = tabOrder.FindOrInsert(index);
    if (!slot) {
        // The first entry is taken back when the second fails, so that the two maps always list
        // the same children.
        children.RemoveKey(AddressKey(child));
        return false;
    }
    *slot = child;
    // The parent must be set before OnCreate, because an override reaches the window for fonts,
    // measuring and strings through the parent chain.
    child->parent = this;
    child->rect[0] = x;
    child->rect[1] = y;
    child->rect[2] = w > 0 ? w : 0;
    child->rect[3] = h > 0 ? h : 0;
    if (const char* ns = child->GetResourceNamespace())
        child->stringTable = FindStringTableFor(ns);
    child->Init();
    child->OnCreate();
    // Mode 1 pins both axes, 2 only the vertical and 3 only the horizontal one; other values leave
    // the pins alone. On a pinned axis ClientToScreen ignores the parent's scroll offset and
    // AddChild measures against the parent's full size.
    if (pinMode == 1) {
        child->pinnedX = this;
        child->pinnedY = this;
    } else if (pinMode == 2) {
        child->pinnedY = this;
    } else if (pinMode == 3) {
        child->pinnedX = this;
    }
    // The limits are applied after OnCreate because Init has just reset them to -1, which means no
    // limit, and OnCreate is the first place where a child can set its own. OnCreate therefore
    // sees the size before clamping.
    if (child->maxWidth != -1 && child->rect[2] > child->maxWidth)
        child->rect[2] = child->maxWidth;
    if (child->minWidth != -1 && child->rect[2] < child->minWidth)
        child->rect[2] = child->minWidth;
    if (child->maxHeight != -1 && child->rect[3] > child->maxHeight)
        child->rect[3] = child->maxHeight;
    if (child->minHeight != -1 && child->rect[3] < child->minHeight)
        child->rect[3] = child->minHeight;
    child->created = 1;
    if (child->IsShown())
        child->Invalidate(0);
    return true;
}

// A moved element repaints its old and new rectangles; one that only changed size repaints the
// strips that differ. Growing from 100x20 to 130x30 at (10,10) gives a right strip at (110,10) of
// 30x20 and a bottom strip at (10,30) of 130x10. The first uses the old height and the second the
// new width, so the corner is covered.
void cChildElement::InvalidateMove(const i32 o[4], const i32 n[4])
{
    if (o[0] != n[0] || o[1] != n[1]) {
        Invalidate(o);
        Invalidate(n);
        return;
    }
    if (o[2] != n[2]) {
        i32 smaller = o[2] < n[2] ? o[2] : n[2];
        i32 strip[4] = {o[0] + smaller, o[1], o[2] > n[2] ? o[2] - n[2] : n[2] - o[2], o[3]};
        Invalidate(strip);
    }
    if (o[3] != n[3]) {
        i32 smaller = o[3] < n[3] ? o[3] : n[3];
        i32 strip[4] = {n[0], n[1] + smaller, n[2], o[3] > n[3] ? o[3] - n[3] : n[3] - o[3]};
        Invalidate(strip);
    }
}

// Serves both to add a child and to lay out one that is already listed. Coordinates go through
// ResolveAnchor against the client size, or for a listed child's pinned axis against the full
// size.
bool cChildElement::AddChild(cChildElement* child, i32 x, i32 y, i32 w, i32 h)
{
    if (!child)
        return false;
    i32 client[2] = {0, 0};
    GetClientSize(client);
    i32 refW = client[0];
    i32 refH = client[1];
    if (!HasChild(child)) {
        if (!AttachChild(child, ResolveAnchor(x, refW), ResolveAnchor(y, refH), ResolveAnchor(w, refW),
                         ResolveAnchor(h, refH), 0))
            return false;
    } else {
        if (child->pinnedX == this)
            refW = rect[2];
        if (child->pinnedY == this)
            refH = rect[3];
    }
    // The values are stored as passed, before resolving, so the anchor survives a change of the
    // parent's size. If the entry cannot be made, the child is still placed.
    sAvlAnchor* anchor = anchors.FindOrInsert(AddressKey(child));
    if (anchor) {
        anchor->x = x;
        anchor->y = y;
        anchor->width = w;
        anchor->height = h;
    }
    i32 r[4] = {ResolveAnchor(x, refW), ResolveAnchor(y, refH), ResolveAnchor(w, refW), ResolveAnchor(h, refH)};
    if (child->minWidth != -1 && r[2] < child->minWidth)
        r[2] = child->minWidth;
    if (child->maxWidth != -1 && r[2] > child->maxWidth)
        r[2] = child->maxWidth;
    if (child->minHeight != -1 && r[3] < child->minHeight)
        r[3] = child->minHeight;
    if (child->maxHeight != -1 && r[3] > child->maxHeight)
        r[3] = child->maxHeight;
    // An unchanged rectangle skips the resize, the repaint and OnResized, which is also where a
    // child just placed by AttachChild ends when its rectangle already matches.
    if (memcmp(r, child->rect, sizeof r) == 0)
        return true;
    // InvalidateMove needs both rectangles, so the old one is saved before it is overwritten.
    i32 old[4];
    memcpy(old, child->rect, sizeof old);
    child->Resize(r[2], r[3], false);
    memcpy(child->rect, r, sizeof r);
    InvalidateMove(old, r);
    child->OnResized();
    return true;
}

// Detaches without deleting, so the element stays with the caller. Null or an element that is not
// listed also gives true.
bool cChildElement::RemoveChild(cChildElement* child)
{
    if (!child)
        return true;
    anchors.RemoveKey(AddressKey(child));
    const u32* index = children.Find(AddressKey(child));
    if (index) {
        // The tab entry goes first, because the index points into the children entry that is
        // removed afterwards. The value test keeps a slot that belongs to another child.
        tTabOrder::Node* n = tabOrder.FindNode((i32)*index);
        if (n && n->value == child)
            tabOrder.Remove(n);
        children.RemoveKey(AddressKey(child));
    }
    ForgetChild(child);
    return true;
}

// Clears the references to the element or anything it holds, then repeats this in the parent,
// since every ancestor up to the root may keep its own focus, capture and hover pointers.
void cChildElement::ForgetChild(cChildElement* element)
{
    if (!element)
        return;
    if (focusedChild && element->HoldsElement(focusedChild))
        focusedChild = 0;
    if (captureChild && element->HoldsElement(captureChild)) {
        // Releases the grab and clears the capture chain up to the root.
        SetCapture(captureChild, false);
        captureChild = 0;
    }
    if (hoverElement && element->HoldsElement(hoverElement)) {
        // No leave event will reach it any more: its tooltip goes now.
        cChildElement* hovered = hoverElement;
        hoverElement = 0;
        hovered->DeleteHintPopup();
    }
    if (savedFocus && element->HoldsElement(savedFocus))
        savedFocus = 0;
    if (parent)
        parent->ForgetChild(element);
}

// For a root with a window this moves the window itself; a root without one has nothing to move
// and gives false. For a child only the rectangle changes, and the anchor stored in the parent
// stays as AddChild left it.
bool cChildElement::SetPosition(i32 x, i32 y, i32 w, i32 h)
{
    if (!parent && window)
        return window->MoveResize(x, y, w, h);
    if (!parent)
        return false;
    if (rect[0] != x || rect[1] != y || rect[2] != w || rect[3] != h) {
        rect[0] = x;
        rect[1] = y;
        Resize(w, h, false);
    }
    return true;
}

// Adds up positions along the parent chain: an element at (5,6) in a panel at (10,20) of this one
// gives (15,26). Scroll offsets are not included, in contrast to ClientToScreen.
bool cChildElement::GetDescendantRect(cChildElement* element, i32 r[4])
{
    if (!element || !r || element == this || !IsAncestorOf(element))
        return false;
    i32 x = element->rect[0];
    i32 y = element->rect[1];
    for (cChildElement* p = element->parent; p && p != this; p = p->parent) {
        x += p->rect[0];
        y += p->rect[1];
    }
    r[0] = x;
    r[1] = y;
    r[2] = element->rect[2];
    r[3] = element->rect[3];
    return true;
}

// The walk starts at the other element's parent, so an element is not its own ancestor.
bool cChildElement::IsAncestorOf(const cChildElement* other) const
{
    for (const cChildElement* p = other ? other->parent : 0; p; p = p->parent)
        if (p == this)
            return true;
    return false;
}

bool cChildElement::HasChild(const cChildElement* child) const
{
    return child && children.Find(AddressKey(child)) != 0;
}

cChildElement* cChildElement::GetFirstChild() const
{
    tChildSet::Node* n = children.First();
    return n ? (cChildElement*)(uintptr_t)n->key : 0;
}

// Looks the given child up again by address, so if it has been removed meanwhile the answer is
// null and a loop ends early. A loop that removes children must fetch the next one first.
cChildElement* cChildElement::GetNextChild(const cChildElement* child) const
{
    tChildSet::Node* n = children.FindNode(AddressKey(child));
    n = n ? tChildSet::Next(n) : 0;
    return n ? (cChildElement*)(uintptr_t)n->key : 0;
}

cChildElement* cChildElement::GetRoot()
{
    cChildElement* e = this;
    while (e->parent)
        e = e->parent;
    return e;
}

bool cChildElement::GetRect(i32 r[4]) const
{
    if (!r)
        return false;
    memcpy(r, rect, sizeof rect);
    return true;
}

// Each level adds the parent's scroll offset on the axes not pinned to it, then its own position;
// the root adds the window's position. Point (3,4) in an element at (10,20), scroll offset (0,-50)
// and window at (100,200) give (113,174), or (113,224) when pinned vertically. When the answer is
// false, the point may already have been shifted by the lower levels.
bool cChildElement::ClientToScreen(i32 pt[2])
{
    if (!pt)
        return false;
    if (!parent) {
        i32 x, y, w, h;
        if (!window || !window->GetWindowRect(&x, &y, &w, &h))
            return false;
        pt[0] += x;
        pt[1] += y;
        return true;
    }
    i32 offset[2] = {0, 0};
    parent->GetScrollOffset(offset);
    if (pinnedX != parent)
        pt[0] += offset[0];
    if (pinnedY != parent)
        pt[1] += offset[1];
    pt[0] += rect[0];
    pt[1] += rect[1];
    return parent->ClientToScreen(pt);
}

bool cChildElement::GetScreenOrigin(i32 pt[2])
{
    if (!pt)
        return false;
    pt[0] = pt[1] = 0;
    return ClientToScreen(pt);
}

// The element is asked before its children and the first refusal ends the walk, so later ones may
// not be asked at all. CanClose should not assume that the close will go ahead.
bool cChildElement::CanCloseTree()
{
    if (!CanClose())
        return false;
    for (cChildElement* c = GetFirstChild(); c; c = GetNextChild(c))
        if (!c->CanCloseTree())
            return false;
    return true;
}

bool cChildElement::CanEndTree()
{
    if (!CanEnd())
        return false;
    for (cChildElement* c = GetFirstChild(); c; c = GetNextChild(c))
        if (!c->CanEndTree())
            return false;
    return true;
}

// ---- flags and state ----------------------------------------------------------

bool cChildElement::IsShown() const
{
    for (const cChildElement* e = this; e; e = e->parent)
        if (!e->visible)
            return false;
    return true;
}

bool cChildElement::IsEnabled() const
{
    for (const cChildElement* e = this; e; e = e->parent)
        if (!e->enabled)
            return false;
    return true;
}

void cChildElement::Show(bool repaint)
{
    if (visible)
        return;
    visible = 1;
    if (repaint)
        Invalidate(0);
}

void cChildElement::Hide(bool repaint)
{
    if (!visible)
        return;
    // Requested while the visible flag is still set, just as Show sets the flag before its
    // request.
    if (repaint)
        Invalidate(0);
    visible = 0;
}

// Under a disabled ancestor only the flag is stored, as the effective state does not change yet.
// When that ancestor is enabled later, PropagateEnable finds the flag set and delivers
// OnEnableChanged then.
void cChildElement::Enable()
{
    if (enabled)
        return;
    enabled = 1;
    if (!parent || parent->IsEnabled()) {
        PropagateEnable(true);
        Invalidate(0);
    }
}

void cChildElement::Disable(bool repaint)
{
    if (!enabled)
        return;
    enabled = 0;
    if (!parent || parent->IsEnabled()) {
        PropagateEnable(false);
        if (repaint)
            Invalidate(0);
    }
}

void cChildElement::PropagateEnable(bool on)
{
    OnEnableChanged(on);
    // A child whose own flag is off is skipped with its whole subtree, because it stays disabled
    // whatever happens above it.
    for (cChildElement* c = GetFirstChild(); c; c = GetNextChild(c))
        if (c->enabled)
            c->PropagateEnable(on);
}

// With a window the limit belongs to the window; otherwise it is stored and takes effect at the
// next AddChild, not at once.
void cChildElement::SetMinSize(i32 w, i32 h)
{
    if (window) {
        window->SetMinSize(w, h);
        return;
    }
    minWidth = w;
    minHeight = h;
}

void cChildElement::SetMaxSize(i32 w, i32 h)
{
    if (window) {
        window->SetMaxSize(w, h);
        return;
    }
    maxWidth = w;
    maxHeight = h;
}

// Climbs to the first element with a window and marks each element on the way once that window
// agrees. A failure sets no flag, so a later call tries again.
bool cChildElement::AcceptDroppedFiles()
{
    if (acceptsDrops)
        return true;
    bool ok = false;
    if (window)
        ok = window->EnableDropFiles();
    else if (parent)
        ok = parent->AcceptDroppedFiles();
    if (ok)
        acceptsDrops = 1;
    return ok;
}

// ---- texts ------------------------------------------------------------------

const char* cChildElement::GetText()
{
    return text.text;
}

const char* cChildElement::GetHintText()
{
    return hintText.text;
}

// The buffer is zeroed first and at most size - 1 bytes are copied, so the result is terminated:
// size 4 turns "hello" into "hel". It reads the stored text directly, so a class with its own
// storage, such as cEditChild, must override this as well as GetText.
void cChildElement::CopyText(char* buf, i64 size)
{
    if (!buf || size < 1)
        return;
    memset(buf, 0, (size_t)size);
    if (text.text)
        strncpy(buf, text.text, (size_t)(size - 1));
}

void cChildElement::SetText(const char* utf8, i64 length, bool repaint)
{
    if (!utf8) {
        text.Free();
    } else {
        if (length < 0)
            length = (i64)strlen(utf8);
        char* block = GuardAllocUnits<char>((u64)length + 1);
        if (!block)
            return;
        i64 i = 0;
        for (; i < length && utf8[i]; ++i)
            block[i] = utf8[i];
        block[length] = 0;
        // The old block is freed only after copying, so the source may lie inside the current
        // text, and a failed allocation leaves that text in place.
        text.Free();
        text.text = block;
    }
    if (repaint && visible)
        Invalidate(0);
}

void cChildElement::ClearText()
{
    // The characters are overwritten before the block is given back.
    if (text.text)
        memset(text.text, 0, strlen(text.text));
    text.Free();
}

const char* cChildElement::GetString(i32 id)
{
    for (cChildElement* e = this; e; e = e->parent) {
        if (e->stringTable)
            return id < 0 ? 0 : e->stringTable->Get(id);
        // An element with a namespace but no table ends the search, so its ids are not looked up
        // in an ancestor's table, where they would name other strings.
        if (e->GetResourceNamespace())
            return 0;
    }
    return 0;
}

// Lets an element that is not attached yet read strings through another element's window. The
// table found is kept, so later calls need no anchor; without a namespace the anchor's own lookup
// answers.
const char* cChildElement::GetStringVia(cChildElement* anchor, i32 id)
{
    if (!stringTable) {
        const char* ns = GetResourceNamespace();
        if (ns) {
            if (anchor)
                stringTable = anchor->FindStringTableFor(ns);
        } else {
            return anchor ? anchor->GetString(id) : 0;
        }
    }
    return stringTable && id >= 0 ? stringTable->Get(id) : 0;
}

sStringArray* cChildElement::FindStringTableFor(const char* ns)
{
    cWindowRequestTarget* target = GetRoot()->window;
    return target && ns ? target->FindStringTable(ns) : 0;
}

// ---- window services ----------------------------------------------------------

cWindowRequestTarget* cChildElement::GetWindowTarget()
{
    for (cChildElement* e = this; e; e = e->parent)
        if (e->window)
            return e->window;
    return 0;
}

bool cChildElement::SetCursor(u32 kind)
{
    cWindowRequestTarget* t = GetWindowTarget();
    return t ? t->SetCursor(kind) : false;
}

bool cChildElement::BringToFront()
{
    cWindowRequestTarget* t = GetWindowTarget();
    return t ? t->BringToFront() : false;
}

cFontObject* cChildElement::CreateFont(i32 w, i32 h, const char* family, bool bold, bool underline, bool italic)
{
    cWindowRequestTarget* t = GetWindowTarget();
    return t ? t->CreateFont(w, h, family, bold, underline, italic) : 0;
}

void cChildElement::SetWindowTitle(const char* utf8, i64 length)
{
    cWindowRequestTarget* t = GetWindowTarget();
    if (!t || !utf8)
        return;
    // SetTitle takes no length, so a text given with one is first copied into a terminated string.
    _guardchar<char> copy;
    if (length < 0)
        copy.Assign(utf8);
    else
        copy.AssignN(utf8, (u64)length);
    if (copy.text)
        t->SetTitle(copy.text);
}

bool cChildElement::MeasureText(const char* utf8, i32 size[2], cFontObject* font)
{
    cWindowRequestTarget* t = GetWindowTarget();
    return t ? t->MeasureText(font, utf8, size) : false;
}

bool cChildElement::GetScreenSize(i32 size[2])
{
    cWindowRequestTarget* t = GetWindowTarget();
    return t && size ? t->GetScreenSize(&size[0], &size[1]) : false;
}

bool cChildElement::GetWorkAreaSize(i32 size[2])
{
    cWindowRequestTarget* t = GetWindowTarget();
    return t && size ? t->GetWorkAreaSize(&size[0], &size[1]) : false;
}

// A detached element gets 96, so that scaling arithmetic still has a usable value.
u32 cChildElement::GetDPI()
{
    cWindowRequestTarget* t = GetWindowTarget();
    return t ? t->GetDPI() : 96;
}

i32 cChildElement::RunModal(const char* caption, i32 w, i32 h, cChildElement* element, bool resizable)
{
    cWindowRequestTarget* t = GetWindowTarget();
    if (!t) {
        // The element was handed to the call; with no window it ends here.
        delete element;
        return -1;
    }
    return t->RunModalCentered(caption, w, h, element, resizable);
}

// As in RunModal, the element is handed over with the call and is deleted here when there is no
// window, so the caller must not use it after -1.
i32 cChildElement::RunPopup(i32 x, i32 y, i32 w, i32 h, cChildElement* element)
{
    cWindowRequestTarget* t = GetWindowTarget();
    if (!t) {
        delete element;
        return -1;
    }
    return t->RunPopupAt(x, y, w, h, element);
}

// With no window the element is not deleted here, unlike in RunModal and RunPopup.
cWindowHolder* cChildElement::ShowOwnedWindow(i32 x, i32 y, i32 w, i32 h, cChildElement* element, bool focus)
{
    cWindowRequestTarget* t = GetWindowTarget();
    return t ? t->ShowOwnedWindow(x, y, w, h, element, focus) : 0;
}

void cChildElement::EndModal(i32 result)
{
    if (cWindowRequestTarget* t = GetWindowTarget())
        t->EndModal(result);
}

cXWnd* cChildElement::GetRootWindow()
{
    cWindowRequestTarget* t = GetWindowTarget();
    return t ? t->GetWindow() : 0;
}

bool cChildElement::SetClipboardText(const char* utf8, i64 length)
{
    cWindowRequestTarget* t = GetWindowTarget();
    if (!t)
        return false;
    // The measured length includes the terminator, so "abc" is passed as 4; other lengths go
    // through as given.
    if (length == -1)
        length = utf8 ? (i64)strlen(utf8) + 1 : 1;
    return t->SetClipboardText(utf8, length);
}

bool cChildElement::GetClipboardText(_typebuf<u8>& out)
{
    cWindowRequestTarget* t = GetWindowTarget();
    if (!t)
        return false;
    _typebuf<u8> bytes;
    if (!t->GetClipboardText(bytes))
        return false;
    // One byte more than the clipboard holds, for the terminator: "abc" gives 4 bytes. The
    // overload below copies this count and relies on the zero being part of it.
    if (!out.ResizeByteBuffer(bytes.count + 1))
        return false;
    if (bytes.count)
        memcpy(out.data, bytes.data, (size_t)bytes.count);
    out.data[bytes.count] = 0;
    return true;
}

bool cChildElement::GetClipboardText(_guardchar<char>& out)
{
    _typebuf<u8> bytes;
    if (!GetClipboardText(bytes))
        return false;
    char* block = GuardAllocUnits<char>((u64)bytes.count);
    if (!block)
        return false;
    memcpy(block, bytes.data, (size_t)bytes.count);
    // The old text is released only once the new block is complete, so a failure leaves the
    // caller's string as it was.
    out.Free();
    out.text = block;
    return true;
}

bool cChildElement::HasClipboardText(bool)
{
    cWindowRequestTarget* t = GetWindowTarget();
    return t ? t->HasClipboardText() : false;
}

// This and the two variants below ask the window at each call and keep nothing here. They give
// null before the element is attached, so OnCreate is the earliest useful place for them.
cFontObject* cChildElement::GetDefaultFont()
{
    return CreateFont(5, 13, GetDefaultFontFamily(), false, false, false);
}

cFontObject* cChildElement::GetDefaultBoldFont()
{
    return CreateFont(6, 13, GetDefaultFontFamily(), true, false, false);
}

cFontObject* cChildElement::GetDefaultUnderlinedFont()
{
    return CreateFont(5, 13, GetDefaultFontFamily(), false, true, false);
}
