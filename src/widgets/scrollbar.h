// cHScroll and cVScroll: the toolkit's scroll bars. Each keeps an unsigned
// 64-bit position between 0 and a range, paints itself from the theme's
// bar images (a full layout with track and thumb, a compact one of two
// buttons, and a tiny one with small arrows) and posts a position action
// (code 7) to itself whenever the position changes. Both are one design
// (cScrollBar) along the x or the y axis.
#ifndef KV_WIDGETS_SCROLLBAR_H
#define KV_WIDGETS_SCROLLBAR_H

#include "gui/picture/picturelist.h"
#include "element.h"

// The position action of both bars.
enum : u32 { kActionScrollPos = 7 };

// The bar images (indexes into each class's picture lists).
enum : i32 {
    kBarTrackStart = 0,
    kBarTrack = 1,
    kBarThumbStart = 2,
    kBarThumbEnd = 3,
    kBarThumb = 4,
    kBarBackButton = 5,
    kBarForwardButton = 6,
    kBarBackExtension = 7,
    kBarForwardExtension = 8,
    kBarDivider = 9,
    kBarSmallBack = 10,
    kBarSmallForward = 11,
    kBarImageCount = 12,
};

// Parts under a point along the bar.
enum : i32 {
    kBarPartNone = 0,
    kBarPartTrackBefore = 1,
    kBarPartTrackAfter = 2,
    kBarPartThumb = 3,
    kBarPartBack = 4,
    kBarPartForward = 5,
};

// Layouts by length.
enum : i32 {
    kBarLayoutTiny = 0,
    kBarLayoutCompact = 1,
    kBarLayoutFull = 2,
};

// The length the drag arithmetic takes for the fixed images of the full
// layout (what they measure in the default theme).
enum : i32 { kBarDragFixedLength = 35 };

// What the bar arithmetic needs: the theme metrics and the lengths of the
// bar images along the bar (0 for a missing image).
struct sScrollMetrics {
    i32 thickness;
    i32 compactLimit;
    i32 fullLimit;
    i32 minThumb;
    i32 lengths[kBarImageCount];
};

// The full layout's geometry of a bar of length L.
struct sScrollGeometry {
    i32 trackStart; // x0
    i32 buttons;    // a: room of the buttons at the far end
    i32 track;      // t
    i32 thumb;      // k
    i32 thumbStart; // u
    double ratio;   // q: positions per unit of the thumb's travel
};

// The bar's arithmetic, free of elements so that it can be checked by
// itself. A track whose length plus the range is 0 gets a thumb filling it
// (never shorter than the minimum) at position 0; products are 64-bit.
i32 ScrollBarLayout(const sScrollMetrics& m, i32 length);
void ScrollBarGeometry(const sScrollMetrics& m, i32 length, u64 range, u64 position, sScrollGeometry& g);
i32 ScrollBarHitTest(const sScrollMetrics& m, i32 length, u64 range, u64 position, i32 s);
// The position while the thumb is dragged by d from a drag that began at
// start, clamped to 0 .. range.
u64 ScrollBarDragPosition(const sScrollMetrics& m, i32 length, u64 range, u64 start, i32 d);

class cScrollBar : public cChildElement {
public:
    class cScrollAction : public cChildAction {
    public:
        u64 position;
        explicit cScrollAction(u64 p) : cChildAction(kActionScrollPos), position(p) {}
    };

    u64 position;
    u64 range;
    u32 lineStep;
    u32 pageStep;
    i32 dragAnchor;
    u64 dragStartPosition;
    u8 dragging;
    u8 backLineArmed;
    u8 forwardLineArmed;
    u8 backPageArmed;
    u8 forwardPageArmed;
    // Track, thumb, back button, forward button: 0 normal, 1 hot, 2 pressed.
    u32 partState[4];

    void PaintContent(cCanvas* canvas) override;
    void OnMouseButton(i32 x, i32 y, i32 button, bool down) override;
    void OnMouseMove(i32 x, i32 y) override;
    void OnMouseLeave() override;
    void OnKey(u32 key, bool shift, bool ctrl, bool alt) override;
    ~cScrollBar() override;
    bool DefaultDoubleBuffered() override;
    bool DefaultTabStop() override;
    bool DefaultFullRepaintOnResize() override;
    bool WantsArrowKeys() override;
    void Init() override;

    u64 GetRange() const { return range; }
    u64 GetPos() const { return position; }
    u32 GetLineStep() const { return lineStep; }
    u32 GetPageStep() const { return pageStep; }
    // 0 and unchanged values are ignored; no repaint.
    void SetLineStep(u32 step);
    void SetPageStep(u32 step);
    bool IsVertical() const { return vertical != 0; }
    // The theme's metrics and this bar's image lengths.
    sScrollMetrics GetMetrics() const;

protected:
    explicit cScrollBar(bool vertical);
    // A changed position (clamped to the range) is stored, posted when
    // notify is set, and repainted when repaint is set; true when it
    // changed.
    bool MoveTo(u64 p, bool notify, bool repaint);
    // Steps that post a changed position and do not repaint.
    void StepBack(u32 step);
    void StepForward(u32 step);
    void StoreRange(u64 r);

private:
    u8 vertical;

    i32 Length() const { return vertical ? rect[3] : rect[2]; }
    cPicture* Image(i32 index) const;
    bool SetStates(u32 track, u32 thumb, u32 back, u32 forward);
    bool AllNormal() const;
    void DrawAlong(cCanvas* canvas, cPicture* p, i32 at, i32 length);
};

class cHScroll : public cScrollBar {
public:
    typedef cScrollAction cHScrollAction;

    cHScroll();
    ~cHScroll() override;

    // 0 and unchanged values are ignored; a range below the position moves
    // the position there (posted); then the bar repaints.
    void SetRange(u64 r);
    // Clamped to the range; a change is posted and repainted.
    void SetPos(u64 p);
    void LineLeft() { StepBack(lineStep); }
    void LineRight() { StepForward(lineStep); }
    void PageLeft() { StepBack(pageStep); }
    void PageRight() { StepForward(pageStep); }
};

class cVScroll : public cScrollBar {
public:
    typedef cScrollAction cVScrollAction;

    cVScroll();
    ~cVScroll() override;

    // As the horizontal bar's, but a range of 0 is taken.
    void SetRange(u64 r);
    // A change is posted only with notify.
    void SetPos(u64 p, bool notify);
    void LineUp() { StepBack(lineStep); }
    void LineDown() { StepForward(lineStep); }
    void PageUp() { StepBack(pageStep); }
    void PageDown() { StepForward(pageStep); }
};

#endif
