// Any bytes as a TGA picture: header, full load, pages where the
// format has them, and a thumbnail through the decode-time sink.
#include "pictfuzz.h"
#include "pictures/tga.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    FuzzPicture<cPictTGA>(data, size);
    return 0;
}
