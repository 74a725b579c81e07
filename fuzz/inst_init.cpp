// Any bytes as the package of an installation, through the install
// initialisation's round (instfuzz.h).
#include "instfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    FuzzInstallInit(data, size);
    return 0;
}
