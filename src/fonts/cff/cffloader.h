// cPDFFontType1CLoader: fonts in the Compact Font Format, bare or as the
// 'CFF ' table of an OpenType font. It parses the header and INDEXes, the
// Top and Private DICTs, strings, subroutines, CharStrings, the built-in
// encoding and the charset, and runs each glyph's charstring on first
// use, for which it is also the charstring source. CID-keyed fonts, whose
// per-font-dict data it does not read, are refused.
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
    kCffStringBold = 384,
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
    kCffRefusedCidKeyed,
    kCffRefusedBadPrivate,
    kCffRefusedBadSubrs,
    kCffRefusedNoCharStrings,
    kCffRefusedBadStrings,
    kCffRefusedBadCharStrings,
    kCffRefusedBadEncoding,
    kCffRefusedBadCharset,
    kCffRefusedAbsurdMatrix,
    kCffRefusedNoMemory,
};

class cPDFFontType1CLoader : public cPDFType1CharStringProvider, public cGlyphDataProvider {
public:
    struct sLocation {
        u32 position;
        u32 length;
    };
    struct CharsetTag : sAvlTag<u16> {};
    typedef _avltree<u16, CharsetTag> tCharset;
    struct sSubr {
        _typebuf<u8> bytes;
        sCharString ref;
    };

    i32 encodingPosition;
    i32 charStringsPosition;
    float italicAngle;
    u8 glyphCodes[256];
    u16 encoding[256];
    float defaultAdvance;
    i32 localBias;
    i32 globalBias;
    u8 cidKeyed;
    u32 cffStart;
    cFileIOTarget* stream;
    _classbuf<GlyphEntry> records;
    _classbuf<sSubr> localSubrs;
    _classbuf<sSubr> globalSubrs;
    _typebuf<sLocation> locations;
    tCharset charset;
    // Private DICT widths of Type 2 charstrings (font units).
    float defaultWidthX;
    float nominalWidthX;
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
    bool AllowsOutlines() override { return true; }
    GlyphEntry* GetGlyph(u16 glyph) override;
    bool MapString(const u16* text, i64 length, _typebuf<u16>& out) override;
    u16 MapChar(u16 code) override;
    bool IsLoaded() override { return records.count > 0; }

    static cGlyphDataProvider* Sniff(cFileIOTarget* stream, tFontFaceList* faces);
    bool LoadCFF(cFileIOTarget* stream, u32 cffStart, bool detached);
    bool GetGlyphMetrics(GlyphEntry& record, u16 glyph);

protected:
    // A CID-keyed font's glyph numbers go through its charset.
    u16 AdvanceRecord(u16 glyph) override;

private:
    bool LoadCFFInner(cFileIOTarget* stream, u32 cffStart, bool detached);
};

#endif
