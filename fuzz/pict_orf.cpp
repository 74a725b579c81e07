// Any bytes as an Olympus RAW file: header, full load with development,
// the embedded preview, and a thumbnail.
#include "pictfuzz.h"
#include "pictures/raw/orf.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    FuzzPicture<cPictORF>(data, size);
    cFuzzInput in(data, size);
    cPictORF decoder;
    cPictDummy preview;
    i64 side = 64;
    decoder.LoadEmbeddedPreview(&in, &preview, &side, &side);
    return 0;
}
