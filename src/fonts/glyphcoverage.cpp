/*
 * Draws a glyph by working out where its mask falls on the pixel grid and reusing coverage made
 * earlier for the same placement. Draw32 takes the mask's geometry from one tree, builds a matrix
 * with GlyphMaskMatrix, hashes the resulting place with KeyOf and looks for a matching entry in a
 * second tree. The provider's bitmap is needed only when the geometry or the coverage is missing.
 * One lock covers both trees and the byte count.
 */
#include "glyphcoverage.h"

#include <new>
#include <string.h>

namespace {

const u32 kDepthBudget = 2048;

u64 Mix(u64 h, u64 v)
{
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
}

u64 Bits(double d)
{
    // Comparing bit patterns keeps equality in step with the hash: 0.0 and -0.0 count as
    // different.
    u64 v;
    memcpy(&v, &d, sizeof v);
    return v;
}

// The corner x0, y0 is left out, so a glyph at the same fraction of a pixel elsewhere gets the
// same key.
u64 KeyOf(u16 g, const sMaskScaledPlace& p)
{
    u64 h = Mix(g, (u64)(u32)p.width << 32 | (u32)p.height);
    h = Mix(h, (u64)p.ncols << 32 ^ (u64)p.nrows);
    h = Mix(h, Bits(p.kx));
    h = Mix(h, Bits(p.ky));
    h = Mix(h, Bits(p.xs0));
    h = Mix(h, Bits(p.ys0));
    return Mix(h, (p.mirrorH ? 1u : 0u) | (p.mirrorV ? 2u : 0u));
}

// The same coverage but for the corner.
bool SamePlace(const sMaskScaledPlace& a, const sMaskScaledPlace& b)
{
    // These must stay the same fields that KeyOf hashes.
    return a.width == b.width && a.height == b.height && a.ncols == b.ncols && a.nrows == b.nrows &&
           Bits(a.kx) == Bits(b.kx) && Bits(a.ky) == Bits(b.ky) && Bits(a.xs0) == Bits(b.xs0) &&
           Bits(a.ys0) == Bits(b.ys0) && a.mirrorH == b.mirrorH && a.mirrorV == b.mirrorV;
}

} // namespace

// Scale must not be 0. With t scaling by 12, scale 64, offset (1, 1) and the pen at (100, 50), the
// factor is 0.1875 and e is 99.8125, so mask x 1 lands on 100 and mask x 65 on 112.
sMatrix2x3 GlyphMaskMatrix(const sMatrix2x3& t, float scale, float xOffset, float yOffset, float penX, float penY)
{
    const float inv = 1.0f / scale;
    sMatrix2x3 m;
    m.a = t.a * inv;
    m.b = t.b * inv;
    m.c = t.c * inv;
    m.d = t.d * inv;
    m.e = penX - (m.a * xOffset + m.c * yOffset);
    m.f = penY - (m.b * xOffset + m.d * yOffset);
    return m;
}

cGlyphCoverageCache::cGlyphCoverageCache() : geometry(kDepthBudget), entries(kDepthBudget), bytes(0) {}

cGlyphCoverageCache::~cGlyphCoverageCache()
{
    Clear();
}

void cGlyphCoverageCache::Clear()
{
    cSafeCriticalSectionAccess guard(&lock);
    entries.Clear();
    geometry.Clear();
    bytes = 0;
}

u64 cGlyphCoverageCache::Bytes()
{
    cSafeCriticalSectionAccess guard(&lock);
    return bytes;
}

// Neither tree's key names the provider, so a cache must serve one provider only.
bool cGlyphCoverageCache::Draw32(cGlyphDataProvider* provider, u16 g, GlyphEntry& entry, const sMatrix2x3& t,
                                 float penX, float penY, cRasterDrawTarget* target, u32 colour)
{
    if (!provider || !TakesMaskCoverage32(target))
        return false;
    cSafeCriticalSectionAccess guard(&lock);
    GlyphBitmap* bm = 0;
    sGeometry* geo = geometry.FindOrInsert(g);
    if (!geo)
        return false;
    if (!geo->known) {
        bm = provider->GetGlyphBitmap(g, entry);
        if (!bm)
            return false;
        geo->width = bm->width;
        geo->height = bm->height;
        geo->scale = bm->scale;
        geo->xOffset = bm->xOffset;
        geo->yOffset = bm->yOffset;
        geo->known = 1;
    }
    // Unpins the mask; clearing bm makes a second call harmless, so each later exit can call it.
    auto release = [&]() {
        if (bm && bm->owner)
            bm->owner->Release(bm);
        bm = 0;
    };
    const sMatrix2x3 m = GlyphMaskMatrix(t, geo->scale, geo->xOffset, geo->yOffset, penX, penY);
    sMaskScaledPlace place;
    if (!PlaceMaskScaled(geo->width, geo->height, false, &m, 0, 0, place)) {
        release();
        return false;
    }
    const u64 key = KeyOf(g, place);
    sEntry** slot = entries.FindOrInsert(key);
    if (!slot) {
        release();
        return false;
    }
    if (*slot && ((*slot)->glyph != g || !SamePlace((*slot)->place, place))) {
        // Another coverage under the same key: it gives way.
        bytes -= (*slot)->coverage.Size();
        // The slot is nulled because the failure paths below call RemoveKey on this node.
        delete *slot;
        *slot = 0;
    }
    if (!*slot) {
        if (!bm)
            bm = provider->GetGlyphBitmap(g, entry);
        // The mask must still be the one the place was worked out for.
        if (!bm || bm->width != geo->width || bm->height != geo->height || bm->scale != geo->scale ||
            bm->xOffset != geo->xOffset || bm->yOffset != geo->yOffset) {
            // Forgetting the geometry makes the next draw ask the provider again.
            geo->known = 0;
            entries.RemoveKey(key);
            release();
            return false;
        }
        sEntry* e = new (std::nothrow) sEntry;
        if (!e || !e->coverage.Make(bm->pixels, place)) {
            delete e;
            entries.RemoveKey(key);
            release();
            return false;
        }
        release();
        e->glyph = g;
        e->place = place;
        // With 8388000 bytes kept, 1000 more would pass the 8388608 allowed, so all entries go and
        // the count restarts at 1000. The new entry is not in the tree yet and survives, but its
        // node is gone and has to be inserted again.
        if (bytes + e->coverage.Size() > kBudget) {
            // Full: start again (the geometry stays).
            entries.Clear();
            bytes = 0;
            slot = entries.FindOrInsert(key);
            if (!slot) {
                delete e;
                return false;
            }
        }
        *slot = e;
        bytes += e->coverage.Size();
    }
    release();
    // The corner comes from this call, since the stored place may have been made at another one.
    return (*slot)->coverage.Draw32(target, place.x0, place.y0, colour);
}
