// cPopupMaster: a menu of items shown as a column of flat buttons in a
// pop-up window next to a point. It runs until an item is picked (its id
// is the result) or the menu is dismissed by Escape, a press outside it
// or the loss of the focus (-1). It is built on the scrollable element,
// so that a menu cut to the screen scrolls. The item records and the
// style record are shared with the drop-down lists and the tool bar's
// overflow menu.
#ifndef KV_WIDGETS_POPUPMENU_H
#define KV_WIDGETS_POPUPMENU_H

#include "button.h"
#include "scrollable.h"

// One menu item; the menu shows the items of its tree in id order.
struct sMenuItem {
    // Shown only with a text, or with an image found in the image list.
    _guardchar<char> text;
    // The hint of the item's button (may be empty).
    _guardchar<char> hint;
    u64 reserved;
    // -1: none.
    i32 imageId;
    // -1 or 0: the measured height + 7.
    i32 rowHeight;
    // A separator line above the item.
    u8 separator;

    sMenuItem() : reserved(0), imageId(-1), rowHeight(-1), separator(0) {}
};
struct sMenuItemTag : sAvlTag<sMenuItem> {};
typedef _avltree<i32, sMenuItemTag> tMenuItems;
enum : u32 { kMenuItemsBudget = 1024 };

// A colour given as this stands for the theme's (or the button's own).
enum : u32 { kMenuDefaultColour = 0xFFFFFFFFu };

// A menu's look, filled by cPopupMaster::InitStyle.
struct PopupStyle {
    u32 minWidth;
    cPictureList* imageList;
    i32 preselectedId;
    u32 background;
    u32 text;
    u32 state2Fill;
    u32 state2Text;
    u32 state3Fill;
    u32 state3Text;
    u32 state1Fill;
    u32 state1Text;
    u32 frame;
    cFontObject* font;
};

class cPopupMaster : public cScrollableElement {
public:
    class cBtnListItem : public cListItem {
    public:
        cButtonChild button;
        const sMenuItem* item;
        i32 id;
        cBtnListItem() : item(0), id(-1) {}
    };

    // A separator line between items; the menu keeps them in a chain.
    class cPopupSplitter : public cChildElement {
    public:
        u32 lineColour;
        cPopupSplitter* next;

        cPopupSplitter() : lineColour(0), next(0) {}
        void PaintContent(cCanvas* canvas) override;
        ~cPopupSplitter() override;
    };

    const tMenuItems* items;
    cPictureList* imageList;
    cFontObject* font;
    u32 background;
    u32 textColour;
    u32 state2Fill;
    u32 state2Text;
    u32 state3Fill;
    u32 state3Text;
    u32 state1Fill;
    u32 state1Text;
    u32 frameColour;
    // The fills of states 2, 3 and 1 as pictures of one pixel.
    cPicture statePictures[3];
    i32 preselectedId;
    sItemList buttons;
    cPopupSplitter* firstSplitter;
    cPopupSplitter* lastSplitter;

    cPopupMaster();

    void OnActivate() override;
    void OnDeactivate() override;
    bool DispatchKeyDown(u32 key, bool shift, bool ctrl, bool alt) override;
    void OnCreate() override;
    bool OnPaintBackground(cCanvas* canvas, const i32* rect) override;
    void OnMouseButton(i32 x, i32 y, i32 button, bool down) override;
    bool HandleAction(cChildElement* sender, cChildAction* action) override;
    void OnLostFocus(u8 a, u8 b) override;
    ~cPopupMaster() override;
    bool DefaultDoubleBuffered() override;
    i32 DefaultBorderWidth() override;
    // Builds the buttons and separators for the items.
    void Init() override;
    void PaintScrolled(cCanvas* canvas) override;

    // The picked id, or -1. A null style: no minimum width, no image list,
    // no preselection, the default colours and font.
    static i32 Popup(cChildElement* owner, const tMenuItems* items, i32 x, i32 y, const PopupStyle* style);
    static i32 MeasureAndPopup(cChildElement* owner, const tMenuItems* items, i32 x, i32 y, u32 minWidth,
                               cPictureList* imageList, i32 preselectedId, u32 background, u32 text, u32 frame,
                               cFontObject* font, u32 state2Fill, u32 state2Text, u32 state3Fill, u32 state3Text,
                               u32 state1Fill, u32 state1Text);
    // The menu's size for items: the widest button + 2 by the rows'
    // heights; false for a null owner or without a font.
    static bool Measure(cChildElement* owner, const tMenuItems* items, cPictureList* imageList, i32 size[2],
                        cFontObject* font);
    // Opens the menu at the screen point, kept on the screen (it opens
    // upward when there is more room above); -1 for no items.
    static i32 PopupAt(cChildElement* owner, const tMenuItems* items, cPictureList* imageList, i32 x, i32 y, i32 width,
                       i32 height, i32 preselectedId, u32 background, u32 text, u32 frame, cFontObject* font,
                       u32 state2Fill, u32 state2Text, u32 state3Fill, u32 state3Text, u32 state1Fill, u32 state1Text);
    static void InitStyle(PopupStyle* style);
    // Where a menu of w x h (its window) opens for the point (x, y) on a
    // screen of sw x sh: {x, y, h}; a screen of no size changes nothing.
    static void FitToScreen(i32 x, i32 y, i32 w, i32 h, i32 sw, i32 sh, i32 out[3]);

private:
    cChildElement* owner;
    u8 ended;

    void DeleteRecords();
    // Releases the pointer, gives the owner's window the focus back and
    // ends the run with result (once).
    void Finish(i32 result);
};

#endif
