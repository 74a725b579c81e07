// kvtool tiff: the TIFF structure of a file as the IFD walker reads it.
// "tiff ifd FILE" walks the first IFD and the next-IFD chain (each IFD
// once) and lists every entry with its values. "tiff write" decodes a
// picture and writes it as a TIFF page, a new file or one appended.
#include "command.h"
#include "files.h"
#include "json.h"

#include "base/bufwrapperio.h"
#include "base/byteorder.h"
#include "base/memiotarget.h"
#include "pictures/pictbase.h"
#include "pictures/probe.h"
#include "pictures/tiff/tiffgeneric.h"
#include "pictures/tiff/tiffwriter.h"

#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {

// Lists the directories of a TIFF file, or decodes a picture and writes it as a TIFF page. For
// listing, TiffIfd drives cIfdLister along the chain: each Walk collects text lines through the
// OnEntry and OnTag callbacks and leaves the next offset for the loop. The first walk has to start
// from the header, because later ones reuse the byte order and format it found. For writing, the
// page is built in memory, after the old file's bytes when appending, and the file is written in
// one go at the end.
const u32 kMaxListed = 64;

// Lists the entries of the IFDs it walks; the next-IFD pseudo-entry gives
// the next offset instead of a line.
class cIfdLister : public cTiffGeneric {
public:
    // Results of the latest walk; Walk clears them, so they must be used before the next one.
    std::vector<std::string> lines;
    u64 next = 0;
    // Tells a next offset of 0 that was read from the file apart from one that was never
    // delivered.
    bool sawNext = false;

    // One walk: the lines of the IFD at offset (or of the header's first
    // IFD when offset is 0).
    bool Walk(cFileIOTarget* s, u64 offset)
    {
        lines.clear();
        next = 0;
        sawNext = false;
        nextIfdOffset64 = 0;
        // Cleared so that TiffIfd can recognise a header that led to no IFD: the offset is then
        // still 0.
        ifdOffset = 0;
        if (offset == 0)
            return ParseHeader(s, ~(u64)0);
        // A refusal kept from an earlier walk would be taken for this one's, as TiffIfd looks at
        // the code even after success.
        refusal.Clear();
        errorCode = 0;
        return ParseIFD(s, bigEndian != 0, bigTiff != 0, offset, ~(u64)0);
    }

    // The base class decides whether to fetch the value, and a fetched value arrives in OnTag. The
    // flag is cleared before that call and tested after it, so an entry gets its line from exactly
    // one of the two places.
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
            // An entry whose value was not fetched still shows its tag, type and count. The count
            // is size over unit, so 12 bytes of 2-byte values give 6; a type of unknown size gives
            // 0 instead of a division by zero.
            snprintf(head, sizeof head, "%u %u %llu ...", tag, type, (unsigned long long)(unit ? size / unit : 0));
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
            // Bytes of undefined type have no textual form, so only their count is shown.
            line += " -";
        } else {
            // A long array is cut after 64 values: 200 bytes of 2-byte values print a count of
            // 100, 64 numbers and "...".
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

    // Formats one value at p, read in the file's byte order by the inherited readers. Types
    // without a case give an empty string.
    std::string Value(u32 type, const u8* p) const
    {
        char b[64];
        switch (type) {
        case kTiffByte:
            snprintf(b, sizeof b, "%u", ReadByte(p));
            break;
        case kTiffSByte:
            // The cast makes 0xFF print as -1.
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
            // The bits are read as an integer first, which settles the byte order, and then copied
            // into the float; reading through a cast pointer would break the aliasing rules.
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
        // Offset 0 stands for "start at the header" in Walk. It cannot come up later, since a next
        // offset of 0 ends the loop.
        bool ok = lister.Walk(&stream, first ? 0 : offset);
        u64 at = lister.GetIFDOffset();
        // A header that does not lead to an IFD.
        if (!ok && at == 0)
            return kvFail(std::string("not a TIFF structure: ") + lister.GetRefusal().Text());
        seen.insert(at);
        // The IFD itself was read, but its link points out of reach. The entries are still listed
        // with the offending offset, and the command fails afterwards.
        const bool tooFar = ok && !lister.sawNext && lister.GetRefusal().code == (i32)kTiffNextIfdTooFar;
        u64 next = tooFar ? lister.NextIFDOffset64() : lister.next;
        if (ok)
            printf("ifd %llu next %llu\n", (unsigned long long)at, (unsigned long long)next);
        else
            printf("ifd %llu next -\n", (unsigned long long)at);
        // Printed before the failure is reported, so a damaged IFD still shows the entries read up
        // to that point.
        for (const std::string& l : lister.lines)
            printf("%s\n", l.c_str());
        if (!ok)
            return kvFail(lister.GetRefusal().Text());
        if (tooFar)
            return kvFail(lister.GetRefusal().Text());
        // A link back to a listed IFD ends the listing without an error: for 8, 200, 8 the output
        // has 8 and 200 once each.
        if (next == 0 || seen.count(next))
            return 0;
        offset = next;
    }
}

bool ParseNumber(const std::string& text, unsigned long long max, unsigned long long* value)
{
    // Digits only, because strtoull itself would take spaces and a sign. Twenty digits is the
    // length of the largest 64-bit number; a 20-digit value beyond it is caught through errno.
    if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    *value = strtoull(text.c_str(), nullptr, 10);
    return errno == 0 && *value <= max;
}

// The position of the last next-IFD field of a little-endian classic TIFF
// file, or -1 with the reason.
i64 LastNextField(const std::string& bytes, std::string* why)
{
    const u8* b = (const u8*)bytes.data();
    const u64 size = bytes.size();
    // The length test comes first so that neither the comparison nor the offset at byte 4 reads
    // past the end.
    if (size < 8 || memcmp(b, "II\x2A\0", 4) != 0) {
        *why = "not a little-endian classic TIFF file";
        return -1;
    }
    std::set<u64> seen;
    u64 at = LoadLE32(b + 4);
    for (;;) {
        // An IFD cannot start inside the 8-byte header, and its 2-byte count must lie in the file
        // before it is loaded. The insert fails on an offset already visited, which stops a
        // looping chain.
        if (at < 8 || at + 2 > size || !seen.insert(at).second) {
            *why = "the chain of IFDs leaves the file or loops";
            return -1;
        }
        // Past the 2-byte count and 12 bytes per entry lies the link: an IFD at 8 with 3 entries
        // has it at 8 + 2 + 36 = 46.
        const u64 field = at + 2 + 12 * (u64)LoadLE16(b + at);
        if (field + 4 > size) {
            *why = "an IFD runs past the end of the file";
            return -1;
        }
        const u64 next = LoadLE32(b + field);
        // A zero link marks the last IFD. The position of the field is returned, not its content,
        // as appending needs the place to link from.
        if (next == 0)
            return (i64)field;
        at = next;
    }
}

int TiffWrite(const std::vector<std::string>& args)
{
    sTiffWriteInfo info;
    bool append = false;
    std::vector<std::string> files;
    // Starts at 1 because args[0] is the word "write". Options and file names may be mixed.
    for (size_t i = 1; i < args.size(); i++) {
        const std::string& a = args[i];
        // An option that lacks its value matches none of the value branches and falls through to
        // the usage message. A value that is present is consumed unseen, so it may itself begin
        // with '-'.
        const bool hasValue = i + 1 < args.size();
        unsigned long long v = 0;
        if (a == "--deflate") {
            info.compression = kTiffWriteDeflate;
            info.allowDeflate = 1;
        } else if (a == "--append") {
            append = true;
        } else if ((a == "--make" || a == "--model" || a == "--software") && hasValue) {
            const std::string& t = args[++i];
            _typebuf<u8>* field = a == "--make" ? &info.make : a == "--model" ? &info.model : &info.software;
            // The length includes the terminating zero, which TIFF counts as part of an ASCII
            // value.
            if (!sTiffWriteInfo::SetBytes(field, t.c_str(), (i64)t.size() + 1))
                return kvFail("out of memory");
        } else if (a == "--page" && hasValue) {
            if (!ParseNumber(args[++i], 0xFFFF, &v))
                return kvFail("not a page number: " + args[i]);
            info.pageNumber = (i32)v;
        } else if (a == "--date" && hasValue) {
            if (!ParseNumber(args[++i], 0xFFFFFFFF, &v))
                return kvFail("not a date in seconds: " + args[i]);
            info.dateTime = (u32)v;
        } else if (a == "--dpi" && hasValue) {
            if (!ParseNumber(args[++i], 0xFFFFFFFF, &v))
                return kvFail("not a resolution: " + args[i]);
            info.resolution = (u32)v;
        } else if (!a.empty() && a[0] == '-') {
            return kvUsage("tiff");
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2)
        return kvUsage("tiff");
    std::string input;
    if (!kvReadFile(files[0], input))
        return kvFail("cannot read " + files[0]);
    cBufWrapperIO stream(input.data(), (i64)input.size(), false);
    PictHeaderInfo header = {0, 0, 0};
    // The picture is owned here from now on, so each return below has to delete it first.
    cPictBase* pict = OpenPictByProbing(&stream, &header);
    if (!pict)
        return kvFail(files[0] + ": " + (ThreadRefusal().Refused() ? ThreadRefusal().Text() : "not a picture"));
    bool loaded = false;
    // Probing has read from the stream, so it is put back to the start before the page is loaded.
    stream.Seek(0);
    try {
        loaded = pict->LoadPage(&stream, 0);
    } catch (const cException&) {
        // An exception counts as a failed load, so the picture is still deleted and the file named
        // in the message.
        loaded = false;
    }
    if (!loaded) {
        // Copied before the delete, because the refusal belongs to the picture.
        const std::string why = pict->GetRefusal().Refused() ? pict->GetRefusal().Text() : "it cannot be decoded";
        delete pict;
        return kvFail(files[0] + ": " + why);
    }

    cMemIOTarget out;
    i64 previous = -1;
    if (append) {
        std::string old, why;
        if (!kvReadFile(files[1], old)) {
            delete pict;
            return kvFail("cannot read " + files[1]);
        }
        previous = LastNextField(old, &why);
        // The new page is added behind a copy of the old file. The chain is checked first, so a
        // file that cannot be appended to is refused before anything is built.
        if (previous < 0 || !out.SetData(old.data(), (i64)old.size())) {
            delete pict;
            return kvFail(files[1] + ": " + (previous < 0 ? why : "out of memory"));
        }
    }
    // Taken before the append makes the target grow. In a new file the IFD follows the 8-byte
    // header.
    const i64 ifd = append ? out.GetSize() : 8;
    i64 next = 0;
    const bool ok = append ? TiffAppendPicture(pict, &out, previous, &info, &next)
                           : TiffWritePicture(pict, &out, &info, &next);
    // Freed whether or not writing worked; the message below comes from the thread's refusal and
    // does not need the picture.
    delete pict;
    if (!ok)
        return kvFail(files[1] + ": " + ThreadRefusal().Text());
    _typebuf<unsigned char> bytes;
    // The output file is first touched here, so a failure before this point leaves an existing
    // file as it was.
    if (!out.GetData(bytes) || !kvWriteFile(files[1], std::string((const char*)bytes.data, (size_t)bytes.count)))
        return kvFail("cannot write " + files[1]);
    printf("ifd %lld\nnext %lld\n", (long long)ifd, (long long)next);
    return 0;
}

int RunTiff(const std::vector<std::string>& args)
{
    if (args.size() == 2 && args[0] == "ifd")
        return TiffIfd(args[1]);
    // The arguments go on whole, including "write"; TiffWrite checks the number of files itself
    // once the options are taken out.
    if (!args.empty() && args[0] == "write")
        return TiffWrite(args);
    return kvUsage("tiff");
}

kvCommand tiffCommand("tiff",
                      "tiff ifd FILE | tiff write [--deflate] [--page N] [--make TEXT] [--model TEXT] "
                      "[--software TEXT] [--date SECONDS] [--dpi N] [--append] IN OUT.tif",
                      RunTiff);

} // namespace
