/*
 * Walks the elements of an icon family, picks one by page number or by size, and draws it as a
 * bitmap or hands it to a PNG or JPEG 2000 decoder. NextElement is the shared step: it checks an
 * element's bounds and gives it a size if it can be drawn, and the elements with a size are the
 * pages. DecodeElement then needs just an offset and a length. ReadHeader and Load share the
 * recorded elementOffset and elementLength, so a recorded element serves later loads until
 * ReadHeader chooses again; call it first when the object gets another stream.
 */
#include "icns.h"

#include "base/byteorder.h"
#include "base/fileiosubrange.h"
#include "probe.h"
#include "scale.h"

#include <string.h>

namespace {

// Packs four characters in the big-endian order LoadBE32 gives, so "ich#" is 0x69636823 and
// compares directly with a type from the file. The array reference admits just literals of four
// characters.
constexpr u32 Code(const char (&t)[5])
{
    return (u32)(u8)t[0] << 24 | (u32)(u8)t[1] << 16 | (u32)(u8)t[2] << 8 | (u32)(u8)t[3];
}

// A drawn bitmap element: its side, bits a pixel, data length (for 24 bits
// the raw length; any other length is run-length coded) and the mask
// elements that may follow it (8-bit masks, and "ich#" with its 1-bit
// mask in the second half).
struct sBitmapKind {
    u32 type;
    i32 size;
    // Selects the branch in Draw, where 24 is the default case.
    u32 bits;
    u32 dataLength;
    u32 mask8; // 0: none
    // Must not exceed the 16384 bytes of maskBytes in DecodeBitmap.
    u32 mask8Length;
    bool maskIch; // an "ich#" element may give a 1-bit mask
};

const u32 kIch = Code("ich#");
const u32 kIchHalf = 288; // one 48-pixel 1-bit plane

// A new row must give the exact data length: size * size * bits / 8, as 32 * 32 * 24 / 8 = 3072
// for "il32". Below 24 bits another length is refused, and at 24 bits it means run-length data.
// "ICN#" has 256 because its 128-byte mask follows its 128-byte picture.
const sBitmapKind kBitmapKinds[] = {
    {Code("ICON"), 32, 1, 128, 0, 0, false},
    {Code("ICN#"), 32, 1, 256, 0, 0, false},
    {Code("icl4"), 32, 4, 512, Code("l8mk"), 1024, false},
    {Code("icl8"), 32, 8, 1024, Code("l8mk"), 1024, false},
    {Code("il32"), 32, 24, 3072, Code("l8mk"), 1024, false},
    {Code("ics4"), 16, 4, 128, Code("s8mk"), 256, false},
    {Code("ics8"), 16, 8, 256, Code("s8mk"), 256, false},
    {Code("is32"), 16, 24, 768, Code("s8mk"), 256, false},
    {Code("ich4"), 48, 4, 1152, Code("h8mk"), 2304, true},
    {Code("ich8"), 48, 8, 2304, Code("h8mk"), 2304, true},
    {Code("ih32"), 48, 24, 6912, Code("h8mk"), 2304, true},
    {Code("it32"), 128, 24, 49152, Code("t8mk"), 16384, false},
};

// Elements that carry a PNG file, a JP2 file or a JPEG 2000 code stream.
const u32 kEmbeddedTypes[] = {Code("ic07"), Code("ic08"), Code("ic09"), Code("ic10"), Code("ic11"), Code("ic12"),
                              Code("ic13"), Code("ic14"), Code("icp4"), Code("icp5"), Code("icp6")};

// The decoders an embedded element is offered to, in turn.
const i32 kEmbeddedFormats[] = {kPictFormatPNG, kPictFormatJP2, kPictFormatJ2K};

// Null for types not drawn as bitmaps. The mask elements and "ich#" are among them, so they do not
// become pages.
const sBitmapKind* BitmapKind(u32 type)
{
    for (const sBitmapKind& k : kBitmapKinds)
        if (k.type == type)
            return &k;
    return 0;
}

bool IsEmbedded(u32 type)
{
    for (u32 t : kEmbeddedTypes)
        if (t == type)
            return true;
    return false;
}

// The 16 colours of 4-bit icons.
const u32 kColours4[16] = {0xFFFFFF, 0xFCF305, 0xFF6402, 0xDD0806, 0xF20884, 0x4600A5, 0x0000D4, 0x02ABEA,
                           0x1FB714, 0x006411, 0x562C05, 0x90713A, 0xC0C0C0, 0x808080, 0x404040, 0x000000};

// The 256 colours of 8-bit icons: the 6 x 6 x 6 cube of the levels FF, CC,
// 99, 66, 33, 00 (red slowest, black left out), then ten levels each of
// red, green, blue and grey, then black.
struct sColours8 {
    u32 c[256];
    sColours8()
    {
        static const u8 cube[6] = {0xFF, 0xCC, 0x99, 0x66, 0x33, 0x00};
        static const u8 ramp[10] = {0xEE, 0xDD, 0xBB, 0xAA, 0x88, 0x77, 0x55, 0x44, 0x22, 0x11};
        int i = 0;
        // The index is 36 * r + 6 * g + b: 0 is white, 5 is FFFF00 and 36 is CCFFFF. The test for
        // 215 drops the last combination, black, whose place the red levels take.
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    if (i < 215)
                        c[i++] = (u32)cube[r] << 16 | (u32)cube[g] << 8 | cube[b];
        // The four ramps fill 215 to 254 without a gap, which leaves 255 for black.
        for (int k = 0; k < 10; ++k) {
            c[215 + k] = (u32)ramp[k] << 16;
            c[225 + k] = (u32)ramp[k] << 8;
            c[235 + k] = ramp[k];
            c[245 + k] = (u32)ramp[k] * 0x010101u;
        }
        c[255] = 0;
    }
};

const u32* Colours8()
{
    // Built on the first call and shared by later ones.
    static const sColours8 table;
    return table.c;
}

// The accepting probe entry of the chain for an embedded element's data,
// or null. The window is left at an unknown position.
const sPictProbeEntry* EmbeddedEntry(cFileIOTarget* window, PictHeaderInfo* info)
{
    i32 count = 0;
    const sPictProbeEntry* table = PictProbeTable(&count);
    // The outer loop runs over the formats, so their order here decides, not the order of the
    // probe table.
    for (i32 format : kEmbeddedFormats)
        for (i32 i = 0; i < count; ++i) {
            const sPictProbeEntry& e = table[i];
            if (e.formatId != format || !e.probe || !e.create)
                continue;
            // A probe that refused may have moved the window, so each one starts again at the
            // element's first data byte.
            window->Seek(0);
            bool accepted = false;
            // A probe that throws counts as a refusal, and the next candidate still gets its turn.
            try {
                accepted = e.probe(window, info);
            } catch (const cException&) {
                accepted = false;
            }
            if (accepted)
                return &e;
        }
    return 0;
}

// Run-length decoding of 24-bit icon data into width x height x 3 bytes
// (zeroed by the caller): the red plane, then green, then blue. Nothing
// beyond the data is read and nothing beyond the output written.
void DecodeRuns(const u8* data, u64 length, u8* out, u64 pixels)
{
    u64 at = 0;
    // Four leading zero bytes are passed over as a prefix for any kind of element; otherwise they
    // would be read as two literal runs.
    if (length >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 0)
        at = 4;
    for (int plane = 0; plane < 3; ++plane) {
        u64 done = 0;
        while (done < pixels && at < length) {
            const u8 b = data[at++];
            // A byte from 0x80 on repeats the next byte b - 125 times: 0x80 gives 3 copies, 0x82
            // gives 5 and 0xFF gives 130.
            if (b >= 0x80) {
                if (at >= length)
                    return;
                const u8 v = data[at++];
                u64 n = (u64)b - 125;
                // A run does not cross into the next plane; copies beyond the plane's last pixel
                // are dropped.
                if (n > pixels - done)
                    n = pixels - done;
                // Planes are interleaved while writing: pixel 10 of the green plane goes to byte
                // 31. Draw can then read decoded and raw data in the same way.
                for (u64 i = 0; i < n; ++i)
                    out[(done + i) * 3 + plane] = v;
                done += n;
            } else {
                // A byte below 0x80 announces b + 1 literal bytes, from 1 to 128.
                u64 n = (u64)b + 1;
                if (n > pixels - done)
                    n = pixels - done;
                // If the data ends right behind the control byte, n becomes 0, and the loop then
                // stops because at has reached length.
                if (n > length - at)
                    n = length - at;
                for (u64 i = 0; i < n; ++i)
                    out[(done + i) * 3 + plane] = data[at + i];
                at += n;
                done += n;
            }
        }
    }
}

} // namespace

// With no element recorded, the first Load chooses one itself.
cPictICNS::cPictICNS() : elementOffset(kIcnsNoElement), elementLength(0) {}

cPictICNS::~cPictICNS() {}

bool cPictICNS::Probe(cFileIOTarget* stream, PictHeaderInfo* info)
{
    cPictICNS probe;
    return probe.ReadHeader(stream, info);
}

bool cPictICNS::BeginWalk(cFileIOTarget* stream, u64* total)
{
    if (!stream)
        return Refuse(kIcnsNoStream, "no stream");
    u8 head[kIcnsHeadSize];
    // The seek makes the walk independent of where the stream stands, and element offsets count
    // from the file's start. The length given in the header, not the size of the file, bounds the
    // walk.
    if (!stream->Seek(0) || !stream->ReadExact(head, kIcnsHeadSize) || memcmp(head, "icns", 4) != 0 ||
        LoadBE32(head + 4) < kIcnsMinFileLength)
        return Refuse(kIcnsBadHeader, "no icon family header");
    *total = LoadBE32(head + 4);
    return true;
}

// 1: the element at *offset, with *offset moved to its end; 0: the walk
// has reached the family's length; -1: an error.
i32 cPictICNS::NextElement(cFileIOTarget* stream, u64 total, u64* outOffset, sElement* e)
{
    if (*outOffset >= total)
        return 0;
    u8 head[kIcnsHeadSize];
    if (!stream->Seek((i64)*outOffset) || !stream->ReadExact(head, kIcnsHeadSize)) {
        Refuse(kIcnsCutElement, "an element head ends early");
        return -1;
    }
    e->offset = *outOffset;
    e->type = LoadBE32(head);
    e->length = LoadBE32(head + 4);
    // A size of 0 marks an element that is not a page. Masks and unknown types keep it and are
    // simply walked over.
    e->width = e->height = 0;
    // An element shorter than its head would leave the walk in place.
    if (e->length < kIcnsHeadSize) {
        Refuse(kIcnsBadElementLength, "an element is shorter than its head");
        return -1;
    }
    // Computed in 64 bits, since an offset and a length near 4 GB would wrap in 32. An element may
    // end exactly at total.
    const u64 end = e->offset + e->length;
    if (end > total) {
        Refuse(kIcnsElementPastEnd, "an element runs past the family's length");
        return -1;
    }
    if (const sBitmapKind* k = BitmapKind(e->type)) {
        e->width = e->height = k->size;
    } else if (IsEmbedded(e->type)) {
        // The window covers the data behind the 8-byte head, so the probe sees the embedded file
        // from position 0. The size comes from that file, not from the element's type. If no probe
        // accepts the data, the size stays 0 and the walk goes on.
        cFileIOSubRange window(stream, (i64)e->offset + kIcnsHeadSize, (i64)e->length - kIcnsHeadSize);
        PictHeaderInfo info = {0, 0, 0};
        if (EmbeddedEntry(&window, &info)) {
            e->width = info.width;
            e->height = info.height;
        }
    }
    *outOffset = end;
    return 1;
}

// Pages are numbered by the same size test as in GetPageCount, and the two must stay alike. In a
// family of "ICN#", "il32", "l8mk" and a readable "ic08", page 1 is "il32" and page 2 is "ic08".
bool cPictICNS::FindPage(cFileIOTarget* stream, i32 page, sElement* element)
{
    u64 total = 0;
    if (!BeginWalk(stream, &total))
        return false;
    u64 pos = kIcnsHeadSize;
    i32 pages = 0;
    for (;;) {
        sElement e;
        i32 r = NextElement(stream, total, &pos, &e);
        if (r < 0)
            return false;
        // A page past the last one ends here, and so does a negative one, which no count matches.
        if (r == 0)
            return Refuse(kIcnsNoSuchPage, "no such page");
        if (e.width > 0 && e.height > 0) {
            if (pages == page) {
                *element = e;
                return true;
            }
            ++pages;
        }
    }
}

bool cPictICNS::Choose(cFileIOTarget* stream, i64 maxWidth, i64 maxHeight, sElement* element)
{
    // No bitmap kind is smaller than 16 pixels a side.
    if (maxWidth < 16 || maxHeight < 16)
        return Refuse(kIcnsBadLimits, "a size bound below 16 pixels");
    u64 total = 0;
    if (!BeginWalk(stream, &total))
        return false;
    u64 pos = kIcnsHeadSize;
    bool found = false;
    i64 best = 0;
    for (;;) {
        sElement e;
        i32 r = NextElement(stream, total, &pos, &e);
        // An error anywhere in the walk fails the choice, even when a fitting element was found
        // before it.
        if (r < 0)
            return false;
        if (r == 0)
            break;
        // The largest area within the bounds wins. Because the comparison is strict, the first of
        // several equal sizes stays: an "ICN#" ahead of an "il32" is kept, as both have 1024
        // pixels.
        if (e.width > 0 && e.height > 0 && e.width <= maxWidth && e.height <= maxHeight && e.width * e.height > best) {
            best = e.width * e.height;
            *element = e;
            found = true;
        }
    }
    return found || Refuse(kIcnsNoDrawableElement, "no element that can be drawn");
}

bool cPictICNS::ChooseAndRecord(cFileIOTarget* stream)
{
    sElement e;
    // These limits stand for no bound. On failure the record is reset, so that a later Load does
    // not decode an element chosen earlier.
    if (!Choose(stream, 0x7FFFFFFF, 0x7FFFFFFF, &e)) {
        elementOffset = kIcnsNoElement;
        elementLength = 0;
        return false;
    }
    // The casts lose nothing: NextElement keeps each element within total, which came from a
    // 32-bit field.
    elementOffset = (u32)e.offset;
    elementLength = (u32)e.length;
    return true;
}

bool cPictICNS::ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info)
{
    ClearRefusal();
    sElement e;
    if (!Choose(stream, 0x7FFFFFFF, 0x7FFFFFFF, &e)) {
        elementOffset = kIcnsNoElement;
        elementLength = 0;
        return false;
    }
    elementOffset = (u32)e.offset;
    elementLength = (u32)e.length;
    if (info) {
        info->width = e.width;
        info->height = e.height;
        // Set for every family with a drawable element, as LoadEmbeddedPreview serves the preview
        // from the family's own elements.
        info->hasEmbeddedPreview = 1;
    }
    return true;
}

bool cPictICNS::Load(cFileIOTarget* stream)
{
    ClearRefusal();
    if (!stream)
        return Refuse(kIcnsNoStream, "no stream");
    // After a successful ReadHeader the family is not walked again. The decode reads the type anew
    // from the recorded offset, so the record needs no type.
    bool ok = (elementOffset != kIcnsNoElement || ChooseAndRecord(stream)) &&
              DecodeElement(stream, elementOffset, elementLength);
    if (HasScaleTarget())
        EndScaledOutput();
    return ok;
}

i32 cPictICNS::GetPageCount(cFileIOTarget* stream)
{
    ClearRefusal();
    u64 total = 0;
    if (!BeginWalk(stream, &total))
        return 0;
    u64 pos = kIcnsHeadSize;
    i32 pages = 0;
    for (;;) {
        sElement e;
        i32 r = NextElement(stream, total, &pos, &e);
        // Any error gives 0 pages, even after some were counted; the refusal then tells the cause.
        if (r < 0)
            return 0;
        if (r == 0)
            return pages;
        if (e.width > 0 && e.height > 0)
            ++pages;
    }
}

bool cPictICNS::ReadHeaderPage(cFileIOTarget* stream, i32 page, u32* outWidth, u32* outHeight)
{
    ClearRefusal();
    sElement e;
    if (!FindPage(stream, page, &e))
        return false;
    if (outWidth)
        *outWidth = (u32)e.width;
    if (outHeight)
        *outHeight = (u32)e.height;
    return true;
}

bool cPictICNS::LoadPage(cFileIOTarget* stream, i32 page)
{
    ClearRefusal();
    sElement e;
    bool ok = FindPage(stream, page, &e) && DecodeElement(stream, e.offset, e.length);
    if (HasScaleTarget())
        EndScaledOutput();
    return ok;
}

bool cPictICNS::LoadThumbnail(cFileIOTarget* stream, cPictBase* dst, i64 maxWidth, i64 maxHeight, i32 page, bool,
                              u32 background)
{
    ClearRefusal();
    if (!dst || dst == this)
        return Refuse(kIcnsBadLimits, "no destination picture");
    if (maxWidth < 1 || maxHeight < 1)
        return Refuse(kIcnsBadLimits, "an empty size bound");
    sElement e;
    if (!FindPage(stream, page, &e))
        return false;
    const i64 w = e.width, h = e.height;
    // A page that already fits is not enlarged. It is decoded into this picture and its pixels
    // move on to dst, without the background being used.
    if (w <= maxWidth && h <= maxHeight) {
        bool ok = DecodeElement(stream, e.offset, e.length);
        if (HasScaleTarget())
            EndScaledOutput();
        if (ok)
            dst->MovePixelsFrom(this);
        return ok;
    }
    // The smaller ratio keeps the whole picture inside the bounds: 128 x 128 into 50 x 40 gives
    // 0.390625 and 0.3125, so the result is 40 x 40.
    double s = (double)maxWidth / (double)w, sy = (double)maxHeight / (double)h;
    if (sy < s)
        s = sy;
    i64 ow = (i64)((double)w * s + 0.5), oh = (i64)((double)h * s + 0.5);
    // A very flat picture can round to nothing: 1000 x 5 into 64 x 64 has the factor 0.064 and a
    // height of 0.32, which is raised to 1.
    if (ow < 1)
        ow = 1;
    if (oh < 1)
        oh = 1;
    if (!dst->AllocPixels32Filled((i32)ow, (i32)oh, 0))
        return Refuse(kIcnsNoMemory, "out of memory for the thumbnail");
    // The target points to dst and lives on this stack frame, so it has to be detached before the
    // return whether the decode succeeds or not.
    PictScaleTarget target(dst);
    target.background = background;
    if (!SetScaleTarget(&target))
        return Refuse(kIcnsNoMemory, "the thumbnail cannot take the picture");
    bool ok = DecodeElement(stream, e.offset, e.length);
    if (HasScaleTarget())
        EndScaledOutput();
    return ok;
}

bool cPictICNS::LoadEmbeddedPreview(cFileIOTarget* stream, cPictBase* dst, i64* outWidth, i64* outHeight)
{
    ClearRefusal();
    if (!dst || dst == this)
        return Refuse(kIcnsBadLimits, "no destination picture");
    // Without any bound the preview is the same picture that Load gives, the recorded element
    // included.
    if (!outWidth && !outHeight) {
        if (!Load(stream))
            return false;
        dst->MovePixelsFrom(this);
        return true;
    }
    // The two values are read as upper bounds and not written back; a missing one means no limit
    // on that side. Nothing is scaled here: with bounds of 64 x 64, a family of sides 16, 32, 48
    // and 128 gives the 48-pixel element.
    const i64 maxWidth = outWidth ? *outWidth : 0x7FFFFFFF, maxHeight = outHeight ? *outHeight : 0x7FFFFFFF;
    if (maxWidth < 1 || maxHeight < 1)
        return Refuse(kIcnsBadLimits, "an empty size bound");
    sElement e;
    if (!Choose(stream, maxWidth, maxHeight, &e))
        return false;
    bool ok = DecodeElement(stream, e.offset, e.length);
    if (HasScaleTarget())
        EndScaledOutput();
    if (ok)
        dst->MovePixelsFrom(this);
    return ok;
}

// Takes just a position and a length, and reads the type from the element's head again to choose
// between DecodeBitmap and DecodeEmbedded.
bool cPictICNS::DecodeElement(cFileIOTarget* stream, u64 pos, u64 length)
{
    u8 head[kIcnsHeadSize];
    if (!stream || !stream->Seek((i64)pos) || !stream->ReadExact(head, kIcnsHeadSize))
        return Refuse(kIcnsCutElement, "the element head ends early");
    if (length < kIcnsHeadSize)
        return Refuse(kIcnsBadElementLength, "an element is shorter than its head");
    // Width and height stay 0 because neither decoder below uses them.
    sElement e = {pos, length, LoadBE32(head), 0, 0};
    if (BitmapKind(e.type))
        return DecodeBitmap(stream, e);
    if (IsEmbedded(e.type))
        return DecodeEmbedded(stream, e);
    return Refuse(kIcnsNotDecodable, "the element cannot be drawn");
}

bool cPictICNS::DecodeBitmap(cFileIOTarget* stream, const sElement& e)
{
    const sBitmapKind* k = BitmapKind(e.type);
    const u64 dataLength = e.length - kIcnsHeadSize;
    const u64 pixels = (u64)k->size * (u64)k->size;
    // At 24 bits the length alone tells the coding: 3072 data bytes in "il32" are raw pixels, any
    // other number is taken as runs.
    const bool runs = k->bits == 24 && dataLength != k->dataLength;
    if (k->bits != 24 && dataLength != k->dataLength)
        return Refuse(kIcnsBadDataLength, "the element's data length does not fit its kind");
    // The whole element must be in the file; of run-length data no more is
    // read than three planes of one-pixel copies can use.
    const i64 size = stream->GetSize();
    // A negative size skips this test, and the reads below then find a cut element.
    if (size >= 0 && e.offset + e.length > (u64)size)
        return Refuse(kIcnsCutElement, "the element's data ends early");
    u64 take = dataLength;
    // A literal of one pixel costs two bytes, so three planes need at most 6 bytes a pixel plus
    // the 4-byte prefix: 1540 for the 256 pixels of "is32". This keeps a huge stated length from
    // becoming a huge buffer.
    if (runs && take > 4 + pixels * 6)
        take = 4 + pixels * 6;
    _typebuf<u8> data;
    if (!data.ResizeByteBuffer((i64)take))
        return Refuse(kIcnsNoMemory, "out of memory for the element's data");
    if (take && (!stream->Seek((i64)e.offset + kIcnsHeadSize) || !stream->ReadExact(data.data, (u32)take)))
        return Refuse(kIcnsCutElement, "the element's data ends early");
    _typebuf<u8> rgb;
    if (runs) {
        if (!rgb.ResizeByteBuffer((i64)pixels * 3))
            return Refuse(kIcnsNoMemory, "out of memory for the decoded planes");
        DecodeRuns(data.data, take, rgb.data, pixels);
    }

    // The mask comes only from the element that begins where this one
    // ends; it is read right behind that element's head.
    u8 maskBytes[16384];
    const u8* mask = 0;
    u32 maskBits = 0;
    // This kind brings its own mask: the first 128 bytes are the picture, the next 128 the mask.
    if (e.type == Code("ICN#")) {
        mask = data.data + 128;
        maskBits = 1;
    } else if (k->mask8 || k->maskIch) {
        u8 head[kIcnsHeadSize];
        const u64 next = e.offset + e.length;
        // A missing or cut mask is no error. The mask pointer is set only after a complete read,
        // and without it Draw makes the icon opaque.
        if (stream->Seek((i64)next) && stream->ReadExact(head, kIcnsHeadSize)) {
            const u32 type = LoadBE32(head);
            if (k->mask8 && type == k->mask8) {
                if (stream->ReadExact(maskBytes, k->mask8Length)) {
                    mask = maskBytes;
                    maskBits = 8;
                }
            } else if (k->maskIch && type == kIch) {
                // Skips the 8-byte head and the first 288-byte plane, which is the picture, to
                // reach the mask plane.
                if (stream->Seek((i64)next + kIcnsHeadSize + kIchHalf) && stream->ReadExact(maskBytes, kIchHalf)) {
                    mask = maskBytes;
                    maskBits = 1;
                }
            }
        }
    }
    return Draw(runs ? rgb.data : data.data, k->size, k->bits, mask, maskBits);
}

bool cPictICNS::Draw(const u8* data, i32 size, u32 bits, const u8* mask, u32 maskBits)
{
    ClearPixels();
    SetSize(size, size);
    SetIs16(false);
    // Asked after the size is set. If scaled output does not start, the pixels go to an own buffer
    // instead.
    const bool scaled = BeginScaledOutput();
    if (!scaled && !Alloc32(size, size))
        return Refuse(kIcnsNoMemory, "out of memory for the pixels");
    const u32* colours8 = Colours8();
    u32* pixels = GetPixels32Ptr();
    for (i32 r = 0; r < size; ++r) {
        // Rows are stored bottom first, so the icon's top row goes to size - 1.
        const i64 stored = size - 1 - r;
        for (i32 x = 0; x < size; ++x) {
            // Counts pixels through the whole icon without row padding; the 1-bit, 4-bit and mask
            // lookups derive their byte from it.
            const u32 i = (u32)(r * size + x);
            u32 colour;
            switch (bits) {
            case 1:
                // The highest bit comes first: pixel 10 is bit 5 of byte 1. A set bit is black.
                colour = (data[i >> 3] >> (7 - (i & 7))) & 1 ? 0x000000u : 0xFFFFFFu;
                break;
            case 4:
                // The high half of a byte is the left pixel: pixel 2 takes the upper four bits of
                // byte 1, pixel 3 the lower four.
                colour = kColours4[(data[i >> 1] >> ((i & 1) ? 0 : 4)) & 15];
                break;
            case 8:
                colour = colours8[data[i]];
                break;
            default:
                colour = (u32)data[i * 3] << 16 | (u32)data[i * 3 + 1] << 8 | data[i * 3 + 2];
                break;
            }
            // With maskBits 0 the mask is null and not read, and each pixel stays opaque. An 8-bit
            // mask gives the alpha directly, a 1-bit mask gives 255 or 0.
            u32 alpha = 0xFF;
            if (maskBits == 1)
                alpha = (mask[i >> 3] >> (7 - (i & 7))) & 1 ? 0xFF : 0;
            else if (maskBits == 8)
                alpha = mask[i];
            const u32 argb = alpha << 24 | colour;
            if (scaled)
                PutPixel32(x, stored, argb);
            else
                pixels[stored * size + x] = argb;
        }
    }
    if (scaled)
        EndScaledOutput();
    return true;
}

bool cPictICNS::DecodeEmbedded(cFileIOTarget* stream, const sElement& e)
{
    cFileIOSubRange window(stream, (i64)e.offset + kIcnsHeadSize, (i64)e.length - kIcnsHeadSize);
    const sPictProbeEntry* entry = EmbeddedEntry(&window, 0);
    // Fetched before EndScaledOutput detaches it, since the inner decoder needs it afterwards. The
    // callers then find no target left to end.
    PictScaleTarget* target = GetScaleTarget();
    // This picture's target goes to the inner decoder.
    if (target)
        EndScaledOutput();
    if (!entry)
        return Refuse(kIcnsNotDecodable, "the element holds neither PNG nor JPEG 2000 data");
    cPictBase* inner = entry->create();
    if (!inner)
        return Refuse(kIcnsNoMemory, "out of memory for the element's decoder");
    if (target)
        inner->SetScaleTarget(target);
    // The probe has moved the window, and the inner decoder must start at the embedded file's
    // first byte.
    window.Seek(0);
    bool ok = false;
    // An exception becomes an ordinary failure, so that the inner decoder is still deleted below.
    try {
        ok = inner->Load(&window);
    } catch (const cException&) {
        ok = false;
    }
    // Lets go of the target before the inner picture is destroyed, after a failed load as well.
    inner->EndScaledOutput();
    // An inner decoder whose sink could not start holds the pixels itself.
    if (ok && (inner->GetPixels32Ptr() || inner->GetPixels64Ptr()))
        MovePixelsFrom(inner);
    delete inner;
    return ok || Refuse(kIcnsEmbeddedFailed, "the element's picture cannot be decoded");
}
