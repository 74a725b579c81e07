// Any bytes as a build scenario, read from a file in a scratch folder (the
// files it names are looked up there), with the words make prints after
// an error.
#include "fuzzutil.h"
#include "package/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const std::string path = FuzzWriteFile("scenario.txt", data, size);
    sSoftPackage package;
    i32 line = 0;
    sScenarioReport report;
    ParseScenario(package, path.c_str(), line, &report);
    _guardchar<char> words;
    FormatScenarioReport(path.c_str(), report, words);
    return 0;
}
