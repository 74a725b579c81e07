// Helpers of the DICOM tests: data elements, items and sequences built
// byte by byte in explicit and implicit VR little endian, PS3.10 files
// around a data set, and small images of given attributes.
#ifndef KV_TESTS_DICOMTEST_H
#define KV_TESTS_DICOMTEST_H

#include "base/types.h"

#include <string>
#include <vector>

namespace dicomtest {

const u32 kUndefined = 0xFFFFFFFFu;

// Explicit VR: the header with a given length (long form for OB, OD, OF,
// OL, OW, SQ, UC, UN, UR, UT), then the value.
std::string Header(u16 group, u16 element, const char* vr, u32 length);
std::string El(u16 group, u16 element, const char* vr, const std::string& value);
std::string US(u16 group, u16 element, u16 value);
std::string UL(u16 group, u16 element, u32 value);
// Implicit VR: group, element, 32-bit length, value.
std::string IHeader(u16 group, u16 element, u32 length);
std::string IEl(u16 group, u16 element, const std::string& value);
std::string IUS(u16 group, u16 element, u16 value);

// Items and delimiters (the same in both encodings).
std::string ItemHeader(u32 length);
std::string Item(const std::string& dataSet);
// An item of undefined length closed by an item delimitation item.
std::string OpenItem(const std::string& dataSet);
std::string ItemDelimiter();
std::string SequenceDelimiter();
// A sequence of defined length holding the given items.
std::string Sequence(u16 group, u16 element, const std::string& items);
// A sequence of undefined length closed by a sequence delimitation item.
std::string OpenSequence(u16 group, u16 element, const std::string& items);

// Preamble, "DICM", a file meta group naming explicit VR little endian,
// then the data set.
std::string File(const std::string& dataSet);

std::string LE16(u16 v);
std::string LE32(u32 v);

// The image attributes in tag order: samples per pixel (0: left out),
// planar configuration (-1: left out), rows, columns, bits allocated and
// stored, pixel representation (-1: left out).
struct Image {
    u32 rows = 2, columns = 2, samples = 1, allocated = 8, stored = 8;
    int planar = -1, representation = -1;
};
std::string Attributes(const Image& img, bool implicit = false);
// Attributes and Pixel Data (OW for 16 bits, OB for 8) of the samples
// given, little-endian.
std::string ImageDataSet(const Image& img, const std::vector<u32>& samples, bool implicit = false);
std::string Samples(const std::vector<u32>& samples, u32 allocated);

} // namespace dicomtest

#endif
