// Any bytes as a JPEG file through the probe chain's JPEG entry: the
// header, a full load, and a load through a small decode-time target.
#include "base/bufwrapperio.h"
#include "pictures/jpeg/pictjpeg.h"
#include "pictures/probe.h"
#include "pictures/scale.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    cBufWrapperIO in(data, (i64)size, false);
    i32 count = 0;
    const sPictProbeEntry* table = PictProbeTable(&count);
    for (i32 i = 0; i < count; ++i) {
        if (table[i].formatId != kPictFormatJPEG)
            continue;
        PictHeaderInfo info = {};
        if (cPictBase* p = PictRunProbeEntry(table[i], &in, &info))
            delete p;
        if (cPictBase* p = PictRunProbeEntry(table[i], &in, 0))
            delete p;
    }
    cPictJPEG jpeg;
    cPictDummy dst;
    if (dst.AllocPixels32Filled(9, 7, 0)) {
        PictScaleTarget target(&dst);
        if (jpeg.SetScaleTarget(&target)) {
            in.Seek(0);
            jpeg.Load(&in);
        }
    }
    return 0;
}
