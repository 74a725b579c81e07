// Any bytes as a Leaf MOS file, plain or ZIP-wrapped: header, load with
// its development, a thumbnail, the JPEG preview record; then the same
// bytes through the probe chain, whose MOS entry comes before DNG and
// plain TIFF.
#include "pictfuzz.h"
#include "pictures/raw/mos.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    FuzzPicture<cPictMOS>(data, size);
    cFuzzInput in(data, size);
    cPictMOS decoder;
    cPictDummy preview;
    i64 side = 16;
    decoder.LoadEmbeddedPreview(&in, &preview, &side, nullptr);
    PictHeaderInfo info = {};
    in.Seek(0);
    if (cPictBase* p = OpenPictByProbing(&in, &info))
        delete p;
    return 0;
}
