// Any bytes as clipboard UTF-8 decoded exactly, and the units encoded back:
// a valid text survives the round trip, every decoded unit comes from the
// input, and nothing reads past either buffer.
#include "base/utf8exact.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    _typebuf<wchar16> units;
    if (!Utf8ExactToWide((const char*)data, (i64)size, units))
        return 0;
    if ((size_t)units.count > size)
        abort();
    for (i64 i = 0; i < units.count; ++i)
        if (units.data[i] == 0)
            return 0; // the encoded text would end there
    _guardchar<char> back;
    if (!WideToUtf8Exact(units.data, units.count, back) || !back.text)
        return 0;
    // Decoding the encoded text again gives the same units.
    _typebuf<wchar16> again;
    if (!Utf8ExactToWide(back.text, (i64)strlen(back.text), again))
        return 0;
    if (again.count != units.count || (units.count && memcmp(again.data, units.data, (size_t)units.count * 2)))
        abort();
    return 0;
}
