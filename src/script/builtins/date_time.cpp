/*
 * Does the calendar arithmetic behind Date on doubles that count milliseconds from the start of
 * 1970, with months from 0 and days of the month from 1. Date_MakeDay and Date_MakeTime turn
 * fields into a day number and a time within the day, Date_MakeDate joins them and Date_TimeClip
 * enforces the range. The other direction starts from Date_YearFromTime, on which the month and
 * then the date are built. Date_ParseText and Date_FormatISO put text on top of the two
 * directions. No state is kept, and NaN marks an invalid time throughout.
 */
#include "script/builtins/date_time.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Days before each month of a common year.
constexpr double kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool Finite(double x) { return std::isfinite(x); }

double Leap(double year) { return Date_DaysInYear(year) == 366 ? 1 : 0; }

// The day within its year of time t (0 to 365).
double DayWithinYear(double t, double year) { return std::floor(t / DATE_MS_PER_DAY) - Date_DayFromYear(year); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// `count` digits at p as a number; false (p unmoved) when they are not all there.
bool ReadDigits(const char*& p, int count, double* out) {
    double value = 0;
    for (int i = 0; i < count; ++i) {
        // The terminating zero is not a digit, so a short text stops the loop before anything past
        // its end is read.
        if (!IsDigit(p[i])) return false;
        value = value * 10 + (p[i] - '0');
    }
    p += count;
    *out = value;
    return true;
}

// A separator followed by `count` digits.
bool ReadField(const char*& p, char separator, int count, double* out) {
    if (*p != separator) return false;
    // Works on a copy so that p stays on the separator when the digits after it are missing.
    const char* q = p + 1;
    if (!ReadDigits(q, count, out)) return false;
    p = q;
    return true;
}

}  // namespace

// Builds the NaN from a fixed bit pattern, copied with memcpy because reading an integer through a
// double pointer would be undefined.
double Date_NaN() {
    const uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// The Gregorian rule: 1900 has 365 days, 2000 has 366.
double Date_DaysInYear(double year) {
    if (std::fmod(year, 4) != 0) return 365;
    if (std::fmod(year, 100) != 0) return 366;
    if (std::fmod(year, 400) != 0) return 365;
    return 366;
}

// Day number of 1 January, counted from 1970. The floor terms add the leap days already passed:
// 1972 gives 730, and 1973 gives 1095 + 1 = 1096.
double Date_DayFromYear(double year) {
    return 365 * (year - 1970) + std::floor((year - 1969) / 4) - std::floor((year - 1901) / 100) +
           std::floor((year - 1601) / 400);
}

double Date_TimeFromYear(double year) { return DATE_MS_PER_DAY * Date_DayFromYear(year); }

double Date_YearFromTime(double t) {
    if (!Finite(t)) return Date_NaN();
    double year = std::floor(t / (DATE_MS_PER_DAY * 365.2425)) + 1970;
    // The estimate is within a year of the answer; a few corrections settle it even
    // where the reals are too coarse to tell neighbouring years apart.
    for (int i = 0; i < 4 && Date_TimeFromYear(year) > t; ++i) year -= 1;
    // At the start of 1971, t is 365 days, the estimate 365 / 365.2425 floors to 0 and gives 1970,
    // and this loop moves it to 1971.
    for (int i = 0; i < 4 && Date_TimeFromYear(year + 1) <= t; ++i) year += 1;
    return year;
}

double Date_MonthFromTime(double t) {
    const double year = Date_YearFromTime(t);
    const double day = DayWithinYear(t, year);
    const double leap = Leap(year);
    // For a NaN time every comparison here and below is false, so the result is -1 as well.
    if (day < 0) return -1;
    if (day < 31) return 0;
    if (day < 59 + leap) return 1;
    for (int m = 2; m < 12; ++m) {
        // December has no next entry in the table, so its end is the year's length. In a leap year
        // each end from March on moves by one day.
        const double end = (m == 11 ? 365 : kDaysBeforeMonth[m + 1]) + leap;
        if (day < end) return m;
    }
    return -1;
}

double Date_DateFromTime(double t) {
    const double year = Date_YearFromTime(t);
    const double day = DayWithinYear(t, year);
    const double leap = Leap(year);
    const double month = Date_MonthFromTime(t);
    if (month == 0) return day + 1;
    // The leap day falls at the end of February, so only later months subtract leap: day 60 of a
    // leap year is 60 - 59 + 1 - 1 = 1, the first of March.
    if (month == 1) return day - 30;
    if (month >= 2 && month <= 11) return day - kDaysBeforeMonth[static_cast<int>(month)] + 1 - leap;
    return Date_NaN();
}

// Fields are not limited to their usual ranges: 90 minutes simply add 5400000.
double Date_MakeTime(double hour, double minute, double second, double ms) {
    if (!Finite(hour) || !Finite(minute) || !Finite(second) || !Finite(ms)) return Date_NaN();
    return std::floor(hour) * 3600000.0 + std::floor(minute) * 60000.0 + std::floor(second) * 1000.0 + std::floor(ms);
}

double Date_MakeDay(double year, double month, double date) {
    if (!Finite(year) || !Finite(month) || !Finite(date)) return Date_NaN();
    const double m = std::floor(month);
    // Whole years in the month carry into the year: month 14 of 2020 is month 2 of 2021, and month
    // -1 is month 11 of 2019.
    const double ym = std::floor(year) + std::floor(m / 12);
    const double mn = m - 12 * std::floor(m / 12);
    const int index = static_cast<int>(mn);
    const double before = kDaysBeforeMonth[index] + (index >= 2 ? Leap(ym) : 0);
    // The date is merely added, so 0 gives the last day of the month before and 32 runs on into
    // the next.
    return std::floor(Date_TimeFromYear(ym) / DATE_MS_PER_DAY) + before + std::floor(date) - 1;
}

double Date_MakeDate(double day, double time) {
    if (!Finite(day) || !Finite(time)) return Date_NaN();
    return day * DATE_MS_PER_DAY + time;
}

double Date_TimeClip(double t) {
    // The limit itself is still valid; only times beyond it become NaN.
    if (!Finite(t) || std::fabs(t) > DATE_MAX_TIME) return Date_NaN();
    return std::floor(t);
}

double Date_ParseText(const char* text) {
    const char* p = text != nullptr ? text : "";
    // Fields the text leaves out keep these values, so "2020-03" is midnight on 1 March 2020.
    double year = 1970, month = 1, day = 1, hours = 0, minutes = 0, seconds = 0, ms = 0;
    double sign = 1, zoneHours = 0, zoneMinutes = 0;
    // Each step reads only when the one before it did.
    if (ReadDigits(p, 4, &year) && ReadField(p, '-', 2, &month) && ReadField(p, '-', 2, &day) &&
        ReadField(p, 'T', 2, &hours) && ReadField(p, ':', 2, &minutes) && ReadField(p, ':', 2, &seconds) &&
        ReadField(p, '.', 3, &ms) && (*p == '+' || *p == '-')) {
        sign = *p == '-' ? -1 : 1;
        ++p;
        if (ReadDigits(p, 2, &zoneHours)) ReadField(p, ':', 2, &zoneMinutes);
    }
    // The text counts months from 1, Date_MakeDay from 0.
    const double dayNumber = Date_MakeDay(year, month - 1, day);
    const double time = Date_MakeTime(hours, minutes, seconds, ms);
    if (std::isnan(dayNumber) || std::isnan(time)) return Date_NaN();
    // The offset is subtracted to reach UTC: 12:00 at +02:00 is 10:00, and at -02:00 it is 14:00.
    return dayNumber * DATE_MS_PER_DAY + time - sign * Date_MakeTime(zoneHours, zoneMinutes, 0, 0);
}

bool Date_FormatISO(double t, char* buffer, size_t size) {
    // Rejecting NaN and the infinities first also keeps the integer casts below defined.
    if (!Finite(t) || std::fabs(t) > DATE_MAX_TIME) return false;
    // Floor keeps the time within the day positive before 1970: t = -1 gives day -1 and 86399999
    // ms, printed as 23:59:59.999 on 1969-12-31.
    const double dayNumber = std::floor(t / DATE_MS_PER_DAY);
    const auto inDay = static_cast<int64_t>(t - dayNumber * DATE_MS_PER_DAY);  // 0 .. 86399999
    const auto year = static_cast<int64_t>(Date_YearFromTime(t));
    const auto month = static_cast<int>(Date_MonthFromTime(t)) + 1;
    const auto date = static_cast<int>(Date_DateFromTime(t));
    const int hours = static_cast<int>(inDay / 3600000);
    const int minutes = static_cast<int>(inDay / 60000 % 60);
    const int seconds = static_cast<int>(inDay / 1000 % 60);
    const int millis = static_cast<int>(inDay % 1000);
    // A valid time value's year lies within +-275,760.
    char yearText[16];
    // Years outside four digits take a sign and six digits, so -1 becomes -000001.
    if (year >= 0 && year <= 9999) {
        std::snprintf(yearText, sizeof yearText, "%04d", static_cast<int>(year));
    } else {
        std::snprintf(yearText, sizeof yearText, "%c%06d", year < 0 ? '-' : '+',
                      static_cast<int>(year < 0 ? -year : year) % 1000000);
    }
    // The longest form, with a six-digit year, needs 28 bytes including the terminator.
    std::snprintf(buffer, size, "%s-%02d-%02dT%02d:%02d:%02d.%03dZ", yearText, month, date, hours, minutes, seconds,
                  millis);
    return true;
}
