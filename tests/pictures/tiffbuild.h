// A writer of TIFF structures for the tests, in either byte order and
// layout, that also writes what no peer writes: any field type, counts and
// offsets that point anywhere, IFDs that point back at each other.
#ifndef KV_TESTS_TIFFBUILD_H
#define KV_TESTS_TIFFBUILD_H

#include "base/types.h"

#include <string>
#include <utility>
#include <vector>

namespace tiffbuild {

struct Entry {
    u32 tag = 0;
    u32 type = 0;
    u64 count = 0;
    // The value's bytes in file byte order; stored in line when they fit
    // the value field, else after the IFD.
    std::string data;
    // When set, the value field holds this offset whatever data holds.
    bool fixedOffset = false;
    u64 offset = 0;
};

class Builder {
public:
    Builder(bool bigEndian, bool bigTiff);

    // The file so far: the header, then the IFDs and values in the order
    // they were added.
    std::string bytes;
    bool be, big;

    // Values in the builder's byte order.
    std::string U16(std::vector<u32> values) const;
    std::string U32(std::vector<u32> values) const;
    std::string U64(std::vector<u64> values) const;
    std::string Rationals(std::vector<std::pair<u32, u32>> values) const;

    Entry Short(u32 tag, std::vector<u32> values) const;
    Entry Long(u32 tag, std::vector<u32> values) const;
    Entry Rational(u32 tag, std::vector<std::pair<u32, u32>> values) const;
    Entry SRational(u32 tag, std::vector<std::pair<i32, i32>> values) const;
    // The text with its terminating 0 (count = length + 1).
    Entry Ascii(u32 tag, const std::string& text) const;
    // Bytes as they stand, count = their number.
    Entry Raw(u32 tag, u32 type, const std::string& bytes) const;
    // A field of any type and count whose value field holds offset.
    Entry AtOffset(u32 tag, u32 type, u64 count, u64 offset) const;

    // Appends an IFD with its out-of-line values; answers its offset. The
    // first IFD added becomes the header's first IFD.
    u64 AddIfd(const std::vector<Entry>& entries, u64 next = 0);
    // Where the value field of entry i of the IFD at ifd lies, and where
    // its next-IFD field lies.
    u64 FieldPos(u64 ifd, u32 i) const;
    u64 NextPos(u64 ifd) const;
    void Put32At(u64 pos, u32 v);
    void Put64At(u64 pos, u64 v);
    // A pointer field (the value field of entry i, or the next-IFD field)
    // rewritten to point at offset.
    void SetField(u64 ifd, u32 i, u64 offset);
    void SetNext(u64 ifd, u64 offset);
    void SetFirst(u64 offset);
    // Appends raw bytes (a thumbnail, a maker note) and answers where.
    u64 Append(const std::string& b);

private:
    std::vector<std::pair<u64, u32>> ifdCounts;
    bool firstSet = false;
};

// The Exif block of a JPEG file: the bytes after "Exif\0\0" of its first
// such APP1 segment; empty when there is none.
std::string ExifBlockOf(const std::string& jpeg);
// A JPEG file with the block as its APP1 Exif segment, after SOI.
std::string WithExifBlock(const std::string& jpeg, const std::string& block);

} // namespace tiffbuild

#endif
