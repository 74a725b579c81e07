// JSON for kvtool's outputs: a text as a JSON string.
#ifndef KVTOOL_JSON_H
#define KVTOOL_JSON_H

#include <string>

// The text between double quotes, escaped as JSON writers commonly do it:
// quote and backslash, \b \f \n \r \t, other control characters (and DEL)
// as \u00XX, every other byte as it is. Null is "".
std::string kvJson(const char* text);

#endif
