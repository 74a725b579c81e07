/*
 * Builds a TIFF or BigTIFF file in memory by appending to one string and patching pointers inside
 * it afterwards. The constructor writes a header whose first-IFD offset is 0, the entry makers
 * encode values in the builder's byte order, and AddIfd lays entries out with large values behind
 * them. The offset AddIfd returns is the handle for later patching, so an IFD must be added before
 * SetField or SetNext can redirect it. Two free functions take an Exif block out of a JPEG and put
 * one in.
 */
#include "tiffbuild.h"

#include "base/byteorder.h"

#include <cstring>

namespace tiffbuild {

Builder::Builder(bool bigEndian, bool bigTiff) : be(bigEndian), big(bigTiff)
{
    // The first-IFD offset sits at byte 4 of the 8-byte classic header and at byte 8 of the
    // 16-byte BigTIFF one; SetFirst relies on both positions.
    bytes = be ? "MM" : "II";
    bytes += U16({big ? 43u : 42u});
    if (big) {
        bytes += U16({8, 0});
        bytes += U64({0});
    } else {
        bytes += U32({0});
    }
}

std::string Builder::U16(std::vector<u32> values) const
{
    std::string s;
    for (u32 v : values) {
        u8 b[2];
        be ? StoreBE16(b, (u16)v) : StoreLE16(b, (u16)v);
        s.append((const char*)b, 2);
    }
    return s;
}

std::string Builder::U32(std::vector<u32> values) const
{
    std::string s;
    for (u32 v : values) {
        u8 b[4];
        be ? StoreBE32(b, v) : StoreLE32(b, v);
        s.append((const char*)b, 4);
    }
    return s;
}

std::string Builder::U64(std::vector<u64> values) const
{
    std::string s;
    for (u64 v : values) {
        u8 b[8];
        be ? StoreBE64(b, v) : StoreLE64(b, v);
        s.append((const char*)b, 8);
    }
    return s;
}

std::string Builder::Rationals(std::vector<std::pair<u32, u32>> values) const
{
    std::string s;
    for (auto& v : values)
        s += U32({v.first, v.second});
    return s;
}

Entry Builder::Short(u32 tag, std::vector<u32> values) const
{
    Entry e;
    e.tag = tag;
    e.type = 3;
    e.count = values.size();
    e.data = U16(values);
    return e;
}

Entry Builder::Long(u32 tag, std::vector<u32> values) const
{
    Entry e;
    e.tag = tag;
    e.type = 4;
    e.count = values.size();
    e.data = U32(values);
    return e;
}

Entry Builder::Rational(u32 tag, std::vector<std::pair<u32, u32>> values) const
{
    Entry e;
    e.tag = tag;
    e.type = 5;
    e.count = values.size();
    e.data = Rationals(values);
    return e;
}

Entry Builder::SRational(u32 tag, std::vector<std::pair<i32, i32>> values) const
{
    Entry e;
    e.tag = tag;
    e.type = 10;
    e.count = values.size();
    // The casts keep the two's-complement bits, so -1 is stored as 0xFFFFFFFF.
    for (auto& v : values)
        e.data += U32({(u32)v.first, (u32)v.second});
    return e;
}

Entry Builder::Ascii(u32 tag, const std::string& text) const
{
    Entry e;
    e.tag = tag;
    e.type = 2;
    e.data = text + std::string(1, '\0');
    e.count = e.data.size();
    return e;
}

Entry Builder::Raw(u32 tag, u32 type, const std::string& b) const
{
    Entry e;
    e.tag = tag;
    e.type = type;
    e.count = b.size();
    e.data = b;
    return e;
}

Entry Builder::AtOffset(u32 tag, u32 type, u64 count, u64 offset) const
{
    Entry e;
    e.tag = tag;
    e.type = type;
    e.count = count;
    e.fixedOffset = true;
    e.offset = offset;
    return e;
}

u64 Builder::AddIfd(const std::vector<Entry>& entries, u64 next)
{
    if (bytes.size() & 1)
        bytes += '\0';
    const u64 at = bytes.size();
    const size_t field = big ? 8 : 4;
    // Value offsets are needed while the IFD is still being built, so its size is worked out
    // first: two classic entries take 2 + 24 + 4 = 30 bytes, and with the IFD at 8 the first
    // out-of-line value lies at 38.
    const u64 ifdBytes = (big ? 8 : 2) + entries.size() * (big ? 20 : 12) + field;
    std::string ifd = big ? U64({entries.size()}) : U16({(u32)entries.size()});
    std::string values;
    for (const Entry& e : entries) {
        ifd += U16({e.tag, e.type});
        ifd += big ? U64({e.count}) : U32({(u32)e.count});
        std::string f;
        if (e.fixedOffset) {
            f = big ? U64({e.offset}) : U32({(u32)e.offset});
        } else if (e.data.size() <= field) {
            f = e.data + std::string(field - e.data.size(), '\0');
        } else {
            // at and ifdBytes are both even, so an even length here keeps the value's file offset
            // even.
            if (values.size() & 1)
                values += '\0';
            u64 off = at + ifdBytes + values.size();
            f = big ? U64({off}) : U32({(u32)off});
            values += e.data;
        }
        ifd += f;
    }
    ifd += big ? U64({next}) : U32({(u32)next});
    bytes += ifd + values;
    ifdCounts.push_back({at, (u32)entries.size()});
    if (!firstSet) {
        SetFirst(at);
        firstSet = true;
    }
    return at;
}

// Skips the entry count, i whole entries, then the tag, type and count of entry i: in classic,
// entry 1 of an IFD at 8 gives 8 + 2 + 12 + 8 = 30.
u64 Builder::FieldPos(u64 ifd, u32 i) const
{
    return ifd + (big ? 8 : 2) + (u64)i * (big ? 20 : 12) + (big ? 12 : 8);
}

// Depends on the entry count AddIfd noted; an offset AddIfd did not return gives 0.
u64 Builder::NextPos(u64 ifd) const
{
    for (auto& c : ifdCounts)
        if (c.first == ifd)
            return ifd + (big ? 8 : 2) + (u64)c.second * (big ? 20 : 12);
    return 0;
}

// Overwrites in place without growing bytes, so pos + 4 must not pass its end.
void Builder::Put32At(u64 pos, u32 v)
{
    std::string s = U32({v});
    memcpy(&bytes[pos], s.data(), 4);
}

void Builder::Put64At(u64 pos, u64 v)
{
    std::string s = U64({v});
    memcpy(&bytes[pos], s.data(), 8);
}

void Builder::SetField(u64 ifd, u32 i, u64 offset)
{
    big ? Put64At(FieldPos(ifd, i), offset) : Put32At(FieldPos(ifd, i), (u32)offset);
}

void Builder::SetNext(u64 ifd, u64 offset)
{
    big ? Put64At(NextPos(ifd), offset) : Put32At(NextPos(ifd), (u32)offset);
}

void Builder::SetFirst(u64 offset)
{
    big ? Put64At(8, offset) : Put32At(4, (u32)offset);
}

u64 Builder::Append(const std::string& b)
{
    u64 at = bytes.size();
    bytes += b;
    return at;
}

std::string ExifBlockOf(const std::string& jpeg)
{
    size_t p = 2;
    while (p + 4 <= jpeg.size() && (u8)jpeg[p] == 0xFF) {
        u8 marker = (u8)jpeg[p + 1];
        if (marker == 0xDA || marker == 0xD9)
            break;
        // The length counts its own two bytes but not the marker, hence the step of 2 + len. In an
        // Exif segment 8 of those bytes are length and identifier, which leaves len - 8 for the
        // block.
        size_t len = LoadBE16((const u8*)jpeg.data() + p + 2);
        if (marker == 0xE1 && len >= 8 && p + 2 + len <= jpeg.size() &&
            jpeg.compare(p + 4, 6, std::string("Exif\0\0", 6)) == 0)
            return jpeg.substr(p + 10, len - 8);
        p += 2 + len;
    }
    return "";
}

std::string WithExifBlock(const std::string& jpeg, const std::string& block)
{
    std::string seg = "\xFF\xE1";
    u8 len[2];
    // The length field (2) and identifier (6) are counted with the block; the sum must fit 16
    // bits, so the block may hold at most 65527 bytes.
    StoreBE16(len, (u16)(block.size() + 8));
    seg.append((const char*)len, 2);
    seg += std::string("Exif\0\0", 6) + block;
    return jpeg.substr(0, 2) + seg + jpeg.substr(2);
}

} // namespace tiffbuild
