// Any bytes as a compiled help document: bodies, fonts, links, pictures.
#include "documents/sidocloader.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    cSiDocLoader loader;
    loader.Load(data, (i64)size);
    return 0;
}
