/*
 * Turns a Phase One raw file into a picture in two stages: a directory walk collects sizes,
 * margins and offsets, then the rows are unpacked into 16-bit samples and given to
 * cRawDevelopment. ReadHeader and Load both enter through Parse, which clears the fields before
 * IIQParseDirectory fills them, so a size or offset left at 0 counts as absent. Offsets are kept
 * as the file states them, counted from origin, and DecodeRows adds origin back.
 * LoadEmbeddedPreview takes a separate path: it skips the directory and hands the file to
 * cPictTIFF.
 */
#include "iiq.h"

#include "bayerfilter.h"
#include "rawfamily.h"

#include "base/byteorder.h"
#include "base/fileiosubrange.h"
#include "pictures/scale.h"
#include "pictures/tiff/picttiff.h"

#include <math.h>
#include <string.h>

namespace {

const u8 kMarker[8] = {'I', 'I', 'I', 'I', 0x43, 0x77, 0x61, 0x52};
const u32 kZipSignature = 0x04034B50;
// Code lengths by zero count and the bit after it.
const u8 kLengths[10] = {8, 7, 6, 9, 11, 10, 5, 12, 14, 13};

enum : u32 {
    kTagWhiteBalance = 0x107,
    kTagWidth = 0x108,
    kTagHeight = 0x109,
    kTagLeft = 0x10A,
    kTagTop = 0x10B,
    kTagActiveWidth = 0x10C,
    kTagActiveHeight = 0x10D,
    kTagFormat = 0x10E,
    kTagRawData = 0x10F,
    kTagRowTable = 0x21C,
    kTagBlack = 0x21D,
    kTagRowBlackSplit = 0x222,
    kTagRowBlack = 0x223,
    kTagColumnBlackSplit = 0x224,
    kTagColumnBlack = 0x225,
};

// name must have four readable bytes; what follows them is not compared. The directory walk asks
// for the exact case, the preview accepts both.
bool ZipEntryName(const u8* name, bool anyCase)
{
    static const char kName[4] = {'0', '.', 'I', 'I'};
    for (i32 i = 0; i < 4; ++i) {
        u8 c = name[i];
        if (anyCase && c >= 'a' && c <= 'z')
            c = (u8)(c - 32);
        if (c != (u8)kName[i])
            return false;
    }
    return true;
}

// Whether bytes at position lie inside the stream (checked before any
// buffer is sized from them).
bool Inside(cFileIOTarget* s, u64 position, u64 bytes)
{
    const i64 size = s->GetSize();
    return size >= 0 && position <= (u64)size && bytes <= (u64)size - position && bytes <= 0xFFFFFFFFu;
}

// bytes at position, read whole.
bool ReadAt(cFileIOTarget* s, u64 position, void* out, u64 bytes)
{
    if (!Inside(s, position, bytes))
        return false;
    return s->Seek((i64)position) && (bytes == 0 || s->ReadExact(out, (u32)bytes));
}

} // namespace

// n may be 0 to 32. One new word is enough for that, as at most 31 old bits are left when it is
// loaded. With 3 bits left and n = 5, count becomes 35, the shift is 30 and the 5 topmost unread
// bits come out, leaving 30.
u32 IIQGetBits(sIIQBitReader* r, u32 n)
{
    if (n == 0)
        return 0;
    if (n > r->count) {
        u32 w = 0;
        if (r->next + 4 <= r->size)
            w = LoadLE32(r->data + r->next);
        r->next += 4;
        r->accumulator = r->accumulator << 32 | w;
        r->count += 32;
    }
    const u32 v = (u32)(r->accumulator >> (r->count - n)) & (u32)(((u64)1 << n) - 1);
    r->count -= n;
    return v;
}

cPictIIQ::cPictIIQ()
{
    ResetFields();
}

// Puts the parsed fields back to "not given": 0 for sizes, offsets and margins, 1.0 for the
// multipliers. Otherwise a second file could inherit entries from the first.
void cPictIIQ::ResetFields()
{
    rawFormat = blackLevel = 0;
    rowBlackSplit = rowBlackAt = columnBlackSplit = columnBlackAt = 0;
    area = RawActiveArea{0, 0, 0, 0};
    rowTableAt = rawAt = rawLength = 0;
    for (double& m : multipliers)
        m = 1.0;
    sensorWidth = sensorHeight = 0;
    origin = 0;
    ClearPixels();
}

// Does not clear the fields itself, so the caller runs ResetFields first, as Parse does.
bool IIQParseDirectory(cPictIIQ* p, cFileIOTarget* s, u32* outBase)
{
    if (outBase)
        *outBase = 0;
    u8 head[kIiqZipHeadBytes];
    if (!s->Seek(kIiqMarkerAt) || !s->ReadExact(head, 12))
        return p->Refuse(kIiqNotIiq, "no IIQ header");
    u32 base = 0, d;
    if (!memcmp(head, kMarker, 8)) {
        d = LoadLE32(head + 8);
    } else {
        // In the ZIP form the 30-byte local header is followed by a 9-byte entry name, which puts
        // the data at 39. The marker is then expected at 39 + 8 = 47 and the directory offset at
        // 55. Method 0 at offset 8 means stored, so the data can be read in place.
        if (!s->Seek(0) || !s->ReadExact(head, kIiqZipHeadBytes) || LoadLE32(head) != kZipSignature ||
            LoadLE16(head + 8) != 0 || !ZipEntryName(head + 30, false) || memcmp(head + 47, kMarker, 8))
            return p->Refuse(kIiqNotIiq, "no IIQ header");
        d = LoadLE32(head + 55);
        base = kIiqZipBase;
    }
    if (outBase)
        *outBase = base;
    // Offsets in the file count from the marker, not from the start of the file: from 8 in a plain
    // file, from 47 inside a ZIP.
    const u64 o = (u64)base + kIiqMarkerAt;
    p->origin = o;
    const i64 size = s->GetSize();
    u8 countBytes[4];
    if (!ReadAt(s, o + d, countBytes, 4))
        return p->Refuse(kIiqCut, "the directory lies outside the file");
    const u64 count = LoadLE32(countBytes);
    // An empty directory is no error here; Parse refuses afterwards because the sensor size is
    // still 0.
    if (count == 0)
        return true;
    const u64 first = o + d + 8;
    // Dividing the remaining bytes avoids multiplying an unchecked count and bounds the loop: 100
    // bytes left allow 6 entries of 16.
    if ((u64)size < first || count > ((u64)size - first) / kIiqEntryBytes)
        return p->Refuse(kIiqBadCount, "the directory holds more entries than the file");
    u64 wbAt = 0;
    bool haveWb = false;
    for (u64 i = 0; i < count; ++i) {
        u8 e[kIiqEntryBytes];
        if (!ReadAt(s, first + i * kIiqEntryBytes, e, kIiqEntryBytes))
            return p->Refuse(kIiqCut, "the directory ends early");
        const u32 tag = LoadLE32(e), length = LoadLE32(e + 8), v = LoadLE32(e + 12);
        switch (tag) {
        case kTagWhiteBalance:
            if (length >= 12) {
                wbAt = o + v;
                haveWb = true;
            }
            break;
        case kTagWidth:
            p->sensorWidth = v;
            break;
        case kTagHeight:
            p->sensorHeight = v;
            break;
        case kTagLeft:
            p->area.left = v;
            break;
        case kTagTop:
            p->area.top = v;
            break;
        case kTagActiveWidth:
            // The file gives the active width, but the decoder keeps the right margin, worked out
            // from the width and left margin read so far. Width 8000, left 20 and active width
            // 7900 give 8000 - 7900 - 20 = 80. The signed test skips values that would wrap the
            // subtraction.
            if ((i64)v < (i64)p->sensorWidth - (i64)p->area.left)
                p->area.right = p->sensorWidth - v - p->area.left;
            break;
        case kTagActiveHeight:
            if ((i64)v < (i64)p->sensorHeight - (i64)p->area.top)
                p->area.bottom = p->sensorHeight - v - p->area.top;
            break;
        case kTagFormat:
            p->rawFormat = v;
            break;
        case kTagRawData:
            p->rawAt = v;
            p->rawLength = length;
            break;
        case kTagRowTable:
            p->rowTableAt = v;
            break;
        case kTagBlack:
            p->blackLevel = v;
            break;
        case kTagRowBlackSplit:
            p->rowBlackSplit = v;
            break;
        case kTagRowBlack:
            p->rowBlackAt = v;
            break;
        case kTagColumnBlackSplit:
            p->columnBlackSplit = v;
            break;
        case kTagColumnBlack:
            p->columnBlackAt = v;
            break;
        default:
            break;
        }
    }
    u8 wb[12];
    if (haveWb && ReadAt(s, wbAt, wb, 12)) {
        float f[3];
        for (i32 k = 0; k < 3; ++k) {
            const u32 bits = LoadLE32(wb + 4 * k);
            memcpy(&f[k], &bits, 4);
        }
        // A zero or non-finite multiplier means no balance at all.
        bool usable = true;
        for (float v : f)
            usable = usable && isfinite(v) && v != 0.0f;
        if (usable) {
            p->multipliers[0] = f[0];
            p->multipliers[1] = f[1];
            p->multipliers[2] = f[2];
            p->multipliers[3] = f[1];
        }
    }
    return true;
}

bool cPictIIQ::Probe(cFileIOTarget* stream, PictHeaderInfo* info)
{
    return PictProbeByHeader<cPictIIQ>(stream, info);
}

bool cPictIIQ::Parse(cFileIOTarget* stream, u32* base)
{
    ResetFields();
    if (!stream)
        return Refuse(kIiqNoStream, "no stream");
    if (!IIQParseDirectory(this, stream, base))
        return false;
    if (!sensorWidth || !sensorHeight || !rawAt || !rawLength)
        return Refuse(kIiqNoSize, "the directory gives no sensor size or data");
    // Margins that do not fit inside the sensor would wrap the picture size.
    if ((u64)area.left + area.right >= sensorWidth || (u64)area.top + area.bottom >= sensorHeight)
        return Refuse(kIiqBadMargins, "the margins do not fit inside the sensor");
    return true;
}

bool cPictIIQ::ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info)
{
    ClearRefusal();
    u32 base = 0;
    if (!Parse(stream, &base))
        return false;
    if (info) {
        info->width = (i64)sensorWidth - area.left - area.right;
        info->height = (i64)sensorHeight - area.top - area.bottom;
        const i64 size = stream->GetSize();
        // The TIFF reader sees a window that begins at the IIQ data, so its offsets hold inside a
        // ZIP as well.
        cFileIOSubRange window(stream, base, size - base);
        // The probe may leave a refusal behind; putting back the earlier one keeps a file without
        // a preview from looking refused.
        sRefusal kept = ThreadRefusal();
        info->hasEmbeddedPreview = cPictTIFF::Probe(&window, 0) ? 1 : 0;
        ThreadRefusal() = kept;
    }
    return true;
}

// samples must already have room for sensorWidth * sensorHeight values. The regions are checked
// against the file before the first buffer is allocated; then the tables are loaded and the rows
// decoded one by one.
bool cPictIIQ::DecodeRows(cFileIOTarget* stream, _typebuf<u16>* samples)
{
    const u64 w = sensorWidth, h = sensorHeight;
    _typebuf<u32> rowTable;
    _typebuf<u8> bytes;
    if (!Inside(stream, origin + rowTableAt, 4 * h))
        return Refuse(kIiqCut, "the row table lies outside the file");
    if (rowBlackAt && !Inside(stream, origin + rowBlackAt, 4 * h))
        return Refuse(kIiqCut, "the row black table lies outside the file");
    if (columnBlackAt && !Inside(stream, origin + columnBlackAt, 4 * w))
        return Refuse(kIiqCut, "the column black table lies outside the file");
    if (!Inside(stream, origin + rawAt, rawLength))
        return Refuse(kIiqOutside, "the sensor data lies outside the file");
    if (!bytes.ResizeByteBuffer((i64)(4 * h)))
        return Refuse(kIiqNoMemory, "out of memory for the row table");
    if (!ReadAt(stream, origin + rowTableAt, bytes.data, 4 * h))
        return Refuse(kIiqCut, "the row table lies outside the file");
    if (!rowTable.ResizeByteBuffer((i64)h))
        return Refuse(kIiqNoMemory, "out of memory for the row table");
    for (u64 r = 0; r < h; ++r)
        rowTable.data[r] = LoadLE32(bytes.data + 4 * r);
    _typebuf<i16> rowBlack, columnBlack;
    if (rowBlackAt) {
        if (!bytes.ResizeByteBuffer((i64)(4 * h)) || !rowBlack.ResizeByteBuffer((i64)(2 * h)))
            return Refuse(kIiqNoMemory, "out of memory for the black table");
        if (!ReadAt(stream, origin + rowBlackAt, bytes.data, 4 * h))
            return Refuse(kIiqCut, "the row black table lies outside the file");
        // Two signed values per row: the first h are for columns before rowBlackSplit, the next h
        // for the other columns. The column table is laid out the same way, with w values for rows
        // before columnBlackSplit and w for the rest.
        for (u64 i = 0; i < 2 * h; ++i)
            rowBlack.data[i] = (i16)LoadLE16(bytes.data + 2 * i);
    }
    if (columnBlackAt) {
        if (!bytes.ResizeByteBuffer((i64)(4 * w)) || !columnBlack.ResizeByteBuffer((i64)(2 * w)))
            return Refuse(kIiqNoMemory, "out of memory for the black table");
        if (!ReadAt(stream, origin + columnBlackAt, bytes.data, 4 * w))
            return Refuse(kIiqCut, "the column black table lies outside the file");
        for (u64 i = 0; i < 2 * w; ++i)
            columnBlack.data[i] = (i16)LoadLE16(bytes.data + 2 * i);
    }
    // The raw data must lie in the file; bits past its end read as 0.
    if (!bytes.ResizeByteBuffer(rawLength))
        return Refuse(kIiqNoMemory, "out of memory for the sensor data");
    if (!ReadAt(stream, origin + rawAt, bytes.data, rawLength))
        return Refuse(kIiqOutside, "the sensor data lies outside the file");
    u16 expand[256];
    // A rounded square curve: 10 gives 100 / 3.969 + 0.5, cut to 25, and 255 gives 16383, the
    // 14-bit maximum.
    for (u32 i = 0; i < 256; ++i)
        expand[i] = (u16)(i64)((double)(i * i) / 3.969 + 0.5);
    // Coded columns come in groups of eight; the rest of the row is plain. A width of 100 has 96
    // coded columns and 4 plain ones.
    const u64 coded = w & ~(u64)7;
    cStreamGuardProgressTarget guard(stream);
    for (u64 r = 0; r < h; ++r) {
        if ((r & 63) == 0 && !guard.OnProgress((double)r / (double)h))
            return Refuse(kRawDevelopStopped, "the decode was stopped (the stream was closed)");
        sIIQBitReader bits = {bytes.data, rawLength, rowTable.data[r], 0, 0};
        // Even and odd columns keep separate predictions and code lengths, as neighbours in a
        // mosaic row have different colours. Both start afresh in each row.
        i64 pred[2] = {0, 0};
        u32 len[2] = {0, 0};
        const i64 rowL = rowBlack.data ? rowBlack.data[r] : 0;
        const i64 rowR = rowBlack.data ? rowBlack.data[h + r] : 0;
        const i16* colTable = columnBlack.data ? columnBlack.data + (r < columnBlackSplit ? 0 : w) : 0;
        u16* out = samples->data + r * w;
        for (u64 c = 0; c < w; ++c) {
            if (c >= coded) {
                len[0] = len[1] = kIiqPlainLength;
            } else if ((c & 7) == 0) {
                // A first bit of 1 keeps the length of the previous group. Otherwise zeros are
                // counted up to five, and one further bit picks from a pair: bits 0 0 1 1 give two
                // zeros and kLengths[3] = 9. The fifth zero ends the count without a closing 1.
                for (u32& l : len) {
                    if (IIQGetBits(&bits, 1))
                        continue;
                    u32 zeros = 1;
                    while (zeros < 5 && !IIQGetBits(&bits, 1))
                        ++zeros;
                    l = kLengths[2 * (zeros - 1) + IIQGetBits(&bits, 1)];
                }
            }
            const u32 k = (u32)(c & 1);
            i64 value;
            if (len[k] == kIiqPlainLength) {
                value = IIQGetBits(&bits, 16);
            } else {
                // A row whose first group asks to keep a length has none yet; a length of 0 would
                // also make the shift below invalid.
                if (len[k] == 0)
                    return Refuse(kIiqNoLength, "a coded column has no code length");
                // The bits hold a difference offset by half their range: length 8 covers -127 to
                // 128. With pred 1000 and bits 130 the value is 130 - 128 + 1000 + 1 = 1003.
                value = (i64)IIQGetBits(&bits, len[k]) - ((i64)1 << (len[k] - 1)) + pred[k] + 1;
            }
            // The prediction keeps the value as coded, before the expansion below changes it.
            pred[k] = value;
            if (value < 0 || value > 65535)
                return Refuse(kIiqBadValue, "a sensor value lies outside 0 to 65535");
            if (rawFormat == kIiqExpandedFormat && value <= 255)
                value = expand[value];
            // Times 4 spreads 14-bit values over 16 bits. The sum is signed and wide, so the black
            // corrections may take it below 0 or above 65535 until the clamp at the end.
            i64 sample = value * 4 - (i64)blackLevel;
            if (colTable)
                sample += colTable[c];
            sample += c < rowBlackSplit ? rowL : rowR;
            out[c] = (u16)(sample < 0 ? 0 : sample > 65535 ? 65535 : sample);
        }
    }
    return true;
}

bool cPictIIQ::Load(cFileIOTarget* stream)
{
    ClearRefusal();
    if (!Parse(stream, 0))
        return false;
    // The sides are bounded before their product is formed: two 32-bit
    // sides may give more than a signed 64-bit integer holds.
    if (sensorWidth > kPictMaxSide || sensorHeight > kPictMaxSide)
        return Refuse(kIiqTooLarge, "the sensor is too large");
    const i64 n = (i64)sensorWidth * sensorHeight;
    if (n > kPictMaxPixels)
        return Refuse(kIiqTooLarge, "the sensor is too large");
    // ReadHeader does not test the format, so a file can give its size and still be refused here.
    if (rawFormat < kIiqMinFormat)
        return Refuse(kIiqBadFormat, "the raw format is not supported");
    // A sample takes five bits of raw data or more (a coded one its code
    // length, a plain one 16): raw data in the file of fewer bits than
    // samples cannot hold this sensor, and no array is made for it.
    const i64 size = stream->GetSize();
    const u64 held = size > 0 && (u64)size < rawLength ? (u64)size : rawLength;
    if ((u64)n / 8 > held)
        return Refuse(kIiqShortData, "the sensor data is too short for the sensor");
    _typebuf<u16> samples;
    if (!samples.ResizeByteBuffer(n))
        return Refuse(kIiqNoMemory, "out of memory for the sensor data");
    if (!DecodeRows(stream, &samples))
        return false;
    cStdCFAFilter filter;
    sRawDevelopment d;
    RawDevelopmentDefaults(&d);
    d.sensor = &samples;
    d.width = sensorWidth;
    d.height = sensorHeight;
    d.filter = &filter;
    d.cfaRows = d.cfaColumns = 2;
    d.area = area;
    for (i32 i = 0; i < 4; ++i)
        d.multipliers[i] = multipliers[i];
    SetIs16(true);
    cRawDevelopment development;
    sRefusal why;
    if (development.Develop(this, &d, stream, &why))
        return true;
    return Refuse(why.code, why.Text());
}

// maxWidth and maxHeight are limits, null meaning the preview's own size. dst is given pixels only
// once a decode has succeeded.
bool cPictIIQ::LoadEmbeddedPreview(cFileIOTarget* stream, cPictBase* dst, i64* maxWidth, i64* maxHeight)
{
    ClearRefusal();
    ResetFields();
    if (!stream || !dst)
        return Refuse(kIiqNoStream, "no stream");
    u8 head[kIiqPreviewHeadBytes];
    if (!stream->Seek(0) || !stream->ReadExact(head, kIiqPreviewHeadBytes))
        return Refuse(kIiqCut, "the file is too short for a preview");
    // The marker is not asked for here: a stored entry with the right name is enough, and any
    // other file is probed as TIFF from its first byte.
    const u32 base = LoadLE32(head) == kZipSignature && ZipEntryName(head + 30, true) && LoadLE16(head + 8) == 0
                         ? (u32)kIiqZipBase
                         : 0u;
    const i64 size = stream->GetSize();
    cFileIOSubRange window(stream, base, size - base);
    PictHeaderInfo info = {};
    if (!cPictTIFF::Probe(&window, &info) || info.width <= 0 || info.height <= 0)
        return Refuse(kIiqNoPreview, "the file holds no TIFF preview");
    window.Seek(0);
    const i64 wantW = maxWidth ? *maxWidth : info.width, wantH = maxHeight ? *maxHeight : info.height;
    cPictTIFF tiff;
    if (wantW >= info.width && wantH >= info.height) {
        if (!tiff.Load(&window))
            return Refuse(kIiqNoPreview, "the TIFF preview does not decode");
        dst->MovePixelsFrom(&tiff);
        return true;
    }
    i64 fw = 0, fh = 0;
    if (!PictFitSize(info.width, info.height, wantW, wantH, &fw, &fh) || fw * fh > kPictMaxPixels)
        return Refuse(kIiqNoPreview, "the preview scales to nothing");
    cPictDummy dummy;
    if (!dummy.AllocPixels32Filled((i32)fw, (i32)fh, 0))
        return Refuse(kIiqNoMemory, "out of memory for the preview");
    // The TIFF reader scales into dummy while it loads, so t and dummy must outlive the load, and
    // dummy, not tiff, gives dst its pixels.
    PictScaleTarget t(&dummy);
    t.background = 0;
    t.zoom = 1.0;
    t.mode = kPictScaleFit;
    tiff.SetScaleTarget(&t);
    if (!tiff.Load(&window))
        return Refuse(kIiqNoPreview, "the TIFF preview does not decode");
    dst->MovePixelsFrom(&dummy);
    return true;
}
