/*
 * Decodes raw pictures that are TIFF files with a private tag of nested profile records, by
 * steering cPictTIFF through its hooks. Open clears old state and skips a ZIP header if there is
 * one; OnTag then collects rotation, row order, mosaic pattern and preview from the records.
 * BeginStrips and BeginTiles declare the picture a quarter as wide, DecodeStripsOrTiles passes
 * four samples on as one pixel, and EndStrips develops the mosaic from those pixels. The pattern
 * has to be known before the strips begin, and the preview is decoded only when
 * LoadEmbeddedPreview asks.
 */
#include "mos.h"

#include "quadpixels.h"
#include "rawfamily.h"

#include "base/bufwrapperio.h"
#include "base/byteorder.h"
#include "base/strutil.h"
#include "pictures/jpeg/rawlosslessjpeg.h"
#include "pictures/scale.h"

#include <string.h>

// The same gains are used for each picture; no record read here changes them.
const double kMosMultipliers[4] = {1.1, 1.0, 1.33, 1.0};

namespace {

// The patterns by (rotation / 90 + start index) mod 4, row 0 then row 1.
const u8 kPatterns[4][4] = {
    {kCfaRed, kCfaGreen, kCfaGreen, kCfaBlue},
    {kCfaGreen, kCfaRed, kCfaBlue, kCfaGreen},
    {kCfaBlue, kCfaGreen, kCfaGreen, kCfaRed},
    {kCfaGreen, kCfaBlue, kCfaRed, kCfaGreen},
};

// Whether the 40-byte name field holds name and its terminating zero.
bool NameIs(const u8* field, const char* name)
{
    // n counts the terminating zero, so a field with a longer name that starts alike does not
    // match, and the length test keeps memcmp inside the field.
    const size_t n = strlen(name) + 1;
    return n <= kMosRecordNameBytes && memcmp(field, name, n) == 0;
}

i64 IntProperty(cPictBase* pict, i32 id)
{
    const cPictPropInt* p = pict->GetIntProperty(id);
    // The cast through u32 keeps values of 2^31 and more positive; a missing property gives 0.
    return p ? (i64)(u32)p->value : 0;
}

} // namespace

cPictMOS::cPictMOS()
    : rowOrder(0), rotation(0), previewWanted(0), previewPresent(0), profileSeen(0), profileTagSeen(0), tilePass(0),
      windowed(0), outer(0)
{
    pattern.rows = pattern.columns = 0;
    Reset();
}

cPictMOS::~cPictMOS()
{
    pattern.cells.BufFree();
}

bool cPictMOS::Probe(cFileIOTarget* stream, PictHeaderInfo* info)
{
    // Only a file with a profile tag gives its reason; any other TIFF file
    // is simply not this format.
    return PictProbeByHeader<cPictMOS>(stream, info, [](const cPictMOS& p) {
        return p.profileTagSeen && p.cPictBase::GetRefusal().code != kPictNotThisFormat;
    });
}

// Leaves previewWanted alone: LoadEmbeddedPreview switches it on after Open and off again itself.
void cPictMOS::Reset()
{
    previewPresent = 0;
    profileSeen = 0;
    profileTagSeen = 0;
    preview.ClearPixels();
    pattern.cells.BufFree();
    pattern.rows = pattern.columns = 0;
    rowOrder = 0;
    rotation = 0;
    tilePass = 0;
    cPictTIFF::Reset();
}

// o must hold the file's opening bytes. 0 means that the TIFF data is looked for at the beginning
// of the file; it is also the answer for a ZIP entry that is compressed (method not 0) or has
// another name.
u32 cPictMOS::TiffStart(const u8* o)
{
    static const char kName[4] = {'0', '.', 'M', 'O'};
    if (LoadLE32(o) != kMosZipSignature || LoadLE16(o + 8) != 0)
        return 0;
    for (u32 i = 0; i < 4; ++i) {
        u8 c = o[kMosZipNameAt + i];
        if (c >= 'a' && c <= 'z')
            c = (u8)(c - 32);
        if (c != (u8)kName[i])
            return 0;
    }
    return kMosZipDataAt;
}

bool cPictMOS::Open(cFileIOTarget* s)
{
    ClearRefusal();
    Reset();
    outer = s;
    windowed = 0;
    u8 opening[kMosOpeningBytes];
    if (!s)
        return Refuse(kTiffRefNoStream, "no stream to read");
    if (!s->Seek(0) || !s->ReadExact(opening, kMosOpeningBytes))
        return Refuse(kMosRefNotMos, "the file is shorter than a MOS file's opening");
    const u32 start = TiffStart(opening);
    if (start) {
        if (!window.Attach(s, start, -1))
            return Refuse(kMosRefNotMos, "the ZIP entry holds no TIFF file");
        windowed = 1;
    }
    Window()->Seek(0);
    return true;
}

// ---- tags and records ----

bool cPictMOS::OnTag(u32 tag, u32 type, const u8* data, i32 size)
{
    if (tag != kMosTagProfile)
        return cPictTIFF::OnTag(tag, type, data, size);
    // Set before the records are parsed, so that a damaged profile keeps its own reason in
    // ReadHeader instead of being called another format.
    profileTagSeen = 1;
    if (ParseProfileRecords(data, size))
        return true;
    return RefuseTag(GetRefusal().Text());
}

bool cPictMOS::ChoosePattern(const u8* m)
{
    // The first '1' among m[2], m[4] and m[6] picks the start index, and each quarter turn moves
    // one pattern on: m[4] with a rotation of 90 gives (1 + 3) % 4 = 0, the pattern that begins
    // with red. The rotation counts as read so far, so its record has to come before this one.
    const u32 start = m[2] == '1' ? 1 : m[4] == '1' ? 3 : m[6] == '1' ? 2 : 0;
    const u32 i = (rotation / 90 + start) % 4;
    if (!CfaPatternSet(&pattern, 2, 2, kPatterns[i]))
        return Refuse(kMosRefNoMemory, "out of memory for the mosaic pattern");
    return true;
}

// Walks records that lie end to end, calling itself for the two kinds that contain records. Data
// too short for one header is no error. At the top of each pass a whole header is left, which the
// size test before the loop and the one at its end see to.
bool cPictMOS::ParseProfileRecords(const u8* p, i64 size, u32 level)
{
    if (!p || size < (i64)kMosRecordHeader)
        return true;
    if (level >= kMosMaxRecordDepth)
        return Refuse(kMosRefTooDeep, "the profile records nest deeper than 16 levels");
    const bool be = bigEndian != 0;
    for (i64 at = 0;;) {
        const u8* r = p + at;
        if (Load32(r, be) != kMosPktsMagic)
            return Refuse(kMosRefMagic, "a profile record does not begin with PKTS");
        const u64 s = Load32(r + kMosRecordSizeAt, be);
        if (s > (u64)(size - at - kMosRecordHeader))
            return Refuse(kMosRefRecordSize, "a profile record is longer than the data around it");
        const u8* name = r + kMosRecordNameAt;
        const u8* d = r + kMosRecordHeader;
        i64 next = at + kMosRecordHeader + (i64)s;
        if (NameIs(name, "CaptProf_raw_data_rotation")) {
            _typebuf<char> text;
            if (!text.ResizeByteBuffer((i64)s + 1))
                return Refuse(kMosRefNoMemory, "out of memory for a profile record");
            memcpy(text.data, d, (size_t)s);
            const i64 v = ParseInt64(text.data);
            // Angles that are not whole quarter turns count as 0: 180 stays, 45 does not.
            rotation = v % 90 == 0 ? (u32)v : 0;
        } else if (NameIs(name, "Rows_data")) {
            if (s < 4)
                return Refuse(kMosRefRowsData, "the Rows_data record is shorter than 4 bytes");
            rowOrder = Load32(d, be);
        } else if (NameIs(name, "JPEG_preview_data")) {
            // A plain header read or load only notes that a preview exists; the JPEG is decoded
            // just for the caller that wants it.
            if (!previewWanted) {
                previewPresent = s > 0 ? 1 : 0;
            } else {
                cBufWrapperIO io(d, (i64)s, false);
                bool ok = false;
                // A preview that fails, by result or by exception, does not fail the records: the
                // sensor data may still decode.
                try {
                    ok = s > 0 && preview.Load(&io);
                } catch (const cException&) {
                    ok = false;
                }
                if (!ok)
                    preview.ClearPixels();
                previewPresent = ok ? 1 : 0;
            }
        } else if (NameIs(name, "camera_profile") || NameIs(name, "CamProf_capture_profile")) {
            // Of the two containers only the capture profile counts as proof of the format for
            // ReadHeader.
            if (NameIs(name, "CamProf_capture_profile"))
                profileSeen = 1;
            if (!ParseProfileRecords(d, (i64)s, level + 1))
                return false;
        } else if (NameIs(name, "CaptProf_mosaic_pattern")) {
            if (s != kMosMosaicBytes)
                return Refuse(kMosRefMosaicSize, "the mosaic pattern record is not 8 bytes long");
            if (!ChoosePattern(d))
                return false;
            next = at + kMosRecordHeader + kMosMosaicBytes;
        }
        // A rest shorter than a header is ignored. next lies at least a header beyond at, so the
        // walk must end.
        if (next >= size || size - next < (i64)kMosRecordHeader)
            return true;
        at = next;
    }
}

// ---- operations ----

bool cPictMOS::ReadHeader(cFileIOTarget* s, PictHeaderInfo* info)
{
    if (!Open(s))
        return false;
    // Without a profile tag the reason's text is kept but its code becomes kMosRefNotMos.
    if (!cPictTIFF::ReadHeader(Window(), info))
        return profileTagSeen ? false : Refuse(kMosRefNotMos, GetRefusal().Text());
    if (!profileSeen)
        return Refuse(kMosRefNotMos, "the TIFF file has no capture profile");
    if (info) {
        info->width = IntProperty(this, kPictPropIdImageWidth);
        info->height = IntProperty(this, kPictPropIdImageLength);
        info->hasEmbeddedPreview = previewPresent;
    }
    return true;
}

bool cPictMOS::Load(cFileIOTarget* s)
{
    EndScaledOutput();
    if (!Open(s))
        return false;
    // profileSeen is not asked for here; BeginStrips refuses when no mosaic pattern was read.
    return cPictTIFF::Load(Window());
}

bool cPictMOS::ReadHeaderPage(cFileIOTarget* s, i32 page, u32* outWidth, u32* outHeight)
{
    return cPictBase::ReadHeaderPage(s, page, outWidth, outHeight);
}

bool cPictMOS::LoadPage(cFileIOTarget* s, i32 page)
{
    return cPictBase::LoadPage(s, page);
}

bool cPictMOS::LoadThumbnail(cFileIOTarget* s, cPictBase* dst, i64 maxWidth, i64 maxHeight, i32, bool, u32)
{
    return LoadEmbeddedPreview(s, dst, &maxWidth, &maxHeight);
}

bool cPictMOS::LoadEmbeddedPreview(cFileIOTarget* s, cPictBase* dst, i64* outWidth, i64* outHeight)
{
    if (!dst || dst == this)
        return Refuse(kMosRefNoPreview, "no picture to hold the preview");
    if (!Open(s))
        return false;
    // The preview is decoded as a side effect of reading the tags, so the flag is up just for this
    // header read.
    previewWanted = 1;
    const bool header = cPictTIFF::ReadHeader(Window(), 0);
    previewWanted = 0;
    if (!header)
        return false;
    const i64 w = preview.GetWidth(), h = preview.GetHeight();
    if (!previewPresent || w < 1 || h < 1 || !preview.GetPixels32Ptr())
        return Refuse(kMosRefNoPreview, "the file has no JPEG preview that decodes");
    const i64 mw = outWidth ? *outWidth : w, mh = outHeight ? *outHeight : h;
    if (mw >= w && mh >= h) {
        dst->MovePixelsFrom(&preview);
        return true;
    }
    if (!FitPictInto(&preview, dst, mw, mh, 0))
        return Refuse(kMosRefNoPreview, "the preview scales to nothing");
    return true;
}

// ---- strips and tiles ----

// A sample takes a bit of the strips' or tiles' data or more (a lossless
// JPEG code at least one, a plain sample 16). Pieces that the file holds
// in fewer bits than the sensor has samples cannot fill it: the
// development would demosaic a sensor of empty rows, thousands of times
// larger than the file. Nothing is decoded for them.
bool cPictMOS::PiecesHoldSensor(const _typebuf<u64>& offsets, const _typebuf<u64>& counts)
{
    // Without a stream or a known size the test is skipped.
    const i64 own = ioStream ? ioStream->GetSize() : -1;
    if (own > 0 && !RawPiecesHoldSamples((u64)GetWidth() * (u64)GetHeight(), 8, (u64)own, offsets.data, offsets.count,
                                         counts.data, counts.count))
        return Refuse(kMosRefShortData, "the sensor data is too short for the sensor");
    return true;
}

// Four samples of a row travel as one pixel: the picture is a quarter as
// wide while the rows arrive top-down.
bool cPictMOS::BeginStrips(bool, u32, u32)
{
    if (samplesPerPixel != 1 || pattern.cells.count != 4)
        return Refuse(kMosRefNoPattern, "the image is not one sample a pixel with a mosaic pattern");
    if (GetWidth() / 4 < 1)
        return Refuse(kMosRefNarrow, "the image is narrower than 4 samples");
    // Has to run before SetSize: the test needs the full sample count.
    if (!PiecesHoldSensor(IsTiled() ? tileOffsets : stripOffsets, IsTiled() ? tileByteCounts : stripByteCounts))
        return false;
    orientationFlag = 0;
    planarConfig = kTiffPlanarContiguous;
    // A width of 8002 becomes 2000 pixels; the last 2 samples of a row are dropped.
    SetSize(GetWidth() / 4, GetHeight());
    tilePass = 0;
    return true;
}

bool cPictMOS::BeginTiles()
{
    if (!BeginStrips(false, 0, 0))
        return false;
    if (tileWidth / 4 < 1)
        return Refuse(kMosRefNarrow, "a tile is narrower than 4 samples");
    tileWidth /= 4;
    // BeginStrips has cleared tilePass, so it is raised after that call.
    tilePass = 1;
    return true;
}

bool cPictMOS::DecodeStripsOrTiles(_typebuf<u8>* input, sTiffStripData* sd)
{
    if (compression == kTiffCompressionJpeg || compression == kTiffCompressionLeafLjpeg) {
        // The strip's rows keep the length of the image's width (a width
        // that is not a multiple of 4 loses only its last samples); a
        // tile is as wide as its tile width says.
        const u32 w = tilePass ? tileWidth * 4 : (u32)IntProperty(this, kPictPropIdImageWidth);
        const u32 h = tilePass ? tileLength : sd->rows;
        cRAWLosslessJpeg lj;
        lj.SetSlices(w, h, rowOrder & 1);
        lj.SetSelectorsAsIndexes(true);
        cBufWrapperIO io(input->data, input->count, false);
        if (!lj.Load(&io)) {
            const sRefusal& r = lj.GetRefusal();
            return Refuse(kMosRefLjpeg, r.Refused() ? r.Text() : "lossless JPEG sensor data does not decode");
        }
        input->BufFree();
        if (!lj.TakeBuffer(&sd->data))
            return Refuse(kMosRefLjpeg, "lossless JPEG sensor data holds no samples");
        sd->bitsPerSample = 16;
        sd->rowBytes = w * 2;
        sd->sampleFormat = kTiffSampleUnsigned;
        sd->bigEndian = 0;
    } else {
        // The reader sized a strip's rows by the image's width and a
        // tile's by the quartered tile width: the codec makes whole rows.
        if (tilePass)
            sd->rowBytes *= 4;
        if (!cPictTIFF::DecodeStripsOrTiles(input, sd))
            return false;
    }
    // Only the labels change: the same row bytes now read as four-channel pixels, four
    // neighbouring samples in each. This comes after the codec, which still worked with one sample
    // a pixel.
    sd->samplesPerPixel = 4;
    sd->photometric = kTiffPhotometricBgra;
    return true;
}

bool cPictMOS::EndStrips()
{
    if (pattern.cells.count != 4)
        return Refuse(kMosRefNoPattern, "the file has no mosaic pattern");
    sRefusal why;
    // Gets outer, the stream the caller gave, and not the window into a ZIP entry.
    if (!DevelopQuadPixels(this, pattern, kMosMultipliers, outer, &why))
        return Refuse(why.code, why.Text());
    return true;
}
