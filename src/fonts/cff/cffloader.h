// cPDFFontType1CLoader: fonts in the Compact Font Format, bare or as the
// 'CFF ' table of an OpenType font. It parses the header and INDEXes, the
// Top and Private DICTs, strings, subroutines, CharStrings, the built-in
// encoding and the charset, and runs each glyph's charstring on first
// use, for which it is also the charstring source. In a CID-keyed font the
// charset keys are CIDs and each glyph takes the Private DICT (local
// subroutines, widths) and matrix of its font dict, chosen by FDSelect
// from the FDArray.
#ifndef KV_FONTS_CFF_CFFLOADER_H
#define KV_FONTS_CFF_CFFLOADER_H

#include "base/avltree.h"
#include "fonts/charstring/charstring.h"
#include "fonts/glyphprovider.h"

enum {
    kCffMajor = 1,
    kCffHeaderSize = 4,
    kCffFirstCustomSid = 391,
    kCffStandardUnicodeSids = 379,
    // Subroutine biases by count.
    kCffBiasSmall = 107,
    kCffBiasMedium = 1131,
    kCffBiasLarge = 32768,
    kCffBiasSmallLimit = 1240,
    kCffBiasMediumLimit = 33900,
    // DICT operators read.
    kCffOpFullName = 2,
    kCffOpFamilyName = 3,
    kCffOpWeight = 4,
    kCffOpFontBBox = 5,
    kCffOpCharset = 15,
    kCffOpEncoding = 16,
    kCffOpCharStrings = 17,
    kCffOpPrivate = 18,
    kCffOpSubrs = 19,
    kCffOpDefaultWidthX = 20,
    kCffOpNominalWidthX = 21,
    kCffOpItalicAngle = 128 + 2,
    kCffOpUnderlinePosition = 128 + 3,
    kCffOpUnderlineThickness = 128 + 4,
    kCffOpCharstringType = 128 + 6,
    kCffOpFontMatrix = 128 + 7,
    kCffOpROS = 128 + 30,
    kCffOpFDArray = 128 + 36,
    kCffOpFDSelect = 128 + 37,
    kCffStringBold = 384,
    // FDSelect names a font dict in one byte: an FDArray of more dicts
    // holds some no glyph can use.
    kCffMaxFontDicts = 256,
    kCffFDSelectFormat0 = 0,
    kCffFDSelectFormat3 = 3,
};

// Why a CFF font was refused (GetRefusal; the sniffer's reason in the
// thread's refusal).
enum : i32 {
    kCffRefusedNotCff = kFontNotThisFormat,
    kCffRefusedNoStream,
    kCffRefusedNoSuchFace,
    kCffRefusedCut,
    kCffRefusedBadNames,
    kCffRefusedBadTopDict,
    kCffRefusedBadFontDicts,
    kCffRefusedBadPrivate,
    kCffRefusedBadSubrs,
    kCffRefusedNoCharStrings,
    kCffRefusedBadStrings,
    kCffRefusedBadCharStrings,
    kCffRefusedBadEncoding,
    kCffRefusedBadCharset,
    kCffRefusedAbsurdMatrix,
    kCffRefusedNoMemory,
    kCffRefusedBadFDSelect,
};

class cPDFFontType1CLoader : public cPDFType1CharStringProvider, public cGlyphDataProvider {
public:
    struct sLocation {
        u32 position;
        u32 length;
    };
    struct CharsetTag : sAvlTag<u16> {};
    typedef _avltree<u16, CharsetTag> tCharset;
    // A subroutine INDEX, its data read in one block.
    struct sSubrs {
        _typebuf<u8> bytes;
        _typebuf<sCharString> refs;
        i32 bias = 0;
        i64 Count() const { return refs.count; }
        void Free()
        {
            bytes.BufFree();
            refs.BufFree();
            bias = 0;
        }
    };
    // What a glyph's charstring runs with: the Private DICT's local
    // subroutines and widths (font units) and the matrix to em. A font that
    // is not CID-keyed has one, from its Top and Private DICTs.
    struct sFontDict {
        sSubrs localSubrs;
        float defaultWidthX = 0;
        float nominalWidthX = 0;
        float matrix[6] = {0.001f, 0, 0, 0.001f, 0, 0};
    };

    i32 encodingPosition;
    i32 charStringsPosition;
    float italicAngle;
    u8 glyphCodes[256];
    u16 encoding[256];
    float defaultAdvance;
    u8 cidKeyed;
    u32 cffStart;
    cFileIOTarget* stream;
    _classbuf<GlyphEntry> records;
    sSubrs globalSubrs;
    _typebuf<sLocation> locations;
    // Glyph names (as Unicode values) to glyphs; empty in a CID-keyed font.
    tCharset charset;
    // A CID-keyed font's charset: CID to glyph (0: none), empty when the
    // font gives no charset (CIDs are then glyph numbers). A flat table:
    // CJK fonts key tens of thousands of glyphs.
    _typebuf<u16> cidGlyphs;
    // The font dicts, and each glyph's (empty: every glyph uses dict 0).
    _classbuf<sFontDict> fontDicts;
    _typebuf<u8> glyphDicts;
    // The dict of the glyph being run (GetLocalSubr reads its subroutines).
    u32 runDict;
    // Glyphs whose advance an advance table gave (SetAdvanceScaled, the
    // 'hmtx' of an OpenType font): their metric, zero (a mark) included.
    _typebuf<u8> tableAdvances;
    // What GetCharString hands out, one per glyph.
    _typebuf<sCharString> refs;

    cPDFFontType1CLoader();
    ~cPDFFontType1CLoader() override;

    // cPDFType1CharStringProvider
    i64 GetCharStringCount() override { return records.count; }
    const sCharString* GetCharString(i64 glyph) override;
    const sCharString* GetCharStringByCode(u16 code) override;
    const sCharString* GetLocalSubr(i32 number) override;
    const sCharString* GetGlobalSubr(i32 number) override;

    // cGlyphDataProvider
    u32 GetFormatType() override { return kFontFormatCFF; }
    i64 GetGlyphCount() override { return records.count; }
    void Reset() override;
    bool Load(cFileIOTarget* stream, bool detached, u32 faceIndex) override;
    bool SetAdvanceScaled(u16 glyph, float v) override;
    bool AllowsOutlines() override { return true; }
    GlyphEntry* GetGlyph(u16 glyph) override;
    bool MapString(const u16* text, i64 length, _typebuf<u16>& out) override;
    u16 MapChar(u16 code) override;
    bool IsLoaded() override { return records.count > 0; }

    static cGlyphDataProvider* Sniff(cFileIOTarget* stream, tFontFaceList* faces);
    bool LoadCFF(cFileIOTarget* stream, u32 cffStart, bool detached);
    bool GetGlyphMetrics(GlyphEntry& record, u16 glyph);
    // The font dict a glyph's charstring runs with.
    const sFontDict& DictOf(u16 glyph) const;
    // A CID's glyph in a CID-keyed font (0: none).
    u16 GlyphOfCid(u16 cid) const;

protected:
    // A CID-keyed font's glyph numbers go through its charset.
    u16 AdvanceRecord(u16 glyph) override;

private:
    bool LoadCFFInner(cFileIOTarget* stream, u32 cffStart, bool detached);
};

#endif
