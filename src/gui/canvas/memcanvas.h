// cMemCanvas: a canvas without a display over a 32-bit cPicture (row 0 at
// the top). Filled rectangles, pictures and text are painted into the
// picture; text is measured and drawn with the font object selected into
// it, as on screen. A canvas made without pixels keeps its size, measures
// and takes every drawing call but paints nothing, for layout passes over
// pages of any size. Tests and kvtool draw on it where there is no X
// server.
#ifndef KV_GUI_CANVAS_MEMCANVAS_H
#define KV_GUI_CANVAS_MEMCANVAS_H

#include "gui/canvas/canvas.h"
#include "gui/picture/picture.h"

class cFontObject;

class cMemCanvas : public cCanvas {
public:
    // Opaque black until painted; empty on a canvas without pixels.
    cPicture picture;
    // 0x00BBGGRR, as SetTextColours set them.
    u32 textColour;
    u32 bkColour;

    cMemCanvas(i32 w, i32 h, bool withPixels = true);
    ~cMemCanvas() override;

    i32 GetWidth() override;
    i32 GetHeight() override;
    bool SetFont(cFontObject* font) override;
    bool SetTextColours(u32 text, u32 background) override;
    u32 GetBkColour() override;
    bool MeasureTextUtf8(const char* text, i64 length, i32 size[2]) override;
    bool MeasureText(const wchar16* text, i64 length, i32 size[2]) override;
    bool GetCharPositions(const wchar16* text, i64 length, i32* positions) override;
    // The text's box at (x, y) in the text colour, on the background colour
    // unless transparent.
    bool DrawText(i32 x, i32 y, bool transparent, const wchar16* text, i64 length) override;
    // The rectangle in the fill colour; the frame colour is not drawn.
    bool FillRect(const i32 rect[4], u32 fillColour, u32 frameColour) override;
    // w and h of -1 take the picture's own size; another size scales it.
    bool DrawPicture(i32 x, i32 y, cPicture* p, i32 w, i32 h) override;

    // A pixel (0xAARRGGBB); 0 outside the picture.
    u32 Pixel(i32 x, i32 y) const;

protected:
    cFontObject* font;

private:
    i32 width;
    i32 height;
    bool paints;

    // Copies p's pixels to (x, y), the parts off the canvas left out.
    void Put(i32 x, i32 y, const cPicture& p);
};

#endif
