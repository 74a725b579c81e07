// cOTFOpenTypeGlyphsProvider: sfnt faces with CFF outlines ('OTTO'). The
// sfnt part gives names, metrics, the character map and the 'hmtx'
// advances; a member CFF loader parses the 'CFF ' table and supplies the
// glyph records, outlines and masks.
#ifndef KV_FONTS_SFNT_OTFCFF_H
#define KV_FONTS_SFNT_OTFCFF_H

#include "fonts/cff/cffloader.h"
#include "fonts/sfnt/opentype.h"

class cOTFOpenTypeGlyphsProvider : public cOpenTypeGlyphsProvider {
public:
    cPDFFontType1CLoader loader;

    u32 GetFormatType() override { return kFontFormatOpenTypeCFF; }
    GlyphBitmap* GetGlyphBitmap(u16 glyph, const GlyphEntry& entry) override
    {
        return loader.GetGlyphBitmap(glyph, entry);
    }
    bool SetAdvanceScaled(u16 glyph, float v) override { return loader.SetAdvanceScaled(glyph, v); }
    bool SetAdvance(u16 glyph, float v) override { return loader.SetAdvance(glyph, v); }
    bool SetAdvanceByChar(u16 code, float v) override { return loader.SetAdvanceByChar(code, v); }
    void SetDefaultAdvance(float v) override { loader.SetDefaultAdvance(v); }
    float GetAdvanceByChar(u16 code) override { return loader.GetAdvanceByChar(code); }
    GlyphEntry* GetGlyph(u16 glyph) override { return loader.GetGlyph(glyph); }
    i64 GetGlyphCount() override { return loader.GetGlyphCount(); }
    bool IsLoaded() override { return loader.GetGlyphCount() > 0; }
    void Reset() override
    {
        cOpenTypeGlyphsProvider::Reset();
        loader.Reset();
    }
    bool HandleTable(u32 tag, cFileIOTarget* s, u32 offset, u32 length) override;
    bool Validate() override { return cOpenTypeGlyphsProvider::Validate() && loader.GetGlyphCount() > 0; }
};

#endif
