/*
 * Reads a TIFF in two passes: one over the first IFD chain for the standard id and the SubIFD
 * offsets, one over the chosen SubIFD, whose tags then describe the image. Header reads and loads
 * both go through WalkPage, which repeats the first pass on every call. A load then hands over to
 * the TIFF reader's strip or tile pass, and the overrides here halve nothing but regroup: colour
 * filter rows pass as pixels of four samples and become the picture in EndStrips. The preview
 * takes a separate route through a plain TIFF reader of its own.
 */
#include "tiffep.h"

#include "quadpixels.h"

#include "base/bufwrapperio.h"
#include "base/byteorder.h"
#include "pictures/jpeg/rawlosslessjpeg.h"
#include "pictures/scale.h"

namespace {

const double kUnitMultipliers[4] = {1.0, 1.0, 1.0, 1.0};

// A missing property counts as 0. The step through u32 keeps a value with its top bit set positive
// instead of sign-extending it.
i64 IntProperty(cPictBase* pict, i32 id)
{
    const cPictPropInt* p = pict->GetIntProperty(id);
    return p ? (i64)(u32)p->value : 0;
}

} // namespace

i64 TiffEpUnpack12(const u8* p, i64 bytes, u8* out, i64 samples)
{
    i64 n = 0;
    for (i64 at = 0; at + 3 <= bytes && n < samples;) {
        // Three bytes hold two samples, high bits first: AB CD EF gives 0xABC and 0xDEF. The
        // second is written only if the output has room, so an odd sample count ends cleanly.
        StoreLE16(out + 2 * n++, (u16)(p[at] << 4 | p[at + 1] >> 4));
        if (n < samples)
            StoreLE16(out + 2 * n++, (u16)((p[at + 1] & 0x0F) << 8 | p[at + 2]));
        at += 3;
        // Five groups of three bytes, then the block's sixteenth byte.
        if (at % kTiffEpPackedBlockBytes == 15)
            ++at;
    }
    return n;
}

cPictTIFF_EP::cPictTIFF_EP() : standardId(0), imageMode(0), cfaColumns(0), cfaRows(0) {}

cPictTIFF_EP::~cPictTIFF_EP()
{
    cfaCells.BufFree();
}

bool cPictTIFF_EP::Probe(cFileIOTarget* stream, PictHeaderInfo* info)
{
    // A TIFF file without the standard id is simply not this format.
    return PictProbeByHeader<cPictTIFF_EP>(stream, info, [](const cPictTIFF_EP& p) {
        // A standard id of 0 counts as absent. The refusal is taken from cPictBase by name because
        // cTiffGeneric keeps one as well.
        return p.standardId && p.cPictBase::GetRefusal().code != kPictNotThisFormat;
    });
}

void cPictTIFF_EP::Reset()
{
    cPictTIFF::Reset();
    subIfdOffsets.BufFree();
    standardId = 0;
    imageMode = 0;
    cfaCells.BufFree();
    cfaColumns = cfaRows = 0;
}

// ---- tags ----

bool cPictTIFF_EP::OnTag(u32 tag, u32 type, const u8* data, i32 size)
{
    const sTiffTagValue v = {tag, type, data, size};
    // imageMode is 0 while the first IFD chain is walked and 1 for the SubIFD, so the id is taken
    // only from the former and the filter pattern only from the latter.
    if (!imageMode) {
        if (tag == kTiffEpTagStandardId) {
            if (type == kTiffByte) {
                if (size != 4)
                    return RefuseTag("TIFF/EPStandardID is not four BYTE values");
                // The four bytes are read as one little-endian number whatever the file's byte
                // order: 1, 0, 0, 0 gives 1.
                standardId = LoadLE32(data);
            } else if (!GetLong(v, &standardId)) {
                return RefuseTag("TIFF/EPStandardID is neither four BYTE values nor a LONG");
            }
        }
    } else if (tag == kTiffEpTagCfaRepeatPatternDim) {
        _typebuf<u32> d;
        if (!GetLongArray(v, &d) || d.count != 2)
            return RefuseTag("CFARepeatPatternDim does not hold two values");
        cfaRows = (u16)d.data[0];
        cfaColumns = (u16)d.data[1];
    } else if (tag == kTiffEpTagCfaPattern) {
        // The dimensions must have arrived already: a 2 x 2 pattern needs exactly 4 cells, while
        // cells that come first are measured against 0 and refused. Clearing them on failure keeps
        // IsCfa from answering true for a pattern that does not fit.
        if (!GetBytes(v, &cfaCells) || cfaCells.count != (i64)cfaRows * cfaColumns) {
            cfaCells.BufFree();
            return RefuseTag("CFAPattern does not fill the repeat pattern");
        }
    }
    return cPictTIFF::OnTag(tag, type, data, size);
}

// ---- the page walk ----

bool cPictTIFF_EP::WalkFirst(cFileIOTarget* s)
{
    ClearRefusal();
    ioStream = s;
    Reset();
    SetOption(0);
    // The size and compression live on as properties outside the fields, so they are removed here
    // lest an earlier walk's values pass for this file's.
    RemoveProperty(kPictPropIdImageWidth);
    RemoveProperty(kPictPropIdImageLength);
    RemoveProperty(kPictPropIdCompression);
    if (!s)
        return Refuse(kTiffRefNoStream, "no stream to read");
    s->Seek(0);
    cTiffGeneric::refusal.Clear();
    errorCode = 0;
    if (!ParseStream(this, s, 0)) {
        const sRefusal& r = cTiffGeneric::GetRefusal();
        // Once the id has been seen, a parse failure is reported as a damaged IFD; before that,
        // the file counts as another format.
        return Refuse(standardId ? (i32)kTiffRefIfd : (i32)kTiffEpRefNotTiffEp,
                      r.Refused() ? r.Text() : "an IFD cannot be read");
    }
    // Kept for WalkPage, which enters the SubIFD by its offset and so has to pass on the byte
    // order and the offset form found in the file header.
    fileBigEndian = bigEndian;
    fileBigTiff = bigTiff;
    return true;
}

bool cPictTIFF_EP::WalkPage(cFileIOTarget* s, i32 page, bool* firstValid)
{
    if (page < 0)
        return Refuse(kTiffEpRefNoPage, "a page number is negative");
    if (!WalkFirst(s))
        return false;
    if (!standardId)
        return Refuse(kTiffEpRefNotTiffEp, "the file has no TIFF/EP standard id");
    if (page >= subIfdOffsets.count)
        return Refuse(kTiffEpRefNoPage,
                      subIfdOffsets.count ? "the file has no page of that number" : "the file has no SubIFDs");
    // The check has to come before the reset below, while the fields still describe the first IFD.
    // A failed check only means there is no preview, so its refusal is dropped.
    if (firstValid) {
        *firstValid = Validate();
        ClearRefusal();
    }
    // The offset is copied out first, so the reset cannot affect it. The base class's Reset is
    // called on purpose: this class's own would set imageMode back to 0 and forget the standard
    // id.
    const u64 at = subIfdOffsets.data[page];
    imageMode = 1;
    cPictTIFF::Reset();
    // Without this, a page lacking one of these tags would take on the first IFD's value.
    RemoveProperty(kPictPropIdImageWidth);
    RemoveProperty(kPictPropIdImageLength);
    RemoveProperty(kPictPropIdCompression);
    cTiffGeneric::refusal.Clear();
    errorCode = 0;
    const i64 own = s->GetSize();
    // A stream of unknown or zero size gives 0 here, and then every offset is refused.
    const u64 size = own > 0 ? (u64)own : 0;
    if (at >= size || !ParseIFDAt(this, s, 0, at, fileBigEndian != 0, fileBigTiff != 0, size)) {
        const sRefusal& r = cTiffGeneric::GetRefusal();
        return Refuse(kTiffRefIfd, r.Refused() ? r.Text() : "the page's IFD cannot be read");
    }
    return Validate();
}

bool cPictTIFF_EP::ReadHeader(cFileIOTarget* s, PictHeaderInfo* info)
{
    bool thumbnail = false;
    if (!WalkPage(s, 0, &thumbnail))
        return false;
    if (info) {
        // Clearing the low two bits matches the four-sample pixels of the decoder: a width of 4003
        // is reported as 4000.
        info->width = IntProperty(this, kPictPropIdImageWidth) & ~(i64)3;
        info->height = IntProperty(this, kPictPropIdImageLength);
        info->hasEmbeddedPreview = thumbnail ? 1 : 0;
    }
    return true;
}

bool cPictTIFF_EP::ReadHeaderPage(cFileIOTarget* s, i32 page, u32* outWidth, u32* outHeight)
{
    if (!WalkPage(s, page, 0))
        return false;
    const cPictPropInt* w = GetIntProperty(kPictPropIdImageWidth);
    const cPictPropInt* h = GetIntProperty(kPictPropIdImageLength);
    if (!w || !h)
        return Refuse(kTiffRefNoSize, "the page has no width or length");
    if (outWidth)
        *outWidth = (u32)w->value & ~3u;
    if (outHeight)
        *outHeight = (u32)h->value;
    return true;
}

i32 cPictTIFF_EP::GetPageCount(cFileIOTarget* s)
{
    if (!WalkFirst(s) || !standardId)
        return 0;
    // A failed walk gives 0 pages, and a count too large for i32 is held at its maximum.
    return subIfdOffsets.count < 0x7FFFFFFF ? (i32)subIfdOffsets.count : 0x7FFFFFFF;
}

bool cPictTIFF_EP::LoadPage(cFileIOTarget* s, i32 page)
{
    EndScaledOutput();
    ClearPixels();
    if (!WalkPage(s, page, 0))
        return false;
    // A single uncompressed strip whose byte count is shorter than its
    // rows is read as long as the rows need.
    const i64 cols = IntProperty(this, kPictPropIdImageWidth);
    const i64 c = IntProperty(this, kPictPropIdCompression);
    if (stripByteCounts.count == 1 && rowsPerStrip && c == kTiffCompressionNone && cols) {
        // Separate planes keep one sample a pixel in each strip, so only interleaved data
        // multiplies by the sample count.
        const u64 spp = planarConfig == kTiffPlanarSeparate ? 1 : samplesPerPixel;
        const u64 rowBytes = ((u64)cols * bitsPerSample * spp + 7) / 8;
        const u64 need = rowBytes * rowsPerStrip;
        // Dividing back detects a product that wrapped. For 4000 samples of 12 bits a row takes
        // 6000 bytes, so 3000 rows need 18,000,000; a smaller byte count is raised to that, a
        // larger one stays.
        if (need / rowsPerStrip == rowBytes && need > stripByteCounts.data[0])
            stripByteCounts.data[0] = need;
    }
    return stripOffsets.count ? DecodeStrips(s) : DecodeTiles(s);
}

// ---- strips ----

// Four samples of a row travel as one pixel: the picture is a quarter as
// wide while the rows arrive top-down.
bool cPictTIFF_EP::BeginStrips(bool, u32, u32)
{
    if (!IsCfa())
        return true;
    if (sampleFormat > kTiffSampleUnsigned)
        return Refuse(kTiffEpRefSampleFormat, "colour filter samples are not unsigned integers");
    if (GetWidth() / 4 < 1)
        return Refuse(kTiffEpRefNarrow, "the colour filter page is narrower than 4 samples");
    orientationFlag = 0;
    // A width of 4003 becomes 1000 pixels. From here on GetWidth no longer gives the page's width
    // in samples, which is why DecodeStripsOrTiles reads it from the property.
    SetSize(GetWidth() / 4, GetHeight());
    return true;
}

// The tile pass has no place for four samples a pixel.
bool cPictTIFF_EP::BeginTiles()
{
    if (IsCfa())
        return Refuse(kTiffEpRefTiled, "colour filter pages in tiles are not decoded");
    return true;
}

bool cPictTIFF_EP::DecodeStripsOrTiles(_typebuf<u8>* input, sTiffStripData* sd)
{
    const bool cfa = IsCfa() && sd->sampleFormat <= kTiffSampleUnsigned;
    if (!cfa)
        return cPictTIFF::DecodeStripsOrTiles(input, sd);
    // A strip's rows keep the length of the page's width (a width that is
    // not a multiple of 4 loses only its last samples).
    const u32 w = (u32)IntProperty(this, kPictPropIdImageWidth);
    if (compression == kTiffCompressionJpeg) {
        cRAWLosslessJpeg lj;
        lj.SetLayout(w, sd->rows, 0, 0, 0);
        // The reader works on the input's own bytes, so the input is freed only after Load has
        // returned.
        cBufWrapperIO io(input->data, input->count, false);
        if (!lj.Load(&io)) {
            const sRefusal& r = lj.GetRefusal();
            return Refuse(kTiffEpRefLjpeg, r.Refused() ? r.Text() : "lossless JPEG sensor data does not decode");
        }
        input->BufFree();
        if (!lj.TakeBuffer(&sd->data))
            return Refuse(kTiffEpRefLjpeg, "lossless JPEG sensor data holds no samples");
        sd->bitsPerSample = 16;
        sd->rowBytes = w * 2;
        sd->sampleFormat = kTiffSampleUnsigned;
        sd->bigEndian = 0;
    } else if (compression == kTiffCompressionPacked12) {
        if (sd->bitsPerSample != 12)
            return Refuse(kTiffEpRefPackedBits, "packed samples are not of 12 bits");
        // Strip size x 5 / 4 bytes, within what a strip may be.
        const u64 bytes = (u64)input->count * 5 / 4 & ~(u64)1;
        if (bytes > (u64)kTiffMaxStripBytes || bytes / 2 > (u64)kPictMaxPixels)
            return Refuse(kTiffEpRefTooLarge, "the unpacked strip would be too large");
        sd->data.BufFree();
        if (!sd->data.ResizeByteBuffer((i64)bytes))
            return Refuse(kTiffEpRefNoMemory, "out of memory for an unpacked strip");
        TiffEpUnpack12(input->data, input->count, sd->data.data, (i64)bytes / 2);
        sd->bigEndian = 0;
        sd->bitsPerSample = 16;
        sd->sampleFormat = kTiffSampleUnsigned;
        sd->rowBytes = w * 2;
    } else if (!cPictTIFF::DecodeStripsOrTiles(input, sd)) {
        return false;
    }
    // The regrouping happens here: the bytes stay as they are, and each four neighbouring samples
    // are declared one pixel's channels. At a width of 4003 a 16-bit row has 8006 bytes, of which
    // 1000 pixels use 8000.
    sd->samplesPerPixel = 4;
    sd->photometric = kTiffPhotometricBgra;
    return true;
}

bool cPictTIFF_EP::EndStrips()
{
    if (!IsCfa())
        return true;
    // The pattern's columns are its first dimension.
    CfaPattern pattern;
    if (!CfaPatternSet(&pattern, cfaColumns, cfaRows, cfaCells.data))
        return Refuse(kTiffEpRefNoMemory, "out of memory for the colour filter pattern");
    sRefusal why;
    // Works on this picture itself, whose pixels still hold four neighbouring samples each;
    // multipliers of 1.0 leave the colours unweighted.
    if (!DevelopQuadPixels(this, pattern, kUnitMultipliers, ioStream, &why))
        return Refuse(why.code, why.Text());
    return true;
}

// ---- the preview ----

bool cPictTIFF_EP::LoadThumbnail(cFileIOTarget* s, cPictBase* dst, i64 maxWidth, i64 maxHeight, i32, bool, u32)
{
    // The limits are passed as addresses of the local copies; the page number, the full-size
    // permission and the background are ignored.
    return LoadEmbeddedPreview(s, dst, &maxWidth, &maxHeight);
}

bool cPictTIFF_EP::LoadEmbeddedPreview(cFileIOTarget* s, cPictBase* dst, i64* outWidth, i64* outHeight)
{
    if (!dst || dst == this)
        return Refuse(kTiffEpRefNoPreview, "no picture to hold the preview");
    // A separate plain reader decodes the first IFD, so the page state and the overrides of this
    // object play no part.
    cPictTIFF first;
    if (!s || !s->Seek(0) || !first.Load(s)) {
        const sRefusal& r = first.GetRefusal();
        return Refuse(kTiffEpRefNoPreview, r.Refused() ? r.Text() : "the first IFD's image does not decode");
    }
    const i64 w = first.GetWidth(), h = first.GetHeight();
    if (w < 1 || h < 1 || (!first.GetPixels32Ptr() && !first.GetPixels64Ptr()))
        return Refuse(kTiffEpRefNoPreview, "the first IFD's image has no pixels");
    // The sizes are read as limits and not written back; a null one stands for the image's own
    // size, which means no limit. An image within both limits is moved over as it is, never
    // enlarged.
    const i64 mw = outWidth ? *outWidth : w, mh = outHeight ? *outHeight : h;
    if (mw >= w && mh >= h) {
        dst->MovePixelsFrom(&first);
        return true;
    }
    if (!FitPictInto(&first, dst, mw, mh, 0))
        return Refuse(kTiffEpRefNoPreview, "the preview scales to nothing");
    return true;
}
