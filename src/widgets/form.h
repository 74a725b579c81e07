// cCustomForm: the base of every top-level window content. A form is the
// root of its element tree; it draws its frame from the theme's frame
// pieces, holds the client panel inside the frame into which derived forms
// put their children, turns Escape and Enter into its cancel and confirm
// hooks, and lays its children out when the relayout action it posts to
// itself once it exists arrives.
#ifndef KV_WIDGETS_FORM_H
#define KV_WIDGETS_FORM_H

#include "panel.h"

// Bits of cCustomForm::frameFlags: the bands left out.
enum : u32 {
    kFrameNoRight = 1, // the right band and the bottom edge
    kFrameNoTop = 2,   // the top band
    kFrameNoLeft = 4,  // the left band and both bottom corners
};

class cCustomForm : public cChildElement {
public:
    cPanelChild clientPanel;
    // Heights of the top and bottom bands; frameTop is -1 until created.
    i32 frameTop;
    i32 frameBottom;
    u32 frameFlags;

    cCustomForm();

    bool DispatchKeyDown(u32 key, bool shift, bool ctrl, bool alt) override;
    // Places the client panel inside the frame, takes the theme's form
    // colour and posts the relayout action. Derived forms call it first,
    // then their own Init, then build their children.
    void OnCreate() override;
    void PaintContent(cCanvas* canvas) override;
    // The frame under rect, for transparent children.
    bool OnPaintBackground(cCanvas* canvas, const i32* rect) override;
    void OnResized() override;
    bool HandleAction(cChildElement* sender, cChildAction* action) override;
    ~cCustomForm() override;

    // Draws the frame of the form's size with its top-left at (x, y).
    virtual void PaintFrame(cCanvas* canvas, i32 x, i32 y);
    // Derived forms place their children and answer true.
    virtual bool OnLayout();
    // Escape and Enter without modifiers; true ends the key.
    virtual bool OnCancel();
    virtual bool OnOK();

    cPanelChild* GetClientPanel() { return &clientPanel; }
    void SetFrameFlags(u32 bits, bool on);

private:
    void PlaceClientPanel();
};

#endif
