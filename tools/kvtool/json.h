// JSON for kvtool's outputs: a text as a JSON string.
#ifndef KVTOOL_JSON_H
#define KVTOOL_JSON_H

#include "base/types.h"

#include <string>

// The text up to its first 0 byte (at most n bytes when n >= 0) between
// double quotes, escaped as JSON writers commonly do it: quote and
// backslash, \b \f \n \r \t, other control characters and DEL as \u00XX.
// Other bytes stay as they are (UTF-8 text), or with bytesAsLatin1 those
// above 0x7F become \u00XX, the code points of the same value (fields of
// no declared encoding). Null is "".
std::string kvJson(const char* text, i64 n = -1, bool bytesAsLatin1 = false);

#endif
