/*
 * Paints into a picture in memory and leaves text measuring and glyph drawing to the selected font
 * object. Text is first rendered into a small picture of its own, then copied onto the canvas with
 * clipping, as other pictures are. Without pixels, drawing calls stop early and report success,
 * while measuring works as usual. A font must be selected before text is measured.
 */
#include "memcanvas.h"

#include "gui/fonts/fontadaptor.h"

cMemCanvas::cMemCanvas(i32 w, i32 h, bool withPixels)
    : textColour(0), bkColour(0xFFFFFF), font(0), width(w > 0 ? w : 0), height(h > 0 ? h : 0), paints(withPixels)
{
    // If the picture cannot be created, the canvas goes on as one that only measures. With a zero
    // side, paints may stay true, but the bounds tests then let no pixel be written.
    if (paints && width && height)
        paints = picture.CreateFilled(0xFF000000u, width, height);
}

cMemCanvas::~cMemCanvas() {}

i32 cMemCanvas::GetWidth()
{
    return width;
}

i32 cMemCanvas::GetHeight()
{
    return height;
}

// A null font is refused and the previous one stays selected. The canvas does not delete the font,
// so it must outlive its use here.
bool cMemCanvas::SetFont(cFontObject* f)
{
    if (!f)
        return false;
    font = f;
    return true;
}

bool cMemCanvas::SetTextColours(u32 text, u32 background)
{
    textColour = text;
    bkColour = background;
    return true;
}

u32 cMemCanvas::GetBkColour()
{
    return bkColour;
}

bool cMemCanvas::MeasureTextUtf8(const char* text, i64 length, i32 size[2])
{
    return font && font->TextExtent(this, text, length, size);
}

bool cMemCanvas::MeasureText(const wchar16* text, i64 length, i32 size[2])
{
    return font && font->TextExtentW(this, text, length, size);
}

bool cMemCanvas::GetCharPositions(const wchar16* text, i64 length, i32* positions)
{
    // The cast also gives null when no font is selected, so both cases answer false.
    cCnvUXFontObject* f = dynamic_cast<cCnvUXFontObject*>(font);
    return f && f->GetCharPositions(text, length, positions);
}

bool cMemCanvas::DrawText(i32 x, i32 y, bool transparent, const wchar16* text, i64 length)
{
    if (!text)
        return false;
    if (!paints)
        return true;
    cCnvUXFontObject* f = dynamic_cast<cCnvUXFontObject*>(font);
    if (!f)
        return false;
    // Transparent text is drawn over what the canvas holds beneath it.
    cPicture glyphs;
    i32 size[2];
    if (transparent) {
        if (!f->PictureSize(text, length, size) || size[0] <= 0 || size[1] <= 0 ||
            !glyphs.CreateFilled(GuiColourToPixel(bkColour), size[0], size[1]))
            return false;
        // Copies the canvas beneath the text box into the glyph picture. Parts off the canvas keep
        // the background colour, which never shows because Put leaves them out.
        for (i32 r = 0; r < size[1]; ++r)
            for (i32 c = 0; c < size[0]; ++c)
                if (x + c >= 0 && y + r >= 0 && x + c < width && y + r < height)
                    glyphs.GetPixels()[(i64)r * size[0] + c] = Pixel(x + c, y + r);
    }
    if (!f->DrawText(glyphs, textColour, bkColour, text, length, true))
        return false;
    Put(x, y, glyphs);
    return true;
}

bool cMemCanvas::FillRect(const i32 rect[4], u32 fillColour, u32)
{
    if (!paints)
        return true;
    const u32 p = GuiColourToPixel(fillColour);
    // A rectangle at x -3 with width 10 fills columns 0 to 6.
    for (i32 r = rect[1] < 0 ? 0 : rect[1]; r < rect[1] + rect[3] && r < height; ++r)
        for (i32 c = rect[0] < 0 ? 0 : rect[0]; c < rect[0] + rect[2] && c < width; ++c)
            picture.GetPixels()[(i64)r * width + c] = p;
    return true;
}

bool cMemCanvas::DrawPicture(i32 x, i32 y, cPicture* p, i32 w, i32 h)
{
    if (!p)
        return false;
    w = w == -1 ? (i32)p->GetWidth() : w;
    h = h == -1 ? (i32)p->GetHeight() : h;
    if (w == 0 || h == 0)
        return false;
    if (!paints)
        return true;
    // The same size is copied directly, without scaling.
    if ((u32)w == p->GetWidth() && (u32)h == p->GetHeight()) {
        Put(x, y, *p);
        return true;
    }
    cPicture scaled;
    if (!p->ScaleInto((u32)w, (u32)h, &scaled))
        return false;
    Put(x, y, scaled);
    return true;
}

// Checks against the picture's size, not the canvas's, so a canvas without pixels answers 0.
u32 cMemCanvas::Pixel(i32 x, i32 y) const
{
    if (!picture.GetPixels() || x < 0 || y < 0 || (u32)x >= picture.GetWidth() || (u32)y >= picture.GetHeight())
        return 0;
    return picture.GetPixels()[(i64)y * picture.GetWidth() + x];
}

// Replaces pixels, alpha included, without blending. Callers return before this when the canvas
// does not paint.
void cMemCanvas::Put(i32 x, i32 y, const cPicture& p)
{
    const i64 w = p.GetWidth(), h = p.GetHeight();
    for (i64 r = 0; r < h; ++r)
        for (i64 c = 0; c < w; ++c)
            if (x + c >= 0 && y + r >= 0 && x + c < width && y + r < height)
                picture.GetPixels()[(y + r) * width + x + c] = p.GetPixels()[r * w + c];
}
