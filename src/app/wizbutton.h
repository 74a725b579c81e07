// cWZIButton: the application's flat push button, a filled rectangle with
// a frame and a centred caption (the element's text) in the bold
// application font. Hot and pressed states lighten the fill towards the
// highlight colour; clicks arrive as code-0 actions like any button's.
#ifndef KV_APP_WIZBUTTON_H
#define KV_APP_WIZBUTTON_H

#include "widgets/button.h"

class cWZIButton : public cGenButtonChild {
public:
    // 0x00BBGGRR each.
    u32 frameColour;
    u32 background;
    u32 textColour;
    u32 highlight;

    cWZIButton();

    void PaintContent(cCanvas* canvas) override;
    ~cWZIButton() override;
    void Init() override;

    void SetColours(u32 text, u32 bk, u32 frame, u32 hilite);
    // The fill of the current state: plain, hot, pressed (disabled as hot).
    u32 GetFillColour();
};

// Per 8-bit channel a * wa / 255 + b * wb / 255, each term rounded down.
u32 MixColours(u32 a, u32 wa, u32 b, u32 wb);

#endif
