// Any bytes as a TIFF file: header, full load, the first pages with their
// headers and thumbnails, the embedded preview and a thumbnail through the
// decode-time sink; then the same bytes through the probe chain, whose TIFF
// entry comes after the camera formats.
#include "pictfuzz.h"
#include "pictures/tiff/picttiff.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    FuzzPicture<cPictTIFF>(data, size);
    cFuzzInput in(data, size);
    PictHeaderInfo info = {};
    if (cPictBase* p = OpenPictByProbing(&in, &info))
        delete p;
    return 0;
}
