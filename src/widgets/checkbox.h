// cCheckBoxChild: a label whose picture is a check mark from the theme
// (checked or not; normal, focused or disabled). A left-button release or
// Space toggles it and reports the change with a code-0 action. With the
// keyboard it wears the focus mark around the box and its text.
#ifndef KV_WIDGETS_CHECKBOX_H
#define KV_WIDGETS_CHECKBOX_H

#include "static.h"

class cCheckBoxChild : public cStaticElement {
public:
    u8 checked;

    cCheckBoxChild();

    void OnMouseButton(i32 x, i32 y, i32 button, bool down) override;
    void OnKey(u32 key, bool shift, bool ctrl, bool alt) override;
    void OnEnableChanged(bool on) override;
    void OnGotFocus(u8 a, u8 b) override;
    void OnLostFocus(u8 a, u8 b) override;
    void PaintContent(cCanvas* canvas) override;
    ~cCheckBoxChild() override;
    bool DefaultTabStop() override;
    bool DefaultFocusable() override;
    void Init() override;

    // Shows the picture of the current state (repainting on a change).
    virtual void UpdateImage();
    virtual cPicture* GetCheckedPicture();
    virtual cPicture* GetUncheckedPicture();
    virtual cPicture* GetCheckedFocusedPicture();
    virtual cPicture* GetUncheckedFocusedPicture();
    virtual cPicture* GetCheckedDisabledPicture();
    virtual cPicture* GetUncheckedDisabledPicture();

    // With notify a change posts the code-0 action.
    void SetChecked(bool on, bool notify);
    bool IsChecked() const { return checked != 0; }

private:
    void Toggle();
};

#endif
