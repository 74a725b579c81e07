/*
 * Answers how much of a pixel a stack of clip shapes lets through, from 0 (clipped) to 255 (open).
 * Each push adds an item at the front of a list, and CoverageAt combines all of them with an
 * optional base item, so a push can only narrow the clip. GetTop and PopTo work as a pair to save
 * and restore a depth. cClipMaskMap keeps masks under numeric ids, apart from the stack.
 */
#include "clipcontrol.h"

#include "rastermath.h"

#include <new>

u32 cClipControl::cRectsClipListItem::Kind() const
{
    return kClipKindRects;
}

u8 cClipControl::cRectsClipListItem::CoverageAt(i32 x, i32 y) const
{
    i32 sum = 0;
    u32 parity = 0;
    // Both edges of a rectangle count as inside. With the winding rule, overlapping rectangles of
    // opposite sign cancel to 0 and leave a hole; with even-odd, any even number of overlaps does.
    for (const sClipRect* r = rects.first; r; r = r->next) {
        if (x < r->x0 || x > r->x1 || y < r->y0 || y > r->y1)
            continue;
        if (fillMode == kClipFillEvenOdd)
            parity ^= 1;
        else
            sum += r->sign == 1 ? 1 : -1;
    }
    return (fillMode == kClipFillEvenOdd ? parity != 0 : sum != 0) ? 255 : 0;
}

u32 cClipControl::cRasterClipListItem::Kind() const
{
    return kClipKindRaster;
}

u8 cClipControl::cRasterClipListItem::CoverageAt(i32 x, i32 y) const
{
    // The subtraction is done in 64 bits because a far origin could overflow an i32. Pixels
    // outside the mask are clipped, not left open.
    i64 mx = (i64)x - originX, my = (i64)y - originY;
    if (!mask.data || mx < 0 || my < 0 || mx >= width || my >= height)
        return 0;
    // A registry item's buffer is not checked against its size when it is
    // added: bytes it does not hold count as clipped.
    i64 at = my * width + mx;
    return at < mask.count ? mask.data[at] : 0;
}

u32 cClipControl::cNpPoaintClipListItem::Kind() const
{
    return kClipKindNoPaint;
}
u8 cClipControl::cNpPoaintClipListItem::CoverageAt(i32, i32) const
{
    // One such item closes the whole clip until it is popped.
    return 0;
}

cClipControl::~cClipControl()
{
    Clear();
}

bool cClipControl::PushItem(cClipStackListItem* item)
{
    if (!item)
        return false;
    ListPushFront(items, item);
    return true;
}

namespace {

// Outward rounding of a clip rectangle's edges.
i32 EdgeLow(double v)
{
    // Truncation goes toward zero, so only negative values need the push downwards: -1.5 becomes
    // -2.45 and then -2. Using 0.95 and not 1 keeps whole numbers in place (-1 stays -1), and an
    // overhang below 0.05 is ignored. EdgeHigh mirrors this: 2.1 gives 3, 2.0 stays 2.
    return v < 0 ? TruncSat(v - 0.95) : TruncSat(v);
}
i32 EdgeHigh(double v)
{
    return v < 0 ? TruncSat(v) : TruncSat(v + 0.95);
}

} // namespace

bool cClipControl::PushRect(float x, float y, float w, float h)
{
    if (!RasterFinite(x) || !RasterFinite(y) || !RasterFinite(w) || !RasterFinite(h))
        return false;
    cRectsClipListItem* item = new (std::nothrow) cRectsClipListItem;
    sClipRect* r = new (std::nothrow) sClipRect;
    if (!item || !r) {
        delete item;
        delete r;
        return false;
    }
    // A width of -5 at x = 10 gives x0 = 10 and x1 = 5, a rectangle that holds no pixel, so
    // everything is clipped.
    float xe = F32(x + w), ye = F32(y + h);
    r->x0 = EdgeLow(x);
    r->x1 = EdgeHigh(xe);
    r->y0 = EdgeLow(y);
    r->y1 = EdgeHigh(ye);
    r->sign = 1;
    item->fillMode = kClipFillWinding;
    item->rects.Append(r);
    return PushItem(item);
}

bool cClipControl::PushRects(sClipRectList& rects, u8 fillMode)
{
    if (!rects.first)
        return false;
    cRectsClipListItem* item = new (std::nothrow) cRectsClipListItem;
    if (!item)
        return false;
    item->fillMode = fillMode;
    // The item takes over the caller's nodes and the caller's list is left empty. On the failures
    // above, the list stays with the caller.
    item->rects.first = rects.first;
    item->rects.last = rects.last;
    rects.first = rects.last = 0;
    return PushItem(item);
}

bool cClipControl::PushMask(i32 originX, i32 originY, const u8* bytes, i32 width, i32 height)
{
    if (width <= 0 || height <= 0 || !bytes)
        return false;
    i64 n = (i64)width * height;
    cRasterClipListItem* item = new (std::nothrow) cRasterClipListItem;
    if (!item)
        return false;
    if (!item->mask.ResizeByteBuffer(n)) {
        delete item;
        return false;
    }
    memcpy(item->mask.data, bytes, (size_t)n);
    item->width = width;
    item->height = height;
    item->originX = originX;
    item->originY = originY;
    return PushItem(item);
}

bool cClipControl::PushMaskOwned(i32 originX, i32 originY, _typebuf<u8>& bytes, i32 width, i32 height)
{
    if (width <= 0 || height <= 0 || !bytes.data || bytes.count != (i64)width * height)
        return false;
    cRasterClipListItem* item = new (std::nothrow) cRasterClipListItem;
    if (!item)
        return false;
    // The swap takes the buffer without copying and comes after the last step that can fail, so a
    // refused call leaves the caller's bytes untouched.
    item->mask.Swap(bytes);
    item->width = width;
    item->height = height;
    item->originX = originX;
    item->originY = originY;
    return PushItem(item);
}

bool cClipControl::PushNoPaint()
{
    return PushItem(new (std::nothrow) cNpPoaintClipListItem);
}

bool cClipControl::Pop()
{
    cListItem* top = ListPopFront(items);
    if (!top)
        return false;
    delete top;
    return true;
}

void cClipControl::Clear()
{
    ListDeleteAll(items);
}

cClipControl::cClipStackListItem* cClipControl::GetTop() const
{
    return static_cast<cClipStackListItem*>(ListFront(items));
}

bool cClipControl::PopTo(cClipStackListItem* marker)
{
    // A null marker is what GetTop gave for an empty stack, so going back to it means removing
    // everything.
    if (!marker) {
        Clear();
        return true;
    }
    for (;;) {
        cListItem* top = ListFront(items);
        if (top == marker)
            return true;
        // A marker that is no longer on the stack is noticed only at the end, when all items have
        // already been popped.
        if (!top)
            return false;
        Pop();
    }
}

bool cClipControl::SetBase(cClipStackListItem* item)
{
    // The base is only pointed to: neither Clear nor the destructor deletes it, so it must outlive
    // its use here or be removed with ClearBase.
    base = item;
    return true;
}

void cClipControl::ClearBase()
{
    base = 0;
}

u32 cClipControl::CoverageAt(i32 x, i32 y) const
{
    u32 cov = 255;
    if (base) {
        cov = base->CoverageAt(x, y);
        if (!cov)
            return 0;
    }
    for (const cListItem* p = items.first; p; p = p->next) {
        u32 c = static_cast<const cClipStackListItem*>(p)->CoverageAt(x, y);
        if (!c)
            return 0;
        if (c == 255)
            continue;
        // Partial coverages multiply: 128 under 128 gives 128 * 128 / 255 = 64. The division
        // rounds down, so faint layers can reach 0.
        cov = cov * c / 255;
        if (!cov)
            return 0;
    }
    return cov;
}

cClipControl::cRasterClipListItem* cClipMaskMap::Add(i32 originX, i32 originY, _typebuf<u8>& bytes, i32 width,
                                                     i32 height, u32& id)
{
    u32 newId = ++lastId;
    tMaskTree::Node* node = tree.FindOrInsertNode(newId);
    if (!node)
        return 0;
    if (!node->value) {
        node->value = new (std::nothrow) cClipControl::cRasterClipListItem;
        if (!node->value) {
            // The new node is taken out again so that no id leads to a null item. The failed id is
            // not reused, and the caller's id and bytes are unchanged.
            tree.Remove(node);
            return 0;
        }
    }
    cClipControl::cRasterClipListItem* item = node->value;
    item->width = width;
    item->height = height;
    item->originX = originX;
    item->originY = originY;
    item->mask.Swap(bytes);
    id = newId;
    return item;
}

cClipControl::cRasterClipListItem* cClipMaskMap::Find(u32 id) const
{
    cClipControl::cRasterClipListItem* const* v = tree.Find(id);
    return v ? *v : 0;
}

void cClipMaskMap::Remove(u32 id)
{
    tree.RemoveKey(id);
}
