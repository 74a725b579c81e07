// Any bytes as a Nikon raw file: header, full load with development, the
// thumbnail through the sink, the embedded preview at two requested sizes,
// and the probe chain, which reaches the Nikon decoder for a Nikon make.
#include "pictfuzz.h"
#include "pictures/raw/nef.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    FuzzPicture<cPictNEF>(data, size);
    cBufWrapperIO in(data, (i64)size, false);
    cPictNEF decoder;
    cPictDummy small, large;
    i64 side = 8;
    decoder.LoadEmbeddedPreview(&in, &small, &side, nullptr);
    in.Seek(0);
    decoder.LoadEmbeddedPreview(&in, &large, nullptr, nullptr);
    in.Seek(0);
    PictHeaderInfo info = {};
    delete OpenPictByProbing(&in, &info);
    return 0;
}
