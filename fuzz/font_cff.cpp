// Any bytes as a bare CFF font.
#include "fontfuzz.h"
#include "fonts/cff/cffloader.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    return FuzzFont(data, size, &cPDFFontType1CLoader::Sniff);
}
