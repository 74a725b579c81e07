// The program's version: one text, packed into four 16-bit fields with the
// first field in the most significant bits.
#ifndef KV_APP_VERSION_H
#define KV_APP_VERSION_H

#include "base/guardchar.h"
#include "base/types.h"

#define KV_PROGRAM_VERSION_TEXT "1.8"

// Up to four dot-separated decimal fields of text, missing fields 0, each
// kept to its low 16 bits.
u64 PackVersionText(const char* text);
u64 GetProgramVersion();
// The packed version as text: all four fields when the lowest is not 0,
// else three when the third is not 0, else the first two.
void FormatVersion(u64 version, _guardchar<char>& out);

// Prints the version as 16 upper-case hexadecimal digits and a line feed;
// answers the exit code 0.
int RunVersionVerb();

#endif
