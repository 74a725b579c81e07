// Any bytes as a bare DICOM data set: the probe chain's entry for it (the
// reader without a magic meets every file the entries before it refuse),
// then the shared picture round.
#include "pictfuzz.h"

#include "pictures/dicom/dicomlegacy.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    cFuzzInput in(data, size);
    i32 count = 0;
    const sPictProbeEntry* table = PictProbeTable(&count);
    for (i32 i = 0; i < count; ++i)
        if (table[i].formatId == kPictFormatDICOMLegacy) {
            PictHeaderInfo info = {};
            if (cPictBase* p = PictRunProbeEntry(table[i], &in, &info))
                delete p;
        }
    FuzzPicture<cPictDICOMLegacy>(data, size);
    return 0;
}
