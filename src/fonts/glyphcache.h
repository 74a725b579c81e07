// cGlyphCache: the coverage masks of a provider's glyphs, rendered once
// with the longer side 64 pixels (plus a one-pixel margin) and scaled down
// by the text drawer for every glyph drawn small. A bounded number of
// slots; a slot handed out stays pinned until each lookup that returned it
// is matched by a Release. Thread-safe: the lock guards the slots and the
// map, and a mask is drawn without it into a slot reserved for it.
#ifndef KV_FONTS_GLYPHCACHE_H
#define KV_FONTS_GLYPHCACHE_H

#include "base/avltree.h"
#include "base/buffers"
#include "base/critsect.h"
#include "raster/path/pathpoint.h"

// Master mask geometry: the longer side in pixels, without the margin.
enum {
    kGlyphMasterSize = 64,
    kGlyphMasterSide = 66,
    // Most slots a loader gives a cache.
    kGlyphCacheMaxSlots = 256,
    // How long a lookup waits when every slot is pinned.
    kGlyphCacheWaitMs = 10,
};

class cGlyphCache;

struct GlyphBitmap {
    // width x height coverage bytes, rows from the glyph's bottom.
    u8* pixels;
    i64 size;
    cGlyphCache* owner;
    i32 width;
    i32 height;
    // Master pixels per em, and where em (0, 0) falls.
    float scale;
    float xOffset;
    float yOffset;
    i32 fillMark;
    u16 glyph;
    // How many lookups hold the slot (it is not evicted while above 0).
    i32 inUse;

    GlyphBitmap()
        : pixels(0), size(0), owner(0), width(0), height(0), scale(0), xOffset(0), yOffset(0), fillMark(0), glyph(0),
          inUse(0)
    {
    }
    ~GlyphBitmap() { delete[] pixels; }
    GlyphBitmap(const GlyphBitmap&) = delete;
    GlyphBitmap& operator=(const GlyphBitmap&) = delete;
};

class cGlyphCache {
public:
    struct GlyphSlotTag : sAvlTag<i64> {};
    typedef _avltree<u16, GlyphSlotTag> tGlyphMap;

    cCriticalSection lock;
    _classbuf<GlyphBitmap> slots;
    i64 fillCounter;
    tGlyphMap glyphMap;

    cGlyphCache();
    ~cGlyphCache();
    cGlyphCache(const cGlyphCache&) = delete;
    cGlyphCache& operator=(const cGlyphCache&) = delete;

    // Drops every mask; n slots afterwards (n = 0: false, nothing cached).
    bool Resize(i64 n);
    // The glyph's mask, pinned; null when the glyph gets none.
    GlyphBitmap* GetGlyphBitmap(u16 glyph, const PathPoint* points, i64 count, float sx, float sy, float inkWidth,
                                float xMin, float ascent, float descent);
    void Release(GlyphBitmap* slot);

private:
    // Counts Resize calls, so that a lookup drawing without the lock sees
    // that its reserved slot went.
    u64 resizes;
    // Frees the slot's mask; the slot records no glyph.
    static void EmptySlot(GlyphBitmap& s);
};

#endif
