// Any bytes as a package file: header, inflate, digest and records, read
// whole and as an index (pkgfuzz.h).
#include "pkgfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    FuzzReadBothWays(data, size);
    return 0;
}
