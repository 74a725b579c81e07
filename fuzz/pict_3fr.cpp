// Any bytes as a Hasselblad 3FR file: header, load with its development,
// pages, thumbnails and the embedded preview; then the same bytes through
// the probe chain, whose 3FR entry comes before DNG and plain TIFF.
#include "pictfuzz.h"
#include "pictures/raw/3fr.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    FuzzPicture<cPict3FR>(data, size);
    cFuzzInput in(data, size);
    PictHeaderInfo info = {};
    if (cPictBase* p = OpenPictByProbing(&in, &info))
        delete p;
    return 0;
}
