// kvtool b64: Base64 from stdin to stdout.
//   b64 enc   the encoding of all of stdin, without line breaks
//   b64 dec   the bytes of the run of Base64 characters that stdin begins
//             with (it ends at "=", a line break or any other character)
#include "command.h"
#include "files.h"

#include "base/text/base64.h"

#include <cstdio>
#include <string>

namespace {

int RunB64(const std::vector<std::string>& args)
{
    if (args.size() != 1 || (args[0] != "enc" && args[0] != "dec"))
        return kvUsage("b64");
    std::string in;
    if (!kvReadStdin(in))
        return kvFail("cannot read the input");
    if (in.empty())
        return 0;
    _typebuf<u8> out;
    if (args[0] == "enc") {
        if (!Base64Encode(in.data(), (i64)in.size(), out, false))
            return kvFail("out of memory");
    } else if (!Base64Decode(in.data(), (i64)in.size(), out, false)) {
        return kvFail("no Base64 text at the start of the input");
    }
    if (fwrite(out.data, 1, (size_t)out.count, stdout) != (size_t)out.count || fflush(stdout) != 0)
        return kvFail("cannot write the output");
    return 0;
}

kvCommand b64Command("b64", "b64 enc|dec   (stdin to stdout)", RunB64);

} // namespace
