// Any bytes as a binary PNM picture: header, full load, pages where the
// format has them, and a thumbnail through the decode-time sink.
#include "pictfuzz.h"
#include "pictures/ppm.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    FuzzPicture<cPictPPM>(data, size);
    return 0;
}
