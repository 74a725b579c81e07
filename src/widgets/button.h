// cGenButtonChild: the owner-drawn button base. It keeps the hot, pressed
// and locked flags and reports a click (a release inside it after a press,
// or Space or Enter while it has the focus) with a code-0 action to itself.
// cButtonChild: the push button on that base, drawn from the theme's
// button faces and colours with a caption and an optional picture per
// state.
#ifndef KV_WIDGETS_BUTTON_H
#define KV_WIDGETS_BUTTON_H

#include "gui/picture/picturelist.h"
#include "element.h"

// Button states, the indexes of a button's colours and background images.
enum : i32 {
    kButtonNormal = 0,
    kButtonFocused = 1,
    kButtonHot = 2,
    kButtonPressed = 3,
    kButtonDisabled = 4,
    kButtonStateCount = 5,
};

// Key codes that click a focused button.
enum : u32 { kKeySpace = 32 };

class cGenButtonChild : public cChildElement {
public:
    u8 hot;
    u8 pressed;
    u8 locked;

    cGenButtonChild();

    void OnMouseButton(i32 x, i32 y, i32 button, bool down) override;
    void OnMouseEnter() override;
    void OnMouseLeave() override;
    void OnKey(u32 key, bool shift, bool ctrl, bool alt) override;
    void OnGotFocus(u8 a, u8 b) override;
    void OnLostFocus(u8 a, u8 b) override;
    ~cGenButtonChild() override;
    bool DefaultTabStop() override;
    bool DefaultFullRepaintOnResize() override;
    void Init() override;

    // A locked button ignores presses, releases and keys.
    void SetLocked(bool on, bool repaint);
    bool IsLocked() const { return locked != 0; }
};

class cButtonChild : public cGenButtonChild {
public:
    // The caller's pictures for normal, hot/focused, pressed and disabled.
    cPictureRef statePictures[4];
    cFontObject* font;
    i32 captionAlignment;
    _guardchar<char> caption;
    u32 fillColour;
    // -1: derived from fillColour.
    u32 disabledFillColour;
    u32 textColours[kButtonStateCount];
    u32 topColours[kButtonStateCount];
    u32 bottomColours[kButtonStateCount];
    // 0-6: how the background is drawn.
    i32 buttonStyle;
    // 0: picture left of the caption, 1: above it.
    i32 picturePlacement;
    i32 cachedWidth;
    i32 cachedHeight;
    // State -> background image replacing the theme's (not owned).
    struct sStateImageTag : sAvlTag<cPicture*> {};
    _avltree<i32, sStateImageTag> stateImages;

    cButtonChild();

    const char* GetText() override;
    void PaintContent(cCanvas* canvas) override;
    ~cButtonChild() override;
    bool DefaultDoubleBuffered() override;
    void Init() override;

    // 4 when not usable, else 3 pressed, 2 hot, 1 focused, 0 normal.
    i32 GetState();

    void SetCaption(const char* utf8);
    void SetCaptionAlignment(i32 align, bool repaint);
    void SetButtonStyle(i32 style, bool repaint);
    void SetPicturePlacement(i32 placement, bool repaint);
    void SetDisabledTextColour(u32 c, bool repaint);
    // States 0-3 at once.
    void SetTextColour(u32 c, bool repaint);
    void SetStateTextColour(i32 state, u32 c, bool repaint);
    void SetFillColour(u32 c, bool repaint);
    void SetDisabledFillColour(u32 c, bool repaint);
    void SetFont(cFontObject* f);
    // -1 keeps a colour; no repaint.
    void SetStateColours(i32 state, u32 top, u32 bottom);
    void SetStateImage(i32 state, cPicture* image);
    // The slot of a state's picture for the caller to fill: 3 pressed, 1
    // and 2 hot, 4 disabled, anything else normal.
    cPictureRef& GetStatePictures(i32 state);
    // The state's background image: its own, else theme image 23 + state.
    cPicture* GetStateImage(i32 state);
    // The caller's picture of a state, falling back to hot and normal.
    cPicture* GetStatePicture(i32 state);

    static i32 CalcButtonWidth(cChildElement* element, const char* caption, cPicture* picture, i32 placement,
                               cFontObject* font);
    static i32 CalcButtonHeight(cChildElement* element, const char* caption, cPicture* picture, i32 placement,
                                cFontObject* font);
    i32 GetPreferredWidth();

private:
    void ForgetSizes();
};

#endif
