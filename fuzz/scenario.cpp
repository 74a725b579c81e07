// Any bytes as a build scenario, read from a file in a scratch folder (the
// files it names are looked up there).
#include "fuzzutil.h"
#include "package/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const std::string path = FuzzWriteFile("scenario.txt", data, size);
    sSoftPackage package;
    i32 line = 0;
    ParseScenario(package, path.c_str(), line);
    return 0;
}
