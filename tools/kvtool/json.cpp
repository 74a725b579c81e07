#include "json.h"

#include <cstdio>
#include <cstring>

std::string kvJson(const char* text, i64 n, bool bytesAsLatin1)
{
    static const char kShort[] = "\b\f\n\r\t";
    static const char kShortNames[] = "bfnrt";
    std::string out = "\"";
    const unsigned char* p = (const unsigned char*)(text ? text : "");
    for (i64 i = 0; (n < 0 || i < n) && p[i]; ++i) {
        const unsigned c = p[i];
        // strchr would also match the 0 that ends kShort, but the loop stops before such a byte
        // gets here. The two tables run in parallel: a tab is found at index 4, where the names
        // have 't'.
        const char* s = strchr(kShort, (int)c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (s) {
            out += '\\';
            out += kShortNames[s - kShort];
        } else if (c < 0x20 || c == 0x7F || (bytesAsLatin1 && c > 0x7F)) {
            char b[8];
            snprintf(b, sizeof b, "\\u%04x", c);
            out += b;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}
