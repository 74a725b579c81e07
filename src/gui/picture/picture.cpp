/*
 * Holds a picture as 32-bit pixels, alpha in the top byte, and loads, crops, turns, recolours,
 * scales and blends it. Storage comes from Resize or is taken over by AdoptBuffer; both set
 * pixels, count, width and height together, and the operations that walk rows rely on these
 * agreeing. Results that need another shape are built in separate storage before they replace or
 * fill a picture. Channel, PixelCount and the free pixel functions do the shared arithmetic.
 */
#include "picture.h"

#include "base/byteorder.h"
#include "base/zdecompress.h"
#include "raster/image/resample.h"

#include <math.h>
#include <string.h>

namespace {

// w x h as a pixel count a picture may allocate, or 0.
i64 PixelCount(i64 w, i64 h)
{
    // The sides are tested before the product, because two negative sides would multiply to a
    // positive count.
    if (w < 1 || h < 1 || w > kPictureMaxPixels || h > kPictureMaxPixels)
        return 0;
    const i64 n = w * h;
    if (n > kPictureMaxPixels || !BufCountFits<u32>(n))
        return 0;
    return n;
}

u32* AllocPixels(i64 n)
{
    if (n < 1 || !BufCountFits<u32>(n))
        return 0;
    // The parentheses zero the pixels, so new storage starts fully transparent.
    return new (std::nothrow) u32[(size_t)n]();
}

inline u32 Channel(u32 p, int k)
{
    // k counts from the lowest byte: of 0x80402010, channel 0 is 0x10 and channel 3, the alpha, is
    // 0x80.
    return (p >> (8 * k)) & 0xFF;
}

// The weights with which the source pixels of one axis make up each target
// pixel of an area average: target i takes weights [first[i], first[i+1]).
struct sAxisSpans {
    // Holds one entry more than there are targets, so the last target has an end as well. Entry k
    // of index and entry k of weight belong together.
    _typebuf<i32> first;
    _typebuf<i32> index;
    _typebuf<double> weight;

    bool Build(i32 src, i32 dst)
    {
        // Source pixels per target pixel. From 5 to 2 it is 2.5: target 0 takes pixels 0 and 1
        // whole and half of 2, target 1 the other half of 2 and pixels 3 and 4.
        const double r = (double)src / (double)dst;
        // Each target touches at most ceil(r) + 2 source pixels.
        const i64 per = (i64)r + 3;
        if (!first.ResizeByteBuffer((i64)dst + 1) || !index.ResizeByteBuffer(per * dst) ||
            !weight.ResizeByteBuffer(per * dst))
            return false;
        i64 k = 0;
        for (i32 t = 0; t < dst; ++t) {
            first.data[t] = (i32)k;
            double pos = t * r;
            const double end = (t + 1) * r;
            i64 used = 0;
            // The tolerance drops slivers left by rounding, and the bound on used keeps the writes
            // inside the arrays.
            while (end - pos > 1e-7 && used < per) {
                i32 s = (i32)pos;
                // Rounding can carry the last target to the very end of the source.
                if (s >= src)
                    break;
                double next = s + 1.0;
                // Goes up to the next pixel border or the end of the target, whichever comes
                // first.
                double take = (next < end ? next : end) - pos;
                index.data[k] = s;
                weight.data[k] = take;
                ++k;
                ++used;
                pos += take;
            }
        }
        first.data[dst] = (i32)k;
        return true;
    }
};

} // namespace

cPicture::cPicture() : pixels(0), count(0), width(0), height(0) {}

cPicture::~cPicture()
{
    delete[] pixels;
    pixels = 0;
}

void cPicture::Free()
{
    delete[] pixels;
    pixels = 0;
    count = 0;
    width = 0;
    height = 0;
}

bool cPicture::Resize(i32 w, i32 h)
{
    if (w < 1 || h < 1)
        return false;
    const i64 n = PixelCount(w, h);
    // A size beyond the limit empties the picture, while a side below 1 was refused above with the
    // picture unchanged.
    if (!n) {
        Free();
        return false;
    }
    // Storage is kept when the pixel count is the same, even for another shape: going from 4 x 6
    // to 8 x 3 reuses the 24 pixels with their old contents.
    if (!pixels || n != count) {
        Free();
        pixels = AllocPixels(n);
        if (!pixels)
            return false;
        count = n;
    }
    width = (u32)w;
    height = (u32)h;
    return true;
}

bool cPicture::CreateFilled(u32 colour, i32 w, i32 h)
{
    if (!Resize(w, h))
        return false;
    for (i64 i = 0; i < count; ++i)
        pixels[i] = colour;
    return true;
}

bool cPicture::SetPixels(const u32* src, i32 w, i32 h, bool bottomUp)
{
    // Resize may free the current pixels, so src must not point into this picture when the pixel
    // count changes.
    if (!src || !Resize(w, h))
        return false;
    const size_t row = (size_t)w * sizeof(u32);
    for (i32 y = 0; y < h; ++y) {
        // With bottomUp and three rows, targets 0, 1, 2 take source rows 2, 1, 0.
        const i32 from = bottomUp ? h - 1 - y : y;
        memmove(pixels + (i64)y * w, src + (i64)from * w, row);
    }
    return true;
}

bool cPicture::AdoptBuffer(_typebuf<u32>& buf, u32 w, u32 h)
{
    // A size that does not describe the buffer would let every row walk
    // read past it.
    if (buf.count != (i64)w * (i64)h)
        return false;
    // The picture becomes the owner and releases the memory with delete[]; the buffer is emptied
    // below so that there are not two owners.
    delete[] pixels;
    pixels = buf.data;
    count = buf.count;
    width = w;
    height = h;
    buf.data = 0;
    buf.count = 0;
    return pixels != 0 && w != 0 && h != 0;
}

bool cPicture::DetachBuffer(_typebuf<u32>& out, u32* w, u32* h)
{
    if (!pixels)
        return false;
    // What out held before is released first. Afterwards the caller's buffer owns the pixels and
    // the picture is empty.
    out.BufFree();
    out.data = pixels;
    out.count = count;
    if (w)
        *w = width;
    if (h)
        *h = height;
    pixels = 0;
    count = 0;
    width = 0;
    height = 0;
    return true;
}

bool cPicture::DetachAsRGBA(_typebuf<u32>& out, u32* w, u32* h, bool opaque, bool keepRowOrder)
{
    if (!pixels || !width || !height)
        return false;
    // Saved first because DetachBuffer sets the picture's sizes to zero.
    const u32 pw = width, ph = height;
    if (!DetachBuffer(out, w, h))
        return false;
    const u32 alpha = opaque ? 0xFF000000u : 0;
    for (i64 i = 0; i < out.count; ++i) {
        const u32 p = out.data[i];
        // Swaps the lowest and third byte in place and drops the source alpha: 0x80112233 becomes
        // 0xFF332211 when opaque, otherwise 0x00332211.
        out.data[i] = alpha | (Channel(p, 0) << 16) | (p & 0xFF00u) | Channel(p, 2);
    }
    if (!keepRowOrder && out.count == (i64)pw * ph) {
        for (u32 y = 0; y < ph / 2; ++y) {
            u32* a = out.data + (i64)y * pw;
            u32* b = out.data + (i64)(ph - 1 - y) * pw;
            for (u32 x = 0; x < pw; ++x) {
                u32 t = a[x];
                a[x] = b[x];
                b[x] = t;
            }
        }
    }
    return true;
}

void cPicture::Swap(cPicture& other)
{
    u32* p = pixels;
    i64 c = count;
    u32 w = width, h = height;
    pixels = other.pixels;
    count = other.count;
    width = other.width;
    height = other.height;
    other.pixels = p;
    other.count = c;
    other.width = w;
    other.height = h;
}

bool cPicture::LoadPacked(const void* data, u32 size)
{
    // Two sides of 4 bytes and at least one byte of stream.
    if (!data || size < 9)
        return false;
    const u8* b = (const u8*)data;
    const u32 w = LoadLE32(b);
    const u32 h = LoadLE32(b + 4);
    if (w > kPackedPictureMaxSide || h > kPackedPictureMaxSide)
        return false;
    // Checked before anything is allocated: 65536 x 65536 pixels would not
    // even fit a 32-bit address space.
    const i64 n = PixelCount(w, h);
    if (!n)
        return false;
    // Unpacked into a buffer of its own, so a broken stream leaves the current picture as it was.
    _typebuf<u32> buf;
    if (!buf.ResizeByteBuffer(n))
        return false;
    // A stream that gives fewer pixels leaves the rest zero.
    if (ZInflateInto(b + 8, size - 8, (u8*)buf.data, n * 4) < 0)
        return false;
    // The stream holds its rows bottom-up; they are turned round here.
    return SetPixels(buf.data, (i32)w, (i32)h, true);
}

void cPicture::SetOpaque()
{
    for (i64 i = 0; pixels && i < count; ++i)
        pixels[i] |= 0xFF000000u;
}

bool cPicture::FlipVertical()
{
    if (!Consistent())
        return false;
    // Half the height is enough: of five rows, 0 and 4 and then 1 and 3 change places, and the
    // middle one stays.
    for (u32 y = 0; y < height / 2; ++y) {
        u32* a = pixels + (i64)y * width;
        u32* b = pixels + (i64)(height - 1 - y) * width;
        for (u32 x = 0; x < width; ++x) {
            u32 t = a[x];
            a[x] = b[x];
            b[x] = t;
        }
    }
    return true;
}

bool cPicture::Rotate(i32 degrees)
{
    if (degrees == 0)
        return true;
    if (!Consistent())
        return false;
    if (degrees == 180) {
        // A half turn is the pixel array in reverse order, so it needs no second buffer.
        for (i64 i = 0, j = count - 1; i < j; ++i, --j) {
            u32 t = pixels[i];
            pixels[i] = pixels[j];
            pixels[j] = t;
        }
        return true;
    }
    // Other angles, negative ones and 360 included, are refused without a change.
    if (degrees != 90 && degrees != 270)
        return false;
    _typebuf<u32> turned;
    const bool ok = degrees == 90 ? RotatePixelsLeft(pixels, (i32)width, (i32)height, turned)
                                  : RotatePixelsRight(pixels, (i32)width, (i32)height, turned);
    if (!ok)
        return false;
    // A quarter turn exchanges the sides; they must be read before Free clears them.
    const u32 w = height, h = width;
    Free();
    return AdoptBuffer(turned, w, h);
}

bool cPicture::CopyRect(cPicture& dst, i32 rect[4])
{
    if (!rect)
        return false;
    // 64-bit copies, so adding position and size cannot overflow.
    i64 x = rect[0], y = rect[1], w = rect[2], h = rect[3];
    if (w < 1 || h < 1 || x >= (i64)width || y >= (i64)height || (x < 0 && x + w < 0) || (y < 0 && y + h < 0))
        return false;
    if (!Consistent())
        return false;
    if (w > width)
        w = width;
    if (h > height)
        h = height;
    // Cuts off what lies left of the picture: x = -10 with w = 30 becomes x = 0 with w = 20. A
    // rectangle that ends exactly at the edge becomes 0 wide and is then refused by Resize.
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    if (x + w > width)
        w = width - x;
    if (y + h > height)
        h = height - y;
    // The clipped rectangle is handed back before the copy is tried, so the caller sees it even if
    // the copy fails.
    rect[0] = (i32)x;
    rect[1] = (i32)y;
    rect[2] = (i32)w;
    rect[3] = (i32)h;
    // Copying onto itself is refused because Resize could free the pixels about to be read.
    if (&dst == this || !dst.Resize((i32)w, (i32)h))
        return false;
    for (i64 r = 0; r < h; ++r)
        memcpy(dst.pixels + r * w, pixels + (y + r) * width + x, (size_t)w * sizeof(u32));
    return true;
}

void cPicture::GreyInto(u32* dst) const
{
    // dst must have room for count pixels; the same holds for DarkenInto.
    MakeGreyPixels(pixels, count, dst);
}

void cPicture::DarkenInto(u32* dst) const
{
    MakeDarkPixels(pixels, count, dst);
}

cPicture* cPicture::CreateGreyCopy() const
{
    if (!Consistent())
        return 0;
    // The caller owns the new picture and has to delete it. CreateDarkCopy works the same way.
    cPicture* p = new (std::nothrow) cPicture;
    if (!p || !p->Resize((i32)width, (i32)height)) {
        delete p;
        return 0;
    }
    GreyInto(p->pixels);
    return p;
}

cPicture* cPicture::CreateDarkCopy() const
{
    if (!Consistent())
        return 0;
    cPicture* p = new (std::nothrow) cPicture;
    if (!p || !p->Resize((i32)width, (i32)height)) {
        delete p;
        return 0;
    }
    DarkenInto(p->pixels);
    return p;
}

bool MakeGreyPixels(const u32* src, i64 n, u32* dst)
{
    if (!src || !dst || n <= 0)
        return false;
    // The three channel weights add up to 1. The factor 13/17 and the added 30 narrow the range to
    // about 30 to 225, which makes the result look faded. Pixel 0xFF0000FF gives 36, then 27, then
    // 57, and so 0xFF393939.
    const double kb = 1.0 / 7.0, kr = 2.0 / 7.0, kg = 4.0 / 7.0, kv = 13.0 / 17.0;
    for (i64 i = 0; i < n; ++i) {
        const u32 p = src[i];
        const i32 g = (i32)((Channel(p, 0) * kb + Channel(p, 2) * kr) + Channel(p, 1) * kg);
        i32 v = (i32)(g * kv) + 30;
        if (v > 255)
            v = 255;
        dst[i] = (p & 0xFF000000u) | (u32)v << 16 | (u32)v << 8 | (u32)v;
    }
    return true;
}

bool MakeDarkPixels(const u32* src, i64 n, u32* dst)
{
    if (!src || !dst || n <= 0)
        return false;
    for (i64 i = 0; i < n; ++i) {
        const u32 p = src[i];
        u32 out = p & 0xFF000000u;
        for (int k = 0; k < 3; ++k) {
            const double c = Channel(p, k) / 255.0;
            // The curve keeps 0 and 255 and lowers the values between: 128 becomes 106 and 51
            // becomes 37. Alpha is taken over unchanged.
            out |= (u32)(85.0 * (c * c + 2.0 * c)) << (8 * k);
        }
        dst[i] = out;
    }
    return true;
}

// The target is h wide and w high. For a 3 x 2 source its first pixel is the source's top right
// one, at (2, 0). The source must not be out's own storage.
bool RotatePixelsLeft(const u32* src, i32 w, i32 h, _typebuf<u32>& out)
{
    const i64 n = PixelCount(w, h);
    if (!src || !n || !out.ResizeByteBuffer(n))
        return false;
    // Target (x, y), h wide: source (w - 1 - y, x).
    for (i32 y = 0; y < w; ++y)
        for (i32 x = 0; x < h; ++x)
            out.data[(i64)y * h + x] = src[(i64)x * w + (w - 1 - y)];
    return true;
}

// The counterpart of RotatePixelsLeft: for a 3 x 2 source the first target pixel is the bottom
// left one, at (0, 1).
bool RotatePixelsRight(const u32* src, i32 w, i32 h, _typebuf<u32>& out)
{
    const i64 n = PixelCount(w, h);
    if (!src || !n || !out.ResizeByteBuffer(n))
        return false;
    // Target (x, y), h wide: source (y, h - 1 - x).
    for (i32 y = 0; y < w; ++y)
        for (i32 x = 0; x < h; ++x)
            out.data[(i64)y * h + x] = src[(i64)(h - 1 - x) * w + y];
    return true;
}

bool cPicture::ScaleInto(u32 w, u32 h, cPicture* dst)
{
    if (!dst || !Consistent())
        return false;
    // An unchanged size needs no resampling, and then the picture may even be its own target.
    if (w == width && h == height)
        return dst == this || dst->SetPixels(pixels, (i32)w, (i32)h, false);
    // For a new size the target must be another picture, since Resize would free the source. The
    // upper bounds keep the casts to i32 from turning negative.
    if (w > 0x7FFFFFFF || h > 0x7FFFFFFF || dst == this || !dst->Resize((i32)w, (i32)h))
        return false;
    if (!ResampleImage32(pixels, (i32)width, (i32)height, dst->pixels, (i32)w, (i32)h, false, false)) {
        dst->Free();
        return false;
    }
    return true;
}

bool cPicture::Scale(i32 mode, i32 w, i32 h, cPicture* dst)
{
    if (mode == kPictureScaleSeparable)
        return w >= 0 && h >= 0 && ScaleInto((u32)w, (u32)h, dst);
    if (mode != kPictureScaleAreaAverage || !dst || dst == this || !Consistent())
        return false;
    if (!dst->Resize(w, h))
        return false;
    // Copied exactly; averaging cuts off fractions and could lower a channel by one.
    if ((u32)w == width && (u32)h == height) {
        memcpy(dst->pixels, pixels, (size_t)count * sizeof(u32));
        return true;
    }
    sAxisSpans xs, ys;
    if (!xs.Build((i32)width, w) || !ys.Build((i32)height, h)) {
        dst->Free();
        return false;
    }
    // The weights of one target add up to the source area it covers, so the sums are divided by
    // that area. From 5 x 4 to 2 x 2 it is 2.5 * 2 = 5, and norm is 0.2.
    const double norm = 1.0 / (((double)width / w) * ((double)height / h));
    for (i32 y = 0; y < h; ++y) {
        for (i32 x = 0; x < w; ++x) {
            double sum[4] = {0, 0, 0, 0};
            for (i32 j = ys.first.data[y]; j < ys.first.data[y + 1]; ++j) {
                const u32* row = pixels + (i64)ys.index.data[j] * width;
                const double wy = ys.weight.data[j];
                for (i32 i = xs.first.data[x]; i < xs.first.data[x + 1]; ++i) {
                    const u32 p = row[xs.index.data[i]];
                    // A pixel counts by the share of its area inside the target, the product of
                    // its shares along both axes.
                    const double wgt = wy * xs.weight.data[i];
                    for (int c = 0; c < 4; ++c)
                        sum[c] += Channel(p, c) * wgt;
                }
            }
            u32 p = 0;
            for (int c = 0; c < 4; ++c) {
                double v = sum[c] * norm;
                // Rounding in the sums can pass 255 slightly, and without the cap the excess would
                // spill into the next channel.
                u32 q = v >= 255.0 ? 255u : (u32)v;
                p |= q << (8 * c);
            }
            dst->pixels[(i64)y * w + x] = p;
        }
    }
    return true;
}

bool cPicture::BlendOver(i32 x, i32 y, cPicture* dst)
{
    if (!dst)
        return false;
    if (!Consistent() || !dst->Consistent())
        return false;
    for (i64 r = 0; r < height; ++r) {
        // Computed in 64 bits, so a negative offset or one near the i32 limit does not wrap; parts
        // outside the target are skipped.
        const i64 dy = y + r;
        if (dy < 0 || dy >= dst->height)
            continue;
        for (i64 c = 0; c < width; ++c) {
            const i64 dx = x + c;
            if (dx < 0 || dx >= dst->width)
                continue;
            const u32 s = pixels[r * width + c];
            u32& d = dst->pixels[dy * dst->width + dx];
            const double a = (s >> 24) / 255.0;
            // The target keeps its own alpha; the source alpha just sets the mix. A source value
            // of 200 at alpha 128 over 0 gives 100.
            u32 out = d & 0xFF000000u;
            for (int k = 0; k < 3; ++k)
                out |= (u32)(Channel(d, k) * (1.0 - a) + Channel(s, k) * a) << (8 * k);
            d = out;
        }
    }
    return true;
}

bool cPicture::BlendFrom(const cPicture* src, i32 x, i32 y, i32 w, i32 h, bool copySourceAlpha)
{
    if (!src || !width || !height || !src->width || !src->height)
        return false;
    if (!Consistent() || !src->Consistent())
        return false;
    // A start outside this picture counts as success with nothing drawn; a negative start is not
    // clipped to the visible part.
    if (x < 0 || y < 0 || (u32)x >= width || (u32)y >= height)
        return true;
    // A width or height of 0 or less stands for the full extent of the source.
    i64 cw = w > 0 ? w : src->width;
    i64 ch = h > 0 ? h : src->height;
    // The area never reads past the source either.
    if (cw > src->width)
        cw = src->width;
    if (ch > src->height)
        ch = src->height;
    if (x + cw > width)
        cw = width - x;
    if (y + ch > height)
        ch = height - y;
    for (i64 r = 0; r < ch; ++r) {
        const u32* s = src->pixels + r * src->width;
        u32* d = pixels + (y + r) * width + x;
        for (i64 c = 0; c < cw; ++c) {
            const u32 sp = s[c];
            const u32 alpha = sp >> 24;
            if (alpha == 0)
                continue;
            // Copied directly, because the factor below is alpha / 256 and would let a little of
            // the target through even at 255.
            if (alpha == 255) {
                d[c] = sp;
                continue;
            }
            // Alpha 128 gives exactly 0.5, so 200 over 100 becomes 150.
            const double a = alpha * 0.00390625;
            const u32 dp = d[c];
            u32 out = 0;
            for (int k = 0; k < 3; ++k)
                out |= (u32)(Channel(sp, k) * a + Channel(dp, k) * (1.0 - a)) << (8 * k);
            // Without copySourceAlpha the two alphas are mixed with the same factor as the
            // colours.
            const u32 outAlpha = copySourceAlpha ? alpha : (u32)(alpha * a + (dp >> 24) * (1.0 - a));
            d[c] = out | outAlpha << 24;
        }
    }
    return true;
}
