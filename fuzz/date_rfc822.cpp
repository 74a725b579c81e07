// Any bytes as an RFC 822 date and as the looser date forms, narrow and as
// UTF-16 units.
#include "base/datetime.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    std::string text((const char*)data, size);
    u32 out = 0;
    ParseRfc822Date(text.c_str(), out);
    ParseDate(text.c_str(), out);
    std::vector<wchar16> wide(data, data + size);
    wide.push_back(0);
    ParseRfc822DateW(wide.data(), out);
    ParseDateW(wide.data(), out);
    return 0;
}
