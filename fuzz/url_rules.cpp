// Any bytes as a web address for the desktop opener's rules.
#include "base/desktopopen.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    std::string text((const char*)data, size);
    IsOpenableUrl(text.c_str());
    return 0;
}
