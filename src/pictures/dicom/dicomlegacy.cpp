/*
 * Supplies the base decoder with a fixed variant and the per-element step of its walk, which
 * passes pixel data on by offset and length, reads image attributes as 16-bit values and accepts
 * the rest unread.
 */
#include "dicomlegacy.h"

#include "base/byteorder.h"

namespace {

const cPictDICOMBase::sVariant kImplicit = {
    true,  // implicitVR
    0,     // firstElement
    false, // checkMagic
    false, // splitFrames
    true,  // twoFramesNative
    true,  // alwaysStretch8
    false, // jpegFrames
};

} // namespace

cPictDICOMLegacy::cPictDICOMLegacy() : cPictDICOMBase(kImplicit) {}

bool cPictDICOMLegacy::Probe(cFileIOTarget* stream, PictHeaderInfo* info)
{
    return PictProbeByHeader<cPictDICOMLegacy>(stream, info);
}

bool cPictDICOMLegacy::OnElement(u16 group, u16 element, u16, u32 length, u32 valueOffset, u32 number)
{
    if (group == kDicomPixelGroup && element == kDicomPixelDataElement)
        return SetPixelData(number, valueOffset, length);
    if (!IsImageAttribute(group, element))
        return true;
    if (length != 2)
        return Refuse(kDicomBadAttribute, "an image attribute's length is not 2");
    // The walk has left the stream at the value.
    u8 value[2];
    if (!parseStream->ReadExact(value, 2))
        return Refuse(kDicomCut, "an image attribute's value is cut short");
    // The two bytes are joined low byte first, so 00 02 gives 0x0200, which is 512.
    return SetAttribute(number, element, LoadLE16(value), false);
}
