// Any bytes through the UTF conversions: as UTF-8 to UTF-16 and back, as
// UTF-16 units to UTF-8, and through a single-byte code page.
#include "base/codepage.h"
#include "base/text/compose.h"

#include <vector>

// The conversions into plain buffers are measured first and then given a vector of just that
// length plus one, so a converter that writes more than its measuring call promised runs off the
// allocation. Converted text is not compared with the input; the one explicit check is that the
// UTF-8 measure is never negative.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const char* text = (const char*)data;
    const i64 len = (i64)size;
    const i64 units = WideLengthOfUtf8(text, len);
    if (units < 0)
        __builtin_trap();
    std::vector<wchar16> wide((size_t)units + 1);
    const i64 got = Utf8ToWideBuf(text, len, wide.data(), units + 1);
    std::vector<u32> map(size + 1);
    Utf8ToWideWithMap(text, len, wide.data(), units + 1, map.data());
    if (got > 0) {
        const i64 bytes = Utf8LengthOfWide(wide.data(), got);
        std::vector<char> back((size_t)bytes + 1);
        WideToUtf8Buf(wide.data(), got, back.data(), bytes + 1);
        _guardchar<char> composed;
        UnicodeComposeToUtf8(wide.data(), got, composed, false);
    }

    // Units are built low byte first and may be lone surrogates: bytes 00 D8 give 0xD800. An odd
    // last byte is dropped, so 5 bytes give 2 units in a vector of 3.
    std::vector<wchar16> units16(size / 2 + 1);
    for (size_t i = 0; i + 1 < size; i += 2)
        units16[i / 2] = (wchar16)(data[i] | data[i + 1] << 8);
    const i64 n16 = (i64)(size / 2);
    const i64 need = Utf8LengthOfWide(units16.data(), n16);
    std::vector<char> utf8((size_t)need + 1);
    WideToUtf8Buf(units16.data(), n16, utf8.data(), need + 1);
    std::vector<u32> map8((size_t)n16 + 2);
    WideToUtf8WithMap(units16.data(), n16, utf8.data(), need + 1, map8.data());

    const i64 single = CodePageToUtf8Length(text, len, 1251);
    if (single >= 0) {
        std::vector<char> conv((size_t)single + 1);
        CodePageToUtf8Buf(text, len, conv.data(), single + 1, 1251);
    }
    _guardchar<char> composed8;
    ComposeUtf8(text, len, composed8);
    return 0;
}
