/*
 * Lays out one TIFF page in memory and writes it at the end of a stream: the IFD, the values too
 * long for their entries, then the pixel data. Every route ends in TiffWriteIFD: TiffWriteFile
 * first cuts the stream down to a fresh header, and the picture functions first turn pixels into
 * RGBA samples. The page is linked from its predecessor only after its own bytes are written, so a
 * failed page write leaves the old chain as it was. The position handed back in nextField is what
 * a caller passes as previousField to append the following page.
 */
#include "pictures/tiff/tiffwriter.h"

#include "base/byteorder.h"
#include "base/datetime.h"
#include "base/growbuf.h"
#include "base/refusal.h"
#include "base/strutil.h"
#include "base/zcompress.h"
#include "pictures/pictbase.h"

#include <string.h>

namespace {

// TIFF field type codes. An entry's count is in units of its type, so the 8 bytes of one rational
// count as 1.
enum : u16 {
    kByte = 1,
    kAscii = 2,
    kShort = 3,
    kLong = 4,
    kRational = 5,
};

// Classic TIFF offsets are 32-bit: nothing may reach 4 GiB.
const u64 kTiffWriteLimit = (u64)1 << 32;

// One entry before it is laid out: its value bytes, which stand in the
// entry when they are 4 or fewer.
struct sEntry {
    u16 tag;
    u16 type;
    u32 count;
    // Borrowed, or pointing at this entry's own inline4, so an entry must not be copied or moved
    // once SetInline has filled it.
    const u8* bytes;
    u32 size;
    u8 inline4[4];
};

// For values that fit in the entry: one long, or one or two shorts. Two shorts are stored as one
// 32-bit word, with the first short in its low half.
void SetInline(sEntry* e, u16 tag, u16 type, u32 count, u32 value)
{
    e->tag = tag;
    e->type = type;
    e->count = count;
    e->bytes = e->inline4;
    e->size = type == kShort ? 2 * count : 4;
    memset(e->inline4, 0, 4);
    if (type == kShort && count == 1)
        StoreLE16(e->inline4, (u16)value);
    else
        StoreLE32(e->inline4, value);
}

// Keeps only the pointer, so the buffer must live until the IFD has been assembled.
void SetBytes(sEntry* e, u16 tag, u16 type, const u8* bytes, u32 size)
{
    e->tag = tag;
    e->type = type;
    e->count = type == kRational ? size / 8 : size;
    e->bytes = bytes;
    e->size = size;
}

// Writes in pieces of at most 1 GiB because the length of a single write is narrowed to 32 bits;
// 2.5 GiB goes out as 1, 1 and 0.5. A size of 0 writes nothing and succeeds.
bool WriteAll(cFileIOTarget* stream, const u8* data, i64 size)
{
    while (size > 0) {
        const u32 n = size > 0x40000000 ? 0x40000000 : (u32)size;
        if (!stream->WriteExact(data, n))
            return false;
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

// The defaults suit the RGBA converters below: photometric 2 is RGB, with 4 samples per pixel.
sTiffWriteInfo::sTiffWriteInfo()
    : dateTime(0), pageNumber(-1), resolution(72), photometric(2), compression(kTiffWriteNone), samplesPerPixel(4),
      allowDeflate(0)
{
}

// With length 0 text is not touched and may be null.
bool sTiffWriteInfo::SetBytes(_typebuf<u8>* field, const void* text, i64 length)
{
    if (!field->ResizeByteBuffer(length))
        return false;
    if (length > 0)
        memcpy(field->data, text, (size_t)length);
    return true;
}

bool TiffWriteIFD(cFileIOTarget* stream, const u8* data, i64 size, u32 width, u32 height, u32 bitsPerSample,
                  i64 previousField, const sTiffWriteInfo* info, i64* nextField)
{
    const sTiffWriteInfo defaults;
    if (!info)
        info = &defaults;
    if (!stream || !data || size <= 0 || width == 0 || height == 0)
        return RefuseInThread(kTiffWriteRefArgument, "a TIFF page needs a stream, sample data and a size");
    if (bitsPerSample != 1 && bitsPerSample != 2 && bitsPerSample != 4 && bitsPerSample != 8 && bitsPerSample != 16)
        return RefuseInThread(kTiffWriteRefArgument, "TIFF pages are written with 1, 2, 4, 8 or 16 bits per sample");
    // The page goes at the current end of the stream, and anything under 8 bytes cannot hold a
    // header. Nothing is written until the whole IFD is ready, so the refusals before that point
    // leave the stream unchanged.
    const i64 start = stream->GetSize();
    if (start < 8)
        return RefuseInThread(kTiffWriteRefNoHeader, "the stream holds no TIFF header to add a page to");
    // The 4-byte field must lie wholly in the existing file: with 200 bytes present, 196 is the
    // last position accepted.
    if (previousField >= 0 && (previousField < 8 || previousField + 4 > start))
        return RefuseInThread(kTiffWriteRefLink, "the previous next-IFD field lies outside the file");

    u32 compression = info->compression;
    // Asking for compression without allowDeflate is no error; the page is written uncompressed.
    if (compression != kTiffWriteNone && !info->allowDeflate)
        compression = kTiffWriteNone;
    const u8* pixels = data;
    i64 stored = size;
    _typebuf<u8> packed;
    if (info->allowDeflate) {
        // The expected size in bytes: 10 x 4 pixels of four 8-bit samples give 4 x 10 x 4 x 8 / 8
        // = 160.
        const u64 expect = (u64)info->samplesPerPixel * width * height * bitsPerSample / 8;
        if (expect != (u64)size || compression != kTiffWriteDeflate)
            return RefuseInThread(kTiffWriteRefSize, "deflated TIFF data must be whole rows of samples");
        // Deflated at level 5; kept only when it is smaller than the data.
        if (size <= 0xFFFFFFFF && ZDeflateWhole(data, (u32)size, 5, packed) && packed.count <= size) {
            // pixels now points into packed, which therefore has to live until the data is
            // written. A result of equal length is kept too.
            pixels = packed.data;
            stored = packed.count;
        } else {
            // A failed or longer deflation is not an error, but the compression entry must then
            // describe the raw bytes.
            compression = kTiffWriteNone;
        }
    }

    // The two resolution rationals and the date text.
    u8 rationals[16];
    StoreLE32(rationals, info->resolution);
    StoreLE32(rationals + 4, 1);
    StoreLE32(rationals + 8, info->resolution);
    StoreLE32(rationals + 12, 1);
    // 19 characters of "YYYY:MM:DD HH:MM:SS" and the terminating zero.
    char date[20];
    const bool hasDate = info->dateTime != 0 && info->dateTime != 0xFFFFFFFFu;
    if (hasDate) {
        sDateTime dt;
        UnixToDateTimeUtc(info->dateTime, dt);
        StrPrintf(date, sizeof date, "%04d:%02d:%02d %02d:%02d:%02d", dt.year, dt.month, dt.day, dt.hour, dt.minute,
                  dt.second);
    }

    // Room for the 13 fixed entries and the 6 optional ones. TIFF wants the tags in ascending
    // order, so a new entry must be added at its sorted place and the array enlarged.
    sEntry entries[19];
    u32 n = 0;
    const bool hasPage = info->pageNumber >= 0;
    // Value 2 marks a single page of a multi-page file.
    SetInline(&entries[n++], 254, kLong, 1, hasPage ? 2 : 0);
    SetInline(&entries[n++], 256, kLong, 1, width);
    SetInline(&entries[n++], 257, kLong, 1, height);
    SetInline(&entries[n++], 258, kShort, 1, bitsPerSample);
    SetInline(&entries[n++], 259, kShort, 1, compression);
    SetInline(&entries[n++], 262, kShort, 1, info->photometric);
    if (info->make.count > 0)
        SetBytes(&entries[n++], 271, kAscii, info->make.data, (u32)info->make.count);
    if (info->model.count > 0)
        SetBytes(&entries[n++], 272, kAscii, info->model.data, (u32)info->model.count);
    // The strip offset depends on how many entries follow, so 0 stands here until the layout is
    // known.
    sEntry* stripOffset = &entries[n];
    SetInline(&entries[n++], 273, kLong, 1, 0);
    SetInline(&entries[n++], 277, kShort, 1, info->samplesPerPixel);
    // As many rows per strip as the picture has, which makes it a single strip.
    SetInline(&entries[n++], 278, kLong, 1, height);
    SetInline(&entries[n++], 279, kLong, 1, (u32)stored);
    SetBytes(&entries[n++], 282, kRational, rationals, 8);
    SetBytes(&entries[n++], 283, kRational, rationals + 8, 8);
    SetInline(&entries[n++], 296, kShort, 1, 2);
    if (hasPage) {
        // Page number and page total; a total of 0 means it is not known.
        SetInline(&entries[n], 297, kShort, 2, 0);
        StoreLE16(entries[n].inline4, (u16)info->pageNumber);
        n++;
    }
    if (info->software.count > 0)
        SetBytes(&entries[n++], 305, kAscii, info->software.data, (u32)info->software.count);
    if (hasDate)
        SetBytes(&entries[n++], 306, kAscii, (const u8*)date, 20);
    if (info->makerNote.count > 0)
        SetBytes(&entries[n++], 37500, kByte, info->makerNote.data, (u32)info->makerNote.count);

    // Sizes in 64 bits: the IFD, the values after it, the pixel data.
    const u64 ifdSize = 2 + 12 * (u64)n + 4;
    u64 outOfLine = 0;
    // Values above 4 bytes go behind the IFD. The same test decides the offsets and the appending
    // below, and the three must agree.
    for (u32 i = 0; i < n; i++)
        if (entries[i].size > 4)
            outOfLine += entries[i].size;
    // With 13 entries the IFD takes 2 + 156 + 4 = 162 bytes and the rationals 16, so a page
    // starting at 8 has its pixels at 186.
    const u64 pixelOffset = (u64)start + ifdSize + outOfLine;
    // The text lengths are checked one by one because the entries hold them cut to 32 bits, which
    // would make the sum too small.
    if (info->make.count > 0xFFFFFFFF || info->model.count > 0xFFFFFFFF || info->software.count > 0xFFFFFFFF ||
        info->makerNote.count > 0xFFFFFFFF || pixelOffset + (u64)stored >= kTiffWriteLimit)
        return RefuseInThread(kTiffWriteRefTooLarge, "the page would reach past the 4 GiB a TIFF file can address");
    StoreLE32(stripOffset->inline4, (u32)pixelOffset);

    _growbuf<u8> ifd;
    if (!ifd.Reserve((i64)(ifdSize + outOfLine)))
        return RefuseInThread(kTiffWriteRefNoMemory, "out of memory for a TIFF page");
    // p is used only before the Append calls, and Reserve has already made room for both parts.
    u8* p = ifd.Extend((i64)ifdSize);
    StoreLE16(p, (u16)n);
    // Out-of-line values start right behind the IFD: at 170 for a 13-entry page at 8.
    u32 next = (u32)(start + ifdSize);
    for (u32 i = 0; i < n; i++) {
        u8* e = p + 2 + 12 * i;
        const sEntry& en = entries[i];
        StoreLE16(e, en.tag);
        StoreLE16(e + 2, en.type);
        StoreLE32(e + 4, en.count);
        if (en.size <= 4) {
            memcpy(e + 8, en.bytes, en.size);
        } else {
            StoreLE32(e + 8, next);
            next += en.size;
        }
    }
    // No next IFD; appending another page overwrites this field.
    StoreLE32(p + 2 + 12 * n, 0);
    // The order must match the one in which the offsets were given out.
    for (u32 i = 0; i < n; i++)
        if (entries[i].size > 4)
            ifd.Append(entries[i].bytes, entries[i].size);
    if (!ifd.Ok())
        return RefuseInThread(kTiffWriteRefNoMemory, "out of memory for a TIFF page");

    if (!stream->Seek(start) || !WriteAll(stream, ifd.data, ifd.count) || !WriteAll(stream, pixels, stored))
        return RefuseInThread(kTiffWriteRefWrite, "the TIFF page could not be written");
    if (previousField >= 0) {
        u8 link[4];
        StoreLE32(link, (u32)start);
        if (!stream->Seek(previousField) || !stream->WriteExact(link, 4))
            return RefuseInThread(kTiffWriteRefWrite, "the link to the new TIFF page could not be written");
    }
    // For 13 entries at 8 this is 8 + 2 + 156 = 166.
    if (nextField)
        *nextField = start + 2 + 12 * (i64)n;
    return true;
}

bool TiffWriteFile(cFileIOTarget* stream, const u8* data, i64 size, u32 width, u32 height, u32 bitsPerSample,
                   const sTiffWriteInfo* info, i64* nextField)
{
    if (!stream)
        return RefuseInThread(kTiffWriteRefArgument, "a TIFF page needs a stream, sample data and a size");
    static const u8 kHeader[8] = {0x49, 0x49, 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00};
    // Cutting the stream to 8 bytes drops any old content and makes the first IFD land at 8, the
    // offset the header names. If the page is then refused, the bare header remains.
    if (!stream->Seek(0) || !stream->WriteExact(kHeader, 8) || !stream->SetSize(8))
        return RefuseInThread(kTiffWriteRefWrite, "the TIFF header could not be written");
    return TiffWriteIFD(stream, data, size, width, height, bitsPerSample, -1, info, nextField);
}

bool TiffPixels32ToRGBA8(cPictBase* pict, _typebuf<u8>* out, u32* bitsPerSample)
{
    const u32* px = pict ? pict->GetPixels32Ptr() : 0;
    const i64 w = pict ? pict->GetWidth() : 0, h = pict ? pict->GetHeight() : 0;
    if (!px || w <= 0 || h <= 0)
        return RefuseInThread(kTiffWriteRefArgument, "the picture has no 32-bit pixels to write");
    if (!out->ResizeByteBuffer(w * h * 4))
        return RefuseInThread(kTiffWriteRefNoMemory, "out of memory for the TIFF samples");
    u8* o = out->data;
    // The picture's rows are stored bottom up and TIFF wants the top one first. A pixel 0x80102030
    // becomes the bytes 10 20 30 80, alpha last.
    for (i64 y = h - 1; y >= 0; y--)
        for (i64 x = 0; x < w; x++) {
            const u32 v = px[y * w + x];
            *o++ = (u8)(v >> 16);
            *o++ = (u8)(v >> 8);
            *o++ = (u8)v;
            *o++ = (u8)(v >> 24);
        }
    if (bitsPerSample)
        *bitsPerSample = 8;
    return true;
}

bool TiffPixels64ToRGBA16(cPictBase* pict, _typebuf<u8>* out, u32* bitsPerSample)
{
    const u64* px = pict ? pict->GetPixels64Ptr() : 0;
    const i64 w = pict ? pict->GetWidth() : 0, h = pict ? pict->GetHeight() : 0;
    if (!px || w <= 0 || h <= 0)
        return RefuseInThread(kTiffWriteRefArgument, "the picture has no 16-bit pixels to write");
    if (!out->ResizeByteBuffer(w * h * 8))
        return RefuseInThread(kTiffWriteRefNoMemory, "out of memory for the TIFF samples");
    u8* o = out->data;
    for (i64 y = h - 1; y >= 0; y--)
        for (i64 x = 0; x < w; x++) {
            // Alpha stands in the top 16 bits, then red, green and blue; the file order is red,
            // green, blue, alpha.
            const u64 v = px[y * w + x];
            StoreLE16(o, (u16)(v >> 32));
            StoreLE16(o + 2, (u16)(v >> 16));
            StoreLE16(o + 4, (u16)v);
            StoreLE16(o + 6, (u16)(v >> 48));
            o += 8;
        }
    if (bitsPerSample)
        *bitsPerSample = 16;
    return true;
}

namespace {

// Picks the 16-bit pixels when the picture has them, otherwise the 32-bit ones. The size check
// here is what lets the callers cast width and height to u32.
bool PictureSamples(cPictBase* pict, _typebuf<u8>* samples, u32* bits)
{
    if (!pict || pict->GetWidth() <= 0 || pict->GetHeight() <= 0)
        return RefuseInThread(kTiffWriteRefArgument, "the picture has no pixels to write");
    if (pict->GetWidth() > 0xFFFFFFFF || pict->GetHeight() > 0xFFFFFFFF)
        return RefuseInThread(kTiffWriteRefTooLarge, "the picture is too large for a TIFF page");
    if (pict->GetPixels64Ptr())
        return TiffPixels64ToRGBA16(pict, samples, bits);
    return TiffPixels32ToRGBA8(pict, samples, bits);
}

} // namespace

bool TiffWritePicture(cPictBase* pict, cFileIOTarget* stream, const sTiffWriteInfo* info, i64* nextField)
{
    _typebuf<u8> samples;
    u32 bits = 0;
    // The samples are made before the stream is touched, so a picture without pixels does not cost
    // an existing file its content. They have four channels, so samplesPerPixel in info must be 4.
    if (!PictureSamples(pict, &samples, &bits))
        return false;
    return TiffWriteFile(stream, samples.data, samples.count, (u32)pict->GetWidth(), (u32)pict->GetHeight(), bits, info,
                         nextField);
}

bool TiffAppendPicture(cPictBase* pict, cFileIOTarget* stream, i64 previousField, const sTiffWriteInfo* info,
                       i64* nextField)
{
    if (!stream)
        return RefuseInThread(kTiffWriteRefArgument, "a TIFF page needs a stream, sample data and a size");
    const i64 size = stream->GetSize();
    // Unlike in TiffWriteIFD, a negative previousField is refused here, and this happens before
    // the pixels are converted.
    if (previousField < 8 || previousField + 4 > size)
        return RefuseInThread(kTiffWriteRefLink, "the previous next-IFD field lies outside the file");
    _typebuf<u8> samples;
    u32 bits = 0;
    if (!PictureSamples(pict, &samples, &bits))
        return false;
    return TiffWriteIFD(stream, samples.data, samples.count, (u32)pict->GetWidth(), (u32)pict->GetHeight(), bits,
                        previousField, info, nextField);
}
