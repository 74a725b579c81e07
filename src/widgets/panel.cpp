/*
 * Paints a filled rectangle with a frame and an aligned caption, and supplies its colour as the
 * backdrop of transparent children. The setters only store values, and the caption setters can
 * also ask for a repaint; positions are worked out anew at each paint from the current size and
 * text. Init puts back the constructor's defaults, so settings made before it are lost.
 */
#include "panel.h"

#include "gui/theme/theme.h"

namespace {

u32 ThemeColour(u32 index)
{
    cUXTheme* theme = cUXTheme::Current();
    return theme ? theme->GetColour(index) : 0;
}

// An unchanged value returns early, so storing it again never repaints, even with repaint set.
void StoreAndRepaint(cChildElement* e, i32& field, i32 value, bool repaint)
{
    if (field == value)
        return;
    field = value;
    if (repaint)
        e->Invalidate(0);
}

// Where a caption of size t starts in a room of size room.
i32 CaptionStart(i32 align, i32 room, i32 t, i32 offset, bool horizontal)
{
    // In a room of 100, a caption of 40 with offset 5 starts at 35 centred, 55 at the right or
    // bottom and 5 at the left or top. The offset thus moves a right or bottom caption inwards. An
    // unknown alignment gives 0 and ignores the offset.
    if (align == kPanelAlignCentre)
        return (room - t) / 2 + offset;
    if (align == (horizontal ? kPanelAlignRight : kPanelAlignBottom))
        return room - t - offset;
    if (align == 0)
        return offset;
    return 0;
}

} // namespace

cPanelChild::cPanelChild()
    : background(ThemeColour(0)), frameColour(0xFFFFFFFFu), captionYOffset(0), captionXOffset(0),
      captionHAlign(kPanelAlignCentre), captionVAlign(kPanelAlignCentre)
{
}

cPanelChild::~cPanelChild() {}

void cPanelChild::Init()
{
    cChildElement::Init();
    background = ThemeColour(0);
    cChildElement::SetBkColour(background);
    frameColour = 0xFFFFFFFFu;
    captionXOffset = captionYOffset = 0;
    captionHAlign = captionVAlign = kPanelAlignCentre;
}

void cPanelChild::SetBkColour(u32 colour)
{
    // The panel paints from its own copy; the base class gets the colour as well so that the two
    // agree.
    background = colour;
    cChildElement::SetBkColour(colour);
}

void cPanelChild::SetBorderColour(u32 colour)
{
    frameColour = colour;
}

void cPanelChild::SetColours(u32 bk, u32 frame)
{
    SetBkColour(bk);
    frameColour = frame;
}

void cPanelChild::SetCaptionHAlign(i32 align, bool repaint)
{
    StoreAndRepaint(this, captionHAlign, align, repaint);
}

void cPanelChild::SetCaptionVAlign(i32 align, bool repaint)
{
    StoreAndRepaint(this, captionVAlign, align, repaint);
}

void cPanelChild::SetCaptionXOffset(i32 offset, bool repaint)
{
    StoreAndRepaint(this, captionXOffset, offset, repaint);
}

void cPanelChild::SetCaptionYOffset(i32 offset, bool repaint)
{
    StoreAndRepaint(this, captionYOffset, offset, repaint);
}

void cPanelChild::PaintContent(cCanvas* canvas)
{
    if (!canvas)
        return;
    i32 all[4] = {0, 0, rect[2], rect[3]};
    canvas->FillRect(all, background, frameColour == 0xFFFFFFFFu ? background : frameColour);
    const char* caption = GetText();
    if (!caption || !caption[0])
        return;
    i32 size[2] = {0, 0};
    if (!canvas->MeasureTextUtf8(caption, -1, size))
        return;
    i32 x = CaptionStart(captionHAlign, rect[2], size[0], captionXOffset, true);
    i32 y = CaptionStart(captionVAlign, rect[3], size[1], captionYOffset, false);
    canvas->SetTextColours(ThemeColour(4), background);
    canvas->DrawTextUtf8(x, y, false, caption, -1);
}

bool cPanelChild::OnPaintBackground(cCanvas* canvas, const i32*)
{
    if (!canvas)
        return false;
    // The rectangle is ignored because one plain colour looks the same at any position. The frame
    // is left out, so it does not show inside children.
    i32 all[4] = {0, 0, canvas->GetWidth(), canvas->GetHeight()};
    canvas->FillRect(all, background, background);
    return true;
}
