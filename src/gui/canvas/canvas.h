// cCanvas: the surface elements paint on, in pixels from the canvas origin,
// with colours 0x00BBGGRR and UTF-16 text (the UTF-8 forms convert first).
// The surfaces (the X canvases) implement the primitives; the base lays
// text out on top of them: one line fitted into a box with "...", word-
// wrapped paragraphs, and a picture stretched over a rectangle of which
// only the part on the canvas is computed.
#ifndef KV_GUI_CANVAS_CANVAS_H
#define KV_GUI_CANVAS_CANVAS_H

#include "gui/fonts/uifonts.h"
#include "gui/picture/picture.h"

// Text alignment; DrawTextWrapped also justifies.
enum {
    kCanvasAlignLeft = 0,
    kCanvasAlignCentre = 1,
    kCanvasAlignRight = 2,
    kCanvasAlignJustify = 3,
};

// A display scale factor; the program installs none.
class cCanvasScaleProvider;

// Rectangles are {x, y, width, height}, sizes {width, height}, points
// {x, y}. Operations the base does not implement answer false, 0 or null.
class cCanvas {
public:
    cCanvasScaleProvider* scaleProvider;

    cCanvas();

    virtual void SetScaleProvider(cCanvasScaleProvider* provider);
    virtual i32 GetWidth();
    virtual i32 GetHeight();
    virtual bool DrawTextUtf8(i32 x, i32 y, bool transparent, const char* text, i64 length);
    virtual bool DrawText(i32 x, i32 y, bool transparent, const wchar16* text, i64 length);
    virtual i32 DrawTextInRectUtf8(i32 x, i32 y, i32 w, i32 h, i32 align, bool transparent, i32 left, i32 right,
                                   const char* text, i64 length, i32* drawnWidth, bool fill);
    // One line in the box, shortened with "..." when too long; answers the
    // x the text starts at, or -1 when nothing could be drawn.
    virtual i32 DrawTextInRect(i32 x, i32 y, i32 w, i32 h, i32 align, bool transparent, i32 left, i32 right,
                               const wchar16* text, i64 length, i32* drawnWidth, bool fill);
    virtual bool DrawTextWrappedUtf8(i32 x, i32 y, i32 w, i32 h, i32 align, const char* text, i32 size[2],
                                     bool transparent, double lineSpacing);
    // A paragraph broken at spaces and line feeds into lines of at most w;
    // size receives the widest line's end and the height used. A spacing of
    // 0 means the user-interface font scale.
    virtual bool DrawTextWrapped(i32 x, i32 y, i32 w, i32 h, i32 align, const wchar16* text, i32 size[2],
                                 bool transparent, double lineSpacing);
    virtual bool FillRect(const i32 rect[4], u32 fillColour, u32 frameColour);
    virtual bool DrawPictureAt(const i32 point[2], cPicture* picture, const i32* size);
    // w or h of -1: the picture's own.
    virtual bool DrawPicture(i32 x, i32 y, cPicture* picture, i32 w, i32 h);
    virtual bool DrawPictureBlended(const i32 point[2], cPicture* picture, const i32* size);
    virtual bool DrawLine(const i32 from[2], const i32 to[2]);
    virtual bool CopyFrom(i32 x, i32 y, cCanvas* source, i32 sx, i32 sy, i32 w, i32 h);
    // The picture stretched to {x, y, w, h}; mode as cPicture::Scale.
    virtual bool DrawPictureScaled(cPicture* picture, i32 w, i32 h, i32 x, i32 y, i32 mode);
    virtual bool ExcludeClipRect(const i32 rect[4]);
    virtual bool IncludeClipRect(const i32 rect[4]);
    virtual bool SetPen(u32 colour, i32 width);
    virtual bool SelectNewFont(i32 w, i32 h, const char* family, bool bold, bool underline, bool italic);
    virtual bool SetFont(cFontObject* font);
    virtual cFontObject* CreateFont(i32 w, i32 h, const char* family, bool bold, bool underline, bool italic);
    virtual bool SetTextColours(u32 textColour, u32 backgroundColour);
    virtual u32 GetBkColour();
    virtual bool MeasureTextUtf8(const char* text, i64 length, i32 size[2]);
    virtual bool MeasureText(const wchar16* text, i64 length, i32 size[2]);
    virtual bool GetCharPositionsUtf8(const char* text, i64 length, i32* positions);
    // For each unit, the x at which it ends.
    virtual bool GetCharPositions(const wchar16* text, i64 length, i32* positions);
    virtual bool IsRectVisible(const i32 rect[4]);
    // Touching edges count as overlapping.
    virtual bool RectOverlaps(const i32 rect[4]);
    virtual bool GetPixels(cPicture& out, const i32* rect);
    virtual cCanvas* CreateSubCanvas(const i32 rect[4]);
    // The canvas a child at rect paints on, its visible part shown (as
    // IncludeClipRect(shown), ApplyClip, then CreateSubCanvas(rect) when
    // rect is visible; the clip keeps shown included); null when nothing
    // of it is visible.
    virtual cCanvas* CreateChildCanvas(const i32 rect[4], const i32 shown[4]);
    virtual cCanvas* CreateCompatibleOffscreen(i32 w, i32 h, i32 sx, i32 sy);
    virtual bool ApplyClip();
    virtual ~cCanvas();

    cCanvas(const cCanvas&) = delete;
    cCanvas& operator=(const cCanvas&) = delete;
};

#endif
