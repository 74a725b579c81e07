// Text as kvtool writes it on one line: UTF-8 with line feeds, tabs and
// backslashes escaped.
#ifndef KVTOOL_ESCAPE_H
#define KVTOOL_ESCAPE_H

#include <string>

inline std::string kvEscaped(const char* s)
{
    std::string out;
    for (; *s; ++s) {
        if (*s == '\n')
            out += "\\n";
        else if (*s == '\t')
            out += "\\t";
        else if (*s == '\\')
            out += "\\\\";
        else
            out += *s;
    }
    return out;
}

#endif
