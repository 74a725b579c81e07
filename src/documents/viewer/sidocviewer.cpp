/*
 * Shows a document by laying it out once into an off-screen page and copying from that page on
 * later paints. PaintScrolled drives this: with no page it measures, draws a band of rows and
 * blits; with a page it redraws only when scrolling has left the band. While the document draws,
 * it calls back into AddLinkZone, and the mouse handlers search those zones. pageTop,
 * documentHeight and layoutWidth describe the current page, so whatever spoils the layout must go
 * through DropPage, which makes the next paint measure again.
 */
#include "sidocviewer.h"

#include "bandcanvas.h"

#include "base/desktopopen.h"
#include "widgets/focusmark.h"

#include <new>

namespace {

enum : u32 {
    kLinkZonesBudget = 1024,
    kCursorArrow = 0,
    kCursorHand = 3,
    kHorizontalStep = 10,
    kVerticalStep = 15,
};

// The key is the address, not the text, so equal texts at two addresses are two links. HitTestLink
// turns the key back into the pointer, so the text must outlive the zones.
u64 ReferenceKey(const char* reference)
{
    return (u64)(uintptr_t)reference;
}

} // namespace

void cSiDocViewer::sZoneTag::Destroy(sZoneList& list)
{
    for (sSiDocLinkZone* z = list.head; z;) {
        sSiDocLinkZone* next = z->next;
        delete z;
        z = next;
    }
    list.head = list.tail = 0;
}

cSiDocViewer::cSiDocViewer()
    : page(0), document(0), background(0xFFFFFF), pressedLink(0), linkZones(kLinkZonesBudget), pageTop(0),
      documentWidth(0), documentHeight(0), layoutWidth(0)
{
}

cSiDocViewer::~cSiDocViewer()
{
    linkZones.Clear();
    delete page;
    page = 0;
}

bool cSiDocViewer::WantsArrowKeys()
{
    return true;
}

bool cSiDocViewer::DefaultTabStop()
{
    return true;
}

bool cSiDocViewer::DefaultFocusable()
{
    return true;
}

void cSiDocViewer::OnGotFocus(u8 a, u8 b)
{
    cScrollableElement::OnGotFocus(a, b);
    Invalidate(0);
}

void cSiDocViewer::OnLostFocus(u8 a, u8 b)
{
    cScrollableElement::OnLostFocus(a, b);
    Invalidate(0);
}

void cSiDocViewer::PaintContent(cCanvas* canvas)
{
    // The base paints first so that the focus mark lies on top of the content.
    cScrollableElement::PaintContent(canvas);
    // Around the document's part of the view, left of a shown bar.
    if (canvas && HasFocus())
        DrawFocusMark(canvas, 0, 0, GetWidth() - (vScroll.IsVisible() ? BarWidth() : 0), GetHeight());
}

i32 cSiDocViewer::SetDocument(cSiDocBox* doc, u32 colour)
{
    // Only the low 24 bits are kept: 0xFF102030 is stored as 0x102030.
    background = colour & 0xFFFFFF;
    if (doc == document)
        return 0;
    document = doc;
    // The zones' keys point into the previous document's link table, which
    // may be gone already: they go now, not at the next page.
    ClearLinkZones();
    // This points into the old document too, so a release after the change must not compare or
    // open it.
    pressedLink = 0;
    documentWidth = documentHeight = 0;
    DropPage();
    return 1;
}

void cSiDocViewer::DropPage()
{
    delete page;
    page = 0;
    pageTop = 0;
    Invalidate(0);
}

bool cSiDocViewer::ActivateLink(const char* reference)
{
    return OpenUrl(reference);
}

void cSiDocViewer::ClearLinkZones()
{
    linkZones.Clear();
}

bool cSiDocViewer::AddLinkZone(const char* reference, i32 x, i32 y, i32 width, i32 height)
{
    // One list per reference: a link broken over several lines adds several rectangles under the
    // same key.
    sZoneList* list = linkZones.FindOrInsert(ReferenceKey(reference));
    if (!list)
        return false;
    sSiDocLinkZone* z = new (std::nothrow) sSiDocLinkZone;
    if (!z)
        return false;
    const i64 top = y;
    z->left = x;
    z->top = (i32)top;
    // The edges are inclusive, so x 10 with width 5 gives right 14. The sum is 64-bit so that it
    // cannot overflow before the 1 is taken off.
    z->right = (i32)((i64)x + width - 1);
    z->bottom = (i32)(top + height - 1);
    z->next = 0;
    if (list->tail)
        list->tail->next = z;
    else
        list->head = z;
    list->tail = z;
    return true;
}

const char* cSiDocViewer::HitTestLink(i32 x, i32 y)
{
    i32 origin[2] = {0, 0};
    GetOrigin(origin);
    // Zones are in document coordinates, so the origin is taken off first: with an origin y of
    // -300, a pointer at y 20 is tested as row 320.
    const i64 px = (i64)x - origin[0], py = (i64)y - origin[1];
    for (tLinkZones::Node* n = linkZones.First(); n; n = tLinkZones::Next(n))
        for (const sSiDocLinkZone* z = n->value.head; z; z = z->next)
            if (z->left <= px && px <= z->right && z->top <= py && py <= z->bottom)
                return (const char*)(uintptr_t)n->key;
    return 0;
}

void cSiDocViewer::OnResized()
{
    cScrollableElement::OnResized();
    // A new width lays the document out again; so does a height that no
    // longer shows a document laid out beside no bar.
    if (page && (page->GetWidth() != GetWidth() || (layoutWidth == GetWidth() && documentHeight > GetHeight())))
        DropPage();
}

void cSiDocViewer::OnMouseMove(i32 x, i32 y)
{
    const u32 kind = HitTestLink(x, y) ? kCursorHand : kCursorArrow;
    // The cursor is set only when the kind changes, not at each pointer move.
    if (kind != cursorKind) {
        SetCursorKind(kind);
        SetCursor(kind);
    }
}

void cSiDocViewer::OnMouseButton(i32 x, i32 y, i32 button, bool down)
{
    if (button != 1)
        return;
    if (down) {
        // The keys scroll the viewer once it has been clicked.
        if (IsFocusable() && !HasFocus())
            TakeFocus();
        // With the mouse captured, the release is delivered here even when the pointer has left
        // the view.
        CaptureMouse(false);
        pressedLink = HitTestLink(x, y);
        return;
    }
    ReleaseMouse();
    // Pressing one rectangle of a link and releasing on another of the same link still opens it,
    // because the references are compared and not the zones.
    if (pressedLink && HitTestLink(x, y) == pressedLink)
        ActivateLink(pressedLink);
}

void cSiDocViewer::OnKey(u32 key, bool, bool, bool)
{
    // A hidden bar (the document fits) keeps a range of its own; as for the
    // wheel, there is nothing to scroll then.
    if (!vScroll.IsVisible())
        return;
    switch (key) {
    case kKeyHome:
        if (vScroll.GetPos() == 0)
            return;
        vScroll.SetPos(0, true);
        break;
    // The view scrolls only vertically, so Left and Right act as Up and Down.
    case kKeyLeft:
    case kKeyUp:
        vScroll.LineUp();
        break;
    case kKeyRight:
    case kKeyDown:
        vScroll.LineDown();
        break;
    case kKeyPageUp:
        vScroll.PageUp();
        break;
    case kKeyPageDown:
        vScroll.PageDown();
        break;
    case kKeyEnd:
        if (vScroll.GetPos() == vScroll.GetRange())
            return;
        vScroll.SetPos(vScroll.GetRange(), true);
        break;
    default:
        return;
    }
    Invalidate(0);
}

void cSiDocViewer::LayoutContext(sSiDocLayoutContext& context)
{
    context.font = GetDefaultFont();
    context.background = background;
    context.textColour = 0;
    context.x = 0;
    context.y = 0;
    // The right limit comes from layoutWidth, so that must be set before the context is filled.
    context.rightLimit = layoutWidth;
    context.bottomLimit = -1;
    context.activeTarget = this;
}

i32 cSiDocViewer::BandRows(i32 viewRows) const
{
    if (documentHeight <= kSiDocMaxPageHeight)
        return documentHeight;
    // A view of 800 rows on a tall document gets a band of 800 + 2 * 2048 = 4896 rows.
    i64 rows = (i64)(viewRows > 0 ? viewRows : 0) + 2 * (i64)kSiDocBandMargin;
    if (rows > kSiDocMaxPageHeight)
        rows = kSiDocMaxPageHeight;
    return (i32)rows;
}

i32 cSiDocViewer::BandTopFor(i32 scroll, i32 rows) const
{
    // With 40000 document rows and a band of 4896, scroll 10000 gives top 7952, while scroll 39200
    // gives 37152, which is pulled back to 35104 so that the band ends with the document.
    i64 top = (i64)scroll - kSiDocBandMargin;
    if (top > (i64)documentHeight - rows)
        top = (i64)documentHeight - rows;
    return top < 0 ? 0 : (i32)top;
}

bool cSiDocViewer::BandCovers(i32 scroll, i32 viewRows) const
{
    if (!page)
        return false;
    // Rows past the document's end are not asked for; otherwise a view reaching beyond it would
    // count as uncovered and redraw the band at each paint.
    i64 need = (i64)scroll + viewRows;
    if (need > documentHeight)
        need = documentHeight;
    return scroll >= pageTop && need <= (i64)pageTop + page->GetHeight();
}

bool cSiDocViewer::DrawBand(cCanvas* canvas, const sSiDocLayoutContext& context, i32 top, i32 rows)
{
    if (!page)
        page = canvas->CreateCompatibleOffscreen(GetWidth(), rows, -1, -1);
    if (!page)
        return false;
    pageTop = top;
    const i32 all[4] = {0, 0, GetWidth(), rows};
    page->FillRect(all, background, background);
    // Drawing reports the links again, so the old zones go first or they would pile up with every
    // redraw.
    ClearLinkZones();
    i32 size[2] = {0, 0};
    // A page holding the whole document needs no shift, so the document draws into it directly.
    if (top == 0 && rows == documentHeight) {
        document->Draw(page, &context, size);
    } else {
        cSiDocBandCanvas band(page, top);
        document->Draw(&band, &context, size);
    }
    return true;
}

void cSiDocViewer::PaintScrolled(cCanvas* canvas)
{
    if (!canvas)
        return;
    const i32 scroll = GetScrollY(), viewRows = canvas->GetHeight();
    if (page) {
        // A band of a tall document is drawn again where scrolling left it.
        if (!BandCovers(scroll, viewRows)) {
            // Nothing is measured here: the sizes and layoutWidth found when the page was first
            // made still hold, as OnResized drops the page when they stop doing so.
            sSiDocLayoutContext context;
            LayoutContext(context);
            // A view grown taller than the band gets a taller band.
            const i32 rows = BandRows(viewRows);
            if (page->GetHeight() < rows) {
                delete page;
                page = 0;
            }
            if (!document || !DrawBand(canvas, context, BandTopFor(scroll, rows), rows))
                return;
        }
        BlitPage(canvas);
        return;
    }
    if (!document) {
        const i32 all[4] = {0, 0, canvas->GetWidth(), canvas->GetHeight()};
        canvas->FillRect(all, background, background);
        return;
    }
    sSiDocLayoutContext context;
    i32 size[2] = {0, 0};
    if (!MeasureDocument(canvas, context, size))
        return;
    documentWidth = size[0];
    documentHeight = size[1];
    const i32 rows = BandRows(viewRows);
    if (!DrawBand(canvas, context, BandTopFor(scroll, rows), rows))
        return;
    BlitPage(canvas);
    // The page spans the whole width and layoutWidth already leaves room for a bar that is needed,
    // so the bar appearing now does not call for another layout.
    SetContentHeight(documentHeight);
    SetScrollSteps(kHorizontalStep, kVerticalStep);
}

i32 cSiDocViewer::BarWidth()
{
    const i32 m = (i32)vScroll.GetMetrics().thickness;
    return m > 0 ? m + borderWidth : 0;
}

bool cSiDocViewer::MeasureDocument(cCanvas* canvas, sSiDocLayoutContext& context, i32 size[2])
{
    // The text stays left of where the vertical bar goes: a document that
    // is taller than the view at that width is laid out there, one that
    // fits at the whole width uses it. Long documents measure once.
    const i32 whole = GetWidth(), narrow = whole - BarWidth();
    if (narrow > 0 && narrow < whole) {
        layoutWidth = narrow;
        LayoutContext(context);
        if (!document->Measure(canvas, &context, size) || size[0] == 0 || size[1] == 0)
            return false;
        if (size[1] > GetHeight())
            return true;
    }
    i32 wide[2] = {0, 0};
    // size still holds the narrow measurement, so putting this width back restores a matching pair
    // when the whole width turns out not to fit.
    const i32 kept = layoutWidth;
    layoutWidth = whole;
    LayoutContext(context);
    if (document->Measure(canvas, &context, wide) && wide[0] != 0 && wide[1] != 0 && wide[1] <= GetHeight()) {
        size[0] = wide[0];
        size[1] = wide[1];
        return true;
    }
    if (narrow > 0 && narrow < whole) {
        layoutWidth = kept;
        LayoutContext(context);
        return true;
    }
    // The bar leaves no usable narrower width here, so the whole width stands even when the
    // document is taller than the view.
    size[0] = wide[0];
    size[1] = wide[1];
    return size[0] != 0 && size[1] != 0;
}

void cSiDocViewer::BlitPage(cCanvas* canvas)
{
    if (!canvas || !page)
        return;
    const i32 s = GetScrollY();
    const i32 pageRows = page->GetHeight(), pageWidth = page->GetWidth();
    const i32 w = canvas->GetWidth(), h = canvas->GetHeight();
    canvas->CopyFrom(0, 0, page, 0, s - pageTop, -1, -1);
    // v counts the page rows from the scroll position down. For a 500-row page at scroll 0 in a
    // 600-row view it is 500, and the 100 rows below it are filled.
    i64 v = (i64)pageTop + pageRows - s;
    if (v < 0)
        v = 0;
    if (h > v) {
        const i32 below[4] = {0, (i32)v, w, (i32)(h - v)};
        canvas->FillRect(below, background, background);
    }
    if (w > pageWidth) {
        const i32 right[4] = {pageWidth, 0, w - pageWidth, pageRows};
        canvas->FillRect(right, background, background);
    }
}
