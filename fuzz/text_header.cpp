// Any bytes as a mail header's encoded words and as text with HTML
// character references; byte 0 picks the fallback code page.
#include "base/text/headertext.h"

static const i32 kCodePages[] = {65001, 1252, 932, 50221, 28591};

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    if (size < 1)
        return 0;
    const i32 cp = kCodePages[data[0] % (sizeof kCodePages / sizeof kCodePages[0])];
    _guardchar<char> out;
    DecodeHeaderText((const char*)data + 1, (i64)size - 1, out, cp);
    _guardchar<char> refs;
    DecodeHtmlRefs((const char*)data + 1, (i64)size - 1, refs, cp);
    HtmlEntityValue((const char*)data + 1, (i64)size - 1);
    return 0;
}
