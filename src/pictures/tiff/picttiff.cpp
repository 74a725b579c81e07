#include "picttiff.h"

#include "faxdecoder.h"
#include "tiffcodecs.h"

#include "base/bufwrapperio.h"
#include "base/byteorder.h"
#include "pictures/jpeg/pictjpeg.h"
#include "pictures/probe.h"
#include "pictures/scale.h"

#include <string.h>

cPictTIFF::cPictTIFF()
    : orientationFlag(1), photometric(0), rowsPerStrip(0), tileWidth(0), tileLength(0), bitsPerSample(1),
      samplesPerPixel(1), planarConfig(0), scaledOutput(0), t4Options(0), faxResync(1), subfileType(0), predictor(0),
      fillOrder(1), sampleFormat(0), nextIfd(0), pageIndex(0), ioStream(0), fileBigEndian(0), fileBigTiff(0),
      compression(kTiffCompressionNone), writeColumn(0), writeWidth(0), writeHeight(0), visited(kAvlBudgetU64),
      resources(kAvlBudgetInt)
{
}

cPictTIFF::~cPictTIFF()
{
    ImageResourceMapClear();
    visited.Clear();
}

bool cPictTIFF::Probe(cFileIOTarget* stream, PictHeaderInfo* info)
{
    cPictTIFF probe;
    return probe.ReadHeader(stream, info);
}

// ---- the state of one IFD ----

void cPictTIFF::Reset()
{
    photometric = 0;
    rowsPerStrip = 0;
    // TIFF's defaults: one sample of one bit.
    bitsPerSample = 1;
    samplesPerPixel = 1;
    planarConfig = 0;
    tileWidth = tileLength = 0;
    subfileType = 0;
    predictor = 0;
    sampleFormat = 0;
    t4Options = 0;
    nextIfd = 0;
    fillOrder = 1;
    faxResync = 1;
    orientationFlag = 1;
    SetOption(0);
    stripOffsets.BufFree();
    stripByteCounts.BufFree();
    tileOffsets.BufFree();
    tileByteCounts.BufFree();
    bitsPerSampleList.BufFree();
    colourMap.BufFree();
    whitePoint.BufFree();
    primaries.BufFree();
    transferFunction.BufFree();
    transferRange.BufFree();
    referenceBlackWhite.BufFree();
    jpegTables.BufFree();
}

bool cPictTIFF::Validate()
{
    if (planarConfig > kTiffPlanarSeparate && planarConfig != kTiffPlanarLinearRaw)
        return Refuse(kTiffRefPlanar, "the planar configuration is neither 1, 2 nor 32768");
    if (bitsPerSample < 1 || bitsPerSample > kTiffMaxBits)
        return Refuse(kTiffRefBits, "bits per sample are not 1 to 64");
    if (samplesPerPixel < 1 || samplesPerPixel > kTiffMaxSamples)
        return Refuse(kTiffRefSamples, "samples per pixel are not 1 to 5");
    if (stripOffsets.count) {
        if (stripByteCounts.count != stripOffsets.count && (stripByteCounts.count || stripOffsets.count != 1))
            return Refuse(kTiffRefStripCounts, "the strip byte counts do not match the strip offsets");
    } else {
        if (!tileOffsets.count)
            return Refuse(kTiffRefNoStrips, "the page has neither strips nor tiles");
        if (!tileByteCounts.count && tileOffsets.count != 1)
            return Refuse(kTiffRefStripCounts, "the tiles have no byte counts");
    }
    if (!GetIntProperty(kPictPropIdImageWidth) || !GetIntProperty(kPictPropIdImageLength))
        return Refuse(kTiffRefNoSize, "the page has no image width or length");
    return true;
}

bool cPictTIFF::OffsetArray(const sTiffTagValue& v, _typebuf<u64>* out, const char* why)
{
    if (v.type == kTiffIfd) {
        const sTiffTagValue asLong = {v.tag, kTiffLong, v.data, v.size};
        return GetLong8Array(asLong, out) || RefuseTag(why);
    }
    return GetLong8Array(v, out) || RefuseTag(why);
}

bool cPictTIFF::OnTag(u32 tag, u32 type, const u8* data, i32 size)
{
    const sTiffTagValue v = {tag, type, data, size};
    u32 value = 0;
    bool ok = true;
    switch (tag) {
    case kTiffNextIfdTag:
        if (!GetLong(v, &value))
            return RefuseTag("the next-IFD offset is not a LONG");
        // The walker hands on the low 32 bits; a BigTIFF offset is whole
        // beside them.
        nextIfd = (u32)NextIFDOffset64() == value ? NextIFDOffset64() : value;
        return true;
    case kTiffTagNewSubfileType:
        subfileType = 0;
        ok = GetLong(v, &subfileType) || RefuseTag("NewSubfileType is not a LONG");
        break;
    case kTiffTagSubfileType:
        if (!GetLong(v, &value))
            return RefuseTag("SubfileType is not a SHORT or LONG");
        subfileType = value == 2 ? subfileType | 1 : value == 3 ? subfileType | 2 : 0;
        break;
    case kTiffTagBitsPerSample:
        if (size == 2) {
            ok = GetShort(v, &bitsPerSample) || RefuseTag("BitsPerSample is not a SHORT");
        } else {
            if (!GetShortArray(v, &bitsPerSampleList) || bitsPerSampleList.count == 0)
                return RefuseTag("BitsPerSample holds no SHORT values");
            bitsPerSample = bitsPerSampleList.data[0];
        }
        break;
    case kTiffTagPhotometric:
        ok = GetShort(v, &photometric) || RefuseTag("PhotometricInterpretation is not a SHORT");
        break;
    case kTiffTagFillOrder:
        ok = GetShort(v, &fillOrder) || RefuseTag("FillOrder is not a SHORT");
        break;
    case kTiffTagStripOffsets:
        ok = OffsetArray(v, &stripOffsets, "StripOffsets are not SHORT, LONG or LONG8 values");
        break;
    case kTiffTagSamplesPerPixel:
        ok = GetLong(v, &samplesPerPixel) || RefuseTag("SamplesPerPixel is not a SHORT or LONG");
        break;
    case kTiffTagRowsPerStrip:
        ok = GetLong(v, &rowsPerStrip) || RefuseTag("RowsPerStrip is not a SHORT or LONG");
        break;
    case kTiffTagStripByteCounts:
        ok = OffsetArray(v, &stripByteCounts, "StripByteCounts are not SHORT, LONG or LONG8 values");
        break;
    case kTiffTagPlanarConfig:
        ok = GetShort(v, &planarConfig) || RefuseTag("PlanarConfiguration is not a SHORT");
        break;
    case kTiffTagT4Options:
        ok = GetLong(v, &t4Options) || RefuseTag("T4Options is not a LONG");
        break;
    case kTiffTagTransferFunction:
        ok = GetShortArray(v, &transferFunction) || RefuseTag("TransferFunction is not SHORT values");
        break;
    case kTiffTagPredictor:
        ok = GetShort(v, &predictor) || RefuseTag("Predictor is not a SHORT");
        break;
    case kTiffTagWhitePoint:
        ok = GetRationalArray(v, &whitePoint) || RefuseTag("WhitePoint is not RATIONAL values");
        break;
    case kTiffTagPrimaries:
        ok = GetRationalArray(v, &primaries) || RefuseTag("PrimaryChromaticities is not RATIONAL values");
        break;
    case kTiffTagColourMap:
        ok = GetShortArray(v, &colourMap) || RefuseTag("ColorMap is not SHORT values");
        break;
    case kTiffTagTileWidth:
    case kTiffTagTileLength:
        if (!GetLong(v, &value) || value == 0)
            return RefuseTag("a tile width or length is not a SHORT or LONG above 0");
        (tag == kTiffTagTileWidth ? tileWidth : tileLength) = value;
        break;
    case kTiffTagTileOffsets:
        ok = OffsetArray(v, &tileOffsets, "TileOffsets are not SHORT, LONG or LONG8 values");
        break;
    case kTiffTagTileByteCounts:
        ok = OffsetArray(v, &tileByteCounts, "TileByteCounts are not SHORT, LONG or LONG8 values");
        break;
    case kTiffTagSubIfds:
        ok = OffsetArray(v, &subIfdOffsets, "SubIFDs are not LONG, IFD or LONG8 values");
        break;
    case kTiffTagSampleFormat:
        ok = GetShort(v, &sampleFormat) || RefuseTag("SampleFormat is not a SHORT");
        break;
    case kTiffTagTransferRange:
        ok = GetShortArray(v, &transferRange) || RefuseTag("TransferRange is not SHORT values");
        break;
    case kTiffTagJpegTables:
        ok = GetBytes(v, &jpegTables) || RefuseTag("JPEGTables cannot be kept");
        break;
    case kTiffTagReferenceBlackWhite:
        ok = GetRationalArray(v, &referenceBlackWhite) || RefuseTag("ReferenceBlackWhite is not RATIONAL values");
        break;
    case kTiffTagPhotoshop:
        if ((type == kTiffByte || type == kTiffUndefined) && size >= (i32)kTiffPhotoshopMinValue)
            TakePhotoshopThumbnail(data, size);
        break;
    default:
        break;
    }
    if (!ok)
        return false;
    return cExifDecoder::OnTag(tag, type, data, size);
}

// ---- Photoshop image resources ----

bool cPictTIFF::ImageResourceMapFill(const u8* p, i64 size)
{
    ImageResourceMapClear();
    if (size < 12)
        return true;
    for (i64 at = 0;;) {
        if (memcmp(p + at, "8BIM", 4) != 0)
            return false;
        const u32 key = LoadBE32(p + at + 4), length = LoadBE32(p + at + 8);
        if ((i64)length > size - at - 12)
            return false;
        if (!resources.Find(key)) {
            sResource* r = resources.FindOrInsert(key);
            if (!r)
                return false;
            r->data = p + at + 12;
            r->size = length;
        }
        at += 12 + (i64)length + (length & 1);
        if (at > size || size - at < 12)
            return true;
    }
}

const cPictTIFF::sResource* cPictTIFF::ImageResourceMapFind(u32 key) const
{
    return resources.Find(key);
}

void cPictTIFF::ImageResourceMapClear()
{
    resources.Clear();
}

// The thumbnail resource: a 28-byte header whose compressed size (bytes
// 20-23) accounts for the rest of the resource exactly, then a JPEG file.
// Decoded when the option says so, else kept undecoded to tell that it is
// there.
void cPictTIFF::TakePhotoshopThumbnail(const u8* data, i32 size)
{
    if (!ImageResourceMapFill(data, size)) {
        ImageResourceMapClear();
        return;
    }
    const sResource* r = ImageResourceMapFind(kTiffPhotoshopThumbnailKey);
    if (!r || r->size <= kTiffPhotoshopThumbnailHeader ||
        (u64)LoadBE32(r->data + 20) + kTiffPhotoshopThumbnailHeader != r->size) {
        ImageResourceMapClear();
        return;
    }
    cPictJPEG* jpeg = static_cast<cPictJPEG*>(NewPictDecoder<cPictJPEG>());
    if (jpeg) {
        jpeg->SetFlag(0);
        if (GetOption()) {
            cBufWrapperIO memory(r->data + kTiffPhotoshopThumbnailHeader, r->size - kTiffPhotoshopThumbnailHeader,
                                 false);
            bool loaded = false;
            try {
                loaded = jpeg->Load(&memory);
            } catch (const cException&) {
                loaded = false;
            }
            if (!loaded) {
                delete jpeg;
                jpeg = 0;
            }
        }
    }
    if (jpeg) {
        cPictProp* prop = GetProperty(kPictPropIdExifThumbnail, true);
        if (prop && prop->GetType() == kPictPropImage) {
            cPictPropImage* image = static_cast<cPictPropImage*>(prop);
            delete image->value;
            image->value = jpeg;
        } else {
            delete jpeg;
        }
    }
    ImageResourceMapClear();
}

// ---- operations and pages ----

bool cPictTIFF::RefuseFromWalk()
{
    const sRefusal& r = cTiffGeneric::GetRefusal();
    return Refuse(kTiffRefIfd, r.Refused() ? r.Text() : "an IFD cannot be read");
}

// A page is read from its own IFD only: nothing of the IFD before it, nor
// of an earlier operation, stays.
void cPictTIFF::ResetForIfd(u8 option)
{
    Reset();
    SetOption(option);
    subIfdOffsets.BufFree();
    RemoveProperty(kPictPropIdImageWidth);
    RemoveProperty(kPictPropIdImageLength);
    RemoveProperty(kPictPropIdCompression);
}

void cPictTIFF::TakeFarNext()
{
    if (cTiffGeneric::GetRefusal().code == (i32)kTiffNextIfdTooFar)
        nextIfd = NextIFDOffset64();
    cTiffGeneric::refusal.Clear();
}

bool cPictTIFF::BeginOperation(cFileIOTarget* s, u8 option)
{
    ClearRefusal();
    ioStream = s;
    visited.Clear();
    ResetForIfd(option);
    if (!s)
        return Refuse(kTiffRefNoStream, "no stream to read");
    cTiffGeneric::refusal.Clear();
    errorCode = 0;
    if (!ParseStream(this, s, 0))
        return RefuseFromWalk();
    fileBigEndian = bigEndian;
    fileBigTiff = bigTiff;
    TakeFarNext();
    if (!visited.FindOrInsert(GetIFDOffset()))
        return Refuse(kTiffRefNoMemory, "out of memory");
    return Validate();
}

bool cPictTIFF::WalkIfdAt(cFileIOTarget* s, u64 pos)
{
    cTiffGeneric::refusal.Clear();
    errorCode = 0;
    if (!ParseIFDAt(this, s, 0, pos, fileBigEndian != 0, fileBigTiff != 0, ~(u64)0))
        return RefuseFromWalk();
    TakeFarNext();
    return true;
}

bool cPictTIFF::WalkToPage(cFileIOTarget* s, u32 page, bool dropThumbnail)
{
    if (page >= kTiffMaxPages)
        return Refuse(kTiffRefTooManyPages, "the page lies beyond the 65535 pages a file may have");
    for (u32 i = 0; i < page; ++i) {
        const u64 at = nextIfd;
        if (at == 0)
            return Refuse(kTiffRefNoPage, "the file has no page of that number");
        if (visited.Find(at))
            return Refuse(kTiffRefPageLoop, "the chain of pages returns to a page already read");
        if (!visited.FindOrInsert(at))
            return Refuse(kTiffRefNoMemory, "out of memory");
        ResetForIfd(GetOption());
        if (dropThumbnail)
            RemoveProperty(kPictPropIdExifThumbnail);
        if (!WalkIfdAt(s, at) || !Validate())
            return false;
    }
    return true;
}

// Width and height of the IFD in hand; LONG values above 2^31 stay large.
static i64 SizeProperty(cPictBase* pict, i32 id)
{
    const cPictPropInt* p = pict->GetIntProperty(id);
    return p ? (i64)(u32)p->value : 0;
}

bool cPictTIFF::ReadHeader(cFileIOTarget* s, PictHeaderInfo* info)
{
    if (!BeginOperation(s, 0))
        return false;
    if (info) {
        info->width = SizeProperty(this, kPictPropIdImageWidth);
        info->height = SizeProperty(this, kPictPropIdImageLength);
        const cPictPropImage* thumb = GetImageProperty(kPictPropIdExifThumbnail);
        info->hasEmbeddedPreview = thumb && thumb->value ? 1 : 0;
    }
    return true;
}

bool cPictTIFF::Load(cFileIOTarget* s)
{
    pageIndex = 0;
    return DecodePage(s);
}

bool cPictTIFF::LoadPage(cFileIOTarget* s, i32 page)
{
    if (page < 0)
        return Refuse(kTiffRefNoPage, "a page number is negative");
    pageIndex = (u32)page;
    return DecodePage(s);
}

bool cPictTIFF::DecodePage(cFileIOTarget* s)
{
    if (!BeginOperation(s, 1) || !WalkToPage(s, pageIndex, false))
        return false;
    return DecodeImage(s);
}

i32 cPictTIFF::GetPageCount(cFileIOTarget* s)
{
    if (!BeginOperation(s, 0))
        return 0;
    i32 count = 1;
    while ((u32)count < kTiffMaxPages && nextIfd != 0 && WalkToPage(s, 1, false))
        ++count;
    ClearRefusal();
    return count;
}

bool cPictTIFF::ReadHeaderPage(cFileIOTarget* s, i32 page, u32* w, u32* h)
{
    if (page < 0)
        return Refuse(kTiffRefNoPage, "a page number is negative");
    if (!BeginOperation(s, 0) || !WalkToPage(s, (u32)page, false))
        return false;
    if (w)
        *w = (u32)SizeProperty(this, kPictPropIdImageWidth);
    if (h)
        *h = (u32)SizeProperty(this, kPictPropIdImageLength);
    return true;
}

bool cPictTIFF::LoadThumbnail(cFileIOTarget* s, cPictBase* dst, i64 maxWidth, i64 maxHeight, i32 page, bool allowFull,
                              u32 background)
{
    if (page < 0)
        return Refuse(kTiffRefNoPage, "a page number is negative");
    if (!dst || dst == this)
        return Refuse(kTiffRefNoThumbnail, "no picture to hold the thumbnail");
    RemoveProperty(kPictPropIdExifThumbnail);
    if (!BeginOperation(s, 1) || !WalkToPage(s, (u32)page, true))
        return false;
    cPictPropImage* thumb = GetImageProperty(kPictPropIdExifThumbnail);
    if (thumb && thumb->value && thumb->value->GetPixels32Ptr())
        return FitPictInto(thumb->value, dst, maxWidth, maxHeight, background) ||
               Refuse(kTiffRefNoMemory, "the thumbnail cannot be fitted");
    if (!allowFull)
        return Refuse(kTiffRefNoThumbnail, "the page has no embedded thumbnail");
    const i64 w = SizeProperty(this, kPictPropIdImageWidth), h = SizeProperty(this, kPictPropIdImageLength);
    i64 tw = 0, th = 0;
    if (!PictFitSize(w, h, maxWidth, maxHeight, &tw, &th))
        return Refuse(kTiffRefNoSize, "the page or the thumbnail has no size");
    if (tw > kPictMaxSide || th > kPictMaxSide)
        return Refuse(kTiffRefNoSize, "the thumbnail has no size");
    if (!dst->AllocPixels32Filled((i32)tw, (i32)th, 0))
        return Refuse(kTiffRefNoMemory, "out of memory for the thumbnail");
    PictScaleTarget scaler(dst);
    scaler.background = background;
    if (!SetScaleTarget(&scaler))
        return Refuse(kTiffRefNoMemory, "the thumbnail cannot be drawn");
    const bool ok = DecodeImage(s);
    EndScaledOutput();
    return ok;
}

bool cPictTIFF::LoadEmbeddedPreview(cFileIOTarget* s, cPictBase* dst, i64* outWidth, i64* outHeight)
{
    if (!BeginOperation(s, 1))
        return false;
    cPictPropImage* thumb = GetImageProperty(kPictPropIdExifThumbnail);
    if (!dst || dst == this || !thumb || !thumb->value ||
        (!thumb->value->GetPixels32Ptr() && !thumb->value->GetPixels64Ptr()))
        return Refuse(kTiffRefNoThumbnail, "the file has no Photoshop thumbnail that decodes");
    dst->MovePixelsFrom(thumb->value);
    if (outWidth)
        *outWidth = dst->GetWidth();
    if (outHeight)
        *outHeight = dst->GetHeight();
    return true;
}

// ---- hooks ----

bool cPictTIFF::DecodeFaxStripB(const _typebuf<u8>& input, sTiffStripData* strip)
{
    return DecodeFaxStrip(input, strip, false);
}

bool cPictTIFF::DecodeFaxStripA(const _typebuf<u8>& input, sTiffStripData* strip)
{
    return DecodeFaxStrip(input, strip, true);
}

bool cPictTIFF::DecodeFaxStrip(const _typebuf<u8>& input, sTiffStripData* strip, bool t6)
{
    if (strip->bitsPerSample != 1 || strip->samplesPerPixel != 1)
        return Refuse(kTiffRefFax, "fax strips need one sample of 1 bit per pixel");
    if ((i64)strip->rows * strip->width > kPictMaxPixels)
        return Refuse(kTiffRefFax, "the fax strip is larger than the pixel limit");
    sFaxParams params;
    params.width = strip->width;
    params.rows = strip->rows;
    params.rowBytes = strip->rowBytes;
    // Fax codes give runs of 0 bits as white runs whatever the photometric
    // (as the writers code them); the photometric then says how the bits
    // look, so a black-is-zero page reads back as it was written.
    params.whiteIsOne = false;
    params.lsbFirst = fillOrder != 1;
    params.twoDimensional = !t6 && (t4Options & 1) != 0;
    params.resync = !t6 && faxResync != 0;
    _typebuf<u8> rows;
    const eFaxResult result = t6 ? FaxDecodeT6(input.data, input.count, params, &rows)
                                 : FaxDecodeT4(input.data, input.count, params, &rows);
    strip->data.Swap(rows);
    switch (result) {
    case kFaxOk:
        return true;
    case kFaxNoMemory:
        return Refuse(kTiffRefNoMemory, "out of memory for a fax strip");
    case kFaxEndOfData:
        return Refuse(kTiffRefFax, "fax data ends before the last row of its strip or tile");
    case kFaxBadLine:
        break;
    }
    return Refuse(kTiffRefFax, "a fax line holds an invalid code or does not fill its width");
}

bool cPictTIFF::BeginStrips(bool, u32, u32)
{
    return true;
}

bool cPictTIFF::BeginTiles()
{
    return true;
}

bool cPictTIFF::EndStrips()
{
    return true;
}

bool cPictTIFF::EndTiles()
{
    return true;
}

// ---- the passes ----

static bool IsJpegCompression(u32 c)
{
    return c == kTiffCompressionOldJpeg || c == kTiffCompressionJpeg || c == kTiffCompressionLossyJpeg;
}

bool cPictTIFF::DecodeImage(cFileIOTarget* s)
{
    ioStream = s;
    const i64 w = SizeProperty(this, kPictPropIdImageWidth), h = SizeProperty(this, kPictPropIdImageLength);
    bool ok;
    if (tileOffsets.count && (i64)tileWidth != w) {
        ok = stripOffsets.count ? DecodeStrips(s) : DecodeTiles(s);
    } else if (tileOffsets.count && (i64)tileLength == h) {
        // One tile covers the picture (one a plane): it is a strip.
        stripOffsets.Swap(tileOffsets);
        stripByteCounts.Swap(tileByteCounts);
        rowsPerStrip = tileLength;
        ok = DecodeStrips(s);
    } else {
        ok = stripOffsets.count ? DecodeStrips(s) : DecodeTiles(s);
    }
    EndScaledOutput();
    return ok;
}

// The page's compression (TIFF's default 1 when the tag is missing) and
// size, within what a picture may hold, and a predictor this reader
// undoes.
bool cPictTIFF::StartPass(i32* outWidth, i32* outHeight)
{
    const cPictPropInt* c = GetIntProperty(kPictPropIdCompression);
    compression = c ? (u32)c->value : kTiffCompressionNone;
    const i64 w = SizeProperty(this, kPictPropIdImageWidth), h = SizeProperty(this, kPictPropIdImageLength);
    if (w < 1 || h < 1)
        return Refuse(kTiffRefNoSize, "the page has a width or height of 0");
    if (w > kPictMaxSide || h > kPictMaxSide || w * h > kPictMaxPixels)
        return Refuse(kTiffRefTooLarge, "the page has too many pixels");
    if (predictor > kTiffPredictorHorizontal && !IsJpegCompression(compression))
        return Refuse(kTiffRefPredictor, "the floating-point predictor and other predictors are not undone");
    // One sample a pixel is laid out the same in both configurations; as
    // contiguous samples it takes the row writers of its photometric (a
    // palette picture's indexes go through the colour map).
    if (samplesPerPixel == 1 && planarConfig == kTiffPlanarSeparate)
        planarConfig = kTiffPlanarContiguous;
    *outWidth = (i32)w;
    *outHeight = (i32)h;
    SetSize(w, h);
    return true;
}

// With separate planes only RGB goes to the sink plane by plane (the
// target is cleared first, since channels are put into it one at a time);
// other separate planes are gathered in the picture and converted at the
// end.
bool cPictTIFF::SetUpScaledOutput()
{
    scaledOutput = 0;
    const bool planes = planarConfig == kTiffPlanarSeparate;
    if (planes && photometric != kTiffPhotometricRgb && photometric != kTiffPhotometricLinearRaw)
        return false;
    if (!HasScaleTarget())
        return false;
    if (planes) {
        PictScaleTarget* t = GetScaleTarget();
        if (t && t->pixels && t->width > 0 && t->height > 0)
            memset(t->pixels, 0, (size_t)(t->width * t->height) * sizeof(u32));
    }
    scaledOutput = BeginScaledOutput() ? 1 : 0;
    return scaledOutput != 0;
}

bool cPictTIFF::ReadStrip(cFileIOTarget* s, u64 pos, u64 size, _typebuf<u8>* out)
{
    const i64 own = s->GetSize();
    const u64 end = own > 0 ? (u64)own : 0;
    if (pos >= end)
        return Refuse(kTiffRefStripPastEnd, "a strip lies beyond the end of the file");
    if (size > end - pos) {
        if (compression == kTiffCompressionNone)
            return Refuse(kTiffRefStripPastEnd, "an uncompressed strip runs past the end of the file");
        size = end - pos;
    }
    if ((i64)size > kTiffMaxStripBytes)
        return Refuse(kTiffRefTooLarge, "a strip is larger than a strip may be");
    // A buffer of the size in hand is used again (strips are mostly of one
    // size): a new one would be cleared only to be read over.
    if (out->count != (i64)size && !out->ResizeByteBuffer((i64)size))
        return Refuse(kTiffRefNoMemory, "out of memory for a strip");
    if (size && (!s->Seek((i64)pos) || !s->ReadExact(out->data, (u32)size)))
        return Refuse(kTiffRefStripRead, "a strip cannot be read");
    return true;
}

bool cPictTIFF::CheckDecoded(const sTiffStripData& sd, u32 rows)
{
    if (sd.bitsPerSample == 0 || sd.data.count < (i64)rows * sd.rowBytes)
        return Refuse(kTiffRefStripShort, "a strip or tile decompresses to fewer bytes than its rows need");
    return true;
}

bool cPictTIFF::EnsureOutput(bool wide)
{
    if (scaledOutput)
        return true;
    if (wide ? GetPixels64Ptr() != 0 : GetPixels32Ptr() != 0)
        return true;
    if (GetPixels32Ptr() || GetPixels64Ptr())
        return Refuse(kTiffRefRowGeometry, "strips of one page have samples of different depths");
    const bool ok = wide ? Alloc64((i32)GetWidth(), (i32)GetHeight()) : Alloc32((i32)GetWidth(), (i32)GetHeight());
    return ok || Refuse(kTiffRefNoMemory, "out of memory for the picture");
}

bool cPictTIFF::WriteStripRows(u32 firstRow, u32 plane, sTiffStripData* sd)
{
    if (sd->planarConfig > kTiffPlanarSeparate)
        return Refuse(kTiffRefPlanar, "planar configuration 32768 is not decoded");
    const bool planes = sd->planarConfig == kTiffPlanarSeparate;
    if (sd->photometric == kTiffPhotometricPalette)
        return EnsureOutput(false) && WriteRowsC(firstRow, sd);
    if (planes && plane >= samplesPerPixel)
        return true;
    const bool wide = sd->bitsPerSample > 8;
    if (!EnsureOutput(wide))
        return false;
    if (wide)
        return planes ? WriteRowsE(firstRow, plane, sd) : WriteRowsF(firstRow, sd);
    return planes ? WriteRowsB(firstRow, plane, sd) : WriteRowsD(firstRow, sd);
}

static void FillStripData(sTiffStripData* sd, u32 rowBytes, u32 bits, u32 spp, u32 rows, u32 planar, u32 ph, u16 format,
                          u8 be, u32 width)
{
    sd->rowBytes = rowBytes;
    sd->bitsPerSample = bits;
    sd->samplesPerPixel = spp;
    sd->rows = rows;
    sd->planarConfig = planar;
    sd->photometric = ph;
    sd->sampleFormat = format;
    sd->bigEndian = be;
    sd->width = width;
}

// Before a picture of the page's size is made: the strips of the first
// plane reach its last row, and each uncompressed one, its byte count and
// the bytes its rows need lie in the file. A page whose strips cannot
// give its rows is refused here rather than after its first strip was
// written into a picture of the full size.
bool cPictTIFF::StripsCoverPage(cFileIOTarget* s, u32 rps, u32 h, u32 rowSamples, u32 w)
{
    const u64 strips = (u64)stripOffsets.count;
    if (!rps || strips * rps < h)
        return Refuse(kTiffRefStripRows, "the strips hold fewer rows than the page");
    if (compression != kTiffCompressionNone)
        return true;
    const i64 own = s->GetSize();
    const u64 end = own > 0 ? (u64)own : 0;
    const u64 rowBytes = ((u64)bitsPerSample * w * rowSamples + 7) / 8;
    const u64 used = ((u64)h + rps - 1) / rps;
    u64 rowsLeft = h;
    for (u64 i = 0; i < used; ++i) {
        const u64 rows = rps < rowsLeft ? rps : rowsLeft;
        rowsLeft -= rows;
        const u64 at = stripOffsets.data[i];
        const u64 size = i < (u64)stripByteCounts.count ? stripByteCounts.data[i] : rows * rowBytes;
        if (at >= end || size > end - at || rows * rowBytes > end - at)
            return Refuse(kTiffRefStripPastEnd, "an uncompressed strip runs past the end of the file");
    }
    return true;
}

bool cPictTIFF::DecodeStrips(cFileIOTarget* s)
{
    scaledOutput = 0;
    ioStream = s;
    if (!stripOffsets.count)
        return Refuse(kTiffRefNoStrips, "the page has no strips");
    ClearPixels();
    i32 w, h;
    if (!StartPass(&w, &h))
        return false;
    const i64 strips = stripOffsets.count;
    const bool planes = planarConfig == kTiffPlanarSeparate;
    const u32 planeCount = planes ? samplesPerPixel : 1, rowSamples = planes ? 1 : samplesPerPixel;
    u32 rps = rowsPerStrip;
    if (rps == 0) {
        // The strips are shared by the planes.
        i64 perPlane = strips / planeCount;
        if (perPlane < 1)
            perPlane = 1;
        rps = (u32)((h + perPlane - 1) / perPlane);
    }
    if (!StripsCoverPage(s, rps, (u32)h, planes ? 1 : samplesPerPixel, (u32)w))
        return false;
    if (!BeginStrips(strips > 1, rps, (u32)h))
        return GetRefusal().Refused() ? false : Refuse(kTiffRefHook, "the decoder refused the strips");
    SetUpScaledOutput();
    const i64 rowBytes = ((i64)bitsPerSample * w * rowSamples + 7) / 8;
    if (rowBytes > kTiffMaxStripBytes)
        return Refuse(kTiffRefTooLarge, "a row is larger than a strip may be");
    writeColumn = 0;
    // A strip's rows are as long as the page's width makes them; the
    // writers fill the picture as the hook left it (camera decoders carry
    // four samples a pixel in a picture a quarter as wide).
    writeWidth = (u32)GetWidth();
    writeHeight = (u32)h;
    const bool jpeg = IsJpegCompression(compression);
    i64 rowsLeft = h, row = 0;
    u32 plane = 0;
    _typebuf<u8> input;
    sTiffStripData sd;
    for (i64 i = 0; i < strips && plane < planeCount; ++i) {
        const u32 rows = (u32)(rps < rowsLeft ? rps : rowsLeft);
        bool visible = true;
        if (scaledOutput) {
            const i64 first = orientationFlag ? h - row - rows : row;
            visible = IsInScaledRegion(0, w - 1, first, first + rows - 1);
        }
        if (visible) {
            u64 size;
            if (i < stripByteCounts.count)
                size = stripByteCounts.data[i];
            else if (i == 0 && stripByteCounts.count == 0 && compression == kTiffCompressionNone)
                size = (u64)rowBytes * rows;
            else
                return Refuse(kTiffRefStripCounts, "a strip has no byte count");
            if ((i64)rows * rowBytes > kTiffMaxStripBytes)
                return Refuse(kTiffRefTooLarge, "a strip is larger than a strip may be");
            if (!ReadStrip(s, stripOffsets.data[i], size, &input))
                return false;
            sd.data.BufFree();
            FillStripData(&sd, (u32)rowBytes, bitsPerSample, samplesPerPixel, rows, planarConfig, photometric,
                          sampleFormat, fileBigEndian, (u32)w);
            if (!DecodeStripsOrTiles(&input, &sd))
                return GetRefusal().Refused() ? false : Refuse(kTiffRefCompression, "a strip does not decode");
            if (!CheckDecoded(sd, rows))
                return false;
            if (predictor == kTiffPredictorHorizontal && !jpeg)
                TiffUndoHorizontalPredictor(sd.data.data, (i64)rows * sd.rowBytes, (u32)w, rowSamples, sd.bitsPerSample,
                                            sd.bigEndian != 0);
            sd.rows = rows;
            if (!WriteStripRows((u32)row, plane, &sd))
                return false;
            // An uncompressed strip's buffer went to the rows; it takes the
            // next strip.
            if (compression == kTiffCompressionNone)
                input.Swap(sd.data);
        }
        rowsLeft -= rows;
        if (planes) {
            row += rows;
            if (rowsLeft == 0) {
                ++plane;
                rowsLeft = h;
                row = 0;
            }
        } else {
            row += rps;
            if (rowsLeft == 0)
                plane = 1;
        }
    }
    if (planes && photometric != kTiffPhotometricRgb && photometric != kTiffPhotometricLinearRaw && !WriteRowsA())
        return false;
    return EndStrips();
}

// The tile in the tile-sized buffer merged into the whole picture at
// (x, y): all channels of contiguous samples, one plane's channel of
// separate planes (with full alpha from the first plane when no plane
// carries alpha).
bool cPictTIFF::MergeTile(cPictBase* whole, u32 x, u32 y, u32 rows, u32 plane)
{
    const i64 W = whole->GetWidth(), H = whole->GetHeight();
    const i64 cols = W - x < (i64)tileWidth ? W - x : (i64)tileWidth;
    const bool wide = GetPixels64Ptr() != 0;
    if (wide ? !whole->GetPixels64Ptr() : (!whole->GetPixels32Ptr() || !GetPixels32Ptr()))
        return Refuse(kTiffRefRowGeometry, "tiles of one page have samples of different depths");
    const bool planes = planarConfig == kTiffPlanarSeparate;
    if (planes && plane > 3)
        return true;
    static const u32 kShift[4] = {16, 8, 0, 24};
    const bool fullAlpha = planes && plane == 0 && samplesPerPixel < 4;
    for (u32 r = 0; r < rows && (i64)y + r < H; ++r) {
        const i64 from = orientationFlag ? (i64)tileLength - 1 - r : r;
        const i64 to = orientationFlag ? H - 1 - ((i64)y + r) : (i64)y + r;
        if (wide) {
            const u64* src = GetPixels64Ptr() + from * tileWidth;
            u64* dst = whole->GetPixels64Ptr() + to * W + x;
            if (!planes) {
                memcpy(dst, src, (size_t)cols * sizeof(u64));
                continue;
            }
            const u64 mask = (u64)0xFFFF << (2 * kShift[plane]);
            for (i64 i = 0; i < cols; ++i) {
                dst[i] = (dst[i] & ~mask) | (src[i] & mask);
                if (fullAlpha)
                    dst[i] |= (u64)0xFFFF << 48;
            }
        } else {
            const u32* src = GetPixels32Ptr() + from * tileWidth;
            u32* dst = whole->GetPixels32Ptr() + to * W + x;
            if (!planes) {
                memcpy(dst, src, (size_t)cols * sizeof(u32));
                continue;
            }
            const u32 mask = 0xFFu << kShift[plane];
            for (i64 i = 0; i < cols; ++i) {
                dst[i] = (dst[i] & ~mask) | (src[i] & mask);
                if (fullAlpha)
                    dst[i] |= 0xFF000000u;
            }
        }
    }
    return true;
}

bool cPictTIFF::DecodeTiles(cFileIOTarget* s)
{
    scaledOutput = 0;
    ioStream = s;
    ClearPixels();
    i32 w, h;
    if (!StartPass(&w, &h))
        return false;
    if (!BeginTiles())
        return GetRefusal().Refused() ? false : Refuse(kTiffRefHook, "the decoder refused the tiles");
    // Tiles fill the picture as the hook left it.
    w = (i32)GetWidth();
    if (!tileWidth || !tileLength || !tileOffsets.count)
        return Refuse(kTiffRefNoTiles, "the page has no tiles or no tile size");
    if ((i64)tileWidth * tileLength > kPictMaxPixels)
        return Refuse(kTiffRefTooLarge, "a tile has too many pixels");
    const bool planes = planarConfig == kTiffPlanarSeparate;
    const u32 planeCount = planes ? samplesPerPixel : 1, rowSamples = planes ? 1 : samplesPerPixel;
    const i64 rowBytes = ((i64)tileWidth * bitsPerSample * rowSamples + 7) / 8;
    if (rowBytes * tileLength > kTiffMaxStripBytes)
        return Refuse(kTiffRefTooLarge, "a tile is larger than a strip may be");
    SetUpScaledOutput();
    const bool scaled = scaledOutput != 0;
    // Without the sink the row writers write each tile into a picture of
    // the tile's size, which is then merged into the whole.
    if (!scaled)
        SetSize(tileWidth, tileLength);
    const bool jpeg = IsJpegCompression(compression);
    const i64 own = s->GetSize();
    const u64 end = own > 0 ? (u64)own : 0;
    cPictDummy whole;
    _typebuf<u8> input;
    sTiffStripData sd;
    i64 x = 0, y = 0;
    u32 plane = 0;
    bool ok = true;
    for (i64 i = 0; i < tileOffsets.count && plane < planeCount; ++i) {
        const u32 rows = (u32)(h - y < (i64)tileLength ? h - y : (i64)tileLength);
        const u32 cols = (u32)(w - x < (i64)tileWidth ? w - x : (i64)tileWidth);
        bool visible = true;
        if (scaled) {
            const i64 first = orientationFlag ? h - y - rows : y;
            visible = IsInScaledRegion(x, x + cols - 1, first, first + rows - 1);
        }
        if (visible) {
            u64 size;
            if (i < tileByteCounts.count) {
                size = tileByteCounts.data[i];
            } else if (i == 0 && tileByteCounts.count == 0 && compression == kTiffCompressionNone) {
                size = (u64)rowBytes * tileLength;
            } else {
                ok = Refuse(kTiffRefStripCounts, "a tile has no byte count");
                break;
            }
            // A tile the file does not hold ends the page with the tiles
            // before it.
            const u64 pos = tileOffsets.data[i];
            if (pos >= end || size > end - pos || (i64)size > kTiffMaxStripBytes)
                break;
            if (input.count != (i64)size && !input.ResizeByteBuffer((i64)size)) {
                ok = Refuse(kTiffRefNoMemory, "out of memory for a tile");
                break;
            }
            if (size && (!s->Seek((i64)pos) || !s->ReadExact(input.data, (u32)size)))
                break;
            sd.data.BufFree();
            FillStripData(&sd, (u32)rowBytes, bitsPerSample, samplesPerPixel, rows, planarConfig, photometric,
                          sampleFormat, fileBigEndian, tileWidth);
            if (!DecodeStripsOrTiles(&input, &sd)) {
                ok = GetRefusal().Refused() ? false : Refuse(kTiffRefCompression, "a tile does not decode");
                break;
            }
            if (!(ok = CheckDecoded(sd, rows)))
                break;
            if (predictor == kTiffPredictorHorizontal && !jpeg)
                TiffUndoHorizontalPredictor(sd.data.data, (i64)rows * sd.rowBytes, tileWidth, rowSamples,
                                            sd.bitsPerSample, sd.bigEndian != 0);
            sd.rows = rows;
            u32 firstRow = 0;
            if (scaled) {
                writeColumn = (u32)x;
                writeWidth = cols;
                writeHeight = (u32)h;
                firstRow = (u32)y;
            } else {
                writeColumn = 0;
                writeWidth = tileWidth;
                writeHeight = tileLength;
                if (planes) {
                    if (GetPixels32Ptr())
                        memset(GetPixels32Ptr(), 0, (size_t)tileWidth * tileLength * sizeof(u32));
                    if (GetPixels64Ptr())
                        memset(GetPixels64Ptr(), 0, (size_t)tileWidth * tileLength * sizeof(u64));
                }
            }
            if (!(ok = WriteStripRows(firstRow, plane, &sd)))
                break;
            if (!scaled && (GetPixels32Ptr() || GetPixels64Ptr())) {
                if (!whole.GetPixels32Ptr() && !whole.GetPixels64Ptr() &&
                    !(GetPixels64Ptr() ? whole.Alloc64(w, h) : whole.Alloc32(w, h))) {
                    ok = Refuse(kTiffRefNoMemory, "out of memory for the picture");
                    break;
                }
                if (!(ok = MergeTile(&whole, (u32)x, (u32)y, rows, plane)))
                    break;
            }
            if (compression == kTiffCompressionNone)
                input.Swap(sd.data);
        }
        x += tileWidth;
        if (x >= w) {
            x = 0;
            y += rows;
            if (y >= h) {
                y = 0;
                ++plane;
            }
        }
    }
    if (!scaled) {
        if (whole.GetPixels32Ptr() || whole.GetPixels64Ptr()) {
            MovePixelsFrom(&whole);
        } else {
            ClearPixels();
            SetSize(w, h);
        }
    }
    if (!ok)
        return false;
    if (planes && photometric != kTiffPhotometricRgb && photometric != kTiffPhotometricLinearRaw && !WriteRowsA())
        return false;
    return EndTiles();
}
