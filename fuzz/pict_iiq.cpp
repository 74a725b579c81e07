// Any bytes as a Phase One raw file, plain or ZIP-wrapped: header, full
// load with development, the TIFF preview, and a thumbnail.
#include "pictfuzz.h"
#include "pictures/raw/iiq.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    FuzzPicture<cPictIIQ>(data, size);
    cFuzzInput in(data, size);
    cPictIIQ decoder;
    cPictDummy preview;
    i64 side = 16;
    decoder.LoadEmbeddedPreview(&in, &preview, &side, &side);
    return 0;
}
