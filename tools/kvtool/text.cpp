// kvtool conv, case and compose: the text conversions from the shell.
//   conv FROM TO        stdin in code page FROM, through UTF-16, to code
//                       page TO on stdout (0 and 65001 UTF-8, 1200 UTF-16LE)
//   case lower|upper    UTF-8 through the case maps
//   compose             UTF-8 through the composer (control characters
//                       become ".")
#include "command.h"
#include "files.h"

#include "base/casemap.h"
#include "base/codepage.h"
#include "base/text/compose.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Converts text from standard input to standard output, reading the whole input before it writes.
// Code page conversion and case mapping share one route: Decode turns the bytes into UTF-16 units,
// and Encode turns the units back into bytes. Composition bypasses those two and works on the
// UTF-8 bytes directly. Each command ends in WriteStdout, so a failed write is reported instead of
// being lost.
const int kUtf16Le = 1200;

bool WriteStdout(const void* data, size_t n)
{
    // The flush matters: fwrite may only have filled the buffer, and a full disk or closed pipe
    // would show up after the command had returned success.
    return fwrite(data, 1, n, stdout) == n && fflush(stdout) == 0;
}

bool ParseCodePage(const std::string& s, i32& out)
{
    char* end = 0;
    long v = strtol(s.c_str(), &end, 10);
    // Rejects values that do not fit a non-negative i32. Whether the number is a code page at all
    // is left to the conversion.
    if (s.empty() || *end || v < 0 || v > 0x7FFFFFFF)
        return false;
    out = (i32)v;
    return true;
}

bool Decode(const std::string& in, i32 codePage, std::vector<wchar16>& units)
{
    if (codePage == kUtf16Le) {
        if (in.size() % 2)
            return false;
        units.resize(in.size() / 2);
        // Low byte first: 0x41 0x00 gives 0x0041. The casts to u8 keep bytes above 0x7F from being
        // sign-extended into the high half.
        for (size_t i = 0; i < units.size(); ++i)
            units[i] = wchar16((u8)in[2 * i] | ((u8)in[2 * i + 1] << 8));
        return true;
    }
    units.clear();
    // Empty input is decided here by the code page, because the length call below treats a result
    // of 0 as failure.
    if (in.empty())
        return IsSingleByteCodePage(codePage) || IsDoubleByteCodePage(codePage) || IsStatefulCodePage(codePage) ||
               codePage == 65001;
    // Two passes: the first measures, the second converts into a buffer of that size. The outer
    // resize then cuts the buffer to the count actually written.
    i64 n = MultiByteToWideLen(in.data(), (i64)in.size(), codePage);
    if (n <= 0)
        return false;
    units.resize((size_t)n);
    units.resize((size_t)MultiByteToWide(in.data(), (i64)in.size(), units.data(), n, codePage));
    return true;
}

// The reverse of Decode, with the same measure, convert and trim steps and the same separate
// answer for empty text.
bool Encode(const std::vector<wchar16>& units, i32 codePage, std::string& out)
{
    if (codePage == kUtf16Le) {
        out.resize(units.size() * 2);
        for (size_t i = 0; i < units.size(); ++i) {
            out[2 * i] = char(units[i] & 0xFF);
            out[2 * i + 1] = char(units[i] >> 8);
        }
        return true;
    }
    out.clear();
    if (units.empty())
        return IsSingleByteCodePage(codePage) || codePage == 65001;
    i64 n = WideToMultiByteLen(units.data(), (i64)units.size(), codePage);
    if (n <= 0)
        return false;
    out.resize((size_t)n);
    out.resize((size_t)WideToMultiByteBuf(units.data(), (i64)units.size(), &out[0], n, codePage));
    return true;
}

int RunConv(const std::vector<std::string>& args)
{
    i32 from, to;
    if (args.size() != 2 || !ParseCodePage(args[0], from) || !ParseCodePage(args[1], to))
        return kvUsage("conv");
    std::vector<wchar16> units;
    std::string in;
    if (!kvReadStdin(in))
        return kvFail("cannot read the input");
    if (!Decode(in, from, units))
        return kvFail("cannot read code page " + args[0] + (from == kUtf16Le ? " (odd byte count)" : ""));
    std::string out;
    if (!Encode(units, to, out))
        return kvFail("cannot write code page " + args[1]);
    if (!WriteStdout(out.data(), out.size()))
        return kvFail("cannot write the output");
    return 0;
}

int RunCase(const std::vector<std::string>& args)
{
    if (args.size() != 1 || (args[0] != "lower" && args[0] != "upper"))
        return kvUsage("case");
    const bool upper = args[0] == "upper";
    std::vector<wchar16> units;
    std::string in;
    if (!kvReadStdin(in))
        return kvFail("cannot read the input");
    Decode(in, 65001, units);
    // Maps one unit to one unit, so the text keeps its length in units and a mapping that needs
    // two letters cannot happen here.
    for (wchar16& u : units)
        u = upper ? ToUpperWChar(u) : ToLowerWChar(u);
    std::string out;
    Encode(units, 65001, out);
    if (!WriteStdout(out.data(), out.size()))
        return kvFail("cannot write the output");
    return 0;
}

int RunCompose(const std::vector<std::string>& args)
{
    if (!args.empty())
        return kvUsage("compose");
    std::string in;
    if (!kvReadStdin(in))
        return kvFail("cannot read the input");
    _guardchar<char> out;
    ComposeUtf8(in.data(), (i64)in.size(), out);
    // A null result is written as empty output. The pointer belongs to out, which has to live
    // until the write is done.
    const char* text = out.Get() ? out.Get() : "";
    if (!WriteStdout(text, strlen(text)))
        return kvFail("cannot write the output");
    return 0;
}

kvCommand convCommand("conv", "conv FROM TO   (code pages; 0/65001 UTF-8, 1200 UTF-16LE)", RunConv);
kvCommand caseCommand("case", "case lower|upper   (UTF-8 in and out)", RunCase);
kvCommand composeCommand("compose", "compose   (UTF-8 in, composed UTF-8 out)", RunCompose);

} // namespace
