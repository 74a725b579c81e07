// Any bytes through the multi-byte decoders: byte 0 picks a double-byte or
// stateful code page, the rest is the text; measured, decoded into a
// buffer of the measured size and into one too small.
#include "base/codepage.h"
#include "base/text/doublebyte.h"
#include "base/text/stateful.h"

#include <vector>

static const i32 kCodePages[] = {932, 936, 949, 950, 50221, 50227, 51932, 51936, 51949};

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    if (size < 1)
        return 0;
    const i32 cp = kCodePages[data[0] % (sizeof kCodePages / sizeof kCodePages[0])];
    const char* text = (const char*)data + 1;
    const i64 len = (i64)size - 1;
    const i64 need = MultiByteToWideLen(text, len, cp);
    if (need < 0)
        return 0;
    std::vector<wchar16> out((size_t)need + 1);
    MultiByteToWide(text, len, out.data(), need, cp);
    if (need > 1)
        MultiByteToWide(text, len, out.data(), need / 2, cp);
    if (IsDoubleByteCodePage(cp)) {
        DoubleByteLength(text, len, cp);
        DoubleByteDecode(out.data(), need, text, len, cp);
    } else {
        StatefulLength(text, len, cp);
        StatefulDecode(out.data(), need, text, len, cp);
    }
    return 0;
}
