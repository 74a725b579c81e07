// Any bytes as an icon family: header, full load, pages where the
// format has them, and a thumbnail through the decode-time sink.
#include "pictfuzz.h"
#include "pictures/icns.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    FuzzPicture<cPictICNS>(data, size);
    return 0;
}
