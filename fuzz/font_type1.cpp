// Any bytes as a Type 1 font, PFB (segmented) or PFA (text).
#include "fontfuzz.h"
#include "fonts/type1/type1loader.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    return FuzzFont(data, size, &cPDFFontType1PSLoader::Sniff);
}
