// cSiDocBandCanvas: draws a document into a page that holds only a band of
// its rows. A document may be taller than an X pixmap can be (and than X's
// 16-bit coordinates reach), so a tall document is drawn band by band: the
// band canvas moves every call up by the band's top row and drops what lies
// wholly outside the band, so nothing far off the page is rendered or sent.
#ifndef KV_DOCUMENTS_VIEWER_BANDCANVAS_H
#define KV_DOCUMENTS_VIEWER_BANDCANVAS_H

#include "gui/canvas/canvas.h"

class cSiDocBandCanvas : public cCanvas {
public:
    // Document row top lies on page row 0; the page is not owned.
    cSiDocBandCanvas(cCanvas* page, i32 top);

    i32 GetWidth() override;
    i32 GetHeight() override;
    bool DrawTextUtf8(i32 x, i32 y, bool transparent, const char* text, i64 length) override;
    bool DrawText(i32 x, i32 y, bool transparent, const wchar16* text, i64 length) override;
    i32 DrawTextInRectUtf8(i32 x, i32 y, i32 w, i32 h, i32 align, bool transparent, i32 left, i32 right,
                           const char* text, i64 length, i32* drawnWidth, bool fill) override;
    i32 DrawTextInRect(i32 x, i32 y, i32 w, i32 h, i32 align, bool transparent, i32 left, i32 right,
                       const wchar16* text, i64 length, i32* drawnWidth, bool fill) override;
    bool FillRect(const i32 rect[4], u32 fillColour, u32 frameColour) override;
    bool DrawPictureAt(const i32 point[2], cPicture* picture, const i32* size) override;
    bool DrawPicture(i32 x, i32 y, cPicture* picture, i32 w, i32 h) override;
    bool DrawPictureBlended(const i32 point[2], cPicture* picture, const i32* size) override;
    bool DrawLine(const i32 from[2], const i32 to[2]) override;
    bool ExcludeClipRect(const i32 rect[4]) override;
    bool IncludeClipRect(const i32 rect[4]) override;
    bool ApplyClip() override;
    bool SetPen(u32 colour, i32 width) override;
    bool SelectNewFont(i32 w, i32 h, const char* family, bool bold, bool underline, bool italic) override;
    bool SetFont(cFontObject* font) override;
    cFontObject* CreateFont(i32 w, i32 h, const char* family, bool bold, bool underline, bool italic) override;
    bool SetTextColours(u32 textColour, u32 backgroundColour) override;
    u32 GetBkColour() override;
    bool MeasureTextUtf8(const char* text, i64 length, i32 size[2]) override;
    bool MeasureText(const wchar16* text, i64 length, i32 size[2]) override;
    bool GetCharPositionsUtf8(const char* text, i64 length, i32* positions) override;
    bool GetCharPositions(const wchar16* text, i64 length, i32* positions) override;
    bool IsRectVisible(const i32 rect[4]) override;

private:
    cCanvas* page;
    i32 top;
    i32 rows;

    // Rows y .. y + h - 1 of the document as page rows, cut to just
    // outside the page; false when none of them is on it.
    bool ToPage(i64 y, i64 h, i32& pageY, i32& pageH) const;
    // Whether rows y .. y + h - 1 (h unknown: a line's worth) touch the page.
    bool Touches(i64 y, i64 h) const;
};

#endif
