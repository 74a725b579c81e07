/*
 * Lines up panes along one axis with bars between them that the user can drag. The tree panes
 * holds the elements by key, in layout order, and shares a number per key: a fraction in
 * proportional mode, pixels in fixed mode. Insertions, length changes and drags write a share and
 * call Relayout, which turns shares into positions; painting and hit testing then read the
 * elements' real sizes. In fixed mode the splitter takes the length its panes need and posts a
 * request with it. The header is a fixed-mode splitter whose panes are buttons, listed again in
 * columns by id.
 */
#include "splitter.h"

#include "gui/theme/theme.h"

#include <math.h>

namespace {

u32 ThemeColour(u32 index)
{
    cUXTheme* theme = cUXTheme::Current();
    return theme ? theme->GetColour(index) : 0;
}

const u32 kHeaderHeightMetric = 23;
const i32 kButtonStyleFlat = 3;

// A length from a stored or scaled value, cut to the i32 range. Shares
// are fractions whose products miss whole pixels by rounding errors that
// differ between FPUs (x87 keeps more digits): a millionth of a pixel is
// added before truncating, so that 3 : 1 of 400 is 300 and 100 everywhere.
i64 TruncLength(double v)
{
    v += 1e-6;
    // Written this way round so that a NaN, which fails the comparison, gives 0 like a negative
    // length; the cut below keeps the cast within range.
    if (!(v > 0))
        return 0;
    return v >= 2147483647.0 ? 0x7FFFFFFF : (i64)v;
}

} // namespace

cPaneSplitter::cPaneSplitter(bool v, bool all, bool mins)
    : panes(kSplitterTreeBudget), shares(kSplitterTreeBudget), fixedMode(0), dragPos(-1), dragKey(0), dragStart(0),
      dragEnd(0), total(0), locked(0), filler(0), sideColour(0), middleColour(0), barTopMargin(0), barBottomMargin(0),
      barWidth(3), vertical(v ? 1 : 0), allPanes(all ? 1 : 0), minimums(mins ? 1 : 0)
{
}

bool cPaneSplitter::DefaultFocusable()
{
    return true;
}

void cPaneSplitter::Init()
{
    cChildElement::Init();
    dragPos = -1;
    fixedMode = 0;
    total = 0;
    locked = 0;
    filler = 0;
    sideColour = ThemeColour(42);
    middleColour = ThemeColour(43);
    barTopMargin = barBottomMargin = 0;
    barWidth = 3;
}

void cPaneSplitter::OnResized()
{
    cChildElement::OnResized();
    Relayout(0);
}

cChildElement* cPaneSplitter::GetPane(i32 key) const
{
    cChildElement* const* p = panes.Find(key);
    return p ? *p : 0;
}

bool cPaneSplitter::GetStoredValue(i32 key, double* value) const
{
    const double* v = shares.Find(key);
    if (!v)
        return false;
    *value = *v;
    return true;
}

bool cPaneSplitter::InsertPane(i32 key, cChildElement* element, i32 length)
{
    if (!element || key < 0)
        return false;
    cChildElement** slot = panes.Find(key);
    // A key in use takes the new element: a different old one leaves the children, and the pane
    // keeps its place in the order.
    if (slot) {
        if (*slot && *slot != element)
            RemoveChild(*slot);
    } else {
        slot = panes.FindOrInsert(key);
        if (!slot)
            return false;
    }
    *slot = element;
    bool ok = vertical ? AttachChild(element, 0, 0, rect[2], length, 0) : AttachChild(element, 0, 0, length, 1, 0);
    if (double* share = shares.FindOrInsert(key)) {
        if (fixedMode) {
            *share = length;
        } else if (vertical) {
            // A splitter without a height yet divides by 100, as the
            // horizontal one does at least.
            const i32 d = rect[3] > 0 ? rect[3] : 100;
            *share = (double)length / d;
        } else {
            const i32 d = rect[2] > 100 ? rect[2] : 100;
            *share = (double)(length > d ? d - 1 : length) / d;
        }
    }
    Relayout(0);
    PostCode(kSplitterActionSizes);
    return ok;
}

bool cPaneSplitter::SetPaneLength(i32 key, i32 length)
{
    double* share = key >= 0 ? shares.Find(key) : 0;
    if (length < 0 || !GetPane(key) || !share)
        return false;
    if (fixedMode) {
        if (*share != (double)length) {
            *share = length;
            Relayout(key);
        }
        return true;
    }
    const i32 along = Length();
    const double v = (double)length / (along > 100 ? along : 100);
    if (v != *share || isnan(v) || isnan(*share)) {
        *share = v;
        // A changed share alters the sum that Relayout divides by, so the other panes move as
        // well.
        Relayout(0);
    }
    return true;
}

i32 cPaneSplitter::GetPaneShareLength(i32 key) const
{
    double v;
    if (!GetPane(key) || !GetStoredValue(key, &v))
        return 0;
    return (i32)TruncLength((double)Length() * v);
}

void cPaneSplitter::SetProportional(bool on)
{
    // The stored shares are not converted. A fraction such as 0.25 would be read as 0 pixels in
    // fixed mode, so the mode is to be chosen before panes are inserted.
    fixedMode = on ? 0 : 1;
    Relayout(0);
}

void cPaneSplitter::SetTotal(i32 length, cChildElement* fillerElement)
{
    total = length;
    if (fillerElement || filler) {
        filler = fillerElement;
        Relayout(0);
    }
}

void cPaneSplitter::SetLocked(bool on)
{
    locked = on ? 1 : 0;
    if (on) {
        ReleaseMouse();
        dragPos = -1;
        cursorKind = 0;
    } else {
        cursorKind = DefaultCursor();
    }
}

void cPaneSplitter::PostResizeRequest(i32 length)
{
    if (cResizeRequestAction* a = new (std::nothrow) cResizeRequestAction(length))
        PostAction(a);
}

void cPaneSplitter::Place(cChildElement* e, i32 at, i32 length, i32 across)
{
    if (vertical)
        e->SetPosition(0, at, across, length);
    else
        e->SetPosition(at, 0, length, across);
}

void cPaneSplitter::TakeLength(i32 length)
{
    if (vertical)
        SetPosition(rect[0], rect[1], rect[2], length);
    else
        SetPosition(rect[0], rect[1], length, rect[3]);
}

// Places the panes from fromKey on; those with smaller keys are added up but not moved.
// Proportional mode scales the shares to fit the length, fixed mode takes them as they are and
// changes the splitter's own length. A null pane or one that Counts refuses takes neither room nor
// a bar.
void cPaneSplitter::Relayout(i32 fromKey)
{
    i32 W = Length();
    const i32 H = Across();
    const i32 bw = barWidth;
    if (W == 0)
        return;
    // Minimum widths add up, while for the height the tallest pane decides. If the splitter is
    // narrower than the sum, the panes are laid out as if it had that width: minimums of 200 and
    // 150 in 300 use 350.
    if (minimums) {
        i64 sum = 0;
        i32 tallest = 0;
        for (tPanes::Node* n = panes.First(); n; n = tPanes::Next(n)) {
            if (!n->value || !Counts(n->value))
                continue;
            sum += n->value->GetMinWidth();
            if (n->value->GetMinHeight() > tallest)
                tallest = n->value->GetMinHeight();
        }
        if (sum > 0x7FFFFFFF)
            sum = 0x7FFFFFFF;
        if (sum != 0 || tallest != 0) {
            SetMinSize((i32)sum, tallest);
            if (W < sum)
                W = (i32)sum;
        }
    }
    i64 x = 0;
    i32 n = 0;
    for (tPanes::Node* p = panes.First(); p && p->key < fromKey; p = tPanes::Next(p)) {
        if (!p->value || !Counts(p->value))
            continue;
        double v;
        x += (GetStoredValue(p->key, &v) ? TruncLength(v) : Along(p->value)) + bw;
        ++n;
    }
    if (!fixedMode) {
        const i64 A = W - x - (i64)bw * n;
        if (W <= x || A <= 0)
            return;
        double S = 0;
        for (tPanes::Node* p = panes.Ceiling(fromKey); p; p = tPanes::Next(p)) {
            if (!p->value || !Counts(p->value))
                continue;
            double v;
            S += GetStoredValue(p->key, &v) ? v : (double)Along(p->value) / (double)A;
            ++n;
        }
        if (S == 0 || isnan(S))
            return;
        // Shares need not add up to 1, as they are divided by their sum. A length of 403 with a
        // bar of 3 leaves 400 for two panes; shares of 3 and 1 give a scale of 100, so 300 and 100
        // pixels.
        const double scale = (double)(W - (i64)bw * (n > 0 ? n - 1 : 0)) * (1.0 / S);
        if (scale == 0 || isnan(scale))
            return;
        for (tPanes::Node* p = panes.Ceiling(fromKey); p; p = tPanes::Next(p)) {
            if (!p->value || !Counts(p->value))
                continue;
            double* share = shares.Find(p->key);
            const double f = share ? *share : (double)Along(p->value) / W;
            i32 w = (i32)TruncLength(f * scale);
            if (minimums && w < MinAlong(p->value)) {
                w = MinAlong(p->value);
                // The share is raised along with the pane, so that the next layout starts from the
                // minimum: at a scale of 400 a share of 0.1 is 40 pixels, and a minimum of 60
                // makes it 0.15.
                if (share)
                    *share = w / scale;
            }
            Place(p->value, (i32)x, w, H);
            x += (i64)w + bw;
        }
        Invalidate(0);
        return;
    }
    for (tPanes::Node* p = panes.Ceiling(fromKey); p; p = tPanes::Next(p)) {
        if (!p->value || !Counts(p->value))
            continue;
        double v;
        i64 w = GetStoredValue(p->key, &v) ? TruncLength(v) : Along(p->value);
        if (minimums && w < MinAlong(p->value))
            w = MinAlong(p->value);
        Place(p->value, (i32)x, (i32)w, H);
        x += w + bw;
    }
    // In fixed mode a bar follows the last pane too: panes of 100 and 50 with bars of 3 end at
    // 156.
    const i32 E = x > 0x7FFFFFFF ? 0x7FFFFFFF : (i32)x;
    if (E != W && E != 0) {
        // With a total of 400 and an end at 156 the filler gets the remaining 244, and the
        // splitter is as long as the total.
        if (E < total && filler) {
            Place(filler, E, total - E, H);
            if (W != total) {
                TakeLength(total);
                PostResizeRequest(total);
            }
        } else {
            if (filler) {
                if (vertical)
                    filler->SetPosition(0, H, 0, 0);
                else
                    filler->SetPosition(W, 0, 0, 0);
            }
            TakeLength(E);
            PostResizeRequest(E);
        }
    } else if (E < total && filler) {
        // The request names the length the splitter takes, as above.
        if (W < total) {
            TakeLength(total);
            PostResizeRequest(total);
            W = total;
        }
        Place(filler, E, W - E, H);
    }
    Invalidate(0);
}

void cPaneSplitter::DrawBar(cCanvas* canvas, i32 at)
{
    const i32 H = Across();
    if (vertical) {
        const u32 lines[3] = {sideColour, middleColour, sideColour};
        // One pixel each, which fits the bar width of 3 from Init; barWidth is not read here.
        for (i32 k = 0; k < 3; ++k) {
            canvas->SetPen(lines[k], 1);
            i32 a[2] = {0, at + k}, b[2] = {rect[2] - 1, at + k};
            canvas->DrawLine(a, b);
        }
        return;
    }
    const i32 bw = barWidth;
    // One pixel is for the middle line and the sides share the rest, the second taking the odd
    // one: a width of 6 gives 2, 1 and 3.
    const i32 h1 = (bw - 1) / 2;
    const i32 h2 = bw - 1 - h1;
    // The two side parts over the whole height.
    const i32 parts[2][2] = {{at, h1}, {at + h1 + 1, h2}};
    for (const auto& part : parts) {
        if (part[1] <= 0)
            continue;
        if (part[1] == 1) {
            canvas->SetPen(sideColour, 1);
            i32 a[2] = {part[0], 0}, b[2] = {part[0], H - 1};
            canvas->DrawLine(a, b);
        } else {
            i32 r[4] = {part[0], 0, part[1], H};
            canvas->FillRect(r, sideColour, sideColour);
        }
    }
    const i32 mid = at + h1;
    if (H <= barTopMargin + barBottomMargin) {
        canvas->SetPen(sideColour, 1);
        i32 a[2] = {mid, 0}, b[2] = {mid, H - 1};
        canvas->DrawLine(a, b);
        return;
    }
    // For a height of 20 and margins of 2 and 3 the side colour covers 0 to 1 and 17 to 19, the
    // middle colour 2 to 16.
    if (barTopMargin > 0) {
        canvas->SetPen(sideColour, 1);
        i32 a[2] = {mid, 0}, b[2] = {mid, barTopMargin - 1};
        canvas->DrawLine(a, b);
    }
    canvas->SetPen(middleColour, 1);
    i32 a[2] = {mid, barTopMargin}, b[2] = {mid, H - 1 - barBottomMargin};
    canvas->DrawLine(a, b);
    if (barBottomMargin > 0) {
        canvas->SetPen(sideColour, 1);
        i32 c[2] = {mid, H - barBottomMargin}, d[2] = {mid, H - 1};
        canvas->DrawLine(c, d);
    }
}

void cPaneSplitter::PaintContent(cCanvas* canvas)
{
    if (!canvas)
        return;
    const i32 W = Length();
    i64 x = 0;
    for (tPanes::Node* p = panes.First(); p; p = tPanes::Next(p)) {
        if (!p->value || !Counts(p->value))
            continue;
        // Takes the sizes the panes have now, not their shares, so the bars match what Relayout
        // placed.
        x += Along(p->value);
        if (x >= 0 && x < W)
            DrawBar(canvas, (i32)x);
        x += barWidth;
    }
}

void cPaneSplitter::OnMouseButton(i32 px, i32 py, i32 button, bool down)
{
    if (button != 1 || locked)
        return;
    const i32 at = vertical ? py : px;
    if (!down) {
        ReleaseMouse();
        dragPos = -1;
        return;
    }
    CaptureMouse(false);
    dragPos = at;
    i64 a = 0;
    tPanes::Node* found = 0;
    i64 r = 0;
    for (tPanes::Node* p = panes.First(); p; p = tPanes::Next(p)) {
        if (!p->value || !Counts(p->value))
            continue;
        r = a + Along(p->value);
        // The pixel right after the bar still grabs it: after a pane of 100 a bar of 3 covers 100
        // to 102, and 103 counts too.
        if (r <= at && at <= r + barWidth) {
            found = p;
            break;
        }
        a = r + barWidth;
    }
    tPanes::Node* next = found ? tPanes::Next(found) : 0;
    // The last pane has no neighbour to trade length with, so its bar can be dragged in fixed mode
    // alone.
    if (!found || (!next && !fixedMode)) {
        dragPos = -1;
        return;
    }
    dragKey = found->key;
    dragStart = (i32)(r - Along(found->value));
    // The bar is left out of dragEnd, so that the span is the two panes' combined length: 100 and
    // 50 from 0 end at 150, not 153.
    dragEnd = (i32)(r + (next && next->value ? Along(next->value) : 0));
}

void cPaneSplitter::OnMouseMove(i32 px, i32 py)
{
    if (dragPos < 0 || locked)
        return;
    i64 at = vertical ? py : px;
    // Looked up again at each move, since the pane may have been removed during the drag.
    tPanes::Node* p = panes.FindNode(dragKey);
    if (!p || !p->value)
        return;
    if (fixedMode) {
        double* share = shares.Find(dragKey);
        // The new length runs from the pane's start to the pointer and does not go below 0; a
        // minimum is applied by Relayout.
        const double w = (double)((at > dragStart ? at : dragStart) - dragStart);
        if (share && *share != w) {
            *share = w;
            Relayout(dragKey);
            PostCode(kSplitterActionSizes);
        }
        return;
    }
    tPanes::Node* n = tPanes::Next(p);
    const i64 span = (i64)dragEnd - dragStart;
    double* fp = shares.Find(dragKey);
    double* fn = n ? shares.Find(n->key) : 0;
    if (span == 0 || !n || !n->value || !fp || !fn)
        return;
    // The position is held back so that both panes keep their minimum; if the span is too short
    // for both, the later test decides in favour of the second pane.
    if (at < (i64)dragStart + MinAlong(p->value))
        at = (i64)dragStart + MinAlong(p->value);
    if (at > (i64)dragEnd - MinAlong(n->value))
        at = (i64)dragEnd - MinAlong(n->value);
    // The two shares trade within their sum, so the scale and the other panes stay put. With
    // shares of 0.5 and 0.25 over a span of 150, a pointer 60 from the start gives 60 * 0.75 / 150
    // = 0.3, leaving 0.45.
    const double sum = *fp + *fn;
    const double np = (double)(at - dragStart) * sum / (double)span;
    if (np != *fp) {
        *fp = np;
        *fn = sum - np;
        Relayout(0);
        PostCode(kSplitterActionSizes);
    }
}

// ---- horizontal ------------------------------------------------------------

cSplitterChild::cSplitterChild() : cPaneSplitter(false, false, true) {}

u32 cSplitterChild::DefaultCursor()
{
    return 4;
}

void cSplitterChild::SetBarWidth(i32 width)
{
    // Below 3 at least one of the side parts would have no pixel.
    if (width < 3)
        width = 3;
    if (width != barWidth) {
        barWidth = width;
        Relayout(0);
    }
}

void cSplitterChild::SetColours(u32 middle, u32 side)
{
    if (middle == middleColour && side == sideColour)
        return;
    middleColour = middle;
    sideColour = side;
    Invalidate(0);
}

void cSplitterChild::SetBarMargins(i32 top, i32 bottom)
{
    if (top < 0)
        top = 0;
    if (bottom < 0)
        bottom = 0;
    if (top == barTopMargin && bottom == barBottomMargin)
        return;
    barTopMargin = top;
    barBottomMargin = bottom;
    Invalidate(0);
}

// ---- vertical --------------------------------------------------------------

cVSplitterChild::cVSplitterChild() : cPaneSplitter(true, true, false) {}

u32 cVSplitterChild::DefaultCursor()
{
    return 5;
}

// ---- column header ---------------------------------------------------------

cHeaderChild::cHeaderChild() : columns(kSplitterTreeBudget) {}

cHeaderChild::~cHeaderChild()
{
    // The column buttons go before the splitter part that lists them.
    for (tColumns::Node* n = columns.First(); n; n = tColumns::Next(n))
        if (n->value)
            RemoveChild(n->value);
    // Both trees hold pointers to the removed buttons, so they are emptied before the base
    // destructor runs.
    panes.Clear();
    columns.Clear();
    RemoveChild(&fillerButton);
}

void cHeaderChild::Init()
{
    cSplitterChild::Init();
    cUXTheme* theme = cUXTheme::Current();
    const i32 h = theme ? (i32)theme->GetMetric(kHeaderHeightMetric, 0) : 18;
    SetMinSize(1, h);
    SetMaxSize(0x7FFFFFFF, h);
    // Must come after the base Init, which turns fixed mode off, and before the first column,
    // whose share is stored in pixels.
    fixedMode = 1;
    // The filler is a child but not a pane, so it has no share and no bar.
    AttachChild(&fillerButton, rect[2], 0, 1, 1, 0);
    fillerButton.SetButtonStyle(kButtonStyleFlat, false);
    fillerButton.Disable(false);
}

cButtonChild* cHeaderChild::GetColumn(i32 id) const
{
    cButtonChild* const* b = columns.Find(id);
    return b ? *b : 0;
}

bool cHeaderChild::AddColumn(i32 id, const char* title, i32 width, i32 alignment)
{
    cButtonChild* button = GetColumn(id);
    if (!button) {
        cButtonChild** slot = columns.FindOrInsert(id);
        if (!slot)
            return false;
        *slot = new (std::nothrow) cButtonChild;
        // On failure both trees lose the id again, so that no null or half-attached button stays
        // listed. A negative id ends up here, as InsertPane refuses it.
        if (!*slot || !InsertPane(id, *slot, width)) {
            if (*slot)
                RemoveChild(*slot);
            panes.RemoveKey(id);
            columns.RemoveKey(id);
            return false;
        }
        button = *slot;
        button->SetButtonStyle(kButtonStyleFlat, false);
        button->SetFocusable(false);
    }
    if (title)
        button->SetCaption(title);
    if (button->captionAlignment != alignment)
        button->SetCaptionAlignment(alignment, true);
    SetPaneWidth(id, width);
    return true;
}

bool cHeaderChild::RemoveColumn(i32 id)
{
    cButtonChild* button = GetColumn(id);
    if (!button)
        return false;
    RemoveChild(button);
    panes.RemoveKey(id);
    columns.RemoveKey(id);
    return true;
}

bool cHeaderChild::SetColumnHidden(i32 id, bool hidden)
{
    cButtonChild* button = GetColumn(id);
    if (!button)
        return false;
    if (button->IsVisible() == !hidden)
        return true;
    if (hidden)
        button->Hide(true);
    else
        button->Show(true);
    // The pane and its stored width stay in the trees while the column is hidden, so it has its
    // old width to come back to.
    Relayout(0);
    return true;
}

i32 cHeaderChild::GetColumnWidth(i32 id) const
{
    cButtonChild* button = GetColumn(id);
    return button ? button->rect[2] : 0;
}

i32 cHeaderChild::GetColumnAlignment(i32 id) const
{
    cButtonChild* button = GetColumn(id);
    return button ? button->captionAlignment : 0;
}

bool cHeaderChild::HandleAction(cChildElement* sender, cChildAction* action)
{
    if (action && action->code == kActionMain && sender) {
        for (tColumns::Node* n = columns.First(); n; n = tColumns::Next(n)) {
            // The column id is found by comparing buttons with the sender. The click counts as
            // handled even if its report cannot be allocated; from the filler, which is not a
            // column, it does not.
            if (n->value == sender) {
                if (cColumnClickAction* click = new (std::nothrow) cColumnClickAction(n->key))
                    PostAction(click);
                return true;
            }
        }
    }
    return false;
}
