/*
 * Paints a flat push button from four colours. PaintContent asks GetFillColour for the fill of the
 * current state, which blends background and highlight through MixColours, then draws frame, focus
 * frame and caption over it. Init puts the default colours back, so a call to SetColours made
 * before Init is lost.
 */
#include "wizbutton.h"

#include "appfonts.h"
#include "gui/canvas/canvas.h"

namespace {

const u32 kDefaultFrame = 0xA79997;
const u32 kDefaultBackground = 0xE7E7E7;
const u32 kDefaultText = 0x655654;
const u32 kDefaultHighlight = 0xFFFFFF;

} // namespace

u32 MixColours(u32 a, u32 wa, u32 b, u32 wb)
{
    u32 out = 0;
    for (u32 shift = 0; shift < 24; shift += 8) {
        const u32 ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        // With the default colours a hot button gets, per channel, 231 * 159 / 255 = 144 plus 255
        // * 96 / 255 = 96, so 240 (0xF0).
        u32 c = ca * wa / 255 + cb * wb / 255;
        // Without the limit a sum above 255 would spill into the next channel. Weights that add up
        // to 255 stay within it.
        out |= (c > 255 ? 255 : c) << shift;
    }
    return out;
}

cWZIButton::cWZIButton()
    : frameColour(kDefaultFrame), background(kDefaultBackground), textColour(kDefaultText),
      highlight(kDefaultHighlight)
{
}

cWZIButton::~cWZIButton() {}

void cWZIButton::Init()
{
    cGenButtonChild::Init();
    frameColour = kDefaultFrame;
    background = kDefaultBackground;
    textColour = kDefaultText;
    highlight = kDefaultHighlight;
}

void cWZIButton::SetColours(u32 text, u32 bk, u32 frame, u32 hilite)
{
    textColour = text;
    background = bk;
    frameColour = frame;
    highlight = hilite;
}

u32 cWZIButton::GetFillColour()
{
    // Pressed is tested before hot, so a button that is both takes the stronger blend. A disabled
    // button skips this case even while pressed is set.
    if (pressed && IsEnabled())
        return MixColours(background, 63, highlight, 192);
    if (hot || !IsEnabled())
        return MixColours(background, 159, highlight, 96);
    return background;
}

void cWZIButton::PaintContent(cCanvas* canvas)
{
    const i32 W = GetWidth(), H = GetHeight();
    const u32 fill = GetFillColour();
    const i32 all[4] = {0, 0, W, H};
    canvas->FillRect(all, fill, frameColour);
    // The keyboard focus shows as a second frame just inside the first.
    if (HasFocus() && IsEnabled() && W > 4 && H > 4) {
        const i32 inner[4] = {2, 2, W - 4, H - 4};
        canvas->FillRect(inner, fill, frameColour);
    }
    const char* caption = GetText();
    if (!caption || !*caption)
        return;
    if (cFontObject* font = GetBoldFont(false))
        canvas->SetFont(font);
    i32 size[2] = {0, 0};
    canvas->MeasureTextUtf8(caption, -1, size);
    // A caption larger than the button gives a negative start: 130 wide in 100 gives -15. It is
    // moved to 0 so that the beginning of the text stays visible.
    i32 x = (W - size[0]) / 2, y = (H - size[1]) / 2;
    if (x < 0)
        x = 0;
    if (y < 0)
        y = 0;
    const u32 ink = IsEnabled() ? textColour : MixColours(background, 128, textColour, 127);
    canvas->SetTextColours(ink, fill);
    canvas->IncludeClipRect(all);
    canvas->DrawTextUtf8(x, y, true, caption, -1);
}
