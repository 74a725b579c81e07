// The picture decoder targets share one round: ReadHeader, Load into the
// decoder's own buffer, a 48 x 48 thumbnail through the decode-time sink,
// and for decoders of several pages their count, sizes and each of the
// first pages. Full decodes of pictures above kFuzzMaxPixels are left to
// the thumbnail: a GIF frame may claim 2^28 pixels from a few bytes and
// keeps its size when the data ends (the decoders' pixel cap holds), and a
// gigabyte filled per input would leave no time to fuzz.
#ifndef KV_FUZZ_PICTFUZZ_H
#define KV_FUZZ_PICTFUZZ_H

#include "base/bufwrapperio.h"
#include "pictures/probe.h"
#include "pictures/scale.h"

const i64 kFuzzMaxPixels = (i64)1 << 22;

// Whether w x h is at most kFuzzMaxPixels, without forming a product that
// overflows (headers may report sides up to 2^32 - 1).
inline bool FuzzSmall(i64 w, i64 h)
{
    return w <= 0 || h <= 0 || (w <= kFuzzMaxPixels && h <= kFuzzMaxPixels / w);
}

// A decoder without a decode-time sink (JPEG 2000) makes its preview from
// the whole decoded picture: largePreview false keeps its previews to
// pictures of at most kFuzzMaxPixels, as its full loads are.
template <class T>
void FuzzPicture(const unsigned char* data, size_t size, bool largePreview = true)
{
    cBufWrapperIO in(data, (i64)size, false);
    T decoder;
    PictHeaderInfo info = {};
    const bool header = decoder.ReadHeader(&in, &info);
    const bool multi = decoder.IsMultiImage();
    u32 w = 0, h = 0;
    in.Seek(0);
    const bool small = multi ? decoder.ReadHeaderPage(&in, 0, &w, &h) && FuzzSmall(w, h)
                             : !header || FuzzSmall(info.width, info.height);
    if (small) {
        in.Seek(0);
        decoder.Load(&in);
    }
    if (multi) {
        in.Seek(0);
        i32 pages = decoder.GetPageCount(&in);
        for (i32 i = 0; i < pages && i < 4; ++i) {
            in.Seek(0);
            if (decoder.ReadHeaderPage(&in, i, &w, &h) && FuzzSmall(w, h)) {
                in.Seek(0);
                decoder.LoadPage(&in, i);
            }
            cPictDummy thumb;
            in.Seek(0);
            decoder.LoadThumbnail(&in, &thumb, 48, 48, i, true, 0);
        }
    }
    if (header && info.width > 0 && info.height > 0 && (largePreview || FuzzSmall(info.width, info.height))) {
        in.Seek(0);
        cPictDummy thumb;
        PictLoadPreview(&decoder, &info, &in, &thumb, 48, 48, true, 0x00FFFFFF);
    }
}

#endif
