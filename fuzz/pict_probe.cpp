// Any bytes through the picture probe chain: header, full load and a
// thumbnail through the decode-time sink.
#include "base/bufwrapperio.h"
#include "pictures/probe.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    cBufWrapperIO in(data, (i64)size, false);
    PictHeaderInfo info = {};
    if (cPictBase* p = OpenPictByProbing(&in, &info))
        delete p;
    in.Seek(0);
    if (cPictBase* p = OpenPictByProbing(&in, 0))
        delete p;
    in.Seek(0);
    cPictDummy thumb;
    PictLoadThumbnail(&in, &thumb, 48, 48, true);
    return 0;
}
