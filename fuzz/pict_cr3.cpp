// Any bytes as a Canon CR3 file: header, the full-size JPEG, the fitted
// preview, and a thumbnail.
#include "pictfuzz.h"
#include "pictures/raw/cr3.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    FuzzPicture<cPictCR3>(data, size);
    cFuzzInput in(data, size);
    cPictCR3 decoder;
    cPictDummy preview;
    i64 side = 64;
    decoder.LoadEmbeddedPreview(&in, &preview, &side, &side);
    return 0;
}
