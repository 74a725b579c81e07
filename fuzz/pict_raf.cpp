// Any bytes as a Fuji RAW file: header, full load with development (every
// sample road, the turned layout, compressed data) and the JPEG preview.
#include "pictfuzz.h"
#include "pictures/raw/raf.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    FuzzPicture<cPictRAF>(data, size);
    cFuzzInput in(data, size);
    cPictRAF decoder;
    cPictDummy preview;
    i64 side = 16;
    decoder.LoadEmbeddedPreview(&in, &preview, &side, &side);
    return 0;
}
