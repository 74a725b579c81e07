// cSimpleGridChild: equally sized cells that flow from left to right and
// wrap into rows, scrolled vertically when they do not fit, with one
// selected cell moved by the pointer and the keys. A derived class gives
// the cell count, the cell size, the gaps and the painting of one cell;
// the grid does the layout, scrolling, hit testing and flicker-free
// painting. Code 7 reports a changed selection (-1 when a click cleared
// it), code 8 an activated cell.
#ifndef KV_WIDGETS_SIMPLEGRID_H
#define KV_WIDGETS_SIMPLEGRID_H

#include "scrollable.h"

enum : u32 {
    kGridActionSelect = 7,
    kGridActionActivate = 8,
};

class cSimpleGridChild : public cScrollableElement {
public:
    class cCellAction : public cChildAction {
    public:
        i32 index;
        cCellAction(u32 actionCode, i32 i) : cChildAction(actionCode), index(i) {}
    };

    i32 columns;
    i32 rows;
    i32 cellCount;
    i32 selectedIndex;
    i32 columnGap;
    i32 rowGap;
    u32 gridBkColour;

    cSimpleGridChild();

    void OnResized() override;
    void OnMouseButton(i32 x, i32 y, i32 button, bool down) override;
    void OnDoubleClick(i32 x, i32 y) override;
    void OnKey(u32 key, bool shift, bool ctrl, bool alt) override;
    bool HandleAction(cChildElement* sender, cChildAction* action) override;
    ~cSimpleGridChild() override;
    bool DefaultTabStop() override;
    bool WantsArrowKeys() override;
    void Init() override;
    void PaintScrolled(cCanvas* canvas) override;

    // Paints one cell into a canvas of the cell's size.
    virtual void PaintCell(cCanvas* canvas, i32 index, bool selected) = 0;
    virtual i32 GetCellWidth() = 0;
    virtual i32 GetCellHeight() = 0;
    virtual i32 GetCellCount() = 0;
    // The gap between rows, also the least gap between columns.
    virtual i32 GetGap() = 0;
    virtual i32 GetMaxColumnGap() = 0;
    // Whether Left and Right (key) may cross the ends of rows.
    virtual bool QueryHorizontalMove(i32 key);

    // Recomputes columns, rows and the content height; a new cell count
    // drops the selection.
    void UpdateLayout(bool repaint);
    void SetSelected(i32 index, bool notify);
    i32 GetSelected() const { return selectedIndex; }
    bool EnsureVisible(i32 index);
    // {x, y, w, h} in content coordinates.
    bool GetCellRect(i32 index, i32 r[4]);
    void SetBkColour(u32 colour) { gridBkColour = colour; }
    // The cell under an element point, -1 for none (also the gaps).
    i32 HitTest(i32 x, i32 y);

private:
    void SelectByKey(i32 index);
    void Post(u32 code, i32 index);
};

#endif
