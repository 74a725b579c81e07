// cGlyphCoverageCache: the pixel coverage of a sized font's small glyphs,
// kept per glyph and per place within a pixel. Drawing text from it lays
// the coverage the mask drawer would work out from the glyph's master mask
// straight onto a plain 32-bit target, so that the same text drawn again
// (a label at every paint, a line at every key) costs no averaging; the
// pixels are the mask drawer's. Any other target takes the drawer itself.
#ifndef KV_FONTS_GLYPHCOVERAGE_H
#define KV_FONTS_GLYPHCOVERAGE_H

#include "base/avltree.h"
#include "base/critsect.h"
#include "fonts/glyphprovider.h"
#include "raster/image/maskcoverage.h"
#include "raster/matrix.h"

// The matrix that puts a glyph's master mask (scale master pixels an em,
// em (0, 0) at (xOffset, yOffset) of the mask) under the font's map t with
// em (0, 0) at the pen.
sMatrix2x3 GlyphMaskMatrix(const sMatrix2x3& t, float scale, float xOffset, float yOffset, float penX, float penY);

class cGlyphCoverageCache {
public:
    // Bytes of coverage kept before the cache starts again.
    static const u64 kBudget = (u64)8 << 20;

    cGlyphCoverageCache();
    ~cGlyphCoverageCache();

    // Draws glyph g of the provider as DrawMask32 would draw its master
    // mask under t with em (0, 0) at the pen, in colour; false, with
    // nothing drawn, when the target does not take coverage or the mask
    // is not drawn scaled there: the caller draws it with the drawer.
    bool Draw32(cGlyphDataProvider* provider, u16 g, GlyphEntry& entry, const sMatrix2x3& t, float penX, float penY,
                cRasterDrawTarget* target, u32 colour);
    void Clear();
    // The bytes of coverage kept.
    u64 Bytes();

    cGlyphCoverageCache(const cGlyphCoverageCache&) = delete;
    cGlyphCoverageCache& operator=(const cGlyphCoverageCache&) = delete;

private:
    // A glyph's master mask: its size and where em (0, 0) lies in it.
    struct sGeometry {
        i32 width, height;
        float scale, xOffset, yOffset;
        u8 known;
    };
    // One coverage: the glyph and the place but for its corner.
    struct sEntry {
        u16 glyph;
        sMaskScaledPlace place;
        cMaskCoverage coverage;
        virtual ~sEntry() {}
    };
    struct sGeometryTag : sAvlTag<sGeometry> {};
    struct sEntryTag : sAvlOwnedTag<sEntry> {};

    cCriticalSection lock;
    _avltree<u64, sGeometryTag> geometry;
    _avltree<u64, sEntryTag> entries;
    u64 bytes;
};

#endif
