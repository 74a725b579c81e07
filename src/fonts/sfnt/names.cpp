// The 'name' table: the family name a sniffer reports and the family,
// full and PostScript names of a loaded face.
#include "fonts/fontbytes.h"
#include "fonts/sfnt/opentype.h"

enum { kNameFamily = 1, kNameFull = 4, kNamePostScript = 6 };

// The header and the records of a name table, checked to lie inside it.
static bool ReadNameRecords(cFileIOTarget* s, u32 offset, u32 length, _typebuf<u8>& records, u32& count, u64& storage)
{
    u8 h[6];
    if (length < 6 || !FontReadAt(s, offset, h, 6))
        return false;
    const u16 format = LoadBE16(h);
    count = LoadBE16(h + 2);
    if ((format != 0 && format != 1) || count == 0)
        return false;
    // Computed in 64 bits before the buffer is sized, so the count cannot ask for more records
    // than the table holds.
    if (6 + (u64)count * kSfntNameRecordSize > length)
        return false;
    // This is a position in the stream, not in the table, so ReadNameRecord adds a record's own
    // string offset to it directly.
    storage = (u64)offset + LoadBE16(h + 4);
    return records.ResizeByteBuffer((i64)count * kSfntNameRecordSize) &&
           FontReadAt(s, (u64)offset + 6, records.data, count * kSfntNameRecordSize);
}

// Converts one record's string to the form the names are kept in. An empty string, an encoding
// that is not handled, a failed read or a failed conversion answers false, and the callers decide
// whether that matters.
bool cOpenTypeGlyphsProvider::ReadNameRecord(const u8* r, cFileIOTarget* s, u64 storage, _guardchar<char>& out)
{
    const u16 platform = LoadBE16(r), encoding = LoadBE16(r + 2);
    const u16 len = LoadBE16(r + 8), off = LoadBE16(r + 10);
    if (len == 0)
        return false;
    if (platform == 3 && encoding != 0 && encoding != 1)
        return false;
    if (platform > 3)
        return false;
    _typebuf<u8> bytes;
    if (!bytes.ResizeByteBuffer(len) || !FontReadAt(s, storage + off, bytes.data, len))
        return false;
    if (platform == 0 || platform == 3) {
        _typebuf<wchar16> units;
        // Unicode strings are big-endian 16-bit units; an odd last byte is dropped, so 7 bytes
        // give 3 units.
        if (!units.ResizeByteBuffer(len / 2))
            return false;
        for (i64 i = 0; i < units.count; ++i)
            units.data[i] = LoadBE16(bytes.data + 2 * i);
        // 65001 is the UTF-8 code page.
        WideToMultiByte(units.data, units.count, out, 65001);
        return out.text != 0;
    }
    // Strings of the other platforms are taken byte for byte, without conversion.
    out.AssignN((const char*)bytes.data, len);
    return out.text != 0;
}

bool cOpenTypeGlyphsProvider::ReadFamilyName(cFileIOTarget* s, u32 offset, u32 length, _guardchar<char>& out)
{
    _typebuf<u8> recs;
    u32 count;
    u64 storage;
    if (!ReadNameRecords(s, offset, length, recs, count, storage))
        return false;
    i64 chosen = -1;
    u16 chosenPlatform = 0;
    for (u32 i = 0; i < count; ++i) {
        const u8* r = recs.data + i * kSfntNameRecordSize;
        if (LoadBE16(r + 6) != kNameFamily)
            continue;
        const u16 platform = LoadBE16(r);
        // A platform 1 record, once chosen, stays; platform 0 gives way only to platform 1;
        // another platform gives way to whatever family record follows. Records of platforms 3, 0,
        // 1, 3 therefore end at the third.
        bool take = chosen < 0 || (chosenPlatform == 0 && platform == 1) ||
                    (chosenPlatform != 0 && chosenPlatform != 1);
        if (take) {
            chosen = i;
            chosenPlatform = platform;
        }
    }
    if (chosen < 0)
        return false;
    return ReadNameRecord(recs.data + chosen * kSfntNameRecordSize, s, storage, out);
}

bool cOpenTypeGlyphsProvider::ReadNameTable(cFileIOTarget* s, u32 offset, u32 length)
{
    _typebuf<u8> recs;
    u32 count;
    u64 storage;
    if (!ReadNameRecords(s, offset, length, recs, count, storage))
        return false;
    const u16 ids[3] = {kNameFamily, kNameFull, kNamePostScript};
    i64 chosen[3] = {-1, -1, -1};
    for (u32 i = 0; i < count; ++i) {
        const u8* r = recs.data + i * kSfntNameRecordSize;
        const u16 id = LoadBE16(r + 6);
        // The first record of each name is kept until a Windows record with encoding 1 appears,
        // and the last of those wins.
        for (int k = 0; k < 3; ++k)
            if (id == ids[k] && (chosen[k] < 0 || (LoadBE16(r) == 3 && LoadBE16(r + 2) == 1)))
                chosen[k] = i;
    }
    // Only an unreadable family name fails the table; the full and PostScript names are optional,
    // so their results are ignored.
    if (chosen[0] >= 0 && !ReadNameRecord(recs.data + chosen[0] * kSfntNameRecordSize, s, storage, name))
        return false;
    if (chosen[1] >= 0)
        ReadNameRecord(recs.data + chosen[1] * kSfntNameRecordSize, s, storage, fullName);
    if (chosen[2] >= 0)
        ReadNameRecord(recs.data + chosen[2] * kSfntNameRecordSize, s, storage, postScriptName);
    // A face without a family name goes by its PostScript name.
    if ((!name.text || !name.text[0]) && postScriptName.text && postScriptName.text[0])
        name.Assign(postScriptName.text);
    return true;
}
