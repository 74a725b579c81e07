// cPicture: the toolkit's in-memory image, width x height pixels of
// 0xAARRGGBB (bytes blue, green, red, alpha in memory), the rows one after
// the other with nothing between them. Row 0 is the row the canvases put at
// the top of the screen. The picture blocks the program stores (packed
// pictures, theme images, the pixels of picture slots) and the pictures
// the decoders make keep their rows bottom row first; they enter with
// SetPixels(..., bottomUp = true) or are flipped before they are adopted,
// so that every picture shows the right way up.
#ifndef KV_GUI_PICTURE_PICTURE_H
#define KV_GUI_PICTURE_PICTURE_H

#include "base/buffers"

// Largest side of a packed picture.
enum : u32 { kPackedPictureMaxSide = 65536 };

// Largest number of pixels a picture allocates (the decoders' limit).
enum : i64 { kPictureMaxPixels = (i64)1 << 28 };

// A toolkit colour (0x00BBGGRR) as an opaque picture pixel (0xAARRGGBB).
inline u32 GuiColourToPixel(u32 colour)
{
    return 0xFF000000u | (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
}

// Scaling modes of cPicture::Scale.
enum {
    kPictureScaleSeparable = 0,
    kPictureScaleAreaAverage = 1,
};

class cPicture {
public:
    u32* pixels;
    i64 count;
    u32 width;
    u32 height;

    cPicture();
    // Separable resampling into dst by the raster library's resampler
    // (linear between pixel centres when enlarging, area averages when
    // reducing; see Scale).
    virtual bool ScaleInto(u32 w, u32 h, cPicture* dst);
    virtual ~cPicture();

    cPicture(const cPicture&) = delete;
    cPicture& operator=(const cPicture&) = delete;

    // Sizes the picture; a new pixel count clears every pixel to 0, the
    // same count keeps the pixels. False (and an empty picture) when a
    // side is below 1 or the pixels cannot be had.
    bool Resize(i32 w, i32 h);
    bool CreateFilled(u32 colour, i32 w, i32 h);
    // Copies w x h pixels; with bottomUp the source's last row becomes row 0.
    bool SetPixels(const u32* src, i32 w, i32 h, bool bottomUp);
    // Takes the caller's buffer (left empty) as the pixels. The buffer must
    // hold exactly w x h pixels; otherwise nothing changes and the answer
    // is false.
    bool AdoptBuffer(_typebuf<u32>& buf, u32 w, u32 h);
    bool DetachBuffer(_typebuf<u32>& out, u32* w, u32* h);
    // Detaches the pixels rewritten as bytes red, green, blue, alpha (alpha
    // 0xFF when opaque, else 0); the rows are reversed unless keepRowOrder.
    bool DetachAsRGBA(_typebuf<u32>& out, u32* w, u32* h, bool opaque, bool keepRowOrder);
    void Free();
    void Swap(cPicture& other);
    u32* GetPixels() const { return pixels; }
    u32 GetWidth() const { return width; }
    u32 GetHeight() const { return height; }
    // A packed picture: u32 width, u32 height (little-endian, each at most
    // kPackedPictureMaxSide), then a zlib stream of the pixels bottom row
    // first. Pixels the stream does not supply are 0.
    bool LoadPacked(const void* data, u32 size);

    void SetOpaque();
    bool FlipVertical();
    // 90: a quarter turn counter-clockwise; 180; 270: clockwise.
    bool Rotate(i32 degrees);
    // Copies rect {x, y, w, h} (clipped in place to this picture) into dst.
    bool CopyRect(cPicture& dst, i32 rect[4]);
    void GreyInto(u32* dst) const;
    void DarkenInto(u32* dst) const;
    // New pictures owned by the caller; null when this one is empty.
    cPicture* CreateGreyCopy() const;
    cPicture* CreateDarkCopy() const;

    // kPictureScaleSeparable calls ScaleInto; kPictureScaleAreaAverage
    // averages every source pixel by its overlap with the target pixel.
    bool Scale(i32 mode, i32 w, i32 h, cPicture* dst);
    // Blends this picture over dst with its top-left corner at (x, y); the
    // parts that fall outside dst are left out. dst keeps its alpha.
    bool BlendOver(i32 x, i32 y, cPicture* dst);
    // Blends src into this picture at (x, y); w and h of 0 take src's size.
    bool BlendFrom(const cPicture* src, i32 x, i32 y, i32 w, i32 h, bool copySourceAlpha);

private:
    // Pixels present and exactly width x height of them.
    bool Consistent() const { return pixels && count > 0 && count == (i64)width * (i64)height; }
};

bool MakeGreyPixels(const u32* src, i64 n, u32* dst);
bool MakeDarkPixels(const u32* src, i64 n, u32* dst);
// New h-wide, w-tall blocks turned a quarter turn counter-clockwise (left)
// or clockwise (right).
bool RotatePixelsLeft(const u32* src, i32 w, i32 h, _typebuf<u32>& out);
bool RotatePixelsRight(const u32* src, i32 w, i32 h, _typebuf<u32>& out);

#endif
