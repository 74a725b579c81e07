// The application's owner-drawn buttons. cWZIButton: a flat button in
// four colours (frame, background, text, highlight) whose fill moves
// towards the highlight when hot or pressed. cWZISelButton: a tab-like
// selector with a line under its top strip; a locked one is the selected
// tab and shows a bar in its text colour.
#ifndef KV_APP_WZIBUTTON_H
#define KV_APP_WZIBUTTON_H

#include "widgets/button.h"

class cWZIButton : public cGenButtonChild {
public:
    u32 frameColour;
    u32 backColour;
    u32 textColour;
    u32 highlightColour;

    cWZIButton();
    void Init() override;
    void PaintContent(cCanvas* canvas) override;
    ~cWZIButton() override;

    void SetColours(u32 text, u32 background, u32 frame, u32 highlight);
    // The fill of a state: plain, hot (also disabled) or pressed.
    static u32 MixFill(u32 background, u32 highlight, bool hot, bool pressed);
    // The text colour of a disabled button.
    static u32 DisabledText(u32 background, u32 text);
};

class cWZISelButton : public cGenButtonChild {
public:
    cFontObject* font;

    cWZISelButton();
    void Init() override;
    void PaintContent(cCanvas* canvas) override;
    void OnMouseMove(i32 x, i32 y) override;
    ~cWZISelButton() override;

    // The text's width in the button's font plus 38.
    i32 GetPreferredWidth();
};

#endif
