/*
 * Shows content that may be larger than the element and scrolls it with two bars along the right
 * and bottom edges. A new size or content size runs LayoutScrollBars, which decides which bars are
 * needed, places them and sets their ranges. A bar that moves sends an action, and HandleAction
 * copies its position to scrollX or scrollY and repaints; wheel, focus and the scroll methods
 * therefore only move a bar. Painting goes through PaintScrolled, which a derived class overrides,
 * and GetScrollOffset tells how far the content is shifted.
 */
#include "scrollable.h"

#include "gui/theme/theme.h"

namespace {

enum : u32 {
    kMetricThickness = 19,
    kImageCorner = 86,
    kColourCorner = 14,
    kScrollLocksBudget = 1024,
};

// Read from the current theme at each call, so the next layout follows a changed theme; without a
// theme the bars take no room.
i32 Thickness()
{
    cUXTheme* theme = cUXTheme::Current();
    return theme ? (i32)theme->GetMetric(kMetricThickness, 0) : 0;
}

// The address serves only as a key and is not followed.
u64 AddressKey(const void* p)
{
    return (u64)(uintptr_t)p;
}

} // namespace

cScrollableElement::cScrollableElement()
    : contentWidth(0), contentHeight(0), scrollX(0), scrollY(0), scrollLocks(kScrollLocksBudget)
{
}

cScrollableElement::~cScrollableElement()
{
    scrollLocks.Clear();
}

bool cScrollableElement::DefaultFullRepaintOnResize()
{
    return true;
}

// The bars are attached hidden with a size of 1 by 1. LayoutScrollBars gives them their real place
// before it shows them.
void cScrollableElement::Init()
{
    cChildElement::Init();
    AttachChild(&hScroll, 0, 0, 1, 1, 1);
    AttachChild(&vScroll, 0, 0, 1, 1, 1);
    hScroll.Hide(true);
    vScroll.Hide(true);
    contentWidth = contentHeight = 0;
    scrollX = scrollY = 0;
}

// Empty on purpose: an element that only holds children has nothing of its own to paint.
void cScrollableElement::PaintScrolled(cCanvas*) {}

// 0 for a hidden bar, so callers can subtract the result without asking whether the bar shows.
i32 cScrollableElement::GetHScrollHeight() const
{
    return hScroll.IsVisible() ? hScroll.GetHeight() : 0;
}

i32 cScrollableElement::GetVScrollWidth() const
{
    return vScroll.IsVisible() ? vScroll.GetWidth() : 0;
}

// The larger of view and content on each axis. With an element of 300 by 200, content of 500 by
// 100 and only a horizontal bar of 17, the answer is 500 by 183.
bool cScrollableElement::GetClientSize(i32 size[2])
{
    if (!size)
        return false;
    i32 w = rect[2] - GetVScrollWidth();
    i32 h = rect[3] - GetHScrollHeight();
    size[0] = w > contentWidth ? w : contentWidth;
    size[1] = h > contentHeight ? h : contentHeight;
    return true;
}

// Negative because content moves against the scroll direction: scrollX 40 shifts it 40 to the
// left.
bool cScrollableElement::GetScrollOffset(i32 offset[2])
{
    if (!offset)
        return false;
    offset[0] = -scrollX;
    offset[1] = -scrollY;
    return true;
}

bool cScrollableElement::GetLocalRect(i32 r[4])
{
    if (!r)
        return false;
    r[0] = 0;
    r[1] = 0;
    r[2] = rect[2] - GetVScrollWidth();
    r[3] = rect[3] - GetHScrollHeight();
    return true;
}

// When both bars show, the square where they meet belongs to neither. It is cut out of the clip
// while the content is painted, so that nothing spills into it, and then filled here.
void cScrollableElement::PaintContent(cCanvas* canvas)
{
    if (!canvas)
        return;
    if (!hScroll.IsVisible() || !vScroll.IsVisible()) {
        PaintScrolled(canvas);
        return;
    }
    const i32 m = Thickness(), b = borderWidth;
    // For a 300 by 200 element with bars of 17 and a border of 1 the corner is at 282, 182 and
    // measures 17 by 17.
    const i32 corner[4] = {rect[2] - m - b, rect[3] - m - b, m, m};
    canvas->ExcludeClipRect(corner);
    canvas->ApplyClip();
    PaintScrolled(canvas);
    // The corner has to be let back into the clip before it is drawn, or the drawing below would
    // be cut away.
    canvas->IncludeClipRect(corner);
    canvas->ApplyClip();
    cUXTheme* theme = cUXTheme::Current();
    if (cPicture* p = theme ? theme->GetImage(kImageCorner) : 0) {
        canvas->DrawPicture(corner[0], corner[1], p, m, m);
        return;
    }
    // Without a picture the corner gets one flat colour: that of a theme image of a single pixel,
    // with its top byte removed, else the theme's colour, or white when there is no theme.
    u32 size[2] = {0, 0};
    const u32* px = theme ? theme->GetImagePixels(kImageCorner, size) : 0;
    u32 colour = theme ? theme->GetColour(kColourCorner) : 0xFFFFFF;
    if (px && size[0] == 1 && size[1] == 1)
        colour = *px & 0xFFFFFF;
    canvas->FillRect(corner, colour, colour);
}

void cScrollableElement::OnResized()
{
    cChildElement::OnResized();
    LayoutScrollBars();
}

// With ctrl the wheel moves the horizontal bar. It answers true even when that bar is hidden or
// count is not positive.
bool cScrollableElement::OnMouseWheel(i32, i32, bool up, bool ctrl, i32 count)
{
    cScrollBar* bar = ctrl ? static_cast<cScrollBar*>(&hScroll) : static_cast<cScrollBar*>(&vScroll);
    if (!bar->IsVisible() || count <= 0)
        return true;
    // Widened before multiplying, so a large step times count does not overflow. The new position
    // stops at the ends instead of wrapping: position 30 less a step of 48 gives 0.
    const u64 step = (u64)bar->GetLineStep() * (u64)count;
    const u64 old = bar->GetPos();
    u64 next;
    if (up)
        next = old > step ? old - step : 0;
    else
        next = ~(u64)0 - old > step ? old + step : ~(u64)0;
    if (ctrl)
        hScroll.SetPos(next);
    else
        vScroll.SetPos(next, true);
    return true;
}

bool cScrollableElement::HandleAction(cChildElement* sender, cChildAction* action)
{
    if (!action)
        return false;
    if (action->code == kActionScrollPos && (sender == &hScroll || sender == &vScroll)) {
        cScrollBar* bar = static_cast<cScrollBar*>(sender);
        u64 p = static_cast<cScrollBar::cScrollAction*>(action)->position;
        // A position past the range is dropped, such as one sent before the content shrank. The
        // range is set from i32 sizes, so an accepted position fits the field.
        if (p <= bar->GetRange()) {
            i32& field = sender == &hScroll ? scrollX : scrollY;
            if ((u64)(i64)field != p) {
                field = (i32)p;
                Invalidate(0);
            }
        }
        return true;
    }
    if (action->code == kActionFocus && IsAncestorOf(sender)) {
        // A notice that arrives after the focus moved on scrolls nothing:
        // it would take the view away from where the focus is now.
        if (sender->HasFocus())
            ScrollChildIntoView(sender);
        // The notice is answered false even after scrolling, so it does not count as used up here.
        return false;
    }
    return cChildElement::HandleAction(sender, action);
}

// Negative and unchanged widths are ignored. The resize to the same size follows even when no bar
// changed, because GetClientSize may now give another answer.
void cScrollableElement::SetContentWidth(i32 w)
{
    if (w < 0 || w == contentWidth)
        return;
    contentWidth = w;
    LayoutScrollBars();
    Resize(rect[2], rect[3], true);
}

void cScrollableElement::SetContentHeight(i32 h)
{
    if (h < 0 || h == contentHeight)
        return;
    contentHeight = h;
    LayoutScrollBars();
    Resize(rect[2], rect[3], true);
}

// A step of 0 leaves that bar as it is, so one axis can be set alone.
void cScrollableElement::SetScrollSteps(u32 h, u32 v)
{
    if (h && h != hScroll.GetLineStep()) {
        hScroll.SetLineStep(h);
        hScroll.Invalidate(0);
    }
    if (v && v != vScroll.GetLineStep()) {
        vScroll.SetLineStep(v);
        vScroll.Invalidate(0);
    }
}

// These values last only until the next layout that finds the bar visible, which sets the page to
// the size of the view.
void cScrollableElement::SetPageSizes(u32 h, u32 v)
{
    hScroll.SetPageStep(h);
    vScroll.SetPageStep(v);
}

bool cScrollableElement::ScrollRectIntoView(const i32 r[4], bool noHorizontal, bool noVertical)
{
    if (!r)
        return false;
    i32 v[4] = {0, 0, rect[2], rect[3]};
    GetLocalRect(v);
    v[2] -= GetVScrollWidth();
    v[3] -= GetHScrollHeight();
    if (v[2] < 0)
        v[2] = 0;
    if (v[3] < 0)
        v[3] = 0;
    const i32 b = borderWidth;
    // r is in content coordinates; taking off the scroll position gives where it appears in the
    // view now.
    const i32 top = r[1] - scrollY + b, bottom = r[1] - scrollY + r[3] - b;
    const i32 left = r[0] - scrollX + b, right = r[0] - scrollX + r[2] - b;
    i32 dy = 0, dx = 0;
    // Scrolls down just far enough to show the bottom, but not so far that the top leaves the
    // view. With v[3] at 100, a top of 150 and a bottom of 170 give 70; a top of 50 and a bottom
    // of 250 give 50 and not 150.
    if (bottom > v[3] && top >= 1)
        dy = bottom - v[3] < top ? bottom - v[3] : top;
    // A top above the view gives a negative move that brings it to the upper edge. The horizontal
    // axis below works the same way.
    if (top < v[1])
        dy = top - v[1];
    if (right > v[2] && left >= 1)
        dx = right - v[2] < left ? right - v[2] : left;
    if (left < v[0])
        dx = left - v[0];
    // The moves are from the position the view shows (scrollX, scrollY),
    // which a bar moved by an action not yet handled is ahead of.
    bool changed = false;
    if (dy && vScroll.IsVisible() && !noVertical) {
        i32 old = (i32)vScroll.GetPos();
        i32 next = scrollY + dy < 0 ? 0 : scrollY + dy;
        vScroll.SetPos((u64)next, true);
        // Compared with the bar's own position, so the answer is true only if the bar was asked to
        // go somewhere new.
        changed |= next != old;
    }
    if (dx && hScroll.IsVisible() && !noHorizontal) {
        i32 old = (i32)hScroll.GetPos();
        i32 next = scrollX + dx < 0 ? 0 : scrollX + dx;
        hScroll.SetPos((u64)next);
        changed |= next != old;
    }
    return changed;
}

// Fails when the element's rectangle cannot be found. A lock is looked up for this very element,
// so one set on its parent does not count.
bool cScrollableElement::ScrollChildIntoView(cChildElement* descendant)
{
    i32 r[4];
    if (!GetDescendantRect(descendant, r))
        return false;
    bool noH = false, noV = false;
    if (const sScrollLock* lock = scrollLocks.Find(AddressKey(descendant))) {
        noH = lock->noHorizontal != 0;
        noV = lock->noVertical != 0;
    }
    return ScrollRectIntoView(r, noH, noV);
}

void cScrollableElement::SetChildScrollLock(cChildElement* child, bool noHorizontal, bool noVertical)
{
    if (!child)
        return;
    // To lift a lock, call again with both flags false: the entry stays, but it no longer holds
    // anything back.
    if (sScrollLock* lock = scrollLocks.FindOrInsert(AddressKey(child))) {
        lock->noHorizontal = noHorizontal ? 1 : 0;
        lock->noVertical = noVertical ? 1 : 0;
    }
}

void cScrollableElement::ScrollToLeft()
{
    if (hScroll.IsVisible())
        hScroll.SetPos(0);
}

// The range is the content size less the view, so the position at the end of the range shows the
// last column at the edge.
void cScrollableElement::ScrollToRight()
{
    if (hScroll.IsVisible())
        hScroll.SetPos(hScroll.GetRange());
}

void cScrollableElement::ScrollToTop()
{
    if (vScroll.IsVisible())
        vScroll.SetPos(0, true);
}

void cScrollableElement::ScrollToBottom()
{
    if (vScroll.IsVisible())
        vScroll.SetPos(vScroll.GetRange(), true);
}

// The bars keep to the far edges through negative anchors; both are
// pinned, so they do not scroll with the content.
void cScrollableElement::PlaceHScroll(bool roomForVertical)
{
    const i32 m = Thickness(), b = borderWidth;
    // AddChild on an attached bar gives it a new place. With a thickness of 17 and a border of 1
    // the width is -20 beside a vertical bar and -3 without one; the 17 between them is the
    // corner.
    AddChild(&hScroll, b, -m - 1 - b, roomForVertical ? -m - 1 - 2 * b : -2 * b - 1, m);
}

void cScrollableElement::PlaceVScroll(bool roomForHorizontal)
{
    const i32 m = Thickness(), b = borderWidth;
    // The same as for the horizontal bar with the axes swapped.
    AddChild(&vScroll, -m - 1 - b, b, m, roomForHorizontal ? -m - 1 - 2 * b : -2 * b - 1);
}

// Decides the bars from the element and content sizes. Each bar takes room from the other axis, so
// one bar can make the second necessary. Bars are placed before they are shown, and a newly shown
// bar starts at 0.
void cScrollableElement::LayoutScrollBars()
{
    const i32 W = rect[2], H = rect[3], CW = contentWidth, CH = contentHeight;
    const i32 m = Thickness();
    const bool hWas = hScroll.IsVisible(), vWas = vScroll.IsVisible();
    bool relayout = false, repaint = false;
    // Everything fits without bars, so both are hidden and the view goes back to the start.
    if (W >= CW && H >= CH) {
        repaint = scrollX != 0 || scrollY != 0;
        scrollX = scrollY = 0;
        if (hScroll.IsVisible()) {
            hScroll.SetPos(0);
            hScroll.Hide(false);
            relayout = repaint = true;
        }
        if (vScroll.IsVisible()) {
            vScroll.SetPos(0, true);
            vScroll.Hide(false);
            repaint = true;
        }
    } else {
        bool vertical = true;
        if (W < CW) {
            // The horizontal bar takes m rows. With a view of 300 by 200, bars of 17 and content
            // of 400 by 190, the height alone would fit, but 183 rows do not hold 190, so both
            // bars show.
            if (H - m < CH) {
                if (!hScroll.IsVisible()) {
                    PlaceHScroll(true);
                    hScroll.Show(false);
                    hScroll.SetPos(0);
                    relayout = repaint = true;
                } else if (!vScroll.IsVisible()) {
                    PlaceHScroll(true);
                    repaint = true;
                }
                PlaceVScroll(true);
                if (!vScroll.IsVisible()) {
                    vScroll.Show(false);
                    vScroll.SetPos(0, true);
                    relayout = repaint = true;
                }
            } else {
                // The height still fits under the horizontal bar, so that bar takes the full width
                // and the vertical one goes.
                if (!hScroll.IsVisible()) {
                    PlaceHScroll(false);
                    hScroll.Show(false);
                    hScroll.SetPos(0);
                    relayout = true;
                } else if (vScroll.IsVisible()) {
                    PlaceHScroll(false);
                }
                if (vScroll.IsVisible())
                    relayout = true;
                vScroll.Hide(false);
                vScroll.SetPos(0, true);
                repaint = true;
            }
            // When the content is too high even without a horizontal bar, the block below runs too
            // and settles the vertical bar. If the width fits, the flag stays true, since the
            // height must then be what does not fit.
            vertical = H < CH;
        }
        if (vertical) {
            // The same test for the other axis: the vertical bar takes m columns, which may make
            // the horizontal bar necessary.
            if (W - m < CW) {
                if (!vScroll.IsVisible()) {
                    PlaceVScroll(true);
                    vScroll.Show(false);
                    vScroll.SetPos(0, true);
                    relayout = repaint = true;
                } else if (!hScroll.IsVisible()) {
                    PlaceVScroll(true);
                    repaint = true;
                }
                PlaceHScroll(true);
                if (!hScroll.IsVisible()) {
                    hScroll.Show(false);
                    hScroll.SetPos(0);
                    relayout = repaint = true;
                }
            } else {
                // Only the vertical bar is needed, so it takes the full height and the horizontal
                // one goes.
                if (!vScroll.IsVisible()) {
                    PlaceVScroll(false);
                    vScroll.Show(false);
                    vScroll.SetPos(0, true);
                    relayout = true;
                } else if (hScroll.IsVisible()) {
                    PlaceVScroll(false);
                }
                if (hScroll.IsVisible())
                    relayout = true;
                hScroll.Hide(false);
                hScroll.SetPos(0);
                repaint = true;
            }
        }
        // A visible bar's range is what the content exceeds its view by,
        // its page the view.
        if (hScroll.IsVisible()) {
            // Worked out only now, when it is settled whether the other bar shows. With W 300, a
            // vertical bar of 17 and content of 400, the view is 283 and the range 117, and 117 +
            // 283 reaches the content's end.
            const i32 vw = W - GetVScrollWidth();
            if ((i64)CW - vw > 0)
                hScroll.SetRange((u64)((i64)CW - vw));
            if (vw > 0)
                hScroll.SetPageStep((u32)vw);
        }
        if (vScroll.IsVisible()) {
            const i32 vh = H - GetHScrollHeight();
            if ((i64)CH - vh > 0)
                vScroll.SetRange((u64)((i64)CH - vh));
            if (vh > 0)
                vScroll.SetPageStep((u32)vh);
        }
    }
    // Resizing to the same size is needed because a bar that came or went changes the room left
    // for the content, though the element's own size did not change.
    if (relayout || hWas != hScroll.IsVisible() || vWas != vScroll.IsVisible())
        Resize(W, H, true);
    if (repaint)
        Invalidate(0);
}
