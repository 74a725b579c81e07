/*
 * Keeps a single checked flag and shows it by swapping the label's picture for one of six theme
 * images. Mouse, keyboard, focus and enable events all end in UpdateImage, which picks the picture
 * from the flag, the focus and the enabled state. User input goes through Toggle, which posts the
 * action each time, while SetChecked lets the caller choose whether a change is reported.
 */
#include "checkbox.h"

#include "focusmark.h"

#include "button.h"
#include "gui/theme/theme.h"

namespace {

cPicture* ThemeImage(u32 index)
{
    cUXTheme* theme = cUXTheme::Current();
    return theme ? theme->GetImage(index) : 0;
}

} // namespace

cCheckBoxChild::cCheckBoxChild() : checked(0) {}

cCheckBoxChild::~cCheckBoxChild() {}

bool cCheckBoxChild::DefaultTabStop()
{
    return true;
}

bool cCheckBoxChild::DefaultFocusable()
{
    return true;
}

void cCheckBoxChild::Init()
{
    cStaticElement::Init();
    checked = 0;
    UpdateImage();
}

cPicture* cCheckBoxChild::GetCheckedPicture()
{
    return ThemeImage(31);
}

cPicture* cCheckBoxChild::GetUncheckedPicture()
{
    return ThemeImage(30);
}

cPicture* cCheckBoxChild::GetCheckedFocusedPicture()
{
    return ThemeImage(33);
}

cPicture* cCheckBoxChild::GetUncheckedFocusedPicture()
{
    return ThemeImage(32);
}

cPicture* cCheckBoxChild::GetCheckedDisabledPicture()
{
    return ThemeImage(35);
}

cPicture* cCheckBoxChild::GetUncheckedDisabledPicture()
{
    return ThemeImage(34);
}

// Disabled wins over focus, so a disabled box that still has the focus shows its disabled picture.
void cCheckBoxChild::UpdateImage()
{
    cPicture* p;
    if (!IsEnabled())
        p = checked ? GetCheckedDisabledPicture() : GetUncheckedDisabledPicture();
    else if (!hasFocus)
        p = checked ? GetCheckedPicture() : GetUncheckedPicture();
    else
        p = checked ? GetCheckedFocusedPicture() : GetUncheckedFocusedPicture();
    // SetPicture is skipped when the picture stays the same, which spares a repaint.
    if (p != picture)
        SetPicture(p, true);
}

void cCheckBoxChild::SetChecked(bool on, bool notify)
{
    // Setting the state it already has posts nothing, even with notify.
    if ((checked != 0) == on)
        return;
    checked = on ? 1 : 0;
    UpdateImage();
    if (notify)
        PostAction(0);
}

void cCheckBoxChild::Toggle()
{
    checked = checked ? 0 : 1;
    UpdateImage();
    PostAction(0);
}

void cCheckBoxChild::OnMouseButton(i32, i32, i32 button, bool down)
{
    if (button == 1 && !down && IsEnabled())
        Toggle();
}

void cCheckBoxChild::OnKey(u32 key, bool, bool, bool)
{
    if (key == kKeySpace && IsEnabled())
        Toggle();
}

void cCheckBoxChild::OnEnableChanged(bool)
{
    UpdateImage();
}

void cCheckBoxChild::OnGotFocus(u8, u8)
{
    UpdateImage();
    // The focus mark is painted apart from the picture, so a repaint is needed even when
    // UpdateImage found the same picture.
    Invalidate(0);
}

void cCheckBoxChild::OnLostFocus(u8, u8)
{
    UpdateImage();
    Invalidate(0);
}

void cCheckBoxChild::PaintContent(cCanvas* canvas)
{
    cStaticElement::PaintContent(canvas);
    if (hasFocus && IsEnabled())
        DrawFocusMark(canvas, 0, 0, GetWidth(), GetHeight());
}
