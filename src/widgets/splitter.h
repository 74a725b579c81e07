// Splitters: panes side by side (cSplitterChild) or stacked (cVSplitterChild)
// with thin bars between them that the user drags to resize the panes. In
// proportional mode every pane owns a share of the splitter's length and
// the panes fill it; in fixed mode every pane has a length in pixels, the
// splitter sizes itself to their sum (asking its parent with code 7) and a
// filler may cover the rest of a total length. Code 8 reports changed pane
// sizes. cHeaderChild is the list view's column header: a fixed splitter of
// push buttons, one a column, plus a disabled filler button; a click on a
// column posts code 9 with its id.
#ifndef KV_WIDGETS_SPLITTER_H
#define KV_WIDGETS_SPLITTER_H

#include "button.h"

enum : u32 {
    kSplitterActionResize = 7,
    kSplitterActionSizes = 8,
    kHeaderActionColumn = 9,
};

enum : u32 { kSplitterTreeBudget = 512 };

// The layout, painting and dragging the two splitters share; the axis and
// the rules in which they differ are fixed by the derived class.
class cPaneSplitter : public cChildElement {
public:
    struct sPaneTag : sAvlTag<cChildElement*> {};
    struct sShareTag : sAvlTag<double> {};
    typedef _avltree<i32, sPaneTag> tPanes;
    typedef _avltree<i32, sShareTag> tShares;

    // An action with the length the splitter took.
    class cResizeRequestAction : public cChildAction {
    public:
        i32 size;
        explicit cResizeRequestAction(i32 s) : cChildAction(kSplitterActionResize), size(s) {}
    };

    tPanes panes;
    tShares shares;
    u8 fixedMode;
    i32 dragPos;
    i32 dragKey;
    i32 dragStart;
    i32 dragEnd;
    i32 total;
    u8 locked;
    cChildElement* filler;
    u32 sideColour;
    u32 middleColour;
    i32 barTopMargin;
    i32 barBottomMargin;
    i32 barWidth;

    void PaintContent(cCanvas* canvas) override;
    void OnResized() override;
    void OnMouseButton(i32 x, i32 y, i32 button, bool down) override;
    void OnMouseMove(i32 x, i32 y) override;
    bool DefaultFocusable() override;
    void Init() override;

    bool InsertPane(i32 key, cChildElement* element, i32 length);
    void SetProportional(bool on);
    bool IsProportional() const { return fixedMode == 0; }
    void SetLocked(bool on);
    bool IsLocked() const { return locked != 0; }
    // Lays the panes out from the pane of key fromKey on.
    void Relayout(i32 fromKey);
    cChildElement* GetPane(i32 key) const;
    // The stored value of a pane (share or length); false without one.
    bool GetStoredValue(i32 key, double* value) const;

protected:
    // vertical: the axis; allPanes: hidden panes take part too; minimums:
    // the layout sets the splitter's minimum size and raises panes to
    // their minimum length.
    cPaneSplitter(bool vertical, bool allPanes, bool minimums);
    bool SetPaneLength(i32 key, i32 length);
    i32 GetPaneShareLength(i32 key) const;
    void SetTotal(i32 length, cChildElement* fillerElement);

private:
    const u8 vertical;
    const u8 allPanes;
    const u8 minimums;

    i32 Along(const cChildElement* e) const { return vertical ? e->rect[3] : e->rect[2]; }
    i32 MinAlong(const cChildElement* e) const { return vertical ? e->GetMinHeight() : e->GetMinWidth(); }
    i32 Length() const { return vertical ? rect[3] : rect[2]; }
    i32 Across() const { return vertical ? rect[2] : rect[3]; }
    bool Counts(const cChildElement* e) const { return allPanes || e->IsVisible(); }
    void Place(cChildElement* e, i32 at, i32 length, i32 across);
    void TakeLength(i32 length);
    void PostResizeRequest(i32 length);
    void DrawBar(cCanvas* canvas, i32 at);
};

class cSplitterChild : public cPaneSplitter {
public:
    cSplitterChild();
    u32 DefaultCursor() override;

    bool SetPaneWidth(i32 key, i32 width) { return SetPaneLength(key, width); }
    i32 GetPaneShareWidth(i32 key) const { return GetPaneShareLength(key); }
    void SetTotalWidth(i32 width, cChildElement* fillerElement) { SetTotal(width, fillerElement); }
    void SetBarWidth(i32 width);
    i32 GetBarWidth() const { return barWidth; }
    void SetColours(u32 middle, u32 side);
    void SetBarMargins(i32 top, i32 bottom);
};

class cVSplitterChild : public cPaneSplitter {
public:
    cVSplitterChild();
    u32 DefaultCursor() override;

    bool SetPaneHeight(i32 key, i32 height) { return SetPaneLength(key, height); }
    i32 GetPaneShareHeight(i32 key) const { return GetPaneShareLength(key); }
    void SetTotalHeight(i32 height, cChildElement* fillerElement) { SetTotal(height, fillerElement); }
    // No repaint and no change test.
    void SetColours(u32 middle, u32 side)
    {
        middleColour = middle;
        sideColour = side;
    }
    i32 GetBarWidth() const { return 3; }
};

class cHeaderChild : public cSplitterChild {
public:
    class cColumnClickAction : public cChildAction {
    public:
        i32 column;
        explicit cColumnClickAction(i32 id) : cChildAction(kHeaderActionColumn), column(id) {}
    };
    typedef _avltree<i32, sAvlOwnedTag<cButtonChild>> tColumns;

    cButtonChild fillerButton;
    tColumns columns;

    cHeaderChild();
    bool HandleAction(cChildElement* sender, cChildAction* action) override;
    ~cHeaderChild() override;
    void Init() override;

    // Alignment 0 left, 1 centre, 2 right.
    bool AddColumn(i32 id, const char* title, i32 width, i32 alignment);
    bool RemoveColumn(i32 id);
    bool SetColumnHidden(i32 id, bool hidden);
    void SetTotalWidth(i32 width) { cSplitterChild::SetTotalWidth(width, &fillerButton); }
    i32 GetColumnWidth(i32 id) const;
    i32 GetColumnAlignment(i32 id) const;
    cButtonChild* GetColumn(i32 id) const;
};

#endif
