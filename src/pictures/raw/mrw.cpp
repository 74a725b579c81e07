/*
 * Parses a Minolta raw file and develops its sensor samples. ParseBlocks resets the fields and
 * walks the tagged blocks for the size, the white balance and the TIFF block, whose tags come back
 * through OnTag with the preview's place and the model. ReadHeader, Load and LoadEmbeddedPreview
 * all begin with that walk, so none of them depends on an earlier call. Load then reads the
 * samples from dataOffset, turns the white balance into multipliers and hands both to the
 * development.
 */
#include "mrw.h"

#include "fittedpreview.h"
#include "rawfamily.h"

#include "base/byteorder.h"
#include "base/fileiosubrange.h"

#include <string.h>

namespace {

const u8 kTagMRM[4] = {0, 'M', 'R', 'M'};
const u8 kTagMRI[4] = {0, 'M', 'R', 'I'};
const u8 kTagPRD[4] = {0, 'P', 'R', 'D'};
const u8 kTagWBG[4] = {0, 'W', 'B', 'G'};
const u8 kTagTTW[4] = {0, 'T', 'T', 'W'};

// Cells run row by row: red, green / green, blue. Load pairs cell k with white-balance level k, so
// this order also decides which level a colour gets.
const u8 kCellsStandard[4] = {kCfaRed, kCfaGreen, kCfaGreen, kCfaBlue};
const u8 kCellsA200[4] = {kCfaGreen, kCfaBlue, kCfaRed, kCfaGreen};
// The model whose sensor starts with green, blue / red, green; the NUL
// belongs to the match.
const char kModelA200[12] = "DiMAGE A200";

// Samples are read through a buffer of whole packed pairs and words.
const u32 kMrwChunk = 3 * 16384;

} // namespace

cPictMRW::cPictMRW()
{
    ResetFields();
}

cPictMRW::~cPictMRW() {}

bool cPictMRW::Probe(cFileIOTarget* stream, PictHeaderInfo* info)
{
    return PictProbeByHeader<cPictMRW>(stream, info);
}

// Puts back what a file may leave out: without a white-balance block the four levels stay 1.0, and
// without the A200 model tag the standard pattern stays. A failed pattern shows only in its cell
// count, which ParseBlocks checks.
void cPictMRW::ResetFields()
{
    for (double& v : whiteBalance)
        v = 1.0;
    for (double& v : multipliers)
        v = 1.0;
    width = height = 0;
    previewOffset = previewLength = 0;
    dataOffset = 0;
    tiffStart = 0;
    sensorBigEndian = true;
    area = RawActiveArea{0, 0, 0, 0};
    CfaPatternSet(&pattern, 2, 2, kCellsStandard);
}

bool cPictMRW::ParseBlocks(cFileIOTarget* src)
{
    ResetFields();
    if (!src)
        return cPictBase::Refuse(kMrwNoStream, "no stream");
    if (pattern.cells.count != 4)
        return cPictBase::Refuse(kMrwNoMemory, "out of memory");
    const i64 size = src->GetSize();
    u8 head[kMrwBlockHeader];
    if (!src->ReadExact(head, kMrwBlockHeader))
        return cPictBase::Refuse(kMrwNotMrw, "no MRW header");
    bool big;
    if (!memcmp(head, kTagMRM, 4))
        big = true;
    else if (!memcmp(head, kTagMRI, 4))
        big = false;
    else
        return cPictBase::Refuse(kMrwNotMrw, "no MRW header");
    // Without a TIFF structure the sensor words follow the file's order.
    sensorBigEndian = big;
    // The stored number counts from the end of the 8-byte header: 1000 stored puts the samples at
    // byte 1008.
    dataOffset = (u64)Load32(head + 4, big) + kMrwBlockHeader;
    u64 pos = kMrwBlockHeader;
    while (pos + kMrwBlockHeader < dataOffset) {
        u8 block[kMrwBlockHeader];
        if (!src->Seek((i64)pos) || !src->ReadExact(block, kMrwBlockHeader))
            return cPictBase::Refuse(kMrwCut, "the file ends inside the block chain");
        const u64 length = Load32(block + 4, big);
        const u64 next = pos + kMrwBlockHeader + length;
        if (next > dataOffset)
            return cPictBase::Refuse(kMrwBlockTooLong, "a block runs past the sensor data offset");
        if (!memcmp(block, kTagPRD, 4) && length >= kMrwPrdBytes) {
            u8 prd[kMrwPrdBytes];
            if (!src->ReadExact(prd, kMrwPrdBytes))
                return cPictBase::Refuse(kMrwCut, "the file ends inside the sensor block");
            height = Load16(prd + 8, big);
            width = Load16(prd + 10, big);
        } else if (!memcmp(block, kTagWBG, 4) && length >= kMrwWbgBytes) {
            u8 wbg[kMrwWbgBytes];
            if (!src->ReadExact(wbg, kMrwWbgBytes))
                return cPictBase::Refuse(kMrwCut, "the file ends inside the white-balance block");
            for (i32 k = 0; k < 4; ++k)
                whiteBalance[k] = Load16(wbg + 4 + 2 * k, big);
        } else if (!memcmp(block, kTagTTW, 4)) {
            const u64 start = pos + kMrwBlockHeader;
            if (size < 0 || next > (u64)size)
                return cPictBase::Refuse(kMrwCut, "the file ends inside the TIFF block");
            // Offsets inside the TIFF block count from the block's own start, so it is parsed
            // through a window that begins there. The parse may leave the source elsewhere; the
            // loop seeks to pos for each block.
            cFileIOSubRange window(src, (i64)start, (i64)length);
            tiffStart = start;
            const bool parsed = ParseHeader(&window, length);
            // The window is a local, so the TIFF base must not keep its address past this point,
            // on failure as on success.
            cTiffGeneric::stream = 0;
            if (!parsed)
                return cPictBase::Refuse(kMrwBadTiff, "the TIFF structure of the file does not parse");
            sensorBigEndian = IsBigEndian();
        }
        pos = next;
    }
    return true;
}

bool cPictMRW::OnTag(u32 tag, u32 type, const u8* data, i32 size)
{
    const sTiffTagValue v = {tag, type, data, size};
    switch (tag) {
    case 0x201:
        return GetLong(v, &previewOffset);
    case 0x202:
        return GetLong(v, &previewLength);
    case 0x110:
        // The size is tested first, so a short value is not read past its end.
        if (data && size >= 12 && !memcmp(data, kModelA200, 12) && !CfaPatternSet(&pattern, 2, 2, kCellsA200))
            return RefuseTag("out of memory");
        return true;
    default:
        return true;
    }
}

bool cPictMRW::ReadHeader(cFileIOTarget* src, PictHeaderInfo* info)
{
    ClearRefusal();
    if (!ParseBlocks(src))
        return false;
    if (info) {
        info->width = width;
        info->height = height;
        info->hasEmbeddedPreview = previewOffset != 0;
    }
    return true;
}

// Tells the two sample layouts apart by the bytes left after dataOffset: six samples need 12 bytes
// as words and 9 as packed pairs. The test for words comes first, since enough bytes for words are
// also enough for pairs.
bool cPictMRW::ReadSensor(cFileIOTarget* src, _typebuf<u16>* samples, i64 n)
{
    const i64 available = src->GetSize() - (i64)dataOffset;
    if (!src->Seek((i64)dataOffset))
        return cPictBase::Refuse(kMrwShortData, "the sensor data is missing");
    u8 chunk[kMrwChunk];
    u16* out = samples->data;
    if (available >= 2 * n) {
        for (i64 done = 0; done < n;) {
            const i64 take = n - done < kMrwChunk / 2 ? n - done : kMrwChunk / 2;
            if (!src->ReadExact(chunk, (u32)(2 * take)))
                return cPictBase::Refuse(kMrwShortData, "the sensor data ends early");
            for (i64 i = 0; i < take; ++i)
                out[done + i] = Load16(chunk + 2 * i, sensorBigEndian);
            done += take;
        }
        return true;
    }
    const i64 m = 3 * n / 2;
    if (m == 0 || available < m)
        return cPictBase::Refuse(kMrwShortData, "too little sensor data for the picture size");
    // An odd count leaves the last sample without data: it stays 0.
    const i64 pairs = n / 2;
    // Five samples ask for 7 bytes above but make two pairs here, so 6 bytes are read.
    for (i64 done = 0; done < pairs;) {
        const i64 take = pairs - done < kMrwChunk / 3 ? pairs - done : kMrwChunk / 3;
        if (!src->ReadExact(chunk, (u32)(3 * take)))
            return cPictBase::Refuse(kMrwShortData, "the sensor data ends early");
        for (i64 i = 0; i < take; ++i) {
            // Hex bytes AB CD EF give ABC and DEF in big-endian order, DAB and EFC in
            // little-endian order. The middle byte is shared, and the byte order decides which
            // sample gets its low half.
            const u32 b0 = chunk[3 * i], b1 = chunk[3 * i + 1], b2 = chunk[3 * i + 2];
            u16* s = out + 2 * (done + i);
            if (sensorBigEndian) {
                s[0] = (u16)(b0 << 4 | b1 >> 4);
                s[1] = (u16)((b1 & 15) << 8 | b2);
            } else {
                s[0] = (u16)((b1 & 15) << 8 | b0);
                s[1] = (u16)(b2 << 4 | b1 >> 4);
            }
        }
        done += take;
    }
    return true;
}

bool cPictMRW::Load(cFileIOTarget* src)
{
    ClearRefusal();
    ClearPixels();
    if (!ParseBlocks(src))
        return false;
    const i64 n = (i64)width * height;
    if (n == 0)
        return cPictBase::Refuse(kMrwNoSize, "the sensor has no size");
    if (n > kPictMaxPixels)
        return cPictBase::Refuse(kMrwTooLarge, "the sensor is too large");
    // The samples are 16-bit words or packed 12-bit pairs: a file without
    // the bytes of either is refused before the array for them is made.
    const i64 available = src->GetSize() - (i64)dataOffset;
    if (available < 2 * n && (3 * n / 2 == 0 || available < 3 * n / 2))
        return cPictBase::Refuse(kMrwShortData, "too little sensor data for the picture size");
    _typebuf<u16> samples;
    if (!samples.ResizeByteBuffer(n))
        return cPictBase::Refuse(kMrwNoMemory, "out of memory for the sensor data");
    if (!ReadSensor(src, &samples, n))
        return false;

    // Each colour takes the white-balance level of its last cell.
    double level[4] = {1.0, 1.0, 1.0, 1.0};
    for (i32 k = 0; k < 4; ++k) {
        const u8 c = pattern.cells.data[k];
        if (c > 3)
            return cPictBase::Refuse(kMrwBadColour, "the colour filter names an unknown colour");
        // With the A200 pattern green is set from level 0 and then from level 3, which stays.
        level[c] = whiteBalance[k];
    }
    double r = level[kCfaRed], g = level[kCfaGreen], b = level[kCfaBlue];
    double smallest = r < g ? r : g;
    smallest = b < smallest ? b : smallest;
    // A zero level would end up as the divisor below, so the picture is developed with equal
    // levels instead.
    if (!(smallest > 0)) {
        r = g = b = 1.0;
        smallest = 1.0;
    }
    // Scales so that the colour with the smallest level maps 4095 to 65536 and the others land at
    // or above that. Levels 512, 256 and 384 for red, green and blue give s of about 0.0625 and
    // multipliers of about 32, 16 and 24.
    const double s = 65536.0 / kMrwWhite / smallest;
    multipliers[0] = r * s;
    multipliers[1] = g * s;
    multipliers[2] = b * s;
    multipliers[3] = g * s;

    cBayerFilter* filter = CreateBayerFilter(pattern);
    sRawDevelopment d;
    RawDevelopmentDefaults(&d);
    d.sensor = &samples;
    d.width = width;
    d.height = height;
    d.filter = filter;
    d.cfaRows = pattern.rows;
    d.cfaColumns = pattern.columns;
    d.area = area;
    d.white = kMrwWhite;
    for (i32 i = 0; i < 4; ++i)
        d.multipliers[i] = multipliers[i];
    SetIs16(true);
    cRawDevelopment development;
    sRefusal why;
    const bool ok = development.Develop(this, &d, src, &why);
    // The filter is owned here and is freed whether or not the development succeeded.
    delete filter;
    return ok || cPictBase::Refuse(why.code, why.Text());
}

bool cPictMRW::LoadEmbeddedPreview(cFileIOTarget* src, cPictBase* dst, i64* maxWidth, i64* maxHeight)
{
    ClearRefusal();
    if (!ParseBlocks(src))
        return false;
    if (!previewOffset)
        return cPictBase::Refuse(kMrwNoPreview, "the file has no preview");
    // The preview offset counts from the TIFF block's data, not from the file's start: data at 56
    // and an offset of 1000 read from 1056. A stored length of 0 takes the rest of the file.
    const i64 pos = (i64)(tiffStart + previewOffset);
    const i64 total = src->GetSize();
    const i64 length = previewLength ? (i64)previewLength : total - pos;
    if (LoadFittedJpegPreview(src, pos, length, 0, dst, maxWidth, maxHeight))
        return true;
    const sRefusal& why = ThreadRefusal();
    return cPictBase::Refuse(why.code ? why.code : kMrwNoPreview,
                             why.code ? why.Text() : "the preview does not decode");
}
