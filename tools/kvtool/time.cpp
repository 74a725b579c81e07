// kvtool time: the date conversions from the shell.
//   time unix Y M D h m s   seconds since 1970 of a UTC date
//   time rfc822 TEXT        local seconds of a mail-style header date
#include "command.h"

#include "base/datetime.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool ParseField(const std::string& s, long lo, long hi, long& out)
{
    char* end = 0;
    long v = strtol(s.c_str(), &end, 10);
    if (s.empty() || *end || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

int RunTime(const std::vector<std::string>& args)
{
    if (args.size() == 7 && args[0] == "unix") {
        static const long lo[] = {0, 0, 0, 0, 0, 0}, hi[] = {65535, 12, 255, 255, 255, 255};
        long f[6];
        for (int i = 0; i < 6; ++i)
            if (!ParseField(args[(size_t)i + 1], lo[i], hi[i], f[i]))
                return kvFail("bad date field: " + args[(size_t)i + 1]);
        sDateTime dt;
        dt.year = (u16)f[0];
        dt.month = (u8)f[1];
        dt.day = (u8)f[2];
        dt.hour = (u8)f[3];
        dt.minute = (u8)f[4];
        dt.second = (u8)f[5];
        printf("%u\n", (unsigned)DateTimeToUnix(dt));
        return 0;
    }
    if (args.size() == 2 && args[0] == "rfc822") {
        u32 out = 0;
        if (!ParseRfc822Date(args[1].c_str(), out))
            return kvFail("not a date: " + args[1]);
        printf("%u\n", (unsigned)out);
        return 0;
    }
    return kvUsage("time");
}

kvCommand timeCommand("time", "time unix Y M D h m s | time rfc822 TEXT", RunTime);

} // namespace
