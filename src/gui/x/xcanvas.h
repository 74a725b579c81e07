// cXCanvas: a canvas on an X drawable, a window while it is painted or a
// pixmap (cXOffscreenCanvas, for double buffering and off-screen drawing).
// Lines and rectangles go to the server as core requests; text and
// pictures are composed in client memory and sent as images, their pixels
// converted through the screen's visual (xpixels.h); what is drawn again
// and again is copied from the server's own copy (xpixmapcache.h), the
// same pixels. Drawing at canvas
// (x, y) lands at (left + x, top + y) of the drawable, clipped to the area
// region and the exposed region.
#ifndef KV_GUI_X_XCANVAS_H
#define KV_GUI_X_XCANVAS_H

#include "gui/canvas/canvas.h"
#include "gui/fonts/fontadaptor.h"
#include "xknown.h"
#include "xpixels.h"
#include "xpixmapcache.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

class cXCanvas : public cCanvas {
public:
    i32 left;
    i32 top;
    i32 right;
    i32 bottom;
    GC gc;
    Drawable drawable;
    Region areaRegion;
    Region paintRegion;
    u32 bkColour;
    u32 textColour;
    cFontObject* font;
    u32 depth;
    Visual* visual;
    u32 screen;
    Colormap colourMap;
    // How colours and pixels cross to the visual (the colour table of a
    // palette screen included).
    const sXPixelFormat* format;
    // The last opaque text's pixels, kept for the next.
    sTextPixels textPixels;
    // What is known of the drawable's pixels: the canvas's own record, or
    // the one of the canvas it is a part of (same drawable and GC).
    cXKnownContent* known;
    cXKnownContent ownKnown;
    // The pen's width as SetPen set it.
    i32 penWidth;
    // What made the pixels about to be put, for the server's copies.
    cXPixmapKey keptKey;

    cXCanvas();
    ~cXCanvas() override;

    i32 GetWidth() override;
    i32 GetHeight() override;
    bool DrawTextUtf8(i32 x, i32 y, bool transparent, const char* text, i64 length) override;
    bool DrawText(i32 x, i32 y, bool transparent, const wchar16* text, i64 length) override;
    bool FillRect(const i32 rect[4], u32 fillColour, u32 frameColour) override;
    bool DrawPictureAt(const i32 point[2], cPicture* picture, const i32* size) override;
    bool DrawPicture(i32 x, i32 y, cPicture* picture, i32 w, i32 h) override;
    bool DrawPictureBlended(const i32 point[2], cPicture* picture, const i32* size) override;
    bool DrawLine(const i32 from[2], const i32 to[2]) override;
    bool CopyFrom(i32 x, i32 y, cCanvas* source, i32 sx, i32 sy, i32 w, i32 h) override;
    bool ExcludeClipRect(const i32 rect[4]) override;
    bool IncludeClipRect(const i32 rect[4]) override;
    bool SetPen(u32 colour, i32 width) override;
    bool SelectNewFont(i32 w, i32 h, const char* family, bool bold, bool underline, bool italic) override;
    bool SetFont(cFontObject* newFont) override;
    cFontObject* CreateFont(i32 w, i32 h, const char* family, bool bold, bool underline, bool italic) override;
    bool SetTextColours(u32 text, u32 background) override;
    u32 GetBkColour() override;
    bool MeasureTextUtf8(const char* text, i64 length, i32 size[2]) override;
    bool MeasureText(const wchar16* text, i64 length, i32 size[2]) override;
    bool GetCharPositionsUtf8(const char* text, i64 length, i32* positions) override;
    bool GetCharPositions(const wchar16* text, i64 length, i32* positions) override;
    bool IsRectVisible(const i32 rect[4]) override;
    bool GetPixels(cPicture& out, const i32* rect) override;
    cCanvas* CreateSubCanvas(const i32 rect[4]) override;
    cCanvas* CreateChildCanvas(const i32 rect[4], const i32 shown[4]) override;
    cCanvas* CreateCompatibleOffscreen(i32 w, i32 h, i32 sx, i32 sy) override;
    bool ApplyClip() override;
    virtual void FreeRegions();

    // Makes the canvas usable on drawable (area {left, top, right, bottom}),
    // clipped to a copy of the expose region; selects the default font.
    bool Attach(Region exposeRegion, Drawable target, GC context, const i32 area[4]);

protected:
    // The canvas's part of {x, y, w, h} as drawable coordinates.
    bool PutPicture(cPicture& picture, i32 x, i32 y);
    // Puts w x h pixels (rows from the top), which it may change: a buffer
    // the screen takes as it is (the alpha bytes dropped in place) goes to
    // the server without a copy.
    bool PutPixels(u32* pixels, i32 w, i32 h, i32 x, i32 y);
    // The drawable's pixels of {x, y, w, h}; forPut: only to be put back
    // through the GC's clip, so that pixels outside it may be anything.
    bool ReadDrawable(i32 x, i32 y, i32 w, i32 h, cPicture& out, bool forPut);
    Display* GetDisplay() const;
    // keptKey begun with kind and what the screen makes of pixels.
    void BeginKey(u8 kind);
    // The pixels kept under keptKey copied to (x, y): true when the server
    // has them; else worthKeeping says whether to keep them now.
    bool CopyKept(i32 x, i32 y, bool& worthKeeping);
    // Puts w x h pixels through the server's copy it keeps under keptKey;
    // with mayChange it may change them, as PutPixels.
    bool PutKept(u32* pixels, i32 w, i32 h, i32 x, i32 y, bool mayChange);
    // Begins keptKey for a picture drawn at w x h over the colour under
    // (kind, the colour, the sizes and the picture's pixels, which must
    // stay as they are while the key is used); false for a picture too
    // large to be kept.
    bool BeginPictureKey(u8 kind, const cPicture& picture, i32 w, i32 h, u32 under);
    void CopyPixmap(Pixmap pixmap, i32 w, i32 h, i32 x, i32 y);
    // The GC's graphics exposures off until the paint ends (or a copy
    // from a window).
    void ExposuresOff();
    // Sets the clip an ApplyClip on this GC left waiting, before a drawing
    // request or a read of what is known goes out.
    void SettleClip();
    // Sets the GC's clip from the regions now (with extra taken into the
    // area for it, when given).
    bool SetClipNow(const XRectangle* extra);
    // The part of rect (canvas coordinates) inside the canvas, in drawable
    // coordinates; false when it is empty or has a negative size.
    bool ClampToCanvas(const i32 rect[4], XRectangle& out);
    // A sub-canvas on rect whose expose region is paint (taken over).
    cXCanvas* MakeSubCanvas(const i32 rect[4], Region paint);
};

class cXOffscreenCanvas : public cXCanvas {
public:
    Pixmap pixmap;
    GC ownGC;
    i32 pixmapWidth, pixmapHeight, pixmapDepth;

    cXOffscreenCanvas();
    ~cXOffscreenCanvas() override;
    void FreeRegions() override;

    // A pixmap of w x h on drawable's screen at the screen's depth, with a
    // GC of its own; the canvas covers all of it. Its pixels are undefined
    // until drawn: the pixmap may be one a canvas of the same size gave
    // back (its GC set back as new), which spares the server making one
    // at every paint of a double-buffered element.
    bool CreatePixmap(Drawable on, i32 w, i32 h);
};

// Frees the pixmaps given back on a display that is being closed.
void ForgetSparePixmaps(Display* display);

// The pixel of a colour (0x00BBGGRR) on the canvas's screen.
unsigned long ColourToPixel(const cXCanvas* canvas, u32 colour);

#endif
