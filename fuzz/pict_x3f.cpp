// Any bytes as an X3F file: header, full load (formats 5 and 30 with
// development, other formats through the largest JPEG preview), the
// preview choice with both maxima and with a width alone, and a thumbnail.
// Format-30 planes that end early decode as zeros and the load succeeds,
// so a few hundred bytes may claim a picture up to the pixel cap: like
// full loads, previews are made only of pictures of at most
// kFuzzMaxPixels (the thumbnail comes from the whole developed picture).
#include "pictfuzz.h"
#include "pictures/raw/x3f.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    FuzzPicture<cPictX3F>(data, size, false);
    cFuzzInput in(data, size);
    cPictX3F decoder;
    cPictDummy preview;
    i64 side = 16;
    decoder.LoadEmbeddedPreview(&in, &preview, &side, &side);
    decoder.LoadEmbeddedPreview(&in, &preview, &side, nullptr);
    return 0;
}
