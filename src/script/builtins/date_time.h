// Date time values: reals counting milliseconds since 1 January 1970 00:00:00 UTC,
// with the calendar arithmetic of the language's Date (proleptic Gregorian, every
// time in UTC: no local zone and no daylight saving anywhere). Also the Date
// objects, the ISO text Date.parse reads and toISOString writes, and the two
// prototype roots of Date and RegExp.
//
// Main thread only (the prototype roots); the arithmetic is pure.
#pragma once

#include <cstddef>
#include <cstdint>

struct ScriptValue;
struct ZQObjectBase;

constexpr double DATE_MS_PER_DAY = 86400000.0;
constexpr double DATE_MAX_TIME = 8.64e15;

// The invalid time value (the NaN with bits 0x7FFFFFFFFFFFFFFF).
double Date_NaN();

double Date_DaysInYear(double year);   // 365 or 366
double Date_DayFromYear(double year);  // days from 1970 to 1 January of the year
double Date_TimeFromYear(double year);
// The year holding time t (NaN for a non-finite t); computed from an estimate and
// corrected, so any finite t answers at once.
double Date_YearFromTime(double t);
double Date_MonthFromTime(double t);  // 0 to 11
double Date_DateFromTime(double t);   // 1 to 31
// NaN when an argument is not finite; every field is floored.
double Date_MakeTime(double hour, double minute, double second, double ms);
// The day number of the date; months outside 0 to 11 carry into the year.
double Date_MakeDay(double year, double month, double date);
double Date_MakeDate(double day, double time);
// NaN beyond +-8.64e15 or when not finite; else floor(t).
double Date_TimeClip(double t);

// Date.parse's reading of YYYY-MM-DDTHH:mm:ss.sss followed by +HH:mm or -HH:mm:
// fields are read in that order until the first character that does not fit;
// those not read keep 1970, 1, 1 and zeros. A null text reads as an empty one.
double Date_ParseText(const char* text);
// The ISO form of a valid time value ("YYYY-MM-DDTHH:mm:ss.sssZ"; years outside
// 0 to 9999 as a sign and six digits) into `buffer`; false, writing nothing, for a
// time value that is NaN, infinite or beyond +-8.64e15.
bool Date_FormatISO(double t, char* buffer, size_t size);

// `result` (released first) becomes a new Date object holding the time value.
void JS_NewDateObject(ScriptValue& result, double time);
