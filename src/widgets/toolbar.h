// cToolBarChild: a row of buttons addressed by integer ids, laid out from
// the left in id order, with pictures taken from per-state image lists. A
// click on a button posts a cTbButtonAction (code 7) with its id; a press
// on the bar beside the buttons posts code 8. When the buttons do not fit,
// an overflow mode gathers the ones left out into a menu behind an
// overflow button: mode 1 keeps the last buttons (and those below the
// pinned id limit), mode 2 cuts the row at the right.
#ifndef KV_WIDGETS_TOOLBAR_H
#define KV_WIDGETS_TOOLBAR_H

#include "popupmenu.h"

enum : u32 {
    kActionToolButton = 7,
    kActionToolBarPress = 8,
};

enum : i32 {
    kOverflowNone = 0,
    kOverflowKeepLast = 1,
    kOverflowCut = 2,
};

class cToolBarChild : public cChildElement {
public:
    class cTbButtonAction : public cChildAction {
    public:
        u32 id;
        explicit cTbButtonAction(u32 i) : cChildAction(kActionToolButton), id(i) {}
    };

    struct sImageIdTag : sAvlTag<i32> {};
    struct sButtonTag : sAvlOwnedTag<cButtonChild> {};
    struct sHiddenTag : sAvlTag<u8> {};
    struct sStateListTag : sAvlTag<cPictureList*> {};

    _avltree<i32, sImageIdTag> imageIds;
    _avltree<i32, sButtonTag> buttons;
    _avltree<i32, sHiddenTag> hiddenIds;
    _avltree<i32, sStateListTag> stateLists;
    i32 fixedWidth;
    i32 pinnedIdLimit;
    i32 overflowMode;
    i32 buttonStyle;
    cButtonChild overflowButton;
    tMenuItems menuItems;
    i32 menuWidth;
    i32 menuHeight;
    i32 menuMaxHeight;
    u32 background;
    u32 frameColour;
    u32 textColour;
    cFontObject* font;
    u8 styled;
    u8 frame;
    i32 picturePlacement;
    i32 minButtonWidth;
    u32 frameTopColour;
    u32 frameBottomColour;
    u8 buttonsFocusable;
    // Room around the row of buttons and between two buttons (0 and 0 by
    // default); the overflow layouts ignore both.
    i32 margin;
    i32 spacing;

    cToolBarChild();

    void PaintContent(cCanvas* canvas) override;
    void OnResized() override;
    void OnMouseButton(i32 x, i32 y, i32 button, bool down) override;
    bool HandleAction(cChildElement* sender, cChildAction* action) override;
    void SetTransparent(bool on) override;
    ~cToolBarChild() override;
    void Init() override;

    // A new button for SetButton (null refuses it); a derived bar may make
    // its own kind.
    virtual cButtonChild* CreateButton();
    // Whether a new button is kept (false removes it again).
    virtual bool OnButtonCreated(i32 id, cButtonChild* button);

    // A negative image id with no text removes the button; otherwise the
    // button is made or changed. False when a new button was refused.
    bool SetButton(i32 id, const char* utf8, i32 imageId);
    // The list a state's pictures come from (by each button's image id).
    void SetButtonImage(i32 state, cPictureList* list);
    // The id becomes a disabled separator without caption.
    bool SetSeparator(i32 id);
    bool RemoveButton(i32 id);
    void RemoveAll(bool repaint);
    bool ShowButton(i32 id, bool show);
    bool EnableButton(i32 id, bool enable);
    bool CheckButton(i32 id, bool enable) { return EnableButton(id, enable); }
    bool IsButtonEnabled(i32 id);
    cButtonChild* FindButton(i32 id);
    // The width the shown buttons need.
    i32 GetButtonsWidth();

    void SetButtonWidth(i32 w);
    void SetStyled(bool on);
    void SetPinnedIdLimit(i32 limit);
    void SetOverflowMode(i32 mode);
    void SetBkColour(u32 colour, bool repaint);
    void SetFrame(bool on);
    void SetMinButtonWidth(i32 w) { minButtonWidth = w; }
    // Negative values count as 0; both relayout the buttons.
    void SetMargin(i32 m);
    void SetSpacing(i32 s);
    void SetMenuMaxHeight(i32 h);
    void SetStateTextColour(i32 state, u32 colour);
    void SetButtonHint(i32 id, const char* utf8);
    void SetButtonsFocusable(bool on);
    void SetButtonsFlag(bool on) { SetButtonsFocusable(on); }

    // Places the buttons (and the overflow button and menu) for the bar's
    // width.
    void Relayout();
    i32 GetMenuWidth() const { return menuWidth; }
    i32 GetMenuHeight() const { return menuHeight; }
    i32 GetMenuMaxHeight() const { return menuMaxHeight; }

private:
    void TakePictures(cButtonChild* b, i32 imageId);
    i32 LayoutWidth(cButtonChild* b, bool useFixed);
    void Place(cButtonChild* b, i32 x, i32 w);
    void PlaceStyle(cButtonChild* b);
    bool IsHiddenId(i32 id) const { return hiddenIds.Find(id) != 0; }
    bool NeedsOverflow();
    void AddMenuItem(i32 id, cButtonChild* b);
    void OpenOverflowMenu();
    cButtonChild* MakeButton(i32 id);
};

#endif
