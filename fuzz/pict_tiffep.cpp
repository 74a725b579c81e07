// Any bytes as a TIFF/EP colour-filter file: header, load with its
// development, pages, thumbnails and the first-IFD preview; then the same
// bytes through the probe chain, whose TIFF/EP entry comes before plain
// TIFF.
#include "pictfuzz.h"
#include "pictures/raw/tiffep.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    FuzzPicture<cPictTIFF_EP>(data, size);
    cFuzzInput in(data, size);
    PictHeaderInfo info = {};
    if (cPictBase* p = OpenPictByProbing(&in, &info))
        delete p;
    return 0;
}
