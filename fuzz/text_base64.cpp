// Any bytes as Base64 text (narrow and as UTF-16 units), and encoded and
// decoded back, which must give the bytes again.
#include "base/text/base64.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    _typebuf<u8> out;
    Base64Decode((const char*)data, (i64)size, out, false);
    std::vector<wchar16> wide(data, data + size);
    _typebuf<u8> outW;
    Base64DecodeW(wide.data(), (i64)wide.size(), outW, true);

    _typebuf<u8> text, back;
    if (Base64Encode(data, (i64)size, text, false) && Base64Decode((const char*)text.data, text.count, back, false)) {
        if (back.count != (i64)size || (size && memcmp(back.data, data, size) != 0))
            __builtin_trap();
    }
    return 0;
}
