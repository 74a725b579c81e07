#include "xcanvas.h"

#include "base/codepage.h"
#include "gui/fonts/fontadaptor.h"
#include "gui/fonts/uifonts.h"
#include "xdisplay.h"

#include <new>
#include <string.h>

namespace {

Region RectRegion(i32 x, i32 y, i32 w, i32 h)
{
    Region r = XCreateRegion();
    if (r && w > 0 && h > 0) {
        XRectangle rect;
        rect.x = (short)x;
        rect.y = (short)y;
        rect.width = (unsigned short)w;
        rect.height = (unsigned short)h;
        XUnionRectWithRegion(&rect, r, r);
    }
    return r;
}

Region CopyRegion(Region source)
{
    Region r = XCreateRegion();
    if (r && source)
        XUnionRegion(source, r, r);
    return r;
}

i64 WideLength(const wchar16* text, i64 length)
{
    if (length >= 0)
        return length;
    i64 n = 0;
    while (text[n])
        ++n;
    return n;
}

// UTF-8 to UTF-16 (length -1: to the terminator, which is dropped).
bool ToWide(const char* text, i64 length, _typebuf<wchar16>& out)
{
    if (!text)
        return false;
    if (length < 0)
        length = (i64)strlen(text);
    BufAssignStrToWide(text, length, out);
    return true;
}

} // namespace

unsigned long ColourToPixel(const cXCanvas* canvas, u32 colour)
{
    return canvas && canvas->format ? ColourToPixel(*canvas->format, colour) : 0;
}

cXCanvas::cXCanvas()
    : left(0), top(0), right(0), bottom(0), gc(0), drawable(0), areaRegion(0), paintRegion(0), bkColour(0xFFFFFF),
      textColour(0), font(0), depth(0), visual(0), screen(0), colourMap(0), format(0)
{
}

cXCanvas::~cXCanvas()
{
    cXCanvas::FreeRegions();
}

void cXCanvas::FreeRegions()
{
    if (areaRegion)
        XDestroyRegion(areaRegion);
    if (paintRegion)
        XDestroyRegion(paintRegion);
    areaRegion = 0;
    paintRegion = 0;
}

Display* cXCanvas::GetDisplay() const
{
    return GetXDisplay();
}

bool cXCanvas::Attach(Region exposeRegion, Drawable target, GC context, const i32 area[4])
{
    Display* d = GetDisplay();
    if (!d || !area)
        return false;
    gc = context;
    drawable = target;
    left = area[0];
    top = area[1];
    right = area[2];
    bottom = area[3];
    SelectNewFont(5, 13, GetDefaultFontFamily(), false, false, false);
    cXCanvas::FreeRegions();
    areaRegion = RectRegion(left, top, right - left, bottom - top);
    paintRegion = CopyRegion(exposeRegion);
    screen = (u32)DefaultScreen(d);
    colourMap = DefaultColormap(d, (int)screen);
    visual = DefaultVisual(d, (int)screen);
    depth = (u32)DefaultDepth(d, (int)screen);
    format = GetScreenPixelFormat();
    return true;
}

i32 cXCanvas::GetWidth()
{
    return right - left;
}

i32 cXCanvas::GetHeight()
{
    return bottom - top;
}

bool cXCanvas::PutPicture(cPicture& picture, i32 x, i32 y)
{
    Display* d = GetDisplay();
    if (!d || !format || !picture.GetPixels())
        return false;
    XImage* image = CreateXImageFromPixels(*format, picture.GetPixels(), (i32)picture.GetWidth(),
                                           (i32)picture.GetHeight());
    if (!image)
        return false;
    XPutImage(d, drawable, gc, image, 0, 0, left + x, top + y, picture.GetWidth(), picture.GetHeight());
    XDestroyImage(image);
    return true;
}

bool cXCanvas::ReadDrawable(i32 x, i32 y, i32 w, i32 h, cPicture& out)
{
    Display* d = GetDisplay();
    if (!d || !format || w < 1 || h < 1)
        return false;
    XImage* image = XGetImage(d, drawable, left + x, top + y, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
    if (!image)
        return false;
    bool ok = XImageToPixels(*format, image, out);
    XDestroyImage(image);
    return ok;
}

bool cXCanvas::DrawTextUtf8(i32 x, i32 y, bool transparent, const char* text, i64 length)
{
    _typebuf<wchar16> wide;
    if (!ToWide(text, length, wide) || wide.count == 0)
        return false;
    return DrawText(x, y, transparent, wide.data, wide.count);
}

bool cXCanvas::DrawText(i32 x, i32 y, bool transparent, const wchar16* text, i64 length)
{
    cCnvUXFontObject* f = dynamic_cast<cCnvUXFontObject*>(font);
    if (!text || !f)
        return false;
    length = WideLength(text, length);
    if (length == 0)
        return false;
    cPicture picture;
    if (transparent) {
        i32 size[2] = {0, 0};
        if (!f->PictureSize(text, length, size) || size[0] == 0 || size[1] == 0)
            return false;
        if (ReadDrawable(x, y, size[0], size[1], picture)) {
            if (!f->DrawText(picture, textColour, 0xFFFFFFFFu, text, length, true))
                return false;
            return PutPicture(picture, x, y);
        }
        picture.Free();
    }
    if (!f->DrawText(picture, textColour, bkColour, text, length, true))
        return false;
    return PutPicture(picture, x, y);
}

bool cXCanvas::FillRect(const i32 r[4], u32 fill, u32 frame)
{
    Display* d = GetDisplay();
    if (!r || !d)
        return false;
    if (!IsRectVisible(r))
        return true;
    if (r[2] <= 0 || r[3] <= 0)
        return true;
    XSetForeground(d, gc, ColourToPixel(this, fill));
    XFillRectangle(d, drawable, gc, left + r[0], top + r[1], (unsigned)r[2], (unsigned)r[3]);
    if (frame != fill) {
        XSetForeground(d, gc, ColourToPixel(this, frame));
        XSetLineAttributes(d, gc, 0, LineSolid, CapButt, JoinBevel);
        i32 x = left + r[0], y = top + r[1], w = r[2], h = r[3];
        XDrawLine(d, drawable, gc, x, y, x + w, y);
        XDrawLine(d, drawable, gc, x, y, x, y + h - 1);
        XDrawLine(d, drawable, gc, x, y + h - 1, x + w, y + h - 1);
        XDrawLine(d, drawable, gc, x + w - 1, y, x + w - 1, y + h);
    }
    return true;
}

bool cXCanvas::SetPen(u32 colour, i32 width)
{
    Display* d = GetDisplay();
    if (!d)
        return false;
    XSetLineAttributes(d, gc, width == 1 ? 0 : (unsigned)(width < 0 ? 0 : width), LineSolid, CapRound, JoinBevel);
    XSetForeground(d, gc, ColourToPixel(this, colour));
    return true;
}

bool cXCanvas::DrawLine(const i32 from[2], const i32 to[2])
{
    Display* d = GetDisplay();
    if (!d || !from || !to)
        return false;
    XDrawLine(d, drawable, gc, left + from[0], top + from[1], left + to[0], top + to[1]);
    return true;
}

bool cXCanvas::DrawPicture(i32 x, i32 y, cPicture* picture, i32 w, i32 h)
{
    if (!picture || !picture->GetPixels())
        return false;
    if (w == -1)
        w = (i32)picture->GetWidth();
    if (h == -1)
        h = (i32)picture->GetHeight();
    if (w <= 0 || h <= 0)
        return false;
    i32 r[4] = {x, y, w, h};
    if (!IsRectVisible(r))
        return true;
    if ((u32)w == picture->GetWidth() && (u32)h == picture->GetHeight())
        return PutPicture(*picture, x, y);
    cPicture scaled;
    if (!picture->ScaleInto((u32)w, (u32)h, &scaled))
        return false;
    return PutPicture(scaled, x, y);
}

bool cXCanvas::DrawPictureAt(const i32 point[2], cPicture* picture, const i32* size)
{
    if (!point)
        return false;
    return DrawPicture(point[0], point[1], picture, size ? size[0] : -1, size ? size[1] : -1);
}

bool cXCanvas::DrawPictureBlended(const i32 point[2], cPicture* picture, const i32* size)
{
    if (!point || !picture || !picture->GetPixels())
        return false;
    i32 w = size ? size[0] : (i32)picture->GetWidth();
    i32 h = size ? size[1] : (i32)picture->GetHeight();
    if (w <= 0 || h <= 0)
        return false;
    i32 r[4] = {point[0], point[1], w, h};
    if (!IsRectVisible(r))
        return true;
    cPicture scaled;
    cPicture* source = picture;
    if ((u32)w != picture->GetWidth() || (u32)h != picture->GetHeight()) {
        if (!picture->ScaleInto((u32)w, (u32)h, &scaled))
            return false;
        source = &scaled;
    }
    cPicture under;
    if (!ReadDrawable(point[0], point[1], w, h, under))
        return false;
    if (!source->BlendOver(0, 0, &under))
        return false;
    return PutPicture(under, point[0], point[1]);
}

bool cXCanvas::CopyFrom(i32 x, i32 y, cCanvas* source, i32 sx, i32 sy, i32 w, i32 h)
{
    cXCanvas* src = dynamic_cast<cXCanvas*>(source);
    Display* d = GetDisplay();
    if (!src || !d)
        return false;
    i32 sw = src->GetWidth(), sh = src->GetHeight();
    if (sx >= sw || sy >= sh)
        return false;
    if (w <= 0 || sx + w > sw)
        w = sw - sx;
    if (h <= 0 || sy + h > sh)
        h = sh - sy;
    if (w <= 0 || h <= 0)
        return false;
    XCopyArea(d, src->drawable, drawable, gc, src->left + sx, src->top + sy, (unsigned)w, (unsigned)h, left + x,
              top + y);
    return true;
}

bool cXCanvas::IncludeClipRect(const i32 rect[4])
{
    if (!rect || !areaRegion)
        return false;
    i32 x = rect[0], y = rect[1], w = rect[2], h = rect[3];
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    if (w < 0 || h < 0 || x > GetWidth() || y > GetHeight())
        return true;
    if (w > GetWidth() - x)
        w = GetWidth() - x;
    if (h > GetHeight() - y)
        h = GetHeight() - y;
    XRectangle r;
    r.x = (short)(left + x);
    r.y = (short)(top + y);
    r.width = (unsigned short)w;
    r.height = (unsigned short)h;
    XUnionRectWithRegion(&r, areaRegion, areaRegion);
    return true;
}

bool cXCanvas::ExcludeClipRect(const i32 rect[4])
{
    if (!rect || !areaRegion)
        return false;
    i32 x = rect[0], y = rect[1], w = rect[2], h = rect[3];
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    if (w < 0 || h < 0 || x > GetWidth() || y > GetHeight())
        return true;
    if (w > GetWidth() - x)
        w = GetWidth() - x;
    if (h > GetHeight() - y)
        h = GetHeight() - y;
    Region cut = RectRegion(left + x, top + y, w, h);
    if (!cut)
        return false;
    XSubtractRegion(areaRegion, cut, areaRegion);
    XDestroyRegion(cut);
    return true;
}

bool cXCanvas::IsRectVisible(const i32 rect[4])
{
    if (!rect)
        return false;
    if (!areaRegion)
        return true;
    if (rect[2] <= 0 || rect[3] <= 0)
        return false;
    Region r = RectRegion(left + rect[0], top + rect[1], rect[2], rect[3]);
    if (!r)
        return true;
    XIntersectRegion(r, areaRegion, r);
    if (paintRegion)
        XIntersectRegion(r, paintRegion, r);
    bool visible = !XEmptyRegion(r);
    XDestroyRegion(r);
    return visible;
}

bool cXCanvas::ApplyClip()
{
    Display* d = GetDisplay();
    if (!areaRegion || !d)
        return false;
    if (!paintRegion) {
        XSetRegion(d, gc, areaRegion);
        return true;
    }
    Region r = XCreateRegion();
    if (!r)
        return false;
    XIntersectRegion(areaRegion, paintRegion, r);
    XSetRegion(d, gc, r);
    XDestroyRegion(r);
    return true;
}

bool cXCanvas::SelectNewFont(i32 w, i32 h, const char* family, bool bold, bool underline, bool italic)
{
    cFontObject* f = FindOrCreateFont(w, h, family, bold, underline, italic);
    if (!f)
        return false;
    font = f;
    return true;
}

bool cXCanvas::SetFont(cFontObject* newFont)
{
    if (!newFont)
        return false;
    font = newFont;
    return true;
}

cFontObject* cXCanvas::CreateFont(i32 w, i32 h, const char* family, bool bold, bool underline, bool italic)
{
    return FindOrCreateFont(w, h, family, bold, underline, italic);
}

bool cXCanvas::SetTextColours(u32 text, u32 background)
{
    textColour = text;
    bkColour = background;
    // On a palette screen the text's ink and background get their cells
    // now, so that a text picture shows the colours that fills of them do.
    if (format && !format->trueColour) {
        ColourToPixel(*format, text);
        ColourToPixel(*format, background);
    }
    return true;
}

u32 cXCanvas::GetBkColour()
{
    return bkColour;
}

bool cXCanvas::MeasureText(const wchar16* text, i64 length, i32 size[2])
{
    if (!font || !text || !size)
        return false;
    return font->TextExtentW(this, text, WideLength(text, length), size);
}

bool cXCanvas::MeasureTextUtf8(const char* text, i64 length, i32 size[2])
{
    _typebuf<wchar16> wide;
    if (!font || !ToWide(text, length, wide) || wide.count == 0)
        return false;
    return MeasureText(wide.data, wide.count, size);
}

bool cXCanvas::GetCharPositions(const wchar16* text, i64 length, i32* positions)
{
    cCnvUXFontObject* f = dynamic_cast<cCnvUXFontObject*>(font);
    if (!f || !text || !positions)
        return false;
    return f->GetCharPositions(text, WideLength(text, length), positions);
}

bool cXCanvas::GetCharPositionsUtf8(const char* text, i64 length, i32* positions)
{
    _typebuf<wchar16> wide;
    if (!font || length == 0 || !ToWide(text, length, wide) || wide.count == 0)
        return false;
    return GetCharPositions(wide.data, wide.count, positions);
}

bool cXCanvas::GetPixels(cPicture& out, const i32* rect)
{
    i32 r[4] = {0, 0, GetWidth(), GetHeight()};
    if (rect)
        memcpy(r, rect, sizeof r);
    return ReadDrawable(r[0], r[1], r[2], r[3], out);
}

cCanvas* cXCanvas::CreateSubCanvas(const i32 rect[4])
{
    if (!rect)
        return 0;
    cXCanvas* sub = new (std::nothrow) cXCanvas;
    if (!sub)
        return 0;
    sub->gc = gc;
    sub->drawable = drawable;
    sub->left = left + rect[0];
    sub->top = top + rect[1];
    sub->right = left + rect[0] + rect[2];
    sub->bottom = top + rect[1] + rect[3];
    if (sub->right > right)
        sub->right = right;
    if (sub->bottom > bottom)
        sub->bottom = bottom;
    sub->areaRegion = RectRegion(left + rect[0], top + rect[1], rect[2], rect[3]);
    sub->paintRegion = XCreateRegion();
    if (!sub->areaRegion || !sub->paintRegion) {
        delete sub;
        return 0;
    }
    if (areaRegion)
        XIntersectRegion(areaRegion, sub->areaRegion, sub->paintRegion);
    else
        XUnionRegion(sub->areaRegion, sub->paintRegion, sub->paintRegion);
    if (paintRegion)
        XIntersectRegion(sub->paintRegion, paintRegion, sub->paintRegion);
    sub->depth = depth;
    sub->visual = visual;
    sub->screen = screen;
    sub->colourMap = colourMap;
    sub->format = format;
    sub->SelectNewFont(5, 13, GetDefaultFontFamily(), false, false, false);
    return sub;
}

cCanvas* cXCanvas::CreateCompatibleOffscreen(i32 w, i32 h, i32 sx, i32 sy)
{
    cXOffscreenCanvas* canvas = new (std::nothrow) cXOffscreenCanvas;
    if (!canvas)
        return 0;
    if (!canvas->CreatePixmap(drawable, w, h)) {
        delete canvas;
        return 0;
    }
    if (sx != -1 && sy != -1 && !canvas->CopyFrom(0, 0, this, sx, sy, w, h)) {
        delete canvas;
        return 0;
    }
    return canvas;
}

cXOffscreenCanvas::cXOffscreenCanvas() : pixmap(0), ownGC(0) {}

cXOffscreenCanvas::~cXOffscreenCanvas()
{
    cXOffscreenCanvas::FreeRegions();
}

void cXOffscreenCanvas::FreeRegions()
{
    cXCanvas::FreeRegions();
    Display* d = GetDisplay();
    if (d && ownGC)
        XFreeGC(d, ownGC);
    if (d && pixmap)
        XFreePixmap(d, pixmap);
    ownGC = 0;
    pixmap = 0;
    gc = 0;
    drawable = 0;
}

bool cXOffscreenCanvas::CreatePixmap(Drawable on, i32 w, i32 h)
{
    Display* d = GetDisplay();
    if (!d || !on || w <= 0 || h <= 0)
        return false;
    int planes = DefaultDepth(d, DefaultScreen(d));
    if (planes <= 0)
        return false;
    Pixmap p = XCreatePixmap(d, on, (unsigned)w, (unsigned)h, (unsigned)planes);
    if (!p)
        return false;
    GC g = XCreateGC(d, p, 0, 0);
    if (!g) {
        XFreePixmap(d, p);
        return false;
    }
    pixmap = p;
    ownGC = g;
    i32 area[4] = {0, 0, w, h};
    Region expose = RectRegion(0, 0, w, h);
    bool ok = Attach(expose, p, g, area);
    if (expose)
        XDestroyRegion(expose);
    return ok;
}
