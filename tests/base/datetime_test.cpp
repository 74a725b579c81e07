/*
 * Checks clock readings, calendar conversion, file times, display texts and mail date parsing
 * against fixed numbers and, for whole days, against the C library's gmtime_r. Dt builds the input
 * dates, and two instants recur: 1330516800 is noon UTC on 29 February 2012, 784879951 is 06:12:31
 * UTC on 15 November 1994. Tests whose result depends on the local zone first create a ScopedTz,
 * because TZ is state of the whole process and would otherwise come from the machine.
 */
#include "base/datetime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

namespace {

// Sets TZ for the scope of a test and restores the earlier value.
class ScopedTz {
public:
    explicit ScopedTz(const char* tz)
    {
        const char* old = getenv("TZ");
        had_ = old != nullptr;
        // The text is copied because the setenv below may invalidate the pointer that getenv
        // returned.
        if (old)
            old_ = old;
        setenv("TZ", tz, 1);
        // Makes the C library read the changed TZ; the destructor does the same after restoring
        // it.
        tzset();
    }
    ~ScopedTz()
    {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Tells an unset TZ from an empty one, so the destructor knows whether to remove the variable
    // or set it back.
    bool had_;
    std::string old_;
};

// POSIX rule text, where the sign is reversed: "-1" means one hour ahead of UTC. Summer time runs
// from the last Sunday in March to the last Sunday in October.
const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

sDateTime Dt(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    sDateTime dt;
    dt.year = (u16)y;
    dt.month = (u8)mo;
    dt.day = (u8)d;
    dt.hour = (u8)h;
    dt.minute = (u8)mi;
    dt.second = (u8)s;
    return dt;
}

TEST(DateTime, Clocks)
{
    u64 a = TickMs();
    usleep(120 * 1000);
    u64 b = TickMs();
    // One millisecond less than the sleep, since both readings are cut to whole milliseconds.
    EXPECT_GE(b - a, 119u);
    EXPECT_LT(b - a, 1000u);
    u64 us = TickUs();
    i64 now = TimeNow();
    // The two clocks are read one after the other, so a second may turn over between them.
    EXPECT_LE((i64)(us / 1000000u) - now, 1);
    EXPECT_GE((i64)(us / 1000000u) - now, -1);
}

TEST(DateTime, DateTimeToUnix)
{
    // Dates before 1970 give 0, and the last row is the largest value a u32 holds. 1972 ends at
    // 1096 days * 86400 - 1 = 94694399.
    struct {
        sDateTime dt;
        u32 want;
    } cases[] = {
        {Dt(1970, 1, 1), 0},
        {Dt(2000, 3, 1), 951868800},
        {Dt(2012, 2, 29, 12), 1330516800},
        {Dt(1969, 12, 31, 23, 59, 59), 0},
        {Dt(1972, 12, 31, 23, 59, 59), 94694399},
        {Dt(2100, 3, 1), 4107542400u}, // 2100 is not a leap year
        {Dt(2106, 2, 7, 6, 28, 15), 0xFFFFFFFFu},
    };
    for (auto& c : cases)
        EXPECT_EQ(DateTimeToUnix(c.dt), c.want) << c.dt.year << "-" << (int)c.dt.month << "-" << (int)c.dt.day;
    // Month 0 counts as January.
    EXPECT_EQ(DateTimeToUnix(Dt(2012, 0, 5)), DateTimeToUnix(Dt(2012, 1, 5)));
}

// Every day from 1970 to 2106 against the runtime's UTC conversion, both
// ways, where time_t can hold the value.
TEST(DateTime, RoundTripAgainstRuntime)
{
    // Starts at 68461, which is 19:01:01, so hour, minute and second are all non-zero. The counter
    // is 64 bits wide because a u32 would wrap before the loop could end.
    for (u64 s = 43200 + 3600 * 7 + 61; s <= 0xFFFFFFFFull; s += 86400) {
        sDateTime dt;
        UnixToDateTimeUtc((u32)s, dt);
        ASSERT_EQ(DateTimeToUnix(dt), (u32)s);
        // A 32-bit time_t turns values above 0x7FFFFFFF negative and they no longer compare equal;
        // the round trip above has covered them by then.
        if ((u64)(time_t)s != s)
            continue;
        time_t t = (time_t)s;
        struct tm tm;
        ASSERT_TRUE(gmtime_r(&t, &tm));
        ASSERT_EQ(dt.year, tm.tm_year + 1900);
        ASSERT_EQ(dt.month, tm.tm_mon + 1);
        ASSERT_EQ(dt.day, tm.tm_mday);
        ASSERT_EQ(dt.hour, tm.tm_hour);
        ASSERT_EQ(dt.minute, tm.tm_min);
        ASSERT_EQ(dt.second, tm.tm_sec);
    }
    // The far end of the range also on the 32-bit build.
    sDateTime last;
    UnixToDateTimeUtc(0xFFFFFFFFu, last);
    EXPECT_EQ(last.year, 2106);
    EXPECT_EQ(last.month, 2);
    EXPECT_EQ(last.day, 7);
    EXPECT_EQ(last.second, 15);
}

TEST(DateTime, FileTimes)
{
    EXPECT_EQ(FileTimeToUnix(116444736000000000ULL), 0u);
    EXPECT_EQ(UnixToFileTime(1, 0), 116444736010000000ULL);
    // The second argument is the high half of a 64-bit count of seconds.
    EXPECT_EQ(UnixToFileTime(0, 1), (1ULL << 32) * 10000000ULL + kFileTimeUnixEpoch);
    EXPECT_EQ(FileTimeToUnix32(DateTimeToFileTime(Dt(2012, 2, 29, 12))), 1330516800u);
    EXPECT_GT(FileTimeToUnix(kFileTimeUnixEpoch - 10000000ULL), 0xFFFFFFFFull); // before 1970: huge
    sDateTime dt;
    FileTimeToDateTimeUtc(UnixToFileTime(951868800, 0), dt);
    EXPECT_EQ(dt.year, 2000);
    EXPECT_EQ(dt.month, 3);
    EXPECT_EQ(dt.day, 1);
}

TEST(DateTime, DisplayTexts)
{
    char out[32];
    EXPECT_TRUE(FormatDateTimeISO(0, out, sizeof out));
    EXPECT_STREQ(out, "-");
    EXPECT_TRUE(FormatDateTimeDMY(0xFFFFFFFFu, out, sizeof out));
    EXPECT_STREQ(out, "-");
    EXPECT_TRUE(FormatDateTimeISO(86400, out, sizeof out));
    EXPECT_STREQ(out, "1970-01-02 00:00:00");
    EXPECT_TRUE(FormatDateTimeISO(1330516800, out, sizeof out));
    EXPECT_STREQ(out, "2012-02-29 12:00:00");
    EXPECT_TRUE(FormatDateTimeYMDSlash(1330516800 + 3723, out, sizeof out));
    EXPECT_STREQ(out, "2012/02/29 13:02:03");
    EXPECT_TRUE(FormatDateTimeDMY(1330516800, out, sizeof out));
    EXPECT_STREQ(out, "29.02.2012 12:00:00");
    // Eleven bytes hold ten characters and the terminator, so the time is cut off and the call
    // still succeeds.
    EXPECT_TRUE(FormatDateTimeDMY(1330516800, out, 11));
    EXPECT_STREQ(out, "29.02.2012");
    EXPECT_FALSE(FormatDateTimeISO(86400, nullptr, 10));
    EXPECT_FALSE(FormatDateTimeISO(86400, out, 0));
}

TEST(DateTime, LocalAndUtc)
{
    {
        ScopedTz tz(kCentralEurope);
        EXPECT_EQ(UtcToLocal(784879951), 784879951 + 3600);   // November: standard time
        EXPECT_EQ(UtcToLocal(1341100800), 1341100800 + 7200); // July: summer time
        EXPECT_EQ(LocalToUtc(1341100800 + 7200), 1341100800);
        EXPECT_EQ(AdjustForDst(1341100800), 1341100800);      // in force: unchanged
        EXPECT_EQ(AdjustForDst(784879951), 784879951 - 3600); // else minus the shift
        // Holds in summer as well, so the offset must leave the summer hour out.
        EXPECT_EQ(UtcOffsetMinutes(), 60);
    }
    ScopedTz tz("UTC0");
    EXPECT_EQ(UtcToLocal(784879951), 784879951);
    sDateTime now;
    EXPECT_TRUE(GetLocalNow(now));
    EXPECT_GE(now.year, 2024);
}

TEST(DateTime, ParseRfc822)
{
    // With a zero offset the local seconds that the parser returns equal UTC.
    ScopedTz tz("UTC0");
    // 08:12:31 +0200 and 11:42:31 +0530 are both 06:12:31 UTC. Weekday and seconds may be missing,
    // but names are case-sensitive, the year has four digits and the zone must be numeric.
    struct {
        const char* text;
        bool ok;
        u32 want;
    } cases[] = {
        {"Tue, 15 Nov 1994 08:12:31 +0200", true, 784879951},
        {"  Tue, 15 Nov 1994 08:12:31 +0200 (comment)", true, 784879951},
        {"15 Nov 1994 08:12:31 +0200", true, 784879951},
        {"5 Nov 1994 8:12 -0000", true, 784023120},
        {"Sat, 05 Nov 1994 03:12:00 -0500", true, 784023120},
        {"Tue, 15 Nov 1994 11:42:31 +0530", true, 784879951}, // zone minutes count
        {"Tue, 15 Nov 1994 08:12:31 GMT", false, 0},
        {"tue, 15 Nov 1994 08:12:31 +0200", false, 0},
        {"Tue, 15 nov 1994 08:12:31 +0200", false, 0},
        {"Xyz, 15 Nov 1994 08:12:31 +0200", false, 0},
        {"Tux, 15 Nov 1994 08:12:31 +0200", false, 0},
        {"Tue, 15 Nov 94 08:12:31 +0200", false, 0},
        {"Tue, 15 Nov 19945 08:12:31 +0200", false, 0},
        {"Tue, 15 Nov 1994", false, 0},
        {"Tue, 15 Nov 1994 08:12:31", false, 0},
        {"Tue, 15 Nov 1994 08:12:31+0200", false, 0},
        {"Tue, 15 Nov 1994 0812 +0200", false, 0},
        {"Tue,15 Nov 1994 08:12:31 +0200", true, 784879951},
        {"Tue", false, 0},
        {"", false, 0},
        {"   ", false, 0},
    };
    for (auto& c : cases) {
        // A marker value: a refused text must leave the output untouched.
        u32 out = 12345;
        EXPECT_EQ(ParseRfc822Date(c.text, out), c.ok) << c.text;
        EXPECT_EQ(out, c.ok ? c.want : 12345u) << c.text;
    }
    u32 out = 0;
    EXPECT_FALSE(ParseRfc822Date(nullptr, out));
    EXPECT_TRUE(ParseDateW((const wchar16*)u"Tue, 15 Nov 1994 08:12:31 +0200", out));
    EXPECT_EQ(out, 784879951u);
    EXPECT_TRUE(ParseDate("15 Nov 1994 08:12:31 +0200", out));
}

TEST(DateTime, ParseRfc822GivesLocalSeconds)
{
    ScopedTz tz(kCentralEurope);
    u32 out = 0;
    ASSERT_TRUE(ParseRfc822Date("Tue, 15 Nov 1994 08:12:31 +0200", out));
    EXPECT_EQ(out, 784879951u + 3600);
}

} // namespace
