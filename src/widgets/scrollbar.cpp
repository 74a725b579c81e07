/*
 * Draws and runs a scroll bar along either axis, with one set of code that swaps x and y by the
 * bar's direction. Free functions turn the bar's length, range and position into a layout, a thumb
 * and a part under the pointer; painting and the mouse handlers share them, so what is drawn and
 * what is hit agree. Init must come first, as it fills the picture lists that bars of one axis
 * share and from which the part lengths are measured. Afterwards the position moves through MoveTo
 * or StoreRange, which hold it within the range and can post an action.
 */
#include "scrollbar.h"

#include "gui/theme/theme.h"

#include <math.h>
#include <new>

namespace {

// Theme metric rows of the bars.
enum : u32 {
    kMetricThickness = 19,
    kMetricCompactLimit = 20,
    kMetricFullLimit = 21,
    kMetricMinThumb = 22,
};

// The extensions beside the arrow buttons are drawn this long.
const i32 kExtensionLength = 5;

// Theme images of the horizontal bar's images in the normal, hot and
// pressed state (0: the image has only a normal form); the vertical bar's
// are 29 further on.
const u32 kHorizontalImages[kBarImageCount][3] = {
    {87, 0, 0},      {88, 89, 90},    {94, 95, 96},    {97, 98, 99}, {91, 92, 93},    {100, 101, 102},
    {103, 104, 105}, {106, 107, 108}, {106, 107, 108}, {109, 0, 0},  {110, 111, 112}, {113, 114, 115},
};
// The horizontal images take up 87 to 115, 29 in a row, so the vertical ones start at 116 in the
// same order.
const u32 kVerticalOffset = 29;

// Which part state chooses an image's list (-1: always the normal one).
const i32 kImageState[kBarImageCount] = {-1, 0, 1, 1, 1, 2, 3, 2, 3, -1, 2, 3};

// Per axis (0 horizontal, 1 vertical) and state, the pictures borrowed
// from the theme, filled by the first Init of the axis.
cPictureList g_barImages[2][3];

i32 Metric(u32 row)
{
    cUXTheme* theme = cUXTheme::Current();
    return theme ? (i32)theme->GetMetric(row, 0) : 0;
}

// Without a current theme the lists stay empty, and the next Init on this axis tries again.
void FillBarImages(int axis)
{
    cUXTheme* theme = cUXTheme::Current();
    if (!theme)
        return;
    for (i32 n = 0; n < kBarImageCount; ++n)
        for (int s = 0; s < 3; ++s) {
            u32 index = kHorizontalImages[n][s];
            // An image with only a normal form leaves gaps in the hot and pressed lists; Image
            // asks for such images in the normal list alone.
            if (!index)
                continue;
            g_barImages[axis][s].SetBorrowed(n, theme->GetImage(index + (axis ? kVerticalOffset : 0)));
        }
}

// Takes 64-bit values so that a quotient too large for i32 is capped rather than cut off by the
// cast.
i32 Max(i64 a, i64 b)
{
    i64 v = a > b ? a : b;
    return v > 0x7FFFFFFF ? 0x7FFFFFFF : (i32)v;
}

// k = max(minThumb, t * t div (t + range)), with the product in 64 bits.
// A track whose length plus the range is 0 gets a thumb that fills it.
i32 ThumbLength(i32 t, u64 range, i32 minThumb)
{
    const i64 square = (i64)t * t;
    // A range above 2^62 leaves t * t (at most 2^62) below the divisor.
    if (range > ((u64)1 << 62))
        return Max(minThumb, 0);
    // The range is at most 2^62 here, so the cast and the sum fit in i64. For a track of 100 and a
    // range of 100 the thumb is 10000 / 200 = 50, half the track.
    const i64 divisor = (i64)t + (i64)range;
    // Besides an empty track with no range, a negative track can cancel the range, as -10 and 10
    // do; either would divide by zero.
    if (divisor == 0)
        return Max(minThumb, t);
    return Max(minThumb, square / divisor);
}

} // namespace

// ---- arithmetic -------------------------------------------------------------

i32 ScrollBarLayout(const sScrollMetrics& m, i32 length)
{
    // A length equal to a limit still belongs to the smaller layout.
    if (length <= m.compactLimit)
        return kBarLayoutTiny;
    return length > m.fullLimit ? kBarLayoutFull : kBarLayoutCompact;
}

// Example: a track of 200, a range of 300 and a minimum thumb of 10 give a thumb of 40000 / 500 =
// 80 and a travel of 120. The ratio is then 300 / 120 = 2.5, and position 100 puts the thumb 40
// past the track's start.
void ScrollBarGeometry(const sScrollMetrics& m, i32 length, u64 range, u64 position, sScrollGeometry& g)
{
    const i32* w = m.lengths;
    const i32 e7 = w[kBarBackExtension] ? kExtensionLength : 0;
    const i32 e8 = w[kBarForwardExtension] ? kExtensionLength : 0;
    g.trackStart = w[kBarTrackStart];
    g.buttons = w[kBarForwardButton] + e8 + w[kBarDivider] + e7 + w[kBarBackButton];
    g.track = length - g.trackStart - g.buttons;
    g.thumb = ThumbLength(g.track, range, m.minThumb);
    const bool moves = g.thumb < g.track;
    // A range of 0 yields a thumb at least as long as the track, so it takes the 1.0 branch; the
    // ratio is therefore never 0 when the position is divided by it.
    g.ratio = moves ? (double)range / (double)(g.track - g.thumb) : 1.0;
    // The thumb stays inside its travel (a thumb that cannot move stays
    // at the track's start); the sum is rounded to the nearest unit.
    const i32 travel = moves ? g.track - g.thumb : 0;
    double offset = trunc((double)position / g.ratio + 0.5);
    // Limited while still a double, because a 64-bit position could exceed what the cast to i32
    // can hold.
    if (offset > travel)
        offset = travel;
    if (offset < 0)
        offset = 0;
    g.thumbStart = g.trackStart + (i32)offset;
}

i32 ScrollBarHitTest(const sScrollMetrics& m, i32 length, u64 range, u64 position, i32 s)
{
    const i32 L = length;
    // Both short layouts are split into two halves, whatever is painted there: at length 31, 14 is
    // back and 15 is forward.
    if (L <= m.fullLimit)
        return s >= L / 2 ? kBarPartForward : kBarPartBack;
    const i32* w = m.lengths;
    const i32 e7 = w[kBarBackExtension] ? kExtensionLength : 0;
    const i32 e8 = w[kBarForwardExtension] ? kExtensionLength : 0;
    if (s < w[kBarTrackStart])
        return kBarPartNone;
    // Walks inward from the far end, lowering the bound by each part in turn, in the order
    // PaintContent places them. With length 200, buttons of 10, extensions of 5 and a divider of
    // 1, the bounds are 190, 185, 184, 179 and 169; what lies below is track or thumb.
    i32 from = L - w[kBarForwardButton];
    if (s >= from)
        return kBarPartForward;
    from -= e8;
    if (e8 && s >= from)
        return kBarPartForward;
    from -= w[kBarDivider];
    if (w[kBarDivider] && s >= from)
        return kBarPartNone;
    from -= e7;
    if (e7 && s >= from)
        return kBarPartBack;
    from -= w[kBarBackButton];
    if (w[kBarBackButton] && s >= from)
        return kBarPartBack;
    sScrollGeometry g;
    ScrollBarGeometry(m, length, range, position, g);
    if (s < g.thumbStart)
        return kBarPartTrackBefore;
    if ((i64)s < (i64)g.thumbStart + g.thumb)
        return kBarPartThumb;
    return kBarPartTrackAfter;
}

// Works from the position at the start of the drag, not the current one, so rounding does not add
// up over many moves and d = 0 gives the start again. Example: length 235 leaves a track of 200;
// with range 300 and minimum thumb 10 the ratio is 2.5, so d = 10 from 100 gives 125.
u64 ScrollBarDragPosition(const sScrollMetrics& m, i32 length, u64 range, u64 start, i32 d)
{
    const i32 t = length - kBarDragFixedLength;
    const i32 k = ThumbLength(t, range, m.minThumb);
    const double q = t > k ? (double)range / (double)(t - k) : 1.0;
    const double delta = trunc(q * d + 0.5);
    // The range may have shrunk since the drag began; without this, range - start would wrap
    // around.
    if (start > range)
        start = range;
    // Both ends are compared as doubles before any cast, so the unsigned sums below cannot pass 0
    // or the range.
    if (delta <= -(double)start)
        return 0;
    if (delta >= (double)(range - start))
        return range;
    if (delta < 0)
        return start - (u64)(-delta);
    return start + (u64)delta;
}

// ---- the bar ----------------------------------------------------------------

cScrollBar::cScrollBar(bool v)
    : position(0), range(100), lineStep(1), pageStep(10), dragAnchor(0), dragStartPosition(0), dragging(0),
      backLineArmed(0), forwardLineArmed(0), backPageArmed(0), forwardPageArmed(0), vertical(v ? 1 : 0)
{
    partState[0] = partState[1] = partState[2] = partState[3] = 0;
}

cScrollBar::~cScrollBar() {}

bool cScrollBar::DefaultDoubleBuffered()
{
    return true;
}

bool cScrollBar::DefaultTabStop()
{
    return false;
}

// The length decides the layout, the thumb and where the far-end buttons stand, so a resize can
// change the whole picture.
bool cScrollBar::DefaultFullRepaintOnResize()
{
    return true;
}

bool cScrollBar::WantsArrowKeys()
{
    return true;
}

void cScrollBar::Init()
{
    cChildElement::Init();
    partState[0] = partState[1] = partState[2] = partState[3] = 0;
    const int axis = vertical ? 1 : 0;
    // The lists are shared by the bars of an axis; a missing first image means they have not been
    // filled yet.
    if (!g_barImages[axis][0].Find(kBarTrackStart))
        FillBarImages(axis);
    const i32 thickness = Metric(kMetricThickness), minThumb = Metric(kMetricMinThumb);
    // The thickness is fixed across the bar, while along it only a minimum is set.
    if (vertical) {
        SetMinSize(thickness, minThumb);
        SetMaxSize(thickness, 0x7FFFFFFF);
    } else {
        SetMinSize(minThumb, thickness);
        SetMaxSize(0x7FFFFFFF, thickness);
    }
    // Returns to the constructor's defaults, so a range, step or position set before Init is lost.
    // The fields are written directly, and no action is posted.
    position = 0;
    range = 100;
    lineStep = 1;
    pageStep = 10;
    dragging = backLineArmed = forwardLineArmed = backPageArmed = forwardPageArmed = 0;
}

sScrollMetrics cScrollBar::GetMetrics() const
{
    sScrollMetrics m;
    m.thickness = Metric(kMetricThickness);
    m.compactLimit = Metric(kMetricCompactLimit);
    m.fullLimit = Metric(kMetricFullLimit);
    m.minThumb = Metric(kMetricMinThumb);
    // Lengths come from the normal pictures alone, so the layout does not shift when a part turns
    // hot or pressed.
    for (i32 n = 0; n < kBarImageCount; ++n) {
        cPicture* p = g_barImages[vertical ? 1 : 0][0].Find(n);
        m.lengths[n] = p ? (i32)(vertical ? p->GetHeight() : p->GetWidth()) : 0;
    }
    return m;
}

cPicture* cScrollBar::Image(i32 index) const
{
    i32 chooser = kImageState[index];
    u32 s = chooser < 0 ? 0 : partState[chooser];
    if (s > 2)
        s = 0;
    return g_barImages[vertical ? 1 : 0][s].Find(index);
}

void cScrollBar::DrawAlong(cCanvas* canvas, cPicture* p, i32 at, i32 length)
{
    // Lets PaintContent pass computed lengths unchecked: a thumb of 8 with ends of 5 and 5 leaves
    // -2 for its middle, which is simply not drawn.
    if (!p || length <= 0)
        return;
    const i32 across = GetMetrics().thickness;
    if (vertical)
        canvas->DrawPicture(0, at, p, across, length);
    else
        canvas->DrawPicture(at, 0, p, length, across);
}

void cScrollBar::SetLineStep(u32 step)
{
    if (step)
        lineStep = step;
}

void cScrollBar::SetPageStep(u32 step)
{
    if (step)
        pageStep = step;
}

bool cScrollBar::MoveTo(u64 p, bool notify, bool repaint)
{
    if (p > range)
        p = range;
    // Compared after clamping, so pushing on against an end posts nothing.
    if (p == position)
        return false;
    position = p;
    if (notify) {
        // If the allocation fails, the move still stands but is not announced.
        if (cScrollAction* a = new (std::nothrow) cScrollAction(p))
            PostAction(a);
    }
    if (repaint)
        Invalidate(0);
    return true;
}

void cScrollBar::StepBack(u32 step)
{
    // Compares before subtracting, as the position is unsigned: 3 less a step of 10 must give 0,
    // not wrap. The repaint is left to the caller; the mouse and key handlers invalidate after
    // stepping.
    MoveTo(position > step ? position - step : 0, true, false);
}

void cScrollBar::StepForward(u32 step)
{
    // Tests the room left instead of position + step, which could overflow. At 95 of 100 a step of
    // 10 ends at 100. This relies on the position never exceeding the range.
    MoveTo(range - position > step ? position + step : range, true, false);
}

void cScrollBar::StoreRange(u64 r)
{
    if (r == range)
        return;
    range = r;
    // Shrinking the range from 100 to 50 at position 80 moves the position to 50. This is posted
    // for both axes, and only after both fields hold their new values.
    if (r < position) {
        position = r;
        if (cScrollAction* a = new (std::nothrow) cScrollAction(r))
            PostAction(a);
    }
    // Needed even when the position stays, because the thumb's length depends on the range.
    Invalidate(0);
}

// Sets all four parts together, so lighting one clears the one lit before; the result tells
// callers whether a repaint is worthwhile.
bool cScrollBar::SetStates(u32 track, u32 thumb, u32 back, u32 forward)
{
    const u32 s[4] = {track, thumb, back, forward};
    bool changed = false;
    for (int i = 0; i < 4; ++i) {
        changed |= partState[i] != s[i];
        partState[i] = s[i];
    }
    return changed;
}

bool cScrollBar::AllNormal() const
{
    return !partState[0] && !partState[1] && !partState[2] && !partState[3];
}

void cScrollBar::PaintContent(cCanvas* canvas)
{
    if (!canvas)
        return;
    const sScrollMetrics m = GetMetrics();
    const i32* w = m.lengths;
    const i32 L = Length();
    const i32 layout = ScrollBarLayout(m, L);
    if (layout == kBarLayoutFull) {
        sScrollGeometry g;
        ScrollBarGeometry(m, L, range, position, g);
        const i32 e8 = w[kBarForwardExtension] ? kExtensionLength : 0;
        DrawAlong(canvas, Image(kBarTrackStart), 0, w[kBarTrackStart]);
        DrawAlong(canvas, Image(kBarForwardButton), L - w[kBarForwardButton], w[kBarForwardButton]);
        DrawAlong(canvas, Image(kBarForwardExtension), L - (w[kBarForwardButton] + kExtensionLength), kExtensionLength);
        const i32 divider = L - (w[kBarForwardButton] + e8 + w[kBarDivider]);
        DrawAlong(canvas, Image(kBarDivider), divider, w[kBarDivider]);
        DrawAlong(canvas, Image(kBarBackExtension), divider - kExtensionLength, kExtensionLength);
        DrawAlong(canvas, Image(kBarBackButton), L - g.buttons, w[kBarBackButton]);
        // The track goes under the thumb, so it must be drawn before the thumb's three pieces.
        DrawAlong(canvas, Image(kBarTrack), g.trackStart, g.track);
        const i32 u = g.thumbStart, k = g.thumb;
        DrawAlong(canvas, Image(kBarThumbStart), u, w[kBarThumbStart]);
        DrawAlong(canvas, Image(kBarThumbEnd), u + k - w[kBarThumbEnd], w[kBarThumbEnd]);
        DrawAlong(canvas, Image(kBarThumb), u + w[kBarThumbStart], k - w[kBarThumbStart] - w[kBarThumbEnd]);
        return;
    }
    const i32 back = layout == kBarLayoutCompact ? kBarBackButton : kBarSmallBack;
    const i32 forward = layout == kBarLayoutCompact ? kBarForwardButton : kBarSmallForward;
    DrawAlong(canvas, Image(back), 0, w[back]);
    DrawAlong(canvas, Image(forward), L - w[forward], w[forward]);
    const i32 r = L - w[back] - w[forward];
    // An odd remainder gives its extra unit to the forward side: 11 splits into 5 and 6.
    const i32 h = r / 2;
    DrawAlong(canvas, Image(kBarBackExtension), w[back], h);
    DrawAlong(canvas, Image(kBarForwardExtension), w[back] + h, r - h);
}

// A press only arms the part under the pointer; the step happens on release, if the pointer is
// then over the same part.
void cScrollBar::OnMouseButton(i32 x, i32 y, i32 button, bool down)
{
    if (button != 1)
        return;
    const i32 s = vertical ? y : x;
    const i32 c = vertical ? x : y;
    const sScrollMetrics m = GetMetrics();
    const i32 part = ScrollBarHitTest(m, Length(), range, position, s);
    if (down) {
        CaptureMouse(false);
        switch (part) {
        case kBarPartTrackBefore:
            SetStates(2, 0, 0, 0);
            backPageArmed = 1;
            break;
        case kBarPartTrackAfter:
            SetStates(2, 0, 0, 0);
            forwardPageArmed = 1;
            break;
        case kBarPartThumb:
            SetStates(0, 2, 0, 0);
            dragging = 1;
            // OnMouseMove measures the drag from this pair, which stays unchanged until the next
            // press on the thumb.
            dragAnchor = s;
            dragStartPosition = position;
            break;
        case kBarPartBack:
            SetStates(0, 0, 2, 0);
            backLineArmed = 1;
            break;
        case kBarPartForward:
            SetStates(0, 0, 0, 2);
            forwardLineArmed = 1;
            break;
        default:
            if (AllNormal())
                return;
            SetStates(0, 0, 0, 0);
            break;
        }
        Invalidate(0);
        return;
    }
    ReleaseMouse();
    dragging = 0;
    bool repaint = true;
    // A release beside the bar cancels the armed step.
    if (c >= 0 && c <= m.thickness) {
        switch (part) {
        case kBarPartTrackBefore:
            if (backPageArmed)
                StepBack(pageStep);
            SetStates(1, 0, 0, 0);
            break;
        case kBarPartTrackAfter:
            if (forwardPageArmed)
                StepForward(pageStep);
            SetStates(1, 0, 0, 0);
            break;
        case kBarPartThumb:
            SetStates(0, 1, 0, 0);
            break;
        case kBarPartBack:
            if (backLineArmed)
                StepBack(lineStep);
            SetStates(0, 0, 1, 0);
            break;
        case kBarPartForward:
            if (forwardLineArmed)
                StepForward(lineStep);
            SetStates(0, 0, 0, 1);
            break;
        default:
            // Must be read before SetStates clears the states it looks at.
            repaint = !AllNormal();
            SetStates(0, 0, 0, 0);
            break;
        }
    } else {
        SetStates(0, 0, 0, 0);
    }
    if (repaint)
        Invalidate(0);
    // Cleared last, since the switch above still needs to know what the press had armed.
    backLineArmed = forwardLineArmed = backPageArmed = forwardPageArmed = 0;
}

void cScrollBar::OnMouseMove(i32 x, i32 y)
{
    const i32 s = vertical ? y : x;
    const sScrollMetrics m = GetMetrics();
    // Comes before the hit test, so the thumb keeps following a pointer that has left it.
    if (dragging) {
        u64 p = ScrollBarDragPosition(m, Length(), range, dragStartPosition, s - dragAnchor);
        MoveTo(p, true, true);
        return;
    }
    switch (ScrollBarHitTest(m, Length(), range, position, s)) {
    case kBarPartTrackBefore:
    case kBarPartTrackAfter:
        // The test for 0 keeps a pressed part from dropping to hot as the pointer moves within it.
        // Moving onto another part lights that one, but the armed flag stays, so returning and
        // releasing still steps.
        if (partState[0] == 0 && SetStates(1, 0, 0, 0))
            Invalidate(0);
        break;
    case kBarPartThumb:
        if (partState[1] == 0 && SetStates(0, 1, 0, 0))
            Invalidate(0);
        break;
    case kBarPartBack:
        if (partState[2] == 0 && SetStates(0, 0, 1, 0))
            Invalidate(0);
        break;
    case kBarPartForward:
        if (partState[3] == 0 && SetStates(0, 0, 0, 1))
            Invalidate(0);
        break;
    default:
        if (SetStates(0, 0, 0, 0))
            Invalidate(0);
        break;
    }
}

void cScrollBar::OnMouseLeave()
{
    // While a press is under way the states are kept; the release settles them.
    if (dragging || backLineArmed || forwardLineArmed || backPageArmed || forwardPageArmed)
        return;
    SetStates(0, 0, 0, 0);
    Invalidate(0);
}

void cScrollBar::OnKey(u32 key, bool, bool, bool)
{
    switch (key) {
    case kKeyHome:
        // Home and End let MoveTo repaint and return at once; the stepping keys break out to the
        // shared Invalidate, since the steps do not repaint.
        MoveTo(0, true, true);
        return;
    case kKeyEnd:
        MoveTo(range, true, true);
        return;
    case kKeyLeft:
    case kKeyUp:
        StepBack(lineStep);
        break;
    case kKeyRight:
    case kKeyDown:
        StepForward(lineStep);
        break;
    case kKeyPageUp:
        StepBack(pageStep);
        break;
    case kKeyPageDown:
        StepForward(pageStep);
        break;
    default:
        return;
    }
    Invalidate(0);
}

// ---- the two axes -------------------------------------------------------------

cHScroll::cHScroll() : cScrollBar(false) {}

cHScroll::~cHScroll() {}

void cHScroll::SetRange(u64 r)
{
    // After Init the range is 100, and a call with 0 leaves it so.
    if (r)
        StoreRange(r);
}

void cHScroll::SetPos(u64 p)
{
    MoveTo(p, true, true);
}

cVScroll::cVScroll() : cScrollBar(true) {}

cVScroll::~cVScroll() {}

void cVScroll::SetRange(u64 r)
{
    // A range of 0 pulls the position to 0 and makes the thumb fill the track.
    StoreRange(r);
}

void cVScroll::SetPos(u64 p, bool notify)
{
    // Without notify the owner can place the bar and get no action back for its own change.
    MoveTo(p, notify, true);
}
