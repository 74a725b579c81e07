/*
 * Converts between RGB colours and the pixel values of an X visual, using tables built once per
 * display. A true-colour format has an encode and a decode table per channel; an 8-bit palette
 * format has the colour map, a table of nearest entries and a hash of colours already resolved.
 * Two layouts meet here: colours are 0x00BBGGRR, picture pixels 0x00RRGGBB. GetPixelFormatFor
 * keeps the formats in g_formats, and ColourToPixel may change a palette format while using it.
 * Neither is locked, so calls must not overlap between threads.
 */
#include "xpixels.h"

#include "base/byteorder.h"
#include "xdisplay.h"

#include <new>
#include <stdlib.h>
#include <string.h>

namespace {

// The mi layer's rescaling: a 16-bit value kept to the visual's
// significant bits and spread back over 16 bits.
u32 Significant(u32 v16, u32 bitsPerRgb)
{
    // bitsPerRgb must be 1 to 16, which both callers ensure. With 8 bits, 0x8000 becomes 128 and
    // then 128 * 65535 / 255 = 0x8080. Even 65535 * 65535 still fits in 32 bits.
    u32 shift = 16 - bitsPerRgb;
    u32 lim = (1u << bitsPerRgb) - 1;
    return ((v16 >> shift) * 65535u) / lim;
}

u32 LowestBit(u32 mask)
{
    u32 s = 0;
    // The bound ends the loop for an empty mask, which gives 32.
    while (s < 32 && !(mask & (1u << s)))
        ++s;
    return s;
}

u32 BitCount32(u32 mask)
{
    u32 n = 0;
    // Each step clears the lowest set bit, so the loop runs once per set bit.
    for (; mask; mask &= mask - 1)
        ++n;
    return n;
}

u32 Repeat3(u32 v)
{
    // Three bits at 13, 10, 7, 4 and 1.
    u32 r = 0;
    // Repeats the bit pattern to fill the 16-bit range: 5 (binary 101) becomes 0xB6DA. The lowest
    // bit stays clear, so 7 gives 0xFFFE.
    for (int pos = 13; pos >= 1; pos -= 3)
        r |= v << pos;
    return r & 0xFFFF;
}

u32 Repeat2(u32 v)
{
    u32 r = 0;
    // The eight copies fill all 16 bits: 2 gives 0xAAAA and 3 gives 0xFFFF.
    for (int pos = 14; pos >= 0; pos -= 2)
        r |= v << pos;
    return r & 0xFFFF;
}

i32 Abs(i32 v)
{
    return v < 0 ? -v : v;
}

// The slot of a colour (0x00RRGGBB) in a palette format's colour table,
// or of the empty slot where it would go.
u32 ColourSlot(const sXPixelFormat& f, u32 rgb)
{
    // The extra bit keeps black, whose rgb is 0, apart from an empty slot, whose key is 0.
    const u32 key = 0x01000000u | rgb;
    u32 slot = (rgb * 2654435761u) >> 22 & (kXColourSlots - 1);
    // Linear probing that wraps at the end of the table. It stops only at the colour or at an
    // empty slot, so the table must never fill up; PaletteCell keeps to kXColourSlotsUsed for
    // that.
    while (f.colourKey[slot] && f.colourKey[slot] != key)
        slot = (slot + 1) & (kXColourSlots - 1);
    return slot;
}

// A picture pixel (0x00RRGGBB in its low bytes) on a palette screen: the
// cell of its colour when it has one, else the entry nearest its 3-3-2
// reduction.
inline u8 PalettePixelOf(const sXPixelFormat& f, u32 p)
{
    const u32 rgb = p & 0xFFFFFFu;
    if (f.colourCount) {
        const u32 slot = ColourSlot(f, rgb);
        if (f.colourKey[slot])
            return f.colourPixel[slot];
    }
    // The index holds blue in bits 6 and 7, green in 3 to 5 and red in 0 to 2, as in
    // ReduceColour332. For 0xFF8040 that is 0x40 | 0x20 | 7 = 0x67.
    return f.nearest[(p & 0xC0) | (((p >> 8) & 0xFF) >> 2 & 0x38) | (((p >> 16) & 0xFF) >> 5)];
}

// The cell of a colour on a palette screen: a new read-only cell of that
// colour while the map has room, else the entry nearest the colour; kept
// for the next use. The entries a new cell changes count for the nearest
// table from then on.
u8 PaletteCell(sXPixelFormat& f, u32 rgb)
{
    const u32 slot = ColourSlot(f, rgb);
    if (f.colourKey[slot])
        return f.colourPixel[slot];
    const u32 r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
    u8 pixel = 0;
    bool found = false;
    if (!f.allocFailed && f.display && f.colourMap) {
        XColor c;
        memset(&c, 0, sizeof c);
        // Multiplying by 257 repeats the byte in both halves, so 0x80 becomes 0x8080 and 0xFF the
        // full 0xFFFF.
        c.red = (unsigned short)(r * 257);
        c.green = (unsigned short)(g * 257);
        c.blue = (unsigned short)(b * 257);
        c.flags = DoRed | DoGreen | DoBlue;
        // A pixel beyond the known entries counts as a failure, because it would index past the
        // part of the palette the searches cover.
        if (XAllocColor(f.display, f.colourMap, &c) && c.pixel < f.entries) {
            pixel = (u8)c.pixel;
            // XAllocColor writes back the colour the cell really has, which may differ from the
            // one asked for; the tables record that one so that reading back agrees with the
            // screen.
            f.palette[pixel] = (u32)(c.red >> 8) << 16 | (u32)(c.green >> 8) << 8 | (c.blue >> 8);
            f.palette16[pixel][0] = c.red;
            f.palette16[pixel][1] = c.green;
            f.palette16[pixel][2] = c.blue;
            for (u32 v = 0; v < 256; ++v)
                f.nearest[v] = (u8)NearestPaletteEntry(f.palette16, f.entries, (u8)v);
            found = true;
        } else {
            // Remembered so that later colours skip the round trip and go straight to the nearest
            // entry.
            f.allocFailed = 1;
        }
    }
    if (!found)
        pixel = (u8)NearestPaletteColour(f.palette16, f.entries, r * 257, g * 257, b * 257);
    // Past the limit the answer is still right but is not kept, so the same colour is worked out
    // again next time.
    if (f.colourCount < kXColourSlotsUsed) {
        f.colourKey[slot] = 0x01000000u | rgb;
        f.colourPixel[slot] = pixel;
        ++f.colourCount;
    }
    return pixel;
}

struct sFormatSlot {
    Display* display;
    sXPixelFormat* format;
};

// Formats per display (GUI thread and tests); a handful at most.
sFormatSlot g_formats[8];

// Writes the low byte first whatever the host's order, to match the LSBFirst images made below.
void StorePixel(u8* p, u32 bpp, u32 value)
{
    switch (bpp) {
    case 8:
        *p = (u8)value;
        break;
    case 16:
        StoreLE16(p, (u16)value);
        break;
    case 24:
        p[0] = (u8)value;
        p[1] = (u8)(value >> 8);
        p[2] = (u8)(value >> 16);
        break;
    default:
        StoreLE32(p, value);
        break;
    }
}

// Unlike StorePixel this takes either byte order, since images read from a server may use its own.
// The bytes 1, 2, 3 give 0x030201, or 0x010203 when bigEndian.
u32 LoadPixel(const u8* p, u32 bpp, bool bigEndian)
{
    switch (bpp) {
    case 8:
        return *p;
    case 16:
        return Load16(p, bigEndian);
    case 24:
        return bigEndian ? (u32)p[0] << 16 | (u32)p[1] << 8 | p[2] : (u32)p[2] << 16 | (u32)p[1] << 8 | p[0];
    default:
        return Load32(p, bigEndian);
    }
}

} // namespace

// Inverts XChannelIntensity by trying every channel value and keeping the closest. For 0x8000 with
// 8 significant bits and a 5-bit channel the target is 32896; value 15 gives 31611 and 16 gives
// 33924, so 16 wins. On a tie the lower value stays.
u32 XChannelForComponent(u32 component16, u32 bitsPerRgb, u32 channelBits)
{
    if (bitsPerRgb < 1 || bitsPerRgb > 16)
        bitsPerRgb = 8;
    u32 want = Significant(component16, bitsPerRgb);
    u32 n = 1u << channelBits;
    u32 best = 0;
    u64 bestDistance = ~(u64)0;
    for (u32 i = 0; i < n; ++i) {
        i64 d = (i64)XChannelIntensity(i, bitsPerRgb, channelBits) - (i64)want;
        u64 dd = (u64)(d * d);
        if (dd < bestDistance) {
            bestDistance = dd;
            best = i;
        }
    }
    return best;
}

u32 XChannelIntensity(u32 value, u32 bitsPerRgb, u32 channelBits)
{
    if (bitsPerRgb < 1 || bitsPerRgb > 16)
        bitsPerRgb = 8;
    u32 limr = (1u << channelBits) - 1;
    // A channel without bits has no levels, and the division below would be by zero.
    if (!limr)
        return 0;
    return Significant((value * 65535u) / limr, bitsPerRgb);
}

u8 ReduceColour332(u32 colour)
{
    u32 r = colour & 0xFF;
    u32 g = (colour >> 8) & 0xFF;
    u32 b = (colour >> 16) & 0xFF;
    return (u8)((b & 0xC0) | ((g >> 2) & 0x38) | (r >> 5));
}

u32 NearestPaletteEntry(const u16 (*entries)[3], u32 n, u8 v)
{
    // Unpacks the 3-3-2 index, red in the low bits, and widens each part to 16 bits so it can be
    // compared with the palette's own values.
    return NearestPaletteColour(entries, n, Repeat3(v & 7), Repeat3((v >> 3) & 7), Repeat2((v >> 6) & 3));
}

// The distance is the sum of absolute differences weighted 2 for red, 4 for green and 1 for blue.
// Ties go to the lower index, an exact match ends the search, and an empty palette gives 0.
u32 NearestPaletteColour(const u16 (*entries)[3], u32 n, u32 red16, u32 green16, u32 blue16)
{
    const i32 r = (i32)red16, g = (i32)green16, b = (i32)blue16;
    u32 best = 0;
    i64 bestDistance = -1;
    for (u32 i = 0; i < n; ++i) {
        i32 er = entries[i][0];
        i32 eg = entries[i][1];
        i32 eb = entries[i][2];
        i64 d = (i64)Abs(er - r) * 2 + (i64)Abs(eg - g) * 4 + Abs(eb - b);
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = i;
            if (d == 0)
                break;
        }
    }
    return best;
}

bool InitXPixelFormat(sXPixelFormat& f, Display* display, Visual* visual, i32 depth, Colormap colourMap)
{
    // Clears valid first, and it is set only at the very end of either branch, so a format left
    // half filled by an early return is refused by the conversions.
    memset(&f, 0, sizeof f);
    if (!display || !visual)
        return false;
    f.display = display;
    f.visual = visual;
    f.depth = depth;
    bool masks = visual->red_mask && visual->green_mask && visual->blue_mask;
    if ((visual->c_class == TrueColor || visual->c_class == DirectColor) && masks && depth >= 8 && depth <= 32) {
        f.trueColour = 1;
        u32 m[3] = {(u32)visual->red_mask, (u32)visual->green_mask, (u32)visual->blue_mask};
        for (int c = 0; c < 3; ++c) {
            // For the mask 0xF800 the shift is 11 and the count 5, and 0xF800 >> 11 = 31 = (1 <<
            // 5) - 1 passes the test below. The limit on the count also bounds how much of the
            // decode table is written.
            u32 s = LowestBit(m[c]);
            u32 n = BitCount32(m[c]);
            // Masks must be one run of bits.
            if (n == 0 || n > kXMaxChannelBits || (m[c] >> s) != (1u << n) - 1)
                return false;
            f.mask[c] = m[c];
            f.shift[c] = (u8)s;
            f.bits[c] = (u8)n;
            u32 bpr = (u32)visual->bits_per_rgb;
            // Each byte is placed in the upper half of a 16-bit component, and the result is
            // stored already shifted, so encoding a pixel is three lookups joined by OR.
            for (u32 v = 0; v < 256; ++v)
                f.encode[c][v] = XChannelForComponent(v << 8, bpr, n) << s;
            for (u32 v = 0; v < (1u << n); ++v)
                f.decode[c][v] = (u8)(XChannelIntensity(v, bpr, n) >> 8);
        }
        f.valid = 1;
        return true;
    }
    if (depth != 8)
        return false;
    // A map size outside 1 to 255 is taken as 256, the most that 8-bit pixels can address and the
    // tables hold.
    u32 n = visual->map_entries > 0 && visual->map_entries < 256 ? (u32)visual->map_entries : 256;
    XColor entries[256];
    for (u32 i = 0; i < n; ++i) {
        entries[i].pixel = i;
        entries[i].flags = DoRed | DoGreen | DoBlue;
    }
    XQueryColors(display, colourMap, entries, (int)n);
    for (u32 i = 0; i < n; ++i) {
        f.palette[i] = (u32)(entries[i].red >> 8) << 16 | (u32)(entries[i].green >> 8) << 8 | (entries[i].blue >> 8);
        f.palette16[i][0] = entries[i].red;
        f.palette16[i][1] = entries[i].green;
        f.palette16[i][2] = entries[i].blue;
    }
    for (u32 v = 0; v < 256; ++v)
        f.nearest[v] = (u8)NearestPaletteEntry(f.palette16, n, (u8)v);
    f.colourMap = colourMap;
    f.entries = n;
    f.valid = 1;
    return true;
}

// The format stays owned by g_formats. Callers must not use the pointer after ForgetPixelFormat
// for this display, nor after its slot was given to another display.
const sXPixelFormat* GetPixelFormatFor(Display* display)
{
    if (!display)
        return 0;
    for (sFormatSlot& s : g_formats)
        if (s.display == display)
            return s.format && s.format->valid ? s.format : 0;
    sXPixelFormat* f = new (std::nothrow) sXPixelFormat;
    if (!f)
        return 0;
    int screen = DefaultScreen(display);
    if (!InitXPixelFormat(*f, display, DefaultVisual(display, screen), DefaultDepth(display, screen),
                          DefaultColormap(display, screen))) {
        f->valid = 0;
    }
    for (sFormatSlot& s : g_formats) {
        if (!s.display) {
            s.display = display;
            s.format = f;
            return f->valid ? f : 0;
        }
    }
    // No room to keep it: the oldest gives way.
    delete g_formats[0].format;
    g_formats[0].display = display;
    g_formats[0].format = f;
    return f->valid ? f : 0;
}

void ForgetPixelFormat(Display* display)
{
    for (sFormatSlot& s : g_formats) {
        // Empty slots have a null display, so a null argument must not be allowed to match them.
        if (display && s.display == display) {
            delete s.format;
            s.format = 0;
            s.display = 0;
        }
    }
}

const sXPixelFormat* GetScreenPixelFormat()
{
    return GetPixelFormatFor(GetXDisplay());
}

unsigned long ColourToPixel(const sXPixelFormat& f, u32 colour)
{
    if (!f.valid)
        return 0;
    if (f.trueColour)
        return f.encode[0][colour & 0xFF] | f.encode[1][(colour >> 8) & 0xFF] | f.encode[2][(colour >> 16) & 0xFF];
    // The format's cell table grows as colours are used.
    sXPixelFormat& palette = const_cast<sXPixelFormat&>(f);
    // Swaps red and blue, since PaletteCell takes 0x00RRGGBB: 0x00402010 becomes 0x00102040. The
    // write through the cast is valid only if the format object was not itself defined const.
    return PaletteCell(palette, (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF));
}

// Never allocates a palette cell, unlike ColourToPixel, so a picture with many colours neither
// uses up the colour map nor causes a round trip per pixel.
unsigned long PicturePixelToPixel(const sXPixelFormat& f, u32 p)
{
    if (!f.valid)
        return 0;
    if (f.trueColour)
        return f.encode[0][(p >> 16) & 0xFF] | f.encode[1][(p >> 8) & 0xFF] | f.encode[2][p & 0xFF];
    return PalettePixelOf(f, p);
}

XImage* CreateXImageFromPixels(const sXPixelFormat& f, const u32* pixels, i32 w, i32 h)
{
    if (!f.valid || !pixels || w < 1 || h < 1)
        return 0;
    XImage* image = XCreateImage(f.display, f.visual, (unsigned)f.depth, ZPixmap, 0, 0, (unsigned)w, (unsigned)h, 8, 0);
    if (!image)
        return 0;
    // The image declares the order in which the rows are written here; XPutImage converts them if
    // the server wants another.
    image->byte_order = LSBFirst;
    image->bitmap_bit_order = LSBFirst;
    u32 bpp = (u32)image->bits_per_pixel;
    if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
        XDestroyImage(image);
        return 0;
    }
    // Rows are packed without padding: 3 pixels of 24 bits take (72 + 7) / 8 = 9 bytes.
    image->bytes_per_line = (int)(((u64)w * bpp + 7) / 8);
    // Needed after the fields were changed, so that Xlib picks pixel functions that fit the new
    // byte order.
    XInitImage(image);
    u64 size = (u64)image->bytes_per_line * (u64)h;
    if (size > (u64)0x7FFFFFFF) {
        XDestroyImage(image);
        return 0;
    }
    // Comes from malloc because XDestroyImage releases the data with free. Until it is set the
    // data is null, so the early exits release only the image structure.
    image->data = (char*)malloc((size_t)size);
    if (!image->data) {
        XDestroyImage(image);
        return 0;
    }
    u32 step = bpp / 8;
    // The common screen (8-bit red, green, blue at 16, 8, 0 in 32 bits)
    // takes the pixels as they are, without the alpha byte.
    const bool direct = f.trueColour && bpp == 32 && f.mask[0] == 0xFF0000u && f.mask[1] == 0xFF00u &&
                        f.mask[2] == 0xFFu;
    for (i32 y = 0; y < h; ++y) {
        const u32* src = pixels + (u64)y * (u64)w;
        u8* dst = (u8*)image->data + (u64)y * (u64)image->bytes_per_line;
        if (direct) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            // On a little-endian host a plain 32-bit store already has the LSBFirst byte order.
            u32* out = (u32*)(void*)dst;
            for (i32 x = 0; x < w; ++x)
                out[x] = src[x] & 0xFFFFFFu;
#else
            for (i32 x = 0; x < w; ++x)
                StoreLE32(dst + 4 * x, src[x] & 0xFFFFFFu);
#endif
        } else if (f.trueColour) {
            for (i32 x = 0; x < w; ++x, dst += step) {
                u32 p = src[x];
                StorePixel(dst, bpp,
                           f.encode[0][(p >> 16) & 0xFF] | f.encode[1][(p >> 8) & 0xFF] | f.encode[2][p & 0xFF]);
            }
        } else {
            for (i32 x = 0; x < w; ++x, dst += step)
                StorePixel(dst, bpp, PalettePixelOf(f, src[x]));
        }
    }
    return image;
}

// Avoids a copy where the picture's layout is already the screen's. When wrapped is true the image
// points at the caller's pixels, so the caller must set its data to null before XDestroyImage,
// which would otherwise free them. When it is false, a returned image owns its own copy.
XImage* WrapPixelsAsXImage(const sXPixelFormat& f, u32* pixels, i32 w, i32 h, bool& wrapped)
{
    wrapped = false;
    if (!f.valid || !pixels || w < 1 || h < 1)
        return 0;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const bool direct = f.trueColour && f.mask[0] == 0xFF0000u && f.mask[1] == 0xFF00u && f.mask[2] == 0xFFu;
#else
    const bool direct = false;
#endif
    if (!direct || (u64)w * (u64)h * 4 > (u64)0x7FFFFFFF)
        return CreateXImageFromPixels(f, pixels, w, h);
    XImage* image = XCreateImage(f.display, f.visual, (unsigned)f.depth, ZPixmap, 0, 0, (unsigned)w, (unsigned)h, 32,
                                 0);
    if (!image)
        return 0;
    image->byte_order = LSBFirst;
    image->bitmap_bit_order = LSBFirst;
    // A 24-bit depth may be stored in 3 bytes per pixel, which the picture's 4-byte pixels cannot
    // stand in for, so this case falls back to copying.
    if (image->bits_per_pixel != 32) {
        XDestroyImage(image);
        return CreateXImageFromPixels(f, pixels, w, h);
    }
    image->bytes_per_line = w * 4;
    XInitImage(image);
    const i64 n = (i64)w * h;
    // Clears the alpha bytes in the caller's own buffer. This waits until no check can fail any
    // more, so a null result or a copy leaves the pixels as they were.
    for (i64 i = 0; i < n; ++i)
        pixels[i] &= 0xFFFFFFu;
    image->data = (char*)pixels;
    wrapped = true;
    return image;
}

bool XImageToPixels(const sXPixelFormat& f, XImage* image, cPicture& picture)
{
    if (!f.valid || !image || !image->data || image->width < 1 || image->height < 1)
        return false;
    u32 bpp = (u32)image->bits_per_pixel;
    if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return false;
    // The format checks come before this, so an unsupported image leaves the picture at its old
    // size.
    if (!picture.Resize(image->width, image->height))
        return false;
    bool big = image->byte_order == MSBFirst;
    u32 step = bpp / 8;
    u32* out = picture.GetPixels();
    for (i32 y = 0; y < image->height; ++y) {
        const u8* src = (const u8*)image->data + (u64)y * (u64)image->bytes_per_line;
        u32* dst = out + (u64)y * (u64)image->width;
        for (i32 x = 0; x < image->width; ++x, src += step) {
            u32 p = LoadPixel(src, bpp, big);
            u32 rgb;
            if (f.trueColour) {
                // The mask and shift keep each index below 1 << bits, the part of the decode table
                // that InitXPixelFormat filled.
                u32 r = f.decode[0][(p & f.mask[0]) >> f.shift[0]];
                u32 g = f.decode[1][(p & f.mask[1]) >> f.shift[1]];
                u32 b = f.decode[2][(p & f.mask[2]) >> f.shift[2]];
                rgb = r << 16 | g << 8 | b;
            } else {
                rgb = f.palette[p & 0xFF];
            }
            // The server's pixels carry no alpha, so each one is marked opaque.
            dst[x] = 0xFF000000u | rgb;
        }
    }
    return true;
}
