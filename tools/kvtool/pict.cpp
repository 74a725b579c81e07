// kvtool pict: the picture library from the shell. Pictures are recognised
// by content; decoded pictures, pages and previews are written as PAM
// (top-down RGBA).
#include "command.h"
#include "escape.h"
#include "files.h"
#include "pam.h"

#include "pictures/pictbase.h"
#include "pictures/probe.h"
#include "pictures/raw/rawfamily.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The bytes of a file as a read-only stream over memory that outlives it
// (the file's bytes, read once; clones share them).
class cBytesTarget : public cFileIOTarget {
public:
    // Borrows the bytes and frees nothing, so the owner of the memory must outlive this object and
    // its clones.
    cBytesTarget(const char* bytes, u64 count) : data(bytes), size(count), pos(0) {}
    i64 GetSize() override { return (i64)size; }
    u32 Read(void* buffer, u32 length) override
    {
        // Seek can leave pos beyond size; without this test the unsigned subtraction would wrap to
        // a huge count.
        u64 left = pos < size ? size - pos : 0;
        // Reads are cut at the end: with size 10 and pos 8, a request for 4 bytes returns 2.
        u32 n = length < left ? length : (u32)left;
        if (n)
            memcpy(buffer, data + pos, n);
        pos += n;
        return n;
    }
    bool Seek(i64 position) override
    {
        if (position < 0)
            return false;
        // A position past the end is stored even though the answer is false; reads from there
        // return 0 bytes. A negative position is refused above and leaves pos as it was.
        pos = (u64)position;
        return pos <= size;
    }
    // Counts back from the end: with size 100, a distance of 10 goes to 90. A distance greater
    // than the size gives a negative position, which Seek refuses.
    bool SeekFromEnd(i64 distance) override { return Seek((i64)size - distance); }
    bool SetSize(i64) override { return false; }
    void Close() override {}
    bool IsOpen() override { return true; }
    // The clone shares the bytes but has its own position, which starts at 0 and not at this
    // stream's pos.
    cFileIOTarget* Clone(bool) override { return new cBytesTarget(data, size); }

private:
    const char* data;
    u64 size;
    u64 pos;
};

// Accepts a whole decimal number from 0 up and leaves out untouched on failure. The empty check is
// needed because strtoll on an empty string also ends at the terminator, which would pass as a
// complete parse of 0.
bool ParseSize(const std::string& s, i64& out)
{
    char* end = 0;
    long long v = strtoll(s.c_str(), &end, 10);
    if (s.empty() || *end || v < 0)
        return false;
    out = v;
    return true;
}

// "FILE: why it was refused", from the refusal or the fallback text.
int RefusalFail(const std::string& path, const sRefusal& refusal, const char* fallback)
{
    return kvFail(path + ": " + (refusal.Refused() ? refusal.Text() : fallback));
}

int PictInfo(cBytesTarget& stream, const std::string& path)
{
    // Receives the size and the preview flag printed at the end; passing it also makes the probe
    // stop before decoding, so Load is called separately below.
    PictHeaderInfo info = {0, 0, 0};
    cPictBase* decoder = OpenPictByProbing(&stream, &info);
    if (!decoder)
        return RefusalFail(path, ThreadRefusal(), "not a picture in a known format");
    // Probing has moved the stream. The page count and the load are both started from byte 0,
    // whatever the previous reader left behind.
    stream.Seek(0);
    i32 pages = decoder->GetPageCount(&stream);
    stream.Seek(0);
    bool loaded = false;
    try {
        loaded = decoder->Load(&stream);
    } catch (const cException&) {
        // A decoder that throws counts as a failed load, so the path below still reports the
        // reason and frees the decoder.
        loaded = false;
    }
    if (!loaded) {
        // Copied by value because the message is built after the decoder is gone.
        const sRefusal why = decoder->GetRefusal();
        delete decoder;
        return RefusalFail(path, why, "the picture cannot be decoded");
    }
    printf("format %d\nwidth %lld\nheight %lld\n16bit %d\npages %d\npreview %d\n", decoder->GetFormatId(),
           (long long)info.width, (long long)info.height, decoder->Is16Bit() ? 1 : 0, pages,
           info.hasEmbeddedPreview ? 1 : 0);
    delete decoder;
    return 0;
}

// The sensor array of a camera file as a 16-bit PGM (top row first, the
// whole sensor before black subtraction) and what develops it, printed.
class cSensorDump : public cRawSensorObserver {
public:
    explicit cSensorDump(std::string p) : path(std::move(p)) {}
    // Called back while the picture is being decoded. Writes the PGM at once, since the
    // development data is used only inside this call, and leaves its outcome in seen and written
    // for PictDecode.
    void OnSensor(const sRawDevelopment& d) override
    {
        std::string pgm = "P5\n" + std::to_string(d.width) + " " + std::to_string(d.height) + "\n65535\n";
        const i64 n = d.width * d.height;
        pgm.reserve(pgm.size() + (size_t)n * 2);
        for (i64 i = 0; i < n; ++i) {
            // PGM samples above 8 bits are stored high byte first, so 0x0FA0 is written as 0F A0.
            pgm += (char)(d.sensor->data[i] >> 8);
            pgm += (char)(d.sensor->data[i] & 0xFF);
        }
        written = kvWriteFile(path, pgm);
        printf("cfa: %u %u", d.cfaRows, d.cfaColumns);
        // The colour pattern goes out row by row, with 0 for each cell when there is no filter.
        for (u32 r = 0; r < d.cfaRows; ++r)
            for (u32 c = 0; c < d.cfaColumns; ++c)
                printf(" %d", d.filter ? d.filter->ColorAt((i32)c, (i32)r) : 0);
        // The last two numbers are margins, not coordinates: a width of 6000 with area.right at
        // 5990 prints 10.
        printf("\nactive: %u %u %lld %lld\n", d.area.left, d.area.top, (long long)(d.width - d.area.right),
               (long long)(d.height - d.area.bottom));
        printf("black: %u\nwhite: %u\n", d.black, d.white);
        printf("wb: %.6g %.6g %.6g %.6g\n", d.multipliers[0], d.multipliers[1], d.multipliers[2], d.multipliers[3]);
        // Set even when the write failed, so that the caller can tell a failed write from a
        // picture without sensor data.
        seen = true;
    }
    void OnFactors(const double* f, i32 count) override
    {
        printf("factors:");
        for (i32 i = 0; i < count; ++i)
            printf(" %.6g", f[i]);
        printf("\n");
    }
    std::string path;
    bool seen = false;
    bool written = false;
};

int PictDecode(cBytesTarget& stream, const std::string& path, const std::string& out, const std::string& sensor)
{
    // Lives on this stack frame, so the observer registered below must be cleared before the
    // function returns.
    cSensorDump dump(sensor);
    if (!sensor.empty())
        SetRawSensorObserver(&dump);
    // With no info record the probe hands back a picture that is already decoded; it is written
    // below without a call to Load.
    cPictBase* decoder = OpenPictByProbing(&stream, 0);
    // Done before the first return, whether or not the probe found a decoder, so no pointer to
    // dump stays registered.
    SetRawSensorObserver(nullptr);
    // Checked before the decoder, so a failed sensor write is the error reported even if decoding
    // failed as well. The decoder may be null here, which delete accepts.
    if (!sensor.empty() && dump.seen && !dump.written) {
        delete decoder;
        return kvFail("cannot write " + sensor);
    }
    if (!decoder)
        return RefusalFail(path, ThreadRefusal(), "not a decodable picture");
    // The picture decoded but OnSensor was not called. This fails before OUT is written.
    if (!sensor.empty() && !dump.seen) {
        delete decoder;
        return kvFail(path + ": the picture has no sensor data to dump");
    }
    bool ok = kvWritePam(out, decoder);
    delete decoder;
    return ok ? 0 : kvFail("cannot write " + out);
}

const char* StatusText(i32 status)
{
    switch (status) {
    case kPictLoadBadArguments:
        return "bad arguments or an empty size";
    case kPictLoadNoMemory:
        return "out of memory or rendering failed";
    case kPictLoadNoFormat:
        return "not a picture in a known format";
    case kPictLoadFailed:
        return "the picture cannot be decoded";
    case kPictLoadNoPreview:
        return "no embedded preview";
    default:
        return "failed";
    }
}

// A failure message with the decoder's reason when it recorded one.
int FailWithReason(const std::string& message, cPictBase* decoder)
{
    // Reads the reason from the decoder itself, so callers must delete the decoder after this
    // call, not before.
    if (decoder && decoder->GetRefusal().Refused())
        return kvFail(message + ": " + decoder->GetRefusal().Text());
    return kvFail(message);
}

// The probe chain with an info record: the decoder has read nothing yet.
cPictBase* Probe(cBytesTarget& stream, PictHeaderInfo& info)
{
    // Callers pass a record they have not filled, so it is cleared before the probe sees it.
    info = PictHeaderInfo{0, 0, 0};
    return OpenPictByProbing(&stream, &info);
}

// "count N", then "INDEX<TAB>W<TAB>H" for every page whose header reads.
int PictPages(cBytesTarget& stream, const std::string& path)
{
    PictHeaderInfo info;
    cPictBase* decoder = Probe(stream, info);
    if (!decoder)
        return RefusalFail(path, ThreadRefusal(), "not a picture in a known format");
    stream.Seek(0);
    i32 count = 0;
    try {
        count = decoder->GetPageCount(&stream);
    } catch (const cException&) {
        // A count that throws is reported as "count 0" and the command still succeeds.
        count = 0;
    }
    printf("count %d\n", count);
    for (i32 i = 0; i < count; ++i) {
        u32 w = 0, h = 0;
        // Reading the previous header moved the stream, so it is rewound for each page.
        stream.Seek(0);
        bool ok = false;
        try {
            ok = decoder->ReadHeaderPage(&stream, i, &w, &h);
        } catch (const cException&) {
            ok = false;
        }
        // Pages whose header fails leave a gap in the list: with three pages and page 1
        // unreadable, the count is 3 and the lines are 0 and 2.
        if (ok)
            printf("%d\t%u\t%u\n", i, w, h);
    }
    delete decoder;
    return 0;
}

int PictPage(cBytesTarget& stream, const std::string& path, const std::string& index, const std::string& out)
{
    i64 page;
    // The upper limit is the largest i32, which keeps the cast for LoadPage below from changing
    // the number. Indices start at 0, as PictPages prints them.
    if (!ParseSize(index, page) || page > 0x7FFFFFFF)
        return kvFail("not a page index: " + index);
    PictHeaderInfo info;
    cPictBase* decoder = Probe(stream, info);
    if (!decoder)
        return RefusalFail(path, ThreadRefusal(), "not a picture in a known format");
    stream.Seek(0);
    bool ok = false;
    try {
        ok = decoder->LoadPage(&stream, (i32)page);
    } catch (const cException&) {
        ok = false;
    }
    // Both outcomes still need the decoder, for its pixels or for its refusal, so it is deleted
    // after rc is known.
    int rc = ok ? (kvWritePam(out, decoder) ? 0 : kvFail("cannot write " + out))
                : FailWithReason("page " + index + " cannot be decoded", decoder);
    delete decoder;
    return rc;
}

// The embedded preview only: full decoding is not allowed.
int PictPreview(cBytesTarget& stream, const std::string& path, i64 w, i64 h, const std::string& out)
{
    PictHeaderInfo info;
    cPictBase* decoder = Probe(stream, info);
    if (!decoder)
        return RefusalFail(path, ThreadRefusal(), "not a picture in a known format");
    stream.Seek(0);
    cPictDummy dst;
    // The preview goes into dst, not into the decoder; the decoder is kept for the reason if this
    // fails.
    i32 status = PictLoadPreview(decoder, &info, &stream, &dst, w, h, false, 0x00FFFFFF);
    int rc = status == kPictLoadDone ? (kvWritePam(out, &dst) ? 0 : kvFail("cannot write " + out))
                                     : FailWithReason(StatusText(status), decoder);
    delete decoder;
    return rc;
}

// "id N: VALUE" for every property of the loaded picture, in id order;
// thumbnails are decoded, images written as their size.
int PictProps(cBytesTarget& stream, const std::string& path)
{
    // Probed without an info record, as in PictDecode, so the properties come from a loaded
    // picture.
    cPictBase* decoder = OpenPictByProbing(&stream, 0);
    if (!decoder)
        return RefusalFail(path, ThreadRefusal(), "not a decodable picture");
    for (i32 id = 0; id < kPictPropCount; ++id) {
        cPictProp* p = decoder->GetProperty(id, false);
        if (!p)
            continue;
        // The type decides which static_cast is valid, so a case must match the class it casts to.
        // Types not listed print nothing.
        switch (p->GetType()) {
        case kPictPropInt:
            printf("id %d: %d\n", id, static_cast<cPictPropInt*>(p)->value);
            break;
        case kPictPropDouble:
            printf("id %d: %.10g\n", id, static_cast<cPictPropDouble*>(p)->value);
            break;
        case kPictPropTimestamp: {
            const sDateTime& t = static_cast<cPictPropTimestamp*>(p)->value;
            printf("id %d: %04u-%02u-%02u %02u:%02u:%02u\n", id, t.year, t.month, t.day, t.hour, t.minute, t.second);
            break;
        }
        case kPictPropString: {
            // A null string is printed as an empty value.
            const char* s = static_cast<cPictPropString*>(p)->value.Get();
            printf("id %d: %s\n", id, kvEscaped(s ? s : "").c_str());
            break;
        }
        case kPictPropImage: {
            cPictBase* image = static_cast<cPictPropImage*>(p)->value;
            // A property without an image is printed as 0x0.
            printf("id %d: %lldx%lld\n", id, image ? (long long)image->GetWidth() : 0LL,
                   image ? (long long)image->GetHeight() : 0LL);
            break;
        }
        case kPictPropRaw: {
            cPictPropRaw* r = static_cast<cPictPropRaw*>(p);
            // Size and place of the raw data: 120 bytes at position 4096 print as 120@4096.
            printf("id %d: %lld@%lld\n", id, (long long)r->data.count, (long long)r->position);
            break;
        }
        default:
            break;
        }
    }
    delete decoder;
    return 0;
}

int RunPict(const std::vector<std::string>& given)
{
    std::vector<std::string> args = given;
    std::string sensor;
    // The option is recognised only directly after decode and with both file names present;
    // otherwise the argument count below rejects it.
    if (args.size() == 5 && args[0] == "decode" && args[1] == "--sensor") {
        sensor = args[2];
        // Removes the option and its value, so "decode --sensor S F O" becomes "decode F O" and
        // passes the same count check as a plain decode.
        args.erase(args.begin() + 1, args.begin() + 3);
    }
    if (args.empty())
        return kvUsage("pict");
    const std::string& verb = args[0];
    // Number of arguments including the verb; 0 marks an unknown verb. The indexing of args
    // further down relies on this check.
    const size_t want = (verb == "info" || verb == "pages" || verb == "props")       ? 2
                        : verb == "decode"                                           ? 3
                        : verb == "page"                                             ? 4
                        : (verb == "thumb" || verb == "scaled" || verb == "preview") ? 5
                                                                                     : 0;
    if (!want || args.size() != want)
        return kvUsage("pict");
    // Declared before the stream and kept to the end of the function, because the stream only
    // points into these bytes.
    kvFileBytes bytes;
    if (!bytes.Read(args[1]))
        return kvFail("cannot read " + args[1]);
    cBytesTarget stream(bytes.Data(), bytes.Size());
    if (verb == "info")
        return PictInfo(stream, args[1]);
    if (verb == "pages")
        return PictPages(stream, args[1]);
    if (verb == "props")
        return PictProps(stream, args[1]);
    if (verb == "decode")
        return PictDecode(stream, args[1], args[2], sensor);
    if (verb == "page")
        return PictPage(stream, args[1], args[2], args[3]);
    // Just preview, thumb and scaled get this far, and all three take W, H and OUT in the same
    // places.
    i64 w, h;
    if (!ParseSize(args[2], w) || !ParseSize(args[3], h))
        return kvFail("not a size: " + args[2] + " " + args[3]);
    if (verb == "preview")
        return PictPreview(stream, args[1], w, h, args[4]);
    cPictDummy dst;
    // Unlike PictPreview, these calls take the stream itself, so no decoder is at hand to ask for
    // a reason afterwards.
    i32 status = verb == "thumb" ? PictLoadThumbnail(&stream, &dst, w, h, true)
                                 : PictLoadScaled(&stream, &dst, w, h, 0x00FFFFFF);
    // For these two failures the reason is looked up in the thread's refusal, with the status text
    // as fallback; the others print the status text alone.
    if (status == kPictLoadNoFormat || status == kPictLoadFailed)
        return RefusalFail(args[1], ThreadRefusal(), StatusText(status));
    if (status != kPictLoadDone)
        return kvFail(StatusText(status));
    return kvWritePam(args[4], &dst) ? 0 : kvFail("cannot write " + args[4]);
}

kvCommand pictCommand("pict",
                      "pict info FILE | pict decode [--sensor SENSOR.pgm] FILE OUT.pam | pict thumb FILE W H OUT.pam | "
                      "pict scaled FILE W H OUT.pam | pict pages FILE | pict page FILE I OUT.pam | "
                      "pict preview FILE W H OUT.pam | pict props FILE",
                      RunPict);

} // namespace
