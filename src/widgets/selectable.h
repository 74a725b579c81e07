// Selectable rows: labels that change colours while the pointer is over
// them (hot) and while they hold the focus (selected), report a selection
// made by a click (code 7 with the click's ctrl and shift) and activation
// by Space, Enter or a double click (code 8). cSelectableElement keeps a
// text, background and frame colour and a picture per state (the property
// sheet's entries); cSISelectableElement a text and background colour per
// state, the frame taking the background (the tree view's rows).
#ifndef KV_WIDGETS_SELECTABLE_H
#define KV_WIDGETS_SELECTABLE_H

#include "static.h"

enum : u32 {
    kSelectableActionSelect = 7,
    kSelectableActionActivate = 8,
};

// The state machine both rows share; Pictures says whether the row keeps
// a picture per state.
template <bool Pictures>
class _selectableRow : public cStaticElement {
public:
    class cSelectableSelectAction : public cChildAction {
    public:
        u8 ctrl;
        u8 shift;
        cSelectableSelectAction(u8 c, u8 s) : cChildAction(kSelectableActionSelect), ctrl(c), shift(s) {}
    };

    enum { kNormal = 0, kHot = 1, kSelected = 2 };

    cPicture* pictures[3];
    // Per state: text, background, frame.
    u32 colours[3][3];
    u8 selected;
    u8 hot;
    u8 selectable;

    _selectableRow();

    void OnMouseEnter() override;
    void OnMouseLeave() override;
    void OnDoubleClick(i32 x, i32 y) override;
    void OnKey(u32 key, bool shift, bool ctrl, bool alt) override;
    void OnSetFocus(u32 reason, u8 a, u8 b) override;
    void OnLostFocus(u8 a, u8 b) override;
    ~_selectableRow() override;
    bool DefaultFocusable() override;
    void Init() override;

    // Selects the row; with notify it posts code 7 (when newly selected)
    // and asks for the focus.
    bool Select(bool notify);
    bool Deselect();
    bool IsSelected() const { return selected != 0; }
    bool IsSelectable() const { return selectable != 0; }
    void SetSelectable(bool on);
    // The text colour of all three states.
    void SetTextColour(u32 c);
    cPicture* GetCurrentPicture() const;
    cPicture* GetShownPicture() const { return picture; }

protected:
    // The state whose colours show: selected wins over hot.
    int Showing() const { return selected ? kSelected : hot ? kHot : kNormal; }
    void SetStateColours(int state, u32 text, u32 bk, u32 frame);
    void Apply(int state);
    void UpdatePicture();
    void PostSelect(u8 ctrl, u8 shift);
};

class cSelectableElement : public _selectableRow<true> {
public:
    void SetNormalColours(u32 fg, u32 bk, u32 frame) { SetStateColours(kNormal, fg, bk, frame); }
    void SetHotColours(u32 fg, u32 bk, u32 frame) { SetStateColours(kHot, fg, bk, frame); }
    void SetSelectedColours(u32 fg, u32 bk, u32 frame) { SetStateColours(kSelected, fg, bk, frame); }
    void GetNormalColours(u32* text, u32* bk, u32* frame) const;
    void SetNormalTextColour(u32 c) { SetStateColours(kNormal, c, colours[kNormal][1], colours[kNormal][2]); }
    // The frame follows the background.
    void SetNormalBkColour(u32 c) { SetStateColours(kNormal, colours[kNormal][0], c, c); }
    void SetPictures(cPicture* normal, cPicture* hotPicture, cPicture* selectedPicture, bool repaint);
};

class cSISelectableElement : public _selectableRow<false> {
public:
    void SetNormalColours(u32 fg, u32 bk) { SetStateColours(kNormal, fg, bk, bk); }
    void SetHotColours(u32 fg, u32 bk) { SetStateColours(kHot, fg, bk, bk); }
    void SetSelectedColours(u32 fg, u32 bk) { SetStateColours(kSelected, fg, bk, bk); }
    void GetNormalColours(u32* text, u32* bk) const;
    void SetNormalTextColour(u32 c) { SetStateColours(kNormal, c, colours[kNormal][1], colours[kNormal][1]); }
    void SetNormalBkColour(u32 c) { SetStateColours(kNormal, colours[kNormal][0], c, c); }
};

extern template class _selectableRow<true>;
extern template class _selectableRow<false>;

#endif
