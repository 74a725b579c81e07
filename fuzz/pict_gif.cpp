// Any bytes as a GIF picture: header, full load, pages where the
// format has them, and a thumbnail through the decode-time sink.
#include "pictfuzz.h"
#include "pictures/gif.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    FuzzPicture<cPictGIF>(data, size);
    return 0;
}
