// How the toolkit's colours and pixels become pixels of an X visual and
// back. Colours are 0x00BBGGRR, picture pixels 0xAARRGGBB.
//
// True-colour visuals (depths 15 to 32): each channel goes through the
// visual's mask. An 8-bit component maps to the channel value the server
// gives XAllocColor for the component scaled to 16 bits (the server
// resolves it to its significant bits and takes the nearest entry), so a
// fill and a picture of one colour show the same pixel, and nothing needs
// a round trip. Images are written in an explicit byte order; images read
// back are decoded in theirs.
//
// Palette visuals at depth 8: the colour map's entries are read once. A
// colour that is filled or drawn with gets a cell of its own (XAllocColor,
// a round trip the first time), or, once the map is full, the nearest
// entry to the colour itself; picture pixels of those colours show the
// same cells, any other picture pixel takes the entry nearest to its 3-3-2
// reduction (a table of 256). A pixel reads back as its entry's colour.
#ifndef KV_GUI_X_XPIXELS_H
#define KV_GUI_X_XPIXELS_H

#include "base/types.h"
#include "gui/picture/picture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Widest channel a true-colour visual may have here.
enum : u32 { kXMaxChannelBits = 12 };
// Colours a palette format keeps their cells of (a power of two, with room
// to spare over the 256 cells).
enum : u32 { kXColourSlots = 1024, kXColourSlotsUsed = 768 };

struct sXPixelFormat {
    Display* display;
    Visual* visual;
    i32 depth;
    u8 trueColour;
    // True-colour: per channel (red, green, blue) its mask, lowest bit and
    // width, the channel value of each 8-bit component (already shifted)
    // and the 8-bit component of each channel value.
    u32 mask[3];
    u8 shift[3];
    u8 bits[3];
    u32 encode[3][256];
    u8 decode[3][1 << kXMaxChannelBits];
    // Palette: the colour of each pixel (0x00RRGGBB and as 16-bit red,
    // green, blue) and the pixel of each 3-3-2 value (blue in bits 6-7,
    // green 3-5, red 0-2).
    u32 palette[256];
    u16 palette16[256][3];
    u8 nearest[256];
    u8 valid;
    // Palette: the map, its size, and the colours given their cells so far
    // (0x01RRGGBB, 0 for an empty slot) with the cells; allocFailed once
    // the map had no cell left.
    Colormap colourMap;
    u32 entries;
    u32 colourKey[kXColourSlots];
    u8 colourPixel[kXColourSlots];
    u32 colourCount;
    u8 allocFailed;
};

// Fills the format for a visual of a depth. True colour needs no server
// exchange; a palette visual reads the colour map once (XQueryColors).
// False for a depth or visual that cannot be served.
bool InitXPixelFormat(sXPixelFormat& format, Display* display, Visual* visual, i32 depth, Colormap colourMap);

// The format of the process display's default screen, made on first use
// (GUI thread); null without a display or for an unsupported screen.
const sXPixelFormat* GetScreenPixelFormat();
// The same for any display's default screen, kept per display.
const sXPixelFormat* GetPixelFormatFor(Display* display);
// Drops what was kept for a display that is being closed.
void ForgetPixelFormat(Display* display);

// Server-side equivalents of the true-colour mapping, also used by tests:
// the channel value XAllocColor chooses for a 16-bit component.
u32 XChannelForComponent(u32 component16, u32 bitsPerRgb, u32 channelBits);
// The 16-bit intensity the server shows for a channel value.
u32 XChannelIntensity(u32 value, u32 bitsPerRgb, u32 channelBits);

// The 3-3-2 reduction of a colour (0x00BBGGRR).
u8 ReduceColour332(u32 colour);
// Nearest entry of a colour table of n entries (16-bit red, green, blue)
// to a 3-3-2 value, by |dr| x 2 + |dg| x 4 + |db| against its components
// spread to 16 bits by repeating their bits; the earlier entry wins a tie.
u32 NearestPaletteEntry(const u16 (*entries)[3], u32 n, u8 value332);
// The same for a colour of 16-bit components.
u32 NearestPaletteColour(const u16 (*entries)[3], u32 n, u32 red16, u32 green16, u32 blue16);

// The pixel of a colour (0x00BBGGRR). On a palette screen the first use of
// a colour may allocate its cell (GUI thread).
unsigned long ColourToPixel(const sXPixelFormat& format, u32 colour);
// The pixel a picture pixel (0xAARRGGBB) becomes in an image; never
// allocates.
unsigned long PicturePixelToPixel(const sXPixelFormat& format, u32 pixel);

// A ZPixmap image of the pixels (rows top first) for the format; null for
// an unsupported format or when memory runs out. Free with XDestroyImage.
XImage* CreateXImageFromPixels(const sXPixelFormat& format, const u32* pixels, i32 w, i32 h);
// The pixels as an image without a copy when the format takes them as they
// are (8-bit red, green, blue at 16, 8, 0 in 32 bits; the alpha bytes are
// cleared in place), wrapped is then set and the caller must clear the
// image's data before XDestroyImage; else a converted copy as above.
XImage* WrapPixelsAsXImage(const sXPixelFormat& format, u32* pixels, i32 w, i32 h, bool& wrapped);
// The image's pixels into picture (resized to the image, alpha 255).
bool XImageToPixels(const sXPixelFormat& format, XImage* image, cPicture& picture);

#endif
