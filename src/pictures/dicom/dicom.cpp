/*
 * Sets up the shared DICOM reader for explicit value representations and sorts the elements it is
 * handed. Pixel data, photometric text and numeric image attributes each go to their own setter,
 * and other elements are passed over with true.
 */
#include "dicom.h"

#include "base/byteorder.h"

namespace {

const cPictDICOMBase::sVariant kExplicit = {
    false,              // implicitVR
    kDicomFirstElement, // firstElement
    true,               // checkMagic
    true,               // splitFrames
    false,              // twoFramesNative
    false,              // alwaysStretch8
    true,               // jpegFrames
};

} // namespace

cPictDICOM::cPictDICOM() : cPictDICOMBase(kExplicit) {}

bool cPictDICOM::Probe(cFileIOTarget* stream, PictHeaderInfo* info)
{
    return PictProbeByHeader<cPictDICOM>(stream, info);
}

bool cPictDICOM::OnElement(u16 group, u16 element, u16 vr, u32 length, u32 valueOffset, u32 number)
{
    // Only the offset and length are passed on; no pixel bytes are read here.
    if (group == kDicomPixelGroup && element == kDicomPixelDataElement)
        return SetPixelData(number, valueOffset, length);
    const u8 cs[2] = {'C', 'S'};
    // The length test keeps the read inside text; an element failing it or the CS test falls
    // through to the attribute check below.
    if (group == kDicomImageGroup && element == kDicomPhotometricElement && vr == LoadLE16(cs) &&
        length <= kDicomPhotometricMaxLength) {
        // Only JPEG frames need it, and a value this reader cannot use
        // costs the file nothing.
        u8 text[kDicomPhotometricMaxLength];
        if (!parseStream->Seek(valueOffset) || !parseStream->ReadExact(text, length))
            return Refuse(kDicomCut, "an image attribute's value is cut short");
        return SetPhotometric(number, text, length);
    }
    if (!IsImageAttribute(group, element))
        return true;
    const u8 us[2] = {'U', 'S'}, ul[2] = {'U', 'L'};
    const bool isUS = vr == LoadLE16(us), isUL = vr == LoadLE16(ul);
    // Exact lengths bound the read into value and admit one number only: a US of 4 bytes is
    // refused.
    if (!((isUS && length == 2) || (isUL && length == 4)))
        return Refuse(kDicomBadAttribute, "an image attribute is not a US of 2 bytes or a UL of 4");
    u8 value[4];
    if (!parseStream->Seek(valueOffset) || !parseStream->ReadExact(value, length))
        return Refuse(kDicomCut, "an image attribute's value is cut short");
    // A US fills just two bytes of value, so it must be loaded as 16 bits; bytes 00 02 give 512.
    return SetAttribute(number, element, isUS ? LoadLE16(value) : LoadLE32(value), true);
}
