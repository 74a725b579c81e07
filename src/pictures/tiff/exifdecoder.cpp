/*
 * Walks the IFDs of an Exif block and writes the tags it knows into properties of a target
 * picture. ParseStream and ParseIFDAt start a walk; entries then arrive through OnEntry and OnTag,
 * which picks a handler by currentIfdTag, the tag under which the IFD was reached. A pointer to a
 * further IFD gets a nested decoder that writes to the same picture and draws on the same walk
 * budget. Entry order matters, as GPS references act on later positions and the thumbnail is taken
 * when its length arrives. A thumbnail that fails to decode is recorded without ending the walk.
 */
#include "exifdecoder.h"

#include "base/fileiosubrange.h"
#include "pictures/jpeg/pictjpeg.h"
#include "pictures/probe.h"

#include <string.h>

// budget points at this decoder's own count until WalkSubIfd redirects it; ParseIFDAt recognises
// an outermost decoder by that.
cExifDecoder::cExifDecoder()
    : target(0), currentIfdTag(0), decodeThumbnails(0), parent(0), depth(0), walksLeft(kExifMaxIfdWalks),
      budget(&walksLeft)
{
    ResetState();
}

void cExifDecoder::ResetState()
{
    latitudeSouth = 0;
    longitudeWest = 0;
    altitudeBelow = 0;
    thumbnailIsJpeg = 0;
    thumbnailKind = 0;
    // All ones marks an offset not yet seen; OnThumbnailTag takes no thumbnail while it stands.
    thumbnailOffset = 0xFFFFFFFFu;
    thumbnailLength = 0xFFFFFFFFu;
}

// This way in carries neither picture nor IFD tag and always fails. ParseStream therefore has to
// name cTiffGeneric; an unqualified call would end here.
bool cExifDecoder::ParseHeader(cFileIOTarget*, u64)
{
    return false;
}

bool cExifDecoder::ParseStream(cPictBase* picture, cFileIOTarget* s, u32 ifdTag)
{
    target = picture;
    ResetState();
    currentIfdTag = ifdTag;
    walksLeft = kExifMaxIfdWalks;
    return cTiffGeneric::ParseHeader(s, ~(u64)0);
}

bool cExifDecoder::ParseIFDAt(cPictBase* picture, cFileIOTarget* s, u32 ifdTag, u64 offset, bool be, bool big, u64 size)
{
    currentIfdTag = ifdTag;
    target = picture;
    ResetState();
    // A nested decoder must not refill the count it shares, or the limit on the total number of
    // walks would be lost.
    if (budget == &walksLeft)
        walksLeft = kExifMaxIfdWalks;
    return ParseIFD(s, be, big, offset, size);
}

// Properties are fetched with creation and written only when they have
// the kind their id stands for.
namespace {

// T and kind must be a matching pair, because the cast rests on the GetType test alone. A null
// picture gives null, so tags are still checked when there is nowhere to store them.
template <class T>
T* PropOf(cPictBase* picture, i32 id, i32 kind)
{
    if (!picture)
        return 0;
    cPictProp* p = picture->GetProperty(id, true);
    return p && p->GetType() == kind ? static_cast<T*>(p) : 0;
}

void SetInt(cPictBase* picture, i32 id, i32 value)
{
    if (cPictPropInt* p = PropOf<cPictPropInt>(picture, id, kPictPropInt))
        p->value = value;
}

void SetDouble(cPictBase* picture, i32 id, double value)
{
    if (cPictPropDouble* p = PropOf<cPictPropDouble>(picture, id, kPictPropDouble))
        p->value = value;
}

// With exact the entry must hold a single value; without it more may follow, and the callers read
// the first.
bool IsShort(const sTiffTagValue& v, bool exact)
{
    return v.type == kTiffShort && (exact ? v.size == 2 : v.size >= 2);
}

bool IsLong(const sTiffTagValue& v, bool exact)
{
    return v.type == kTiffLong && (exact ? v.size == 4 : v.size >= 4);
}

bool IsRational(const sTiffTagValue& v, i32 size)
{
    return (v.type == kTiffRational || v.type == kTiffSRational) && v.size >= size;
}

} // namespace

bool cExifDecoder::OnEntry(u32 tag, u32 type, const u8* inlineData, u64 size, u64 valueOffset)
{
    const bool mainTable = currentIfdTag == 0 || currentIfdTag == kExifTagExifIfd ||
                           currentIfdTag == kExifTagInteropIfd;
    // A maker note is handled here because its stream offset is stored with its bytes, and OnTag
    // is not given that offset.
    if (tag != kExifTagMakerNote || size == 0 || !mainTable || size > kTiffMaxValueBytes)
        return cTiffGeneric::OnEntry(tag, type, inlineData, size, valueOffset);
    const u8* data = inlineData ? inlineData : FetchValue(size, valueOffset);
    if (!data)
        return false;
    if (cPictPropRaw* p = PropOf<cPictPropRaw>(target, kPictPropIdMakerNote, kPictPropRaw)) {
        // If the buffer cannot be made, the bytes are left out, but the position is still stored
        // and the walk goes on.
        if (p->data.ResizeByteBuffer((i64)size))
            memcpy(p->data.data, data, (size_t)size);
        p->position = (i64)valueOffset;
    }
    return OnTag(tag, type, data, (i32)size);
}

bool cExifDecoder::OnTag(u32 tag, u32 type, const u8* data, i32 size)
{
    const sTiffTagValue v = {tag, type, data, size};
    // The same tag can mean different things in different IFDs: compression describes the picture
    // in the main IFD and the thumbnail in IFD1.
    switch (currentIfdTag) {
    case 0:
    case kExifTagExifIfd:
    case kExifTagInteropIfd:
        return OnMainTag(v);
    case kExifTagGpsIfd:
        return OnGpsTag(v);
    case kTiffNextIfdTag:
        return OnThumbnailTag(v);
    default:
        return true;
    }
}

bool cExifDecoder::OnMainTag(const sTiffTagValue& v)
{
    switch (v.tag) {
    case kExifTagImageWidth:
    case kExifTagImageLength:
        if (!IsShort(v, false) && !IsLong(v, false))
            return RefuseTag("the image width or length is neither SHORT nor LONG");
        SetInt(target, v.tag == kExifTagImageWidth ? kPictPropIdImageWidth : kPictPropIdImageLength,
               (i32)(v.type == kTiffShort ? ReadShort(v.data) : ReadLong(v.data)));
        return true;
    case kExifTagCompression:
    case kExifTagOrientation:
    case kExifTagResolutionUnit: {
        if (!IsShort(v, true) && !IsLong(v, true))
            return RefuseTag("a compression, orientation or resolution unit is not one SHORT or LONG");
        u32 value = v.type == kTiffShort ? ReadShort(v.data) : ReadLong(v.data);
        if (v.tag == kExifTagCompression) {
            SetInt(target, kPictPropIdCompression, (i32)value);
        } else if (v.tag == kExifTagOrientation) {
            i32 mirror = 0, rotation = 0;
            // Orientations run to 8; a larger value is passed on as 0 and does not refuse the tag.
            PictOrientationToTransform(value <= 8 ? (i32)value : 0, &mirror, &rotation);
            SetInt(target, kPictPropIdMirror, mirror);
            SetInt(target, kPictPropIdRotation, rotation);
        } else {
            // TIFF's 3, centimetres, is stored as 0 and anything else, 2 for inches included, as
            // 1.
            SetInt(target, kPictPropIdResolutionUnit, value == 3 ? 0 : 1);
        }
        return true;
    }
    case kExifTagMake:
    case kExifTagModel:
        if (v.type != kTiffAscii || v.size < 1)
            return RefuseTag("the camera make or model is not an ASCII text");
        // An ASCII count includes the final NUL, which size - 1 leaves out. A size of 1 is an
        // empty text and creates no property.
        if (v.size > 1)
            if (cPictPropString* p = PropOf<cPictPropString>(
                    target, v.tag == kExifTagMake ? kPictPropIdMake : kPictPropIdModel, kPictPropString))
                StrDupToGuard((const char*)v.data, v.size - 1, p->value);
        return true;
    case kExifTagXResolution:
    case kExifTagYResolution: {
        if (!IsRational(v, 8))
            return RefuseTag("a resolution is not a RATIONAL");
        double r = ReadRational(v.data);
        // A resolution that is not above 0 is passed over without creating the property.
        if (r > 0.0)
            SetDouble(target, v.tag == kExifTagXResolution ? kPictPropIdXResolution : kPictPropIdYResolution, r);
        return true;
    }
    case kExifTagDateTime:
    case kExifTagDateTimeOriginal: {
        if (v.type != kTiffAscii || v.size < 10)
            return RefuseTag("a date is not an ASCII text of at least 10 bytes");
        sDateTime t;
        // A text that does not parse as a date is skipped, while a wrong type or length refuses
        // the tag.
        if (ParseExifDate((const char*)v.data, v.size - 1, &t))
            if (cPictPropTimestamp* p = PropOf<cPictPropTimestamp>(
                    target, v.tag == kExifTagDateTime ? kPictPropIdDateTime : kPictPropIdDateTaken, kPictPropTimestamp))
                p->value = t;
        return true;
    }
    case kExifTagExposureTime:
    case kExifTagFNumber:
        if (!IsRational(v, 8))
            return RefuseTag("an exposure time or f-number is not a RATIONAL");
        SetDouble(target, v.tag == kExifTagExposureTime ? kPictPropIdExposureTime : kPictPropIdFNumber,
                  ReadRational(v.data));
        return true;
    case kExifTagExifIfd:
    case kExifTagGpsIfd:
    case kExifTagInteropIfd:
        if (v.size != 4 && v.type != kTiffLong)
            return RefuseTag("a sub-IFD pointer is not a LONG");
        return WalkSubIfd(v.tag, v.data);
    case kExifTagIsoSpeed:
        if (!IsShort(v, false))
            return RefuseTag("the ISO speed is not a SHORT");
        SetInt(target, kPictPropIdIsoSpeed, ReadShort(v.data));
        return true;
    case kTiffNextIfdTag:
        // IFD1 is followed from the main IFD alone; the link that ends an Exif or interoperability
        // IFD is ignored.
        return currentIfdTag == 0 ? WalkSubIfd(v.tag, v.data) : true;
    default:
        return true;
    }
}

// Degrees, minutes and, when present, seconds.
static double GpsDegrees(const cTiffGeneric& tiff, const sTiffTagValue& v)
{
    // OnGpsTag has made sure of 16 bytes, enough for two rationals of 8. Values 48, 30 and 36 give
    // 48 + 0.5 + 0.01 = 48.51.
    double d = tiff.ReadRational(v.data) + tiff.ReadRational(v.data + 8) / 60.0;
    if (v.size >= 24)
        d += tiff.ReadRational(v.data + 16) / 3600.0;
    return d;
}

bool cExifDecoder::OnGpsTag(const sTiffTagValue& v)
{
    switch (v.tag) {
    case kExifGpsLatitudeRef:
    case kExifGpsLongitudeRef: {
        if (v.type != kTiffAscii || v.size != 2)
            return RefuseTag("a GPS reference is not a one-letter text");
        const bool lat = v.tag == kExifGpsLatitudeRef;
        const char c = (char)v.data[0];
        // An empty reference counts as north or east. The flag has to be set before the position
        // arrives, since the sign is applied there; TIFF sorts entries by tag, which puts each
        // reference first.
        u8& flag = lat ? latitudeSouth : longitudeWest;
        if (c == 0 || c == (lat ? 'N' : 'E'))
            flag = 0;
        else if (c == (lat ? 'S' : 'W'))
            flag = 1;
        else
            return RefuseTag("a GPS reference names no direction");
        return true;
    }
    case kExifGpsLatitude:
    case kExifGpsLongitude: {
        if (v.type != kTiffRational || v.size < 16)
            return RefuseTag("a GPS position is not two or three RATIONALs");
        const bool lat = v.tag == kExifGpsLatitude;
        double d = GpsDegrees(*this, v);
        if (lat ? latitudeSouth : longitudeWest)
            d = -d;
        SetDouble(target, lat ? kPictPropIdGpsLatitude : kPictPropIdGpsLongitude, d);
        return true;
    }
    // A RATIONAL is accepted but not read, leaving altitudeBelow as it was. A reference of 1 makes
    // the altitude that follows negative.
    case kExifGpsAltitudeRef: {
        u32 ref;
        if (v.type == kTiffByte && v.size >= 1)
            ref = ReadByte(v.data);
        else if (IsShort(v, false))
            ref = ReadShort(v.data);
        else if (v.type == kTiffRational && v.size >= 8)
            return true;
        else
            return RefuseTag("the GPS altitude reference is not a BYTE or SHORT");
        if (ref > 1)
            return RefuseTag("the GPS altitude reference is neither 0 nor 1");
        altitudeBelow = (u8)ref;
        return true;
    }
    case kExifGpsAltitude: {
        if (v.type != kTiffRational || v.size < 8)
            return RefuseTag("the GPS altitude is not a RATIONAL");
        double a = ReadRational(v.data);
        SetDouble(target, kPictPropIdGpsAltitude, altitudeBelow ? -a : a);
        return true;
    }
    default:
        return true;
    }
}

bool cExifDecoder::OnThumbnailTag(const sTiffTagValue& v)
{
    switch (v.tag) {
    case kExifTagCompression:
        if (!IsShort(v, false))
            return RefuseTag("the thumbnail compression is not a SHORT");
        switch (ReadShort(v.data)) {
        case 6:
        case 7:
        case 99:
            thumbnailIsJpeg = 1;
            thumbnailKind = 1;
            break;
        default:
            thumbnailIsJpeg = 0;
            thumbnailKind = 0;
            break;
        }
        return true;
    case kExifTagThumbnailOffset:
        if (!IsLong(v, false))
            return RefuseTag("the thumbnail offset is not a LONG");
        thumbnailOffset = ReadLong(v.data);
        return true;
    case kExifTagThumbnailLength:
        if (!IsLong(v, false))
            return RefuseTag("the thumbnail length is not a LONG");
        thumbnailLength = ReadLong(v.data);
        // In TIFF's tag order the length follows compression and offset, so both are known by now.
        // If either came later, no thumbnail would be taken.
        if (thumbnailIsJpeg && thumbnailLength != 0 && thumbnailOffset != 0 && thumbnailOffset != 0xFFFFFFFFu)
            return TakeThumbnail();
        return true;
    default:
        return true;
    }
}

bool cExifDecoder::OnTheWayDown(u64 offset) const
{
    // The search starts with this decoder, so an IFD that points to itself is caught too. The
    // parents are still alive, as each waits in WalkSubIfd for the nested walk to return.
    for (const cExifDecoder* d = this; d; d = d->parent)
        if (d->GetIFDOffset() == offset)
            return true;
    return false;
}

// A sub-IFD or IFD1 on a decoder of its own: the value bytes in hand live
// in this decoder's value buffer. A pointer back to an IFD on the way down,
// or one nested too deep, is accepted without a walk.
bool cExifDecoder::WalkSubIfd(u32 tag, const u8* data)
{
    const u64 offset = ReadLong(data), size = streamSize;
    // With 100 bytes of data, offset 100 is taken as no IFD, 99 is refused because the 2-byte
    // entry count does not fit, and 98 passes. Testing offset > size first keeps the unsigned
    // subtraction from wrapping.
    if (offset == size)
        return true;
    if (offset > size || size - offset < 2)
        return RefuseTag("a sub-IFD lies beyond the end of the Exif data");
    // Depth bounds the nesting and the budget the total: an IFD reached from several places is
    // walked each time, and the search on the way down does not notice that.
    if (depth >= kExifMaxIfdDepth || *budget <= 0 || OnTheWayDown(offset))
        return true;
    --*budget;
    cExifDecoder sub;
    sub.parent = this;
    sub.depth = depth + 1;
    sub.budget = budget;
    sub.SetOption(decodeThumbnails);
    bool ok = sub.ParseIFDAt(target, stream, tag, offset, bigEndian != 0, bigTiff != 0, size);
    // The nested decoder ends with this call, so its reason is passed up as this decoder's own
    // refusal.
    if (!ok)
        return RefuseTag(sub.GetRefusal().Refused() ? sub.GetRefusal().Text() : "a sub-IFD cannot be read");
    // A thumbnail that did not decode is told to the decoder of the whole
    // block; the walk goes on.
    if (sub.GetErrorCode() == kTiffErrThumbnail && errorCode == 0) {
        // The first such failure is kept; a later one finds errorCode set and is not copied.
        errorCode = kTiffErrThumbnail;
        position = sub.GetPosition();
        refusal = sub.GetRefusal();
    }
    return true;
}

// The thumbnail JPEG: decoded with the option set, else kept undecoded to
// tell that there is one. It decodes with its own thumbnail flag cleared,
// so a thumbnail that carries a thumbnail of its own goes no deeper.
bool cExifDecoder::TakeThumbnail()
{
    cFileIOSubRange window(stream, (i64)thumbnailOffset, (i64)thumbnailLength);
    if (!window.IsOpen() || thumbnailKind != 1)
        return RefuseTag("the thumbnail lies outside the Exif data");
    cPictJPEG* jpeg = static_cast<cPictJPEG*>(NewPictDecoder<cPictJPEG>());
    if (!jpeg)
        return true;
    jpeg->SetFlag(0);
    if (decodeThumbnails) {
        bool loaded = false;
        // A cException from the JPEG decoder counts as a failed load, so it does not cut short the
        // walk over the remaining tags.
        try {
            loaded = jpeg->Load(&window);
        } catch (const cException&) {
            loaded = false;
        }
        if (!loaded) {
            Fail(kTiffErrThumbnail, "the Exif thumbnail cannot be decoded");
            // The JPEG decoder counts from the start of the window, so the offset is added: a
            // failure at 20 in a window at 500 becomes 520.
            position = (u64)thumbnailOffset + jpeg->Position();
            delete jpeg;
            return true;
        }
    }
    cPictPropImage* p = PropOf<cPictPropImage>(target, kPictPropIdExifThumbnail, kPictPropImage);
    if (!p) {
        delete jpeg;
        return true;
    }
    // The property takes over the decoder here, and the thumbnail it held before is deleted first.
    // The earlier exits delete jpeg themselves, since nothing else holds it yet.
    delete p->value;
    p->value = jpeg;
    return true;
}
