// Any bytes as a DICOM file: the probe chain's DICOM entry (header), then
// the shared picture round (pages, full loads and thumbnails through the
// decode-time sink of pictures of at most kFuzzMaxJpegPixels: frames are
// JPEG and JPEG 2000 streams too).
#include "pictfuzz.h"

#include "pictures/dicom/dicom.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    cFuzzInput in(data, size);
    i32 count = 0;
    const sPictProbeEntry* table = PictProbeTable(&count);
    for (i32 i = 0; i < count; ++i)
        if (table[i].formatId == kPictFormatDICOM) {
            PictHeaderInfo info = {};
            if (cPictBase* p = PictRunProbeEntry(table[i], &in, &info))
                delete p;
        }
    FuzzPicture<cPictDICOM>(data, size, false, kFuzzMaxJpegPixels);
    return 0;
}
