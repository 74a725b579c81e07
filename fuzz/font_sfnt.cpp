// Any bytes as a TrueType or OpenType font or collection.
#include "fontfuzz.h"
#include "fonts/sfnt/opentype.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    return FuzzFont(data, size, &cOpenTypeGlyphsProvider::Sniff);
}
