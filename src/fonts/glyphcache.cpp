#include "fonts/glyphcache.h"

#include "base/ownptr.h"
#include "raster/drawtarget.h"
#include "raster/path/scanfill.h"

#include <time.h>

static void WaitForFreeSlot()
{
    struct timespec ts = {0, kGlyphCacheWaitMs * 1000000L};
    nanosleep(&ts, 0);
}

cGlyphCache::cGlyphCache() : fillCounter(0), glyphMap(256), resizes(0) {}

cGlyphCache::~cGlyphCache()
{
    glyphMap.Clear();
    slots.Free();
}

bool cGlyphCache::Resize(i64 n)
{
    cSafeCriticalSectionAccess guard(&lock);
    slots.Free();
    ++resizes;
    fillCounter = 0;
    glyphMap.Clear();
    if (n <= 0)
        return false;
    return slots.Alloc((u64)n);
}

void cGlyphCache::Release(GlyphBitmap* slot)
{
    if (!slot)
        return;
    cSafeCriticalSectionAccess guard(&lock);
    if (slot->inUse > 0)
        --slot->inUse;
}

void cGlyphCache::EmptySlot(GlyphBitmap& s)
{
    delete[] s.pixels;
    s.pixels = 0;
    s.size = 0;
    s.glyph = 0;
    s.fillMark = 0;
}

GlyphBitmap* cGlyphCache::GetGlyphBitmap(u16 glyph, const PathPoint* points, i64 count, float sx, float sy,
                                         float inkWidth, float xMin, float ascent, float descent)
{
    cSafeCriticalSectionAccess guard(&lock);
    for (;;) {
        if (i64* hit = glyphMap.Find(glyph)) {
            GlyphBitmap* s = &slots.data[*hit];
            ++s->inUse;
            return s;
        }
        if (!points || slots.count == 0 || count <= 0 || !(inkWidth > 0) || ascent < 0 || descent < 0 ||
            ascent + descent == 0 || !(sx > 0) || !(sy > 0) || count > 0x7FFFFFFF)
            return 0;
        i64 chosen = -1;
        bool evicted = false;
        if (fillCounter + 1 < slots.count) {
            chosen = fillCounter++;
        } else {
            for (i64 i = 0; i < slots.count; ++i) {
                GlyphBitmap& s = slots.data[i];
                if (s.inUse)
                    continue;
                if (chosen < 0 || s.fillMark < slots.data[chosen].fillMark)
                    chosen = i;
            }
            if (chosen < 0) {
                guard.Unlock();
                WaitForFreeSlot();
                guard.Lock();
                continue;
            }
            evicted = true;
        }
        // A slot never filled records glyph 0: only an entry that points
        // at this slot goes with it.
        if (evicted) {
            GlyphBitmap& s = slots.data[chosen];
            i64* old = glyphMap.Find(s.glyph);
            if (old && *old == chosen)
                glyphMap.RemoveKey(s.glyph);
        }
        // The slot is reserved: pinned, empty and in no map entry, so no
        // other lookup hands it out or takes it while its mask is drawn
        // below without the lock (lookups of other glyphs go on meanwhile).
        EmptySlot(slots.data[chosen]);
        slots.data[chosen].inUse = 1;
        const u64 generation = resizes;

        // The longer side of the ink gets 64 master pixels.
        float h = ascent + descent;
        float scale;
        i32 width, height;
        if (h <= inkWidth) {
            width = kGlyphMasterSide;
            scale = (float)kGlyphMasterSize / inkWidth;
            float v = h * scale;
            height = (i32)(v >= 0 ? v + 0.95f : v) + 2;
        } else {
            height = kGlyphMasterSide;
            scale = (float)kGlyphMasterSize / h;
            float v = inkWidth * scale;
            width = (i32)(v >= 0 ? v + 0.95f : v) + 2;
        }
        if (width < 1)
            width = 1;
        if (height < 1)
            height = 1;
        float xo = -xMin * scale + 1.0f;
        float yo = descent * scale + 1.0f;
        const i64 size = (i64)width * height;

        guard.Unlock();
        _ownptr<u8[]> pixels(new (std::nothrow) u8[(size_t)size]());
        _ownptr<PathPoint[]> mappedPts(new (std::nothrow) PathPoint[(size_t)count]);
        const bool drawn = pixels && mappedPts;
        if (drawn) {
            for (i64 i = 0; i < count; ++i) {
                mappedPts[i].x = points[i].x * scale * sx + xo;
                mappedPts[i].y = points[i].y * scale * sy + yo;
                mappedPts[i].type = points[i].type;
            }
            // Outline formats define their inside by the non-zero winding
            // rule.
            cRasterDrawTarget8 target(pixels.Get(), width, height, 0);
            FillPath8(mappedPts.Get(), (i32)count, &target, kFillNonZero, 255, 0);
        }
        mappedPts.Reset();
        guard.Lock();

        // Resize dropped the slots meanwhile: look again in the new ones.
        if (generation != resizes)
            continue;
        GlyphBitmap& s = slots.data[chosen];
        s.inUse = 0;
        if (!drawn)
            return 0;
        // Another thread drew the same glyph meanwhile: its mask is the
        // one mapped, and the reserved slot stays empty.
        if (i64* hit = glyphMap.Find(glyph)) {
            GlyphBitmap* other = &slots.data[*hit];
            ++other->inUse;
            return other;
        }
        i64* mapped = glyphMap.FindOrInsert(glyph);
        if (!mapped)
            return 0;
        *mapped = chosen;
        s.pixels = pixels.Release();
        s.size = size;
        s.width = width;
        s.height = height;
        s.scale = scale;
        s.xOffset = xo;
        s.yOffset = yo;
        s.glyph = glyph;
        s.fillMark = 1;
        s.inUse = 1;
        s.owner = this;
        return &s;
    }
}
