#include "json.h"

#include <cstdio>
#include <cstring>

std::string kvJson(const char* text)
{
    static const char kShort[] = "\b\f\n\r\t";
    static const char kShortNames[] = "bfnrt";
    std::string out = "\"";
    for (const unsigned char* p = (const unsigned char*)(text ? text : ""); *p; ++p) {
        const unsigned c = *p;
        const char* s = c ? strchr(kShort, (int)c) : nullptr;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (s) {
            out += '\\';
            out += kShortNames[s - kShort];
        } else if (c < 0x20 || c == 0x7F) {
            char b[8];
            snprintf(b, sizeof b, "\\u%04x", c);
            out += b;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}
