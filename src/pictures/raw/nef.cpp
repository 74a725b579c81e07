/*
 * Decodes Nikon raw files. A scout picture walks the whole TIFF structure, the maker note is read
 * into props, and the note's form decides the rest: with type 1 the first IFD is the raw image,
 * otherwise a SubIFD picked by the SubIFD count is. The walk over the raw IFD must be the last
 * before DecodeStrips, since each walk resets the picture's own fields. The strip hooks then
 * unpack the samples and gather them in sensor, and EndStrips develops them with props, model and
 * area.
 */
#include "nef.h"

#include "nefunpack.h"

#include "base/bufwrapperio.h"
#include "base/byteorder.h"
#include "base/fileiosubrange.h"
#include "base/strutil.h"
#include "pictures/jpeg/pictjpeg.h"
#include "pictures/probe.h"

#include <string.h>

namespace {

// Compares five letters without regard to case, so a longer make such as "NIKON CORPORATION"
// passes too. A missing make does not.
bool NikonMake(const char* make)
{
    return make && StrCmpNoCaseN(make, "NIKON", 5) == 0;
}

const char* StringOf(cPictBase* p, i32 id)
{
    cPictPropString* s = p->GetStringProperty(id);
    return s ? s->value.Get() : 0;
}

// The step through u32 keeps a size with the top bit set positive. A missing property reads as 0.
i64 SizeOf(cPictBase* p, i32 id)
{
    const cPictPropInt* v = p->GetIntProperty(id);
    return v ? (i64)(u32)v->value : 0;
}

// Which SubIFD holds the raw image and which the JPEG preview (-1: none)
// for a count of SubIFD offsets.
void SubIfdRoles(i64 count, i64* raw, i64* preview)
{
    *raw = count == 4 ? 3 : (count >= 2 ? 1 : 0);
    *preview = count == 3 || count == 4 ? 2 : (count >= 2 ? 0 : -1);
}

// The preview SubIFD of LoadEmbeddedPreview: SubIFD 2 of three or four,
// SubIFD 0 of any other count from two on.
i64 EmbeddedPreviewIndex(i64 count)
{
    // The same choice as the preview role in SubIfdRoles; a change to one has to be made in the
    // other, or Load and LoadEmbeddedPreview would pick different SubIFDs.
    return count == 3 || count == 4 ? 2 : (count >= 2 ? 0 : -1);
}

// Property 13 or 14 of the picture takes an owned picture (the one held
// there before is deleted); false, deleting it, when the id holds another
// kind.
bool StorePicture(cPictBase* p, i32 id, cPictBase* value)
{
    cPictProp* prop = p->GetProperty(id, true);
    if (!prop || prop->GetType() != kPictPropImage) {
        delete value;
        return false;
    }
    cPictPropImage* image = static_cast<cPictPropImage*>(prop);
    // The old picture goes only after the type check has passed, so a refusal leaves the property
    // as it was.
    delete image->value;
    image->value = value;
    return true;
}

// Turns a cException from the decoder into false, so that callers holding a raw pointer to the
// picture still reach their delete.
bool LoadJpeg(cPictJPEG* jpeg, cFileIOTarget* s)
{
    try {
        return jpeg->Load(s);
    } catch (const cException&) {
        return false;
    }
}

bool HasPixels32(cPictBase* p)
{
    return p && p->GetPixels32Ptr() != 0;
}

// The enlargement a requested size needs of the target's pixels.
double Enlargement(cPictBase* target, const i64* width, const i64* height)
{
    // Takes the larger of the two ratios: a 160 x 120 target asked for 640 x 480 gives 4. A null
    // width counts as 0 and a null height as 1, so without a height the result is at least 1.
    const double tw = (double)target->GetWidth(), th = (double)target->GetHeight();
    const double fw = width && tw > 0 ? (double)*width / tw : 0.0;
    const double fh = height && th > 0 ? (double)*height / th : 1.0;
    return fw > fh ? fw : fh;
}

// Deletes the scout on every way out of an operation unless it was handed
// on.
template <class T>
struct sOwned {
    T* p;
    explicit sOwned(T* v) : p(v) {}
    ~sOwned() { delete p; }
    // Gives up ownership: p becomes null, and the destructor then deletes nothing.
    T* Release()
    {
        T* v = p;
        p = 0;
        return v;
    }
};

} // namespace

// ---- the maker note's IFD ----

cNEFProps::cNEFProps() : compressionType(0), shutterCount(0), serialNumber(0)
{
    nrw.present = 0;
    for (double& v : nrw.values)
        v = 0.0;
}

// Reads the text up to a NUL or its end as a decimal number. A character that is no digit counts
// as its code modulo 10, so "12A" gives 125 ('A' is 65). Long texts wrap round in 32 bits.
u32 NikonSerialNumber(const u8* text, i64 size)
{
    u32 v = 0;
    for (i64 i = 0; i < size && text[i]; ++i) {
        const u8 c = text[i];
        v = v * 10 + (c >= '0' && c <= '9' ? (u32)(c - '0') : (u32)(c % 10));
    }
    return v;
}

// Collects from the maker note what unpacking and white balance need later. The tables are kept as
// raw bytes and are read only once the strips are decoded, because tags such as the serial number
// and the shutter count are needed together with them.
bool cNEFProps::OnTag(u32 tag, u32 type, const u8* data, i32 size)
{
    const sTiffTagValue v = {tag, type, data, size};
    switch (tag) {
    case kNefTagNrwColour:
        if (type == kTiffUndefined && size > (i32)kNefNrwMinimum && memcmp(data, "NRW ", 4) == 0) {
            const bool v100 = memcmp(data + 4, "0100", 4) == 0;
            const i32 at = v100 ? kNefNrwLongAt : kNefNrwShortAt;
            const i32 need = v100 ? kNefNrwLongSize : kNefNrwShortSize;
            // The block is used only when it is long enough for its layout; otherwise nrw.present
            // stays as it was.
            if (size >= need) {
                const u32 a = LoadLE32(data + at), b = LoadLE32(data + at + 4), c = LoadLE32(data + at + 8),
                          d = LoadLE32(data + at + 12);
                // The sums are made in 32 bits and only then become doubles. With a = 300, b =
                // 500, c = 400 and d = 520 the values are 1200, 1020 and 1600.
                nrw.values[0] = (double)(u32)(4 * a);
                nrw.values[1] = (double)(u32)(b + d);
                nrw.values[2] = (double)(u32)(4 * c);
                nrw.values[3] = 0.0;
                nrw.present = 1;
            }
        }
        break;
    case kNefTagSerialNumber:
        if (size >= 1)
            serialNumber = NikonSerialNumber(data, size);
        break;
    case kNefTagCompressionType:
        // Unpack picks its decoder by this number, so a malformed value ends the walk instead of
        // being passed over.
        if (type != kTiffShort || size != 2)
            return RefuseTag("the maker note's compression type is not one SHORT");
        compressionType = ReadShort(data);
        break;
    case kNefTagLinearization:
        if (!GetBytes(v, &linearization))
            return RefuseTag("out of memory for the linearization table");
        break;
    case kNefTagColourBalance:
        if (!GetBytes(v, &colourBalance))
            return RefuseTag("out of memory for the colour balance");
        break;
    case kNefTagShutterCount:
        if (size != 4)
            return RefuseTag("the maker note's shutter count is not 4 bytes");
        shutterCount = ReadLong(data);
        break;
    case kNefTagPreview:
        // An entry of another type or without bytes is ignored; only a failed copy ends the walk.
        if (type == kTiffUndefined && size >= 1 && !GetBytes(v, &preview))
            return RefuseTag("out of memory for the maker note's preview");
        break;
    default:
        break;
    }
    return cTiffGeneric::OnTag(tag, type, data, size);
}

cNEFJpegPreview::cNEFJpegPreview() : jpegOffset(0), jpegLength(0) {}

// Notes where the JPEG of a preview SubIFD lies. A value GetLong cannot read does not end the
// walk; PreviewWindow judges the two numbers afterwards.
bool cNEFJpegPreview::OnTag(u32 tag, u32 type, const u8* data, i32 size)
{
    const sTiffTagValue v = {tag, type, data, size};
    if (tag == kNefTagJpegOffset)
        GetLong(v, &jpegOffset);
    else if (tag == kNefTagJpegLength)
        GetLong(v, &jpegLength);
    return cTiffGeneric::OnTag(tag, type, data, size);
}

// Sorts a maker note by its first seven bytes. Without the six signature bytes ("nikon" in any
// case and a NUL) it is plain; with them, byte 6 decides: 1 gives type 1, 2 gives type 2. Another
// value, or a note that ends right after the signature, gives the other form, which WalkMakerNote
// refuses.
i32 NikonMakerNoteForm(const u8* d, i64 size)
{
    static const char kSignature[kNefSignatureBytes] = {'n', 'i', 'k', 'o', 'n', 0};
    if (!d || size < (i64)kNefSignatureBytes || MemCmpNoCase(d, kSignature, kNefSignatureBytes) != 0)
        return kNefMakerNotePlain;
    if (size > (i64)kNefSignatureBytes && d[6] == 1)
        return kNefMakerNoteType1;
    if (size > (i64)kNefSignatureBytes && d[6] == 2)
        return kNefMakerNoteType2;
    return kNefMakerNoteOther;
}

// ---- the scout ----

// A TIFF picture that walks the whole file without asking whether its
// first IFD is an image, and keeps the header's byte order and layout.
struct cPictNEF::sScout : cPictTIFF {
    // Clears what an earlier walk left before parsing from the start of the file. Validation is
    // left out here, so a file whose first IFD is no image still yields its properties and SubIFD
    // offsets; FirstIfdIsImage asks that question separately.
    bool Walk(cFileIOTarget* s, u8 option)
    {
        ClearRefusal();
        ioStream = s;
        Reset();
        SetOption(option);
        subIfdOffsets.BufFree();
        s->Seek(0);
        cTiffGeneric::refusal.Clear();
        errorCode = 0;
        if (!ParseStream(this, s, 0))
            return false;
        // Kept apart from the parser's own values, because the callers need the byte order and
        // layout again for the maker note and the SubIFDs.
        fileBigEndian = bigEndian;
        fileBigTiff = bigTiff;
        return true;
    }
    bool FirstIfdIsImage() { return cPictTIFF::Validate(); }
    // Whether uncompressed strips hold the bytes of every row the first
    // IFD claims; the TIFF reader would make the whole picture before it
    // found rows missing and leave them blank.
    bool StripsHoldEveryRow()
    {
        const cPictPropInt* c = GetIntProperty(kPictPropIdCompression);
        if (c && c->value != (i32)kTiffCompressionNone)
            return true;
        // A picture of 160 x 120 with three interleaved 8-bit samples has rows of 480 bytes, so
        // the strips must hold 57600 bytes. With separate planes a row holds one sample per pixel,
        // and the rows held are divided among the planes.
        const u64 w = (u64)SizeOf(this, kPictPropIdImageWidth), h = (u64)SizeOf(this, kPictPropIdImageLength);
        const u64 samples = planarConfig == kTiffPlanarSeparate ? 1 : samplesPerPixel;
        const u64 planes = planarConfig == kTiffPlanarSeparate ? samplesPerPixel : 1;
        const u64 rowBytes = (bitsPerSample * w * samples + 7) / 8;
        u64 held = 0;
        // Each count is capped at 2 to the power 40, so that absurd counts do not overflow the
        // sum.
        for (i64 i = 0; i < stripByteCounts.count; ++i)
            held += stripByteCounts.data[i] < ((u64)1 << 40) ? stripByteCounts.data[i] : ((u64)1 << 40);
        // Without byte counts there is nothing to compare, and the decision is left to the
        // decoder.
        if (stripByteCounts.count == 0)
            return true;
        return h == 0 || rowBytes == 0 || held / rowBytes / planes >= h;
    }
    bool BigEndian() const { return fileBigEndian != 0; }
    bool BigTiff() const { return fileBigTiff != 0; }
    const char* WalkReason() const
    {
        const sRefusal& r = cTiffGeneric::GetRefusal();
        return r.Refused() ? r.Text() : "the file is not a TIFF structure";
    }
};

// ---- the picture ----

cPictNEF::cPictNEF()
    : cfaRows(0), cfaColumns(0), sampleBits(0), area{0, 0, 0, 0}, plainStrip(0), model(0), severalStrips(0)
{
}

cPictNEF::~cPictNEF() {}

bool cPictNEF::Probe(cFileIOTarget* stream, PictHeaderInfo* info)
{
    cPictNEF probe;
    return probe.ReadHeader(stream, info);
}

// Drops the pattern of the IFD walked before. Otherwise an IFD without pattern tags would pass
// Validate with the values of another one.
void cPictNEF::Reset()
{
    cfaPattern.BufFree();
    cfaRows = cfaColumns = 0;
    cPictTIFF::Reset();
}

// This and the next two methods go past the TIFF reader's versions straight to the base picture's.
bool cPictNEF::ReadHeaderPage(cFileIOTarget* src, i32 page, u32* outWidth, u32* outHeight)
{
    return cPictBase::ReadHeaderPage(src, page, outWidth, outHeight);
}

bool cPictNEF::LoadPage(cFileIOTarget* src, i32 page)
{
    return cPictBase::LoadPage(src, page);
}

bool cPictNEF::LoadThumbnail(cFileIOTarget* src, cPictBase* dst, i64 maxWidth, i64 maxHeight, i32 page, bool allowFull,
                             u32)
{
    // The caller's background is not used; 0xFFFFFF is passed in its place.
    return cPictBase::LoadThumbnail(src, dst, maxWidth, maxHeight, page, allowFull, 0xFFFFFF);
}

// Reads the maker note's tags into props and reports its form. It needs a walked scout, which
// holds the note's bytes and file offset, and the byte order of that walk. A note shorter than
// minimum is refused like a missing one.
bool cPictNEF::WalkMakerNote(cFileIOTarget* s, cPictTIFF* scout, bool be, bool big, i64 minimum, i32* form)
{
    cPictPropRaw* note = scout->GetRawProperty(kPictPropIdMakerNote);
    if (!note || note->data.count < minimum)
        return Refuse(kNefRefNoMakerNote, "the file has no Nikon maker note of the least length");
    *form = NikonMakerNoteForm(note->data.data, note->data.count);
    bool ok = false;
    switch (*form) {
    case kNefMakerNotePlain:
    case kNefMakerNoteType1:
        if (note->position <= 0)
            return Refuse(kNefRefMakerNoteForm, "the maker note has no file offset");
        // These two forms are IFDs without a TIFF header of their own, so they are parsed in the
        // file itself, with the file's byte order. Type 1 has its signature in front, which is
        // skipped.
        ok = props.ParseIFD(s, be, big,
                            (u64)note->position + (*form == kNefMakerNoteType1 ? (u64)kNefType1Skip : (u64)0), ~(u64)0);
        break;
    case kNefMakerNoteType2: {
        // Type 2 carries its own TIFF header behind the signature part. It is parsed from memory,
        // so its offsets count from that header and its byte order may differ from the file's.
        cBufWrapperIO inner(note->data.data + kNefType2Header, note->data.count - kNefType2Header, false);
        ok = props.ParseHeader(&inner, ~(u64)0);
        break;
    }
    default:
        return Refuse(kNefRefMakerNoteForm, "the maker note is of a form this reader does not know");
    }
    if (!ok) {
        const sRefusal& r = props.GetRefusal();
        return Refuse(kNefRefMakerNoteWalk, r.Refused() ? r.Text() : "the maker note's IFD cannot be read");
    }
    return true;
}

// Walks the file from its header into this picture, as the type 1 form needs, where the first IFD
// is the raw image. The check is the TIFF reader's Validate, not the one of this class, so an IFD
// without a colour filter pattern is accepted here.
bool cPictNEF::WalkOwnFile(cFileIOTarget* s, bool mustValidate)
{
    Reset();
    SetOption(0);
    subIfdOffsets.BufFree();
    // Values from an earlier walk must not stand in for tags this one does not meet.
    RemoveProperty(kPictPropIdImageWidth);
    RemoveProperty(kPictPropIdImageLength);
    RemoveProperty(kPictPropIdCompression);
    ioStream = s;
    s->Seek(0);
    cTiffGeneric::refusal.Clear();
    errorCode = 0;
    if (!ParseStream(this, s, 0)) {
        const sRefusal& r = cTiffGeneric::GetRefusal();
        return Refuse(kTiffRefIfd, r.Refused() ? r.Text() : "an IFD cannot be read");
    }
    fileBigEndian = bigEndian;
    fileBigTiff = bigTiff;
    return !mustValidate || cPictTIFF::Validate();
}

// Reads one IFD at pos into this picture and demands a usable colour filter pattern. The walk
// starts in the middle of the file without seeing the header, so the caller passes the byte order
// and layout the scout found.
bool cPictNEF::WalkRawIfd(cFileIOTarget* s, u64 pos, bool be, bool big)
{
    Reset();
    RemoveProperty(kPictPropIdImageWidth);
    RemoveProperty(kPictPropIdImageLength);
    RemoveProperty(kPictPropIdCompression);
    ioStream = s;
    fileBigEndian = be ? 1 : 0;
    fileBigTiff = big ? 1 : 0;
    cTiffGeneric::refusal.Clear();
    errorCode = 0;
    if (!ParseIFDAt(this, s, 0, pos, be, big, ~(u64)0)) {
        const sRefusal& r = cTiffGeneric::GetRefusal();
        return Refuse(kNefRefRawIfd, r.Refused() ? r.Text() : "the raw SubIFD cannot be read");
    }
    return Validate();
}

bool cPictNEF::Validate()
{
    if (!cPictTIFF::Validate())
        return false;
    if (!cfaRows || !cfaColumns)
        return Refuse(kNefRefRawIfd, "the raw SubIFD has no CFARepeatPatternDim of two values");
    // A 2 x 2 pattern must have exactly 4 bytes. The product is formed in 64 bits, so large
    // dimensions cannot wrap round to a matching count.
    if (cfaPattern.count != (i64)cfaRows * cfaColumns)
        return Refuse(kNefRefRawIfd, "the raw SubIFD's CFA pattern is not rows x columns bytes");
    return true;
}

// Takes the two pattern tags and then passes each tag on, since the TIFF reader needs the rest to
// decode the strips.
bool cPictNEF::OnTag(u32 tag, u32 type, const u8* data, i32 size)
{
    const sTiffTagValue v = {tag, type, data, size};
    if (tag == kNefTagCfaRepeatPatternDim) {
        _typebuf<u16> dims;
        if (!GetShortArray(v, &dims) || dims.count != 2)
            return RefuseTag("CFARepeatPatternDim is not two SHORT values");
        cfaRows = dims.data[0];
        cfaColumns = dims.data[1];
    } else if (tag == kNefTagCfaPattern) {
        if (!GetBytes(v, &cfaPattern))
            return RefuseTag("the CFA pattern cannot be read");
    }
    return cPictTIFF::OnTag(tag, type, data, size);
}

bool cPictNEF::PreviewWindow(cFileIOTarget* s, u64 ifd, bool be, bool big, u64* outOffset, u64* length)
{
    if (!ifd || !jpegPreview.ParseIFD(s, be, big, ifd, ~(u64)0))
        return false;
    const i64 own = s->GetSize();
    // A stream that reports no size counts as empty, and then no window fits.
    const u64 size = own > 0 ? (u64)own : 0;
    *outOffset = jpegPreview.jpegOffset;
    *length = jpegPreview.jpegLength;
    // A zero offset or length is no preview; a window past the end of the
    // stream is none either.
    return *outOffset != 0 && *length != 0 && *outOffset <= size && *length <= size - *outOffset;
}

// Finds the size of the raw image without decoding it. The order matters: the scout gives make,
// byte order and SubIFD offsets, the maker note's form tells which IFD is the raw one, and only
// then is that IFD walked for its size.
bool cPictNEF::ReadHeader(cFileIOTarget* s, PictHeaderInfo* info)
{
    ClearRefusal();
    model = 0;
    if (!s)
        return Refuse(kNefRefNoStream, "no stream to read");
    sScout scout;
    if (!scout.Walk(s, 0))
        return Refuse(kNefNotNef, scout.WalkReason());
    if (!NikonMake(StringOf(&scout, kPictPropIdMake)))
        return Refuse(kNefNotNef, "the camera make is not Nikon");
    i32 form = 0;
    if (!WalkMakerNote(s, &scout, scout.BigEndian(), scout.BigTiff(), kNefMakerNoteHeaderMin, &form))
        return false;
    // For the plain form this walk serves as a check that the first IFD is an image; the walk over
    // the raw SubIFD replaces its results.
    if (form == kNefMakerNotePlain && !WalkOwnFile(s, true))
        return false;
    // Here the first IFD is the raw image, so the size comes from the scout and no SubIFD is
    // needed.
    if (form == kNefMakerNoteType1) {
        if (info) {
            info->width = SizeOf(&scout, kPictPropIdImageWidth);
            info->height = SizeOf(&scout, kPictPropIdImageLength);
            info->hasEmbeddedPreview = props.preview.count > 0;
        }
        return scout.FirstIfdIsImage() || Refuse(kNefRefRawIfd, "the first IFD is no image");
    }
    const cPictPropImage* exifThumb = scout.GetImageProperty(kPictPropIdExifThumbnail);
    bool hasPreview = scout.FirstIfdIsImage() || (exifThumb && exifThumb->value);
    const i64 count = scout.GetSubIFDCount();
    if (count == 0)
        return Refuse(kNefRefNoSubIfd, "the file has no SubIFDs");
    i64 raw, preview;
    SubIfdRoles(count, &raw, &preview);
    // A nonzero offset is enough here; whether a JPEG really lies there is not looked at.
    if (preview >= 0 && scout.GetSubIFDOffset(preview) != 0)
        hasPreview = true;
    if (!WalkRawIfd(s, scout.GetSubIFDOffset(raw), scout.BigEndian(), scout.BigTiff()))
        return false;
    if (info) {
        info->width = SizeOf(this, kPictPropIdImageWidth);
        info->height = SizeOf(this, kPictPropIdImageLength);
        info->hasEmbeddedPreview = hasPreview ? 1 : 0;
    }
    return true;
}

// Loads thumbnail, preview and raw image in that order. A nonzero GetFlag asks for the thumbnail
// and preview to be decoded; with 0 their picture objects are stored without that, and only the
// raw image is decoded.
bool cPictNEF::Load(cFileIOTarget* s)
{
    ClearRefusal();
    ClearPixels();
    model = 0;
    if (!s)
        return Refuse(kNefRefNoStream, "no stream to read");
    // On the heap, because the scout itself may become the thumbnail in property 13 and then
    // outlives this call.
    sOwned<sScout> scout(new (std::nothrow) sScout);
    if (!scout.p)
        return Refuse(kNefRefNoMemory, "out of memory");
    if (!scout.p->Walk(s, GetFlag()))
        return Refuse(kNefNotNef, scout.p->WalkReason());
    const bool be = scout.p->BigEndian(), big = scout.p->BigTiff();
    i32 form = 0;
    if (!WalkMakerNote(s, scout.p, be, big, kNefMakerNoteMin, &form))
        return false;
    if (form == kNefMakerNotePlain && !WalkOwnFile(s, true))
        return false;

    if (form == kNefMakerNoteType1) {
        if (props.preview.count > 0) {
            cPictJPEG* jpeg = static_cast<cPictJPEG*>(NewPictDecoder<cPictJPEG>());
            if (!jpeg)
                return Refuse(kNefRefNoMemory, "out of memory");
            jpeg->SetFlag(0);
            cBufWrapperIO memory(props.preview.data, props.preview.count, false);
            if (GetFlag() && !LoadJpeg(jpeg, &memory)) {
                delete jpeg;
                return Refuse(kNefRefPreview, "the maker note's JPEG preview does not decode");
            }
            // StorePicture has already deleted the JPEG when it fails, so it must not be deleted
            // again here.
            if (!StorePicture(this, kPictPropIdExifThumbnail, jpeg))
                return Refuse(kNefRefThumbnail, "property 13 does not hold pictures");
        }
        // Only now does this picture walk the file, and the first IFD it reads is what
        // DecodeStrips works on.
        if (!WalkOwnFile(s, true))
            return false;
        return DecodeStrips(s);
    }

    // The thumbnail of the first IFD, or the Exif thumbnail. A scout that
    // moves into property 13 stays readable there until this picture goes.
    sScout* sc = scout.p;
    if (sc->FirstIfdIsImage()) {
        if (GetFlag() && (!sc->StripsHoldEveryRow() || !sc->DecodeImage(s)))
            return Refuse(kNefRefThumbnail, "the thumbnail of the first IFD does not decode");
        if (!StorePicture(this, kPictPropIdExifThumbnail, scout.Release()))
            return Refuse(kNefRefThumbnail, "property 13 does not hold pictures");
    } else if (cPictPropImage* theirs = sc->GetImageProperty(kPictPropIdExifThumbnail)) {
        cPictProp* prop = GetProperty(kPictPropIdExifThumbnail, true);
        if (prop && prop->GetType() == kPictPropImage) {
            cPictPropImage* mine = static_cast<cPictPropImage*>(prop);
            cPictBase* t = mine->value;
            // The pointers are swapped, not copied, so that each picture keeps one owner: the one
            // held here before passes to the scout's property.
            mine->value = theirs->value;
            theirs->value = t;
        }
    }

    const char* make = StringOf(sc, kPictPropIdMake);
    const char* modelName = StringOf(sc, kPictPropIdModel);
    // When either string is missing, model stays null, and unpacking and development fall back on
    // their choices for an unknown model.
    if (make && modelName) {
        if (!NikonMake(make))
            return Refuse(kNefNotNef, "the camera make is not Nikon");
        // Make and model stand in the first IFD, which the walk over the raw SubIFD below does not
        // read, so they are copied from the scout.
        if (cPictPropString* p = static_cast<cPictPropString*>(GetProperty(kPictPropIdMake, true)))
            if (p->GetType() == kPictPropString)
                p->value.Assign(make);
        if (cPictPropString* p = static_cast<cPictPropString*>(GetProperty(kPictPropIdModel, true)))
            if (p->GetType() == kPictPropString)
                p->value.Assign(modelName);
        model = NikonModelLookup(StringOf(this, kPictPropIdModel));
    }

    const i64 count = sc->GetSubIFDCount();
    if (count == 0)
        return Refuse(kNefRefNoSubIfd, "the file has no SubIFDs");
    i64 raw, preview;
    SubIfdRoles(count, &raw, &preview);
    const u64 rawOffset = sc->GetSubIFDOffset(raw);
    u64 at = 0, length = 0;
    // A SubIFD without a usable window is passed over. Once there is a window, though, a JPEG that
    // fails to decode refuses the whole load.
    if (preview >= 0 && PreviewWindow(s, sc->GetSubIFDOffset(preview), be, big, &at, &length)) {
        cPictJPEG* jpeg = static_cast<cPictJPEG*>(NewPictDecoder<cPictJPEG>());
        if (!jpeg)
            return Refuse(kNefRefNoMemory, "out of memory");
        jpeg->SetFlag(0);
        cFileIOSubRange window(s, (i64)at, (i64)length);
        if (GetFlag() && !LoadJpeg(jpeg, &window)) {
            delete jpeg;
            return Refuse(kNefRefPreview, "the JPEG preview does not decode");
        }
        if (!StorePicture(this, kPictPropIdPreview, jpeg))
            return Refuse(kNefRefPreview, "property 14 does not hold pictures");
    }
    // Comes last because DecodeStrips works on the strips, size and compression of the IFD walked
    // most recently.
    if (!WalkRawIfd(s, rawOffset, be, big))
        return false;
    return DecodeStrips(s);
}

// Tries the smallest source first: the thumbnail of the first IFD or of the Exif data, then the
// preview JPEG's own thumbnail, then the whole preview. A source is taken as soon as the
// enlargement it would need for the requested size stays below kNefPreviewEnlargement.
bool cPictNEF::LoadEmbeddedPreview(cFileIOTarget* s, cPictBase* scaler, i64* outWidth, i64* outHeight)
{
    ClearRefusal();
    if (!s || !scaler)
        return Refuse(kNefRefNoStream, "no stream to read");
    sScout scout;
    if (!scout.Walk(s, 1))
        return Refuse(kNefNotNef, scout.WalkReason());
    const bool be = scout.BigEndian(), big = scout.BigTiff();
    i32 form = 0;
    if (!WalkMakerNote(s, &scout, be, big, kNefMakerNoteMin, &form))
        return false;
    if (form == kNefMakerNotePlain && !WalkOwnFile(s, true))
        return false;
    if (form == kNefMakerNoteType1) {
        if (props.preview.count == 0)
            return Refuse(kNefRefPreview, "the maker note holds no preview");
        cPictJPEG jpeg;
        jpeg.SetFlag(0);
        cBufWrapperIO memory(props.preview.data, props.preview.count, false);
        if (!LoadJpeg(&jpeg, &memory))
            return Refuse(kNefRefPreview, "the maker note's JPEG preview does not decode");
        scaler->MovePixelsFrom(&jpeg);
        // The type 1 form has no other source to try, so the requested size plays no part.
        return true;
    }
    if (scout.FirstIfdIsImage()) {
        if (!scout.StripsHoldEveryRow() || !scout.DecodeImage(s))
            return Refuse(kNefRefThumbnail, "the thumbnail of the first IFD does not decode");
        scaler->MovePixelsFrom(&scout);
    } else if (cPictPropImage* thumb = scout.GetImageProperty(kPictPropIdExifThumbnail)) {
        if (thumb->value)
            scaler->MovePixelsFrom(thumb->value);
    }
    const i64 count = scout.GetSubIFDCount();
    if (count == 0)
        return Refuse(kNefRefNoSubIfd, "the file has no SubIFDs");
    const i64 preview = EmbeddedPreviewIndex(count);
    // A single SubIFD is the raw image, so the thumbnail is all there is.
    if (preview < 0)
        return HasPixels32(scaler) || Refuse(kNefRefPreview, "the file has neither thumbnail nor preview");
    // Without a requested size a thumbnail is not enough by itself, and the preview is tried as
    // well.
    const bool requested = outWidth || outHeight;
    if (HasPixels32(scaler) && requested && Enlargement(scaler, outWidth, outHeight) < kNefPreviewEnlargement)
        return true;
    u64 at = 0, length = 0;
    if (PreviewWindow(s, scout.GetSubIFDOffset(preview), be, big, &at, &length)) {
        cFileIOSubRange window(s, (i64)at, (i64)length);
        cPictJPEG jpeg;
        jpeg.SetFlag(0);
        cPictDummy own;
        bool got = false;
        try {
            got = jpeg.LoadEmbeddedPreview(&window, &own, outWidth, outHeight) && HasPixels32(&own);
        } catch (const cException&) {
            got = false;
        }
        // The JPEG's own thumbnail serves when it is large enough;
        // otherwise the whole preview is decoded.
        if (got && (!requested || Enlargement(&own, outWidth, outHeight) < kNefPreviewEnlargement)) {
            scaler->MovePixelsFrom(&own);
        } else {
            // The attempt above moved the position in the window, so the full decode goes back to
            // its start and uses a fresh decoder.
            window.Seek(0);
            cPictJPEG full;
            full.SetFlag(0);
            // A failure here is not refused at once: a small thumbnail moved into scaler earlier
            // still counts as a result below.
            if (LoadJpeg(&full, &window))
                scaler->MovePixelsFrom(&full);
        }
    }
    return HasPixels32(scaler) || Refuse(kNefRefPreview, "the file has neither thumbnail nor preview");
}

// ---- the strip hooks ----

bool cPictNEF::BeginStrips(bool several, u32, u32)
{
    // Several strips are gathered in one array, which must exist before the first of them arrives.
    // A single strip gets its array in WriteRowsF, sized by its own rows.
    NikonActiveArea(model, &area);
    severalStrips = several ? 1 : 0;
    sensor.BufFree();
    plainStrip = 0;
    if (several) {
        const i64 n = GetWidth() * GetHeight();
        if (n <= 0 || n > kPictMaxPixels || !sensor.ResizeByteBuffer(n))
            return Refuse(kNefRefNoMemory, "out of memory for the sensor array");
    }
    return true;
}

// Picks the sample decoder. For uncompressed strips the camera model decides, for compressed ones
// the maker note's compression type, so WalkMakerNote must have filled props before.
bool cPictNEF::Unpack(_typebuf<u8>* input, sTiffStripData* strip)
{
    sRefusal why;
    bool ok = false;
    if (compression == kTiffCompressionNone) {
        const u8 form = model ? model->unpack : (u8)kNikonUnpackBits;
        if (form == kNikonUnpackRaw16) {
            ok = NikonTakeRaw16(input, strip, &why);
        } else if (form == kNikonUnpackFields) {
            // This packing is read as big-endian whatever the file's byte order is.
            strip->bigEndian = 1;
            ok = NikonUnpackFields(input, strip, &why);
        } else {
            ok = NikonUnpackBits(input, strip, &why);
        }
    } else {
        switch (props.compressionType) {
        case 0:
            // Type 0 stands for two layouts: with a linearization table the strip is Huffman
            // coded, without one it is plain packed samples.
            ok = props.linearization.count
                     ? NikonDecodeHuffman(input, strip, props.linearization, fileBigEndian != 0, 0, &why)
                     : NikonUnpackLsb(input, strip, &why);
            break;
        case 1:
        case 3:
        case 4:
            ok = NikonDecodeHuffman(input, strip, props.linearization, fileBigEndian != 0, props.compressionType, &why);
            break;
        case 2:
            ok = NikonUnpackBlocks(input, strip, &why);
            break;
        case 7:
            ok = NikonUnpack12High(input, strip, &why);
            break;
        case 9:
            ok = NikonUnpack12Pairs(input, strip, &why);
            break;
        case 10:
            ok = NikonUnpackLsb(input, strip, &why);
            break;
        default:
            return Refuse(kNefRefCompressionType, "the maker note names a compression type without a decoder");
        }
    }
    return ok || Refuse(why.code, why.Text());
}

// Sorts out strips the TIFF reader can handle itself: uncompressed ones of at most 8 bits and
// those in any compression but Nikon's. plainStrip records the choice for WriteRowsF and
// EndStrips, which then leave the picture to the TIFF reader.
bool cPictNEF::DecodeStripsOrTiles(_typebuf<u8>* input, sTiffStripData* strip)
{
    if (strip->bitsPerSample == 0)
        return Refuse(kNefUnpackNoBits, "the raw strip has 0 bits per sample");
    if (compression == kTiffCompressionNone && strip->bitsPerSample <= 8) {
        plainStrip = 1;
        return cPictTIFF::DecodeStripsOrTiles(input, strip);
    }
    if (compression != kTiffCompressionNone && compression != kNefCompressionNikon) {
        plainStrip = 1;
        return cPictTIFF::DecodeStripsOrTiles(input, strip);
    }
    plainStrip = 0;
    return Unpack(input, strip);
}

// Copies unpacked 16-bit samples into sensor and drops the padding at the end of each row: with
// 6144 row bytes and a width of 3040, the last 32 of 3072 samples are left out.
bool cPictNEF::WriteRowsF(u32 firstRow, sTiffStripData* strip)
{
    if (plainStrip)
        return cPictTIFF::WriteRowsF(firstRow, strip);
    const i64 w = GetWidth(), spr = strip->rowBytes / 2, rows = strip->rows;
    if (spr < w || strip->data.count < spr * rows * 2)
        return Refuse(kNefRefSensor, "a raw strip's rows are narrower than the picture");
    const u16* in = reinterpret_cast<const u16*>(strip->data.data);
    if (severalStrips) {
        // Copied only when the whole strip lies inside the sensor array.
        if ((i64)firstRow + rows > GetHeight() || ((i64)firstRow + rows) * w > sensor.count)
            return Refuse(kNefRefSensor, "a raw strip reaches past the sensor array");
        for (i64 r = 0; r < rows; ++r)
            memcpy(sensor.data + ((i64)firstRow + r) * w, in + r * spr, (size_t)w * 2);
    } else {
        // A single strip has to start at row 0. Its own row count sizes the array, and EndStrips
        // compares that with the picture's height.
        if (firstRow != 0 || rows * w > kPictMaxPixels)
            return Refuse(kNefRefSensor, "a raw strip reaches past the sensor array");
        if (!sensor.ResizeByteBuffer(rows * w))
            return Refuse(kNefRefNoMemory, "out of memory for the sensor array");
        for (i64 r = 0; r < rows; ++r)
            memcpy(sensor.data + r * w, in + r * spr, (size_t)w * 2);
    }
    // EndStrips derives the white level from this when the model gives none.
    sampleBits = strip->bitsPerSample;
    return true;
}

// ---- the development ----

bool cPictNEF::EndStrips()
{
    if (plainStrip)
        return true;
    const i64 W = GetWidth(), H = GetHeight();
    if (!sensor.data || sensor.count < W * H)
        return Refuse(kNefRefSensor, "the strips do not fill the sensor array");
    // The first IFD of the type-1 road is not held to the pattern's size
    // rule: a pattern of another size gives no filter.
    CfaPattern filePattern;
    if (cfaPattern.count && cfaPattern.count == (i64)cfaRows * cfaColumns)
        CfaPatternSet(&filePattern, cfaRows, cfaColumns, cfaPattern.data);
    cBayerFilter* filter = NikonCreateCfaFilter(model, filePattern);
    if (!filter)
        return Refuse(kRawDevelopNoFilter, "the colour filter pattern is not usable");
    const u32 black = NikonBlackLevel(model);
    u32 white = NikonWhiteLevel(model);
    // Without a level from the model the largest sample value is used: 12 bits give 4095, 14 bits
    // give 16383. From 16 bits on it is fixed, which also keeps the shift in range.
    if (white == 0)
        white = sampleBits >= 16 ? 0xFFFF : (u16)((1u << sampleBits) - 1);
    // Checked before the division: equal levels would divide by zero, and a larger black level
    // would wrap the unsigned difference.
    if (black >= white) {
        delete filter;
        return Refuse(kNefRefLevels, "the black level is not below the white level");
    }
    // Stretches the range between black and white to 16 bits: with levels 0 and 4095 the factor is
    // about 16.004.
    const double factor = 65535.0 / (double)(white - black);

    sRawDevelopment d;
    RawDevelopmentDefaults(&d);
    d.sensor = &sensor;
    d.width = W;
    d.height = H;
    d.filter = filter;
    // A model with its own pattern uses 2 x 2 cells whatever the file's tags say, so the
    // dimensions match the filter made above.
    d.cfaRows = model && model->hasCfa ? 2 : cfaRows;
    d.cfaColumns = model && model->hasCfa ? 2 : cfaColumns;
    d.area = area;
    d.black = black;
    d.white = white;
    d.saturation = kRawSaturation;
    // Declared outside the branch because d keeps a pointer to it until the development has run.
    double weights[12];
    // Sensors with a primary filter get white-balance multipliers that already contain the stretch
    // factor. Others are developed with the weighted method and the model's colour matrix, and
    // their multipliers keep the defaults.
    if (NikonHasPrimaryFilter(model)) {
        double w[4];
        NikonWhiteBalance(props.colourBalance.data, props.colourBalance.count, fileBigEndian != 0, props.serialNumber,
                          props.shutterCount, props.nrw, model, w);
        NikonMultipliers(w, factor, d.multipliers);
    } else {
        NikonColourMatrix(model, weights);
        d.demosaic = kRawDemosaicWeighted;
        d.weights = weights;
    }
    sRefusal why;
    const bool ok = Develop(this, &d, ioStream, &why);
    delete filter;
    if (!ok) {
        ClearPixels();
        return Refuse(why.code, why.Text());
    }
    double sx, sy;
    // Some models need the picture stretched to its proper shape: factors 1 and 2 turn 3000 x 1000
    // into 3000 x 2000. The limits are tested on the doubles, before the conversion to u32 could
    // go out of range.
    if (NikonPixelAspect(model, &sx, &sy)) {
        const double nw = (double)GetWidth() * sx, nh = (double)GetHeight() * sy;
        cPictDummy resampled;
        if (nw < 1 || nh < 1 || nw > kPictMaxSide || nh > kPictMaxSide || !ResampleTo((u32)nw, (u32)nh, &resampled) ||
            !resampled.GetPixels64Ptr()) {
            ClearPixels();
            return Refuse(kNefRefResample, "the developed picture cannot be resampled to its aspect");
        }
        // The result replaces the developed pixels only after the resampling has succeeded.
        MovePixelsFrom(&resampled);
    }
    return true;
}
