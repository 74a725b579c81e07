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
const i64 kFuzzMaxJpegPixels = (i64)1 << 18;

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

// Whether w x h is at most limit, without forming a product that
// overflows (headers may report sides up to 2^32 - 1).
inline bool FuzzSmall(i64 w, i64 h, i64 limit = kFuzzMaxPixels)
{
    return w <= 0 || h <= 0 || (w <= limit && h <= limit / w);
}

// A decoder without a decode-time sink (JPEG 2000) makes its preview from
// the whole decoded picture: largePreview false keeps its previews and page
// thumbnails to pictures of at most limit pixels, as its full loads are.
// Decoders whose every pixel costs much (JPEG and the formats that carry
// it) take a lower limit, so that a round stays within milliseconds.
template <class T>
void FuzzPicture(const unsigned char* data, size_t size, bool largePreview = true, i64 limit = kFuzzMaxPixels)
{
    cFuzzInput in(data, size);
    T decoder;
    PictHeaderInfo info = {};
    const bool header = decoder.ReadHeader(&in, &info);
    const bool multi = decoder.IsMultiImage();
    u32 w = 0, h = 0;
    in.Reopen();
    const bool small = multi ? decoder.ReadHeaderPage(&in, 0, &w, &h) && FuzzSmall(w, h, limit)
                             : !header || FuzzSmall(info.width, info.height, limit);
    if (small) {
        in.Reopen();
        decoder.Load(&in);
    }
    if (multi) {
        in.Reopen();
        i32 pages = decoder.GetPageCount(&in);
        for (i32 i = 0; i < pages && i < 4; ++i) {
            in.Reopen();
            const bool pageSmall = decoder.ReadHeaderPage(&in, i, &w, &h) && FuzzSmall(w, h, limit);
            if (pageSmall) {
                in.Reopen();
                decoder.LoadPage(&in, i);
            }
            if (!pageSmall && !largePreview)
                continue;
            cPictDummy thumb;
            in.Reopen();
            decoder.LoadThumbnail(&in, &thumb, 48, 48, i, true, 0);
        }
    }
    if (header && info.width > 0 && info.height > 0 && (largePreview || FuzzSmall(info.width, info.height, limit))) {
        in.Reopen();
        cPictDummy thumb;
        PictLoadPreview(&decoder, &info, &in, &thumb, 48, 48, true, 0x00FFFFFF);
    }
}

#endif
