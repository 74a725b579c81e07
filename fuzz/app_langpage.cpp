// The language options page from its setting: the input up to the first
// NUL is the address pattern, the rest the product name. An accepted
// pattern holds one "%s" and no other "%"; the address is the pattern
// around the percent-encoded name.
#include "app/langselect.h"
#include "base/desktopopen.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const std::string input((const char*)data, size);
    const size_t split = input.find('\0');
    const std::string pattern = input.substr(0, split);
    const std::string product = split == std::string::npos ? "" : input.substr(split + 1);
    _guardchar<char> address;
    if (!MakeLangOptionsUrl(pattern.c_str(), product.c_str(), address))
        return 0;
    const size_t at = pattern.find("%s");
    if (at == std::string::npos || pattern.find('%', at + 2) != std::string::npos || pattern.find('%') != at)
        abort(); // accepted a pattern that is not one "%s"
    const std::string got = address.Get() ? address.Get() : "";
    const std::string head = pattern.substr(0, at), tail = pattern.substr(at + 2);
    if (got.compare(0, head.size(), head) != 0 || got.size() < head.size() + tail.size() ||
        got.compare(got.size() - tail.size(), tail.size(), tail) != 0)
        abort(); // the pattern's text around the name changed
    // The name part is unreserved characters and %XX escapes only.
    for (size_t i = head.size(); i < got.size() - tail.size(); ++i) {
        const char c = got[i];
        if (c == '%') {
            i += 2;
            continue;
        }
        if (!strchr("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~", c))
            abort();
    }
    IsOpenableUrl(address.Get());
    return 0;
}
