#include "fonts/glyphcache.h"

#include "raster/drawtarget.h"
#include "raster/path/scanfill.h"

#include <time.h>

static void WaitForFreeSlot()
{
    struct timespec ts = {0, kGlyphCacheWaitMs * 1000000L};
    nanosleep(&ts, 0);
}

cGlyphCache::cGlyphCache() : fillCounter(0), glyphMap(256) {}

cGlyphCache::~cGlyphCache()
{
    glyphMap.Clear();
    slots.Free();
}

bool cGlyphCache::Resize(i64 n)
{
    cSafeCriticalSectionAccess guard(&lock);
    slots.Free();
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
    slot->inUse = 0;
}

GlyphBitmap* cGlyphCache::GetGlyphBitmap(u16 glyph, const PathPoint* points, i64 count, float sx, float sy,
                                         float inkWidth, float xMin, float ascent, float descent)
{
    for (;;) {
        lock.Lock();
        if (i64* hit = glyphMap.Find(glyph)) {
            GlyphBitmap* s = &slots.data[*hit];
            s->inUse = 1;
            lock.Unlock();
            return s;
        }
        if (!points || slots.count == 0 || count <= 0 || !(inkWidth > 0) || ascent < 0 || descent < 0 ||
            ascent + descent == 0 || !(sx > 0) || !(sy > 0) || count > 0x7FFFFFFF) {
            lock.Unlock();
            return 0;
        }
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
                lock.Unlock();
                WaitForFreeSlot();
                continue;
            }
            evicted = true;
        }
        GlyphBitmap& s = slots.data[chosen];
        // A slot never filled records glyph 0: only an entry that points
        // at this slot goes with it.
        if (evicted) {
            i64* old = glyphMap.Find(s.glyph);
            if (old && *old == chosen)
                glyphMap.RemoveKey(s.glyph);
        }
        i64* mapped = glyphMap.FindOrInsert(glyph);
        if (!mapped) {
            lock.Unlock();
            return 0;
        }
        *mapped = chosen;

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
        delete[] s.pixels;
        s.size = (i64)width * height;
        s.pixels = new (std::nothrow) u8[(size_t)s.size]();
        PathPoint* mappedPts = new (std::nothrow) PathPoint[(size_t)count];
        if (!s.pixels || !mappedPts) {
            delete[] mappedPts;
            delete[] s.pixels;
            s.pixels = 0;
            s.size = 0;
            glyphMap.RemoveKey(glyph);
            s.glyph = 0;
            s.fillMark = 0;
            lock.Unlock();
            return 0;
        }
        for (i64 i = 0; i < count; ++i) {
            mappedPts[i].x = points[i].x * scale * sx + xo;
            mappedPts[i].y = points[i].y * scale * sy + yo;
            mappedPts[i].type = points[i].type;
        }
        // Outline formats define their inside by the non-zero winding rule.
        cRasterDrawTarget8 target(s.pixels, width, height, 0);
        FillPath8(mappedPts, (i32)count, &target, kFillNonZero, 255, 0);
        delete[] mappedPts;
        s.width = width;
        s.height = height;
        s.scale = scale;
        s.xOffset = xo;
        s.yOffset = yo;
        s.glyph = glyph;
        s.fillMark = 1;
        s.inUse = 1;
        s.owner = this;
        lock.Unlock();
        return &s;
    }
}
