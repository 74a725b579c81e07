// cOpenTypeGlyphsProvider: the face of a file in the sfnt container
// (TrueType and OpenType, and members of 'ttcf' collections). It walks the
// table directory, reads the tables both outline kinds share (OS/2, hhea,
// head, name, cmap, maxp, post, hmtx) and hands every other table to its
// derived class, which supplies the outlines.
#ifndef KV_FONTS_SFNT_OPENTYPE_H
#define KV_FONTS_SFNT_OPENTYPE_H

#include "base/avltree.h"
#include "fonts/glyphprovider.h"

// sfnt versions and table tags.
enum : u32 {
    kSfntVersionTrueType = 0x00010000,
    kSfntTagTrue = 0x74727565, // 'true'
    kSfntTagTyp1 = 0x74797031, // 'typ1'
    kSfntTagOTTO = 0x4F54544F, // 'OTTO'
    kSfntTagTtcf = 0x74746366, // 'ttcf'
    kSfntTagOS2 = 0x4F532F32,  // 'OS/2'
    kSfntTagHhea = 0x68686561, // 'hhea'
    kSfntTagHead = 0x68656164, // 'head'
    kSfntTagName = 0x6E616D65, // 'name'
    kSfntTagCmap = 0x636D6170, // 'cmap'
    kSfntTagMaxp = 0x6D617870, // 'maxp'
    kSfntTagPost = 0x706F7374, // 'post'
    kSfntTagHmtx = 0x686D7478, // 'hmtx'
    kSfntTagLoca = 0x6C6F6361, // 'loca'
    kSfntTagGlyf = 0x676C7966, // 'glyf'
    kSfntTagCFF = 0x43464620,  // 'CFF '
    kSfntTagCFF2 = 0x43464632, // 'CFF2'
    kSfntHeadMagic = 0x5F0F3CF5,
    kSfntMaxpVersion05 = 0x00005000,
    kSfntMaxpVersion10 = 0x00010000,
    kSfntTtcVersion1 = 0x00010000,
    kSfntTtcVersion2 = 0x00020000,
};

// Outline kinds.
enum {
    kOutlineUnknown = 0,
    kOutlineCFF = 1,
    kOutlineTrueType = 2,
};

enum {
    kSfntOffsetTableSize = 12,
    kSfntTableRecordSize = 16,
    kSfntOS2CopySize = 100,
    kSfntHheaSize = 36,
    kSfntHeadSize = 54,
    kSfntMaxpSize = 6,
    kSfntPostSize = 12,
    kSfntNameRecordSize = 12,
    kSfntCmapRecordSize = 8,
    // OS/2 fields used.
    kOS2AvgCharWidth = 2,
    kOS2UnicodeRange1 = 42,
    kOS2FsSelection = 62,
    kOS2FirstCharIndex = 64,
    kOS2TypoAscender = 68,
    kOS2TypoDescender = 70,
};

// Why an sfnt face was refused (GetRefusal; the sniffer's reason in the
// thread's refusal).
enum : i32 {
    kSfntRefusedNotSfnt = kFontNotThisFormat,
    kSfntRefusedNoStream,
    kSfntRefusedCut,
    kSfntRefusedNestedCollection,
    kSfntRefusedBadCollection,
    kSfntRefusedCollectionPastEnd,
    kSfntRefusedNoSuchFace,
    kSfntRefusedNoTables,
    kSfntRefusedDirectoryPastEnd,
    kSfntRefusedTablePastEnd,
    kSfntRefusedBadHhea,
    kSfntRefusedBadHead,
    kSfntRefusedAbsurdScale,
    kSfntRefusedBadName,
    kSfntRefusedBadCmap,
    kSfntRefusedBadMaxp,
    kSfntRefusedNoGlyphs,
    kSfntRefusedBadPost,
    kSfntRefusedMissingTables,
    kSfntRefusedBadLoca,
    kSfntRefusedNoMemory,
};

// Units per em below this make outlines that no real font has.
enum : u32 { kSfntMinUnitsPerEm = 16 };

class cOpenTypeGlyphsProvider : public cGlyphDataProvider {
public:
    u32 outlineKind;
    u16 glyphCount;
    // Code to glyph, a flat table of every 16-bit code (empty until the
    // first entry): CJK faces map tens of thousands of codes, and text
    // looks every unit up.
    _typebuf<u16> charMap;
    // Codes the subtables read so far listed (0: the map is empty).
    u32 mappedCodes;
    // The first 100 bytes of 'OS/2' as stored; the three fields below are
    // its converted usFirstCharIndex, sTypoAscender and sTypoDescender.
    u8 os2[kSfntOS2CopySize];
    u16 firstCharIndex;
    i16 typoAscender;
    i16 typoDescender;
    // The hhea descender, and whether the face has an OS/2 table.
    i16 hheaDescender;
    u8 os2Seen;
    float unitScale;
    cFileIOTarget* stream;
    u8 headSeen;
    u8 shortLocaOffsets;

    cOpenTypeGlyphsProvider();
    ~cOpenTypeGlyphsProvider() override;

    float GetAscent() override;
    float GetDescent() override;
    bool Load(cFileIOTarget* stream, bool detached, u32 faceIndex) override;
    bool AllowsOutlines() override { return true; }
    bool MapString(const u16* text, i64 length, _typebuf<u16>& out) override;
    u16 MapChar(u16 code) override;
    void Reset() override;

    virtual bool HandleTable(u32 tag, cFileIOTarget* stream, u32 offset, u32 length);
    virtual bool Finalise(cFileIOTarget* stream);
    virtual bool Validate();

    static cGlyphDataProvider* Sniff(cFileIOTarget* stream, tFontFaceList* faces);
    static cGlyphDataProvider* SniffAt(cFileIOTarget* stream, u32 offset, tFontFaceList* faces);
    bool LoadFace(cFileIOTarget* stream, u32 offset, bool detached, i32 faceIndex);
    bool ReadNameTable(cFileIOTarget* stream, u32 offset, u32 length);
    static bool ReadFamilyName(cFileIOTarget* stream, u32 offset, u32 length, _guardchar<char>& out);
    static bool ReadNameRecord(const u8* record, cFileIOTarget* stream, u64 storage, _guardchar<char>& out);
    bool ReadCmap(cFileIOTarget* stream, u32 offset, u32 length);
    bool ReadCmapSubtable(cFileIOTarget* stream, u32 offset, u32 length, const u8* record);

    // The xAvgCharWidth of the OS/2 copy.
    u16 AvgCharWidth() const { return (u16)(os2[kOS2AvgCharWidth] << 8 | os2[kOS2AvgCharWidth + 1]); }

private:
    static cGlyphDataProvider* SniffMember(cFileIOTarget* stream, u32 offset, tFontFaceList* faces, bool member);
    bool LoadFaceAt(cFileIOTarget* stream, u32 offset, bool detached, i32 faceIndex, bool member);
    bool MapCode(u16 code, u16 glyph);
};

#endif
