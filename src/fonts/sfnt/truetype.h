// cTTFOpenTypeGlyphsProvider: sfnt faces with TrueType outlines. It adds
// 'loca' and 'glyf' and decodes each glyph, simple or composite, into
// quadratic path points on first use; hinting is not executed.
#ifndef KV_FONTS_SFNT_TRUETYPE_H
#define KV_FONTS_SFNT_TRUETYPE_H

#include "base/critsect.h"
#include "fonts/sfnt/opentype.h"

enum {
    kGlyfHeaderSize = 10,
    // Composite glyphs nest at most this deep.
    kGlyfMaxComponentDepth = 16,
    // Simple glyph flags.
    kGlyfOnCurve = 1,
    kGlyfXShort = 2,
    kGlyfYShort = 4,
    kGlyfRepeat = 8,
    kGlyfXSame = 16,
    kGlyfYSame = 32,
    // Component flags.
    kGlyfArgWords = 1,
    kGlyfHaveScale = 8,
    kGlyfMoreComponents = 32,
    kGlyfXYScale = 64,
    kGlyfTwoByTwo = 128,
};

class cTTFOpenTypeGlyphsProvider : public cOpenTypeGlyphsProvider {
public:
    struct sLocation {
        u32 offset;
        u32 length;
    };

    u32 locaOffset, locaLength, glyfOffset, glyfLength;
    _classbuf<GlyphEntry> records;
    _typebuf<sLocation> locations;
    cCriticalSection lock;
    // Per glyph: 1 once an advance was given from the metrics, so that an
    // advance of 0 (a combining mark) stays 0; 2 while it is being decoded.
    _typebuf<u8> marks;
    i32 decodeDepth;

    cTTFOpenTypeGlyphsProvider();
    ~cTTFOpenTypeGlyphsProvider() override;

    u32 GetFormatType() override { return kFontFormatTrueType; }
    // Also marks the glyph's metrics as given.
    bool SetAdvanceScaled(u16 glyph, float v) override;
    GlyphEntry* GetGlyph(u16 glyph) override;
    i64 GetGlyphCount() override { return records.count; }
    bool IsLoaded() override { return records.count > 0; }
    void Reset() override;
    bool HandleTable(u32 tag, cFileIOTarget* stream, u32 offset, u32 length) override;
    bool Finalise(cFileIOTarget* stream) override;
    bool Validate() override;

    bool DecodeGlyph(GlyphEntry& record, u16 glyph);

protected:
    float AdvanceUnitScale() override { return unitScale; }

private:
    bool DecodeSimple(GlyphEntry& record, const u8* data, i64 size, i32 contours);
    bool DecodeComposite(GlyphEntry& record, const u8* data, i64 size, u16 glyph);
};

enum { kMarkMetric = 1, kMarkDecoding = 2 };

#endif
