/*
 * Gathers the values a CR2 file's tags hold for decoding and development, and answers lookups by
 * model id for levels, colour matrix and active area. The parsers share one shape: ParseIFDAt
 * starts a walk of an IFD, and OnTag receives the tags, stores the ones it knows and refuses
 * malformed ones through RefuseTag. Within the maker note the order of tags matters, because the
 * white-balance table is read with an index from the shot record, and the colour record writes the
 * same four balance slots. The lookups do not build their tables, so both Build functions have to
 * run first; until then every model gets the fallbacks.
 */
#include "cr2props.h"

#include "base/avltree.h"
#include "base/byteorder.h"
#include "base/critsect.h"

#include <string.h>

namespace {

// One source row of the colour table; the key is the model id, and the rest is copied into the
// tree when it is built.
struct sCR2ColorRow {
    u32 key;
    u16 black;
    u16 white;
    double matrix[9];
};

struct sCR2AreaRow {
    u32 key;
    RawActiveArea area;
};

#include "cr2tables.inc"

struct sColorTag : sAvlTag<sCR2ColorData> {};
struct sAreaTag : sAvlTag<RawActiveArea> {};
typedef _avltree<u32, sColorTag> tColorTable;
typedef _avltree<u32, sAreaTag> tAreaTable;

// The two tables and the lock their construction takes. Built once and
// never changed afterwards, so lookups read them without the lock.
struct sCR2Tables {
    cCriticalSection lock;
    tColorTable colour{kAvlBudgetInt};
    tAreaTable area{kAvlBudgetInt};
};

// The function-local static is constructed on first use, and C++ makes that construction happen
// once even when threads race for it. The trees are still empty then; the Build functions fill
// them.
sCR2Tables& Tables()
{
    static sCR2Tables tables;
    return tables;
}

// The digit at each shot-record white-balance index: which 32-byte entry
// of tag 41 holds that balance.
const char kWhiteBalanceEntry[] = "012347800000005896";

// Each row sums to 1 within rounding (1.917578 - 0.957236 + 0.039658 = 1), so equal channels stay
// equal when the matrix is applied by rows.
const double kFallbackMatrix1[9] = {1.917578,  -0.957236, 0.039658,  -0.054073, 1.265895,
                                    -0.211822, 0.102728,  -0.541266, 1.438539};
const double kFallbackMatrix2[9] = {-2.268888, 2.888262,  -2.687824, 0.851138, -0.661897,
                                    0.147596,  -0.091639, 1.10168,   1.257355};
const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
// Models without a row that take the second fallback matrix.
const u32 kFallback2Models[] = {0x1560000, 0x1570000, 0x1960000, 0x1990000, 0x2130000,
                                0x2140000, 0x2180000, 0x2380000, 0x2390000};
// Goes with the first fallback matrix only; the other fallbacks leave the white level at 0.
const u32 kFallback1White = 3616;

} // namespace

// ---- maker note ----

cCR2MakerNoteProps::cCR2MakerNoteProps()
{
    Reset();
}

// Zero doubles as "not found" for these fields, so a value left from an earlier file would pass
// for one read from this file. A zeroed shot record also makes the white-balance index 0, which
// picks entry 0.
void cCR2MakerNoteProps::Reset()
{
    memset(sensor, 0, sizeof(sensor));
    derivedMask = 0;
    memset(shot, 0, sizeof(shot));
    shotPresent = 0;
    earlyRawOffset = 0;
    memset(wbTable, 0, sizeof(wbTable));
    for (double& v : wb)
        v = 0.0;
    modelId = 0;
}

// A longer record is accepted and only its leading words are kept. The words are loaded as
// little-endian whatever byte order the walk was given.
bool cCR2MakerNoteProps::OnShotRecord(const u8* data, i32 size, u32 type)
{
    if (type != kTiffShort || size < (i32)kCR2ShotRecordBytes)
        return RefuseTag("the shot record (tag 4) is not 21 SHORT values");
    for (u32 i = 0; i < kCR2ShotRecordWords; ++i)
        shot[i] = LoadLE16(data + 2 * i);
    shotPresent = 1;
    return true;
}

// A value too short for the entry the index picks is passed over: the
// colour record or the defaults decide the balance then.
bool cCR2MakerNoteProps::OnWhiteBalanceTable(const u8* data, i32 size, u32 type)
{
    if (type != kTiffByte)
        return RefuseTag("the white-balance table (tag 41) is not BYTE");
    // Index 5 picks digit 7, so the entry starts 7 strides past the table start. An index past the
    // string's 18 digits falls back to entry 0, as does a shot record that has not been read yet.
    const u32 index = shot[7];
    const u32 digit = index < sizeof(kWhiteBalanceEntry) - 1 ? (u32)(kWhiteBalanceEntry[index] - '0') : 0;
    const u32 offset = kCR2WhiteBalanceTableStart + kCR2WhiteBalanceTableStride * digit;
    // The comparison is made in 64 bits, and the whole entry must fit before any of it is read.
    if ((i64)size < (i64)offset + kCR2WhiteBalanceTableBytes)
        return true;
    const u8* p = data + offset;
    // The entry stores slot 1 before slot 0, unlike the colour record, which has slot 0 first and
    // swaps the last two. Both end up in the same slot order, so whichever tag comes later decides
    // the balance.
    wb[1] = LoadLE32(p);
    wb[0] = LoadLE32(p + 4);
    wb[2] = LoadLE32(p + 8);
    wb[3] = LoadLE32(p + 12);
    return true;
}

bool cCR2MakerNoteProps::OnSensorRecord(const u8* data, i32 size)
{
    if (size < (i32)kCR2SensorRecordBytes)
        return RefuseTag("the sensor record (tag 224) is shorter than 26 bytes");
    // The words go to a local array first, so a record refused by the length check leaves the
    // previous sensor values untouched.
    u16 w[kCR2SensorRecordWords];
    for (u32 i = 0; i < kCR2SensorRecordWords; ++i)
        w[i] = LoadLE16(data + 2 * i);
    // The record's own length word has to match the tag's size in bytes, which also rules out
    // records too large for a 16-bit length.
    if (w[kCR2SensorLength] != (u32)size)
        return RefuseTag("the sensor record's length word is not its size");
    memcpy(sensor, w, sizeof(sensor));
    derivedMask = 0;
    // Without a masked area the record's borders give one: a strip of
    // columns at half the left border, over the middle half of the rows.
    if (!sensor[kCR2SensorMaskRight] && !sensor[kCR2SensorMaskBottom]) {
        // With a left border of 150 and a height of 3000, the strip runs from column 73 to 77 and
        // from row 750 to 2250. derivedMask records that this area was computed, not read, so that
        // a user of it can judge it more strictly.
        const u16 left = sensor[kCR2SensorLeftBorder], height = sensor[kCR2SensorHeight];
        sensor[kCR2SensorMaskLeft] = (u16)(left / 2 - 2);
        sensor[kCR2SensorMaskRight] = (u16)(left / 2 + 2);
        sensor[kCR2SensorMaskTop] = (u16)(height / 4);
        sensor[kCR2SensorMaskBottom] = (u16)(height / 4 + height / 2);
        derivedMask = 1;
    }
    return true;
}

// The number of values identifies the record's layout, and the layout decides where the four
// balance levels lie. SHORT data counts two bytes per value and UNDEFINED data one.
bool cCR2MakerNoteProps::OnColorRecord(const u8* data, i32 size, u32 type)
{
    i32 n;
    if (type == kTiffShort)
        n = size / 2;
    else if (type == kTiffUndefined)
        n = size;
    else
        return RefuseTag("the colour record (tag 16385) is neither SHORT nor UNDEFINED");
    if (n < (i32)kCR2ColorRecordMinValues)
        return RefuseTag("the colour record (tag 16385) has fewer than 501 values");
    // The offset is in bytes although n counts values: a SHORT record of 582 values is 1164 bytes
    // long and its levels start at byte 50. Any count not listed uses 126.
    const i32 offset = n == 582 ? 50 : n == 653 ? 68 : n == 5120 ? 142 : 126;
    // 501 SHORT values or bytes reach past the largest offset + 8.
    if (offset + 8 > size)
        return RefuseTag("the colour record (tag 16385) is too short for its levels");
    const u8* p = data + offset;
    wb[0] = LoadLE16(p);
    wb[1] = LoadLE16(p + 2);
    wb[3] = LoadLE16(p + 4);
    wb[2] = LoadLE16(p + 6);
    return true;
}

// Tags without a case are accepted, so an unfamiliar maker-note entry does not stop the walk.
bool cCR2MakerNoteProps::OnTag(u32 tag, u32 type, const u8* data, i32 size)
{
    const sTiffTagValue v = {tag, type, data, size};
    switch (tag) {
    case kCR2TagShotRecord:
        return OnShotRecord(data, size, type);
    case kCR2TagModelId:
        if (type != kTiffLong || !GetLong(v, &modelId))
            return RefuseTag("the model id (tag 16) is not a LONG");
        return true;
    case kCR2TagWhiteBalanceTable:
        return OnWhiteBalanceTable(data, size, type);
    case kCR2TagEarlyRawOffset:
        if (type != kTiffLong || !GetLong(v, &earlyRawOffset))
            return RefuseTag("the sensor data offset (tag 129) is not a LONG");
        return true;
    // An array that cannot be read or has fewer than four values is passed over, and wbTable keeps
    // what it had. These values stay apart from wb.
    case kCR2TagWhiteBalanceValues: {
        _typebuf<u16> values;
        if (GetShortArray(v, &values) && values.count >= 4)
            for (i32 i = 0; i < 4; ++i)
                wbTable[i] = values.data[i];
        return true;
    }
    case kCR2TagSensorRecord:
        return OnSensorRecord(data, size);
    case kCR2TagColorRecord:
        return OnColorRecord(data, size, type);
    default:
        return true;
    }
}

// ---- Exif pixel size ----

cCR2ExifProps::cCR2ExifProps() : exifWidth(0), exifHeight(0), walkTag(0) {}

void cCR2ExifProps::Reset()
{
    exifWidth = exifHeight = 0;
}

// Remembers which IFD is being walked, because OnTag is given only the tag number and the pixel
// dimensions count only inside the Exif IFD.
bool cCR2ExifProps::ParseIFDAt(cPictBase* picture, cFileIOTarget* s, u32 ifdTag, u64 offset, bool be, bool big,
                               u64 size)
{
    walkTag = ifdTag;
    return cExifDecoder::ParseIFDAt(picture, s, ifdTag, offset, be, big, size);
}

bool cCR2ExifProps::OnTag(u32 tag, u32 type, const u8* data, i32 size)
{
    if (walkTag == kExifTagExifIfd && (tag == kCR2TagPixelXDimension || tag == kCR2TagPixelYDimension)) {
        u32 value;
        if (type == kTiffShort && size == 2)
            value = ReadShort(data);
        else if (type == kTiffLong && size == 4)
            value = ReadLong(data);
        else
            return RefuseTag("an Exif pixel dimension is neither one SHORT nor one LONG");
        (tag == kCR2TagPixelXDimension ? exifWidth : exifHeight) = value;
    }
    // The base decoder sees every tag that was not refused, including the two dimensions stored
    // above.
    return cExifDecoder::OnTag(tag, type, data, size);
}

// ---- raw IFD, JPEG IFD, skipped IFD ----

cCR2DataProps::cCR2DataProps() : stripOffset(0), stripByteCount(0)
{
    slices[0] = slices[1] = slices[2] = 0;
}

void cCR2DataProps::Reset()
{
    slices[0] = slices[1] = slices[2] = 0;
    stripOffset = stripByteCount = 0;
}

// Names cExifDecoder's walk explicitly, so no ParseIFDAt of cPictTIFF would run, while OnTag below
// still passes its tags to cPictTIFF.
bool cCR2DataProps::ParseIFDAt(cPictBase* picture, cFileIOTarget* s, u32 ifdTag, u64 pos, bool be, bool big, u64 size)
{
    return cExifDecoder::ParseIFDAt(picture, s, ifdTag, pos, be, big, size);
}

bool cCR2DataProps::OnTag(u32 tag, u32 type, const u8* data, i32 size)
{
    switch (tag) {
    case kTiffTagStripOffsets:
    case kTiffTagStripByteCounts:
        // Four bytes of any type pass, and so does a longer LONG array, of which the first value
        // is kept.
        if ((size != 4 && type != kTiffLong) || size < 4)
            return RefuseTag("a strip offset or byte count is not one LONG");
        (tag == kTiffTagStripOffsets ? stripOffset : stripByteCount) = ReadLong(data);
        break;
    case kCR2TagSliceLayout:
        // Six bytes of any type pass, as does SHORT data of any length. The loop stops at the end
        // of the data, so a 4-byte value sets the first two slices and leaves the third as it was.
        if (size != 6 && type != kTiffShort)
            return RefuseTag("the slice layout (tag 50752) is not SHORT values");
        for (i32 i = 0; i < 3 && 2 * i + 2 <= size; ++i)
            slices[i] = LoadLE16(data + 2 * i);
        break;
    default:
        break;
    }
    return cPictTIFF::OnTag(tag, type, data, size);
}

cCR2JpegProps::cCR2JpegProps() : jpegOffset(0), jpegLength(0) {}

bool cCR2JpegProps::ParseIFDAt(cPictBase* picture, cFileIOTarget* s, u32 ifdTag, u64 pos, bool be, bool big, u64 size)
{
    return cExifDecoder::ParseIFDAt(picture, s, ifdTag, pos, be, big, size);
}

// Notes where the embedded JPEG lies and how long it is, then lets cPictTIFF handle the same tag.
// Both values stay 0 when the IFD has no such tags.
bool cCR2JpegProps::OnTag(u32 tag, u32 type, const u8* data, i32 size)
{
    const sTiffTagValue v = {tag, type, data, size};
    if (tag == kExifTagThumbnailOffset && !GetLong(v, &jpegOffset))
        return RefuseTag("the JPEG offset is not a LONG");
    if (tag == kExifTagThumbnailLength && !GetLong(v, &jpegLength))
        return RefuseTag("the JPEG length is not a LONG");
    return cPictTIFF::OnTag(tag, type, data, size);
}

bool cCR2SkipIFD::ParseIFDAt(cPictBase* picture, cFileIOTarget* s, u32 ifdTag, u64 pos, bool be, bool big, u64 size)
{
    return cExifDecoder::ParseIFDAt(picture, s, ifdTag, pos, be, big, size);
}

// ---- tables ----

void BuildCR2ColorDataTable()
{
    sCR2Tables& t = Tables();
    cSafeCriticalSectionAccess guard(&t.lock);
    // Finding the first key means an earlier call has filled the tree. The test is made under the
    // lock, so a second caller waits for the first and then returns without touching the rows.
    if (t.colour.Find(kCR2ColorFirstKey))
        return;
    for (u32 i = 0; i < kCR2ColorRowCount; ++i) {
        const sCR2ColorRow& r = kCR2ColorRows[i];
        // A null result skips the row, and that model is then treated as one without a row. If two
        // rows share a key, the later one overwrites the earlier.
        if (sCR2ColorData* d = t.colour.FindOrInsert(r.key)) {
            d->black = r.black;
            d->white = r.white;
            memcpy(d->matrix, r.matrix, sizeof(d->matrix));
        }
    }
}

void BuildCR2ActiveAreaTable()
{
    sCR2Tables& t = Tables();
    cSafeCriticalSectionAccess guard(&t.lock);
    if (t.area.Find(kCR2AreaFirstKey))
        return;
    for (u32 i = 0; i < kCR2AreaRowCount; ++i)
        if (RawActiveArea* a = t.area.FindOrInsert(kCR2AreaRows[i].key))
            *a = kCR2AreaRows[i].area;
}

// Counts the nodes in the tree, not the source rows, so the result is 0 before the build and lower
// than the row count when keys repeat or an insertion failed.
i32 CR2ColorDataRowCount()
{
    i32 n = 0;
    for (tColorTable::Node* x = Tables().colour.First(); x; x = tColorTable::Next(x))
        ++n;
    return n;
}

i32 CR2ActiveAreaRowCount()
{
    i32 n = 0;
    for (tAreaTable::Node* x = Tables().area.First(); x; x = tAreaTable::Next(x))
        ++n;
    return n;
}

// Fills all three outputs in either case; the result only tells whether the model has its own row.
// matrix must have room for nine doubles.
bool CR2LookupColorData(u32 modelId, u16* black, u16* white, double* matrix)
{
    if (const sCR2ColorData* d = Tables().colour.Find(modelId)) {
        *black = d->black;
        *white = d->white;
        memcpy(matrix, d->matrix, sizeof(d->matrix));
        return true;
    }
    *black = 0;
    *white = 0;
    const double* m = kIdentity;
    // Ids above 0x80000000 take the fixed white level and the first matrix. For instance,
    // 0x1560000 without a row gets the second matrix with black and white both 0, and an id in
    // neither group gets the identity.
    if (modelId > 0x80000000u) {
        *white = kFallback1White;
        m = kFallbackMatrix1;
    } else {
        for (u32 id : kFallback2Models)
            if (id == modelId)
                m = kFallbackMatrix2;
    }
    // matrix is a pointer here, so the size is spelled out; sizeof(matrix) would copy only the
    // size of a pointer.
    memcpy(matrix, m, 9 * sizeof(double));
    return false;
}

// An unknown model gets an all-zero area and false, so the caller has to check the result before
// using the area as margins.
bool CR2LookupActiveArea(u32 modelId, RawActiveArea* area)
{
    if (const RawActiveArea* a = Tables().area.Find(modelId)) {
        *area = *a;
        return true;
    }
    *area = RawActiveArea{0, 0, 0, 0};
    return false;
}
