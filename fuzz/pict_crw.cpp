// Any bytes as a Canon CRW file: header, full load with development, the
// embedded preview, and a thumbnail.
#include "pictfuzz.h"
#include "pictures/raw/crw.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    FuzzPicture<cPictCRW>(data, size);
    cFuzzInput in(data, size);
    cPictCRW decoder;
    cPictDummy preview;
    i64 side = 64;
    decoder.LoadEmbeddedPreview(&in, &preview, &side, &side);
    return 0;
}
