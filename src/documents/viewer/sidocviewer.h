// cSiDocViewer: shows a document's box tree in a vertically scrolling
// area. The document is laid out once for the width the vertical bar
// leaves (the whole width when it fits without one) and drawn
// into an off-screen page; later paints copy the visible part of the page.
// While the page is drawn the link boxes report their rectangles, which
// the pointer is tested against; a link clicked (pressed and released on
// it) opens in the desktop's browser through OpenUrl.
#ifndef KV_DOCUMENTS_VIEWER_SIDOCVIEWER_H
#define KV_DOCUMENTS_VIEWER_SIDOCVIEWER_H

#include "documents/sidocbox.h"
#include "widgets/scrollable.h"

// One rectangle of a link, in document coordinates, right and bottom
// inclusive.
struct sSiDocLinkZone {
    i32 left;
    i32 top;
    i32 right;
    i32 bottom;
    sSiDocLinkZone* next;
};

// The tallest page the viewer makes (X pixmaps and coordinates are 16-bit):
// a taller document is kept as a band of its rows around the visible part.
const i32 kSiDocMaxPageHeight = 32767;
// Rows the band holds above and below the visible part.
const i32 kSiDocBandMargin = 2048;

class cSiDocViewer : public cScrollableElement, public cSiDocActiveTarget {
public:
    // A link's rectangles in the order they were added.
    struct sZoneList {
        sSiDocLinkZone* head;
        sSiDocLinkZone* tail;
    };
    struct sZoneTag : sAvlTag<sZoneList> {
        static void Destroy(sZoneList& list);
    };
    // Keyed by the address of the link's reference text.
    typedef _avltree<u64, sZoneTag> tLinkZones;

    cCanvas* page;       // owned
    cSiDocBox* document; // borrowed: its loader owns it
    u32 background;      // 0x00BBGGRR
    const char* pressedLink;
    tLinkZones linkZones;
    // The page holds document rows pageTop .. pageTop + page height - 1;
    // the document's size as measured for the page's width.
    i32 pageTop;
    i32 documentWidth;
    i32 documentHeight;
    // The right limit the page was laid out to: the width less the
    // vertical bar's when the document does not fit the view.
    i32 layoutWidth;

    cSiDocViewer();
    ~cSiDocViewer() override;

    void OnResized() override;
    void OnMouseButton(i32 x, i32 y, i32 button, bool down) override;
    void OnMouseMove(i32 x, i32 y) override;
    void OnKey(u32 key, bool shift, bool ctrl, bool alt) override;
    bool WantsArrowKeys() override;
    // The viewer is a tab stop: a document longer than the view is read
    // with the keys, and the focus shows as a frame around the view.
    bool DefaultTabStop() override;
    bool DefaultFocusable() override;
    void OnGotFocus(u8 a, u8 b) override;
    void OnLostFocus(u8 a, u8 b) override;
    void PaintContent(cCanvas* canvas) override;
    void PaintScrolled(cCanvas* canvas) override;

    virtual bool ActivateLink(const char* reference);
    void ClearLinkZones() override;
    bool AddLinkZone(const char* reference, i32 x, i32 y, i32 width, i32 height) override;

    // Stores the colour; 0 when the document is the one shown, else 1 once
    // the page, the link zones and the pressed link are dropped.
    i32 SetDocument(cSiDocBox* doc, u32 colour);
    // The link whose rectangle holds the point (element coordinates), or null.
    const char* HitTestLink(i32 x, i32 y);
    void DropPage();
    void BlitPage(cCanvas* canvas);

private:
    // Draws document rows from top onward into the page (made when null).
    bool DrawBand(cCanvas* canvas, const sSiDocLayoutContext& context, i32 top, i32 rows);
    bool BandCovers(i32 scroll, i32 viewRows) const;
    i32 BandRows(i32 viewRows) const;
    i32 BandTopFor(i32 scroll, i32 rows) const;
    void LayoutContext(sSiDocLayoutContext& context);
    // Measures the document at the width it is to be laid out to (which
    // it records); false when the document has nothing to show.
    bool MeasureDocument(cCanvas* canvas, sSiDocLayoutContext& context, i32 size[2]);
    // What the vertical bar takes off the width.
    i32 BarWidth();
};

#endif
