// cHintMaster: the content of a tooltip window, a small element that shows
// a text of one or more lines (split at line feeds) in an owned pop-up
// window near its owner. Elements keep the one they show and delete it
// when their hint closes, when the pointer leaves them and when they go
// away themselves, which closes its window.
#ifndef KV_WIDGETS_HINT_H
#define KV_WIDGETS_HINT_H

#include "element.h"

// A colour that stands for the theme's colour of its role.
enum : u32 { kHintDefaultColour = 0xFF000000 };

// Placements of a hint: 1 above the anchor, anything else below it.
enum : i32 { kHintBelow = 0, kHintAbove = 1 };

class cHintMaster : public cChildElement {
public:
    cWindowHolder* hintWindow;
    u32 background;
    u32 textColour;
    i32 lineHeight;

    cHintMaster();
    // Releases the kept window (which destroys it), the element detached.
    ~cHintMaster() override;
    void PaintContent(cCanvas* canvas) override;

    // Opens the hint window for owner: anchor is a screen point (null: the
    // owner's screen origin moved 2 right, and below the owner for a
    // placement below). The window is moved to fit on the screen and goes
    // above the point when there is no room below. False, nothing shown,
    // for a null owner or text, an owner without a default font, a text of
    // no width, or a window that cannot be opened.
    bool ShowHint(cChildElement* owner, const char* text, const i32* anchor, u32 bkColour, u32 fgColour, i32 placement);
    // Releases the kept window and forgets it.
    void ReleaseHintWindow();

    // The window size for text measured with owner's default font: widest
    // line + 8 by lines x line height + 4; false for a text of no width.
    static bool MeasureHint(cChildElement* owner, const char* text, i32 size[2], i32* lineHeight);

private:
    cFontObject* font;
};

#endif
