// Any bytes as a JPEG file: the probe chain's JPEG entry (header), then
// the shared picture round (full load and preview through the decode-time
// sink for pictures of at most kFuzzMaxJpegPixels: a 64 KiB file holds a
// frame of millions of pixels, seconds of decoding under the sanitizers).
#include "pictfuzz.h"

#include "pictures/jpeg/pictjpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    cFuzzInput in(data, size);
    i32 count = 0;
    const sPictProbeEntry* table = PictProbeTable(&count);
    for (i32 i = 0; i < count; ++i)
        if (table[i].formatId == kPictFormatJPEG) {
            PictHeaderInfo info = {};
            if (cPictBase* p = PictRunProbeEntry(table[i], &in, &info))
                delete p;
        }
    FuzzPicture<cPictJPEG>(data, size, false, kFuzzMaxJpegPixels);
    return 0;
}
