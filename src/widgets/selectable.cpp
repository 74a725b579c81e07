/*
 * Drives a label through the states normal, hot and selected. Pointer and focus events change the
 * flags hot and selected, then Apply passes that state's row of the colour table to the static
 * element and UpdatePicture picks the matching picture. Both flags are kept side by side, so that
 * a row can fall back to hot when the selection goes. Events on a row that is not selectable leave
 * the flags alone. Selection and activation go out as posted actions. Init fills the colour table
 * from the theme, so a caller's own colours are to be set after it.
 */
#include "selectable.h"

#include "button.h"
#include "gui/theme/theme.h"

namespace {

u32 ThemeColour(u32 index)
{
    cUXTheme* theme = cUXTheme::Current();
    return theme ? theme->GetColour(index) : 0;
}

// Theme colours of the states: text, background, frame.
const u32 kStateThemeColours[3][3] = {{4, 14, 20}, {4, 15, 22}, {9, 16, 25}};

} // namespace

template <bool Pictures>
_selectableRow<Pictures>::_selectableRow() : pictures{0, 0, 0}, colours{}, selected(0), hot(0), selectable(1)
{
}

template <bool Pictures>
_selectableRow<Pictures>::~_selectableRow()
{
}

template <bool Pictures>
bool _selectableRow<Pictures>::DefaultFocusable()
{
    return selectable != 0;
}

template <bool Pictures>
void _selectableRow<Pictures>::Init()
{
    for (int s = 0; s < 3; ++s) {
        colours[s][0] = ThemeColour(kStateThemeColours[s][0]);
        colours[s][1] = ThemeColour(kStateThemeColours[s][1]);
        // A row without pictures has no frame colour of its own: its hot state loads theme colours
        // 4 and 15, and the frame repeats 15.
        colours[s][2] = Pictures ? ThemeColour(kStateThemeColours[s][2]) : colours[s][1];
    }
    selected = 0;
    hot = 0;
    selectable = 1;
    cStaticElement::Init();
}

template <bool Pictures>
void _selectableRow<Pictures>::Apply(int state)
{
    SetColours(colours[state][0], colours[state][1], colours[state][2]);
}

template <bool Pictures>
cPicture* _selectableRow<Pictures>::GetCurrentPicture() const
{
    // A missing picture falls through to the next state: a selected row under the pointer without
    // a selected picture shows the hot one, and without that the normal one, which may be null.
    if (selected && pictures[kSelected])
        return pictures[kSelected];
    if (hot && pictures[kHot])
        return pictures[kHot];
    return pictures[kNormal];
}

template <bool Pictures>
void _selectableRow<Pictures>::UpdatePicture()
{
    if (Pictures)
        SetPicture(GetCurrentPicture(), true);
}

template <bool Pictures>
void _selectableRow<Pictures>::PostSelect(u8 ctrl, u8 shift)
{
    // If the allocation fails, the selection stands and just its report is lost.
    if (cSelectableSelectAction* a = new (std::nothrow) cSelectableSelectAction(ctrl, shift))
        this->PostAction(a);
}

template <bool Pictures>
void _selectableRow<Pictures>::OnSetFocus(u32 reason, u8 a, u8 b)
{
    cStaticElement::OnSetFocus(reason, a, b);
    if (!selectable)
        return;
    selected = 1;
    Apply(kSelected);
    if (Pictures)
        UpdatePicture();
    else
        SetPicture(picture, true);
    // A focus set by a call selects without a report.
    if (reason != 2)
        PostSelect(a, b);
}

template <bool Pictures>
void _selectableRow<Pictures>::OnLostFocus(u8, u8)
{
    if (!selectable)
        return;
    selected = 0;
    // The pointer may still be over the row, and hot was kept up to date during the selection.
    Apply(hot ? kHot : kNormal);
    UpdatePicture();
}

template <bool Pictures>
void _selectableRow<Pictures>::OnMouseEnter()
{
    if (!selectable)
        return;
    hot = 1;
    if (!selected) {
        Apply(kHot);
        UpdatePicture();
    }
}

template <bool Pictures>
void _selectableRow<Pictures>::OnMouseLeave()
{
    cStaticElement::OnMouseLeave();
    if (!selectable)
        return;
    hot = 0;
    if (!selected) {
        Apply(kNormal);
        UpdatePicture();
    }
}

template <bool Pictures>
void _selectableRow<Pictures>::OnKey(u32 key, bool, bool, bool)
{
    if (selectable && (key == kKeySpace || key == kKeyEnter))
        this->PostCode(kSelectableActionActivate);
}

template <bool Pictures>
void _selectableRow<Pictures>::OnDoubleClick(i32, i32)
{
    if (selectable)
        this->PostCode(kSelectableActionActivate);
}

template <bool Pictures>
bool _selectableRow<Pictures>::Select(bool notify)
{
    // A row already selected posts no second report, but with notify it still asks for the focus.
    if (!selected) {
        selected = 1;
        Apply(kSelected);
        if (notify)
            PostSelect(0, 0);
    }
    if (notify)
        TakeFocus();
    return true;
}

template <bool Pictures>
bool _selectableRow<Pictures>::Deselect()
{
    selected = 0;
    Apply(kNormal);
    Invalidate(0);
    return true;
}

template <bool Pictures>
void _selectableRow<Pictures>::SetSelectable(bool on)
{
    // Only switching off a hot or selected row gets in here. The flags must be cleared now,
    // because OnLostFocus and OnMouseLeave return early once selectable is 0 and would leave them
    // set.
    if ((selectable != 0) != on && selectable && (hot || selected)) {
        hot = selected = 0;
        Apply(kNormal);
        UpdatePicture();
    }
    selectable = on ? 1 : 0;
}

template <bool Pictures>
void _selectableRow<Pictures>::SetStateColours(int state, u32 fg, u32 bk, u32 frame)
{
    colours[state][0] = fg;
    colours[state][1] = bk;
    colours[state][2] = frame;
    if (Showing() == state)
        Apply(state);
}

template <bool Pictures>
void _selectableRow<Pictures>::SetTextColour(u32 c)
{
    if (colours[0][0] == c && colours[1][0] == c && colours[2][0] == c)
        return;
    // The table is changed too, since the next Apply would otherwise bring back a state's old text
    // colour.
    for (int s = 0; s < 3; ++s)
        colours[s][0] = c;
    cStaticElement::SetTextColour(c);
    Invalidate(0);
}

template class _selectableRow<true>;
template class _selectableRow<false>;

void cSelectableElement::GetNormalColours(u32* fg, u32* bk, u32* frame) const
{
    if (fg)
        *fg = colours[kNormal][0];
    if (bk)
        *bk = colours[kNormal][1];
    if (frame)
        *frame = colours[kNormal][2];
}

void cSelectableElement::SetPictures(cPicture* normal, cPicture* hotPicture, cPicture* selectedPicture, bool repaint)
{
    pictures[kNormal] = normal;
    pictures[kHot] = hotPicture;
    pictures[kSelected] = selectedPicture;
    SetPicture(GetCurrentPicture(), repaint);
}

void cSISelectableElement::GetNormalColours(u32* fg, u32* bk) const
{
    if (fg)
        *fg = colours[kNormal][0];
    if (bk)
        *bk = colours[kNormal][1];
}
