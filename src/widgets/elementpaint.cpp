// The element base's painting and repaint requests: corners handed up the
// tree to the window, backgrounds, client areas, and the base forms of
// painting and resizing.
#include "gui/platform/element.h"

void cChildElement::Invalidate(const i32* r)
{
    if (!visible)
        return;
    if (!r) {
        InvalidateRect(0);
        return;
    }
    i32 c[4] = {r[0], r[1], r[0] + r[2], r[1] + r[3]};
    for (int i = 0; i < 4; i += 2) {
        if (c[i] >= rect[2])
            c[i] = rect[2] - 1;
        if (c[i + 1] >= rect[3])
            c[i + 1] = rect[3] - 1;
    }
    InvalidateRect(c);
}

void cChildElement::InvalidateRect(const i32* corners)
{
    if (!created || !visible)
        return;
    if (!parent) {
        if (window)
            window->Invalidate(corners);
        return;
    }
    i32 c[4];
    if (corners) {
        c[0] = corners[0] + rect[0];
        c[1] = corners[1] + rect[1];
        c[2] = corners[2] + rect[0];
        c[3] = corners[3] + rect[1];
    } else {
        c[0] = rect[0];
        c[1] = rect[1];
        c[2] = rect[0] + rect[2];
        c[3] = rect[1] + rect[3];
    }
    i32 offset[2] = {0, 0};
    parent->GetScrollOffset(offset);
    if (pinnedX != parent) {
        c[0] += offset[0];
        c[2] += offset[0];
        if (c[0] < 0)
            c[0] = 0;
        if (c[2] <= 0)
            return;
    }
    if (pinnedY != parent) {
        c[1] += offset[1];
        c[3] += offset[1];
        if (c[1] < 0)
            c[1] = 0;
        if (c[3] <= 0)
            return;
    }
    parent->InvalidateRect(c);
}

void cChildElement::Paint(cCanvas* canvas)
{
    if (!canvas)
        return;
    canvas->ApplyClip();
    PaintContent(canvas);
}

void cChildElement::Resize(i32 w, i32 h, bool force)
{
    if (!force && w == rect[2] && h == rect[3])
        return;
    rect[2] = w;
    rect[3] = h;
    OnResized();
}

bool cChildElement::GetClientSize(i32 size[2])
{
    if (!size)
        return false;
    if (!borderWidth) {
        size[0] = rect[2];
        size[1] = rect[3];
        return true;
    }
    i32 w = rect[2] - 2 * borderWidth;
    i32 h = rect[3] - 2 * borderWidth;
    size[0] = w > 0 ? w : 0;
    size[1] = h > 0 ? h : 0;
    return true;
}

bool cChildElement::GetScrollOffset(i32 offset[2])
{
    if (!offset)
        return false;
    offset[0] = offset[1] = 0;
    return true;
}

bool cChildElement::GetLocalRect(i32 r[4])
{
    if (!r)
        return false;
    r[0] = 0;
    r[1] = 0;
    r[2] = rect[2];
    r[3] = rect[3];
    return true;
}

void cChildElement::SetTransparent(bool on)
{
    if ((transparent != 0) == on)
        return;
    transparent = on ? 1 : 0;
    if (visible)
        Invalidate(0);
}

bool cChildElement::TryPaintBackground(cCanvas* canvas, const i32* r)
{
    if (!canvas || !r)
        return false;
    if (transparent) {
        if (!parent)
            return false;
        i32 moved[4] = {r[0] + rect[0], r[1] + rect[1], r[2], r[3]};
        return parent->PaintBackground(canvas, moved);
    }
    return OnPaintBackground(canvas, r);
}

bool cChildElement::PaintBackground(cCanvas* canvas, const i32* r)
{
    if (!canvas || !r)
        return false;
    if (!TryPaintBackground(canvas, r)) {
        i32 all[4] = {0, 0, canvas->GetWidth(), canvas->GetHeight()};
        canvas->FillRect(all, bkColour, bkColour);
    }
    return true;
}

bool cChildElement::OnPaintBackground(cCanvas*, const i32*)
{
    return false;
}

void cChildElement::PaintContent(cCanvas*) {}
