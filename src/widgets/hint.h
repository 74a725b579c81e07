// cHintMaster: the content of a tooltip window, an element shown in an
// owned pop-up window near its owner. Elements keep the one they show and
// delete it when their hint closes.
#ifndef KV_WIDGETS_HINT_H
#define KV_WIDGETS_HINT_H

#include "gui/platform/element.h"

class cHintMaster : public cChildElement {
public:
    cWindowHolder* hintWindow;
    u32 background;
    u32 textColour;
    i32 lineHeight;

    cHintMaster() : hintWindow(0), background(0), textColour(0), lineHeight(0) {}
};

#endif
