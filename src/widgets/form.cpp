/*
 * Draws a form's frame from theme pictures, metrics and colours, and keeps a client panel inside
 * it. OnCreate settles the band heights, places the panel and posts the layout action, which
 * HandleAction answers through OnLayout. PaintContent and OnPaintBackground both end in
 * PaintFrame, the second with a shifted origin so that a transparent child shows the frame behind
 * it. Plain Escape and Enter go to OnCancel and OnOK before the usual key handling.
 */
#include "form.h"

#include "gui/theme/theme.h"

namespace {

// Theme metric rows and the frame's pieces.
enum : u32 {
    kMetricTopBand = 0,
    kMetricSideBand = 1,
    kMetricBottomBand = 2,
};
enum : u32 {
    kPieceTopLeft = 0,
    kPieceTop = 1,
    kPieceTopRight = 2,
    kPieceLeft = 3,
    kPieceRight = 4,
    kPieceBottomLeft = 5,
    kPieceBottom = 6,
    kPieceBottomRight = 7,
};
enum : u32 {
    kColourForm = 0,
    kColourTopBand = 1,
    kColourBottomBand = 2,
    kColourSideBand = 3,
};

// The theme is looked up at each call. Without one, metrics are 0 and pieces are null, which Fill
// and DrawPiece treat as nothing to draw.
i32 Metric(u32 row, i32 column)
{
    cUXTheme* theme = cUXTheme::Current();
    return theme ? (i32)theme->GetMetric(row, column) : 0;
}

u32 Colour(u32 index)
{
    cUXTheme* theme = cUXTheme::Current();
    return theme ? theme->GetColour(index) : 0;
}

cPicture* Piece(u32 index)
{
    cUXTheme* theme = cUXTheme::Current();
    return theme ? theme->GetImage(index) : 0;
}

i32 PieceWidth(cPicture* p)
{
    return p ? (i32)p->GetWidth() : 0;
}

i32 PieceHeight(cPicture* p)
{
    return p ? (i32)p->GetHeight() : 0;
}

// Callers rely on the size test: a 24-high corner in a 20-high band leaves a remainder of -4,
// which must draw nothing.
void Fill(cCanvas* canvas, i32 x, i32 y, i32 w, i32 h, u32 colour)
{
    if (w <= 0 || h <= 0)
        return;
    i32 r[4] = {x, y, w, h};
    canvas->FillRect(r, colour, colour);
}

// Stops at the first pixel whose alpha is not 0xFF; a picture without pixels counts as opaque.
bool IsOpaque(const cPicture* p)
{
    const u32* px = p->GetPixels();
    for (i64 i = 0, n = (i64)p->GetWidth() * p->GetHeight(); i < n; ++i)
        if ((px[i] >> 24) != 0xFF)
            return false;
    return true;
}

// A piece at (x, y) stretched to w x h. A piece with see-through pixels
// (the rounded corners) is laid over the band's colour in memory first, so
// that no piece reads the window back from the server.
void DrawPiece(cCanvas* canvas, cPicture* p, i32 x, i32 y, i32 w, i32 h, u32 under)
{
    if (!p || w <= 0 || h <= 0)
        return;
    const i32 pw = (i32)p->GetWidth(), ph = (i32)p->GetHeight();
    if (IsOpaque(p)) {
        // A band piece one pixel across is stretched as fills of its rows
        // (or columns): no picture is scaled or sent on every repaint.
        if ((pw == 1 && ph == h) || (ph == 1 && pw == w)) {
            // A 1 x 24 piece asked for at 300 x 24 becomes 24 fills of 300 x 1.
            const bool rows = pw == 1;
            for (i32 i = 0, n = rows ? ph : pw; i < n; ++i) {
                u32 argb = p->GetPixels()[i];
                // Picture pixels hold red in the high colour byte, fills take it in the low one:
                // 0xFF112233 becomes 0x00332211.
                u32 c = ((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16);
                i32 r[4] = {rows ? x : x + i, rows ? y + i : y, rows ? w : 1, rows ? 1 : h};
                canvas->FillRect(r, c, c);
            }
            return;
        }
        canvas->DrawPicture(x, y, p, w, h);
        return;
    }
    cPicture flat;
    // 0x00BBGGRR to an opaque 0xAARRGGBB.
    u32 argb = 0xFF000000u | ((under & 0xFF) << 16) | (under & 0xFF00) | ((under >> 16) & 0xFF);
    // Blended at the piece's own size; stretching is left to DrawPicture. If either step fails,
    // the piece is left out.
    if (!flat.CreateFilled(argb, (i32)p->GetWidth(), (i32)p->GetHeight()) || !flat.BlendFrom(p, 0, 0, 0, 0, false))
        return;
    canvas->DrawPicture(x, y, &flat, w, h);
}

} // namespace

// A frameTop of -1 means not set yet, and OnCreate replaces it with the theme's metric. A height
// of 0 or more set before then is kept.
cCustomForm::cCustomForm() : frameTop(-1), frameBottom(0), frameFlags(0) {}

cCustomForm::~cCustomForm() {}

// Reads frameTop and frameBottom, so both must be settled before the call, as OnCreate does.
void cCustomForm::PlaceClientPanel()
{
    i32 s = Metric(kMetricSideBand, 0);
    AddChild(&clientPanel, s, frameTop, -2 * s - 1, -frameTop - 1 - frameBottom);
}

void cCustomForm::OnCreate()
{
    if (frameTop < 0)
        frameTop = Metric(kMetricTopBand, 0);
    frameBottom = Metric(kMetricBottomBand, 0);
    PlaceClientPanel();
    clientPanel.SetBkColour(Colour(kColourForm));
    SetBkColour(Colour(kColourForm));
    PostCode(kActionLayout);
}

// Only the form's own layout action reaches OnLayout. When that returns false, the action goes on
// to the base class like any other.
bool cCustomForm::HandleAction(cChildElement* sender, cChildAction* action)
{
    if (action && action->code == kActionLayout && sender == this && OnLayout())
        return true;
    return cChildElement::HandleAction(sender, action);
}

// The right and bottom bands move with the size, so the whole form is repainted.
void cCustomForm::OnResized()
{
    cChildElement::OnResized();
    if (visible)
        Invalidate(0);
}

void cCustomForm::PaintContent(cCanvas* canvas)
{
    PaintFrame(canvas, 0, 0);
}

bool cCustomForm::OnPaintBackground(cCanvas* canvas, const i32* r)
{
    if (!canvas || !r)
        return false;
    // r is the asking element's place in the form and its canvas starts at 0, 0. For one at {30,
    // 40} the frame is drawn from -30, -40, so the right part falls on the canvas.
    PaintFrame(canvas, -r[0], -r[1]);
    return true;
}

// A handler that returns false, as the base ones do, lets the key go on to the base dispatch. With
// shift, ctrl or alt held the handlers are not asked.
bool cCustomForm::DispatchKeyDown(u32 key, bool shift, bool ctrl, bool alt)
{
    if (!shift && !ctrl && !alt) {
        if (key == kKeyEscape && OnCancel())
            return true;
        if (key == kKeyEnter && OnOK())
            return true;
    }
    return cChildElement::DispatchKeyDown(key, shift, ctrl, alt);
}

bool cCustomForm::OnLayout()
{
    return false;
}

bool cCustomForm::OnCancel()
{
    return false;
}

bool cCustomForm::OnOK()
{
    return false;
}

// Changes just the given bits and requests no repaint, so the result shows at the next painting.
void cCustomForm::SetFrameFlags(u32 bits, bool on)
{
    frameFlags = on ? (frameFlags | bits) : (frameFlags & ~bits);
}

void cCustomForm::PaintFrame(cCanvas* canvas, i32 x, i32 y)
{
    if (!canvas)
        return;
    const i32 W = rect[2], H = rect[3];
    // Covers painting before OnCreate has replaced the -1.
    const i32 top = frameTop < 0 ? Metric(kMetricTopBand, 0) : frameTop;
    const i32 bottom = frameBottom;
    const i32 side = Metric(kMetricSideBand, 0);
    cPicture* tl = Piece(kPieceTopLeft);
    cPicture* tr = Piece(kPieceTopRight);
    cPicture* bl = Piece(kPieceBottomLeft);
    cPicture* br = Piece(kPieceBottomRight);
    if (!(frameFlags & kFrameNoTop)) {
        const u32 c = Colour(kColourTopBand);
        DrawPiece(canvas, tl, x, y, PieceWidth(tl), PieceHeight(tl), c);
        DrawPiece(canvas, tr, x + W - PieceWidth(tr), y, PieceWidth(tr), PieceHeight(tr), c);
        // A band taller than a corner piece is filled below it.
        if (tl)
            Fill(canvas, x, y + PieceHeight(tl), PieceWidth(tl), top - PieceHeight(tl), c);
        if (tr)
            Fill(canvas, x + W - PieceWidth(tr), y + PieceHeight(tr), PieceWidth(tr), top - PieceHeight(tr), c);
        // The top band fills the gap between the corners: a form 300 wide with corners of 8 gives
        // a span of 284. A missing corner counts as 0 wide, so the band then reaches the edge.
        const i32 from = x + PieceWidth(tl);
        const i32 span = W - PieceWidth(tl) - PieceWidth(tr);
        if (cPicture* t = Piece(kPieceTop)) {
            DrawPiece(canvas, t, from, y, span, PieceHeight(t), c);
            Fill(canvas, from, y + PieceHeight(t), span, top - PieceHeight(t), c);
        } else {
            Fill(canvas, from, y, span, top, c);
        }
    }
    // The side bands run between the corners, or between the bands where
    // a corner piece is missing.
    const u32 c3 = Colour(kColourSideBand);
    if (!(frameFlags & kFrameNoLeft)) {
        DrawPiece(canvas, bl, x, y + H - PieceHeight(bl), PieceWidth(bl), PieceHeight(bl), c3);
        // With H 200, a top corner 24 high and a bottom one 10 high, the band runs from 24 to 190.
        // The picture sits at the outer edge, and the fill covers what is left of side.
        const i32 from = y + (tl ? PieceHeight(tl) : top);
        const i32 to = y + H - (bl ? PieceHeight(bl) : bottom);
        if (cPicture* l = Piece(kPieceLeft)) {
            DrawPiece(canvas, l, x, from, PieceWidth(l), to - from, c3);
            Fill(canvas, x + PieceWidth(l), from, side - PieceWidth(l), to - from, c3);
        } else {
            Fill(canvas, x, from, side, to - from, c3);
        }
        DrawPiece(canvas, br, x + W - PieceWidth(br), y + H - PieceHeight(br), PieceWidth(br), PieceHeight(br), c3);
    }
    if (!(frameFlags & kFrameNoRight)) {
        const i32 from = y + (tr ? PieceHeight(tr) : top);
        const i32 to = y + H - (br ? PieceHeight(br) : bottom);
        if (cPicture* r = Piece(kPieceRight)) {
            DrawPiece(canvas, r, x + W - PieceWidth(r), from, PieceWidth(r), to - from, c3);
            // Mirrored from the left: the picture touches the right edge, so the remainder is
            // filled on its inner side.
            Fill(canvas, x + W - side, from, side - PieceWidth(r), to - from, c3);
        } else {
            Fill(canvas, x + W - side, from, side, to - from, c3);
        }
        const u32 c2 = Colour(kColourBottomBand);
        const i32 left = x + PieceWidth(bl);
        const i32 span = W - PieceWidth(bl) - PieceWidth(br);
        if (cPicture* b = Piece(kPieceBottom)) {
            DrawPiece(canvas, b, left, y + H - PieceHeight(b), span, PieceHeight(b), c2);
            // The picture stands on the bottom edge, and any height left in the band is filled
            // above it.
            Fill(canvas, left, y + H - bottom, span, bottom - PieceHeight(b), c2);
        } else {
            Fill(canvas, left, y + H - bottom, span, bottom, c2);
        }
    }
}
