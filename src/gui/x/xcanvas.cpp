/*
 * Draws text, pictures, fills and lines on an X drawable through a GC, in coordinates relative to
 * the canvas's left and top. Attach supplies drawable, GC, regions and pixel format and must come
 * first. The clip is the area region cut by the expose region; ApplyClip only puts it on a waiting
 * list of one, and the drawing methods settle it before they send anything. Sub-canvases share
 * their parent's GC and its record of known content, which has to hear of every change to the
 * pixels, since later reads and cached blends rely on it. Text and small pictures go through a
 * pixmap cache on the server, and off-screen canvases recycle their pixmaps and GCs.
 */
#include "xcanvas.h"

#include "base/codepage.h"
#include "base/critsect.h"
#include "gui/fonts/fontadaptor.h"
#include "gui/fonts/uifonts.h"
#include "xdisplay.h"

#include <new>
#include <string.h>

namespace {

// A width or height of 0 or less gives an empty region, not null; null means that none could be
// made. The caller destroys the region.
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

// A null source gives an empty region, not null, so a canvas attached without an expose region has
// nothing visible.
Region CopyRegion(Region source)
{
    Region r = XCreateRegion();
    if (r && source)
        XUnionRegion(source, r, r);
    return r;
}

// A negative length means that the text ends at its zero, which is not counted.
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

// The GC whose clip a canvas set last, and the record of its drawable: a
// clip set again unchanged on it is not sent.
GC g_clipGC = 0;
const cXKnownContent* g_clipBy = 0;

// The canvas whose ApplyClip is not sent yet: the clip is worked out and
// set when something is drawn through its GC, so that a clip another
// ApplyClip replaces before anything is drawn (an element's children each
// set their own as soon as they are painted) costs nothing. The regions
// are those of the ApplyClip: a change to them sets the clip first.
cXCanvas* g_pendingClip = 0;
// With a rectangle (drawable coordinates) its area takes in for the clip
// as IncludeClipRect would: the visible part of the child being painted.
bool g_pendingExtra = false;
XRectangle g_extraRect;

} // namespace

unsigned long ColourToPixel(const cXCanvas* canvas, u32 colour)
{
    return canvas && canvas->format ? ColourToPixel(*canvas->format, colour) : 0;
}

// known starts at the canvas's own record. MakeSubCanvas points it at the parent's instead, so a
// sub-canvas must not be used once the canvas owning that record is gone.
cXCanvas::cXCanvas()
    : left(0), top(0), right(0), bottom(0), gc(0), drawable(0), areaRegion(0), paintRegion(0), bkColour(0xFFFFFF),
      textColour(0), font(0), depth(0), visual(0), screen(0), colourMap(0), format(0), known(&ownKnown), penWidth(1)
{
}

// For an off-screen canvas this is the second pass, after its own destructor freed the regions;
// the pointers are null by then and nothing is freed twice.
cXCanvas::~cXCanvas()
{
    cXCanvas::FreeRegions();
}

// A waiting clip is worked out from these two regions, so it is settled before they are destroyed.
// This also keeps g_pendingClip from pointing at a deleted canvas.
void cXCanvas::FreeRegions()
{
    if (g_pendingClip == this)
        SettleClip();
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

// The area is {left, top, right, bottom}, not a size: {10, 20, 110, 70} makes a canvas of 100 x
// 50. The expose region is copied and stays the caller's; drawable and GC are borrowed. Without a
// display or an area nothing changes and the answer is false.
bool cXCanvas::Attach(Region exposeRegion, Drawable target, GC context, const i32 area[4])
{
    Display* d = GetDisplay();
    if (!d || !area)
        return false;
    // A clip waiting for the GC is set before the GC is taken over.
    if (g_pendingClip && g_pendingClip->gc == context)
        g_pendingClip->SettleClip();
    gc = context;
    drawable = target;
    // Nothing is known of the drawable's pixels or its GC's clip yet.
    ownKnown.Clear();
    known = &ownKnown;
    // With no GC on record, the next SetGCClip sends its region whatever the records say.
    if (g_clipGC == gc)
        g_clipGC = 0;
    left = area[0];
    top = area[1];
    right = area[2];
    bottom = area[3];
    SelectNewFont(5, 13, GetDefaultFontFamily(), false, false, false);
    // The qualified name keeps out the off-screen canvas's own FreeRegions, which would give away
    // the pixmap CreatePixmap has just stored.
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

// Puts the picture at its own size by way of a temporary image; scaling is up to the callers.
bool cXCanvas::PutPicture(cPicture& picture, i32 x, i32 y)
{
    SettleClip();
    Display* d = GetDisplay();
    if (!d || !format || !picture.GetPixels())
        return false;
    XImage* image = CreateXImageFromPixels(*format, picture.GetPixels(), (i32)picture.GetWidth(),
                                           (i32)picture.GetHeight());
    if (!image)
        return false;
    // The rectangle is reported before it is overwritten, or a later read could be answered with
    // the colour that was there before. The sums are made in 64 bits so that they cannot overflow.
    known->Touch((i64)left + x, (i64)top + y, picture.GetWidth(), picture.GetHeight());
    XPutImage(d, drawable, gc, image, 0, 0, left + x, top + y, picture.GetWidth(), picture.GetHeight());
    XDestroyImage(image);
    return true;
}

// The image may use the caller's pixels directly instead of a copy, which wrapped reports, so the
// buffer must stay in place until the call returns.
bool cXCanvas::PutPixels(u32* pixels, i32 w, i32 h, i32 x, i32 y)
{
    SettleClip();
    Display* d = GetDisplay();
    if (!d || !format || !pixels || w < 1 || h < 1)
        return false;
    bool wrapped = false;
    XImage* image = WrapPixelsAsXImage(*format, pixels, w, h, wrapped);
    if (!image)
        return false;
    known->Touch((i64)left + x, (i64)top + y, w, h);
    XPutImage(d, drawable, gc, image, 0, 0, left + x, top + y, (unsigned)w, (unsigned)h);
    // XDestroyImage frees the data along with the image. Wrapped data belongs to the caller, so
    // the image has to let go of it first.
    if (wrapped)
        image->data = 0;
    XDestroyImage(image);
    return true;
}

// Starts a new key in keptKey. The kind keeps different drawings apart even when the rest of their
// keys agrees. On a palette screen with 17 cells given the key takes in 17, or 0x80000011 once an
// allocation has failed, so older entries no longer match; on a true-colour screen that part is 0.
void cXCanvas::BeginKey(u8 kind)
{
    keptKey.Reset();
    keptKey.AddValue(kind);
    keptKey.AddValue(format);
    // On a palette screen a picture pixel's cell depends on the colours
    // given cells so far.
    const u32 cells = !format || format->trueColour ? 0 : format->colourCount | (u32)format->allocFailed << 31;
    keptKey.AddValue(cells);
}

// Looks up keptKey and copies the pixmap found, answering true when the drawing is done. After a
// miss, worthKeeping tells the caller whether to finish with PutKept. The key must stay untouched
// between the two calls, because PutKept stores under it.
bool cXCanvas::CopyKept(i32 x, i32 y, bool& worthKeeping)
{
    worthKeeping = false;
    Display* d = GetDisplay();
    if (!d)
        return false;
    i32 w = 0, h = 0;
    const Pixmap p = GetXPixmapCache().Find(d, (i32)depth, keptKey, w, h, worthKeeping);
    if (!p)
        return false;
    CopyPixmap(p, w, h, x, y);
    return true;
}

void cXCanvas::CopyPixmap(Pixmap pixmap, i32 w, i32 h, i32 x, i32 y)
{
    // CopyKept arrives here without having settled the clip.
    SettleClip();
    Display* d = GetDisplay();
    known->Touch((i64)left + x, (i64)top + y, w, h);
    ExposuresOff();
    XCopyArea(d, pixmap, drawable, gc, 0, 0, (unsigned)w, (unsigned)h, left + x, top + y);
}

// Xlib answers XGetGCValues from its own copy of the GC, so the question costs no round trip. The
// change is noted in the record, so that CopyFrom can have the events switched on again before it
// copies from a window.
void cXCanvas::ExposuresOff()
{
    // A copy from a pixmap exposes nothing: no NoExpose event for it.
    Display* d = GetDisplay();
    XGCValues values;
    if (d && !known->ExposuresOff() && XGetGCValues(d, gc, GCGraphicsExposures, &values) && values.graphics_exposures) {
        XSetGraphicsExposures(d, gc, False);
        known->NoteExposuresOff(d, gc);
    }
}

// Stores the pixels as a pixmap under keptKey and draws from that pixmap. mayChange allows the
// pixels to be wrapped in place; pass false for pixels that belong to someone else's picture, and
// they are converted into an image of their own.
bool cXCanvas::PutKept(u32* pixels, i32 w, i32 h, i32 x, i32 y, bool mayChange)
{
    SettleClip();
    Display* d = GetDisplay();
    if (!d || !format || !pixels || w < 1 || h < 1)
        return false;
    bool wrapped = false;
    XImage* image = mayChange ? WrapPixelsAsXImage(*format, pixels, w, h, wrapped)
                              : CreateXImageFromPixels(*format, pixels, w, h);
    if (!image)
        return false;
    const Pixmap p = GetXPixmapCache().Keep(d, drawable, (i32)depth, keptKey, image, w, h);
    // If the cache does not take the image, it is put directly; the drawing looks the same and is
    // merely not kept.
    if (p) {
        CopyPixmap(p, w, h, x, y);
    } else {
        known->Touch((i64)left + x, (i64)top + y, w, h);
        XPutImage(d, drawable, gc, image, 0, 0, left + x, top + y, (unsigned)w, (unsigned)h);
    }
    // As in PutPixels, wrapped data must survive the image.
    if (wrapped)
        image->data = 0;
    XDestroyImage(image);
    return true;
}

// The key holds the picture's own pixels, so an edited picture misses its old entry without anyone
// clearing the cache. The limit of 65536 pixels bounds the cost of that: 256 x 256 still
// qualifies, 300 x 300 with 90000 does not. under is the colour beneath a blended picture, and 0
// for a plain one. False means that the picture is to be drawn without the cache.
bool cXCanvas::BeginPictureKey(u8 kind, const cPicture& picture, i32 w, i32 h, u32 under)
{
    // Pictures of up to this many pixels are told by their pixels.
    const u64 kKeyedPixels = (u64)1 << 16;
    const u64 n = (u64)picture.GetWidth() * picture.GetHeight();
    if (!format || !picture.GetPixels() || n == 0 || n > kKeyedPixels || w < 1 || h < 1 ||
        (u64)w * (u64)h > cXPixmapCache::kLargestEntry)
        return false;
    BeginKey(kind);
    keptKey.AddValue(under);
    // The target size counts as well as the picture's, because one picture scaled to two sizes
    // gives different pixels.
    keptKey.AddValue(w);
    keptKey.AddValue(h);
    keptKey.AddValue(picture.GetWidth());
    keptKey.AddValue(picture.GetHeight());
    keptKey.AddBlock(picture.GetPixels(), n * 4);
    return keptKey.Ok();
}

// Reads a rectangle of the canvas into out, from the record if that can answer and from the server
// otherwise.
bool cXCanvas::ReadDrawable(i32 x, i32 y, i32 w, i32 h, cPicture& out, bool forPut)
{
    SettleClip();
    Display* d = GetDisplay();
    if (!d || !format || w < 1 || h < 1)
        return false;
    // A rectangle filled with one colour during this paint reads back as
    // that colour without asking the server.
    if (known->Read(*format, (i64)left + x, (i64)top + y, w, h, forPut, out))
        return true;
    // XGetImage waits for the server's reply, which makes it the dear way and the last one tried.
    XImage* image = XGetImage(d, drawable, left + x, top + y, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
    if (!image)
        return false;
    bool ok = XImageToPixels(*format, image, out);
    XDestroyImage(image);
    return ok;
}

// Null or empty text draws nothing and answers false, as in DrawText.
bool cXCanvas::DrawTextUtf8(i32 x, i32 y, bool transparent, const char* text, i64 length)
{
    _typebuf<wchar16> wide;
    if (!ToWide(text, length, wide) || wide.count == 0)
        return false;
    return DrawText(x, y, transparent, wide.data, wide.count);
}

// See-through text is drawn into a copy of the pixels beneath it, which is then put back whole;
// opaque text is rendered with its background into textPixels. Both look for a kept copy first. A
// font that is not a cCnvUXFontObject, or text of length 0, answers false.
bool cXCanvas::DrawText(i32 x, i32 y, bool transparent, const wchar16* text, i64 length)
{
    SettleClip();
    cCnvUXFontObject* f = dynamic_cast<cCnvUXFontObject*>(font);
    if (!text || !f)
        return false;
    length = WideLength(text, length);
    if (length == 0)
        return false;
    cCnvFont* engine = f->GetEngineFont();
    // What the text's pixels are made of: kind, the font at its size, the
    // background (the colour under see-through text) and the text.
    auto key = [&](u8 kind, u32 background) {
        BeginKey(kind);
        const float matrix[6] = {engine->a, engine->b, engine->c, engine->d, engine->e, engine->f};
        keptKey.AddValue(engine->serial);
        keptKey.AddValue(matrix);
        keptKey.AddValue(engine->underline);
        keptKey.AddValue(textColour);
        keptKey.AddValue(background);
        keptKey.Add(text, (u64)length * sizeof(wchar16));
    };
    bool keep = false;
    cPicture picture;
    if (transparent) {
        i32 size[2] = {0, 0};
        if (!f->PictureSize(text, length, size) || size[0] == 0 || size[1] == 0)
            return false;
        // Over one known colour the text looks the same wherever it is.
        u32 under = 0;
        // Only a single known colour beneath can be part of a key. Over mixed content the result
        // depends on the place, so keep stays false and the text is drawn anew.
        if (engine && format && known->FillUnder((i64)left + x, (i64)top + y, size[0], size[1], true, under)) {
            key('U', under);
            if (CopyKept(x, y, keep))
                return true;
        }
        if (ReadDrawable(x, y, size[0], size[1], picture, true)) {
            if (!f->DrawText(picture, textColour, 0xFFFFFFFFu, text, length, true))
                return false;
            if (keep)
                return PutKept(picture.GetPixels(), size[0], size[1], x, y, true);
            return PutPicture(picture, x, y);
        }
        // The pixels beneath could not be read, so the text falls through to the opaque way and
        // appears on bkColour. keep is reset because it was the answer for the see-through key,
        // which is about to be replaced.
        picture.Free();
        keep = false;
    }
    // Opaque text: the server's copy of the same text in the same font
    // and colours, else its pixels in the canvas's buffer, put as they are.
    if (engine && format) {
        key('T', bkColour);
        if (CopyKept(x, y, keep))
            return true;
    }
    if (!f->RenderText(textPixels, textColour, bkColour, text, length))
        return false;
    if (keep)
        return PutKept(textPixels.pixels.data, textPixels.width, textPixels.height, x, y, true);
    return PutPixels(textPixels.pixels.data, textPixels.width, textPixels.height, x, y);
}

// r is {x, y, width, height}. A rectangle that is empty or wholly clipped away answers true, since
// there is nothing to draw. The frame lies over the outermost pixels of the fill, and an equal
// frame colour means no frame. The colour, and with a frame the line attributes, stay in the GC,
// so a pen for DrawLine has to be set after this call.
bool cXCanvas::FillRect(const i32 r[4], u32 fill, u32 frame)
{
    SettleClip();
    Display* d = GetDisplay();
    if (!r || !d)
        return false;
    if (!IsRectVisible(r))
        return true;
    if (r[2] <= 0 || r[3] <= 0)
        return true;
    // The frame's lines reach one pixel past the right and bottom edges.
    const i64 fx = (i64)left + r[0], fy = (i64)top + r[1];
    // Touch must come before Filled: it drops what was known of the rectangle, and would drop the
    // new fill too if it came later.
    known->Touch(fx, fy, (i64)r[2] + 1, (i64)r[3] + 1);
    XSetForeground(d, gc, ColourToPixel(this, fill));
    XFillRectangle(d, drawable, gc, left + r[0], top + r[1], (unsigned)r[2], (unsigned)r[3]);
    // With a frame only the inside is of one colour: {10, 10, 20, 5} is recorded as 18 x 3 at 11,
    // 11.
    if (frame == fill)
        known->Filled(fx, fy, r[2], r[3], fill);
    else
        known->Filled(fx + 1, fy + 1, (i64)r[2] - 2, (i64)r[3] - 2, fill);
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

// Width 1 becomes 0, which X takes as its thin line; a negative width becomes 0 as well, and 3
// stays 3. penWidth keeps the value as given, for DrawLine to work out how far its line reaches.
// Colour and width live in the GC, which sub-canvases share.
bool cXCanvas::SetPen(u32 colour, i32 width)
{
    Display* d = GetDisplay();
    if (!d)
        return false;
    penWidth = width;
    XSetLineAttributes(d, gc, width == 1 ? 0 : (unsigned)(width < 0 ? 0 : width), LineSolid, CapRound, JoinBevel);
    XSetForeground(d, gc, ColourToPixel(this, colour));
    return true;
}

bool cXCanvas::DrawLine(const i32 from[2], const i32 to[2])
{
    SettleClip();
    Display* d = GetDisplay();
    if (!d || !from || !to)
        return false;
    // Width and round caps carry a line beyond its end points, so a larger box is reported. Width
    // 3 gives a reach of 4: a line from 10, 20 to 30, 20 touches 29 x 9 pixels from 6, 16. Too
    // large a box only forgets known pixels, too small a one would leave a wrong colour on record.
    const i64 reach = (penWidth > 1 ? penWidth : 1) + 1;
    const i64 x0 = from[0] < to[0] ? from[0] : to[0], x1 = from[0] < to[0] ? to[0] : from[0];
    const i64 y0 = from[1] < to[1] ? from[1] : to[1], y1 = from[1] < to[1] ? to[1] : from[1];
    known->Touch(left + x0 - reach, top + y0 - reach, x1 - x0 + 2 * reach + 1, y1 - y0 + 2 * reach + 1);
    XDrawLine(d, drawable, gc, left + from[0], top + from[1], left + to[0], top + to[1]);
    return true;
}

// A width or height of -1 stands for the picture's own; 0 and other negative sizes are refused. A
// picture wholly clipped away answers true without being scaled or sent.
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
    // A small picture drawn at a size before: the server's copy.
    bool keep = false;
    // If no key can be made, keep stays false and the picture takes the plain way below.
    const bool keyed = BeginPictureKey('P', *picture, w, h, 0);
    if (keyed && CopyKept(x, y, keep))
        return true;
    if ((u32)w == picture->GetWidth() && (u32)h == picture->GetHeight()) {
        // These pixels are the caller's picture, so they must not be changed on the way to the
        // server; the scaled copy further down belongs to this call and may be.
        if (keep)
            return PutKept(picture->GetPixels(), w, h, x, y, false);
        return PutPicture(*picture, x, y);
    }
    cPicture scaled;
    if (!picture->ScaleInto((u32)w, (u32)h, &scaled))
        return false;
    if (keep)
        return PutKept(scaled.GetPixels(), w, h, x, y, true);
    return PutPicture(scaled, x, y);
}

// A null size passes -1 twice, which DrawPicture reads as the picture's own size.
bool cXCanvas::DrawPictureAt(const i32 point[2], cPicture* picture, const i32* size)
{
    if (!point)
        return false;
    return DrawPicture(point[0], point[1], picture, size ? size[0] : -1, size ? size[1] : -1);
}

// Blending happens on this side: the pixels beneath are read, the picture, scaled if need be, is
// blended over them, and the result is put back as an opaque block. Unlike in DrawPicture, a size
// of -1 is refused here; a null size gives the picture's own.
bool cXCanvas::DrawPictureBlended(const i32 point[2], cPicture* picture, const i32* size)
{
    SettleClip();
    if (!point || !picture || !picture->GetPixels())
        return false;
    i32 w = size ? size[0] : (i32)picture->GetWidth();
    i32 h = size ? size[1] : (i32)picture->GetHeight();
    if (w <= 0 || h <= 0)
        return false;
    i32 r[4] = {point[0], point[1], w, h};
    if (!IsRectVisible(r))
        return true;
    // Over a rectangle filled with one colour: the server's copy of the
    // same picture blended over the same colour.
    bool keep = false;
    u32 under = 0;
    // The colour beneath goes into the key, so the same picture over two backgrounds makes two
    // entries.
    if (known->FillUnder((i64)left + point[0], (i64)top + point[1], w, h, true, under) &&
        BeginPictureKey('B', *picture, w, h, under)) {
        if (CopyKept(point[0], point[1], keep))
            return true;
    }
    cPicture scaled;
    cPicture* source = picture;
    if ((u32)w != picture->GetWidth() || (u32)h != picture->GetHeight()) {
        if (!picture->ScaleInto((u32)w, (u32)h, &scaled))
            return false;
        source = &scaled;
    }
    cPicture beneath;
    if (!ReadDrawable(point[0], point[1], w, h, beneath, true))
        return false;
    // The result lands in beneath, and that is what gets kept and put; the picture itself stays as
    // it was.
    if (!source->BlendOver(0, 0, &beneath))
        return false;
    if (keep)
        return PutKept(beneath.GetPixels(), w, h, point[0], point[1], true);
    return PutPicture(beneath, point[0], point[1]);
}

// Copies from another X canvas; a source of another kind answers false. A width or height of 0 or
// less, or one reaching past the source, is cut to the source's edge: from a source 100 wide, sx
// 80 with w 50 copies 20. Only this canvas's clip limits the copy, as X applies the clip of the GC
// to the destination.
bool cXCanvas::CopyFrom(i32 x, i32 y, cCanvas* source, i32 sx, i32 sy, i32 w, i32 h)
{
    SettleClip();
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
    known->Touch((i64)left + x, (i64)top + y, w, h);
    // Only a window's pixels may be missing from a copy.
    if (dynamic_cast<cXOffscreenCanvas*>(src))
        ExposuresOff();
    else
        known->RestoreExposures();
    // Both positions are turned into drawable coordinates, each with the left and top of its own
    // canvas.
    XCopyArea(d, src->drawable, drawable, gc, src->left + sx, src->top + sy, (unsigned)w, (unsigned)h, left + x,
              top + y);
    return true;
}

// Cuts a rectangle to the canvas and moves it into drawable coordinates; false when nothing is
// left. On a canvas of 100 x 50 at left 10, top 0, the rectangle {-5, 10, 20, 60} becomes 15 x 40
// at 10, 10. A negative start has to shorten the size before it is set to 0, or the far edge would
// move.
bool cXCanvas::ClampToCanvas(const i32 rect[4], XRectangle& out)
{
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
        return false;
    if (w > GetWidth() - x)
        w = GetWidth() - x;
    if (h > GetHeight() - y)
        h = GetHeight() - y;
    if (w <= 0 || h <= 0)
        return false;
    out.x = (short)(left + x);
    out.y = (short)(top + y);
    out.width = (unsigned short)w;
    out.height = (unsigned short)h;
    return true;
}

// Adds the part of rect that lies on the canvas to the area. The GC learns of it with the next
// ApplyClip, not here. A rectangle off the canvas is no failure.
bool cXCanvas::IncludeClipRect(const i32 rect[4])
{
    if (!rect || !areaRegion)
        return false;
    XRectangle r;
    // Nothing to take in, or all of it in already: the area stays.
    if (!ClampToCanvas(rect, r) || XRectInRegion(areaRegion, r.x, r.y, r.width, r.height) == RectangleIn)
        return true;
    // The waiting clip was asked for with the area as it is now, so it is set before the area
    // grows.
    if (g_pendingClip == this)
        SettleClip();
    XUnionRectWithRegion(&r, areaRegion, areaRegion);
    return true;
}

// The reverse of IncludeClipRect, with the same rules: rect is cut to the canvas first, and the GC
// follows at the next ApplyClip.
bool cXCanvas::ExcludeClipRect(const i32 rect[4])
{
    if (!rect || !areaRegion)
        return false;
    XRectangle r;
    // Nothing to cut, or none of it in the area: the area stays.
    if (!ClampToCanvas(rect, r) || XRectInRegion(areaRegion, r.x, r.y, r.width, r.height) == RectangleOut)
        return true;
    if (g_pendingClip == this)
        SettleClip();
    // Xlib subtracts regions, not rectangles, so the cut needs a region of its own for a moment.
    Region cut = RectRegion(r.x, r.y, r.width, r.height);
    if (!cut)
        return false;
    XSubtractRegion(areaRegion, cut, areaRegion);
    XDestroyRegion(cut);
    return true;
}

// Tells whether some of rect lies in both the area and the expose region. The drawing methods use
// it to skip work, so in doubt, as when no region can be made, the answer is true and the clip of
// the GC does the cutting.
bool cXCanvas::IsRectVisible(const i32 rect[4])
{
    if (!rect)
        return false;
    if (!areaRegion)
        return true;
    if (rect[2] <= 0 || rect[3] <= 0)
        return false;
    // Wholly inside both regions or outside either: no region to make.
    const i64 x = (i64)left + rect[0], y = (i64)top + rect[1];
    // X rectangles hold 16-bit positions, so the quick test is used only when the rectangle fits
    // within them.
    if (x >= -32768 && y >= -32768 && x + rect[2] <= 32767 && y + rect[3] <= 32767) {
        const int inArea = XRectInRegion(areaRegion, (int)x, (int)y, (unsigned)rect[2], (unsigned)rect[3]);
        const int inPaint = paintRegion
                                ? XRectInRegion(paintRegion, (int)x, (int)y, (unsigned)rect[2], (unsigned)rect[3])
                                : RectangleIn;
        if (inArea == RectangleOut || inPaint == RectangleOut)
            return false;
        if (inArea == RectangleIn && inPaint == RectangleIn)
            return true;
    }
    // Partly inside both regions proves nothing: with the area over the left half of rect and the
    // expose region over the right half, no pixel is visible. Only the real intersection tells.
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

namespace {

// Sends a clip unless this GC had its last one from the same record and the region is unchanged.
// All three tests are needed, since canvases with different records may follow each other on one
// GC.
void SetGCClip(Display* d, GC gc, cXKnownContent* known, Region r)
{
    if (g_clipGC == gc && g_clipBy == known && known->ClipIs(r))
        return;
    // XSetRegion copies the region into the GC, so the caller may destroy r afterwards.
    XSetRegion(d, gc, r);
    known->SetClip(r);
    g_clipGC = gc;
    g_clipBy = known;
}

} // namespace

// True means that the clip is waiting, not that it is set. Canvases sharing a GC also share its
// clip, so a canvas has to call this again after another one has applied its own.
bool cXCanvas::ApplyClip()
{
    if (!areaRegion || !GetDisplay())
        return false;
    // Only one clip waits: another GC's is set now; one of the same GC
    // would be replaced before anything was drawn through it.
    if (g_pendingClip && g_pendingClip->gc != gc)
        g_pendingClip->SettleClip();
    g_pendingClip = this;
    // A shown part left by CreateChildCanvas does not belong to this clip.
    g_pendingExtra = false;
    return true;
}

void cXCanvas::SettleClip()
{
    // The test is on the GC and not on the canvas: a child's drawing settles a clip its parent
    // left waiting. A clip for another GC does not affect this drawing and goes on waiting.
    if (!g_pendingClip || g_pendingClip->gc != gc)
        return;
    cXCanvas* c = g_pendingClip;
    // The waiting state is emptied before the clip is set, so that it is set once.
    g_pendingClip = 0;
    const bool extra = g_pendingExtra;
    g_pendingExtra = false;
    c->SetClipNow(extra ? &g_extraRect : 0);
}

// The clip is (area + extra) cut by the expose region; without an expose region it is the area
// with the extra part. If a region cannot be made, the GC keeps its former clip and the answer is
// false.
bool cXCanvas::SetClipNow(const XRectangle* extra)
{
    Display* d = GetDisplay();
    if (!areaRegion || !d)
        return false;
    Region area = areaRegion;
    if (extra) {
        // The extra part holds for this one clip, so it goes into a copy; in areaRegion it would
        // stay for every later clip.
        area = CopyRegion(areaRegion);
        if (!area) {
            known->SetClip(0);
            return false;
        }
        XUnionRectWithRegion(const_cast<XRectangle*>(extra), area, area);
    }
    bool ok = true;
    if (!paintRegion) {
        SetGCClip(d, gc, known, area);
    } else if (Region r = XCreateRegion()) {
        XIntersectRegion(area, paintRegion, r);
        SetGCClip(d, gc, known, r);
        XDestroyRegion(r);
    } else {
        known->SetClip(0);
        ok = false;
    }
    if (area != areaRegion)
        XDestroyRegion(area);
    return ok;
}

// If no font can be found or made, the font selected before stays in use.
bool cXCanvas::SelectNewFont(i32 w, i32 h, const char* family, bool bold, bool underline, bool italic)
{
    cFontObject* f = FindOrCreateFont(w, h, family, bold, underline, italic);
    if (!f)
        return false;
    font = f;
    return true;
}

// The canvas borrows the font and does not delete it, so the font must last as long as it is
// selected.
bool cXCanvas::SetFont(cFontObject* newFont)
{
    if (!newFont)
        return false;
    font = newFont;
    return true;
}

// Only answers the font; SetFont selects it.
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
        // Taking the cells here, before the text is drawn, also settles the cell count that
        // BeginKey puts into the text's key.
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

// Empty text answers false here, without a size being written.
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

// The positions belong to the UTF-16 units of the converted text, not to its bytes: a letter
// stored as two bytes in UTF-8 counts once.
bool cXCanvas::GetCharPositionsUtf8(const char* text, i64 length, i32* positions)
{
    _typebuf<wchar16> wide;
    if (!font || length == 0 || !ToWide(text, length, wide) || wide.count == 0)
        return false;
    return GetCharPositions(wide.data, wide.count, positions);
}

// rect is {x, y, width, height} on the canvas; null reads the whole of it.
bool cXCanvas::GetPixels(cPicture& out, const i32* rect)
{
    i32 r[4] = {0, 0, GetWidth(), GetHeight()};
    if (rect)
        memcpy(r, rect, sizeof r);
    return ReadDrawable(r[0], r[1], r[2], r[3], out, false);
}

// Takes over paint in every case: it ends up in the new canvas or is destroyed. A null paint gives
// null. The new canvas borrows the GC, the drawable and the record of known content, so what it
// draws is known to the parent too.
cXCanvas* cXCanvas::MakeSubCanvas(const i32 rect[4], Region paint)
{
    cXCanvas* sub = paint ? new (std::nothrow) cXCanvas : 0;
    if (!sub) {
        if (paint)
            XDestroyRegion(paint);
        return 0;
    }
    sub->gc = gc;
    sub->drawable = drawable;
    sub->known = known;
    sub->left = left + rect[0];
    sub->top = top + rect[1];
    sub->right = left + rect[0] + rect[2];
    sub->bottom = top + rect[1] + rect[3];
    // Only the far edges are limited to the parent: in a parent ending at 100, a rectangle from 80
    // with width 50 ends at 100, not 130.
    if (sub->right > right)
        sub->right = right;
    if (sub->bottom > bottom)
        sub->bottom = bottom;
    // The area is the whole of rect, even beyond the parent's; paint, already cut by the callers,
    // is what keeps the drawing inside.
    sub->areaRegion = RectRegion(left + rect[0], top + rect[1], rect[2], rect[3]);
    sub->paintRegion = paint;
    if (!sub->areaRegion) {
        // paint is in the canvas by now, so the destructor frees it.
        delete sub;
        return 0;
    }
    sub->depth = depth;
    sub->visual = visual;
    sub->screen = screen;
    sub->colourMap = colourMap;
    sub->format = format;
    sub->SelectNewFont(5, 13, GetDefaultFontFamily(), false, false, false);
    return sub;
}

// The expose region of the result is rect cut by this canvas's area and expose region. It may be
// empty: a canvas comes back even when nothing of it is visible, unlike from CreateChildCanvas.
cCanvas* cXCanvas::CreateSubCanvas(const i32 rect[4])
{
    if (!rect)
        return 0;
    Region paint = RectRegion(left + rect[0], top + rect[1], rect[2], rect[3]);
    if (!paint)
        return 0;
    if (areaRegion)
        XIntersectRegion(areaRegion, paint, paint);
    if (paintRegion)
        XIntersectRegion(paint, paintRegion, paint);
    return MakeSubCanvas(rect, paint);
}

// Makes the canvas for a child at rect of which shown is visible. With an area over x 0 to 50, a
// rect from 40 to 70 and a shown part from 60 to 70, the child may paint 40 to 50 and 60 to 70.
// Null means that nothing is visible or no canvas could be made.
cCanvas* cXCanvas::CreateChildCanvas(const i32 rect[4], const i32 shown[4])
{
    if (!rect || !shown || !areaRegion)
        return cCanvas::CreateChildCanvas(rect, shown);
    // Far outside what an X rectangle holds: the plain steps.
    const i64 x = (i64)left + rect[0], y = (i64)top + rect[1];
    if (x < -32768 || y < -32768 || x + rect[2] > 32767 || y + rect[3] > 32767 || rect[2] <= 0 || rect[3] <= 0)
        return cCanvas::CreateChildCanvas(rect, shown);
    // The area does not take the shown part in: the clip does, when it is
    // set, and the child's expose region is worked out with it, which
    // spares two changes of a large area (one child among many) per child.
    XRectangle v;
    const bool haveShown = ClampToCanvas(shown, v);
    if (g_pendingClip && g_pendingClip->gc != gc)
        g_pendingClip->SettleClip();
    // Leaves this canvas's clip waiting, widened by the shown part, so a child that draws before
    // its own ApplyClip draws under it.
    g_pendingClip = this;
    g_pendingExtra = haveShown;
    if (haveShown)
        g_extraRect = v;
    // The child's expose region: (area + shown) inside rect and the
    // expose region, as CreateSubCanvas gives after IncludeClipRect.
    Region paint = 0;
    const int inArea = XRectInRegion(areaRegion, (int)x, (int)y, (unsigned)rect[2], (unsigned)rect[3]);
    // With rect wholly in the area, the shown part inside rect adds nothing and is left out.
    if (inArea == RectangleIn) {
        paint = RectRegion((i32)x, (i32)y, rect[2], rect[3]);
    } else {
        // Outside the area the region starts empty, and just the shown part can fill it.
        paint = inArea == RectangleOut ? XCreateRegion() : RectRegion((i32)x, (i32)y, rect[2], rect[3]);
        if (paint && inArea != RectangleOut)
            XIntersectRegion(areaRegion, paint, paint);
        if (paint && haveShown) {
            // The shown part inside rect.
            const i64 sx0 = v.x > x ? v.x : x, sy0 = v.y > y ? v.y : y;
            const i64 sx1 = (i64)v.x + v.width < x + rect[2] ? (i64)v.x + v.width : x + rect[2];
            const i64 sy1 = (i64)v.y + v.height < y + rect[3] ? (i64)v.y + v.height : y + rect[3];
            if (sx1 > sx0 && sy1 > sy0) {
                XRectangle part;
                part.x = (short)sx0;
                part.y = (short)sy0;
                part.width = (unsigned short)(sx1 - sx0);
                part.height = (unsigned short)(sy1 - sy0);
                XUnionRectWithRegion(&part, paint, paint);
            }
        }
    }
    if (!paint)
        return 0;
    if (paintRegion && !XEmptyRegion(paint)) {
        XRectangle box;
        // If the bounding box lies in the expose region, so does everything within it, and the
        // intersection can be spared.
        XClipBox(paint, &box);
        if (XRectInRegion(paintRegion, box.x, box.y, box.width, box.height) != RectangleIn)
            XIntersectRegion(paint, paintRegion, paint);
    }
    // An empty region gives null, so the caller can pass over the child.
    if (XEmptyRegion(paint)) {
        XDestroyRegion(paint);
        return 0;
    }
    return MakeSubCanvas(rect, paint);
}

// With sx or sy at -1 nothing is copied in, and the pixmap's contents are undefined or left from
// an earlier canvas, so the caller has to paint all of it. The same holds for any part of w x h
// that lies beyond this canvas.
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

namespace {

// Pixmaps of off-screen canvases given back, with their GCs, for the next
// canvas of the same size and depth.
struct sSparePixmap {
    Display* display;
    // Null marks a free slot.
    Pixmap pixmap;
    GC gc;
    i32 w, h, depth;
    // The value of g_spareAge when the pixmap was given back; the smallest is the oldest.
    u64 age;
};
const i32 kSpares = 8;
// Counted in pixels: 4194304 held in all, and 1048576 for one pixmap. 1024 x 1024 is just kept,
// 1920 x 1080 is freed at once.
const u64 kSparePixels = (u64)4 << 20, kLargestSpare = (u64)1 << 20;
sSparePixmap g_spares[kSpares];
u64 g_spareAge = 0;
cCriticalSection g_sparesLock;

// The match must be exact, as the canvas takes the pixmap's size for its own. Emptying the slot
// hands pixmap and GC over to the caller.
bool TakeSpare(Display* d, i32 w, i32 h, i32 depth, Pixmap& pixmap, GC& gc)
{
    cSafeCriticalSectionAccess guard(&g_sparesLock);
    for (sSparePixmap& s : g_spares)
        if (s.pixmap && s.display == d && s.w == w && s.h == h && s.depth == depth) {
            pixmap = s.pixmap;
            gc = s.gc;
            s = sSparePixmap();
            return true;
        }
    return false;
}

// Called with g_sparesLock held. The display in the slot must still be open.
void FreeSpare(sSparePixmap& s)
{
    if (s.gc)
        XFreeGC(s.display, s.gc);
    if (s.pixmap)
        XFreePixmap(s.display, s.pixmap);
    s = sSparePixmap();
}

// Takes over the pixmap and its GC, to keep or to free; the caller must not use either again.
void GiveSpare(Display* d, Pixmap pixmap, GC gc, i32 w, i32 h, i32 depth)
{
    cSafeCriticalSectionAccess guard(&g_sparesLock);
    const u64 n = (u64)w * (u64)h;
    if (n > kLargestSpare) {
        XFreeGC(d, gc);
        XFreePixmap(d, pixmap);
        return;
    }
    // Room for it: the oldest give way.
    for (;;) {
        u64 held = 0;
        sSparePixmap* free = 0;
        sSparePixmap* oldest = 0;
        for (sSparePixmap& s : g_spares) {
            if (!s.pixmap) {
                free = free ? free : &s;
                continue;
            }
            held += (u64)s.w * (u64)s.h;
            if (!oldest || s.age < oldest->age)
                oldest = &s;
        }
        if (free && held + n <= kSparePixels) {
            free->display = d;
            free->pixmap = pixmap;
            free->gc = gc;
            free->w = w;
            free->h = h;
            free->depth = depth;
            free->age = ++g_spareAge;
            return;
        }
        // With four pixmaps of 1024 x 1024 held, one of 100 x 100 pushes out the oldest. The loop
        // ends, because every turn frees one and a single pixmap within the limit fits an empty
        // store. oldest is set here: coming this far means that at least one slot is taken.
        FreeSpare(*oldest);
    }
}

// A GC given back set as CreatePixmap makes one, in what the canvas uses.
void ResetGC(Display* d, GC gc)
{
    XGCValues v;
    memset(&v, 0, sizeof v);
    v.function = GXcopy;
    v.plane_mask = AllPlanes;
    v.foreground = 0;
    v.background = 1;
    v.line_width = 0;
    v.line_style = LineSolid;
    v.cap_style = CapButt;
    v.join_style = JoinMiter;
    v.fill_style = FillSolid;
    v.subwindow_mode = ClipByChildren;
    v.graphics_exposures = False;
    v.clip_x_origin = 0;
    v.clip_y_origin = 0;
    v.clip_mask = None;
    // Only attributes named in the mask are changed. If canvas code starts to set another one, it
    // must be added both here and above, or a recycled GC carries it over from its last canvas.
    // The mask None removes the old clip region.
    XChangeGC(d, gc,
              GCFunction | GCPlaneMask | GCForeground | GCBackground | GCLineWidth | GCLineStyle | GCCapStyle |
                  GCJoinStyle | GCFillStyle | GCSubwindowMode | GCGraphicsExposures | GCClipXOrigin | GCClipYOrigin |
                  GCClipMask,
              &v);
}

} // namespace

// Has to run while the display is still open, since freeing a GC or pixmap sends requests to it.
void ForgetSparePixmaps(Display* display)
{
    cSafeCriticalSectionAccess guard(&g_sparesLock);
    for (sSparePixmap& s : g_spares)
        if (s.pixmap && s.display == display)
            FreeSpare(s);
}

cXOffscreenCanvas::cXOffscreenCanvas() : pixmap(0), ownGC(0), pixmapWidth(0), pixmapHeight(0), pixmapDepth(0) {}

cXOffscreenCanvas::~cXOffscreenCanvas()
{
    cXOffscreenCanvas::FreeRegions();
}

// The base version runs first, because settling a waiting clip still needs the GC. Pixmap and GC
// go to the spares as a pair; if only one is there, it is freed. The cleared pointers make a
// second call do nothing.
void cXOffscreenCanvas::FreeRegions()
{
    cXCanvas::FreeRegions();
    // The GC is handed on: nothing of this canvas's may touch it after.
    ownKnown.Clear();
    Display* d = GetDisplay();
    if (d && ownGC && pixmap) {
        GiveSpare(d, pixmap, ownGC, pixmapWidth, pixmapHeight, pixmapDepth);
    } else {
        if (d && ownGC)
            XFreeGC(d, ownGC);
        if (d && pixmap)
            XFreePixmap(d, pixmap);
    }
    ownGC = 0;
    pixmap = 0;
    gc = 0;
    drawable = 0;
}

// Makes the canvas's pixmap and GC, from the spares if possible, and attaches the canvas to them.
// on only tells the server which screen the pixmap is for; its contents are not read.
bool cXOffscreenCanvas::CreatePixmap(Drawable on, i32 w, i32 h)
{
    Display* d = GetDisplay();
    if (!d || !on || w <= 0 || h <= 0)
        return false;
    int planes = DefaultDepth(d, DefaultScreen(d));
    if (planes <= 0)
        return false;
    Pixmap p = 0;
    GC g = 0;
    if (TakeSpare(d, w, h, planes, p, g)) {
        ResetGC(d, g);
    } else {
        p = XCreatePixmap(d, on, (unsigned)w, (unsigned)h, (unsigned)planes);
        if (!p)
            return false;
        g = XCreateGC(d, p, 0, 0);
        if (!g) {
            XFreePixmap(d, p);
            return false;
        }
        // Copies into a pixmap expose nothing anyone repaints.
        XSetGraphicsExposures(d, g, False);
    }
    // Stored before Attach, so that FreeRegions disposes of both even if Attach refuses.
    pixmap = p;
    ownGC = g;
    pixmapWidth = w;
    pixmapHeight = h;
    pixmapDepth = planes;
    i32 area[4] = {0, 0, w, h};
    Region expose = RectRegion(0, 0, w, h);
    // Attach copies the expose region, so this one is destroyed right after.
    bool ok = Attach(expose, p, g, area);
    if (expose)
        XDestroyRegion(expose);
    // A new GC clips to nothing but the pixmap.
    if (ok)
        known->SetClip(areaRegion);
    return ok;
}
