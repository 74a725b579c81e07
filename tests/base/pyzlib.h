// Compressed fixtures made at test time by python3's zlib module, an
// outside implementation of the formats.
#ifndef KV_TESTS_PYZLIB_H
#define KV_TESTS_PYZLIB_H

#include "processhelpers.h" // kPython
#include "testsupport.h"

#include <string>

namespace kvtest {

// wbits as zlib's: -8..-15 raw deflate, 8..15 zlib.
inline std::string PyCompress(const std::string& data, int wbits, int level = 6)
{
    std::string script = "import sys,zlib\n"
                         "c=zlib.compressobj(" +
                         std::to_string(level) + ",zlib.DEFLATED," + std::to_string(wbits) +
                         ")\n"
                         "d=sys.stdin.buffer.read()\n"
                         "sys.stdout.buffer.write(c.compress(d)+c.flush())\n";
    std::string out;
    if (Run({kPython, "-c", script}, data, &out) != 0)
        return std::string();
    return out;
}

} // namespace kvtest

#endif
