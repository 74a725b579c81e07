// Any bytes as a package file: header, inflate, digest and records.
#include "base/bufwrapperio.h"
#include "package/packagefile.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    cBufWrapperIO in(data, (i64)size, false);
    sSoftPackage package;
    ReadPackage(package, &in);
    return 0;
}
