// kvtool's help-document commands share how a language is named.
#ifndef KVTOOL_DOC_H
#define KVTOOL_DOC_H

#include "base/types.h"

#include <string>

// A language as its three-letter code ("ENG") or its id (0 to 254).
bool ParseDocLanguage(const std::string& s, i32& out);

#endif
