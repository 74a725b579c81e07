// cComboBoxChild: an edit box with a drop button and a list of items keyed
// by id. The list opens as a popup menu under the box; picking an item
// puts its text into the edit part and reports the change (code 7). The
// box is editable (any text may be typed) or a pure selection box. Return
// in the edit part is reported as code 7, Escape as code 8.
#ifndef KV_WIDGETS_COMBOBOX_H
#define KV_WIDGETS_COMBOBOX_H

#include "button.h"
#include "edit.h"
#include "popupmenu.h"

enum : u32 {
    kComboActionChanged = 7,
    kComboActionEscape = 8,
};

enum : i32 { kComboDefaultDropHeight = 100 };

class cComboBoxChild : public cChildElement {
public:
    cEditChild edit;
    cButtonChild drop;
    i32 current;
    cPictureList* imageList;
    tMenuItems items;
    i32 maxDropHeight;
    u8 armed;

    cComboBoxChild();

    void DispatchMouseButton(i32 x, i32 y, i32 button, bool down, bool ctrl, bool shift) override;
    bool DispatchKeyDown(u32 key, bool shift, bool ctrl, bool alt) override;
    const char* GetText() override;
    void CopyText(char* buf, i64 size) override;
    bool OnPaintBackground(cCanvas* canvas, const i32* rect) override;
    bool HandleAction(cChildElement* sender, cChildAction* action) override;
    void TakeFocus() override;
    // Focused itself (by Tab), Up and Down pick the neighbouring item
    // instead of moving the focus.
    bool WantsArrowKeys() override { return HasFocus(); }
    ~cComboBoxChild() override;
    bool DefaultTabStop() override;
    void Init() override;

    // A negative id is refused; a null text leaves the item's text empty.
    bool SetItem(i32 id, const char* utf8, u64 data, i32 imageId);
    bool RemoveItem(i32 id);
    void Clear();
    // A negative id: no current item and an empty text; false for an id
    // without an item (nothing changes). With notify, code 7.
    bool SetCurSel(i32 id, bool notify);
    bool SelectSingleItem(bool notify);
    i32 GetCurSel() const { return current; }
    u64 GetItemData(i32 id) const;
    const char* GetItemText(i32 id) const;
    bool HasItem(i32 id) const { return items.Find(id) != 0; }
    bool IsEmpty() const { return items.IsEmpty(); }
    // The lowest id whose data equals, else -1.
    i32 FindItemByData(u64 data) const;
    void SetImageList(cPictureList* list) { imageList = list; }
    void SetEditable(bool on);
    bool IsEditable() const { return !edit.IsReadOnly(); }
    void SetMaxDropHeight(i32 h) { maxDropHeight = h; }

    using cChildElement::SetText;
    void SetText(const char* utf8, i64 length) { edit.SetText(utf8, length); }
    void SetCueText(const char* utf8) { edit.SetCueText(utf8); }
    i64 GetMaxLength() const { return edit.GetMaxLength(); }
    bool SetMaxLength(i64 n) { return edit.SetMaxLength(n); }

    // Opens the list under the box; a picked item becomes current (code 7).
    void DropDown();
    // The list's size: the box's width by the measured height, at most the
    // maximum drop-down height; false without a measure.
    bool GetDropSize(i32 size[2]);

private:
    void ShowText(const char* utf8);
};

#endif
