// The element base's input and focus dispatch: pointer events go to the
// element under the pointer (or to the one that captured it), keys go down
// the focus path, Tab and the arrow keys move the focus along the tab
// order, and the root keeps the element under the pointer.
#include "gui/platform/element.h"

#include "base/datetime.h"
#include "hint.h"

#include <new>

namespace {

// The double-click rule: a second press within this time and distance of
// the recorded one.
const u32 kDoubleClickMs = 500;
// Compared with a strict less-than on each axis, so an offset of 2 still counts and 3 does not.
const i32 kDoubleClickDistance = 3;

// The cut to 32 bits makes this value wrap after about 49.7 days of ticks.
u32 SystemClock()
{
    return (u32)TickMs();
}

u32 (*g_clickClock)() = SystemClock;

i32 Abs(i32 v)
{
    return v < 0 ? -v : v;
}

} // namespace

// Null installs SystemClock again, so g_clickClock can be called without a null test.
void cChildElement::SetClickClock(u32 (*clock)())
{
    g_clickClock = clock ? clock : SystemClock;
}

// ---- hit tests ----------------------------------------------------------------

void cChildElement::ToChildPoint(const cChildElement* child, i32 x, i32 y, i32 local[2])
{
    // Zeroes stand for an unscrolled element when GetScrollOffset leaves the array alone. With
    // offset -40 and a child at 100, x = 150 becomes 150 + 40 - 100 = 90; for a child pinned on x
    // it becomes 50.
    i32 offset[2] = {0, 0};
    GetScrollOffset(offset);
    local[0] = x - (child->pinnedX == this ? 0 : offset[0]) - child->rect[0];
    local[1] = y - (child->pinnedY == this ? 0 : offset[1]) - child->rect[1];
}

// local is written only once the area tests have passed, so callers may use it only after a true
// result.
bool cChildElement::HitsChild(cChildElement* child, i32 x, i32 y, i32 local[2])
{
    if (!child || !child->IsShown())
        return false;
    // The whole element is the fallback area if GetLocalRect does not fill it in. Both edges count
    // as inside here; ContainsPoint makes the exact test later and excludes the far edge.
    i32 area[4] = {0, 0, rect[2], rect[3]};
    GetLocalRect(area);
    // A child that scrolls with the content is only hit inside the visible
    // content area.
    if (child->pinnedX != this && (x < area[0] || x > area[0] + area[2]))
        return false;
    if (child->pinnedY != this && (y < area[1] || y > area[1] + area[3]))
        return false;
    ToChildPoint(child, x, y, local);
    return child->ContainsPoint(local[0], local[1]);
}

// ---- pointer ------------------------------------------------------------------

void cChildElement::DispatchMouseButton(i32 x, i32 y, i32 button, bool down, bool ctrl, bool shift)
{
    if (!IsEnabled())
        return;
    i32 local[2];
    // The captured child gets the event wherever the pointer is, so local may be negative or
    // beyond its size. The same step repeats there until the end of the capture chain.
    if (captureChild) {
        ToChildPoint(captureChild, x, y, local);
        captureChild->DispatchMouseButton(local[0], local[1], button, down, ctrl, shift);
        return;
    }
    if (!captureHeld && InHitBounds(x, y)) {
        // The first enabled child that is hit takes the event for good, and no sibling is tried
        // after it. Disabled children are passed over, so a press on one can end at this element.
        for (cChildElement* c = GetFirstChild(); c; c = GetNextChild(c)) {
            if (!HitsChild(c, x, y, local) || !c->IsEnabled())
                continue;
            c->DispatchMouseButton(local[0], local[1], button, down, ctrl, shift);
            return;
        }
    }
    if (!IsShown())
        return;
    // The context request is only queued here and is handled after this call, while the
    // OnMouseButton hook runs at once, even if the action could not be allocated.
    if (button == 2 && !down) {
        if (cCtxRequestAction* action = new (std::nothrow) cCtxRequestAction(x, y, ctrl, shift, 0))
            PostAction(action);
        OnMouseButton(x, y, 2, false);
        return;
    }
    // The hook sees every press that ends here, including the second press of a double click,
    // which then also reaches OnDoubleClick.
    OnMouseButton(x, y, button, down);
    if (button != 1 || !down)
        return;
    u32 t = g_clickClock();
    // After a press at time 1000 and x = 10, one at 1400 and x = 12 is a double click; one at
    // 1500, or at x = 13, is not. The record stays unchanged after a double click, so a third
    // press at 1450 counts as well. Equal or wrapped times never match.
    if (lastClickTime < t && t - lastClickTime < kDoubleClickMs && Abs(x - lastClickX) < kDoubleClickDistance &&
        Abs(y - lastClickY) < kDoubleClickDistance) {
        OnDoubleClick(x, y);
        return;
    }
    lastClickTime = t;
    lastClickX = x;
    lastClickY = y;
}

// Moves the focus for a press and leaves the press itself to DispatchMouseButton. Each level picks
// one focusable child and hands on to it; the element where no child qualifies takes the focus.
void cChildElement::DispatchLButtonDown(i32 x, i32 y, i32 n, u8 ctrl, u8 shift)
{
    bool taken = false;
    if (n == -1 || InHitBounds(x, y)) {
        i32 area[4] = {0, 0, rect[2], rect[3]};
        GetLocalRect(area);
        // The loop does not stop at the chosen child, because the children after it still have to
        // lose the focus.
        for (cChildElement* c = GetFirstChild(); c; c = GetNextChild(c)) {
            bool candidate = !taken && c->IsShown();
            if (candidate && n != -1) {
                if (c->pinnedX != this && (x < area[0] || x > area[0] + area[2]))
                    candidate = false;
                if (c->pinnedY != this && (y < area[1] || y > area[1] + area[3]))
                    candidate = false;
            }
            i32 local[2];
            if (candidate) {
                ToChildPoint(c, x, y, local);
                candidate = c->focusable && c->ContainsPoint(local[0], local[1]) && c->IsEnabled();
            }
            if (candidate) {
                // Linked before the descent, so the path down to the new holder already exists
                // when its OnSetFocus runs.
                focusedChild = c;
                c->DispatchLButtonDown(local[0], local[1], n, ctrl, shift);
                taken = true;
            } else {
                // Every other child gives up the focus, so that one path
                // remains.
                c->KillFocus(ctrl, shift);
            }
        }
    }
    if (taken) {
        // The focus now lies further down, so this element gives up its own mark.
        if (hasFocus) {
            hasFocus = 0;
            OnLostFocus(ctrl, shift);
        }
        return;
    }
    // A press on the element that already holds the focus causes neither a second OnSetFocus nor
    // another focus action.
    if (hasFocus || !IsShown())
        return;
    hasFocus = 1;
    focusedChild = 0;
    u32 reason = n > 0 ? 1 : 0;
    OnSetFocus(reason, ctrl, shift);
    if (cFocusAction* action = new (std::nothrow) cFocusAction(reason))
        PostAction(action);
}

void cChildElement::DispatchMouseMove(i32 x, i32 y)
{
    i32 local[2];
    if (captureChild) {
        ToChildPoint(captureChild, x, y, local);
        captureChild->DispatchMouseMove(local[0], local[1]);
        return;
    }
    // Disabled children are not skipped here, unlike for buttons: the move must reach them so that
    // they can clear the hover.
    if (!captureHeld && InHitBounds(x, y)) {
        for (cChildElement* c = GetFirstChild(); c; c = GetNextChild(c)) {
            if (!HitsChild(c, x, y, local))
                continue;
            c->DispatchMouseMove(local[0], local[1]);
            return;
        }
    }
    if (!IsShown())
        return;
    if (!enabled) {
        // A disabled element under the pointer leaves no other element hot.
        SetHoverElement(0);
        return;
    }
    SetCursor(cursorKind);
    // Goes before OnMouseMove, so the leave and enter hooks have run and a hint shown on entering
    // is not created twice.
    SetHoverElement(this);
    OnMouseMove(x, y);
}

bool cChildElement::DispatchMouseWheel(i32 x, i32 y, bool up, bool ctrl, i32 count)
{
    i32 local[2];
    if (captureChild) {
        ToChildPoint(captureChild, x, y, local);
        return captureChild->DispatchMouseWheel(local[0], local[1], up, ctrl, count);
    }
    if (!captureHeld && InHitBounds(x, y)) {
        for (cChildElement* c = GetFirstChild(); c; c = GetNextChild(c)) {
            if (!HitsChild(c, x, y, local) || !c->IsEnabled())
                continue;
            // A child that does not use the wheel returns false, and the search goes on to other
            // children under the point and finally to this element.
            if (c->DispatchMouseWheel(local[0], local[1], up, ctrl, count))
                return true;
        }
    }
    return IsShown() ? OnMouseWheel(x, y, up, ctrl, count) : false;
}

// The drop goes down only through elements that accept drops; where no such child is hit, this
// element posts the action.
void cChildElement::DispatchDropFiles(i32 x, i32 y, sStrList& files)
{
    if (!acceptsDrops || !IsEnabled())
        return;
    i32 local[2];
    if (InHitBounds(x, y)) {
        for (cChildElement* c = GetFirstChild(); c; c = GetNextChild(c)) {
            if (!HitsChild(c, x, y, local) || !c->IsEnabled() || !c->acceptsDrops)
                continue;
            c->DispatchDropFiles(local[0], local[1], files);
            return;
        }
    }
    // The action empties files as it takes the names; if the allocation fails, they stay in the
    // caller's list.
    if (cDropFilesAction* action = new (std::nothrow) cDropFilesAction(x, y, files))
        PostAction(action);
}

void cChildElement::SetHoverElement(cChildElement* element)
{
    // Only the root's hoverElement counts, so one element at most is hot in the whole tree.
    if (parent) {
        parent->SetHoverElement(element);
        return;
    }
    if (hoverElement == element)
        return;
    cChildElement* old = hoverElement;
    // Stored before the hooks run, so a nested call compares against the new element. The old
    // element's leave hook runs before the new one's enter hook.
    hoverElement = element;
    if (old)
        old->OnMouseLeave();
    if (element)
        element->OnMouseEnter();
}

void cChildElement::ShowHintPopup()
{
    // Without a text nothing changes: a hint already on show is not removed here.
    if (!hintText.text || !hintText.text[0])
        return;
    cHintMaster* hint = new (std::nothrow) cHintMaster;
    if (!hint)
        return;
    if (!hint->ShowHint(this, hintText.text, 0, 0xFF000000, 0xFF000000, hintParam)) {
        delete hint;
        return;
    }
    DeleteHintPopup();
    hintPopup = hint;
}

// Tries again on each move while no hint is up, for instance after the attempt made on entering
// failed.
void cChildElement::OnMouseMove(i32, i32)
{
    if (!hintPopup)
        ShowHintPopup();
}

void cChildElement::OnMouseEnter()
{
    ShowHintPopup();
}

void cChildElement::OnMouseLeave()
{
    DeleteHintPopup();
}

// ---- capture ----------------------------------------------------------------

bool cChildElement::SetCapture(cChildElement* child, bool on)
{
    // The request climbs to the root's window, and each level links its child on the way back. If
    // C in P in the root captures, the root points to P, P to C, and C to nothing. Clearing the
    // link first means that a release or a refusal leaves none behind.
    captureChild = 0;
    bool ok = false;
    if (parent)
        ok = parent->SetCapture(this, on);
    else if (window)
        ok = window->SetCapture(on);
    if (ok && on)
        captureChild = child;
    return ok;
}

void cChildElement::CaptureMouse(bool forChildrenToo)
{
    if (!forChildrenToo) {
        // Set only when the window grants the capture; while it is set, the pointer dispatch does
        // not look at the children.
        captureHeld = SetCapture(0, true) ? 1 : 0;
        return;
    }
    // The capture chain still ends at this element, but its children keep being hit-tested.
    captureHeld = 0;
    SetCapture(0, true);
}

void cChildElement::ReleaseMouse()
{
    captureHeld = 0;
    SetCapture(0, false);
}

// ---- keyboard -----------------------------------------------------------------

bool cChildElement::DispatchKeyDown(u32 key, bool shift, bool ctrl, bool alt)
{
    // Handled from the top of the tree down, so an outer element moves the focus before an inner
    // one sees the key. A lone tab stop loses the focus in the first call and gets it back in the
    // second.
    if (key == kKeyTab && !ctrl) {
        // The second call starts again from the first (or last) stop.
        if (FocusNext(!shift) || FocusNext(!shift))
            return true;
    } else if ((key == kKeyLeft || key == kKeyUp) && !alt && !ctrl) {
        if (FocusSibling(false, 0, shift ? 1 : 0))
            return true;
    } else if ((key == kKeyRight || key == kKeyDown) && !alt && !ctrl) {
        if (FocusSibling(true, 0, shift ? 1 : 0))
            return true;
    }
    if (focusedChild) {
        // Keys aimed at a disabled or hidden part are swallowed.
        if (!focusedChild->IsEnabled() || !focusedChild->IsShown())
            return true;
        return focusedChild->DispatchKeyDown(key, shift, ctrl, alt);
    }
    // False tells the caller that nobody on this path took the key.
    if (!hasFocus)
        return false;
    if (!IsEnabled())
        return true;
    if (IsShown()) {
        // The keyboard has no point to offer, so the request carries (0, 0). OnKey still gets the
        // same key afterwards.
        if (key == kKeyMenu || (key == kKeyF10 && shift && !alt && !ctrl)) {
            if (cCtxRequestAction* action = new (std::nothrow) cCtxRequestAction(0, 0, ctrl, shift, alt))
                PostAction(action);
        }
        OnKey(key, shift, ctrl, alt);
    }
    return true;
}

bool cChildElement::DispatchChar(u16 unit, bool shift, bool ctrl, bool alt)
{
    if (focusedChild) {
        if (!focusedChild->IsEnabled() || !focusedChild->IsShown())
            return true;
        return focusedChild->DispatchChar(unit, shift, ctrl, alt);
    }
    if (!hasFocus)
        return false;
    if (!IsEnabled())
        return true;
    if (IsShown())
        OnChar(unit, shift, ctrl, alt);
    return true;
}

// ---- focus ----------------------------------------------------------------------

bool cChildElement::FocusNext(bool forward)
{
    tTabOrder::Node* n = 0;
    if (focusedChild) {
        cChildElement* f = focusedChild;
        // The focused child first looks for a further stop inside itself; only when it has none
        // does the walk move to its neighbour.
        if (f->FocusNext(forward))
            return true;
        f->KillFocus(0, 0);
        n = tabOrder.FindNode(GetTabIndex(f));
        // A child without a node in the tab order ends the walk here, and the caller continues.
        n = n ? (forward ? tTabOrder::Next(n) : tTabOrder::Prev(n)) : 0;
    } else {
        // An element takes the focus before its children in both directions: a stop P with
        // children A and B is visited as P, B, A going backward.
        if (!hasFocus && IsEnabled() && IsShown() && IsTabStop()) {
            SetFocus(this);
            return true;
        }
        KillFocus(0, 0);
        n = forward ? tabOrder.First() : tabOrder.Last();
    }
    for (; n; n = forward ? tTabOrder::Next(n) : tTabOrder::Prev(n)) {
        cChildElement* k = n->value;
        if (k && k->IsShown() && k->FocusNext(forward)) {
            focusedChild = k;
            return true;
        }
    }
    focusedChild = 0;
    return false;
}

// True means that the arrow key is used up, even if the focus did not move; false lets
// DispatchKeyDown pass it on.
bool cChildElement::FocusSibling(bool forward, u8 a, u8 b)
{
    if (WantsArrowKeys())
        return false;
    if (!focusedChild) {
        for (tTabOrder::Node* n = forward ? tabOrder.First() : tabOrder.Last(); n;
             n = forward ? tTabOrder::Next(n) : tTabOrder::Prev(n)) {
            cChildElement* k = n->value;
            if (k && !k->hasFocus && k->IsEnabled() && k->IsShown() && k->IsArrowStop()) {
                k->SetFocus(k);
                focusedChild = k;
                return true;
            }
        }
        return false;
    }
    cChildElement* f = focusedChild;
    if (f->WantsArrowKeys())
        return false;
    // Goes down to the parent of the focus holder, so the nearest siblings are the ones tried.
    if (f->focusedChild)
        return f->FocusSibling(forward, a, b);
    if (!f->IsArrowStop() && f->FocusSibling(forward, a, b))
        return true;
    tTabOrder::Node* start = tabOrder.FindNode(GetTabIndex(f));
    if (!tabOrder.First() || !start) {
        f->KillFocus(a, b);
        focusedChild = 0;
        return false;
    }
    tTabOrder::Node* n = start;
    // At most one round: the walk ends at f at the latest.
    for (;;) {
        n = forward ? tTabOrder::Next(n) : tTabOrder::Prev(n);
        if (!n) {
            // Without wrapping the focus stays on the last stop, and the key is still used up.
            if (!arrowWrap)
                return true;
            n = forward ? tabOrder.First() : tabOrder.Last();
        }
        // Back at the start, so no other child can take the focus and f keeps it.
        if (n == start)
            return true;
        cChildElement* k = n->value;
        if (k && !k->hasFocus && k->IsEnabled() && k->IsShown() && k->IsArrowStop()) {
            f->KillFocus(a, b);
            k->SetFocus(k);
            focusedChild = k;
            return true;
        }
    }
}

// Builds the path from this element down to target, which must be this element or lie below it.
// Going down, siblings later in the child order lose the focus only after the target's OnSetFocus
// has run.
void cChildElement::SetFocus(cChildElement* target)
{
    focusedChild = 0;
    if (target == this) {
        hasFocus = 1;
        // The children lose the focus before OnSetFocus, so the hook finds a single holder.
        for (cChildElement* c = GetFirstChild(); c; c = GetNextChild(c))
            c->KillFocus(0, 0);
        OnSetFocus(2, 0, 0);
        if (cFocusAction* action = new (std::nothrow) cFocusAction(2))
            PostAction(action);
        return;
    }
    hasFocus = 0;
    if (!target || !IsAncestorOf(target))
        return;
    for (cChildElement* c = GetFirstChild(); c; c = GetNextChild(c)) {
        if (!focusedChild && c->HoldsElement(target)) {
            focusedChild = c;
            c->SetFocus(target);
        } else {
            c->KillFocus(0, 0);
        }
    }
}

// Hooks run from the top down: each parent hears OnChildLostFocus before the holder at the end of
// the path gets OnLostFocus.
void cChildElement::KillFocus(u8 a, u8 b)
{
    if (focusedChild) {
        cChildElement* child = focusedChild;
        OnChildLostFocus(child, a, b);
        child->KillFocus(a, b);
        focusedChild = 0;
    } else if (hasFocus) {
        // Cleared first: the hook repaints the element without its mark.
        hasFocus = 0;
        OnLostFocus(a, b);
    }
    hasFocus = 0;
}

cChildElement* cChildElement::GetFocusedElement()
{
    cChildElement* e = this;
    // A path can end at an element without the focus mark; the result is null then.
    while (e->focusedChild)
        e = e->focusedChild;
    return e->hasFocus ? e : 0;
}

void cChildElement::OnActivate()
{
    if (focusedChild) {
        // An element given the focus before the window had the keyboard
        // (a form that places it while it opens) keeps it.
        cChildElement* held = GetFocusedElement();
        savedFocus = 0;
        // Setting the focus again repeats OnSetFocus and the focus action for the element that
        // held it.
        SetFocus(held ? held : this);
    } else if (savedFocus) {
        cChildElement* target = savedFocus;
        // Cleared so that the next deactivation can record a new holder.
        savedFocus = 0;
        SetFocus(target);
    } else {
        SetFocus(this);
    }
}

void cChildElement::OnDeactivate()
{
    // Must come before KillFocus, which wipes the path. A holder saved earlier is kept, since a
    // second deactivation in a row would find no focus and overwrite it with null.
    if (!savedFocus)
        savedFocus = GetFocusedElement();
    KillFocus(0, 0);
}
