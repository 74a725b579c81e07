// cScrollableElement: the base of every element whose content can be
// larger than its area (lists, trees, menus, grids, the document viewer).
// It owns a horizontal and a vertical scroll bar, shows them from the
// content size and its own size, keeps the scroll position by which its
// children that are not pinned are offset, hands its own drawing to
// PaintScrolled, scrolls by the wheel, and brings a descendant into view
// when it gains the focus.
#ifndef KV_WIDGETS_SCROLLABLE_H
#define KV_WIDGETS_SCROLLABLE_H

#include "scrollbar.h"

class cScrollableElement : public cChildElement {
public:
    // A child's exceptions to being scrolled into view on focus.
    struct sScrollLock {
        u8 noHorizontal;
        u8 noVertical;
    };
    struct sScrollLockTag : sAvlTag<sScrollLock> {};
    typedef _avltree<u64, sScrollLockTag> tScrollLocks;

    cHScroll hScroll;
    cVScroll vScroll;
    i32 contentWidth;
    i32 contentHeight;
    i32 scrollX;
    i32 scrollY;
    tScrollLocks scrollLocks;

    cScrollableElement();

    // The content's size against the viewport, at least the viewport.
    bool GetClientSize(i32 size[2]) override;
    // (-scrollX, -scrollY).
    bool GetScrollOffset(i32 offset[2]) override;
    // The viewport: the element less the visible bars.
    bool GetLocalRect(i32 r[4]) override;
    void PaintContent(cCanvas* canvas) override;
    void OnResized() override;
    bool OnMouseWheel(i32 x, i32 y, bool up, bool ctrl, i32 count) override;
    bool HandleAction(cChildElement* sender, cChildAction* action) override;
    ~cScrollableElement() override;
    bool DefaultFullRepaintOnResize() override;
    // Attaches both bars hidden; the content is empty and unscrolled.
    void Init() override;

    // The content's own drawing, on the element's canvas as it is: content
    // point (x, y) lies at (x - scrollX, y - scrollY).
    virtual void PaintScrolled(cCanvas* canvas);

    // Negative or unchanged values are ignored; otherwise the bars are laid
    // out again and the anchored children re-placed.
    void SetContentWidth(i32 w);
    void SetContentHeight(i32 h);
    i32 GetContentWidth() const { return contentWidth; }
    i32 GetContentHeight() const { return contentHeight; }
    i32 GetScrollX() const { return scrollX; }
    i32 GetScrollY() const { return scrollY; }
    bool GetOrigin(i32 offset[2]) { return GetScrollOffset(offset); }
    // Line steps of the horizontal and vertical bar (0 ignored).
    void SetScrollSteps(u32 h, u32 v);
    // Page steps (0 ignored); a laid-out visible bar's page is its view.
    void SetPageSizes(u32 h, u32 v);
    // Scrolls the least that shows r ({x, y, w, h} in content coordinates)
    // on each axis not excluded; true when a bar moved.
    bool ScrollRectIntoView(const i32 r[4], bool noHorizontal, bool noVertical);
    bool ScrollChildIntoView(cChildElement* descendant);
    // Which axes a child is never scrolled into view along.
    void SetChildScrollLock(cChildElement* child, bool noHorizontal, bool noVertical);
    void SetSubArea(cChildElement* child, bool noHorizontal, bool noVertical)
    {
        SetChildScrollLock(child, noHorizontal, noVertical);
    }
    // Shows, hides and places the bars for the content and element sizes.
    void LayoutScrollBars();
    i32 GetHScrollHeight() const;
    i32 GetVScrollWidth() const;
    void ScrollToLeft();
    void ScrollToRight();
    void ScrollToTop();
    void ScrollToBottom();

private:
    void PlaceHScroll(bool roomForVertical);
    void PlaceVScroll(bool roomForHorizontal);
};

#endif
