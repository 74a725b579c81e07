// Any bytes as a language pack's progress text: the status line is
// formatted with it only when its conversions match the English text's,
// so formatting whatever is accepted must stay in bounds.
#include "widgets/progressform.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    std::string text((const char*)data, size);
    text = text.substr(0, text.find('\0'));
    char out[kProgressTextRoom];
    const char* known = PickFormat(text.c_str(), ProgressEnglishText(kProgressTextKnown));
    const char* unknown = PickFormat(text.c_str(), ProgressEnglishText(kProgressTextUnknown));
    FormatProgressText(known, unknown, true, "Operation", 33.37, 3661000, out, sizeof out);
    FormatProgressText(known, unknown, false, text.c_str(), 1e-9, ~(u64)0, out, sizeof out);
    return 0;
}
