// The 'cmap' table: Windows subtables (symbol, Unicode BMP, full
// repertoire) first, Macintosh ones only when those mapped nothing;
// formats 0, 4 and 6 with 16-bit codes.
#include "fonts/fontbytes.h"
#include "fonts/sfnt/opentype.h"

// The first mapping allocates the table with one entry for each 16-bit code, so a nonzero
// charMap.count means that any code is a valid index. A later mapping of the same code replaces
// the earlier one. mappedCodes counts calls, those with glyph 0 included, and ReadCmap decides by
// it whether to turn to the Macintosh subtables.
bool cOpenTypeGlyphsProvider::MapCode(u16 code, u16 glyph)
{
    if (!charMap.count && !charMap.ResizeByteBuffer(0x10000))
        return false;
    charMap.data[code] = glyph;
    ++mappedCodes;
    return true;
}

bool cOpenTypeGlyphsProvider::ReadCmap(cFileIOTarget* s, u32 offset, u32 length)
{
    u8 h[4];
    if (length < 4 || !FontReadAt(s, offset, h, 4))
        return false;
    const u16 version = LoadBE16(h), numTables = LoadBE16(h + 2);
    // The sum is taken in 64 bits so that a large record count cannot wrap past the check.
    if (version != 0 || numTables == 0 || 4 + (u64)kSfntCmapRecordSize * numTables > length)
        return false;
    _typebuf<u8> recs;
    if (!recs.ResizeByteBuffer((i64)numTables * kSfntCmapRecordSize) ||
        !FontReadAt(s, (u64)offset + 4, recs.data, numTables * kSfntCmapRecordSize))
        return false;
    for (u32 i = 0; i < numTables; ++i) {
        const u8* r = recs.data + i * kSfntCmapRecordSize;
        const u16 platform = LoadBE16(r), encoding = LoadBE16(r + 2);
        if (platform == 3 && (encoding == 0 || encoding == 1 || encoding == 10))
            if (!ReadCmapSubtable(s, offset, length, r))
                return false;
    }
    // A Windows subtable in a format that is not read counts as success but maps nothing, so a
    // font with only such subtables still gets here.
    if (mappedCodes == 0)
        for (u32 i = 0; i < numTables; ++i) {
            const u8* r = recs.data + i * kSfntCmapRecordSize;
            if (LoadBE16(r) == 1 && !ReadCmapSubtable(s, offset, length, r))
                return false;
        }
    return true;
}

bool cOpenTypeGlyphsProvider::ReadCmapSubtable(cFileIOTarget* s, u32 offset, u32 tableLength, const u8* record)
{
    const u32 rel = LoadBE32(record + 4);
    // A subtable must start inside its table.
    if (rel >= tableLength)
        return false;
    const u64 at = (u64)offset + rel;
    u8 h[14];
    if (!FontReadAt(s, at, h, 2))
        return false;
    const u16 format = LoadBE16(h);
    if (format == 0) {
        u8 b[4 + 256];
        if (!FontReadAt(s, at + 2, b, sizeof(b)))
            return false;
        // Zero entries are skipped: they neither overwrite a code mapped earlier nor count as
        // mapped.
        for (u32 c = 0; c < 256; ++c)
            if (b[4 + c] && !MapCode((u16)c, b[4 + c]))
                return false;
        return true;
    }
    if (format == 6) {
        u8 b[8];
        if (!FontReadAt(s, at + 2, b, sizeof(b)))
            return false;
        const u32 first = LoadBE16(b + 4), n = LoadBE16(b + 6);
        // An empty run, or one whose first code plus count exceeds 65535, maps nothing but does
        // not condemn the table.
        if (n == 0 || first + n > 65535)
            return true;
        _typebuf<u8> ids;
        if (!ids.ResizeByteBuffer(2 * (i64)n) || !FontReadAt(s, at + 10, ids.data, 2 * n))
            return false;
        for (u32 i = 0; i < n; ++i)
            if (!MapCode((u16)(first + i), LoadBE16(ids.data + 2 * i)))
                return false;
        return true;
    }
    if (format != 4)
        return true;
    if (!FontReadAt(s, at, h, 14))
        return false;
    const u32 length = LoadBE16(h + 2);
    const u32 segCount = LoadBE16(h + 6) / 2;
    // The 14-byte header, a padding word and four arrays of 2 bytes per segment must fit; this
    // also keeps length - 14 from going below zero.
    if (segCount == 0 || length < 16 + 8 * segCount)
        return false;
    _typebuf<u8> body;
    if (!body.ResizeByteBuffer(length - 14) || !FontReadAt(s, at + 14, body.data, length - 14))
        return false;
    const u8* endCode = body.data;
    // The extra 2 bytes step over the padding word between the end codes and the start codes.
    const u8* startCode = body.data + 2 * segCount + 2;
    const u8* idDelta = startCode + 2 * segCount;
    const u8* idRangeOffset = idDelta + 2 * segCount;
    // Counts the 16-bit words from the range offsets to the end of the subtable, the glyph ids
    // behind them included; it bounds the lookups below.
    const u32 words = (u32)((body.data + body.count - idRangeOffset) / 2);
    for (u32 i = 0; i < segCount; ++i) {
        // Codes count in 32 bits, so a segment that ends at 0xFFFF ends.
        const u32 start = LoadBE16(startCode + 2 * i), end = LoadBE16(endCode + 2 * i);
        const u16 delta = LoadBE16(idDelta + 2 * i);
        const u32 ro = LoadBE16(idRangeOffset + 2 * i);
        if (start > end)
            return false;
        // Without a range offset the glyph is the code plus delta modulo 65536: code 0x41 with
        // delta 0xFFE3 gives glyph 0x24.
        if (ro == 0 || ro == 1) {
            for (u32 c = start; c <= end; ++c)
                if (!MapCode((u16)c, (u16)(c + delta)))
                    return false;
            continue;
        }
        // A range offset counts bytes from its own word. With 3 segments, i = 1 and offset 4 give
        // k = 3, the first word after the offsets; a smaller k would read the offsets themselves
        // as glyph ids.
        const u32 k = i + ro / 2;
        if (k < segCount || k >= words)
            return false;
        for (u32 c = start; c <= end; ++c) {
            const u32 j = k + (c - start);
            // A segment may run past the stored glyph ids; its remaining codes are left unmapped.
            if (j >= words)
                break;
            const u16 g = LoadBE16(idRangeOffset + 2 * j);
            // A stored 0 means the missing glyph and must stay 0, so delta is not added to it.
            if (!MapCode((u16)c, g ? (u16)(g + delta) : 0))
                return false;
        }
    }
    return true;
}

u16 cOpenTypeGlyphsProvider::MapChar(u16 code)
{
    const u32 f = firstCharIndex;
    // Moves ordinary codes to where the face keeps its characters: with a first character of
    // 0xF020, code 0x41 becomes 0xF041. The sum wraps at 16 bits, and first characters below 33
    // shift nothing.
    if (f >= 33)
        code = (u16)(code + f - 32);
    return charMap.count ? charMap.data[code] : 0;
}

bool cOpenTypeGlyphsProvider::MapString(const u16* text, i64 length, _typebuf<u16>& out)
{
    if (!text || length == 0)
        return false;
    i64 n = length;
    if (length < 0)
        for (n = 0; text[n]; ++n) {
        }
    if (!out.ResizeByteBuffer(n))
        return false;
    // Each unit is looked up alone, so the output has as many glyphs as the text has units;
    // without a character map all are glyph 0.
    for (i64 i = 0; i < n; ++i)
        out.data[i] = charMap.count ? charMap.data[text[i]] : 0;
    return true;
}
