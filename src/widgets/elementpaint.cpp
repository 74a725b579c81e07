// The element base's painting and repaint requests: corners handed up the
// tree to the window, backgrounds, client areas, and the base forms of
// painting and resizing.
#include "element.h"

// Takes r as x, y, width and height in this element's own coordinates and turns it into two
// corners, the form InvalidateRect passes up. In a 100 by 100 element {10, 5, 20, 8} becomes 10,
// 5, 30, 13. Null stands for the whole element.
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

// Climbs the tree one parent per call, moving the corners into that parent's coordinates each
// time, until the element without a parent gives them to the window. A hidden or not yet created
// element on the way ends the request.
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
        // Without corners the whole element is meant, expressed in the parent's coordinates: a
        // rect of {10, 20, 50, 30} gives 10, 20, 60, 50.
        c[0] = rect[0];
        c[1] = rect[1];
        c[2] = rect[0] + rect[2];
        c[3] = rect[1] + rect[3];
    }
    i32 offset[2] = {0, 0};
    parent->GetScrollOffset(offset);
    // An axis pinned to the parent ignores its scrolling. Otherwise corners 10 and 15 with an
    // offset of -12 become -2 and 3, and the first is raised to 0. A right corner at 0 or below
    // means the area lies wholly off the left edge, so the request stops.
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

namespace {

// The part of [from, from + size) inside [low, high); false when empty.
bool CutInterval(i32 from, i32 size, i32 low, i32 high, i32* outFrom, i32* outSize)
{
    i64 a = from;
    // Summed in 64 bits so that a large from plus size cannot wrap. From -5 with size 20, cut to
    // [0, 10), gives 0 and 10.
    i64 b = (i64)from + size;
    if (a < low)
        a = low;
    if (b > high)
        b = high;
    if (b <= a)
        return false;
    *outFrom = (i32)a;
    *outSize = (i32)(b - a);
    return true;
}

} // namespace

// Fills v with x, y, width and height of the child's showing part, in this element's coordinates.
// A pinned axis ignores scrolling and is cut to the whole element; any other is scrolled and cut
// to the inside of the border. At width 100, border 2 and no scrolling, a child at 0 of width 50
// gives 2 and 48. Use v only when the result is true, since an empty axis leaves its entries
// unset.
bool cChildElement::GetVisibleChildRect(cChildElement* child, i32 v[4])
{
    i32 area[4] = {0, 0, rect[2], rect[3]};
    GetLocalRect(area);
    i32 b = borderWidth;
    i32 clientW = area[2] - 2 * b;
    i32 clientH = area[3] - 2 * b;
    if (clientW < 0)
        clientW = 0;
    if (clientH < 0)
        clientH = 0;
    i32 offset[2] = {0, 0};
    GetScrollOffset(offset);
    bool okX = child->pinnedX == this
                   ? CutInterval(child->rect[0], child->rect[2], 0, rect[2], &v[0], &v[2])
                   : CutInterval(child->rect[0] + offset[0], child->rect[2], b, b + clientW, &v[0], &v[2]);
    bool okY = child->pinnedY == this
                   ? CutInterval(child->rect[1], child->rect[3], 0, rect[3], &v[1], &v[3])
                   : CutInterval(child->rect[1] + offset[1], child->rect[3], b, b + clientH, &v[1], &v[3]);
    return okX && okY;
}

// Works from front to back: the children's visible parts leave the clip, the element's content is
// drawn, the border leaves the clip, and then the shown children paint through canvases of their
// own. Where siblings overlap, the earlier one in the list wins.
void cChildElement::Paint(cCanvas* canvas)
{
    if (!canvas)
        return;
    const i32 w = rect[2];
    const i32 h = rect[3];
    // The element's own content never paints under a child.
    for (cChildElement* c = GetFirstChild(); c; c = GetNextChild(c)) {
        i32 v[4];
        if (c->IsShown() && GetVisibleChildRect(c, v))
            canvas->ExcludeClipRect(v);
    }
    canvas->ApplyClip();
    // When no offscreen canvas comes back, target falls back to the real one and the content is
    // still drawn.
    cCanvas* offscreen = doubleBuffered ? canvas->CreateCompatibleOffscreen(w, h, -1, -1) : 0;
    cCanvas* target = offscreen ? offscreen : canvas;
    // rect tells the parent which part of its background lies under this element. It has to be
    // laid down before the content that goes on top.
    if (transparent && parent)
        parent->PaintBackground(target, rect);
    PaintContent(target);
    if (offscreen) {
        canvas->CopyFrom(0, 0, offscreen, 0, 0, -1, -1);
        delete offscreen;
    }
    // The border is the element's own: children never paint over it.
    i32 area[4] = {0, 0, w, h};
    GetLocalRect(area);
    const i32 b = borderWidth;
    if (b > 0) {
        i32 clientW = area[2] - 2 * b > 0 ? area[2] - 2 * b : 0;
        i32 clientH = area[3] - 2 * b > 0 ? area[3] - 2 * b : 0;
        // Left, top, right and bottom. At 100 by 50 with b 2 and a full local rect they are {0, 0,
        // 2, 50}, {0, 0, 100, 2}, {98, 0, 2, 50} and {0, 48, 100, 2}. A smaller local rect widens
        // the last two.
        const i32 strips[4][4] = {
            {0, 0, b, h},
            {0, 0, w, b},
            {b + clientW, 0, w - b - clientW, h},
            {0, b + clientH, w, h - b - clientH},
        };
        for (const auto& s : strips)
            if (s[2] > 0 && s[3] > 0)
                canvas->ExcludeClipRect(s);
        canvas->ApplyClip();
    }
    i32 offset[2] = {0, 0};
    GetScrollOffset(offset);
    for (cChildElement* c = GetFirstChild(); c; c = GetNextChild(c)) {
        i32 v[4];
        if (!c->IsShown() || !GetVisibleChildRect(c, v))
            continue;
        // r is the child's whole place after scrolling, while v is only the part that shows.
        i32 r[4] = {c->rect[0], c->rect[1], c->rect[2], c->rect[3]};
        if (c->pinnedX != this)
            r[0] += offset[0];
        if (c->pinnedY != this)
            r[1] += offset[1];
        if (cCanvas* sub = canvas->CreateChildCanvas(r, v)) {
            c->Paint(sub);
            delete sub;
        }
        // A later sibling does not paint over this one.
        canvas->ExcludeClipRect(v);
    }
}

void cChildElement::Resize(i32 w, i32 h, bool force)
{
    if (!force && w == rect[2] && h == rect[3])
        return;
    // Stored before the layout below, because GetClientSize works from rect.
    rect[2] = w;
    rect[3] = h;
    i32 ref[2] = {w, h};
    if (!parent) {
        i32 pt[2] = {0, 0};
        if (ClientToScreen(pt)) {
            rect[0] = pt[0];
            rect[1] = pt[1];
        }
    } else {
        GetClientSize(ref);
    }
    // These limits bound the size that children are laid out against, not rect itself: a width of
    // 300 with minWidth 400 leaves rect[2] at 300 but resolves unpinned anchors against 400. The
    // minimum is tested last and so wins over a smaller maximum; -1 means no limit.
    if (maxWidth != -1 && ref[0] > maxWidth)
        ref[0] = maxWidth;
    if (minWidth != -1 && ref[0] < minWidth)
        ref[0] = minWidth;
    if (maxHeight != -1 && ref[1] > maxHeight)
        ref[1] = maxHeight;
    if (minHeight != -1 && ref[1] < minHeight)
        ref[1] = minHeight;
    for (tAnchors::Node* n = anchors.First(); n; n = tAnchors::Next(n)) {
        cChildElement* k = (cChildElement*)(uintptr_t)n->key;
        const sAvlAnchor& a = n->value;
        i32 refW = k->pinnedX == this ? w : ref[0];
        i32 refH = k->pinnedY == this ? h : ref[1];
        i32 r[4] = {ResolveAnchor(a.x, refW), ResolveAnchor(a.y, refH), ResolveAnchor(a.width, refW),
                    ResolveAnchor(a.height, refH)};
        if (k->minWidth != -1 && r[2] < k->minWidth)
            r[2] = k->minWidth;
        if (k->maxWidth != -1 && r[2] > k->maxWidth)
            r[2] = k->maxWidth;
        if (k->minHeight != -1 && r[3] < k->minHeight)
            r[3] = k->minHeight;
        if (k->maxHeight != -1 && r[3] > k->maxHeight)
            r[3] = k->maxHeight;
        if (r[0] == k->rect[0] && r[1] == k->rect[1] && r[2] == k->rect[2] && r[3] == k->rect[3])
            continue;
        i32 old[4] = {k->rect[0], k->rect[1], k->rect[2], k->rect[3]};
        if (!k->fullRepaintOnResize) {
            k->Resize(r[2], r[3], false);
            // For an element with a parent, the base Resize stores only width and height, so the
            // new position is written here.
            k->rect[0] = r[0];
            k->rect[1] = r[1];
            k->rect[2] = r[2];
            k->rect[3] = r[3];
            InvalidateMove(old, r);
        } else {
            k->Resize(r[2], r[3], false);
            k->Invalidate(0);
            k->rect[0] = r[0];
            k->rect[1] = r[1];
            k->rect[2] = r[2];
            k->rect[3] = r[3];
            k->Invalidate(0);
        }
        // A child that moved without changing size left the base Resize early, so this call is
        // what tells it.
        k->OnResized();
    }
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

// A transparent element passes the request to its parent, adding its own position so that r names
// the same spot there: {5, 5} in an element at {10, 20} becomes {15, 25}. False means nothing was
// painted and the caller must fill.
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
        // The fill covers the whole canvas rather than r, whose x and y are positions in this
        // element and not on the canvas.
        i32 all[4] = {0, 0, canvas->GetWidth(), canvas->GetHeight()};
        canvas->FillRect(all, bkColour, bkColour);
    }
    return true;
}

// Returning false makes PaintBackground fill with bkColour.
bool cChildElement::OnPaintBackground(cCanvas*, const i32*)
{
    return false;
}

void cChildElement::PaintContent(cCanvas*) {}
