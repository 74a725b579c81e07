/*
 * Reads Canon raw files: it follows the chain of TIFF IFDs to a lossless JPEG strip and develops
 * that into a 16-bit picture. ReadHeader, Load and LoadEmbeddedPreview each begin with Opening,
 * which resets the object and parses IFD0, the Exif IFD and the maker note; the model id, sensor
 * sizes and white balance found there steer the later steps. Load hands the strip to DecodeSensor,
 * and WriteRowsF then sends the samples to Develop (one sample per pixel) or ConvertYCbCr (three).
 * Early files keep their sensor data at an offset from the maker note and take a separate path
 * through EarlyFrame.
 */
#include "cr2.h"

#include "fittedpreview.h"
#include "rawfamily.h"

#include "base/byteorder.h"
#include "base/strutil.h"
#include "pictures/jpeg/rawlosslessjpeg.h"
#include "pictures/pictprop.h"

#include <string.h>

namespace {

const char kCanon[] = "CANON";
const u32 kCanonLength = 5;

const u8 kCellsStandard[4] = {kCfaRed, kCfaGreen, kCfaGreen, kCfaBlue};
// Early layout: green, red over blue, green.
const u8 kCellsEarly[4] = {kCfaGreen, kCfaRed, kCfaBlue, kCfaGreen};

// Models whose YCbCr samples use the finer 14-bit conversion.
const u32 kYCbCrFineModels[] = {0x80000218, 0x80000250, 0x80000261, 0x80000281, 0x80000287};

// Only the first five letters count, in either case, so a longer make that starts with them passes
// too. A missing or empty make property gives false.
bool MakeIsCanon(cPictBase* pict)
{
    cPictPropString* make = pict->GetStringProperty(kPictPropIdMake);
    return make && make->value.Get() && StrCmpNoCaseN(make->value.Get(), kCanon, kCanonLength) == 0;
}

u16 Clamp16(double v)
{
    if (v > 65535.0)
        return 65535;
    // Written as a negation so that NaN, which fails every comparison, also becomes 0.
    if (!(v >= 0.0))
        return 0;
    return (u16)v;
}

} // namespace

cPictCR2::cPictCR2() : activeArea{0, 0, 0, 0}, rawKind(0), multipliers{1, 1, 1, 1}, developStream(0)
{
    pattern.rows = pattern.columns = 0;
    BuildCR2ColorDataTable();
    BuildCR2ActiveAreaTable();
}

cPictCR2::~cPictCR2() {}

bool cPictCR2::Probe(cFileIOTarget* stream, PictHeaderInfo* info)
{
    return PictProbeByHeader<cPictCR2>(stream, info);
}

void cPictCR2::Reset()
{
    // The colour pattern and the multipliers keep their old values here; DecodeSensor and Develop
    // set them again before they are used in a load.
    makerNote.Reset();
    exifProps.Reset();
    dataProps.Reset();
    modelName.BufFree();
    activeArea = RawActiveArea{0, 0, 0, 0};
    rawKind = 0;
    cPictTIFF::Reset();
}

// Must run after IFD3 has been walked, as the strip comes from there. The fourth white balance
// value may be 0: Develop leaves a zero out of its minimum and uses the second gain for the fourth
// colour.
bool cPictCR2::Validate()
{
    const u16* s = makerNote.sensor;
    const double* wb = makerNote.wb;
    if (!s[kCR2SensorWidth] || !s[kCR2SensorHeight] || !exifProps.exifWidth || !exifProps.exifHeight ||
        !dataProps.stripOffset || !dataProps.stripByteCount || wb[0] == 0.0 || wb[1] == 0.0 || wb[2] == 0.0 ||
        !makerNote.modelId || !modelName.count)
        return Refuse(kCR2Incomplete, "the sensor size, Exif size, strip, white balance, model id or model is missing");
    return true;
}

bool cPictCR2::OnTag(u32 tag, u32 type, const u8* data, i32 size)
{
    // The model is stored without its maker prefix, so "Canon EOS 5D" becomes "EOS 5D". The buffer
    // holds the tag's bytes as they came, with or without a closing zero, which is why
    // GetModelName looks for the end itself.
    if (tag == kExifTagModel && type == kTiffAscii && data && size > 0) {
        const u8* p = data;
        i32 n = size;
        if ((u32)n >= kCanonLength && MemCmpNoCase(p, kCanon, kCanonLength) == 0) {
            i32 i = (i32)kCanonLength;
            while (i < n && p[i] == ' ')
                ++i;
            // Only the prefix and spaces: the name stays as it was.
            if (i < n && modelName.ResizeByteBuffer(n - i))
                memcpy(modelName.data, p + i, (size_t)(n - i));
        } else if (modelName.ResizeByteBuffer(n)) {
            memcpy(modelName.data, p, (size_t)n);
        }
    } else if (tag == kExifTagExifIfd) {
        if (size != 4 && type != kTiffLong)
            return RefuseTag("the Exif IFD pointer is not a LONG");
        if (size < 4)
            return RefuseTag("the Exif IFD pointer is not a LONG");
        const u64 pos = ReadLong(data);
        const i64 total = stream ? stream->GetSize() : -1;
        // Without a stream total is -1 and the pointer is refused like one past the end. At least
        // the two bytes of an entry count must fit after pos.
        if (total < 0 || pos >= (u64)total || pos + 2 > (u64)total)
            return RefuseTag("the Exif IFD lies outside the file");
        exifProps.SetErrorCode(0);
        // Passing this, where Walk passes the reader itself, puts the Exif properties on the
        // picture, and Opening looks there for the maker note.
        if (!exifProps.ParseIFDAt(this, stream, kExifTagExifIfd, pos, bigEndian != 0, bigTiff != 0, (u64)total)) {
            const sRefusal& r = exifProps.cTiffGeneric::GetRefusal();
            return RefuseTag(r.Refused() ? r.Text() : "the Exif IFD cannot be read");
        }
    }
    return cPictTIFF::OnTag(tag, type, data, size);
}

void cPictCR2::GetModelName(_typebuf<char>* out) const
{
    // Copies up to the first zero or the end of the buffer and adds a zero, so a missing model
    // gives an empty string. If memory cannot be had, nothing is written to out.
    i64 n = 0;
    while (n < modelName.count && modelName.data[n])
        ++n;
    if (!out->ResizeByteBuffer(n + 1))
        return;
    if (n)
        memcpy(out->data, modelName.data, (size_t)n);
    out->data[n] = 0;
}

// ---- parsing ----

// The readers keep the properties of their IFDs to themselves.
bool cPictCR2::Walk(cPictTIFF* reader, cFileIOTarget* s, u64 pos, const char* which)
{
    // An offset of 0 ends a TIFF chain, so the caller's text tells which IFD the file lacks.
    if (!pos)
        return Refuse(kCR2NoIfd, which);
    // Byte order and offset size come from the file header that Opening parsed; an IFD further
    // down the chain does not repeat them.
    reader->SetErrorCode(0);
    if (!reader->ParseIFDAt(reader, s, 0, pos, fileBigEndian != 0, fileBigTiff != 0, ~(u64)0)) {
        const sRefusal& r = reader->cTiffGeneric::GetRefusal();
        return Refuse(kCR2BadIfd, r.Refused() ? r.Text() : "an IFD of the chain cannot be read");
    }
    return true;
}

// Reset, IFD0 with the Exif IFD, the Canon make and the maker note; the
// offset of IFD1 comes back.
bool cPictCR2::Opening(cFileIOTarget* s, u32* ifd1)
{
    ClearRefusal();
    ClearPixels();
    Reset();
    ioStream = s;
    if (!s)
        return Refuse(kCR2NoStream, "no stream to read");
    cTiffGeneric::refusal.Clear();
    errorCode = 0;
    // A make or maker note left from an earlier parse must not answer for this file in the tests
    // below.
    RemoveProperty(kPictPropIdMake);
    RemoveProperty(kPictPropIdMakerNote);
    RemoveProperty(kPictPropIdExifThumbnail);
    const bool parsed = ParseStream(this, s, 0);
    // The make is tested before the parse result, so a damaged TIFF of another maker is reported
    // as not a CR2, and kCR2BadIfd0 is kept for files whose make did match.
    if (!MakeIsCanon(this))
        return Refuse(kCR2NotCR2, "not a Canon TIFF file");
    if (!parsed) {
        const sRefusal& r = cTiffGeneric::GetRefusal();
        return Refuse(kCR2BadIfd0, r.Refused() ? r.Text() : "IFD0 cannot be read");
    }
    // Kept apart from the parser's own fields for the later walks, which must use the same byte
    // order and offset size.
    fileBigEndian = bigEndian;
    fileBigTiff = bigTiff;
    // The maker note is parsed at its position in the stream, so a property without a position is
    // of no use.
    cPictPropRaw* note = GetRawProperty(kPictPropIdMakerNote);
    if (!note || note->position <= 0)
        return Refuse(kCR2NotCR2, "a Canon TIFF file without a maker note");
    makerNote.SetErrorCode(0);
    if (!makerNote.ParseIFD(s, fileBigEndian != 0, fileBigTiff != 0, (u64)note->position, ~(u64)0)) {
        const sRefusal& r = makerNote.GetRefusal();
        return Refuse(kCR2BadMakerNote, r.Refused() ? r.Text() : "the maker note cannot be read");
    }
    *ifd1 = NextIFDOffset();
    return true;
}

bool cPictCR2::Window(cFileIOTarget* s, u64 pos, u64 length, cFileIOSubRange* window)
{
    // The window limits the JPEG reader to the strip. In a file of 1000 bytes, a strip at 900 may
    // be 100 bytes long but not 101; an empty strip is refused too.
    const i64 total = s->GetSize();
    if (total < 0 || !length || pos + length > (u64)total)
        return Refuse(kCR2StripOutside, "the sensor data lies outside the file");
    if (!window->Attach(s, (i64)pos, (i64)length))
        return Refuse(kCR2StripOutside, "the sensor data cannot be read");
    return true;
}

// The model's margins must leave a picture inside the sensor.
bool cPictCR2::CheckCrop(u32 cols, u32 lines)
{
    // Margins that use up the whole side are refused as well: with 100 columns, 60 left and 40
    // right fail, while 60 and 39 leave one column. The sums are taken in 64 bits so that they
    // cannot wrap.
    if ((u64)activeArea.left + activeArea.right >= cols || (u64)activeArea.top + activeArea.bottom >= lines)
        return Refuse(kCR2CropOutside, "the model's margins do not fit inside the sensor");
    return true;
}

// The early layout: IFD1's values, and the frame of the sensor data that
// runs from the maker note's offset to the end of the file. Each decoded
// row holds two sensor rows, so twice the frame's sides must be 16-bit.
bool cPictCR2::EarlyFrame(cFileIOTarget* s, u32 ifd1, cFileIOSubRange* window, PictHeaderInfo* frame)
{
    if (!Walk(&dataProps, s, ifd1, "the file has no IFD1"))
        return false;
    // Unlike Validate, this does not ask for a white balance, since DecodeSensor can fall back on
    // the maker note's table, nor for a sensor size, which the JPEG frame supplies.
    if (!exifProps.exifWidth || !exifProps.exifHeight || !dataProps.stripOffset || !dataProps.stripByteCount ||
        !makerNote.modelId || !modelName.count || !makerNote.earlyRawOffset)
        return Refuse(kCR2Incomplete, "the Exif size, strip, model or sensor data offset is missing");
    const i64 total = s->GetSize();
    if (total < 0 || makerNote.earlyRawOffset >= (u64)total)
        return Refuse(kCR2StripOutside, "the sensor data lies outside the file");
    if (!Window(s, makerNote.earlyRawOffset, (u64)total - makerNote.earlyRawOffset, window))
        return false;
    cRAWLosslessJpeg lj;
    if (!lj.ReadHeader(window, frame) || frame->width <= 0 || frame->height <= 0 || 2 * frame->width > 0xFFFF ||
        2 * frame->height > 0xFFFF) {
        const sRefusal& r = lj.GetRefusal();
        return Refuse(kCR2BadSensorData, r.Refused() ? r.Text() : "the sensor data has no usable frame");
    }
    // Reading the frame moved the position, and Load decodes from this same window, so it goes
    // back to the start.
    window->Seek(0);
    return true;
}

// Decodes no samples. With a null info it only tells whether the file is usable, and the model's
// margins are then neither looked up nor checked.
bool cPictCR2::ReadHeader(cFileIOTarget* s, PictHeaderInfo* info)
{
    u32 ifd1 = 0;
    if (!Opening(s, &ifd1))
        return false;
    u16* sensor = makerNote.sensor;
    if (IsEarly()) {
        cFileIOSubRange window;
        PictHeaderInfo frame = {0, 0, 0};
        if (!EarlyFrame(s, ifd1, &window, &frame))
            return false;
        sensor[kCR2SensorWidth] = (u16)frame.width;
        sensor[kCR2SensorHeight] = (u16)frame.height;
        if (info) {
            LookupActiveArea(makerNote.modelId, &activeArea);
            if (!CheckCrop((u32)frame.width, 2 * (u32)frame.height))
                return false;
            // The frame has the sensor's width but half its rows: a frame of 2000 x 700 stands for
            // a sensor of 2000 x 1400, from which the margins are taken.
            info->width = (i64)frame.width - activeArea.left - activeArea.right;
            info->height = 2 * (i64)frame.height - activeArea.top - activeArea.bottom;
            info->hasEmbeddedPreview = 0;
        }
        return true;
    }
    // IFD1 is walked by the JPEG reader, which also learns of its JPEG.
    cCR2JpegProps skip1;
    cCR2SkipIFD skip2;
    // The order of the tests is the order of the chain: each next offset is known only once the
    // IFD before it has been walked, and Validate needs the strip from IFD3.
    if (!Walk(&skip1, s, ifd1, "the file has no IFD1") ||
        !Walk(&skip2, s, skip1.NextIFDOffset(), "the file has no IFD2") ||
        !Walk(&dataProps, s, skip2.NextIFDOffset(), "the file has no IFD3") || !Validate())
        return false;
    cFileIOSubRange window;
    if (!Window(s, dataProps.stripOffset, dataProps.stripByteCount, &window))
        return false;
    cRAWLosslessJpeg lj;
    lj.SetLayout(sensor[kCR2SensorWidth], sensor[kCR2SensorHeight], dataProps.slices[0], dataProps.slices[1],
                 dataProps.slices[2]);
    // Only checks that the strip opens as lossless JPEG; the picture size below comes from the
    // maker note.
    if (!lj.ReadHeader(&window, 0)) {
        const sRefusal& r = lj.GetRefusal();
        return Refuse(kCR2BadSensorData, r.Refused() ? r.Text() : "the sensor data is not lossless JPEG");
    }
    if (info) {
        LookupActiveArea(makerNote.modelId, &activeArea);
        if (!CheckCrop(sensor[kCR2SensorWidth], sensor[kCR2SensorHeight]))
            return false;
        info->width = (i64)sensor[kCR2SensorWidth] - activeArea.left - activeArea.right;
        info->height = (i64)sensor[kCR2SensorHeight] - activeArea.top - activeArea.bottom;
        const cPictPropImage* thumb = GetImageProperty(kPictPropIdExifThumbnail);
        u64 at, length;
        // One source is enough: the Exif thumbnail, a single JPEG strip in IFD0 or the JPEG named
        // by IFD1.
        info->hasEmbeddedPreview = thumb || Ifd0Jpeg(&at, &length) || (skip1.jpegOffset && skip1.jpegLength) ? 1 : 0;
    }
    return true;
}

bool cPictCR2::Load(cFileIOTarget* s)
{
    u32 ifd1 = 0;
    if (!Opening(s, &ifd1))
        return false;
    cFileIOSubRange window;
    u16* sensor = makerNote.sensor;
    const bool early = IsEarly();
    if (early) {
        PictHeaderInfo frame = {0, 0, 0};
        if (!EarlyFrame(s, ifd1, &window, &frame))
            return false;
        // The decoder gets the layout as stored, with two sensor rows in each decoded row. A frame
        // of 2000 x 700 goes in as 4000 x 700, and DecodeSensor turns it into 2000 x 1400
        // afterwards. EarlyFrame has made sure that the doubled sides fit in 16 bits.
        sensor[kCR2SensorWidth] = (u16)(2 * frame.width);
        sensor[kCR2SensorHeight] = (u16)frame.height;
    } else {
        cCR2JpegProps jpeg;
        cCR2SkipIFD skip;
        if (!Walk(&jpeg, s, ifd1, "the file has no IFD1") ||
            !Walk(&skip, s, jpeg.NextIFDOffset(), "the file has no IFD2") ||
            !Walk(&dataProps, s, skip.NextIFDOffset(), "the file has no IFD3"))
            return false;
        GetProperty(kPictPropIdMirror, true);
        GetProperty(kPictPropIdRotation, true);
        if (!Validate() || !Window(s, dataProps.stripOffset, dataProps.stripByteCount, &window))
            return false;
    }
    return DecodeSensor(s, &window, early);
}

bool cPictCR2::DecodeSensor(cFileIOTarget* s, cFileIOSubRange* window, bool early)
{
    u16* sensor = makerNote.sensor;
    sTiffStripData strip;
    {
        // The decoder lives only in this block, so that whatever it still holds after TakeBuffer
        // is released before the picture is allocated.
        cRAWLosslessJpeg lj;
        lj.SetLayout(sensor[kCR2SensorWidth], sensor[kCR2SensorHeight], dataProps.slices[0], dataProps.slices[1],
                     dataProps.slices[2]);
        if (!lj.Load(window)) {
            const sRefusal& r = lj.GetRefusal();
            return Refuse(kCR2BadSensorData, r.Refused() ? r.Text() : "the sensor data does not decode");
        }
        u32 precision = 0;
        lj.GetSliceInfo(&rawKind, &precision);
        strip.bitsPerSample = precision;
        if (!lj.TakeBuffer(&strip.data))
            return Refuse(kCR2BadSensorData, "the sensor data gave no samples");
    }
    if (!CfaPatternSet(&pattern, 2, 2, kCellsStandard))
        return Refuse(kCR2NoMemory, "out of memory");
    LookupActiveArea(makerNote.modelId, &activeArea);
    if (early) {
        // Undoes Load's doubling now that the samples are out: half the width, twice the rows.
        // This must come before W and H are read below.
        sensor[kCR2SensorWidth] = (u16)(sensor[kCR2SensorWidth] >> 1);
        sensor[kCR2SensorHeight] = (u16)(2 * sensor[kCR2SensorHeight]);
        if (!CfaPatternSet(&pattern, 2, 2, kCellsEarly))
            return Refuse(kCR2NoMemory, "out of memory");
        // Early files skip Validate, so the balance can still be missing here; the table's values
        // then take its place.
        if (makerNote.wb[0] == 0.0)
            for (i32 i = 0; i < 4; ++i)
                makerNote.wb[i] = makerNote.wbTable[i];
    }
    const u32 W = sensor[kCR2SensorWidth], H = sensor[kCR2SensorHeight];
    const u32 spp = rawKind == kRawLjpegModeSamples ? 1 : 3;
    // Each sample takes two bytes, so a 4000 x 2000 sensor needs 16,000,000 bytes with one sample
    // per pixel and three times that with three. The later steps index the buffer by these sizes.
    if ((u64)strip.data.count < (u64)W * H * spp * 2)
        return Refuse(kCR2BadSensorData, "the sensor data is smaller than the sensor");
    u32 pw = W, ph = H;
    // Margins are cut only from filter samples; a picture with three samples per pixel keeps the
    // full sensor size.
    if (rawKind == kRawLjpegModeSamples) {
        if (!CheckCrop(W, H))
            return false;
        pw = W - activeArea.left - activeArea.right;
        ph = H - activeArea.top - activeArea.bottom;
    }
    // A row still spans the whole sensor, although width below is that of the cropped picture.
    strip.rowBytes = 2 * spp * W;
    strip.samplesPerPixel = spp;
    strip.rows = H;
    strip.planarConfig = kTiffPlanarContiguous;
    strip.photometric = 0;
    strip.sampleFormat = kTiffSampleUnsigned;
    strip.bigEndian = 0;
    strip.width = pw;
    if ((i64)pw * ph > kPictMaxPixels)
        return Refuse(kCR2TooLarge, "the developed picture would be too large");
    SetIs16(true);
    if (!Alloc64((i32)pw, (i32)ph)) {
        ClearPixels();
        return Refuse(kCR2NoMemory, "out of memory for the developed picture");
    }
    // Develop hands this stream to its progress guard. It is set for this one call and cleared at
    // once, so no pointer to the caller's stream stays behind.
    developStream = s;
    const bool ok = WriteRowsF(0, &strip);
    developStream = 0;
    strip.data.BufFree();
    if (!ok) {
        ClearPixels();
        // A more exact reason given by the development must not be overwritten by this general
        // one.
        if (!GetRefusal().Refused())
            Refuse(kCR2Stopped, "the development failed");
        return false;
    }
    return true;
}

bool cPictCR2::ReadHeaderPage(cFileIOTarget* s, i32 page, u32* outWidth, u32* outHeight)
{
    if (page != 0)
        return Refuse(kCR2NoPage, "the file has one page only");
    // Passing an info, even when the caller wants no sizes, makes ReadHeader check the margins as
    // well.
    PictHeaderInfo info = {0, 0, 0};
    if (!ReadHeader(s, &info))
        return false;
    if (outWidth)
        *outWidth = (u32)info.width;
    if (outHeight)
        *outHeight = (u32)info.height;
    return true;
}

bool cPictCR2::LoadPage(cFileIOTarget* s, i32 page)
{
    if (page != 0)
        return Refuse(kCR2NoPage, "the file has one page only");
    return Load(s);
}

bool cPictCR2::LoadThumbnail(cFileIOTarget* s, cPictBase* dst, i64 maxWidth, i64 maxHeight, i32 page, bool allowFull,
                             u32)
{
    // The caller's last argument is ignored; this format's own background goes to the base class
    // in its place.
    return cPictBase::LoadThumbnail(s, dst, maxWidth, maxHeight, page, allowFull, kCR2ThumbnailBackground);
}

// Reads what the last parse of IFD0 left behind, so Opening must have run. Only a single strip
// will do, as the result is one offset and one length; both outputs stay untouched on failure.
bool cPictCR2::Ifd0Jpeg(u64* outOffset, u64* length)
{
    const cPictPropInt* compressionProp = GetIntProperty(kPictPropIdCompression);
    if (!compressionProp || compressionProp->value != (i32)kTiffCompressionOldJpeg || stripOffsets.count != 1 ||
        stripByteCounts.count != 1 || !stripOffsets.data[0] || !stripByteCounts.data[0])
        return false;
    *outOffset = stripOffsets.data[0];
    *length = stripByteCounts.data[0];
    return true;
}

bool cPictCR2::LoadEmbeddedPreview(cFileIOTarget* s, cPictBase* dst, i64* maxWidth, i64* maxHeight)
{
    u32 ifd1 = 0;
    if (!Opening(s, &ifd1))
        return false;
    if (!dst || dst == this)
        return Refuse(kCR2NoPreview, "no picture to hold the preview");
    u64 at = 0, length = 0;
    // IFD1 is tried only when IFD0 holds no JPEG, and not for the early layout.
    if (!Ifd0Jpeg(&at, &length) && ifd1 && !IsEarly()) {
        cCR2JpegProps jpeg;
        if (Walk(&jpeg, s, ifd1, "the file has no IFD1") && jpeg.jpegOffset && jpeg.jpegLength) {
            at = jpeg.jpegOffset;
            length = jpeg.jpegLength;
        }
        // A failed walk of IFD1 only means that there is no preview, so its refusal gives way to
        // the one below.
        ClearRefusal();
    }
    if (!length)
        return Refuse(kCR2NoPreview, "the file has no JPEG beside its sensor data");
    if (LoadFittedJpegPreview(s, (i64)at, (i64)length, 0, dst, maxWidth, maxHeight))
        return true;
    const sRefusal& why = ThreadRefusal();
    return Refuse(why.code ? why.code : kCR2NoPreview, why.code ? why.Text() : "the preview does not decode");
}

// Sets by hand what a load takes from the file, so that WriteRowsF can run on a strip of its own.
// White balance and masked area stay as they are; a balance still at 0 makes Develop use equal
// gains.
void cPictCR2::SetDevelopment(u32 modelId, const RawActiveArea& area, u32 kind)
{
    makerNote.modelId = modelId;
    activeArea = area;
    rawKind = kind;
    CfaPatternSet(&pattern, 2, 2, kCellsStandard);
}

// ---- development ----

bool cPictCR2::WriteRowsF(u32 firstRow, sTiffStripData* strip)
{
    // Neither path uses firstRow: the strip must hold the whole picture.
    const bool ok = rawKind == kRawLjpegModeSamples ? Develop(firstRow, strip) : ConvertYCbCr(firstRow, strip, true);
    if (!ok)
        return false;
    u64* px = GetPixels64Ptr();
    const i64 count = GetWidth() * GetHeight();
    if (!px || count <= 0)
        return true;
    // Levels from the three colour channels counted together, a gamma
    // curve between them; a step that finds nothing leaves the pixels.
    RawHistogram hist;
    u32 lo = 0, mid = 0, hi = 0;
    const bool levels = RawHistogramBuild(px, count, &hist, kRawHistogramBins, 0) &&
                        RawHistogramLevels(&hist, 16, &lo, &mid, &hi, kRawLevelsClip);
    RawHistogramRelease(&hist);
    RawCurve curve;
    // The curve is applied to 16-bit channels, so it needs an entry for each of the 65536 values.
    if (levels && RawGammaCurve(&curve, 16, lo, hi, kRawGammaPower) && curve.table.count == 65536)
        RawCurveApply(px, px, count, &curve, 0);
    return true;
}

// Averages the masked pixels separately for each cell of the 2 x 2 pattern, then takes the mean of
// the four: 1020, 1024, 1028 and 1032 give 4104 >> 2 = 1026. A result of 0 means no usable level,
// and Develop then takes the one from the table. The sum is kept in 16 bits, which holds four
// averages of up to 16383.
u16 cPictCR2::MaskedBlackLevel(const sTiffStripData& strip) const
{
    const u16* s = makerNote.sensor;
    const u32 W = s[kCR2SensorWidth];
    const u64 rows = strip.rows;
    const u16* data = (const u16*)strip.data.data;
    const u64 have = (u64)strip.data.count / 2;
    // The area is clipped to the sensor array.
    u64 x1 = s[kCR2SensorMaskRight] < W ? s[kCR2SensorMaskRight] : W;
    u64 y1 = s[kCR2SensorMaskBottom] < rows ? s[kCR2SensorMaskBottom] : rows;
    // Rows beyond the end of the buffer are left out, so the loop cannot read past the samples;
    // the test of W also guards the division.
    if (W && y1 > have / W)
        y1 = have / W;
    u32 sum[4] = {0, 0, 0, 0}, n[4] = {0, 0, 0, 0};
    if (data)
        for (u64 y = s[kCR2SensorMaskTop]; y < y1; ++y)
            for (u64 x = s[kCR2SensorMaskLeft]; x < x1; ++x) {
                const u32 cell = (u32)((x & 1) + 2 * (y & 1));
                sum[cell] += data[y * W + x];
                ++n[cell];
            }
    u16 avg[4] = {0, 0, 0, 0};
    u16 total = 0;
    for (i32 c = 0; c < 4; ++c) {
        if (n[c])
            avg[c] = (u16)(sum[c] / n[c]);
        total = (u16)(total + avg[c]);
    }
    const u16 mean = (u16)(total >> 2);
    // For a derived mask area the four averages must agree: one that lies more than
    // kCR2MaskedSpread from the mean discards the whole measurement.
    if (makerNote.derivedMask)
        for (i32 c = 0; c < 4; ++c) {
            const i32 d = (i32)avg[c] - (i32)mean;
            if (d > (i32)kCR2MaskedSpread || d < -(i32)kCR2MaskedSpread)
                return 0;
        }
    return mean;
}

bool cPictCR2::Develop(u32, sTiffStripData* strip)
{
    u16 tableBlack = 0, tableWhite = 0;
    double matrix[9];
    LookupColorData(makerNote.modelId, &tableBlack, &tableWhite, matrix);
    const u16 masked = MaskedBlackLevel(*strip);
    const u32 black = masked ? masked : tableBlack;
    const u32 bits = strip->bitsPerSample;
    // Without a table value, white is the largest number the sample size can hold, 16383 for 14
    // bits. From 16 bits on it is 65535, which also avoids too wide a shift.
    const u32 white = tableWhite ? tableWhite : (u32)(u16)((bits >= 16 ? 65536u : 1u << bits) - 1);
    if (black >= white)
        return Refuse(kCR2BadLevels, "the black level is not below the white level");
    // Stretches the range from black to white over 16 bits; black 2048 and white 15155 give 65535
    // / 13107 = 5. The test above keeps the divisor from being 0.
    const double factor = 65535.0 / (double)(white - black);
    const double* wb = makerNote.wb;
    // A balance that leaves a colour at 0 is no balance.
    if (wb[0] == 0.0 || wb[1] == 0.0 || wb[2] == 0.0) {
        for (double& m : multipliers)
            m = factor;
    } else {
        // Dividing by the smallest gain that is not 0 leaves no gain below factor. With factor 5,
        // a balance of 2000, 1000, 1500 and 0 gives 10, 5, 7.5 and, for the fourth colour, the
        // second gain of 5 again.
        double m = wb[0];
        for (i32 c = 1; c < 4; ++c)
            if (wb[c] != 0.0 && wb[c] < m)
                m = wb[c];
        double w[4];
        for (i32 c = 0; c < 4; ++c)
            w[c] = wb[c] * factor / m;
        multipliers[0] = w[0];
        multipliers[1] = w[1];
        multipliers[2] = w[2];
        multipliers[3] = w[1];
    }
    cBayerFilter* filter = CreateBayerFilter(pattern);
    if (!filter)
        return Refuse(kCR2BadFilter, "the colour filter pattern is not usable");
    // The strip holds the full sensor while the picture is cropped, so adding the margins gives
    // back the row length of the samples.
    const i64 W = GetWidth() + activeArea.left + activeArea.right;
    const i64 H = GetHeight() + activeArea.top + activeArea.bottom;
    if (!GetPixels64Ptr() || (u64)strip->data.count < (u64)W * H * 2) {
        delete filter;
        return Refuse(kCR2NoMemory, "no picture to develop into");
    }
    // The observer gets its own copy of the samples, and is passed over if there is no memory for
    // one. Copy and filter are valid only during the call, as both are freed in this function.
    if (cRawSensorObserver* o = GetRawSensorObserver()) {
        _typebuf<u16> copy;
        if (copy.ResizeByteBuffer(W * H)) {
            memcpy(copy.data, strip->data.data, (size_t)(W * H * 2));
            sRawDevelopment d;
            RawDevelopmentDefaults(&d);
            d.sensor = &copy;
            d.width = W;
            d.height = H;
            d.filter = filter;
            d.cfaRows = pattern.rows;
            d.cfaColumns = pattern.columns;
            d.area = activeArea;
            d.black = black;
            d.white = white;
            for (i32 i = 0; i < 4; ++i)
                d.multipliers[i] = multipliers[i];
            o->OnSensor(d);
        }
    }
    cStreamGuardProgressTarget guard(developStream);
    RawDemosaicParams p = {};
    p.raw = (const u16*)strip->data.data;
    p.out = GetPixels64Ptr();
    p.width = W;
    p.height = H;
    p.filter = filter;
    p.progress = &guard;
    for (i32 i = 0; i < 4; ++i)
        p.multipliers[i] = multipliers[i];
    // Rows are stored bottom up, as WriteRowsF also asks of ConvertYCbCr.
    p.flipRows = 1;
    p.black = black;
    p.minimumRaw = 0;
    p.maximumRaw = 65535;
    const bool ok = Demosaic(&p, &activeArea, matrix);
    delete filter;
    return ok || Refuse(kCR2Stopped, "the development was stopped (the stream was closed)");
}

bool cPictCR2::ConvertYCbCr(u32, sTiffStripData* strip, bool flipRows)
{
    const u32 bits = strip->bitsPerSample;
    // For 14-bit samples the factor is 65535 / 16383, about 4. The test for 32 bits avoids a shift
    // by the full width of the type.
    const double factor = 65535.0 / (double)((bits >= 32 ? 0xFFFFFFFFu : (1u << bits)) - 1);
    const i64 W = (u16)GetWidth(), H = (u16)GetHeight();
    u64* out = GetPixels64Ptr();
    if (!out || W * H > GetWidth() * GetHeight() || (u64)strip->data.count < (u64)W * H * 6)
        return Refuse(kCR2NoMemory, "no picture to convert into");
    const u32 id = makerNote.modelId;
    bool fine = false;
    for (u32 m : kYCbCrFineModels)
        fine = fine || m == id;
    const u16* src = (const u16*)strip->data.data;
    for (i64 y = 0; y < H; ++y) {
        u64* row = out + (flipRows ? H - 1 - y : y) * W;
        const u16* in = src + y * W * 3;
        for (i64 x = 0; x < W; ++x) {
            // The samples are read as signed 16-bit numbers, so chroma can be negative: 0xFFFF is
            // -1.
            i16 Y = (i16)in[3 * x], cb = (i16)in[3 * x + 1], cr = (i16)in[3 * x + 2];
            i32 c0, c1, c2;
            if (fine) {
                // The weights are scaled by 16384 and the shift rounds down. Y = 1000, cb = 100,
                // cr = 0 makes cb 400 and gives 1708, 862 and 1001.
                cb = (i16)(cb * 4);
                cr = (i16)(cr * 4);
                c0 = Y + ((29040 * cb - 101 * cr) >> 14);
                c1 = Y + ((-5640 * cb - 11751 * cr) >> 14);
                c2 = Y + ((50 * cb + 22929 * cr) >> 14);
            } else {
                // Models up to this id have an offset in their luma, which must come off before
                // the sums. The middle weights are scaled by 4096: Y = 1000, cb = 100, cr = 200
                // gives 1100, 881 and 1200.
                if (id <= kCR2LumaOffsetLastModel)
                    Y = (i16)(Y - (i32)kCR2LumaOffset);
                c0 = Y + cb;
                c1 = Y + ((-778 * cb - 2048 * cr) >> 12);
                c2 = Y + cr;
            }
            // The sums can fall below 0 or pass the 16-bit range, so each is clamped before
            // packing; the top 16 bits are set to full.
            row[x] = (u64)Clamp16(c0 * factor) | (u64)Clamp16(c1 * factor) << 16 | (u64)Clamp16(c2 * factor) << 32 |
                     (u64)0xFFFF << 48;
        }
    }
    return true;
}
