// Any bytes as a VRKF font.
#include "fontfuzz.h"
#include "fonts/vrkf/customglyphs.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    return FuzzFont(data, size, &cCustomGlyphsProvider::Sniff);
}
