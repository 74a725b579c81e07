// Any bytes as a PCX picture: header, full load, pages where the
// format has them, and a thumbnail through the decode-time sink.
#include "pictfuzz.h"
#include "pictures/pcx.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    FuzzPicture<cPictPCX>(data, size);
    return 0;
}
