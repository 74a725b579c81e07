// Any bytes as a Nikon raw file: header, full load with development, the
// thumbnail through the sink and the embedded preview at two requested
// sizes (the probe chain as a whole is pict_probe's).
#include "pictfuzz.h"
#include "pictures/raw/nef.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    FuzzPicture<cPictNEF>(data, size);
    cFuzzInput in(data, size);
    cPictNEF decoder;
    cPictDummy small, large;
    i64 side = 8;
    decoder.LoadEmbeddedPreview(&in, &small, &side, nullptr);
    in.Seek(0);
    decoder.LoadEmbeddedPreview(&in, &large, nullptr, nullptr);
    return 0;
}
