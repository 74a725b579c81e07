/*
 * Recognises sfnt fonts and font collections and loads a face from them in two independent steps.
 * Sniffing checks the table directory, picks the provider class for the outline kind and, when
 * given a face list, fills in name, style and Unicode ranges. Loading then walks the directory
 * again on that provider, passes tables it does not know to HandleTable, and ends with Finalise,
 * Validate and the advances, in that order. Both steps enter a collection by calling themselves
 * with member set, which keeps collections from nesting. Sniffing leaves its reason for failure in
 * the thread's refusal, loading in the provider's own.
 */
#include "fonts/sfnt/opentype.h"

#include "fonts/fontbytes.h"
#include "fonts/sfnt/otfcff.h"
#include "fonts/sfnt/truetype.h"

#include <string.h>

// A new provider for an outline kind, not loaded; null for a kind this
// program does not draw.
static cGlyphDataProvider* NewSfntProvider(u32 kind)
{
    if (kind == kOutlineTrueType)
        return new (std::nothrow) cTTFOpenTypeGlyphsProvider;
    if (kind == kOutlineCFF)
        return new (std::nothrow) cOTFOpenTypeGlyphsProvider;
    return 0;
}

// A collection's tag has no outline kind and would come out as unknown, so callers test for it
// before asking here.
static u32 OutlineKindOf(u32 version)
{
    if (version == kSfntVersionTrueType || version == kSfntTagTrue || version == kSfntTagTyp1)
        return kOutlineTrueType;
    if (version == kSfntTagOTTO)
        return kOutlineCFF;
    return kOutlineUnknown;
}

// A table record whose bytes lie inside the stream.
static bool TableInside(u32 offset, u32 length, i64 streamSize)
{
    // The sum needs 64 bits: offset 0xFFFFFFF0 and length 0x20 would wrap to 0x10 in 32 and pass.
    // A stream with a negative size holds no table.
    return streamSize >= 0 && (u64)offset + length <= (u64)streamSize;
}

// A scale of 0.001 stands for 1000 units per em and holds until a head table gives another.
cOpenTypeGlyphsProvider::cOpenTypeGlyphsProvider()
    : outlineKind(kOutlineUnknown), glyphCount(0), mappedCodes(0), firstCharIndex(0), typoAscender(0), typoDescender(0),
      hheaDescender(0), os2Seen(0), unitScale(0.001f), stream(0), headSeen(0), shortLocaOffsets(1)
{
    memset(os2, 0, sizeof(os2));
}

cOpenTypeGlyphsProvider::~cOpenTypeGlyphsProvider()
{
    charMap.BufFree();
}

float cOpenTypeGlyphsProvider::GetAscent()
{
    return typoAscender * unitScale;
}

float cOpenTypeGlyphsProvider::GetDescent()
{
    // CJK faces give the ideographic em box as their typographic
    // descender, and their Latin letters reach below it: the deeper hhea
    // descender keeps every word of a line the same height.
    const i16 d = os2Seen && hheaDescender < typoDescender ? hheaDescender : typoDescender;
    // Descenders in the file are negative, the result is positive: -120 and -288 at 1000 units per
    // em give 0.288.
    return -d * unitScale;
}

// Receives each table the load loop does not handle itself. True means only that nothing is wrong,
// so the tables that no class reads pass here; an outline class overrides it to take its own.
bool cOpenTypeGlyphsProvider::HandleTable(u32, cFileIOTarget*, u32, u32)
{
    return true;
}

// Runs once after the whole directory has been read, which lets an outline class do work that
// needs several tables, whatever their order.
bool cOpenTypeGlyphsProvider::Finalise(cFileIOTarget*)
{
    return true;
}

// The load loop does not notice an absent table, so the head table and a glyph count are demanded
// here at the end.
bool cOpenTypeGlyphsProvider::Validate()
{
    return outlineKind != kOutlineUnknown && headSeen && glyphCount != 0;
}

// Runs before each load and again after a failed one, so a provider can be loaded more than once.
// The refusal is not touched, which lets LoadFace reset a failed face and still keep the reason.
void cOpenTypeGlyphsProvider::Reset()
{
    charMap.BufFree();
    mappedCodes = 0;
    outlineKind = kOutlineUnknown;
    headSeen = 0;
    glyphCount = 0;
    memset(os2, 0, sizeof(os2));
    firstCharIndex = 0;
    typoAscender = typoDescender = hheaDescender = 0;
    os2Seen = 0;
    unitScale = 0.001f;
    stream = 0;
}

cGlyphDataProvider* cOpenTypeGlyphsProvider::Sniff(cFileIOTarget* s, tFontFaceList* faces)
{
    return SniffAt(s, 0, faces);
}

cGlyphDataProvider* cOpenTypeGlyphsProvider::SniffAt(cFileIOTarget* s, u32 offset, tFontFaceList* faces)
{
    return SniffMember(s, offset, faces, false);
}

cGlyphDataProvider* cOpenTypeGlyphsProvider::SniffMember(cFileIOTarget* s, u32 offset, tFontFaceList* faces,
                                                         bool member)
{
    u8 head[kSfntOffsetTableSize];
    // At the top level a stream that is too short is simply not an sfnt, and other formats may
    // still claim it; inside a collection it means a damaged file. The unknown version below is
    // treated the same way.
    if (!FontReadAt(s, offset, head, sizeof(head)))
        return member ? RefuseSniff(kSfntRefusedCut, "a collection member lies past the end of the file")
                      : RefuseSniff(kSfntRefusedNotSfnt, "not an sfnt font");
    const u32 version = LoadBE32(head);
    if (version == kSfntTagTtcf) {
        if (member)
            return RefuseSniff(kSfntRefusedNestedCollection, "a collection member is itself a collection");
        const u32 ttcVersion = LoadBE32(head + 4);
        const u32 numFonts = LoadBE32(head + 8);
        if ((ttcVersion != kSfntTtcVersion1 && ttcVersion != kSfntTtcVersion2) || numFonts == 0)
            return RefuseSniff(kSfntRefusedBadCollection, "the collection header is damaged");
        const i64 size = s->GetSize();
        // The list has 4 bytes per font after a 12-byte header. Checking it against the file size
        // first keeps a false count from sizing the buffers below; an unknown size counts as 0 and
        // is refused.
        if ((u64)numFonts * 4 + 12 > (u64)(size < 0 ? 0 : size))
            return RefuseSniff(kSfntRefusedCollectionPastEnd,
                               "the collection's font list runs past the end of the file");
        // Without a face list the first member is enough to answer the format, and the caller then
        // owns the provider returned.
        if (!faces) {
            u8 first[4];
            if (!FontReadAt(s, (u64)offset + 12, first, 4) || LoadBE32(first) == 0)
                return RefuseSniff(kSfntRefusedBadCollection, "the collection header is damaged");
            return SniffMember(s, LoadBE32(first), 0, true);
        }
        _typebuf<u8> offs;
        if (!offs.ResizeByteBuffer((i64)numFonts * 4) || !FontReadAt(s, (u64)offset + 12, offs.data, numFonts * 4) ||
            !faces->Alloc(numFonts))
            return RefuseSniff(kSfntRefusedNoMemory, "out of memory");
        for (u32 i = 0; i < numFonts; ++i) {
            u32 mo = LoadBE32(offs.data + 4 * i);
            if (mo == 0)
                return RefuseSniff(kSfntRefusedBadCollection, "the collection header is damaged");
            // Sniffing a member allocates its list for one face, so each gets a list of its own
            // and the result is moved into slot i. One refused member refuses the collection; the
            // providers already moved stay with faces.
            tFontFaceList one;
            if (!SniffMember(s, mo, &one, true))
                return 0;
            if (one.count != 1)
                return RefuseSniff(kSfntRefusedBadCollection, "the collection header is damaged");
            faces->data[i].MoveFrom(one.data[0]);
        }
        // The entry in faces still owns this provider; the caller must take it from there before
        // the list goes away.
        return faces->data[0].provider;
    }
    const u32 kind = OutlineKindOf(version);
    if (kind == kOutlineUnknown)
        return member ? RefuseSniff(kSfntRefusedBadCollection, "a collection member is not an sfnt font")
                      : RefuseSniff(kSfntRefusedNotSfnt, "not an sfnt font");
    const u32 numTables = LoadBE16(head + 4);
    if (numTables == 0)
        return RefuseSniff(kSfntRefusedNoTables, "the table directory is empty");
    _typebuf<u8> dir;
    if (!dir.ResizeByteBuffer((i64)numTables * kSfntTableRecordSize) ||
        !FontReadAt(s, (u64)offset + kSfntOffsetTableSize, dir.data, numTables * kSfntTableRecordSize))
        return RefuseSniff(kSfntRefusedDirectoryPastEnd, "the table directory runs past the end of the file");
    // Sniffing asks only whether these tables are listed; their contents are first checked by the
    // load.
    bool hhea = false, headT = false, maxp = false, loca = false, glyf = false, cff = false;
    u8 os2Bytes[kSfntOS2CopySize];
    memset(os2Bytes, 0, sizeof(os2Bytes));
    _guardchar<char> family;
    const i64 size = s->GetSize();
    for (u32 i = 0; i < numTables; ++i) {
        const u8* r = dir.data + i * kSfntTableRecordSize;
        const u32 tag = LoadBE32(r), toff = LoadBE32(r + 8), tlen = LoadBE32(r + 12);
        switch (tag) {
        case kSfntTagHhea:
            hhea = true;
            break;
        case kSfntTagHead:
            headT = true;
            break;
        case kSfntTagMaxp:
            maxp = true;
            break;
        case kSfntTagLoca:
            loca = true;
            break;
        case kSfntTagGlyf:
            glyf = true;
            break;
        case kSfntTagCFF:
        case kSfntTagCFF2:
            cff = true;
            break;
        default:
            break;
        }
        // The OS/2 and name tables serve the face entry alone, so they are not read when there is
        // none to fill.
        if (!faces)
            continue;
        if (tag == kSfntTagOS2) {
            // OS/2 tables differ in length between versions. What a short one lacks stays 0 from
            // the memset and reads as no ranges and no style.
            u32 n = tlen < (u32)kSfntOS2CopySize ? tlen : (u32)kSfntOS2CopySize;
            if (!TableInside(toff, n, size) || !FontReadAt(s, toff, os2Bytes, n))
                return RefuseSniff(kSfntRefusedTablePastEnd, "a table runs past the end of the file");
        } else if (tag == kSfntTagName) {
            if (!TableInside(toff, tlen, size))
                return RefuseSniff(kSfntRefusedTablePastEnd, "a table runs past the end of the file");
            // A name table without a readable family name refuses the font, whereas a font with no
            // name table at all gets an empty name.
            if (!ReadFamilyName(s, toff, tlen, family))
                return RefuseSniff(kSfntRefusedBadName, "the name table is damaged");
        }
    }
    if (!hhea || !headT || !maxp)
        return RefuseSniff(kSfntRefusedMissingTables, "the head, hhea or maxp table is missing");
    // TrueType outlines need both loca and glyf, while either kind of CFF table will do.
    if (kind == kOutlineTrueType ? !(loca && glyf) : !cff)
        return RefuseSniff(kSfntRefusedMissingTables, "the tables of the outlines are missing");
    // Unknown kinds were refused above, so null can only mean that memory ran out.
    cGlyphDataProvider* p = NewSfntProvider(kind);
    if (!p)
        return RefuseSniff(kSfntRefusedNoMemory, "out of memory");
    if (!faces)
        return p;
    // Until SetProvider below hands it to the entry, the provider belongs to this function and
    // must be deleted on failure.
    if (!faces->Alloc(1)) {
        delete p;
        return RefuseSniff(kSfntRefusedNoMemory, "out of memory");
    }
    FontFaceEntry& e = faces->data[0];
    const u8* ur = os2Bytes + kOS2UnicodeRange1;
    // The table holds four 32-bit fields, lowest bits first, so range bit 59 is bit 27 of the
    // second field and lands in words[0].
    e.mask.words[0] = (u64)LoadBE32(ur) | (u64)LoadBE32(ur + 4) << 32;
    e.mask.words[1] = (u64)LoadBE32(ur + 8) | (u64)LoadBE32(ur + 12) << 32;
    const u16 fsSelection = LoadBE16(os2Bytes + kOS2FsSelection);
    // Bit 0 of the selection flags is italic and bit 5 is bold.
    e.italic = (fsSelection & 1) ? 1 : 0;
    e.bold = (fsSelection & 0x20) ? 1 : 0;
    e.name.Assign(family.text ? family.text : "");
    e.SetProvider(p);
    return p;
}

bool cOpenTypeGlyphsProvider::Load(cFileIOTarget* s, bool detached, u32 faceIndex)
{
    return LoadFace(s, 0, detached, (i32)faceIndex);
}

bool cOpenTypeGlyphsProvider::LoadFace(cFileIOTarget* s, u32 offset, bool detached, i32 faceIndex)
{
    // A face that failed to load is left unloaded, not half built.
    if (LoadFaceAt(s, offset, detached, faceIndex, false))
        return true;
    Reset();
    return false;
}

bool cOpenTypeGlyphsProvider::LoadFaceAt(cFileIOTarget* s, u32 offset, bool detached, i32 faceIndex, bool member)
{
    // The refusal belongs to the whole load, so the inner call for a collection member does not
    // clear it again.
    if (!member)
        ClearRefusal();
    if (!s)
        return Refuse(kSfntRefusedNoStream, "no stream to read");
    Reset();
    // A detached load leaves stream null, as Reset set it, and the face then holds no pointer to s
    // here.
    if (!detached)
        stream = s;
    u8 head[kSfntOffsetTableSize];
    if (!FontReadAt(s, offset, head, sizeof(head)))
        return Refuse(kSfntRefusedCut, "the file ends inside the sfnt header");
    const u32 version = LoadBE32(head);
    const i64 size = s->GetSize();
    if (version == kSfntTagTtcf) {
        if (member)
            return Refuse(kSfntRefusedNestedCollection, "a collection member is itself a collection");
        const u32 ttcVersion = LoadBE32(head + 4), numFonts = LoadBE32(head + 8);
        if ((ttcVersion != kSfntTtcVersion1 && ttcVersion != kSfntTtcVersion2) || numFonts == 0)
            return Refuse(kSfntRefusedBadCollection, "the collection header is damaged");
        // Load casts its unsigned index to a signed one, so a huge index arrives negative and is
        // refused here.
        if (faceIndex < 0 || (u32)faceIndex >= numFonts)
            return Refuse(kSfntRefusedNoSuchFace, "the file has no such face");
        u8 mo[4];
        // The offsets follow the 12-byte header: face 2 has its own at byte 20. A member offset
        // counts from the start of the stream, and 0 is not a valid one.
        if (!FontReadAt(s, (u64)offset + 12 + 4 * (u64)faceIndex, mo, 4) || LoadBE32(mo) == 0)
            return Refuse(kSfntRefusedBadCollection, "the collection header is damaged");
        // A member holds a single face, so its index is 0 whatever the index in the collection
        // was.
        return LoadFaceAt(s, LoadBE32(mo), detached, 0, true);
    }
    outlineKind = OutlineKindOf(version);
    if (outlineKind == kOutlineUnknown)
        return Refuse(kSfntRefusedNotSfnt, "not an sfnt font");
    if (faceIndex != 0)
        return Refuse(kSfntRefusedNoSuchFace, "the file has no such face");
    const u32 numTables = LoadBE16(head + 4);
    if (numTables == 0)
        return Refuse(kSfntRefusedNoTables, "the table directory is empty");
    _typebuf<u8> dir;
    if (!dir.ResizeByteBuffer((i64)numTables * kSfntTableRecordSize) ||
        !FontReadAt(s, (u64)offset + kSfntOffsetTableSize, dir.data, numTables * kSfntTableRecordSize))
        return Refuse(kSfntRefusedDirectoryPastEnd, "the table directory runs past the end of the file");
    // These values outlive the loop pass that reads them because other tables are needed to use
    // them. The hmtx case relies on hhea having come first, as it does in a directory sorted by
    // tag.
    u16 advanceWidthMax = 0, numberOfHMetrics = 0;
    i16 postUnderline = 0, postThickness = 0;
    bool postSeen = false;
    _typebuf<u16> advances;
    for (u32 i = 0; i < numTables; ++i) {
        const u8* r = dir.data + i * kSfntTableRecordSize;
        const u32 tag = LoadBE32(r), toff = LoadBE32(r + 8), tlen = LoadBE32(r + 12);
        // Tables that reach past the end of the file are refused.
        if (!TableInside(toff, tlen, size))
            return Refuse(kSfntRefusedTablePastEnd, "a table runs past the end of the file");
        switch (tag) {
        case kSfntTagOS2: {
            u32 n = tlen < (u32)kSfntOS2CopySize ? tlen : (u32)kSfntOS2CopySize;
            memset(os2, 0, sizeof(os2));
            if (!FontReadAt(s, toff, os2, n))
                return Refuse(kSfntRefusedTablePastEnd, "a table runs past the end of the file");
            firstCharIndex = LoadBE16(os2 + kOS2FirstCharIndex);
            // Symbol fonts keep their characters from 0xF000 on. Any first character in 0xF000 to
            // 0xF0FF is set to 0xF020, so that MapChar always adds exactly 0xF000; a font starting
            // at 0xF021 would otherwise be shifted one too far.
            if ((firstCharIndex & 0xFF00) == 0xF000)
                firstCharIndex = 0xF020;
            typoAscender = (i16)LoadBE16(os2 + kOS2TypoAscender);
            typoDescender = (i16)LoadBE16(os2 + kOS2TypoDescender);
            os2Seen = 1;
            break;
        }
        case kSfntTagHhea: {
            u8 b[kSfntHheaSize];
            if (tlen < kSfntHheaSize || !FontReadAt(s, toff, b, sizeof(b)))
                return Refuse(kSfntRefusedBadHhea, "the hhea table is too short");
            advanceWidthMax = LoadBE16(b + 10);
            numberOfHMetrics = LoadBE16(b + 34);
            hheaDescender = (i16)LoadBE16(b + 6);
            break;
        }
        case kSfntTagHead: {
            u8 b[kSfntHeadSize];
            if (tlen < kSfntHeadSize || !FontReadAt(s, toff, b, sizeof(b)))
                return Refuse(kSfntRefusedBadHead, "the head table is too short");
            if (LoadBE32(b + 12) != kSfntHeadMagic)
                return Refuse(kSfntRefusedBadHead, "the head table has no magic number");
            // 0 leaves the default scale; a few units per em would make
            // every outline hundreds of em wide.
            u16 upem = LoadBE16(b + 18);
            if (upem && upem < kSfntMinUnitsPerEm)
                return Refuse(kSfntRefusedAbsurdScale, "the head table gives fewer than 16 units per em");
            // The scale must be set before the box below is converted: at 2048 units per em a top
            // of 1024 becomes 0.5.
            if (upem)
                unitScale = 1.0f / upem;
            boxXMin = (i16)LoadBE16(b + 36) * unitScale;
            boxYMin = (i16)LoadBE16(b + 38) * unitScale;
            boxXMax = (i16)LoadBE16(b + 40) * unitScale;
            boxYMax = (i16)LoadBE16(b + 42) * unitScale;
            // Format 0 means that loca stores 16-bit offsets, any other value 32-bit ones.
            shortLocaOffsets = (i16)LoadBE16(b + 50) == 0 ? 1 : 0;
            headSeen = 1;
            break;
        }
        case kSfntTagName:
            if (!ReadNameTable(s, toff, tlen))
                return Refuse(kSfntRefusedBadName, "the name table is damaged");
            break;
        case kSfntTagCmap:
            if (!ReadCmap(s, toff, tlen))
                return Refuse(kSfntRefusedBadCmap, "the cmap table is damaged");
            break;
        case kSfntTagMaxp: {
            u8 b[kSfntMaxpSize];
            if (tlen < kSfntMaxpSize || !FontReadAt(s, toff, b, sizeof(b)))
                return Refuse(kSfntRefusedBadMaxp, "the maxp table is too short");
            u32 v = LoadBE32(b);
            if (v != kSfntMaxpVersion10 && v != kSfntMaxpVersion05)
                return Refuse(kSfntRefusedBadMaxp, "the maxp table has an unknown version");
            glyphCount = LoadBE16(b + 4);
            if (glyphCount == 0)
                return Refuse(kSfntRefusedNoGlyphs, "the font has no glyphs");
            break;
        }
        case kSfntTagPost: {
            u8 b[kSfntPostSize];
            if (tlen < kSfntPostSize || !FontReadAt(s, toff, b, sizeof(b)))
                return Refuse(kSfntRefusedBadPost, "the post table is too short");
            postUnderline = (i16)LoadBE16(b + 8);
            postThickness = (i16)LoadBE16(b + 10);
            postSeen = true;
            break;
        }
        case kSfntTagHmtx: {
            if (numberOfHMetrics == 0)
                break;
            // A table too short for its promised entries is ignored, not refused; advances stays
            // empty and the step at the end is skipped.
            if (tlen < 4u * numberOfHMetrics) {
                numberOfHMetrics = 0;
                break;
            }
            _typebuf<u8> b;
            if (!b.ResizeByteBuffer(4 * (i64)numberOfHMetrics) || !FontReadAt(s, toff, b.data, 4u * numberOfHMetrics) ||
                !advances.ResizeByteBuffer(numberOfHMetrics))
                return Refuse(kSfntRefusedNoMemory, "out of memory");
            for (u32 k = 0; k < numberOfHMetrics; ++k) {
                u16 aw = LoadBE16(b.data + 4 * k);
                // Each 4-byte entry begins with the advance, so entry 3 is read at byte 12; the
                // side bearing behind it is not used. Advances are held to the maximum from hhea.
                advances.data[k] = aw < advanceWidthMax ? aw : advanceWidthMax;
            }
            break;
        }
        default:
            // The outline classes record their own reasons.
            if (!HandleTable(tag, s, toff, tlen))
                return GetRefusal().Refused() ? false : Refuse(kSfntRefusedBadLoca, "an outline table is damaged");
            break;
        }
    }
    if (postSeen) {
        // The base getters multiply by fontMatrix[3], 0.001 by default, so the factor 1000 cancels
        // it: -100 units at 2000 per em are stored as -50 and read back as -0.05 em. Without a
        // post table the values already there stay.
        underlinePosition = postUnderline * unitScale * 1000.0f;
        underlineThickness = postThickness * unitScale * 1000.0f;
    }
    // Finalise comes before Validate because it is the last step that can still complete the face;
    // a reason it has recorded itself is kept.
    if (!Finalise(s))
        return GetRefusal().Refused() ? false : Refuse(kSfntRefusedBadLoca, "the outline tables are damaged");
    if (!Validate())
        return Refuse(kSfntRefusedMissingTables, "a table the face needs is missing");
    // Advances wait until here because the base SetAdvanceScaled drops the advance of a glyph that
    // has no record yet, and the outline class has now seen all its tables.
    if (advances.count) {
        for (i64 k = 0; k < advances.count; ++k)
            SetAdvanceScaled((u16)k, advances.data[k]);
        // The glyphs after the last entry have its advance, 0 included: a
        // font's zero advance (a combining mark) is a metric, not a gap.
        u16 last = advances.data[advances.count - 1];
        // With 3 entries and 10 glyphs, glyphs 3 to 9 get the third advance. The limit 0xFFFF
        // keeps the cast from wrapping round to glyph 0.
        for (i64 g = advances.count; g < GetGlyphCount() && g <= 0xFFFF; ++g)
            SetAdvanceScaled((u16)g, last);
    }
    return true;
}
