#include "datetime.h"

#include "buffers"
#include "casemap.h"
#include "codepage.h"
#include "strutil.h"

#include <string.h>
#include <sys/time.h>
#include <time.h>

namespace {

const u8 kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool IsLeapYear(u32 year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

u64 MonotonicUs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (u64)ts.tv_sec * 1000000u + (u64)ts.tv_nsec / 1000u;
}

// time_t is 32 bits wide in the i386 build: values it cannot hold are not
// handed to the runtime's conversions.
bool FitsTimeT(i64 seconds)
{
    return (i64)(time_t)seconds == seconds;
}

// Offset of local time from UTC at the moment, in seconds; 0 when the
// runtime cannot tell.
i64 LocalOffsetAt(i64 seconds)
{
    if (!FitsTimeT(seconds))
        return 0;
    time_t t = (time_t)seconds;
    struct tm tm;
    if (!localtime_r(&t, &tm))
        return 0;
    return (i64)tm.tm_gmtoff;
}

bool FormatFields(u32 seconds, char* buffer, i64 size, bool dayFirst, char separator)
{
    if (!buffer || size == 0)
        return false;
    if (seconds == 0 || seconds == 0xFFFFFFFFu) {
        StrCopyN(buffer, size, "-");
        return true;
    }
    sDateTime dt;
    UnixToDateTimeUtc(seconds, dt);
    if (dayFirst)
        StrPrintf(buffer, size, "%02d.%02d.%04d %02d:%02d:%02d", dt.day, dt.month, dt.year, dt.hour, dt.minute,
                  dt.second);
    else
        StrPrintf(buffer, size, "%04d%c%02d%c%02d %02d:%02d:%02d", dt.year, separator, dt.month, separator, dt.day,
                  dt.hour, dt.minute, dt.second);
    return true;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

const char* SkipSpace(const char* p)
{
    while (IsSpaceChar(*p))
        ++p;
    return p;
}

// One or two digits; false when there is none.
bool ReadSmallNumber(const char*& p, u32& value)
{
    if (!IsDigit(*p))
        return false;
    value = (u32)(*p++ - '0');
    if (IsDigit(*p))
        value = value * 10 + (u32)(*p++ - '0');
    return true;
}

bool MatchName(const char* p, const char* const* names, int count, int& index)
{
    for (int i = 0; i < count; ++i)
        if (!strncmp(p, names[i], 3)) {
            index = i;
            return true;
        }
    return false;
}

} // namespace

u64 TickMs()
{
    static const u64 start = MonotonicUs();
    u64 now = MonotonicUs();
    return now > start ? (now - start) / 1000u : 0;
}

u64 TickUs()
{
    struct timeval tv;
    gettimeofday(&tv, 0);
    return (u64)tv.tv_sec * 1000000u + (u64)tv.tv_usec;
}

i64 TimeNow()
{
    return (i64)time(0);
}

u32 DateTimeToUnix(const sDateTime& dt)
{
    u32 year = dt.year;
    if (year < 1970)
        return 0;
    u32 days;
    if (year <= 1972) {
        days = year * 365 - 719050;
    } else if (year <= 2000) {
        days = 1096 + 1461 * ((year - 1973) / 4) + 365 * ((year - 1973) % 4);
    } else {
        u32 y = year - 2001;
        days = 11323 + 36524 * (y / 100) + 1461 * ((y % 100) / 4) + 365 * ((y % 100) % 4);
    }
    // Months 0 and 1 both mean January; months past December count as
    // December rather than reading past the table.
    u32 month = dt.month > 12 ? 12 : dt.month;
    for (u32 m = 1; m < month; ++m) {
        days += kMonthDays[m - 1];
        if (m == 2 && IsLeapYear(year))
            ++days;
    }
    return (days + dt.day - 1) * 86400u + dt.hour * 3600u + dt.minute * 60u + dt.second;
}

void UnixToDateTimeUtc(u32 seconds, sDateTime& out)
{
    // Civil date from days since 1970 (the proleptic Gregorian calendar),
    // in integers so that the whole 32-bit range works on every build.
    u32 days = seconds / 86400u;
    u32 rest = seconds % 86400u;
    i64 z = (i64)days + 719468;
    i64 era = z / 146097;
    i64 doe = z - era * 146097;
    i64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    i64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    i64 mp = (5 * doy + 2) / 153;
    i64 d = doy - (153 * mp + 2) / 5 + 1;
    i64 m = mp < 10 ? mp + 3 : mp - 9;
    i64 y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    out.year = (u16)y;
    out.month = (u8)m;
    out.day = (u8)d;
    out.hour = (u8)(rest / 3600u);
    out.minute = (u8)(rest / 60u % 60u);
    out.second = (u8)(rest % 60u);
}

bool GetLocalNow(sDateTime& out)
{
    time_t t = time(0);
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    localtime_r(&t, &tm);
    out.year = (u16)(tm.tm_year + 1900);
    out.month = (u8)(tm.tm_mon + 1);
    out.day = (u8)tm.tm_mday;
    out.hour = (u8)tm.tm_hour;
    out.minute = (u8)tm.tm_min;
    out.second = (u8)tm.tm_sec;
    return true;
}

u64 DateTimeToFileTime(const sDateTime& dt)
{
    return (u64)DateTimeToUnix(dt) * 10000000u + kFileTimeUnixEpoch;
}

u64 UnixToFileTime(u32 low, u32 high)
{
    return (((u64)high << 32) + low) * 10000000u + kFileTimeUnixEpoch;
}

u64 FileTimeToUnix(u64 fileTime)
{
    return (fileTime - kFileTimeUnixEpoch) / 10000000u;
}

u32 FileTimeToUnix32(u64 fileTime)
{
    return (u32)FileTimeToUnix(fileTime);
}

void FileTimeToDateTimeUtc(u64 fileTime, sDateTime& out)
{
    UnixToDateTimeUtc((u32)FileTimeToUnix(fileTime), out);
}

i64 UtcToLocal(i64 seconds)
{
    return seconds + LocalOffsetAt(seconds);
}

i64 LocalToUtc(i64 seconds)
{
    return seconds - LocalOffsetAt(seconds);
}

i32 UtcOffsetMinutes()
{
    // 780 minutes (13 hours) is no offset in use: the mark of "not yet".
    static volatile i32 cached = 780;
    if (cached != 780)
        return cached;
    time_t now = time(0);
    struct tm local, utc;
    localtime_r(&now, &local);
    gmtime_r(&now, &utc);
    i32 minutes = (i32)((i64)(mktime(&local) - mktime(&utc)) / 60);
    cached = minutes;
    return minutes;
}

i64 AdjustForDst(i64 seconds)
{
    // All ones marks the shift as not computed yet (no real shift is -1 s).
    static volatile i64 cachedShift = -1;
    i64 shift = cachedShift;
    if (shift == -1) {
        time_t now = time(0);
        struct tm base;
        localtime_r(&now, &base);
        struct tm sep = base, jan = base;
        sep.tm_mon = 8;
        sep.tm_isdst = -1;
        jan.tm_mon = 0;
        jan.tm_isdst = -1;
        mktime(&sep);
        mktime(&jan);
        shift = (i64)sep.tm_gmtoff - (i64)jan.tm_gmtoff;
        cachedShift = shift;
    }
    if (FitsTimeT(seconds)) {
        time_t t = (time_t)seconds;
        struct tm tm;
        if (localtime_r(&t, &tm) && tm.tm_isdst > 0)
            return seconds;
    }
    return seconds - shift;
}

bool FormatDateTimeYMDSlash(u32 seconds, char* buffer, i64 size)
{
    return FormatFields(seconds, buffer, size, false, '/');
}

bool FormatDateTimeISO(u32 seconds, char* buffer, i64 size)
{
    return FormatFields(seconds, buffer, size, false, '-');
}

bool FormatDateTimeDMY(u32 seconds, char* buffer, i64 size)
{
    return FormatFields(seconds, buffer, size, true, 0);
}

bool ParseRfc822Date(const char* text, u32& out)
{
    static const char* const kDays[] = {"Fri", "Mon", "Sat", "Sun", "Thu", "Tue", "Wed"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (!text)
        return false;
    const char* p = SkipSpace(text);
    if (!*p)
        return false;

    // Optional weekday, exactly as written in the headers, and the one
    // character after it (normally a comma).
    if (strchr("FMSTW", *p)) {
        int index;
        if (!MatchName(p, kDays, 7, index) || !p[3])
            return false;
        p = SkipSpace(p + 4);
    }

    // Day: one digit followed by white space, or two digits.
    if (!IsDigit(p[0]))
        return false;
    u32 day;
    if (IsDigit(p[1]))
        day = (u32)(p[0] - '0') * 10 + (u32)(p[1] - '0');
    else if (IsSpaceChar(p[1]))
        day = (u32)(p[0] - '0');
    else
        return false;
    p = SkipSpace(p + 2);

    int month;
    if (!MatchName(p, kMonths, 12, month) || !p[3])
        return false;
    p = SkipSpace(p + 4);

    // Year: exactly four digits, not at the end of the text.
    for (int i = 0; i < 4; ++i)
        if (!IsDigit(p[i]))
            return false;
    if (!p[4] || IsDigit(p[4]))
        return false;
    u32 year = (u32)((p[0] - '0') * 1000 + (p[1] - '0') * 100 + (p[2] - '0') * 10 + (p[3] - '0'));
    p = SkipSpace(p + 4);

    u32 hour, minute, second = 0;
    if (!ReadSmallNumber(p, hour) || *p++ != ':' || !ReadSmallNumber(p, minute))
        return false;
    if (*p == ':') {
        ++p;
        if (!ReadSmallNumber(p, second))
            return false;
    }
    if (!IsSpaceChar(*p))
        return false;
    p = SkipSpace(p);

    // Zone: a sign, two digits of hours and, when present, two of minutes.
    if ((*p != '+' && *p != '-') || !IsDigit(p[1]) || !IsDigit(p[2]))
        return false;
    u32 zone = ((u32)(p[1] - '0') * 10 + (u32)(p[2] - '0')) * 3600u;
    if (IsDigit(p[3]) && IsDigit(p[4]))
        zone += ((u32)(p[3] - '0') * 10 + (u32)(p[4] - '0')) * 60u;

    sDateTime dt;
    dt.year = (u16)year;
    dt.month = (u8)(month + 1);
    dt.day = (u8)day;
    dt.hour = (u8)hour;
    dt.minute = (u8)minute;
    dt.second = (u8)second;
    u32 utc = DateTimeToUnix(dt);
    utc = *p == '+' ? utc - zone : utc + zone;
    out = (u32)UtcToLocal((i64)utc);
    return true;
}

bool ParseRfc822DateW(const wchar16* text, u32& out)
{
    if (!text)
        return false;
    _guardchar<char> utf8;
    WideToUtf8(text, -1, utf8);
    return utf8.Get() && ParseRfc822Date(utf8.Get(), out);
}

bool ParseDate(const char* text, u32& out)
{
    return ParseRfc822Date(text, out);
}

bool ParseDateW(const wchar16* text, u32& out)
{
    return ParseRfc822DateW(text, out);
}
