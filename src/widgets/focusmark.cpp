/*
 * Builds the frame from four one-unit fills and looks the colour up at each drawing, with a fixed
 * colour when there is no current theme.
 */
#include "focusmark.h"

#include "gui/canvas/canvas.h"
#include "gui/theme/theme.h"

namespace {

// The theme colour buttons frame their focus with.
const u32 kFocusColourIndex = 16;
const u32 kFallbackColour = 0x00FF9933;

} // namespace

u32 FocusMarkColour()
{
    cUXTheme* theme = cUXTheme::Current();
    return theme ? theme->GetColour(kFocusColourIndex) : kFallbackColour;
}

void DrawFocusMark(cCanvas* canvas, i32 x, i32 y, i32 w, i32 h)
{
    // At 3 by 3 one unit stays open in the middle.
    if (!canvas || w < 3 || h < 3)
        return;
    const u32 c = FocusMarkColour();
    const i32 lines[4][4] = {{x, y, w, 1}, {x, y + h - 1, w, 1}, {x, y, 1, h}, {x + w - 1, y, 1, h}};
    for (const auto& l : lines)
        canvas->FillRect(l, c, c);
}
