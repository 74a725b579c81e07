// Any bytes as a downloaded update archive: the tar member check and the
// installer choice, as unpacking runs them before anything is extracted.
#include "tarfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    FuzzTarRound(data, size);
    return 0;
}
