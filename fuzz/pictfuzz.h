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
#include "pictures/raw/rawfamily.h"
#include "pictures/scale.h"

const i64 kFuzzMaxPixels = (i64)1 << 20;

// The input of a picture round. The limit on declared sizes does not see
// the work behind them (a small declared picture over a large internal
// grid, a preview that falls back to a full load), so the stream also
// watches the camera RAW developments and demosaics of its thread: one of
// more than kFuzzMaxPixels samples closes the stream, and the work stops
// at its first progress poll, as it would for a user who closed the file.
// Each operation of the round starts with the stream open again (Reopen).
class cFuzzInput : public cBufWrapperIO, public cRawSensorObserver {
public:
    cFuzzInput(const unsigned char* data, size_t size) : cBufWrapperIO(data, (i64)size, false), closed(false)
    {
        old = SetRawSensorObserver(this);
    }
    ~cFuzzInput() override { SetRawSensorObserver(old); }
    void OnSensor(const sRawDevelopment& d) override
    {
        if (d.width * d.height > kFuzzMaxPixels)
            closed = true;
    }
    void OnDemosaic(const RawDemosaicParams& p) override
    {
        if (p.width * p.height > kFuzzMaxPixels)
            closed = true;
    }
    bool IsOpen() override { return !closed && cBufWrapperIO::IsOpen(); }
    // Rewinds and opens the stream for the next operation.
    void Reopen()
    {
        closed = false;
        Seek(0);
    }

private:
    bool closed;
    cRawSensorObserver* old;
};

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
    cFuzzInput in(data, size);
    T decoder;
    PictHeaderInfo info = {};
    const bool header = decoder.ReadHeader(&in, &info);
    const bool multi = decoder.IsMultiImage();
    u32 w = 0, h = 0;
    in.Reopen();
    const bool small = multi ? decoder.ReadHeaderPage(&in, 0, &w, &h) && FuzzSmall(w, h)
                             : !header || FuzzSmall(info.width, info.height);
    if (small) {
        in.Reopen();
        decoder.Load(&in);
    }
    if (multi) {
        in.Reopen();
        i32 pages = decoder.GetPageCount(&in);
        for (i32 i = 0; i < pages && i < 4; ++i) {
            in.Reopen();
            if (decoder.ReadHeaderPage(&in, i, &w, &h) && FuzzSmall(w, h)) {
                in.Reopen();
                decoder.LoadPage(&in, i);
            }
            cPictDummy thumb;
            in.Reopen();
            decoder.LoadThumbnail(&in, &thumb, 48, 48, i, true, 0);
        }
    }
    if (header && info.width > 0 && info.height > 0 && (largePreview || FuzzSmall(info.width, info.height))) {
        in.Reopen();
        cPictDummy thumb;
        PictLoadPreview(&decoder, &info, &in, &thumb, 48, 48, true, 0x00FFFFFF);
    }
}

#endif
