/*
 * Paints two kinds of button and answers the mouse for one of them. cWZIButton derives its fill
 * from the enabled, hot and pressed states through the static MixFill, while cWZISelButton uses
 * fixed colours and draws a bar over its caption when locked. In both, Init has to run before
 * painting: it sets the colours of the one and finds the font of the other.
 */
#include "wzibutton.h"

#include "app/appfonts.h"
#include "gui/canvas/canvas.h"

namespace {

// Per 8-bit channel of 0x00BBGGRR colours: a x wa / 255 + b x wb / 255,
// each term rounded down.
u32 Mix(u32 a, u32 wa, u32 b, u32 wb)
{
    u32 out = 0;
    for (u32 shift = 0; shift < 24; shift += 8) {
        const u32 ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        u32 c = ca * wa / 255 + cb * wb / 255;
        // The limit keeps a sum above 255 out of the neighbouring channel.
        out |= (c > 255 ? 255 : c) << shift;
    }
    return out;
}

enum : u32 {
    kCursorArrow = 0,
    kCursorHand = 3,
};

} // namespace

// ---- cWZIButton ----------------------------------------------------------

cWZIButton::cWZIButton() : frameColour(0xA79997), backColour(0xE7E7E7), textColour(0x655654), highlightColour(0xFFFFFF)
{
}

cWZIButton::~cWZIButton() {}

void cWZIButton::Init()
{
    // Colours chosen with SetColours before this call are replaced by the defaults below.
    cGenButtonChild::Init();
    frameColour = 0xA79997;
    backColour = 0xE7E7E7;
    textColour = 0x655654;
    highlightColour = 0xFFFFFF;
}

void cWZIButton::SetColours(u32 fg, u32 background, u32 frame, u32 highlight)
{
    textColour = fg;
    backColour = background;
    frameColour = frame;
    highlightColour = highlight;
}

u32 cWZIButton::MixFill(u32 background, u32 highlight, bool hot, bool pressed)
{
    // Pressed is tested first, so it wins when both flags are set.
    if (pressed)
        return Mix(background, 63, highlight, 192);
    if (hot)
        return Mix(background, 159, highlight, 96);
    return background;
}

u32 cWZIButton::DisabledText(u32 background, u32 text)
{
    // With the default colours the lowest channel becomes 231 * 128 / 255 = 115 plus 84 * 127 /
    // 255 = 41, so 156: about halfway between text and background.
    return Mix(background, 128, text, 127);
}

void cWZIButton::PaintContent(cCanvas* canvas)
{
    if (!canvas)
        return;
    const i32 W = GetWidth(), H = GetHeight();
    const bool isOn = IsEnabled();
    // A disabled button is passed as hot and never as pressed, whatever the mouse flags say.
    const u32 fill = MixFill(backColour, highlightColour, hot || !isOn, isOn && pressed);
    i32 all[4] = {0, 0, W, H};
    canvas->FillRect(all, fill, frameColour);
    const char* caption = GetText();
    if (!caption || !caption[0])
        return;
    cFontObject* f = GetBoldFont(false);
    if (f)
        canvas->SetFont(f);
    i32 size[2] = {0, 0};
    if (!canvas->MeasureTextUtf8(caption, -1, size))
        return;
    i32 x = (W - size[0]) / 2, y = (H - size[1]) / 2;
    if (x < 0)
        x = 0;
    if (y < 0)
        y = 0;
    // The caption's start is moved to 0 when it does not fit, but its text is not shortened, so
    // the clip is set to the button before drawing.
    canvas->ExcludeClipRect(all);
    canvas->IncludeClipRect(all);
    canvas->ApplyClip();
    canvas->SetTextColours(isOn ? textColour : DisabledText(backColour, textColour), fill);
    canvas->DrawTextUtf8(x, y, true, caption, -1);
    // The keyboard's place: a thin frame inside the border.
    if (HasFocus() && W > 6 && H > 6) {
        i32 inner[4] = {2, 2, W - 4, H - 4};
        canvas->ExcludeClipRect(all);
        canvas->IncludeClipRect(inner);
        canvas->ApplyClip();
        // Rectangles are x, y, width, height. For a 100 x 30 button the lines lie at y 2 and y 27,
        // each 96 wide, and at x 2 and x 97, each 26 high.
        i32 lines[4][4] = {{2, 2, W - 4, 1}, {2, H - 3, W - 4, 1}, {2, 2, 1, H - 4}, {W - 3, 2, 1, H - 4}};
        for (auto& l : lines)
            canvas->FillRect(l, textColour, textColour);
    }
}

// ---- cWZISelButton -------------------------------------------------------

cWZISelButton::cWZISelButton() : font(0) {}

cWZISelButton::~cWZISelButton() {}

void cWZISelButton::Init()
{
    cGenButtonChild::Init();
    font = GetLargeFont();
    // When there is no large font the normal one serves. The result may still be null, which
    // PaintContent checks before it sets the font.
    if (!font)
        font = GetNormalFont();
}

i32 cWZISelButton::GetPreferredWidth()
{
    i32 size[2] = {0, 0};
    const char* caption = GetText();
    if (caption && caption[0])
        MeasureText(caption, size, font);
    // The 38 is the margin of 19 on either side that PaintContent keeps for a long caption. An
    // empty caption gives just 38.
    return size[0] + 38;
}

void cWZISelButton::OnMouseMove(i32 x, i32 y)
{
    // A locked button shows the plain arrow, as it is the tab already chosen.
    SetCursorKind(locked ? kCursorArrow : kCursorHand);
    cGenButtonChild::OnMouseMove(x, y);
}

void cWZISelButton::PaintContent(cCanvas* canvas)
{
    const i32 W = GetWidth(), H = GetHeight();
    // Below this size nothing is painted, which keeps the widths and heights computed below from
    // going negative.
    if (!canvas || H < 24 || W < 38)
        return;
    // Locked wins over hot and pressed, so the selected tab keeps its colour under the mouse.
    const u32 fg = locked ? 0x5C5CDA : (hot || pressed) ? 0xA29389 : 0x9A8A7E;
    i32 top[4] = {0, 0, W, 3};
    i32 line[4] = {0, 3, W, 1};
    i32 body[4] = {0, 4, W, H - 4};
    canvas->FillRect(top, 0xFFFFFF, 0xFFFFFF);
    canvas->FillRect(line, 0xEBEBEB, 0xEBEBEB);
    canvas->FillRect(body, 0xFFFFFF, 0xFFFFFF);
    const char* caption = GetText();
    if (!caption || !caption[0])
        return;
    if (font)
        canvas->SetFont(font);
    i32 size[2] = {0, 0};
    if (!canvas->MeasureTextUtf8(caption, -1, size))
        return;
    // Centres the text in the area under the 4 rows of strip and line: with H 30 and text 14 high,
    // (30 - 14 - 4) / 2 + 4 = 10.
    const i32 y = ((H - size[1]) - 4) / 2 + 4;
    canvas->SetTextColours(fg, 0xFFFFFF);
    i32 textX = 19, textW = W - 38;
    // A caption that fits is centred at its own width. A longer one is drawn into the room between
    // the margins, and textX and textW keep their starting values.
    if (size[0] <= W - 38) {
        textX = (W - size[0]) / 2;
        textW = size[0];
        canvas->DrawTextUtf8(textX, y, true, caption, -1);
    } else {
        canvas->DrawTextInRectUtf8(19, y, W - 38, size[1], 0, true, 0, 0, caption, -1, 0, false);
    }
    if (locked) {
        // The bar takes the caption's place and width, so it is drawn after these are settled.
        i32 bar[4] = {textX, 0, textW, 3};
        canvas->FillRect(bar, fg, fg);
    }
    // The keyboard's place, as on the other buttons: a thin frame inside.
    if (HasFocus()) {
        // The frame begins at y 6, clear of the top strip and the line at y 3. With H 24 its sides
        // run from 6 to 21.
        const i32 lines[4][4] = {{2, 6, W - 4, 1}, {2, H - 3, W - 4, 1}, {2, 6, 1, H - 8}, {W - 3, 6, 1, H - 8}};
        for (const auto& l : lines)
            canvas->FillRect(l, fg, fg);
    }
}
