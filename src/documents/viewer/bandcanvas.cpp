/*
 * Lets code that works in whole-document coordinates paint one horizontal band of rows onto a page
 * canvas. Calls that draw on the page subtract the band's top row from y and leave x alone.
 * Rectangles are first cut to the band, while text, pictures and lines are passed on whole and
 * skipped only when they miss it. Fonts, colours, pens and measurements go straight through, since
 * they do not depend on the vertical position.
 */
#include "bandcanvas.h"

namespace {

// Text and pictures are told apart from the band by their box; a text
// drawn at a point gets this many rows of height.
const i32 kTextRowsGuess = 256;

} // namespace

// A null target is accepted: the band then has no rows, and the methods answer false, null, 0 or
// -1 without drawing.
cSiDocBandCanvas::cSiDocBandCanvas(cCanvas* target, i32 topRow)
    : page(target), top(topRow), rows(target ? target->GetHeight() : 0)
{
}

// Intersects a span of document rows with the band and gives the result in page rows. With top
// 1000 and 200 rows, y 900 and h 500 span -100 to 400, are cut to -1 to 201, and give pageY -1 and
// pageH 202. On false neither output is written.
bool cSiDocBandCanvas::ToPage(i64 y, i64 h, i32& pageY, i32& pageH) const
{
    i64 a = y - top, b = a + h;
    if (h <= 0 || b <= 0 || a >= rows)
        return false;
    // One row beyond each edge keeps frames drawn on the edge out of view.
    if (a < -1)
        a = -1;
    if (b > (i64)rows + 1)
        b = (i64)rows + 1;
    // The cuts leave a and b between -1 and rows + 1, so narrowing to 32 bits loses nothing.
    pageY = (i32)a;
    pageH = (i32)(b - a);
    return true;
}

bool cSiDocBandCanvas::Touches(i64 y, i64 h) const
{
    i64 a = y - top;
    return a + h > 0 && a < rows;
}

i32 cSiDocBandCanvas::GetWidth()
{
    return page ? page->GetWidth() : 0;
}

i32 cSiDocBandCanvas::GetHeight()
{
    // The height read at construction, the same number the band tests use.
    return rows;
}

bool cSiDocBandCanvas::DrawTextUtf8(i32 x, i32 y, bool transparent, const char* text, i64 length)
{
    // Text starting up to 255 rows above the band still reaches the page, so its lower part can
    // show. A miss answers false here, whereas skipped fills, pictures and lines answer true.
    if (!page || !Touches(y, kTextRowsGuess))
        return false;
    return page->DrawTextUtf8(x, (i32)((i64)y - top), transparent, text, length);
}

bool cSiDocBandCanvas::DrawText(i32 x, i32 y, bool transparent, const wchar16* text, i64 length)
{
    if (!page || !Touches(y, kTextRowsGuess))
        return false;
    return page->DrawText(x, (i32)((i64)y - top), transparent, text, length);
}

i32 cSiDocBandCanvas::DrawTextInRectUtf8(i32 x, i32 y, i32 w, i32 h, i32 align, bool transparent, i32 left, i32 right,
                                         const char* text, i64 length, i32* drawnWidth, bool fill)
{
    // Boxes outside the band are not laid out for drawing at all.
    if (!page || !Touches(y, h))
        return -1;
    // y stays in document rows because the base version runs on this object, not on the page.
    // Whatever it draws through the overrides here is shifted there; subtracting top here too
    // would shift it twice.
    return cCanvas::DrawTextInRectUtf8(x, y, w, h, align, transparent, left, right, text, length, drawnWidth, fill);
}

i32 cSiDocBandCanvas::DrawTextInRect(i32 x, i32 y, i32 w, i32 h, i32 align, bool transparent, i32 left, i32 right,
                                     const wchar16* text, i64 length, i32* drawnWidth, bool fill)
{
    if (!page || !Touches(y, h))
        return -1;
    return cCanvas::DrawTextInRect(x, y, w, h, align, transparent, left, right, text, length, drawnWidth, fill);
}

bool cSiDocBandCanvas::FillRect(const i32 rect[4], u32 fillColour, u32 frameColour)
{
    i32 y, h;
    if (!page || !rect)
        return false;
    if (!ToPage(rect[1], rect[3], y, h))
        return true;
    // A frame cut at the band's edges would show there: fills that reach
    // past the band are plain.
    bool cut = (i64)rect[1] - top != y || rect[3] != h;
    // With top 1000 and 200 rows, a fill at y 1100 of height 300 is cut to 101 rows, so it counts
    // as cut and takes the fill colour as its frame.
    const i32 r[4] = {rect[0], y, rect[2], h};
    return page->FillRect(r, fillColour, cut ? fillColour : frameColour);
}

bool cSiDocBandCanvas::DrawPictureAt(const i32 point[2], cPicture* picture, const i32* size)
{
    if (!point)
        return false;
    // Without a size both sides become -1, which DrawPicture takes as the picture's own height
    // when it tests the band.
    return DrawPicture(point[0], point[1], picture, size ? size[0] : -1, size ? size[1] : -1);
}

bool cSiDocBandCanvas::DrawPicture(i32 x, i32 y, cPicture* picture, i32 w, i32 h)
{
    if (!page || !picture)
        return false;
    i64 rowsDrawn = h >= 0 ? h : (i64)picture->GetHeight();
    if (!Touches(y, rowsDrawn))
        return true;
    return page->DrawPicture(x, (i32)((i64)y - top), picture, w, h);
}

bool cSiDocBandCanvas::DrawPictureBlended(const i32 point[2], cPicture* picture, const i32* size)
{
    if (!page || !point || !picture)
        return false;
    i64 rowsDrawn = size ? size[1] : (i64)picture->GetHeight();
    if (!Touches(point[1], rowsDrawn))
        return true;
    const i32 at[2] = {point[0], (i32)((i64)point[1] - top)};
    return page->DrawPictureBlended(at, picture, size);
}

bool cSiDocBandCanvas::DrawLine(const i32 from[2], const i32 to[2])
{
    if (!page || !from || !to)
        return false;
    // The ends may come in either order. The added 1 counts the last row, so a horizontal line is
    // one row high; the unclipped ends keep the slope.
    i64 a = from[1] < to[1] ? from[1] : to[1], b = from[1] < to[1] ? to[1] : from[1];
    if (!Touches(a, b - a + 1))
        return true;
    const i32 f[2] = {from[0], (i32)((i64)from[1] - top)}, t[2] = {to[0], (i32)((i64)to[1] - top)};
    return page->DrawLine(f, t);
}

bool cSiDocBandCanvas::ExcludeClipRect(const i32 rect[4])
{
    i32 y, h;
    if (!page || !rect)
        return false;
    // A rectangle off the band leaves the page's clip untouched and still counts as success.
    if (!ToPage(rect[1], rect[3], y, h))
        return true;
    const i32 r[4] = {rect[0], y, rect[2], h};
    return page->ExcludeClipRect(r);
}

bool cSiDocBandCanvas::IncludeClipRect(const i32 rect[4])
{
    i32 y, h;
    if (!page || !rect)
        return false;
    if (!ToPage(rect[1], rect[3], y, h))
        return true;
    const i32 r[4] = {rect[0], y, rect[2], h};
    return page->IncludeClipRect(r);
}

bool cSiDocBandCanvas::ApplyClip()
{
    return page && page->ApplyClip();
}

bool cSiDocBandCanvas::SetPen(u32 colour, i32 width)
{
    return page && page->SetPen(colour, width);
}

bool cSiDocBandCanvas::SelectNewFont(i32 w, i32 h, const char* family, bool bold, bool underline, bool italic)
{
    return page && page->SelectNewFont(w, h, family, bold, underline, italic);
}

bool cSiDocBandCanvas::SetFont(cFontObject* font)
{
    return page && page->SetFont(font);
}

cFontObject* cSiDocBandCanvas::CreateFont(i32 w, i32 h, const char* family, bool bold, bool underline, bool italic)
{
    return page ? page->CreateFont(w, h, family, bold, underline, italic) : 0;
}

bool cSiDocBandCanvas::SetTextColours(u32 textColour, u32 backgroundColour)
{
    return page && page->SetTextColours(textColour, backgroundColour);
}

u32 cSiDocBandCanvas::GetBkColour()
{
    return page ? page->GetBkColour() : 0;
}

bool cSiDocBandCanvas::MeasureTextUtf8(const char* text, i64 length, i32 size[2])
{
    return page && page->MeasureTextUtf8(text, length, size);
}

bool cSiDocBandCanvas::MeasureText(const wchar16* text, i64 length, i32 size[2])
{
    return page && page->MeasureText(text, length, size);
}

bool cSiDocBandCanvas::GetCharPositionsUtf8(const char* text, i64 length, i32* positions)
{
    return page && page->GetCharPositionsUtf8(text, length, positions);
}

bool cSiDocBandCanvas::GetCharPositions(const wchar16* text, i64 length, i32* positions)
{
    return page && page->GetCharPositions(text, length, positions);
}

bool cSiDocBandCanvas::IsRectVisible(const i32 rect[4])
{
    i32 y, h;
    // ToPage must come last in this test: y and h are set only once it succeeds.
    if (!page || !rect || !ToPage(rect[1], rect[3], y, h))
        return false;
    const i32 r[4] = {rect[0], y, rect[2], h};
    return page->IsRectVisible(r);
}
