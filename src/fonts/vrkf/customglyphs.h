// cCustomGlyphsProvider: the program's own compact outline format VRKF.
// A glyph is an advance byte, a point count, 4-bit point flags and 8-bit
// coordinates on a per-font grid; glyphs are decoded on first use, and a
// face can borrow the glyphs it lacks from a second VRKF face.
#ifndef KV_FONTS_VRKF_CUSTOMGLYPHS_H
#define KV_FONTS_VRKF_CUSTOMGLYPHS_H

#include "base/avltree.h"
#include "fonts/glyphprovider.h"

// File layout (little-endian).
enum {
    kVrkfHeaderSize = 83,
    kVrkfNameOffset = 4,
    kVrkfNameSize = 32,
    kVrkfMaskWord1Offset = 36,
    kVrkfMaskWord0Offset = 44,
    kVrkfScaleXOffset = 52,
    kVrkfScaleYOffset = 56,
    kVrkfOriginXOffset = 60,
    kVrkfOriginYOffset = 64,
    kVrkfAscentOffset = 68,
    kVrkfDescentOffset = 72,
    kVrkfIndexSizeOffset = 76,
    kVrkfGlyphCountOffset = 80,
    kVrkfStyleOffset = 82,
    kVrkfMinIndexSize = 4,
    kVrkfMaxIndexSize = 0x20000,
    kVrkfStyleBold = 1,
    kVrkfStyleItalic = 2,
    // Point flag nibble: a new x byte, a new y byte, the type in bits 0-1.
    kVrkfFlagNewX = 8,
    kVrkfFlagNewY = 4,
    kVrkfFlagTypeMask = 3,
};
static const char kVrkfMagic[4] = {'V', 'R', 'K', 'F'};

// Grid steps per em below this put the grid's far side (255 steps) beyond
// kGlyphMaxEm: no real face has such a grid.
static const float kVrkfMinScale = 255.0f / kGlyphMaxEm;

// Why a VRKF face was refused (GetRefusal; the sniffer's reason in the
// thread's refusal).
enum : i32 {
    kVrkfRefusedNotVrkf = kFontNotThisFormat,
    kVrkfRefusedNoStream,
    kVrkfRefusedNoSuchFace,
    kVrkfRefusedCutHeader,
    kVrkfRefusedBadIndexSize,
    kVrkfRefusedCutIndex,
    kVrkfRefusedBadRun,
    kVrkfRefusedAbsurdGrid,
    kVrkfRefusedCutGlyphs,
    kVrkfRefusedNoMemory,
};

class cCustomGlyphsProvider : public cGlyphDataProvider {
public:
    struct sRun {
        u16 glyph;
        u16 count;
    };
    struct RunTag : sAvlTag<sRun> {};
    typedef _avltree<u16, RunTag> tRunMap;

    _classbuf<GlyphEntry> records;
    cFileIOTarget* stream;
    _typebuf<u32> offsets;
    tRunMap codeMap;
    float advanceUnitScale;
    cCustomGlyphsProvider* fallback;
    tRunMap fallbackCodeMap;
    tRunMap fallbackGlyphMap;
    u8 header[kVrkfHeaderSize];

    cCustomGlyphsProvider();
    ~cCustomGlyphsProvider() override;

    u32 GetFormatType() override { return kFontFormatVRKF; }
    float GetAscent() override;
    float GetDescent() override;
    bool Load(cFileIOTarget* stream, bool detached, u32 faceIndex) override;
    bool AllowsOutlines() override { return true; }
    GlyphEntry* GetGlyph(u16 glyph) override;
    bool MapString(const u16* text, i64 length, _typebuf<u16>& out) override;
    u16 MapChar(u16 code) override;
    i64 GetGlyphCount() override { return records.count; }
    bool IsLoaded() override { return records.count > 0; }
    void Reset() override;

    static cGlyphDataProvider* Sniff(cFileIOTarget* stream, tFontFaceList* faces);
    // Borrows the codes this face lacks from fallback (null: none).
    bool SetFallback(cCustomGlyphsProvider* fallback);

    float HeaderFloat(i32 offset) const;

protected:
    float AdvanceUnitScale() override { return advanceUnitScale; }

private:
    bool Decode(u16 glyph, GlyphEntry& record);
};

#endif
