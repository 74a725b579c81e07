/*
 * Decodes TGA pictures into 32-bit 0xAARRGGBB pixels, or straight into the base class's reducing
 * sink when scaled output is in force. Load wraps Decode, which takes header, image ID, colour map
 * and pixel data strictly in file order, because the stream is read forward and each part starts
 * where the last one ended. The header and colour table are members, so that ReadColourMap and the
 * pixel conversion share them. The first refusal stops the decoding and leaves its code and text
 * behind.
 */
#include "tga.h"

#include "base/byteorder.h"
#include "pictreader.h"

#include <string.h>

namespace {

// Header fields.
inline u8 IdLength(const u8* h)
{
    return h[0];
}
inline u8 MapType(const u8* h)
{
    return h[1];
}
inline u8 ImageType(const u8* h)
{
    return h[2];
}
inline u16 MapLength(const u8* h)
{
    return LoadLE16(h + 5);
}
inline u8 MapEntryBits(const u8* h)
{
    return h[7];
}
inline u16 OriginX(const u8* h)
{
    return LoadLE16(h + 8);
}
inline u16 OriginY(const u8* h)
{
    return LoadLE16(h + 10);
}
inline u16 Width(const u8* h)
{
    return LoadLE16(h + 12);
}
inline u16 Height(const u8* h)
{
    return LoadLE16(h + 14);
}
inline u8 Depth(const u8* h)
{
    return h[16];
}
inline u8 Descriptor(const u8* h)
{
    return h[17];
}

inline bool IsMapped(u8 type)
{
    return type == 1 || type == 9;
}
// Holds for the six accepted types alone: 1, 2 and 3 are raw, 9, 10 and 11 run-length coded.
// Decode tests the type against that list before it asks.
inline bool IsRunLength(u8 type)
{
    return type >= 9;
}

// The tests both the probe and Load make of the first 18 bytes.
bool HeaderAccepted(const u8* h)
{
    const u8 type = ImageType(h);
    if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11)
        return false;
    // A mapped type must describe its map in full and the others must have none at all, so a
    // true-colour file that also carries a map is turned down.
    if (IsMapped(type) ? (MapType(h) != 1 || MapLength(h) == 0 || MapEntryBits(h) == 0)
                       : (MapType(h) != 0 || MapLength(h) != 0 || MapEntryBits(h) != 0))
        return false;
    const u8 d = Depth(h);
    return OriginX(h) == 0 && OriginY(h) == 0 && Width(h) != 0 && Height(h) != 0 &&
           (d == 8 || d == 16 || d == 24 || d == 32);
}

// A 5-bit channel spread to 8 bits as v x 8.2258 cut to a whole number (31
// gives 254).
inline u32 Five(u32 v)
{
    return v * 82258 / 10000;
}

// One pixel value of 2, 3 or 4 bytes (blue first) as 0xAARRGGBB.
inline u32 Colour(const u8* p, u32 bytes)
{
    switch (bytes) {
    case 2: {
        // The top bit is ignored and alpha set to 255. 0x7C00 has red 31 and the rest 0, so it
        // gives 0xFFFE0000.
        const u32 v = LoadLE16(p);
        return 0xFF000000u | Five((v >> 10) & 31) << 16 | Five((v >> 5) & 31) << 8 | Five(v & 31);
    }
    case 3:
        return 0xFF000000u | (u32)p[2] << 16 | (u32)p[1] << 8 | p[0];
    default:
        return (u32)p[3] << 24 | (u32)p[2] << 16 | (u32)p[1] << 8 | p[0];
    }
}

} // namespace

cPictTGA::cPictTGA()
{
    memset(header, 0, sizeof header);
}

cPictTGA::~cPictTGA()
{
    colourTable.BufFree();
}

bool cPictTGA::Probe(cFileIOTarget* stream, PictHeaderInfo* info)
{
    cPictTGA probe;
    return probe.ReadHeader(stream, info);
}

// Works on a local copy, so the stored header stays as it was. The stream ends up past the 18
// bytes, and Load needs it back at the header.
bool cPictTGA::ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info)
{
    ClearRefusal();
    if (!stream)
        return Refuse(kTgaNoStream, "no stream");
    u8 h[kTgaHeaderSize];
    if (!stream->ReadExact(h, kTgaHeaderSize) || !HeaderAccepted(h))
        return Refuse(kTgaBadHeader, "no TGA header");
    if (info) {
        info->width = Width(h);
        info->height = Height(h);
        info->hasEmbeddedPreview = 0;
    }
    return true;
}

bool cPictTGA::Load(cFileIOTarget* stream)
{
    ClearRefusal();
    bool ok = Decode(stream);
    // Decode can return from many places with the scaled output begun, so it is ended here for
    // those failures too.
    if (HasScaleTarget())
        EndScaledOutput();
    return ok;
}

bool cPictTGA::ReadColourMap(cFileIOTarget* stream)
{
    const u32 bits = MapEntryBits(header), entries = MapLength(header);
    if (bits != 16 && bits != 24 && bits != 32)
        return Refuse(kTgaBadColourMap, "a colour map entry size other than 16, 24 or 32 bits");
    const u32 bytes = bits / 8;
    _typebuf<u8> raw;
    if (!raw.ResizeByteBuffer((i64)entries * bytes) || !colourTable.ResizeByteBuffer(entries))
        return Refuse(kTgaNoMemory, "out of memory for the colour map");
    if (!stream->ReadExact(raw.data, entries * bytes))
        return Refuse(kTgaCutColourMap, "the colour map ends early");
    // 16 and 24-bit entries leave Colour with alpha 255 and clear this at once; a 32-bit map keeps
    // it only if no entry has alpha.
    bool allClear = true;
    for (u32 i = 0; i < entries; ++i) {
        colourTable.data[i] = Colour(raw.data + i * bytes, bytes);
        allClear = allClear && (colourTable.data[i] >> 24) == 0;
    }
    // A 32-bit map whose alpha is 0 everywhere carries no alpha.
    if (bits == 32 && allClear)
        for (u32 i = 0; i < entries; ++i)
            colourTable.data[i] |= 0xFF000000u;
    return true;
}

bool cPictTGA::Decode(cFileIOTarget* stream)
{
    if (!stream)
        return Refuse(kTgaNoStream, "no stream");
    ClearPixels();
    SetIs16(false);
    colourTable.BufFree();
    if (!stream->ReadExact(header, kTgaHeaderSize))
        return Refuse(kTgaBadHeader, "the header ends early");
    const u8 depth = Depth(header), type = ImageType(header);
    if (OriginX(header) != 0 || OriginY(header) != 0 || Width(header) == 0 || Height(header) == 0 ||
        (depth != 8 && depth != 16 && depth != 24 && depth != 32) || (Descriptor(header) & kTgaReservedBits))
        return Refuse(kTgaBadHeader, "a header field outside what TGA pictures use");
    // IdLength is one byte, so 255 bytes hold the longest ID. The ID is not used; reading it moves
    // the stream on to the next part.
    u8 id[255];
    if (IdLength(header) && !stream->ReadExact(id, IdLength(header)))
        return Refuse(kTgaCutId, "the image ID ends early");
    const i64 w = Width(header), h = Height(header);
    SetSize(w, h);
    if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11)
        return Refuse(kTgaBadImageType, "an image type other than colour-mapped, true-colour or grey");
    if (IsMapped(type) ? (MapType(header) != 1 || MapLength(header) == 0 || MapEntryBits(header) == 0)
                       : (MapType(header) != 0 || MapLength(header) != 0 || MapEntryBits(header) != 0))
        return Refuse(kTgaBadColourMap, "colour map fields that do not fit the image type");
    const bool trueColour = type == 2 || type == 10;
    if (trueColour ? depth == 8 : depth != 8)
        return Refuse(kTgaBadDepth, "a pixel depth the image type does not allow");
    if (IsMapped(type) && !ReadColourMap(stream))
        return false;

    const u32 bytes = depth / 8;
    // Both sides are 16-bit values, so the product stays below 2^32 and cannot overflow before the
    // limit is tested.
    const i64 pixels = w * h;
    if (pixels > kPictMaxPixels)
        return Refuse(kTgaTooLarge, "the picture is larger than a picture may be");
    // Data too short for every pixel fails before the pixels are made: raw
    // pixels take their bytes each, a packet stands for at most 128 pixels.
    const i64 size = stream->GetSize();
    const i64 start = kTgaHeaderSize + IdLength(header) +
                      (IsMapped(type) ? (i64)MapLength(header) * (MapEntryBits(header) / 8) : 0);
    // 1000 pixels of 24 bits need at least (1000 + 127) / 128 = 8 packets of 1 + 3 bytes, so 32
    // bytes; raw they need 3000. This is a lower bound, so the reads below still check for the
    // end. A negative stream size skips the test.
    const i64 least = IsRunLength(type) ? (pixels + kTgaMaxRun - 1) / kTgaMaxRun * (1 + bytes) : pixels * bytes;
    if (size >= 0 && size - start < least)
        return Refuse(kTgaCutPixels, "the pixel data ends early");

    // The sink is tried first, since with it no full-size picture is allocated. The code below may
    // write through out only when scaled is false.
    const bool scaled = BeginScaledOutput();
    if (!scaled && !Alloc32((i32)w, (i32)h))
        return Refuse(kTgaNoMemory, "out of memory for the pixels");
    u32* out = GetPixels32Ptr();
    // Stored row 0 is the bottom one, so a top-first file starts at row h - 1 and counts down:
    // with h = 3 the rows go 2, 1, 0.
    const bool topFirst = (Descriptor(header) & kTgaTopFirst) != 0;
    const bool grey = type == 3 || type == 11, mapped = IsMapped(type);
    const u32 mapCount = (u32)colourTable.count;
    bool allClear = true;

    // One pixel value to a colour; false for an index beyond the map.
    auto convert = [&](const u8* p, u32& c) {
        if (grey) {
            c = 0xFF000000u | p[0] * 0x010101u;
        } else if (mapped) {
            // Mapped pixels were tested to be 8 bits deep, so p[0] is the whole index. With 16 map
            // entries, 15 is the last index accepted.
            if (p[0] >= mapCount)
                return false;
            c = colourTable.data[p[0]];
        } else {
            c = Colour(p, bytes);
            allClear = allClear && (c >> 24) == 0;
        }
        return true;
    };
    // The next pixel of the run-length forms goes to column x of stored
    // row y.
    i64 x = 0, y = topFirst ? h - 1 : 0;
    auto store = [&](u32 c) {
        if (scaled)
            PutPixel32(x, y, c);
        else
            out[y * w + x] = c;
        if (++x == w) {
            x = 0;
            y += topFirst ? -1 : 1;
        }
    };

    if (!IsRunLength(type)) {
        _typebuf<u8> row;
        if (!row.ResizeByteBuffer(w * bytes))
            return Refuse(kTgaNoMemory, "out of memory for a row");
        for (i64 k = 0; k < h; ++k) {
            if (!stream->ReadExact(row.data, (u32)(w * bytes)))
                return Refuse(kTgaCutPixels, "the pixel data ends early");
            const i64 stored = topFirst ? h - 1 - k : k;
            for (i64 col = 0; col < w; ++col) {
                u32 c;
                if (!convert(row.data + col * bytes, c))
                    return Refuse(kTgaBadIndex, "a colour index beyond the colour map");
                if (scaled)
                    PutPixel32(col, stored, c);
                else
                    out[stored * w + col] = c;
            }
        }
    } else {
        // Packets run on across row ends; one that reaches past the last
        // pixel is cut there.
        cPictStreamReader in(stream);
        u8 value[4];
        for (i64 p = 0; p < pixels;) {
            u8 head;
            if (!in.Byte(head))
                return Refuse(kTgaCutPixels, "the pixel data ends early");
            // Head 0x83 stands for 3 + 1 = 4 pixels sharing one value, head 0x03 for four pixels
            // with a value each. n is at least 1, so the loop always advances.
            i64 n = (head & 0x7F) + 1;
            // store makes no range test of its own, so this cut is what keeps it inside the
            // picture.
            if (n > pixels - p)
                n = pixels - p;
            if (head & 0x80) {
                u32 c;
                if (!in.Read(value, bytes))
                    return Refuse(kTgaCutPixels, "the pixel data ends early");
                if (!convert(value, c))
                    return Refuse(kTgaBadIndex, "a colour index beyond the colour map");
                for (i64 i = 0; i < n; ++i)
                    store(c);
            } else {
                for (i64 i = 0; i < n; ++i) {
                    u32 c;
                    if (!in.Read(value, bytes))
                        return Refuse(kTgaCutPixels, "the pixel data ends early");
                    if (!convert(value, c))
                        return Refuse(kTgaBadIndex, "a colour index beyond the colour map");
                    store(c);
                }
            }
            p += n;
        }
    }

    // A 32-bit picture whose alpha is 0 everywhere carries no alpha.
    if (depth == 32 && trueColour && allClear) {
        // Whether the alpha counts is known only after the last pixel, hence a second pass. One
        // pixel with alpha above 0 is enough to leave the whole picture as read. The scaled form
        // has to run before EndScaledOutput.
        if (scaled) {
            for (i64 r = 0; r < h; ++r)
                for (i64 col = 0; col < w; ++col)
                    PutChannel8(col, r, 255, 3);
        } else {
            for (i64 i = 0; i < pixels; ++i)
                out[i] |= 0xFF000000u;
        }
    }
    if (scaled)
        EndScaledOutput();
    return true;
}
