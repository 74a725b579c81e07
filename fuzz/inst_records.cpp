// Any bytes as the record stream of an installation's package: made a
// package with a right header and digest (pkgfuzz.h), then through the
// install initialisation's round (instfuzz.h), so that mutated records
// reach the folder checks.
#include "instfuzz.h"
#include "pkgfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const std::vector<unsigned char> file = FuzzPackageOfRecords(data, size);
    FuzzInstallInit(file.data(), file.size());
    return 0;
}
