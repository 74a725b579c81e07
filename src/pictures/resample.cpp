// cPictBase::ResampleTo: the picture brought to an exact size by the
// raster library's resampler, rows first, then columns.
#include "pictbase.h"

#include "raster/image/resample.h"

namespace {

// Whether a w x h block may be allocated as a picture buffer.
bool BlockFits(i64 w, i64 h)
{
    // Both sides are checked before the product is formed, so w * h is worked out only from
    // bounded numbers.
    return w > 0 && h > 0 && w <= kPictMaxSide && h <= kPictMaxSide && w * h <= kPictMaxPixels;
}

// Two overloads under one name let the template below pick the raster routine by pixel type; both
// leave mirroring off.
bool ResampleImage(const u32* src, i32 w, i32 h, u32* dst, i32 W, i32 H)
{
    return ResampleImage32(src, w, h, dst, W, H, false, false);
}

bool ResampleImage(const u64* src, i32 w, i32 h, u64* dst, i32 W, i32 H)
{
    return ResampleImage64(src, w, h, dst, W, H, false, false);
}

template <class T>
bool ResampleBlock(const T* src, i64 w, i64 h, i64 W, i64 H, _typebuf<T>& out)
{
    // Only the target size is checked here; ResampleTo has already checked the source.
    if (!BlockFits(W, H) || !out.ResizeByteBuffer(W * H))
        return false;
    if (!ResampleImage(src, (i32)w, (i32)h, out.data, (i32)W, (i32)H)) {
        // A failed run may leave part of a picture in the block, so it is dropped.
        out.BufFree();
        return false;
    }
    return true;
}

} // namespace

// The result is built in a local block first, so a failure leaves dst as it was.
bool cPictBase::ResampleTo(u32 newWidth, u32 newHeight, cPictBase* dst)
{
    if (!dst || dst == this || newWidth == 0 || newHeight == 0 || !BlockFits(width, height))
        return false;
    const i64 W = newWidth, H = newHeight;
    if (is16) {
        if (!pix64.data || pix64.count != width * height)
            return false;
        _typebuf<u64> out;
        if (!ResampleBlock(pix64.data, width, height, W, H, out))
            return false;
        // dst keeps one pixel buffer, the one matching is16.
        dst->pix32.BufFree();
        dst->pix64.Swap(out);
    } else {
        if (!pix32.data || pix32.count != width * height)
            return false;
        _typebuf<u32> out;
        if (!ResampleBlock(pix32.data, width, height, W, H, out))
            return false;
        dst->pix64.BufFree();
        dst->pix32.Swap(out);
    }
    dst->width = W;
    dst->height = H;
    dst->is16 = is16;
    // With 32-bit pixels dst keeps its own scale and offset.
    if (is16) {
        dst->scale = scale;
        dst->offset = offset;
    }
    return true;
}
