// Any bytes as a JP2 file: the box walk, the JP2 header's boxes, the
// codestream through tier-1, the colour step (palette, channel
// definitions) and the conversion, and a thumbnail.
#include "pictfuzz.h"
#include "pictures/jpeg2000/pictj2k.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    FuzzPicture<cPictJP2>(data, size, false);
    return 0;
}
