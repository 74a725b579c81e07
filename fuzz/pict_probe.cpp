// Any bytes through the picture probe chain: header, full load and a
// thumbnail through the decode-time sink. Pictures above kFuzzMaxPixels
// are probed but not decoded: a few bytes of run-length data may claim
// hundreds of millions of pixels within the decoders' cap, and walking
// them leaves no time to fuzz.
#include "pictfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    cFuzzInput in(data, size);
    PictHeaderInfo info = {};
    cPictBase* p = OpenPictByProbing(&in, &info);
    if (!p)
        return 0;
    delete p;
    if (!FuzzSmall(info.width, info.height))
        return 0;
    in.Seek(0);
    if ((p = OpenPictByProbing(&in, 0)))
        delete p;
    in.Seek(0);
    cPictDummy thumb;
    PictLoadThumbnail(&in, &thumb, 48, 48, true);
    return 0;
}
