// Any bytes as a Panasonic or Leica RAW file: header, full load with
// development and a thumbnail.
#include "pictfuzz.h"
#include "pictures/raw/rw2.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    FuzzPicture<cPictRWL>(data, size);
    return 0;
}
