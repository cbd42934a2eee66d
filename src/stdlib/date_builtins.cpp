/*
 * Gives scripts dates as one double, whole days plus a day fraction, and converts them to calendar
 * fields and back. A date goes through Date_ToSeconds to Unix seconds and through FieldsOfSeconds
 * to a struct tm; SecondsOfFields and Date_FromSeconds lead back. One shared setting, local time
 * or UTC, steers date creation, field reads and the current time, while the date_inc_ builtins
 * stay in UTC. The date strings also share a locale that is made on first use. The table at the
 * end binds script names to functions, often several names to one template.
 */
#include "stdlib/date_builtins.h"

#include <langinfo.h>
#include <locale.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "core/code/runtime_error.h"
#include "core/value/builtin_args.h"
#include "core/value/value.h"
#include "platform/time/clock.h"

namespace {
bool g_localTime = true;  // Date_IsLocalTime
}  // namespace

bool Date_IsLocalTime() { return g_localTime; }
void Date_SetLocalTime(bool local) { g_localTime = local; }

// The half second guards the way back. Dividing by 86400 is inexact, and a date a hair too small
// would be cut to the second before. Second 86400 becomes the epoch day plus 1.0000058, which
// Date_ToSeconds reads as about 86400.5 and cuts to 86400.
double Date_FromSeconds(int64_t seconds) {
    return (static_cast<double>(seconds) + 0.5) / 86400.0 + DATE_UNIX_EPOCH_DAY;
}

bool Date_ToSeconds(double date, int64_t* seconds) {
    // The limits lie just inside the int64 range of about 9.22e18, so the cast below cannot
    // overflow; infinities fail them too. The cast cuts toward zero, so -0.4 becomes second 0 and
    // still counts as 1970.
    const double s = (date - DATE_UNIX_EPOCH_DAY) * 86400.0;
    // NaN fails both comparisons.
    if (!(s > -9.2e18 && s < 9.2e18)) return false;
    *seconds = static_cast<int64_t>(s);
    return true;
}

namespace {

// The one conversion from seconds to fields: none before 1970 (the answers games
// were made against), none where the library gives none.
bool FieldsOfSeconds(int64_t seconds, bool local, struct tm* fields) {
    // One day before the epoch day gives -86400 and is refused. Each caller turns the refusal into
    // its own answer, such as -1, 0 or "invalid time".
    if (seconds < 0) return false;
    const auto t = static_cast<time_t>(seconds);
    // The _r forms write into the caller's struct, so a second conversion does not overwrite the
    // first.
    return (local ? localtime_r(&t, fields) : gmtime_r(&t, fields)) != nullptr;
}

}  // namespace

bool Date_Fields(double date, bool local, struct tm* fields) {
    int64_t seconds = 0;
    return Date_ToSeconds(date, &seconds) && FieldsOfSeconds(seconds, local, fields);
}

// 2024 and 2000 are leap years; 1900 is not, as it divides by 100 but not by 400.
bool Date_IsLeapYear(int32_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// A month outside 1 to 12 answers 0 days, so the table is never read out of range.
int32_t Date_DaysInMonth(int32_t year, int32_t month) {
    static constexpr int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && Date_IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool Date_IsValid(int32_t day, int32_t month, int32_t year) {
    // The month is tested before its length is looked up. 29 February passes for 2024 and fails
    // for 2023; years have no upper limit here.
    return year >= 1970 && month >= 1 && month <= 12 && day >= 1 && day <= Date_DaysInMonth(year, month);
}

// Month and day count from 1. For 1 March 2024 at midnight the days are 0 + 31 + 29 = 60, which
// gives 5184000 seconds. The day count is 64 bits wide and so carries the whole sum in 64 bits.
int64_t Date_SecondsIntoYear(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second) {
    int64_t days = static_cast<int64_t>(day) - 1;
    for (int32_t m = 1; m < month && m <= 12; ++m) days += Date_DaysInMonth(year, m);
    return second + 60 * (minute + 60 * (hour + 24 * days));
}

const struct tm* Date_GetCurrentTime() {
    // The one buffer is overwritten by the next call, so callers must read or copy the fields
    // before they call again.
    static struct tm current;
    const time_t now = static_cast<time_t>(Clock_WallSeconds());
    // If the conversion fails, the fields are all zero, which reads as the year 1900; no date that
    // Date_Fields accepts can match that.
    if ((g_localTime ? localtime_r(&now, &current) : gmtime_r(&now, &current)) == nullptr)
        std::memset(&current, 0, sizeof current);
    return &current;
}

// ---------------------------------------------------------------------------
// The locale of the date strings

namespace {

// Null until the first date string or Date_UseLocale needs it. Owned here: whoever replaces it
// must free the old one.
locale_t g_dateLocale = nullptr;

// Prefers the first locale if its codeset is UTF-8, then C.UTF-8, then the first locale whatever
// its codeset, and plain C last. The caller owns the result.
locale_t UserDateLocale() {
    locale_t user = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
    if (user != nullptr && std::strcmp(nl_langinfo_l(CODESET, user), "UTF-8") == 0) return user;
    if (locale_t utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))) {
        // The first locale lost to C.UTF-8 and is freed here, since only one of the two is handed
        // out.
        if (user != nullptr) freelocale(user);
        return utf8;
    }
    return user != nullptr ? user : newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
}

locale_t DateLocale() {
    if (g_dateLocale == nullptr) g_dateLocale = UserDateLocale();
    return g_dateLocale;
}

}  // namespace

bool Date_UseLocale(const char* name) {
    // The new locale is made before the old one is freed, so an unknown name answers false and
    // leaves the current one in use. A null name goes back to the default choice.
    locale_t next = name != nullptr ? newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr)) : UserDateLocale();
    if (next == nullptr) return false;
    if (g_dateLocale != nullptr) freelocale(g_dateLocale);
    g_dateLocale = next;
    return true;
}

// ---------------------------------------------------------------------------
// Builtins

namespace {

// Leaves the calling builtin at once, with its result untouched, when too few arguments came. It
// relies on a parameter named argc and a void return type.
#define NEED_ARGS(n)            \
    do {                        \
        if (argc < (n)) return; \
    } while (0)

using Args = ScriptValue*;

inline void SetReal(ScriptValue& result, double d) { ScriptValue_SetReal(&result, d); }

// Fields of argument 0 (a date) by the setting.
inline bool ArgFields(const Args args, struct tm* fields) { return Date_Fields(ZQGR(args, 0), g_localTime, fields); }

// Fields to seconds by the setting; -1 (as the library answers) for times it
// refuses and for times before 1970.
int64_t SecondsOfFields(struct tm* fields, bool local) {
    // Both calls also normalise the fields in place, which creation and date_inc_ rely on: day 32
    // of January becomes 1 February.
    const time_t t = local ? mktime(fields) : timegm(fields);
    return t < 0 ? -1 : static_cast<int64_t>(t);
}

void MakeDate(ScriptValue& result, int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
              int32_t second) {
    struct tm fields {};
    // The subtraction is done in 64 bits because year may be as low as INT_MIN. Years before 1900
    // are held at 1900, which with ordinary months and days still lands before 1970 and is refused
    // below.
    const int64_t yearField = static_cast<int64_t>(year) - 1900;
    fields.tm_year = yearField < 0 ? 0 : static_cast<int>(yearField);
    // tm_mon counts from 0. INT_MIN is passed on as it is, since subtracting 1 from it would
    // overflow.
    fields.tm_mon = month == INT_MIN ? INT_MIN : month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // Lets the library decide whether daylight saving applies at that local time; a fixed 0 would
    // shift summer dates by an hour.
    fields.tm_isdst = -1;
    const int64_t t = SecondsOfFields(&fields, g_localTime);
    // Covers both a time the library refuses and one before 1970; the result is not set then.
    // Fields merely out of range do not end here, as they are carried over: month 13 becomes
    // January of the next year.
    if (t == -1) {
        Error_Fatal("invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
        return;
    }
    SetReal(result, Date_FromSeconds(t));
}

void F_DateCurrent(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    // The stored date counts from the Unix epoch whatever the setting is; the zone matters only
    // when fields are read. All three date_current_ names lead here, so date_current_date carries
    // the time of day as well.
    SetReal(result, Date_FromSeconds(Clock_WallSeconds()));
}

void F_DateCreateDatetime(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(6);
    MakeDate(result, ZQGI32(args, 0), ZQGI32(args, 1), ZQGI32(args, 2), ZQGI32(args, 3), ZQGI32(args, 4),
             ZQGI32(args, 5));
}

void F_DateCreateDate(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(3);
    // Midnight in the zone of the setting. Date_FromSeconds adds its half second, so the fraction
    // is not exactly 0 even in UTC.
    MakeDate(result, ZQGI32(args, 0), ZQGI32(args, 1), ZQGI32(args, 2), 0, 0, 0);
}

inline bool ValidTime(int32_t hour, int32_t minute, int32_t second) {
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

// The time of day as a day fraction; fields out of range are a (non-fatal) error
// and -1.
void F_DateCreateTime(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(3);
    const int32_t hour = ZQGI32(args, 0), minute = ZQGI32(args, 1), second = ZQGI32(args, 2);
    if (!ValidTime(hour, minute, second)) {
        ReportRuntimeError("date_create_time: the time of day is out of range", false);
        SetReal(result, -1.0);
        return;
    }
    // 6:30:00 gives 0.25 + 30/1440, about 0.27083. No half second is added and the zone setting
    // plays no part.
    SetReal(result, hour / 24.0 + minute / 1440.0 + second / 86400.0);
}

void F_DateValidDatetime(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(6);
    // Scripts pass year, month, day, while Date_IsValid takes day, month, year; hence the indices
    // 2, 1, 0.
    const bool valid = Date_IsValid(ZQGI32(args, 2), ZQGI32(args, 1), ZQGI32(args, 0)) &&
                       ValidTime(ZQGI32(args, 3), ZQGI32(args, 4), ZQGI32(args, 5));
    SetReal(result, valid ? 1.0 : 0.0);
}

void F_DateValidDate(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(3);
    SetReal(result, Date_IsValid(ZQGI32(args, 2), ZQGI32(args, 1), ZQGI32(args, 0)) ? 1.0 : 0.0);
}

void F_DateValidTime(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(3);
    SetReal(result, ValidTime(ZQGI32(args, 0), ZQGI32(args, 1), ZQGI32(args, 2)) ? 1.0 : 0.0);
}

// date_inc_*: always in UTC. The field of tm that moves, and by how many per unit.
enum class DateField { Year, Month, Day, Hour, Minute, Second };

// Moves one field and lets timegm carry the excess, so the day is not clamped to the month: 31
// January 2024 plus one month is 31 February, which becomes 2 March. In UTC no daylight saving
// change can bend the step. Weeks are the Day field with 7 per unit.
template <DateField kField, int32_t kPerUnit>
void F_DateInc(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(2);
    int64_t seconds = 0;
    struct tm fields {};
    const bool have = Date_ToSeconds(ZQGR(args, 0), &seconds) && FieldsOfSeconds(seconds, false, &fields);
    // Widened before the multiplication, so that a large week count times 7 cannot overflow.
    const int64_t amount = static_cast<int64_t>(ZQGI32(args, 1)) * kPerUnit;
    if (!have) {
        SetReal(result, -1.0);
        return;
    }
    int* field = nullptr;
    switch (kField) {
        case DateField::Year:
            field = &fields.tm_year;
            break;
        case DateField::Month:
            field = &fields.tm_mon;
            break;
        case DateField::Day:
            field = &fields.tm_mday;
            break;
        case DateField::Hour:
            field = &fields.tm_hour;
            break;
        case DateField::Minute:
            field = &fields.tm_min;
            break;
        case DateField::Second:
            field = &fields.tm_sec;
            break;
    }
    const int64_t moved = *field + amount;
    // A field the library cannot hold moves the date nowhere it could name.
    if (moved < INT_MIN || moved > INT_MAX) {
        SetReal(result, -1.0);
        return;
    }
    *field = static_cast<int>(moved);
    SetReal(result, Date_FromSeconds(SecondsOfFields(&fields, false)));
}

// The date_get_ builtins of one field; -1 without fields.
enum class DatePart { Year, Month, Week, Day, Hour, Minute, Second, Weekday };

template <DatePart kPart>
void F_DateGet(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(1);
    struct tm f {};
    if (!ArgFields(args, &f)) {
        SetReal(result, -1.0);
        return;
    }
    int32_t value = 0;
    switch (kPart) {
        case DatePart::Year:
            value = f.tm_year + 1900;
            break;
        case DatePart::Month:
            value = f.tm_mon + 1;
            break;
        case DatePart::Week:
            // Weeks are blocks of seven days from 1 January, numbered from 0, whatever the
            // weekday: 7 January gives 0, 8 January gives 1, and the last days of the year give
            // 52.
            value = f.tm_yday / 7;
            break;
        case DatePart::Day:
            value = f.tm_mday;
            break;
        case DatePart::Hour:
            value = f.tm_hour;
            break;
        case DatePart::Minute:
            value = f.tm_min;
            break;
        case DatePart::Second:
            value = f.tm_sec;
            break;
        case DatePart::Weekday:
            // Counts from 0 for Sunday to 6 for Saturday.
            value = f.tm_wday;
            break;
    }
    SetReal(result, value);
}

// The _of_year builtins: seconds into the year over the divisor; the day form
// counts its day from 1. 0 without fields.
template <int64_t kDivisor, int32_t kDayOffset>
void F_DateOfYear(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(1);
    struct tm f {};
    if (!ArgFields(args, &f)) {
        SetReal(result, 0.0);
        return;
    }
    // At midnight on 1 February 31 days have passed. The hour form gives 31 * 86400 / 3600 = 744;
    // the day form adds one day first and gives 32.
    const int64_t seconds =
        Date_SecondsIntoYear(f.tm_year + 1900, f.tm_mon + 1, f.tm_mday + kDayOffset, f.tm_hour, f.tm_min, f.tm_sec);
    // The division is done in integers, so a started unit is dropped: 12:30 on 1 January is hour
    // 12.
    SetReal(result, static_cast<double>(seconds / kDivisor));
}

// Spans: |date1 - date2| times the factor.
template <typename Factor>
void F_DateSpan(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(2);
    // The order of the dates does not matter, and the half second that both dates carry cancels
    // out. The factor is a type because a double cannot be a template argument before C++20.
    SetReal(result, std::fabs(ZQGR(args, 0) - ZQGR(args, 1)) * Factor::kValue);
}
struct YearFactor {
    // 1 / 365.25, the mean year with leap days: 730.5 days make 2 years.
    static constexpr double kValue = 0.0027378507871321013;
};
struct MonthFactor {
    // 12 / 365.25, a mean month of 30.4375 days, so 31 days of January count as slightly more than
    // one month.
    static constexpr double kValue = 0.03285420944558522;
};
struct WeekFactor {
    static constexpr double kValue = 1.0 / 7.0;
};
struct DayFactor {
    static constexpr double kValue = 1.0;
};
struct HourFactor {
    static constexpr double kValue = 24.0;
};
struct MinuteFactor {
    static constexpr double kValue = 1440.0;
};
struct SecondFactor {
    static constexpr double kValue = 86400.0;
};

template <typename T>
inline double Compare(T a, T b) {
    return a == b ? 0.0 : (a > b ? 1.0 : -1.0);
}

// The part after the point keeps the sign of the number: 2.75 gives 0.75 and -2.75 gives -0.75.
inline double Fraction(double d) {
    double whole = 0.0;
    return std::modf(d, &whole);
}

void F_DateCompareDatetime(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(2);
    SetReal(result, Compare(ZQGR(args, 0), ZQGR(args, 1)));
}

void F_DateCompareDate(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(2);
    // Compares day numbers as integers without going through calendar fields, so the zone setting
    // has no influence on where a day begins.
    SetReal(result, Compare(ZQGI32(args, 0), ZQGI32(args, 1)));
}

void F_DateCompareTime(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(2);
    SetReal(result, Compare(Fraction(ZQGR(args, 0)), Fraction(ZQGR(args, 1))));
}

void F_DateDateOf(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(1);
    SetReal(result, ZQGI32(args, 0));
}

void F_DateTimeOf(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(1);
    SetReal(result, Fraction(ZQGR(args, 0)));
}

template <char kConversion>
void F_DateString(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(1);
    struct tm f {};
    if (!ArgFields(args, &f)) {
        ScriptValue_SetString(&result, "invalid time");
        return;
    }
    // The format is built from the template argument: %c for date and time, %x for the date, %X
    // for the time, each in the form of the date locale.
    static constexpr char kFormat[] = {'%', kConversion, '\0'};
    char text[1024];
    const size_t length = strftime_l(text, sizeof text, kFormat, &f, DateLocale());
    // strftime_l answers 0 and leaves the buffer undefined when the text does not fit; the zero at
    // index 0 turns that into an empty string.
    text[length < sizeof text ? length : 0] = '\0';
    ScriptValue_SetString(&result, text);
}

void F_DateDaysInMonth(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(1);
    struct tm f {};
    SetReal(result, ArgFields(args, &f) ? Date_DaysInMonth(f.tm_year + 1900, f.tm_mon + 1) : 0);
}

void F_DateDaysInYear(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(1);
    struct tm f {};
    // A date without fields, such as one before 1970, answers 365, while date_days_in_month
    // answers 0 for it.
    SetReal(result, ArgFields(args, &f) && Date_IsLeapYear(f.tm_year + 1900) ? 366.0 : 365.0);
}

void F_DateLeapYear(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(1);
    struct tm f {};
    SetReal(result, ArgFields(args, &f) && Date_IsLeapYear(f.tm_year + 1900) ? 1.0 : 0.0);
}

void F_DateIsToday(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(1);
    struct tm f {};
    if (!ArgFields(args, &f)) {
        SetReal(result, 0.0);
        return;
    }
    // Read under the same zone setting as the argument's fields, so both sides agree on where the
    // day begins.
    const struct tm* now = Date_GetCurrentTime();
    const bool today = f.tm_year == now->tm_year && f.tm_mon == now->tm_mon && f.tm_yday == now->tm_yday;
    SetReal(result, today ? 1.0 : 0.0);
}

void F_DateSetTimezone(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    NEED_ARGS(1);
    // 0 chooses local time and any other number UTC. Dates already held by scripts keep their
    // value; only later conversions read them differently.
    g_localTime = ZQGI32(args, 0) == 0;
}

void F_DateGetTimezone(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    SetReal(result, g_localTime ? 0.0 : 1.0);
}

#undef NEED_ARGS

}  // namespace

// Each entry is a script name, its function and its argument count. The counts match the NEED_ARGS
// checks in the functions, so a change to one needs the same change to the other.
const BuiltinFunctionDef kDateFunctions[] = {
    {"date_current_datetime", F_DateCurrent, 0},
    {"date_current_date", F_DateCurrent, 0},
    {"date_current_time", F_DateCurrent, 0},
    {"date_create_datetime", F_DateCreateDatetime, 6},
    {"date_create_date", F_DateCreateDate, 3},
    {"date_create_time", F_DateCreateTime, 3},
    {"date_valid_datetime", F_DateValidDatetime, 6},
    {"date_valid_date", F_DateValidDate, 3},
    {"date_valid_time", F_DateValidTime, 3},
    {"date_inc_year", F_DateInc<DateField::Year, 1>, 2},
    {"date_inc_month", F_DateInc<DateField::Month, 1>, 2},
    {"date_inc_week", F_DateInc<DateField::Day, 7>, 2},
    {"date_inc_day", F_DateInc<DateField::Day, 1>, 2},
    {"date_inc_hour", F_DateInc<DateField::Hour, 1>, 2},
    {"date_inc_minute", F_DateInc<DateField::Minute, 1>, 2},
    {"date_inc_second", F_DateInc<DateField::Second, 1>, 2},
    {"date_get_year", F_DateGet<DatePart::Year>, 1},
    {"date_get_month", F_DateGet<DatePart::Month>, 1},
    {"date_get_week", F_DateGet<DatePart::Week>, 1},
    {"date_get_day", F_DateGet<DatePart::Day>, 1},
    {"date_get_hour", F_DateGet<DatePart::Hour>, 1},
    {"date_get_minute", F_DateGet<DatePart::Minute>, 1},
    {"date_get_second", F_DateGet<DatePart::Second>, 1},
    {"date_get_weekday", F_DateGet<DatePart::Weekday>, 1},
    {"date_get_day_of_year", F_DateOfYear<86400, 1>, 1},
    {"date_get_hour_of_year", F_DateOfYear<3600, 0>, 1},
    {"date_get_minute_of_year", F_DateOfYear<60, 0>, 1},
    {"date_get_second_of_year", F_DateOfYear<1, 0>, 1},
    {"date_year_span", F_DateSpan<YearFactor>, 2},
    {"date_month_span", F_DateSpan<MonthFactor>, 2},
    {"date_week_span", F_DateSpan<WeekFactor>, 2},
    {"date_day_span", F_DateSpan<DayFactor>, 2},
    {"date_hour_span", F_DateSpan<HourFactor>, 2},
    {"date_minute_span", F_DateSpan<MinuteFactor>, 2},
    {"date_second_span", F_DateSpan<SecondFactor>, 2},
    {"date_compare_datetime", F_DateCompareDatetime, 2},
    {"date_compare_date", F_DateCompareDate, 2},
    {"date_compare_time", F_DateCompareTime, 2},
    {"date_date_of", F_DateDateOf, 1},
    {"date_time_of", F_DateTimeOf, 1},
    {"date_datetime_string", F_DateString<'c'>, 1},
    {"date_date_string", F_DateString<'x'>, 1},
    {"date_time_string", F_DateString<'X'>, 1},
    {"date_days_in_month", F_DateDaysInMonth, 1},
    {"date_days_in_year", F_DateDaysInYear, 1},
    {"date_leap_year", F_DateLeapYear, 1},
    {"date_is_today", F_DateIsToday, 1},
    {"date_set_timezone", F_DateSetTimezone, 1},
    {"date_get_timezone", F_DateGetTimezone, 0},
};
// Taken from the table's size, so a new entry needs no other change.
const int32_t kDateFunctionCount = static_cast<int32_t>(sizeof kDateFunctions / sizeof kDateFunctions[0]);
