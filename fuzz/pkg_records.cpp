// Any bytes as the record stream of a package: deflated and given a right
// header and digest (pkgfuzz.h), then read as pkg_read reads a package.
#include "pkgfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const std::vector<unsigned char> file = FuzzPackageOfRecords(data, size);
    FuzzReadBothWays(file.data(), file.size());
    return 0;
}
