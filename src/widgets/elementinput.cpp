// The element base's input and focus operations: the focus path, pointer
// capture and hover, and the base forms of the pointer and key entries
// (they deliver to the element's own hooks).
#include "gui/platform/element.h"

#include "hint.h"

void cChildElement::SetHoverElement(cChildElement* element)
{
    if (parent) {
        parent->SetHoverElement(element);
        return;
    }
    if (hoverElement == element)
        return;
    cChildElement* old = hoverElement;
    hoverElement = element;
    if (old)
        old->OnMouseLeave();
    if (element)
        element->OnMouseEnter();
}

bool cChildElement::FocusNext(bool)
{
    return false;
}

bool cChildElement::FocusSibling(bool, u8, u8)
{
    return false;
}

bool cChildElement::SetCapture(cChildElement* child, bool on)
{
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
        captureHeld = SetCapture(0, true) ? 1 : 0;
        return;
    }
    captureHeld = 0;
    SetCapture(0, true);
}

void cChildElement::ReleaseMouse()
{
    captureHeld = 0;
    SetCapture(0, false);
}

void cChildElement::SetFocus(cChildElement* target)
{
    focusedChild = 0;
    if (target == this) {
        hasFocus = 1;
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
        if (!focusedChild && (c == target || c->IsAncestorOf(target))) {
            focusedChild = c;
            c->SetFocus(target);
        } else {
            c->KillFocus(0, 0);
        }
    }
}

void cChildElement::KillFocus(u8 a, u8 b)
{
    if (focusedChild) {
        cChildElement* child = focusedChild;
        OnChildLostFocus(child, a, b);
        child->KillFocus(a, b);
        focusedChild = 0;
    } else if (hasFocus) {
        OnLostFocus(a, b);
    }
    hasFocus = 0;
}

cChildElement* cChildElement::GetFocusedElement()
{
    cChildElement* e = this;
    while (e->focusedChild)
        e = e->focusedChild;
    return e->hasFocus ? e : 0;
}

void cChildElement::OnActivate()
{
    if (focusedChild) {
        SetFocus(this);
    } else if (savedFocus) {
        cChildElement* target = savedFocus;
        savedFocus = 0;
        SetFocus(target);
    } else {
        SetFocus(this);
    }
}

void cChildElement::OnDeactivate()
{
    if (!savedFocus)
        savedFocus = GetFocusedElement();
    KillFocus(0, 0);
}

void cChildElement::DispatchLButtonDown(i32, i32, i32, u8, u8) {}

void cChildElement::DispatchMouseButton(i32 x, i32 y, i32 button, bool down, bool, bool)
{
    if (IsEnabled() && IsShown())
        OnMouseButton(x, y, button, down);
}

void cChildElement::DispatchMouseMove(i32 x, i32 y)
{
    if (enabled && IsShown())
        OnMouseMove(x, y);
}

bool cChildElement::DispatchMouseWheel(i32 x, i32 y, bool up, bool ctrl, i32 count)
{
    return IsShown() ? OnMouseWheel(x, y, up, ctrl, count) : false;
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
    if (IsEnabled() && IsShown())
        OnChar(unit, shift, ctrl, alt);
    return true;
}

bool cChildElement::DispatchKeyDown(u32 key, bool shift, bool ctrl, bool alt)
{
    if (focusedChild) {
        if (!focusedChild->IsEnabled() || !focusedChild->IsShown())
            return true;
        return focusedChild->DispatchKeyDown(key, shift, ctrl, alt);
    }
    if (!hasFocus)
        return false;
    if (IsEnabled() && IsShown())
        OnKey(key, shift, ctrl, alt);
    return true;
}

void cChildElement::DispatchDropFiles(i32 x, i32 y, sStrList& files)
{
    if (!acceptsDrops || !IsEnabled())
        return;
    if (cDropFilesAction* action = new (std::nothrow) cDropFilesAction(x, y, files))
        PostAction(action);
}

void cChildElement::OnMouseMove(i32, i32) {}

void cChildElement::OnMouseEnter() {}

void cChildElement::OnMouseLeave()
{
    DeleteHintPopup();
}
