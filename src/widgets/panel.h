// cPanelChild: a coloured rectangle with an optional frame and one aligned
// caption (the element's text). Every form's client panel is one, and
// transparent children of a panel show its colour.
#ifndef KV_WIDGETS_PANEL_H
#define KV_WIDGETS_PANEL_H

#include "element.h"

// Caption alignments of a panel.
enum : i32 {
    kPanelAlignLeft = 0,   // horizontal
    kPanelAlignRight = 1,  // horizontal
    kPanelAlignTop = 0,    // vertical
    kPanelAlignBottom = 1, // vertical
    kPanelAlignCentre = 2, // both
};

class cPanelChild : public cChildElement {
public:
    // 0x00BBGGRR; the frame -1 takes the background colour (no frame).
    u32 background;
    u32 frameColour;
    i32 captionYOffset;
    i32 captionXOffset;
    i32 captionHAlign;
    i32 captionVAlign;

    cPanelChild();

    void PaintContent(cCanvas* canvas) override;
    bool OnPaintBackground(cCanvas* canvas, const i32* rect) override;
    ~cPanelChild() override;
    void Init() override;

    // Store without repainting (callers repaint).
    void SetBkColour(u32 colour);
    void SetBorderColour(u32 colour);
    void SetColours(u32 bk, u32 frame);
    // Store; repaint when the value changed and repaint is set.
    void SetCaptionHAlign(i32 align, bool repaint);
    void SetCaptionVAlign(i32 align, bool repaint);
    void SetCaptionXOffset(i32 offset, bool repaint);
    void SetCaptionYOffset(i32 offset, bool repaint);
};

#endif
