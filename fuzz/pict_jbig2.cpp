// Any bytes as a JBIG2 file: the walk, every page's size, and for pages of
// at most 2^18 pixels a full load and a thumbnail through the sink, by the
// byte-wise and by the per-pixel paths. A few bytes can claim a page of
// 2^28 pixels whose regions decode from the 0x00 padding four times over,
// a second or more of work a time even without the sanitizers: larger
// pages are left to the walk.
#include "pictfuzz.h"
#include "pictures/jbig2/jbig2.h"

const i64 kFuzzMaxJbig2Pixels = (i64)1 << 18;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    cFuzzInput in(data, size);
    cPictJBIG2 decoder;
    PictHeaderInfo info = {};
    if (!decoder.ReadHeader(&in, &info))
        return 0;
    const i32 pages = decoder.GetPageCount(&in);
    for (i32 i = 0; i < pages && i < 4; ++i) {
        u32 w = 0, h = 0;
        if (!decoder.ReadHeaderPage(&in, i, &w, &h) || (u64)w * h > (u64)kFuzzMaxJbig2Pixels)
            continue;
        decoder.SetPixelPathsOnly(i & 1);
        decoder.LoadPage(&in, i);
        cPictDummy thumb;
        decoder.LoadThumbnail(&in, &thumb, 48, 48, i, true, 0);
    }
    return 0;
}
