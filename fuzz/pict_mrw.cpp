// Any bytes as a Minolta RAW file: header, full load with development,
// the embedded preview, and a thumbnail.
#include "pictfuzz.h"
#include "pictures/raw/mrw.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    FuzzPicture<cPictMRW>(data, size);
    cFuzzInput in(data, size);
    cPictMRW decoder;
    cPictDummy preview;
    i64 side = 64;
    decoder.LoadEmbeddedPreview(&in, &preview, &side, &side);
    return 0;
}
