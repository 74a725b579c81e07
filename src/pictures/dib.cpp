/*
 * Decodes Windows bitmaps, with or without the BMP file header, into 32-bit pixels or into a
 * caller's scale target. cPictBMP::Load checks the file header and sets the offsets;
 * cPictDIB::Load starts at the bitmap header itself; both go on in DecodeBitmap, which reads
 * header, palette and gap in stream order and then picks a decoder by compression. Those steps
 * share consumed, the stream position reached, and pixelOffset and dataEnd, which count from the
 * bitmap header's start. Embedded JPEG and PNG data go to their own decoders. A refusal is
 * recorded as a code and a text.
 */
#include "dib.h"

#include "base/byteorder.h"
#include "base/fileiosubrange.h"
#include "jpeg/pictjpeg.h"
#include "png.h"
#include "scale.h"

#include <string.h>

namespace {

// The 16-colour palette of a 4-bit bitmap without one, as 0x00RRGGBB.
const u32 kDefaultPalette16[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// Header fields, offsets from the header's start.
enum {
    kHdrWidth = 4,
    kHdrHeight = 8,
    kHdrPlanes = 12,
    kHdrBitCount = 14,
    kHdrCompression = 16,
    kHdrImageSize = 20,
    kHdrColoursUsed = 32,
    // The masks lie past the end of a 40-byte header. SkipGap reads the bytes found there into the
    // same area, so one set of offsets serves both short and long headers.
    kHdrRedMask = 40,
    kHdrGreenMask = 44,
    kHdrBlueMask = 48,
    kHdrAlphaMask = 52,
};

// A header's reason to refuse: a code and its text.
struct sFault {
    // A code of 0 means that nothing was refused.
    i32 code;
    const char* text;
};

// Reads the header size and the header; a core header is widened into the
// layout of an info header (its height is never negative).
sFault ReadBitmapHeader(cFileIOTarget* stream, u8* hdr, u32* size)
{
    // Fields that a short header lacks must read as 0: a core header then has compression 0, no
    // image size and no colours-used count.
    memset(hdr, 0, kDibMaxHeaderSize);
    if (!stream)
        return {kDibNoStream, "no stream"};
    u8 head[4];
    if (!stream->ReadExact(head, 4))
        return {kDibHeaderCut, "the bitmap header is cut short"};
    const u32 n = LoadLE32(head);
    if (n < kDibInfoHeaderSize) {
        if (n != kDibCoreHeaderSize)
            return {kDibBadHeaderSize, "the bitmap header size is neither 12 nor 40 to 124"};
        u8 core[8];
        if (!stream->ReadExact(core, 8))
            return {kDibHeaderCut, "the bitmap header is cut short"};
        StoreLE32(hdr, n);
        StoreLE32(hdr + kHdrWidth, LoadLE16(core));
        StoreLE32(hdr + kHdrHeight, LoadLE16(core + 2));
        StoreLE16(hdr + kHdrPlanes, LoadLE16(core + 4));
        StoreLE16(hdr + kHdrBitCount, LoadLE16(core + 6));
    } else {
        // Must come before the read below, which puts n - 4 bytes into a buffer of
        // kDibMaxHeaderSize.
        if (n > kDibMaxHeaderSize)
            return {kDibBadHeaderSize, "the bitmap header size is neither 12 nor 40 to 124"};
        memcpy(hdr, head, 4);
        if (!stream->ReadExact(hdr + 4, n - 4))
            return {kDibHeaderCut, "the bitmap header is cut short"};
    }
    *size = n;
    return {0, 0};
}

// Works in 64 bits because the lowest 32-bit height, -2147483648, has no positive counterpart in
// 32 bits.
i64 AbsHeight(const u8* hdr)
{
    i64 h = (i32)LoadLE32(hdr + kHdrHeight);
    return h < 0 ? -h : h;
}

// Width, height and planes, which every bitmap must have right.
sFault CheckSize(const u8* hdr)
{
    // Read as unsigned, so a negative width becomes a huge one and fails the upper limit.
    const u32 w = LoadLE32(hdr + kHdrWidth);
    if (w == 0 || w > kDibMaxSide)
        return {kDibBadWidth, "the bitmap width is 0 or above 65536"};
    const i64 h = AbsHeight(hdr);
    if (h == 0 || h > kDibMaxSide)
        return {kDibBadHeight, "the bitmap height is 0 or above 65536"};
    if (LoadLE16(hdr + kHdrPlanes) != 1)
        return {kDibBadPlanes, "the bitmap has a plane count other than 1"};
    return {0, 0};
}

bool BitCountKnown(u32 bits)
{
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// The compression as one of 0 to 6; the character codes map to their
// numbers, anything else to all ones.
u32 CompressionKind(u32 c)
{
    if (c <= kDibAlphaBitFields)
        return c;
    if (c == kDibFourccRGB2)
        return kDibRGB;
    if (c == kDibFourccRLE4)
        return kDibRLE4;
    if (c == kDibFourccRLE8)
        return kDibRLE8;
    return 0xFFFFFFFFu;
}

// The full check for a look at the header alone. DecodeBitmap uses only CheckSize and leaves bit
// count and compression to the later steps, as the embedded JPEG and PNG decoders do not need a
// known bit count.
sFault CheckHeader(const u8* hdr)
{
    sFault f = CheckSize(hdr);
    if (f.code)
        return f;
    if (!BitCountKnown(LoadLE16(hdr + kHdrBitCount)))
        return {kDibBadBitCount, "the bitmap has a bit count other than 1, 4, 8, 16, 24 or 32"};
    if (CompressionKind(LoadLE32(hdr + kHdrCompression)) == 0xFFFFFFFFu)
        return {kDibBadCompression, "the bitmap has an unknown compression"};
    return {0, 0};
}

// The BMP file header: "BM", reserved words 0, pixel data no earlier than
// the smallest bitmap header ends, a file size that reaches the pixel data.
// Where the pixel data may start depends on the bitmap header and palette
// behind it, which DecodeBitmap checks once it has read them.
sFault ReadFileHeader(cFileIOTarget* stream, u32* fileSize, u32* pixelStart)
{
    if (!stream)
        return {kDibNoStream, "no stream"};
    u8 fh[kBmpFileHeaderSize];
    // Without "BM" the stream is no BMP file at all.
    if (!stream->ReadExact(fh, 2) || fh[0] != 'B' || fh[1] != 'M')
        return {kPictNotThisFormat, "no BMP file header"};
    if (!stream->ReadExact(fh + 2, kBmpFileHeaderSize - 2))
        return {kDibHeaderCut, "the file header is cut short"};
    if (LoadLE32(fh + 6) != 0)
        return {kDibBadFileHeader, "no BMP file header"};
    *fileSize = LoadLE32(fh + 2);
    *pixelStart = LoadLE32(fh + 10);
    // The smallest start is 14 + 12 = 26 bytes. Probe relies on this when it subtracts the file
    // header's size from the unsigned offset.
    if (*pixelStart < kBmpFileHeaderSize + kDibCoreHeaderSize)
        return {kDibBadFileHeader, "the pixel data starts inside the headers"};
    if (*fileSize < *pixelStart)
        return {kDibBadFileHeader, "the file size ends before the pixel data"};
    return {0, 0};
}

// Each turn clears the lowest set bit, so 0x07E0 takes six turns.
u32 PopCount(u32 v)
{
    u32 n = 0;
    for (; v; v &= v - 1)
        ++n;
    return n;
}

// trunc(value x (255 / max)) in single precision, as the format's
// expansion of short channels is defined; the stores round to single
// precision also where the arithmetic runs wider (x87).
u32 ScaleSingle(u32 value, u32 max)
{
    volatile float factor = 255.0f / (float)max;
    volatile float product = (float)value * factor;
    float p = product;
    return p >= 255.0f ? 255u : (u32)p;
}

} // namespace

// One channel of a bit-field pixel: its mask, where the mask starts, the
// largest value it holds, and whether values are scaled to 0..255 (with
// a table where the values are few).
struct sDibChannel {
    u32 mask = 0;
    u32 shift = 0;
    u32 max = 0;
    bool scale = false;
    _typebuf<u8> table;

    // Prepares the channel for one mask: 0x07E0 gives shift 5 and max 63. It can be called again,
    // as each field is set anew and the old table is freed.
    void Set(u32 m, bool scaled)
    {
        mask = m;
        shift = 0;
        max = 0;
        scale = scaled;
        table.BufFree();
        // A zero mask must leave here, since the search for its lowest set bit would never end.
        if (!m)
            return;
        while (!((m >> shift) & 1))
            ++shift;
        max = m >> shift;
        // The table is only a shortcut: for wide channels, or when it cannot be had, Get works
        // each value out.
        if (scale && max < 65536 && table.ResizeByteBuffer((i64)max + 1))
            for (u32 v = 0; v <= max; ++v)
                table.data[v] = (u8)ScaleSingle(v, max);
    }
    // A channel without a mask reads as 0. Without scaling, a value above 255 is cut to 255 so
    // that it cannot spill into the neighbouring channel of the pixel.
    u32 Get(u32 v) const
    {
        if (!mask)
            return 0;
        const u32 x = (v & mask) >> shift;
        if (!scale)
            return x > 255 ? 255 : x;
        return table.data ? table.data[x] : ScaleSingle(x, max);
    }
};

// What ConvertRow needs to know about a pixel format: channel masks for 16 bits and more, palette
// colours for 8 bits and fewer. Only the first "colours" entries of opaque are filled, so an index
// must be checked before use.
struct cPictDIB::sMasks {
    bool bitFields = false;
    sDibChannel red, green, blue, alpha;
    u32 opaque[256]; // the palette with alpha 0xFF
    i64 colours = 0;

    u32 Pixel(u32 v) const
    {
        // Without an alpha mask the pixel is fully opaque, not transparent as the 0 from Get would
        // make it.
        const u32 a = alpha.mask ? alpha.Get(v) : 255;
        return a << 24 | red.Get(v) << 16 | green.Get(v) << 8 | blue.Get(v);
    }
};

bool DIBHeaderCheck(cFileIOTarget* stream, PictHeaderInfo* info, bool halve)
{
    u8 hdr[kDibMaxHeaderSize];
    u32 size = 0;
    sFault f = ReadBitmapHeader(stream, hdr, &size);
    if (!f.code)
        f = CheckHeader(hdr);
    if (f.code)
        return RefuseInThread(f.code, f.text);
    const u32 c = CompressionKind(LoadLE32(hdr + kHdrCompression));
    i64 h = AbsHeight(hdr);
    // The height in an icon's header covers colour rows and mask rows together, so 64 stands for a
    // picture of 32 rows. Embedded JPEG and PNG data have no mask rows.
    if (halve && c != kDibJPEG && c != kDibPNG)
        h /= 2;
    if (info) {
        info->width = LoadLE32(hdr + kHdrWidth);
        info->height = h;
        info->hasEmbeddedPreview = 0;
    }
    return true;
}

cPictDIB::cPictDIB() : dataEnd(0), pixelOffset(0), consumed(0), iconMode(0), inlinePalette(0), scaledOutput(0)
{
    memset(header, 0, sizeof header);
}

cPictDIB::~cPictDIB()
{
    palette.BufFree();
}

u32 cPictDIB::Width() const
{
    return LoadLE32(header + kHdrWidth);
}

// Keeps the sign, which tells the row order: negative means that the top row is stored first.
i64 cPictDIB::HeaderHeight() const
{
    return (i32)LoadLE32(header + kHdrHeight);
}

u16 cPictDIB::BitCount() const
{
    return LoadLE16(header + kHdrBitCount);
}

u32 cPictDIB::Compression() const
{
    return CompressionKind(LoadLE32(header + kHdrCompression));
}

// DIBHeaderCheck has no object to report to and leaves its refusal with the thread; it is copied
// into this object here.
bool cPictDIB::ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info)
{
    ClearRefusal();
    if (DIBHeaderCheck(stream, info, false))
        return true;
    return Refuse(ThreadRefusal().code, ThreadRefusal().Text());
}

// For a bitmap without a file header: its header must stand at the start of the stream, and
// DecodeBitmap works out the offsets.
bool cPictDIB::Load(cFileIOTarget* stream)
{
    consumed = 0;
    return DecodeBitmap(stream, true);
}

// Reads the palette from the room between header and pixel data, or directly behind the header
// when inlinePalette is set. Bitmaps above 8 bits return at once with an empty palette.
bool cPictDIB::ReadPalette(cFileIOTarget* stream, u32 headerSize)
{
    palette.BufFree();
    const u32 bits = BitCount();
    if (bits != 1 && bits != 4 && bits != 8)
        return true;
    const bool core = headerSize == kDibCoreHeaderSize;
    const i64 entry = core ? 3 : 4;
    const i64 full = (i64)1 << bits;
    // Colours-used above what the bit count can index counts as all of them.
    const i64 used = core ? 0 : (i64)LoadLE32(header + kHdrColoursUsed);
    // A 4-bit bitmap that states 10 colours has 10 entries; one that states 0 or 300 has 16. A
    // 1-bit bitmap has 2 whatever it states.
    i64 count = bits == 1 ? 2 : (used == 0 || used > full) ? full : used;
    i64 room = pixelOffset - (i64)headerSize;
    if (room < 0)
        room = 0;
    // With no room and no inline palette, 1-bit bitmaps get black and white and 4-bit bitmaps the
    // default colours. There is no default for 8 bits.
    if (room == 0 && !inlinePalette) {
        if (bits == 8)
            return Refuse(kDibNoPalette, "an 8-bit bitmap without a palette");
        const u32* def = kDefaultPalette16;
        const u32 bw[2] = {0x000000, 0xFFFFFF};
        if (bits == 1)
            def = bw;
        count = bits == 1 ? 2 : 16;
        if (!palette.ResizeByteBuffer(count))
            return Refuse(kDibNoMemory, "no memory for the palette");
        memcpy(palette.data, def, (size_t)count * 4);
        return true;
    }
    const i64 bytes = count * entry;
    // A room of 0 gets this far only for an inline palette, whose size the offsets do not yet
    // include.
    if (room > 0 && room < bytes)
        return Refuse(kDibPaletteCut, "the palette does not fit before the pixel data");
    const i64 size = stream->GetSize();
    // A negative stream size skips this test, and a short stream is then caught by the read
    // itself.
    if (size >= 0 && consumed + bytes > size)
        return Refuse(kDibPaletteCut, "the palette runs past the end of the data");
    // Large enough for the longest palette: 256 entries of 4 bytes.
    u8 raw[256 * 4];
    if (!stream->ReadExact(raw, (u32)bytes))
        return Refuse(kDibPaletteCut, "the palette is cut short");
    consumed += bytes;
    if (!palette.ResizeByteBuffer(count))
        return Refuse(kDibNoMemory, "no memory for the palette");
    for (i64 i = 0; i < count; ++i) {
        const u8* e = raw + i * entry;
        // The file stores blue, green, red. The fourth byte goes into the top bits, where
        // DecodeUncompressed later sets alpha to 0xFF.
        palette.data[i] = (u32)e[2] << 16 | (u32)e[1] << 8 | e[0] | (entry == 4 ? (u32)e[3] << 24 : 0);
    }
    // The inline palette was not counted in the offsets, so both move behind it: with a 40-byte
    // header and 256 entries, pixelOffset goes from 40 to 1064.
    if (room == 0) {
        pixelOffset += bytes;
        dataEnd += bytes;
    }
    return true;
}

// Reads up to the pixel data: bytes within the first 124 of the header's
// start go into the header area (masks behind a 40-byte header), the rest
// is passed over.
bool cPictDIB::SkipGap(cFileIOTarget* stream, i64 headerStart)
{
    // Counted from the header's start like pixelOffset, and already past header and palette, so
    // the read below cannot overwrite header fields. With a 40-byte header and pixelOffset 52, it
    // fetches 12 bytes: the red, green and blue masks.
    i64 done = consumed - headerStart;
    if (done >= pixelOffset)
        return true;
    if (done < (i64)kDibMaxHeaderSize) {
        const i64 end = pixelOffset < (i64)kDibMaxHeaderSize ? pixelOffset : (i64)kDibMaxHeaderSize;
        if (!stream->ReadExact(header + done, (u32)(end - done)))
            return Refuse(kDibGapCut, "the data ends before the pixel data");
        consumed += end - done;
        done = end;
    }
    const i64 skip = pixelOffset - done;
    if (skip > 0) {
        const i64 size = stream->GetSize();
        if (size >= 0 && consumed + skip > size)
            return Refuse(kDibGapCut, "the data ends before the pixel data");
        if (!stream->Seek(consumed + skip))
            return Refuse(kDibGapCut, "the data ends before the pixel data");
        consumed += skip;
    }
    return true;
}

// Expects the stream at the bitmap header and consumed set to match. Unless bare is set, dataEnd
// and pixelOffset must be set too. The old picture, palette and refusal are dropped first, so a
// failed load does not leave an earlier image behind.
bool cPictDIB::DecodeBitmap(cFileIOTarget* stream, bool bare)
{
    ClearPixels();
    ClearRefusal();
    palette.BufFree();
    scaledOutput = 0;
    if (!stream)
        return Refuse(kDibNoStream, "no stream");
    const i64 headerStart = consumed;
    u32 headerSize = 0;
    sFault f = ReadBitmapHeader(stream, header, &headerSize);
    if (!f.code)
        f = CheckSize(header);
    if (f.code)
        return Refuse(f.code, f.text);
    consumed += headerSize;
    if (pixelOffset < (i64)headerSize && !bare)
        return Refuse(kDibBadFileHeader, "the pixel data starts inside the headers");
    if (bare) {
        const u32 imageSize = LoadLE32(header + kHdrImageSize);
        // An image size of 0 says nothing about the data's length, so the limit is set far out and
        // the stream's own size has to catch data that is too short.
        dataEnd = imageSize ? (i64)headerSize + imageSize : 0x7FFFFFFF;
        pixelOffset = headerSize;
    }
    if (!ReadPalette(stream, headerSize) || !SkipGap(stream, headerStart))
        return false;

    const i64 w = Width();
    // Half of an icon's rows are its mask. A stated height of 1 leaves no colour row and is
    // refused below.
    const i64 rows = iconMode ? AbsHeight(header) / 2 : AbsHeight(header);
    if (rows < 1)
        return Refuse(kDibBadHeight, "the icon bitmap has no colour rows");
    // Two sides of up to 65536 can multiply to 2^32, which needs the 64-bit product. The test
    // stands before the pixel memory is requested.
    if (w * rows > kPictMaxPixels)
        return Refuse(kDibTooManyPixels, "the bitmap has too many pixels");
    SetSize(w, rows);
    SetIs16(false);

    const u32 c = Compression();
    // Embedded pictures branch off before BeginScaledOutput, because their decoders fill the
    // caller's target themselves.
    if (c == kDibJPEG)
        return DecodeEmbeddedJpeg(stream);
    if (c == kDibPNG)
        return DecodeEmbeddedPng(stream);

    scaledOutput = BeginScaledOutput() ? 1 : 0;
    bool ok;
    switch (c) {
    case kDibRLE8:
    case kDibRLE4:
        ok = iconMode ? Refuse(kDibRleInIcon, "run-length data in an icon bitmap")
                      : ReadRunLength(stream, c == kDibRLE8 ? 8 : 4);
        break;
    case kDibRGB:
    case kDibBitFields:
    case kDibAlphaBitFields:
        ok = DecodeUncompressed(stream);
        break;
    default:
        ok = Refuse(kDibBadCompression, "the bitmap has an unknown compression");
        break;
    }
    // Reached after a refusal as well, so output that was begun is also ended.
    EndScaledOutput();
    scaledOutput = 0;
    return ok;
}

// PNG data: decoded from a window of image-size bytes at the pixel data,
// then rendered into the caller's target or taken over as 32-bit pixels.
bool cPictDIB::DecodeEmbeddedPng(cFileIOTarget* stream)
{
    cFileIOSubRange window(stream, consumed, LoadLE32(header + kHdrImageSize));
    cPictPNG png;
    if (!png.Load(&window)) {
        EndScaledOutput();
        return Refuse(kDibPngFailed, "the PNG data inside the bitmap does not decode");
    }
    const i64 w = png.GetWidth(), h = png.GetHeight();
    // From here on the PNG's own size counts, not the one in the bitmap header.
    SetSize(w, h);
    PictScaleTarget* target = GetScaleTarget();
    bool ok;
    if (target && target->pixels && target->width > 0 && target->height > 0) {
        ok = png.RenderFit(target);
        SetSize(w, h);
    } else {
        _typebuf<u32> holder;
        ok = w > 0 && h > 0 && png.GetPixels32(&holder) && AdoptPixels32(&holder, (i32)w, (i32)h);
    }
    // The target was never begun here: this only detaches it.
    EndScaledOutput();
    return ok ? true : Refuse(kDibNoMemory, "no memory for the pixels");
}

// JPEG data: decoded from a window at the pixel data (image-size bytes,
// or to the end when the size is 0), straight into the caller's target
// when one is set, else taken over as 32-bit pixels.
bool cPictDIB::DecodeEmbeddedJpeg(cFileIOTarget* stream)
{
    const u32 size = LoadLE32(header + kHdrImageSize);
    cFileIOSubRange window(stream, consumed, size ? (i64)size : -1);
    cPictJPEG jpeg;
    PictScaleTarget* target = GetScaleTarget();
    const bool scaled = target && target->pixels && target->width > 0 && target->height > 0;
    // The target must be handed over before Load, as the JPEG decoder writes into it while
    // decoding.
    if (scaled)
        jpeg.SetScaleTarget(target);
    const bool loaded = jpeg.Load(&window);
    EndScaledOutput();
    if (!loaded)
        return Refuse(kDibJpegFailed, "the JPEG data inside the bitmap does not decode");
    const i64 w = jpeg.GetWidth(), h = jpeg.GetHeight();
    SetSize(w, h);
    // The pixels are already in the caller's target, so there is nothing to take over.
    if (scaled)
        return true;
    _typebuf<u32> holder;
    const bool ok = w > 0 && h > 0 && jpeg.GetPixels32(&holder) && AdoptPixels32(&holder, (i32)w, (i32)h);
    return ok ? true : Refuse(kDibNoMemory, "no memory for the pixels");
}

// Turns one stored row of stride bytes into Width() pixels of the form 0xAARRGGBB. It fails on a
// palette index out of range and, for 16 and 24 bits, on padding that is not zero.
bool cPictDIB::ConvertRow(const u8* src, u32* dst, const sMasks& m, i64 stride)
{
    const i64 w = Width();
    const u32 bits = BitCount();
    switch (bits) {
    case 1:
        for (i64 x = 0; x < w; ++x)
            dst[x] = m.opaque[(src[x >> 3] >> (7 - (x & 7))) & 1];
        return true;
    case 4:
        for (i64 x = 0; x < w; ++x) {
            // The even pixel sits in the upper half of the byte, the odd one in the lower half.
            const u32 i = (x & 1) ? src[x >> 1] & 15 : src[x >> 1] >> 4;
            if (i >= m.colours)
                return Refuse(kDibBadIndex, "a pixel's index lies beyond the palette");
            dst[x] = m.opaque[i];
        }
        return true;
    case 8:
        for (i64 x = 0; x < w; ++x) {
            const u32 i = src[x];
            if (i >= m.colours)
                return Refuse(kDibBadIndex, "a pixel's index lies beyond the palette");
            dst[x] = m.opaque[i];
        }
        return true;
    case 16:
        for (i64 x = 0; x < w; ++x)
            dst[x] = m.Pixel(LoadLE16(src + 2 * x));
        break;
    case 24:
        if (m.bitFields) {
            for (i64 x = 0; x < w; ++x) {
                const u8* s = src + 3 * x;
                // The missing fourth byte is filled with 0xFF, so an alpha mask over the top 8
                // bits reads as opaque.
                dst[x] = m.Pixel(0xFF000000u | (u32)s[2] << 16 | (u32)s[1] << 8 | s[0]);
            }
        } else {
            // Four pixels from three 32-bit loads.
            i64 x = 0;
            // Takes 12 bytes at a time. The second pixel, for example, has its blue in the top
            // byte of a and its green and red in the low half of b. The loop below handles the
            // last one to three pixels, where a full step would read past the row's pixels.
            for (; x + 4 <= w; x += 4) {
                const u8* s = src + 3 * x;
                const u32 a = LoadLE32(s), b = LoadLE32(s + 4), c = LoadLE32(s + 8);
                dst[x] = 0xFF000000u | (a & 0xFFFFFF);
                dst[x + 1] = 0xFF000000u | a >> 24 | (b & 0xFFFF) << 8;
                dst[x + 2] = 0xFF000000u | b >> 16 | (c & 0xFF) << 16;
                dst[x + 3] = 0xFF000000u | c >> 8;
            }
            for (; x < w; ++x) {
                const u8* s = src + 3 * x;
                dst[x] = 0xFF000000u | (u32)s[2] << 16 | (u32)s[1] << 8 | s[0];
            }
        }
        break;
    // Only 32 bits get here, since DecodeUncompressed refuses unknown bit counts. Without masks
    // the stored top byte is kept as alpha.
    default:
        if (m.bitFields)
            for (i64 x = 0; x < w; ++x)
                dst[x] = m.Pixel(LoadLE32(src + 4 * x));
        else
            for (i64 x = 0; x < w; ++x)
                dst[x] = LoadLE32(src + 4 * x);
        return true;
    }
    // 16 and 24 bits: the row's padding must be zero.
    for (i64 i = w * (bits / 8); i < stride; ++i)
        if (src[i])
            return Refuse(kDibBadPadding, "a row's padding is not zero");
    return true;
}

// Sends a finished row to the scaled output pixel by pixel, or copies it into the pixel buffer,
// which exists only when no scaled output is in use.
bool cPictDIB::StoreRow(i64 row, const u32* px)
{
    const i64 w = Width();
    if (scaledOutput) {
        for (i64 x = 0; x < w; ++x)
            PutPixel32(x, row, px[x]);
        return true;
    }
    memcpy(GetPixels32Ptr() + row * w, px, (size_t)w * 4);
    return true;
}

// The AND mask of an icon bitmap, 1 bit a pixel in rows of 4-byte
// multiples, bottom row first; false when the data does not hold it.
bool cPictDIB::ReadAndMask(cFileIOTarget* stream, i64 rows, _typebuf<u8>* mask)
{
    // A width of 20 needs 3 bytes and takes 4; a width of 33 needs 5 and takes 8.
    const i64 stride = ((Width() + 7) / 8 + 3) & ~(i64)3;
    const i64 bytes = stride * rows;
    const i64 size = stream->GetSize();
    if (size >= 0 && consumed + bytes > size)
        return false;
    if (!mask->ResizeByteBuffer(bytes))
        return false;
    // Moves the stream but not consumed, so a caller that still has rows to read must seek back
    // itself.
    if (!stream->ReadExact(mask->data, (u32)bytes)) {
        mask->BufFree();
        return false;
    }
    return true;
}

// A set bit makes the pixel transparent and keeps its colour; a clear bit makes it opaque. Mask
// and pixel buffer both start with the bottom row, so the same y fits both.
void cPictDIB::ApplyAndMask(const _typebuf<u8>& mask, i64 rows)
{
    const i64 w = Width();
    const i64 stride = ((w + 7) / 8 + 3) & ~(i64)3;
    u32* px = GetPixels32Ptr();
    for (i64 y = 0; y < rows; ++y) {
        const u8* m = mask.data + y * stride;
        u32* row = px + y * w;
        for (i64 x = 0; x < w; ++x)
            row[x] = (m[x >> 3] >> (7 - (x & 7))) & 1 ? row[x] & 0x00FFFFFFu : row[x] | 0xFF000000u;
    }
}

// Checks that the data can hold the rows, sets up masks or palette colours, and then reads the
// rows. The result goes to the scaled output if that was begun, else into a buffer allocated here.
bool cPictDIB::DecodeUncompressed(cFileIOTarget* stream)
{
    const u32 bits = BitCount();
    if (!BitCountKnown(bits))
        return Refuse(kDibBadBitCount, "the bitmap has a bit count other than 1, 4, 8, 16, 24 or 32");
    const i64 w = Width();
    const i64 rows = GetHeight();
    // Rows are padded to 4 bytes: 5 pixels of 24 bits take 15 bytes and become 16. Rows of 32 bits
    // are multiples of 4 already.
    i64 stride = bits == 1 ? (w + 7) / 8 : bits == 4 ? (w + 1) / 2 : w * (bits / 8);
    if (bits != 32)
        stride = (stride + 3) & ~(i64)3;
    const i64 block = rows * stride;
    if (stride > dataEnd || block > dataEnd || pixelOffset + block > dataEnd)
        return Refuse(kDibDataPastEnd, "the pixel data runs past the end of the bitmap data");
    // Rows the data cannot hold are refused before anything is made for
    // them.
    const i64 size = stream->GetSize();
    if (size >= 0 && consumed + block > size)
        return Refuse(kDibRowsCut, "the pixel data is cut short");

    sMasks m;
    const u32 c = Compression();
    m.bitFields = c == kDibBitFields || c == kDibAlphaBitFields;
    if (bits <= 8) {
        m.colours = palette.count;
        for (i64 i = 0; i < m.colours; ++i)
            m.opaque[i] = palette.data[i] | 0xFF000000u;
    }
    bool ok = true;
    // ConvertRow looks up 1-bit pixels without a check and depends on this one.
    if (bits == 1 && palette.count != 2)
        ok = Refuse(kDibNoPalette, "a 1-bit bitmap needs a palette of 2 colours");
    if (bits == 16 && !m.bitFields) {
        // Without stated masks, 16 bits hold 5 bits each of red, green and blue, scaled up so that
        // 31 becomes 255.
        m.red.Set(0x7C00, true);
        m.green.Set(0x03E0, true);
        m.blue.Set(0x001F, true);
    } else if (bits >= 16 && m.bitFields) {
        const u32 rm = LoadLE32(header + kHdrRedMask), gm = LoadLE32(header + kHdrGreenMask),
                  bm = LoadLE32(header + kHdrBlueMask), am = LoadLE32(header + kHdrAlphaMask);
        if (bits > 16 && !rm && !gm && !bm && !am)
            ok = Refuse(kDibNoMasks, "all four bit-field masks are 0");
        // Channels of 8 bits already span 0 to 255 and are used as they are. With masks of 5, 6
        // and 5 bits the values must be scaled.
        const bool rescale = bits == 16 || PopCount(rm) != 8 || PopCount(gm) != 8 || PopCount(bm) != 8;
        m.red.Set(rm, rescale);
        m.green.Set(gm, rescale);
        m.blue.Set(bm, rescale);
        m.alpha.Set(am, rescale);
    } else {
        // Palette bitmaps ignore a bit-field compression and go by their colours alone.
        m.bitFields = false;
    }

    // An icon bitmap through the sink takes its mask before its rows, so
    // that the transparency reaches the target too.
    _typebuf<u8> andMask;
    // Icons of 32 bits bring their own alpha, so their mask is not read.
    const bool useMask = iconMode && bits < 32;
    if (ok && useMask && scaledOutput) {
        // The mask lies behind the colour rows: jump over them, read it, and return to the first
        // row. A mask that cannot be read is no error, and the pixels keep the alpha they were
        // converted with.
        const i64 at = consumed;
        consumed += block;
        if (!stream->Seek(consumed) || !ReadAndMask(stream, rows, &andMask))
            andMask.BufFree();
        consumed = at;
        if (!stream->Seek(at))
            ok = Refuse(kDibRowsCut, "the pixel data is cut short");
    }
    if (ok && !scaledOutput && !Alloc32((i32)w, (i32)rows))
        ok = Refuse(kDibNoMemory, "no memory for the pixels");

    const bool topDown = HeaderHeight() < 0;
    // This shortcut works because 32-bit rows have no padding and are stored in the buffer's own
    // order, bottom row first. Each pixel is converted within its own 4 bytes, so none is
    // overwritten before it is read.
    if (ok && bits == 32 && !topDown && !scaledOutput) {
        // The whole block at once, converted in place.
        u8* raw = (u8*)GetPixels32Ptr();
        if (!stream->ReadExact(raw, (u32)block)) {
            ok = Refuse(kDibRowsCut, "the pixel data is cut short");
        } else {
            consumed += block;
            u32* px = GetPixels32Ptr();
            const i64 n = w * rows;
            if (m.bitFields)
                for (i64 i = 0; i < n; ++i)
                    px[i] = m.Pixel(LoadLE32(raw + 4 * i));
            else
                for (i64 i = 0; i < n; ++i)
                    px[i] = LoadLE32(raw + 4 * i);
        }
    } else if (ok) {
        _typebuf<u8> raw;
        _typebuf<u32> line;
        // The extra line is needed only for scaled output; otherwise each row is converted
        // straight into its place in the buffer.
        if (!raw.ResizeByteBuffer(stride) || (scaledOutput && !line.ResizeByteBuffer(w)))
            ok = Refuse(kDibNoMemory, "no memory for the pixels");
        const i64 maskStride = ((w + 7) / 8 + 3) & ~(i64)3;
        for (i64 i = 0; ok && i < rows; ++i) {
            if (!stream->ReadExact(raw.data, (u32)stride)) {
                ok = Refuse(kDibRowsCut, "the pixel data is cut short");
                break;
            }
            consumed += stride;
            // Row 0 is the bottom row. In a top-down bitmap of 4 rows, the first one stored
            // therefore goes to row 3.
            const i64 row = topDown ? rows - 1 - i : i;
            u32* dst = scaledOutput ? line.data : GetPixels32Ptr() + row * w;
            if (!ConvertRow(raw.data, dst, m, stride)) {
                ok = false;
                break;
            }
            if (scaledOutput) {
                if (andMask.data) {
                    // The mask has its bottom row first whatever the order of the colour rows, so
                    // it is indexed by row and not by i.
                    const u8* mk = andMask.data + row * maskStride;
                    for (i64 x = 0; x < w; ++x)
                        dst[x] = (mk[x >> 3] >> (7 - (x & 7))) & 1 ? dst[x] & 0x00FFFFFFu : dst[x] | 0xFF000000u;
                }
                StoreRow(row, dst);
            }
        }
    }
    // With the colour rows read, the stream already stands at the mask. If it cannot be read, the
    // picture is kept without it.
    if (ok && useMask && !scaledOutput && ReadAndMask(stream, rows, &andMask))
        ApplyAndMask(andMask, rows);
    return ok;
}

// The stream must be at its start, as the seek goes to a fixed position. The header size is read
// ahead to compare it with the pixel data's start, then the stream goes back so that
// DIBHeaderCheck finds the whole header.
bool cPictBMP::Probe(cFileIOTarget* stream, PictHeaderInfo* info)
{
    u32 fileSize = 0, pixelStart = 0;
    sFault f = ReadFileHeader(stream, &fileSize, &pixelStart);
    if (f.code)
        return RefuseInThread(f.code, f.text);
    u8 size[4];
    if (!stream->ReadExact(size, 4) || !stream->Seek(kBmpFileHeaderSize))
        return RefuseInThread(kDibHeaderCut, "the bitmap header is cut short");
    const u32 headerSize = LoadLE32(size);
    // Header sizes above the maximum are let through here, so that DIBHeaderCheck refuses them
    // with its own code.
    if (headerSize <= kDibMaxHeaderSize && pixelStart - kBmpFileHeaderSize < headerSize)
        return RefuseInThread(kDibBadFileHeader, "the pixel data starts inside the headers");
    return DIBHeaderCheck(stream, info, false);
}

bool cPictBMP::ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info)
{
    ClearRefusal();
    if (Probe(stream, info))
        return true;
    return Refuse(ThreadRefusal().code, ThreadRefusal().Text());
}

bool cPictBMP::Load(cFileIOTarget* stream)
{
    ClearPixels();
    u32 fileSize = 0, pixelStart = 0;
    sFault f = ReadFileHeader(stream, &fileSize, &pixelStart);
    if (f.code)
        return Refuse(f.code, f.text);
    consumed = kBmpFileHeaderSize;
    // The file header counts from the start of the file, DecodeBitmap from the bitmap header, 14
    // bytes later: a pixel start of 54 becomes 40. The end comes from the size stated in the file,
    // not from the stream's length.
    dataEnd = (i64)fileSize - kBmpFileHeaderSize;
    pixelOffset = (i64)pixelStart - kBmpFileHeaderSize;
    return DecodeBitmap(stream, false);
}
