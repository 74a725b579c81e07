// Any bytes as an Exif block (the TIFF structure of a JPEG APP1 segment):
// every property it names, with the thumbnail decoded and only marked.
#include "base/bufwrapperio.h"
#include "pictures/pictbase.h"
#include "pictures/tiff/exifdecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    for (u8 option = 0; option < 2; ++option) {
        cBufWrapperIO in(data, (i64)size, false);
        cPictDummy picture;
        cExifDecoder exif;
        exif.SetOption(option);
        exif.ParseStream(&picture, &in);
    }
    return 0;
}
