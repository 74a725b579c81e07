// cPDFFontType1PSLoader: Type 1 fonts in PFA form (text with the encrypted
// part as binary bytes after "currentfile eexec") and PFB form (segments
// with 6-byte headers). The encrypted part is decrypted once at load; each
// glyph's charstring is kept decrypted and run the first time the glyph is
// asked for.
#ifndef KV_FONTS_TYPE1_TYPE1LOADER_H
#define KV_FONTS_TYPE1_TYPE1LOADER_H

#include "base/avltree.h"
#include "fonts/charstring/charstring.h"
#include "fonts/glyphprovider.h"

enum : u32 {
    kType1SniffSize = 20,
    kType1HeaderProbe = 1024,
    kPfbSegmentHeader = 6,
    kPfbMarker = 0x80,
    kPfbAscii = 1,
    kPfbBinary = 2,
    kPfbMaxSegment = 0x800000,
    // The encryption of the format: the eexec part and each charstring.
    kType1EexecKey = 55665,
    kType1CharStringKey = 4330,
    kType1CryptC1 = 52845,
    kType1CryptC2 = 22719,
    kType1LeadingBytes = 4,
};

// Why a Type 1 font was refused (GetRefusal; the sniffer's reason in the
// thread's refusal).
enum : i32 {
    kType1RefusedNotType1 = kFontNotThisFormat,
    kType1RefusedNoStream,
    kType1RefusedNoSuchFace,
    kType1RefusedCut,
    kType1RefusedTooLarge,
    kType1RefusedNoFamilyName,
    kType1RefusedNoEexec,
    kType1RefusedNoFontName,
    kType1RefusedBadSegment,
    kType1RefusedSegmentPastEnd,
    kType1RefusedAbsurdMatrix,
    kType1RefusedNoPrivate,
    kType1RefusedNoCharStrings,
    kType1RefusedNoMemory,
};

class cPDFFontType1PSLoader : public cPDFType1CharStringProvider, public cGlyphDataProvider {
public:
    struct MapTag : sAvlTag<u16> {};
    typedef _avltree<u16, MapTag> tU16Map;
    struct sSubr {
        _typebuf<u8> bytes;
        sCharString ref;
    };

    tU16Map unicodeToGlyph;
    tU16Map codeToUnicode;
    _classbuf<sSubr> subrs;
    _classbuf<GlyphEntry> glyphs;
    _typebuf<u16> glyphUnicodes;
    float defaultAdvance;
    _typebuf<sCharString> refs;

    cPDFFontType1PSLoader();
    ~cPDFFontType1PSLoader() override;

    i64 GetCharStringCount() override { return glyphs.count; }
    const sCharString* GetCharString(i64 glyph) override;
    const sCharString* GetCharStringByCode(u16 code) override;
    const sCharString* GetLocalSubr(i32 number) override;

    u32 GetFormatType() override { return kFontFormatType1; }
    void Reset() override;
    bool Load(cFileIOTarget* stream, bool detached, u32 faceIndex) override;
    bool AllowsOutlines() override { return true; }
    GlyphEntry* GetGlyph(u16 glyph) override;
    bool MapString(const u16* text, i64 length, _typebuf<u16>& out) override;
    u16 MapChar(u16 code) override;
    i64 GetGlyphCount() override { return glyphs.count; }
    bool IsLoaded() override { return glyphs.count > 0; }

    static cGlyphDataProvider* Sniff(cFileIOTarget* stream, tFontFaceList* faces);
    bool LoadFont(cFileIOTarget* stream);
    bool ParseClearText(const char* text, i64 length);
    bool ParsePrivate(u8* bytes, i64 length);
    static void DecryptCharString(const u8* bytes, i64 n, _typebuf<u8>& out);
    bool MeasureGlyph(GlyphEntry& record, u16 glyph);
    GlyphEntry* GetGlyphRecord(u16 glyph);

protected:
    // Character codes go through the encoding's code-to-Unicode map.
    u16 AdvanceChar(u16 code) override;
};

#endif
