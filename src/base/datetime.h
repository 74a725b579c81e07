// Clocks and dates: a millisecond tick for animations and time-outs, the
// microsecond and second clocks, the packed date-time record, Windows file
// times (100 ns units since 1601), local/UTC conversions, the fixed date
// texts for display and the parser of mail-style header dates.
#ifndef KV_BASE_DATETIME_H
#define KV_BASE_DATETIME_H

#include "types.h"

struct sDateTime {
    u16 year;
    u8 month; // 1 to 12
    u8 day;
    u8 hour;
    u8 minute;
    u8 second;
};

// 100 ns units from 1601-01-01 to 1970-01-01.
const u64 kFileTimeUnixEpoch = 116444736000000000ULL;

// Milliseconds since the first call (which answers 0), measured on a clock
// that a change of the wall clock does not move.
u64 TickMs();
// Microseconds and seconds since 1970-01-01 UTC.
u64 TickUs();
i64 TimeNow();

// The record read as UTC; a year before 1970 gives 0. Unsigned 32-bit, so
// the range ends in 2106.
u32 DateTimeToUnix(const sDateTime& dt);
void UnixToDateTimeUtc(u32 seconds, sDateTime& out);
bool GetLocalNow(sDateTime& out);

u64 DateTimeToFileTime(const sDateTime& dt);
u64 UnixToFileTime(u32 low, u32 high);
u64 FileTimeToUnix(u64 fileTime);
u32 FileTimeToUnix32(u64 fileTime);
void FileTimeToDateTimeUtc(u64 fileTime, sDateTime& out);

// Adds or removes the local offset from UTC in force at the value.
i64 UtcToLocal(i64 seconds);
i64 LocalToUtc(i64 seconds);
// Local standard offset from UTC, computed on the first call and kept.
i32 UtcOffsetMinutes();
// The value when daylight-saving time is in force at it, else the value
// minus the daylight-saving shift of the current year.
i64 AdjustForDst(i64 seconds);

// Display texts of the UTC fields; seconds 0 and 0xFFFFFFFF write "-".
// False only for a null buffer or size 0; the text is cut to the size.
bool FormatDateTimeYMDSlash(u32 seconds, char* buffer, i64 size); // 2012/02/29 12:00:00
bool FormatDateTimeISO(u32 seconds, char* buffer, i64 size);      // 2012-02-29 12:00:00
bool FormatDateTimeDMY(u32 seconds, char* buffer, i64 size);      // 29.02.2012 12:00:00

// Dates of the form "Tue, 15 Nov 1994 08:12:31 +0200" into local
// wall-clock seconds; false, out unchanged, for text of another form
// (zone names included).
bool ParseRfc822Date(const char* text, u32& out);
bool ParseRfc822DateW(const wchar16* text, u32& out);
bool ParseDate(const char* text, u32& out);
bool ParseDateW(const wchar16* text, u32& out);

#endif
