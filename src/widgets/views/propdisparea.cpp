/*
 * Draws a title above a description, both shifted by the scroll offset, and measures them while
 * drawing. The text and colour setters store their values and ask for a repaint. PaintScrolled
 * then adds up the height the texts took and posts it if it differs from the known content height.
 * Once the owner has set that height, the next paint finds no difference and posts nothing.
 */
#include "propdisparea.h"

#include "gui/theme/theme.h"

#include <new>

namespace {

u32 ThemeColour(u32 index)
{
    cUXTheme* theme = cUXTheme::Current();
    return theme ? theme->GetColour(index) : 0;
}

void AssignN(_guardchar<char>& to, const char* text, i64 length)
{
    if (!text)
        to.Free();
    else if (length < 0)
        to.Assign(text);
    else
        to.AssignN(text, (u64)length);
}

} // namespace

cPropDispAreaChild::cPropDispAreaChild()
    : frameColour(0), bkColourArea(0), textColour(0), titleFont(0), descriptionFont(0), titleSpacing(0)
{
}

cPropDispAreaChild::~cPropDispAreaChild()
{
    title.Free();
    description.Free();
}

void cPropDispAreaChild::Init()
{
    cScrollableElement::Init();
    frameColour = ThemeColour(44);
    bkColourArea = ThemeColour(45);
    textColour = ThemeColour(4);
    titleFont = descriptionFont = 0;
    titleSpacing = 0;
}

void cPropDispAreaChild::SetTexts(const char* newTitle, const char* newDescription)
{
    SetTextsN(newTitle, -1, newDescription, -1);
}

void cPropDispAreaChild::SetTextsN(const char* newTitle, i64 titleLength, const char* newDescription,
                                   i64 descriptionLength)
{
    AssignN(title, newTitle, titleLength);
    AssignN(description, newDescription, descriptionLength);
    Invalidate(0);
}

void cPropDispAreaChild::SetColours(u32 frame, u32 background, u32 fg)
{
    frameColour = frame;
    bkColourArea = background;
    textColour = fg;
    Invalidate(0);
}

void cPropDispAreaChild::SetTitleSpacing(i32 units)
{
    if (units >= 0)
        titleSpacing = (u32)units;
}

void cPropDispAreaChild::PaintScrolled(cCanvas* canvas)
{
    if (!canvas)
        return;
    const i32 W = rect[2], H = rect[3], s = GetScrollY();
    i32 local[4];
    GetLocalRect(local);
    const i32 b = borderWidth;
    const i32 whole[4] = {0, 0, W, H};
    // For an area of 200 x 100 whose local rectangle starts at 0, 0 with the same size, a border
    // of 1 gives {1, 1, 198, 98}.
    const i32 inner[4] = {local[0] + b, local[1] + b, local[2] - 2 * b, local[3] - 2 * b};
    // Only the interior is open to drawing from here, so that scrolled text cannot run over the
    // border.
    canvas->ExcludeClipRect(whole);
    canvas->IncludeClipRect(inner);
    canvas->ApplyClip();
    const bool clear = IsTransparent();
    // The whole interior: once scrolled, a fill from -s would leave the
    // bottom rows of the double buffer stale.
    if (!clear)
        canvas->FillRect(inner, bkColourArea, bkColourArea);
    canvas->SetTextColours(textColour, bkColourArea);
    // The 10 is the margin above and below the texts: a title 20 high with spacing 4 and a
    // description 60 high give 10 + 24 + 60 = 94.
    i32 y = 0, content = 10;
    if (title.Get()) {
        canvas->SetFont(titleFont ? titleFont : GetDefaultBoldFont());
        i32 size[2] = {0, 0};
        if (!canvas->DrawTextWrappedUtf8(5, 5 - s, W - 25, 0x7FFF, 0, title.Get(), size, clear, 0.0))
            size[1] = 0;
        // The spacing counts only when there is a title; without one the description starts at the
        // top.
        y = size[1] + (i32)titleSpacing;
        content += y;
    }
    if (description.Get()) {
        canvas->SetFont(descriptionFont ? descriptionFont : GetDefaultFont());
        i32 size[2] = {0, 0};
        if (!canvas->DrawTextWrappedUtf8(5, y + 5 - s, W - 25, 0x7FFFFFFF, 3, description.Get(), size, clear, 0.0))
            size[1] = 0;
        content += size[1];
    }
    if (content != GetContentHeight())
        if (cPropDispResizeAction* a = new (std::nothrow) cPropDispResizeAction(content))
            PostAction(a);
    // The clip is opened to the whole element again, since the frame runs along its outermost
    // pixels, 0 to W - 1 and 0 to H - 1.
    canvas->IncludeClipRect(whole);
    canvas->ApplyClip();
    if (!clear) {
        canvas->SetPen(frameColour, 1);
        const i32 p[5][2] = {{0, 0}, {W - 1, 0}, {W - 1, H - 1}, {0, H - 1}, {0, 0}};
        for (int i = 0; i < 4; ++i)
            canvas->DrawLine(p[i], p[i + 1]);
    }
}
