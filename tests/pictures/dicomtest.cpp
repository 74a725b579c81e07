/*
 * Encodes DICOM data as plain byte strings, put together by concatenation. Numbers pass through
 * LE16 and LE32, the element builders put a header before a value, and items and sequences wrap
 * text that is already encoded, so nested data is built from the inside out. ImageDataSet joins
 * attributes and pixels in one of the two encodings, and File puts the preamble and meta group in
 * front. Nothing is kept between calls.
 */
#include "dicomtest.h"

#include <cstring>

namespace dicomtest {

std::string LE16(u16 v)
{
    // Shifts give the same bytes on a host of either byte order: 0x1234 becomes 34 12.
    return std::string{(char)(v & 0xFF), (char)(v >> 8)};
}

std::string LE32(u32 v)
{
    return LE16((u16)(v & 0xFFFF)) + LE16((u16)(v >> 16));
}

static bool LongForm(const char* vr)
{
    for (const char* l : {"OB", "OD", "OF", "OL", "OW", "SQ", "UC", "UN", "UR", "UT"})
        if (!strncmp(vr, l, 2))
            return true;
    return false;
}

std::string Header(u16 group, u16 element, const char* vr, u32 length)
{
    std::string h = LE16(group) + LE16(element) + std::string(vr, 2);
    // The long form has two reserved zero bytes and a 32-bit length, 12 bytes in all. The short
    // form takes 8 and keeps the low 16 bits of the length.
    if (LongForm(vr))
        return h + LE16(0) + LE32(length);
    return h + LE16((u16)length);
}

std::string El(u16 group, u16 element, const char* vr, const std::string& value)
{
    // The value goes in unpadded, so a caller that wants an even length must pad it.
    return Header(group, element, vr, (u32)value.size()) + value;
}

std::string US(u16 group, u16 element, u16 value)
{
    return El(group, element, "US", LE16(value));
}

std::string UL(u16 group, u16 element, u32 value)
{
    return El(group, element, "UL", LE32(value));
}

std::string IHeader(u16 group, u16 element, u32 length)
{
    return LE16(group) + LE16(element) + LE32(length);
}

std::string IEl(u16 group, u16 element, const std::string& value)
{
    return IHeader(group, element, (u32)value.size()) + value;
}

std::string IUS(u16 group, u16 element, u16 value)
{
    return IEl(group, element, LE16(value));
}

std::string ItemHeader(u32 length)
{
    return LE16(0xFFFE) + LE16(0xE000) + LE32(length);
}

std::string Item(const std::string& dataSet)
{
    return ItemHeader((u32)dataSet.size()) + dataSet;
}

std::string ItemDelimiter()
{
    return LE16(0xFFFE) + LE16(0xE00D) + LE32(0);
}

std::string SequenceDelimiter()
{
    return LE16(0xFFFE) + LE16(0xE0DD) + LE32(0);
}

std::string OpenItem(const std::string& dataSet)
{
    return ItemHeader(kUndefined) + dataSet + ItemDelimiter();
}

std::string Sequence(u16 group, u16 element, const std::string& items)
{
    return Header(group, element, "SQ", (u32)items.size()) + items;
}

std::string OpenSequence(u16 group, u16 element, const std::string& items)
{
    return Header(group, element, "SQ", kUndefined) + items + SequenceDelimiter();
}

std::string File(const std::string& dataSet)
{
    // The UID has 19 characters; the zero brings it to the even length DICOM asks for.
    std::string syntax = "1.2.840.10008.1.2.1";
    syntax += '\0';
    std::string meta = El(0x0002, 0x0010, "UI", syntax);
    // The group length counts what follows its own element: 8 header bytes and 20 of UID give 28.
    return std::string(128, '\0') + "DICM" + UL(0x0002, 0x0000, (u32)meta.size()) + meta + dataSet;
}

std::string Attributes(const Image& img, bool implicit)
{
    auto us = [&](u16 e, u32 v) { return implicit ? IUS(0x0028, e, (u16)v) : US(0x0028, e, (u16)v); };
    std::string s;
    if (img.samples)
        s += us(0x0002, img.samples);
    if (img.planar >= 0)
        s += us(0x0006, (u32)img.planar);
    s += us(0x0010, img.rows) + us(0x0011, img.columns) + us(0x0100, img.allocated) + us(0x0101, img.stored);
    if (img.representation >= 0)
        s += us(0x0103, (u32)img.representation);
    return s;
}

std::string Samples(const std::vector<u32>& samples, u32 allocated)
{
    std::string s;
    // For widths other than 16 the low byte of the sample is written.
    for (u32 v : samples)
        s += allocated == 16 ? LE16((u16)v) : std::string(1, (char)v);
    return s;
}

std::string ImageDataSet(const Image& img, const std::vector<u32>& samples, bool implicit)
{
    const std::string data = Samples(samples, img.allocated);
    return Attributes(img, implicit) +
           (implicit ? IEl(0x7FE0, 0x0010, data) : El(0x7FE0, 0x0010, img.allocated == 16 ? "OW" : "OB", data));
}

} // namespace dicomtest
