// Soft clipping: a stack of clip items (rectangle sets, 8-bit coverage
// masks, blockers) whose coverages multiply into a per-pixel coverage
// from 0 (nothing painted) to 255 (full strength), and a registry of mask
// items under numeric ids.
#ifndef KV_RASTER_CLIPCONTROL_H
#define KV_RASTER_CLIPCONTROL_H

#include "base/avltree.h"
#include "base/lists.h"

// One rectangle of a rectangle set, both bounds included on both axes.
struct sClipRect {
    i32 x0;
    i32 y0;
    i32 x1;
    i32 y1;
    u8 sign; // 1 adds the rectangle, 0 subtracts it (winding mode only)
    sClipRect* next;
    sClipRect() : x0(0), y0(0), x1(0), y1(0), sign(1), next(0) {}
};

typedef sValueList<sClipRect> sClipRectList;

// Kinds of clip items.
enum {
    kClipKindRects = 1,
    kClipKindRaster = 2,
    kClipKindNoPaint = 3,
};

// Fill modes of a rectangle set.
enum {
    kClipFillEvenOdd = 0,
    kClipFillWinding = 1, // any value but 0
};

class cClipControl {
public:
    class cClipStackListItem : public cListItem {
    public:
        virtual u32 Kind() const = 0;
        virtual u8 CoverageAt(i32 x, i32 y) const = 0;
    };

    class cRectsClipListItem : public cClipStackListItem {
    public:
        sClipRectList rects;
        u8 fillMode;
        cRectsClipListItem() : fillMode(kClipFillWinding) {}
        u32 Kind() const override;
        u8 CoverageAt(i32 x, i32 y) const override;
    };

    class cRasterClipListItem : public cClipStackListItem {
    public:
        _typebuf<u8> mask; // width x height bytes, rows top to bottom
        i32 width;
        i32 height;
        i32 originX;
        i32 originY;
        cRasterClipListItem() : width(0), height(0), originX(0), originY(0) {}
        u32 Kind() const override;
        u8 CoverageAt(i32 x, i32 y) const override;
    };

    // Lets nothing be painted while it is pushed.
    class cNpPoaintClipListItem : public cClipStackListItem {
    public:
        u32 Kind() const override;
        u8 CoverageAt(i32 x, i32 y) const override;
    };

    // Pushed items, most recent first; owned.
    sItemList items;
    // Consulted before the pushed items; not owned.
    cClipStackListItem* base;

    cClipControl() : base(0) {}
    ~cClipControl();
    cClipControl(const cClipControl&) = delete;
    cClipControl& operator=(const cClipControl&) = delete;

    // One adding rectangle, its bounds rounded outwards by 0.95. False for
    // a coordinate that is not a finite number.
    bool PushRect(float x, float y, float w, float h);
    // Takes the caller's entries over (leaving its list empty); false when
    // the list is empty.
    bool PushRects(sClipRectList& rects, u8 fillMode);
    // A copy of width x height mask bytes.
    bool PushMask(i32 originX, i32 originY, const u8* bytes, i32 width, i32 height);
    // Takes the caller's buffer over; it must hold exactly width x height
    // bytes, else it stays with the caller.
    bool PushMaskOwned(i32 originX, i32 originY, _typebuf<u8>& bytes, i32 width, i32 height);
    bool PushNoPaint();
    bool Pop();
    void Clear();
    cClipStackListItem* GetTop() const;
    // Pops until marker is on top (true) or the stack is empty (false); a
    // null marker empties the stack and answers true.
    bool PopTo(cClipStackListItem* marker);
    bool SetBase(cClipStackListItem* item);
    void ClearBase();

    bool HasItems() const { return items.first != 0 || base != 0; }
    // 0 to 255: the base item's and every pushed item's coverage multiplied.
    u32 CoverageAt(i32 x, i32 y) const;

private:
    bool PushItem(cClipStackListItem* item);
};

// Mask items kept under ids 1, 2, 3, ...; the registry owns them.
class cClipMaskMap {
public:
    struct sMaskTag : sAvlOwnedTag<cClipControl::cRasterClipListItem> {};
    typedef _avltree<u32, sMaskTag> tMaskTree;

    enum { kDepthBudget = 512 };

    tMaskTree tree;
    u32 lastId;

    cClipMaskMap() : tree(kDepthBudget), lastId(0) {}

    // A new item under the next id: its size and origin are set and its
    // byte buffer exchanged with the caller's. Null when it cannot be
    // stored.
    cClipControl::cRasterClipListItem* Add(i32 originX, i32 originY, _typebuf<u8>& bytes, i32 width, i32 height,
                                           u32& id);
    cClipControl::cRasterClipListItem* Find(u32 id) const;
    void Remove(u32 id);
};

#endif
