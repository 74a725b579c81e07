// Any bytes as a digital negative: header, load with its development,
// pages, thumbnails and the embedded preview; then the same bytes through
// the probe chain, whose DNG entry comes before plain TIFF.
#include "pictfuzz.h"
#include "pictures/raw/pictdng.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    FuzzPicture<cPictDNG>(data, size);
    cFuzzInput in(data, size);
    PictHeaderInfo info = {};
    if (cPictBase* p = OpenPictByProbing(&in, &info))
        delete p;
    return 0;
}
