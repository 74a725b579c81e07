// kvtool tiff: the TIFF structure of a file as the IFD walker reads it.
// "tiff ifd FILE" walks the first IFD and the next-IFD chain (each IFD
// once) and lists every entry with its values.
#include "command.h"
#include "files.h"
#include "json.h"

#include "base/bufwrapperio.h"
#include "pictures/tiff/tiffgeneric.h"

#include <cstdio>
#include <cstring>
#include <set>

namespace {

const u32 kMaxListed = 64;

// Lists the entries of the IFDs it walks; the next-IFD pseudo-entry gives
// the next offset instead of a line.
class cIfdLister : public cTiffGeneric {
public:
    std::vector<std::string> lines;
    u64 next = 0;
    bool sawNext = false;

    // One walk: the lines of the IFD at offset (or of the header's first
    // IFD when offset is 0).
    bool Walk(cFileIOTarget* s, u64 offset)
    {
        lines.clear();
        next = 0;
        sawNext = false;
        nextIfdOffset64 = 0;
        ifdOffset = 0;
        if (offset == 0)
            return ParseHeader(s, ~(u64)0);
        refusal.Clear();
        errorCode = 0;
        return ParseIFD(s, bigEndian != 0, bigTiff != 0, offset, ~(u64)0);
    }

    bool OnEntry(u32 tag, u32 type, const u8* inlineData, u64 size, u64 valueOffset) override
    {
        if (tag == kTiffNextIfdTag) {
            next = ReadLong(inlineData);
            sawNext = true;
            return true;
        }
        fetched = false;
        if (!cTiffGeneric::OnEntry(tag, type, inlineData, size, valueOffset))
            return false;
        if (!fetched) {
            u32 unit = TiffTypeBytes(type);
            char head[64];
            snprintf(head, sizeof head, "%u %u %llu ...", tag, type,
                     (unsigned long long)(unit ? size / unit : 0));
            lines.push_back(head);
        }
        return true;
    }

    bool OnTag(u32 tag, u32 type, const u8* data, i32 size) override
    {
        fetched = true;
        const u32 unit = TiffTypeBytes(type);
        const u32 count = unit ? (u32)size / unit : 0;
        char buf[96];
        snprintf(buf, sizeof buf, "%u %u %u", tag, type, count);
        std::string line = buf;
        if (type == kTiffAscii) {
            line += " " + kvJson((const char*)data, size, true);
        } else if (type == kTiffUndefined) {
            line += " -";
        } else {
            for (u32 i = 0; i < count && i < kMaxListed; ++i) {
                const u8* p = data + (u64)i * unit;
                line += " " + Value(type, p);
            }
            if (count > kMaxListed)
                line += " ...";
        }
        lines.push_back(line);
        return true;
    }

private:
    bool fetched = false;

    std::string Value(u32 type, const u8* p) const
    {
        char b[64];
        switch (type) {
        case kTiffByte:
            snprintf(b, sizeof b, "%u", ReadByte(p));
            break;
        case kTiffSByte:
            snprintf(b, sizeof b, "%d", (i8)ReadByte(p));
            break;
        case kTiffShort:
            snprintf(b, sizeof b, "%u", ReadShort(p));
            break;
        case kTiffSShort:
            snprintf(b, sizeof b, "%d", ReadSShort(p));
            break;
        case kTiffLong:
        case kTiffIfd:
            snprintf(b, sizeof b, "%u", ReadLong(p));
            break;
        case kTiffSLong:
            snprintf(b, sizeof b, "%d", ReadSLong(p));
            break;
        case kTiffLong8:
            snprintf(b, sizeof b, "%llu", (unsigned long long)ReadLong8(p));
            break;
        case kTiffSLong8:
            snprintf(b, sizeof b, "%lld", (long long)(i64)ReadLong8(p));
            break;
        case kTiffRational:
            snprintf(b, sizeof b, "%u/%u", ReadLong(p), ReadLong(p + 4));
            break;
        case kTiffSRational:
            snprintf(b, sizeof b, "%d/%d", ReadSLong(p), ReadSLong(p + 4));
            break;
        case kTiffFloat: {
            u32 bits = ReadLong(p);
            float f;
            memcpy(&f, &bits, 4);
            snprintf(b, sizeof b, "%.10g", (double)f);
            break;
        }
        case kTiffDouble: {
            u64 bits = ReadLong8(p);
            double d;
            memcpy(&d, &bits, 8);
            snprintf(b, sizeof b, "%.10g", d);
            break;
        }
        default:
            b[0] = 0;
            break;
        }
        return b;
    }
};

int TiffIfd(const std::string& path)
{
    std::string bytes;
    if (!kvReadFile(path, bytes))
        return kvFail("cannot read " + path);
    cBufWrapperIO stream(bytes.data(), (i64)bytes.size(), false);

    cIfdLister lister;
    std::set<u64> seen;
    u64 offset = 0;
    for (bool first = true;; first = false) {
        bool ok = lister.Walk(&stream, first ? 0 : offset);
        u64 at = lister.GetIFDOffset();
        // A header that does not lead to an IFD.
        if (!ok && at == 0)
            return kvFail(std::string("not a TIFF structure: ") + lister.GetRefusal().Text());
        seen.insert(at);
        const bool tooFar = ok && !lister.sawNext && lister.GetRefusal().code == (i32)kTiffNextIfdTooFar;
        u64 next = tooFar ? lister.NextIFDOffset64() : lister.next;
        if (ok)
            printf("ifd %llu next %llu\n", (unsigned long long)at, (unsigned long long)next);
        else
            printf("ifd %llu next -\n", (unsigned long long)at);
        for (const std::string& l : lister.lines)
            printf("%s\n", l.c_str());
        if (!ok)
            return kvFail(lister.GetRefusal().Text());
        if (tooFar)
            return kvFail(lister.GetRefusal().Text());
        if (next == 0 || seen.count(next))
            return 0;
        offset = next;
    }
}

int RunTiff(const std::vector<std::string>& args)
{
    if (args.size() != 2 || args[0] != "ifd")
        return kvUsage("tiff");
    return TiffIfd(args[1]);
}

kvCommand tiffCommand("tiff", "tiff ifd FILE", RunTiff);

} // namespace
