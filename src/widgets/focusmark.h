// The keyboard's place on an element: a one-unit frame in the theme's
// focus colour, the mark buttons draw inside their border, for elements
// whose look does not show the focus by itself (check boxes, lists, the
// document viewer).
#ifndef KV_WIDGETS_FOCUSMARK_H
#define KV_WIDGETS_FOCUSMARK_H

#include "base/types.h"

class cCanvas;

// The frame's colour (0x00BBGGRR).
u32 FocusMarkColour();
// A frame on the rectangle's edges (x, y, width, height); nothing when it
// is too small to hold one.
void DrawFocusMark(cCanvas* canvas, i32 x, i32 y, i32 w, i32 h);

#endif
