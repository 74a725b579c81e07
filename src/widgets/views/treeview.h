// cTreeViewChild: a scrollable forest of items, one row per visible item,
// indented by depth, with an expand box or a connector picture before it.
// Each item gets a row element (a selectable text-and-picture row) and a
// box element of its own, which the view creates at the first layout,
// places, colours, shows and hides; what happens on them becomes notices
// about items (codes 7 to 10) that the view posts to itself and that
// bubble up to its form. GUI thread only.
#ifndef KV_WIDGETS_VIEWS_TREEVIEW_H
#define KV_WIDGETS_VIEWS_TREEVIEW_H

#include "base/itemtree.h"
#include "gui/picture/picturelist.h"
#include "widgets/scrollable.h"
#include "widgets/selectable.h"

// Notices of the view.
enum : u32 {
    kTreeItemActivated = 7,
    kTreeItemCurrentChanged = 8,
    kTreeItemContext = 9,
    kTreeItemToggled = 10,
};

// Actions of a row to its view beyond the selectable row's 7 and 8.
enum : u32 {
    kTreeRowExpandKey = 9,
    kTreeRowCollapseKey = 10,
};

// States of an expand box and the theme pictures they show.
enum : u32 {
    kTreeBoxNone = 0,
    kTreeBoxLeaf = 1,     // no children, a sibling follows
    kTreeBoxLastLeaf = 2, // no children, the last sibling
    kTreeBoxExpanded = 3,
    kTreeBoxCollapsed = 4,
};

// The row of one item: '+' and keypad plus ask to expand, '-' and keypad
// minus to collapse.
class cTreeItemElement : public cSISelectableElement {
public:
    void OnChar(u16 unit, bool shift, bool ctrl, bool alt) override;
    void OnKey(u32 key, bool shift, bool ctrl, bool alt) override;
    ~cTreeItemElement() override;
};

// The expand box of one item: a picture per state; a left press on an
// expandable box posts code 0. It never takes the focus.
class cTreeViewControlElement : public cStaticElement {
public:
    u32 state;

    cTreeViewControlElement();
    void OnMouseButton(i32 x, i32 y, i32 button, bool down) override;
    bool DefaultFocusable() override;
    ~cTreeViewControlElement() override;

    void SetState(u32 newState, bool repaint);
    u32 GetState() const { return state; }
    bool IsExpandable() const { return state == kTreeBoxExpanded || state == kTreeBoxCollapsed; }
};

class cTreeViewChild : public cScrollableElement {
public:
    class cTreeViewItem : public cTreeItem {
    public:
        cTreeItemElement* row;
        cTreeViewControlElement* box;
        u64 userData;
        _guardchar<char> text;
        i32 pictureIndex;
        u8 collapsed;
        u32 textColour;
        // Given by the view at each insertion: a notice about an earlier
        // item at the same address is told apart from this one.
        u64 serial;

        cTreeViewItem() : row(0), box(0), userData(0), pictureIndex(-1), collapsed(0), textColour(0xFFFFFFFF), serial(0)
        {
        }
        // Frees the text, then the box, then the row.
        ~cTreeViewItem() override;
    };

    class cTreeItemAction : public cChildAction {
    public:
        cTreeViewItem* item;
        u64 serial; // the item's when the notice was made
        cTreeItemAction(u32 c, cTreeViewItem* i) : cChildAction(c), item(i), serial(i ? i->serial : 0) {}
    };

    class cTreeItemCtxAction : public cTreeItemAction {
    public:
        i32 x;
        i32 y;
        cTreeItemCtxAction(cTreeViewItem* i, i32 px, i32 py) : cTreeItemAction(kTreeItemContext, i), x(px), y(py) {}
    };

    // Element address -> item.
    struct sItemTag : sAvlTag<cTreeViewItem*> {};
    typedef _avltree<u64, sItemTag> tElementItems;

    tElementItems rowMap;
    tElementItems boxMap;
    sItemTree items;
    i32 indent;
    i32 rowGap;
    i32 itemMargin;
    i32 boxWidth;
    cPictureList* pictures;
    u32 viewBkColour;
    u32 frameColour;
    cTreeViewItem* current;
    u8 autoContentWidth;
    u8 hold;
    u8 dirty;
    u32 savedText;
    u32 savedBk;
    u32 inactiveText;
    u32 inactiveBk;
    u32 normalText;
    u32 normalBk;
    cTreeViewItem* marked;
    // The serial the last inserted item got.
    u64 lastSerial;

    cTreeViewChild();

    void DispatchLButtonDown(i32 x, i32 y, i32 n, u8 ctrl, u8 shift) override;
    void SetFocus(cChildElement* target) override;
    void KillFocus(u8 a, u8 b) override;
    bool DispatchKeyDown(u32 key, bool shift, bool ctrl, bool alt) override;
    void OnResized() override;
    bool HandleAction(cChildElement* sender, cChildAction* action) override;
    void OnGotFocus(u8 a, u8 b) override;
    ~cTreeViewChild() override;
    bool DefaultTabStop() override;
    bool WantsArrowKeys() override;
    i32 DefaultBorderWidth() override;
    void Init() override;
    void PaintScrolled(cCanvas* canvas) override;

    virtual cTreeItemElement* CreateRowElement(cTreeViewItem* item);
    virtual cTreeViewControlElement* CreateExpandBox(cTreeViewItem* item);
    virtual void OnItemElementsCreated(cTreeViewItem* item, cTreeItemElement* row);
    virtual bool ItemHasChildren(cTreeViewItem* item);
    // Called before an item's children are shown (an owner may fill them).
    virtual void OnItemExpanding(cTreeViewItem* item);

    // ---- structure ----------------------------------------------------------
    // The view owns an inserted item. After a null sibling: the last child.
    bool InsertItem(cTreeViewItem* parent, cTreeViewItem* item, cTreeViewItem* sibling);
    bool PrependItem(cTreeViewItem* parent, cTreeViewItem* item);
    bool RemoveItem(cTreeViewItem* item);
    bool RemoveChildItems(cTreeViewItem* item);
    bool RemoveAllItems();
    bool ExpandItem(cTreeViewItem* item, bool notify);
    bool CollapseItem(cTreeViewItem* item, bool notify);
    // Makes the item current without a notice; with takeFocus its row asks
    // for the focus, otherwise it shows the inactive selection.
    bool SelectItem(cTreeViewItem* item, bool takeFocus);
    // 0xFFFFFFFF: the normal row text colour.
    void ClearSelection(u32 textColour);

    // ---- queries --------------------------------------------------------------
    cTreeViewItem* GetFirstItem() const { return (cTreeViewItem*)items.first; }
    cTreeViewItem* GetCurrentItem() const { return current; }
    cTreeViewItem* GetParentItem(cTreeViewItem* item) const { return item ? (cTreeViewItem*)item->parent : 0; }
    cTreeViewItem* GetFirstChild(cTreeViewItem* item) const { return item ? (cTreeViewItem*)item->firstChild : 0; }
    cTreeViewItem* GetNextSibling(cTreeViewItem* item) const { return item ? (cTreeViewItem*)item->next : 0; }
    // Depth first: an item, its descendants, then its next sibling.
    cTreeViewItem* FindItemByData(u64 value) const { return FindItemByDataFrom(GetFirstItem(), value); }
    cTreeViewItem* FindItemByDataFrom(cTreeViewItem* item, u64 value) const;
    // Whether item is one of this view's items now; the address is only
    // compared, never followed, so a notice about a removed item can be
    // recognised and dropped.
    bool HoldsItem(const void* item) const;
    // The same for a notice: the item is held and is still the one the
    // notice was made about (not a new item at a freed item's address).
    bool HoldsItem(const cTreeItemAction* notice) const;
    i32 GetIndent() const { return indent; }
    i32 GetRowGap() const { return rowGap; }
    i32 GetItemMargin() const { return itemMargin; }
    i32 GetBoxWidth() const { return boxWidth; }
    u32 GetBkColour() const { return viewBkColour; }
    u32 GetFrameColour() const { return frameColour; }

    // ---- settings (nothing when unchanged, else store and relayout) ---------
    void SetRowGap(i32 v);
    void SetItemMargin(i32 v);
    void SetImages(cPictureList* list);
    void SetFrameColour(u32 c);

    // ---- elements -------------------------------------------------------------
    cTreeViewItem* FindItemByRow(const cChildElement* element) const;
    cTreeViewItem* FindItemByBox(const cChildElement* element) const;

    // ---- layout -----------------------------------------------------------------
    void BeginUpdate();
    void EndUpdate();
    void Refresh() { Relayout(); }
    bool IsHeld() const { return hold != 0; }
    void Relayout();
    // For tools that script a view: called after every layout.
    static void (*layoutObserver)(cTreeViewChild* view);

protected:
    void UpdateInactiveSelection(cTreeViewItem* item, bool lost);
    void ShowInactiveSelection(cTreeViewItem* item);
    // Releases the elements of every item of the chain and below.
    void ReleaseItemElements(cTreeViewItem* first);

private:
    void RelayoutOrHold();
    void ReleaseElements(cTreeViewItem* item);
    void Restore(cTreeViewItem* item);
    void Post(u32 code, cTreeViewItem* item);
    void SelectRow(cTreeViewItem* item);
    bool HandleKey(u32 key, bool ctrl);
};

#endif
