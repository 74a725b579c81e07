#include "fittedpreview.h"

#include "base/fileiosubrange.h"
#include "pictures/jpeg/pictjpeg.h"
#include "pictures/scale.h"
#include "raster/rastermath.h"

namespace {

// A failed decode: the JPEG decoder's reason becomes the thread's.
bool Failed(const cPictJPEG& jpeg)
{
    const sRefusal& r = jpeg.GetRefusal();
    return RefuseInThread(r.code ? r.code : kRawPreviewNotJpeg, r.code ? r.Text() : "the preview does not decode");
}

} // namespace

bool LoadFittedJpegPreview(cFileIOTarget* stream, i64 offset, i64 length, const i64* size, cPictBase* target,
                           const i64* maxWidth, const i64* maxHeight)
{
    ThreadRefusal().Clear();
    if (!stream || !target)
        return false;
    // The window must lie inside the file: a window cut short at its end
    // would hand the decoder a different JPEG than the container claims.
    const i64 total = stream->GetSize();
    if (offset < 0 || length <= 0 || total < 0 || offset > total || length > total - offset)
        return RefuseInThread(kRawPreviewOutside, "the preview lies outside the file");
    cFileIOSubRange window(stream, offset, length);
    // The JPEG's frame is read even where the container records the size:
    // the picture made of the preview is bounded by what its data can
    // decode before anything is allocated for it.
    PictHeaderInfo frame = {};
    if (!cPictJPEG::Probe(&window, &frame))
        return RefuseInThread(kRawPreviewNotJpeg, "the preview is not a JPEG picture");
    window.Seek(0);
    const i64 w = size ? size[0] : (i64)frame.width, h = size ? size[1] : (i64)frame.height;
    if (w <= 0 || h <= 0)
        return RefuseInThread(kRawPreviewNoSize, "the preview has no size");
    // Every 8 x 8 block of the frame takes a bit of the preview's data.
    const double framePixels = (double)frame.width * (double)frame.height;
    if (framePixels / 64 / 8 > (double)length)
        return RefuseInThread(kRawPreviewBeyondData, "the preview's data is too short for its picture");
    const i64 wmax = maxWidth ? *maxWidth : w, hmax = maxHeight ? *maxHeight : h;
    cPictJPEG jpeg;
    if (w <= wmax && h <= hmax) {
        if (!jpeg.Load(&window))
            return Failed(jpeg);
        target->MovePixelsFrom(&jpeg);
        return true;
    }
    double s = F64((double)wmax / (double)w);
    const double sy = F64((double)hmax / (double)h);
    s = sy < s ? sy : s;
    s = s > 1.0 ? 1.0 : s;
    if (!(s > 0.0))
        return RefuseInThread(kRawPreviewNoSize, "the preview scales to nothing");
    // A thin preview keeps a line of pixels.
    double fw = F64(F64(s * (double)w) + 0.5), fh = F64(F64(s * (double)h) + 0.5);
    fw = fw < 1.0 ? 1.0 : fw;
    fh = fh < 1.0 ? 1.0 : fh;
    if (fw * fh > (double)kPictMaxPixels)
        return RefuseInThread(kRawPreviewNoMemory, "the scaled preview would be too large");
    // A fitted preview is the JPEG scaled down: a recorded size that makes
    // it larger than the JPEG's own picture describes another picture.
    if (fw * fh > framePixels)
        return RefuseInThread(kRawPreviewBeyondData, "the preview's recorded size is larger than its JPEG picture");
    cPictDummy dummy;
    if (!dummy.AllocPixels32Filled((i32)fw, (i32)fh, 0))
        return RefuseInThread(kRawPreviewNoMemory, "out of memory for the preview");
    PictScaleTarget t(&dummy);
    t.background = 0;
    t.zoom = 1.0;
    t.mode = kPictScaleFit;
    jpeg.SetScaleTarget(&t);
    if (!jpeg.Load(&window))
        return Failed(jpeg);
    target->MovePixelsFrom(&dummy);
    return true;
}
