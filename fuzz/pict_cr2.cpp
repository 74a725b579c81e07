// Any bytes as a Canon CR2 file: header, full load with development, the
// embedded preview, and a thumbnail.
#include "pictfuzz.h"
#include "pictures/raw/cr2.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    FuzzPicture<cPictCR2>(data, size);
    cFuzzInput in(data, size);
    cPictCR2 decoder;
    cPictDummy preview;
    i64 side = 64;
    decoder.LoadEmbeddedPreview(&in, &preview, &side, &side);
    return 0;
}
