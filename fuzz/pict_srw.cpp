// Any bytes as a Samsung RAW file: header, full load with development,
// the embedded preview, and a thumbnail.
#include "pictfuzz.h"
#include "pictures/raw/srw.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    FuzzPicture<cPictSRW>(data, size);
    cFuzzInput in(data, size);
    cPictSRW decoder;
    cPictDummy preview;
    i64 side = 64;
    decoder.LoadEmbeddedPreview(&in, &preview, &side, &side);
    return 0;
}
