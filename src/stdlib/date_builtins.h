// The date and time builtins of the miscellaneous group. A date is one real: days
// since 30 December 1899, 00:00, its fraction the time of day; it always stands for
// an instant in UTC (1 January 1970, 00:00 UTC is 25569). Calendar fields are taken
// in local time or in UTC by the game's setting (date_set_timezone,
// Date_SetLocalTime); the C library's 64-bit time functions do the calendar work.
//
// Dates before 1970 have no calendar fields (the date_get_ builtins answer -1, the
// strings "invalid time"), and making one from fields is the fatal error "invalid
// date conversion - dates earlier than 1 Jan 1970 will be incorrect": stored games
// and scripts rely on those answers, so they hold although the C library here
// would accept such times.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <ctime>

#include "core/registry/builtin_table.h"

// The day number of 1 January 1970, 00:00.
constexpr double DATE_UNIX_EPOCH_DAY = 25569.0;

// True (the start value): fields are local time; false: UTC. The runner's reset
// sets it back to true.
bool Date_IsLocalTime();
void Date_SetLocalTime(bool local);

// (t + 0.5) / 86400 + 25569: the half second makes Date_ToSeconds land on t again.
double Date_FromSeconds(int64_t seconds);
// (date - 25569) x 86400 truncated toward zero. A date whose seconds do not fit 64
// bits (NaN, infinities, |date| beyond some 10^14 days) answers false.
bool Date_ToSeconds(double date, int64_t* seconds);
// The calendar fields of a date by the setting (localtime_r or gmtime_r); false for
// dates before 1970 and dates the library cannot break down.
bool Date_Fields(double date, bool local, struct tm* fields);
// Divisible by 4 and either not by 100 or by 400.
bool Date_IsLeapYear(int32_t year);
// Days of a month (1..12) in that year; 0 for another month.
int32_t Date_DaysInMonth(int32_t year, int32_t month);
// year >= 1970, 1 <= month <= 12, 1 <= day <= that month's length.
bool Date_IsValid(int32_t day, int32_t month, int32_t year);
// second + 60 (minute + 60 (hour + 24 (day - 1 + days of the months before month))),
// month 1..12.
int64_t Date_SecondsIntoYear(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second);

// The broken-down current time by the setting; the record is shared and valid
// until the next call. The builtin variables current_year .. current_second read it.
const struct tm* Date_GetCurrentTime();

// The locale the date strings use: null selects the user's default (as the
// environment names it; C.UTF-8 when that is not a UTF-8 locale), another name
// that locale (tests). A name that cannot be had leaves the setting as it was and
// answers false.
bool Date_UseLocale(const char* name);

// {name, function, argument count} of the date builtins, in registration order.
extern const BuiltinFunctionDef kDateFunctions[];
extern const int32_t kDateFunctionCount;
