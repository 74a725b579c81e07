// Any bytes as a raw JPEG 2000 codestream picture: header, full decode
// through tier-1 and the conversion, and a thumbnail.
#include "pictfuzz.h"
#include "pictures/jpeg2000/pictj2k.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    FuzzPicture<cPictJ2K>(data, size, false);
    return 0;
}
