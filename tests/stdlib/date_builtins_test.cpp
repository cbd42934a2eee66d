// The date builtins: golden dates in UTC, the calendar arithmetic, dates before
// 1970, and local time under other time zones against UTC.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

#include "stdlib/date_builtins.h"
#include "support/builtin_call.h"

namespace date_builtins_test {

// Days from 1970-01-01 to a civil date (proleptic Gregorian), computed here on its
// own: era arithmetic over 400-year cycles.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // Years run from March here, so January and February belong to the year before and a leap day
    // comes last in its year.
    y -= m <= 2 ? 1 : 0;
    // Division truncates toward zero, so a negative year is shifted by 399 first to round down:
    // year -1 falls in era -1, not 0.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // March counts as month 0 and February as 11. The 153 / 5 step yields the days before each
    // month: 0 for March, 31 for April, 61 for May.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days, and 719468 days lie between 1 March of year 0 and the epoch. For
    // 1970-01-01: era 4, year 369 of it, day 306, so doe is 135080 and 584388 + 135080 - 719468 =
    // 0.
    return era * 146097 + doe - 719468;
}

// The date value of a UTC instant, with the half second every made date carries.
double UtcDate(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, double offsetHours = 0.0) {
    const double seconds =
        static_cast<double>(DaysFromCivil(y, mo, d)) * 86400.0 + h * 3600.0 + mi * 60.0 + s - offsetHours * 3600.0;
    // Date values count days, with 25569 standing for 1 January 1970. The half second keeps
    // rounding in the division from dropping a time into the second before it.
    return (seconds + 0.5) / 86400.0 + 25569.0;
}

// Runs each test in a time zone (UTC unless the test changes it) and in the
// timezone setting it chooses; puts both back.
class DateTest : public ::testing::Test {
protected:
    // The zone and the local-time setting belong to the whole process, so they are saved before
    // being changed and later tests are not affected.
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        hadTz_ = tz != nullptr;
        // Copied into a string at once, because the pointer from getenv may not survive the setenv
        // call in UseZone.
        if (hadTz_) savedTz_ = tz;
        UseZone("UTC0");
        savedLocal_ = Date_IsLocalTime();
        Date_SetLocalTime(false);
        // Month names, day names and the short date layout depend on the locale, and the expected
        // texts are those of "C". A failure here skips the test body.
        ASSERT_TRUE(Date_UseLocale("C"));
    }
    // An unset TZ is not the same as an empty one, so hadTz_ decides whether the variable is
    // restored or removed. tzset must follow, or the C library could go on using the test's last
    // zone.
    void TearDown() override {
        if (hadTz_)
            setenv("TZ", savedTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        Date_SetLocalTime(savedLocal_);
        Date_UseLocale(nullptr);
    }
    static void UseZone(const char* tz) {
        setenv("TZ", tz, 1);
        // Changing the environment alone is not enough: localtime_r is not required to read TZ
        // again by itself.
        tzset();
    }
    // For calls that must succeed: an error text fails the test under the builtin's name. Tests
    // that expect an error use Call directly.
    static double Real(const char* name, Values&& args) {
        Call call(name, std::move(args));
        EXPECT_EQ(call.error, "") << name;
        return call.Real();
    }

private:
    bool hadTz_ = false;
    std::string savedTz_;
    bool savedLocal_ = true;
};

TEST_F(DateTest, TheGoldenDateInUtc) {
    const double d = Real("date_create_datetime", {R(2015), R(12), R(23), R(10), R(30), R(0)});
    // 23 December 2015 is 16792 days after the epoch, and 16792 + 25569 = 42361. The time 10:30 is
    // 10.5 / 24 = 0.4375 of a day.
    EXPECT_DOUBLE_EQ(d, 42361.4375 + 0.5 / 86400.0);
    EXPECT_DOUBLE_EQ(d, UtcDate(2015, 12, 23, 10, 30));
    EXPECT_EQ(Real("date_get_hour", {R(d)}), 10);
    EXPECT_EQ(Real("date_get_minute", {R(d)}), 30);
    EXPECT_EQ(Real("date_get_second", {R(d)}), 0);
    EXPECT_EQ(Real("date_get_year", {R(d)}), 2015);
    EXPECT_EQ(Real("date_get_month", {R(d)}), 12);
    EXPECT_EQ(Real("date_get_day", {R(d)}), 23);
    EXPECT_EQ(Real("date_get_weekday", {R(d)}), 3);  // a Wednesday
    EXPECT_DOUBLE_EQ(Real("date_create_date", {R(2015), R(12), R(23)}), UtcDate(2015, 12, 23));

    EXPECT_EQ(Call("date_datetime_string", Values{R(d)}).Text(), "Wed Dec 23 10:30:00 2015");
    EXPECT_EQ(Call("date_date_string", Values{R(d)}).Text(), "12/23/15");
    EXPECT_EQ(Call("date_time_string", Values{R(d)}).Text(), "10:30:00");
}

TEST_F(DateTest, MonthAndLeapArithmeticAlwaysInUtc) {
    struct Case {
        const char* name;
        double from;
        int amount;
        double expected;
    };
    // A day past the end of the month runs on into the next one. 31 January plus a month is 31
    // February, which is 3 March in 2015 (31 - 28) and 2 March in 2016 (31 - 29). In the same way
    // 29 February 2016 plus a year becomes 1 March 2017.
    const Case cases[] = {
        {"date_inc_month", UtcDate(2015, 1, 31), 1, UtcDate(2015, 3, 3)},
        {"date_inc_month", UtcDate(2016, 1, 31), 1, UtcDate(2016, 3, 2)},
        {"date_inc_day", UtcDate(2016, 2, 28), 1, UtcDate(2016, 2, 29)},
        {"date_inc_day", UtcDate(2015, 2, 28), 1, UtcDate(2015, 3, 1)},
        {"date_inc_year", UtcDate(2016, 2, 29), 1, UtcDate(2017, 3, 1)},
        {"date_inc_week", UtcDate(2015, 12, 23), 2, UtcDate(2016, 1, 6)},
        {"date_inc_hour", UtcDate(2015, 12, 31, 23), 2, UtcDate(2016, 1, 1, 1)},
        {"date_inc_minute", UtcDate(2015, 12, 23, 10, 30), -45, UtcDate(2015, 12, 23, 9, 45)},
        {"date_inc_second", UtcDate(2015, 12, 23, 10, 30), 3600, UtcDate(2015, 12, 23, 11, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(Real(c.name, {R(c.from), R(c.amount)}), c.expected);
    }
    // The local setting does not change them.
    UseZone("JST-9");
    Date_SetLocalTime(true);
    EXPECT_DOUBLE_EQ(Real("date_inc_month", {R(UtcDate(2015, 1, 31)), R(1)}), UtcDate(2015, 3, 3));
    // A date before 1970 has no fields: -1; a move to before 1970 gives what the
    // library's -1 gives.
    EXPECT_EQ(Real("date_inc_day", {R(UtcDate(1969, 6, 1)), R(1)}), -1.0);
    // The failed move leaves -1 as the seconds, and that still goes through the usual formula: (-1
    // + 0.5) / 86400 + 25569.
    EXPECT_DOUBLE_EQ(Real("date_inc_day", {R(UtcDate(1970, 1, 1)), R(-1)}), 25569.0 - 0.5 / 86400.0);
    // A field pushed past what the library holds moves nowhere.
    EXPECT_EQ(Real("date_inc_second", {R(UtcDate(2015, 1, 1)), R(2147483647)}) > 0, true);
    // The same amount in seconds only has to give a positive date, while in years it has to answer
    // -1.
    EXPECT_EQ(Real("date_inc_year", {R(UtcDate(2015, 1, 1)), R(2147483647)}), -1.0);
}

TEST_F(DateTest, PartsOfTheYearAndTheCalendar) {
    // Days of the year count from 1, but hours, minutes and seconds of the year count from 0.
    EXPECT_EQ(Real("date_get_day_of_year", {R(UtcDate(2015, 1, 1))}), 1);
    EXPECT_EQ(Real("date_get_day_of_year", {R(UtcDate(2016, 12, 31, 23, 59, 59))}), 366);
    EXPECT_EQ(Real("date_get_hour_of_year", {R(UtcDate(2015, 1, 1, 5))}), 5);
    // One full day is 1440 minutes, plus the one minute past midnight.
    EXPECT_EQ(Real("date_get_minute_of_year", {R(UtcDate(2015, 1, 2, 0, 1))}), 1441);
    EXPECT_EQ(Real("date_get_second_of_year", {R(UtcDate(2015, 2, 1, 0, 0, 7))}), 31 * 86400 + 7);
    // Weeks are blocks of seven days from 1 January, whatever the weekday: the 7th is still in
    // week 0 and the 8th starts week 1.
    EXPECT_EQ(Real("date_get_week", {R(UtcDate(2015, 1, 7))}), 0);
    EXPECT_EQ(Real("date_get_week", {R(UtcDate(2015, 1, 8))}), 1);
    // Weekdays count from Sunday as 0, so Saturday is 6 and Friday is 5.
    EXPECT_EQ(Real("date_get_weekday", {R(UtcDate(2000, 1, 1))}), 6);
    EXPECT_EQ(Real("date_get_weekday", {R(UtcDate(1970, 1, 2))}), 5);
    EXPECT_EQ(Real("date_days_in_month", {R(UtcDate(2000, 2, 10))}), 29);
    // 2100 divides by 100 but not by 400, so it is no leap year, while 2000 is one.
    EXPECT_EQ(Real("date_days_in_month", {R(UtcDate(2100, 2, 10))}), 28);
    EXPECT_EQ(Real("date_days_in_year", {R(UtcDate(2000, 6, 1))}), 366);
    EXPECT_EQ(Real("date_days_in_year", {R(UtcDate(1900 + 200, 6, 1))}), 365);
    EXPECT_EQ(Real("date_leap_year", {R(UtcDate(2016, 6, 1))}), 1);
    EXPECT_EQ(Real("date_leap_year", {R(UtcDate(2015, 6, 1))}), 0);

    struct Valid {
        const char* name;
        int a, b, c;
        double expected;
    };
    // 31 December 1969 is a real calendar day but not valid here, because dates start at 1970.
    for (const Valid& v : {Valid{"date_valid_date", 2015, 2, 29, 0}, Valid{"date_valid_date", 2016, 2, 29, 1},
                           Valid{"date_valid_date", 1969, 12, 31, 0}, Valid{"date_valid_date", 2015, 13, 1, 0},
                           Valid{"date_valid_date", -5, 1, 1, 0}, Valid{"date_valid_time", 24, 0, 0, 0},
                           Valid{"date_valid_time", -1, 0, 0, 0}, Valid{"date_valid_time", 23, 59, 59, 1},
                           Valid{"date_valid_time", 0, 60, 0, 0}}) {
        // Many rows share a name, so the first field is added to tell them apart in a failure
        // message.
        SCOPED_TRACE(std::string(v.name) + " " + std::to_string(v.a));
        EXPECT_EQ(Real(v.name, {R(v.a), R(v.b), R(v.c)}), v.expected);
    }
    EXPECT_EQ(Real("date_valid_datetime", {R(2016), R(2), R(29), R(23), R(59), R(59)}), 1);
    // A 60th second is refused, so leap seconds cannot be entered.
    EXPECT_EQ(Real("date_valid_datetime", {R(2016), R(2), R(29), R(23), R(59), R(60)}), 0);
}

TEST_F(DateTest, SpansAndComparisons) {
    // A year is taken as 365.25 days and a month as a twelfth of that, 30.4375 days, whatever the
    // calendar says.
    EXPECT_DOUBLE_EQ(Real("date_year_span", {R(40000.0), R(40365.25)}), 1.0);
    // The later date comes first here and the span is still positive, so the order of the
    // arguments does not matter.
    EXPECT_DOUBLE_EQ(Real("date_month_span", {R(40365.25), R(40000.0)}), 12.0);
    EXPECT_DOUBLE_EQ(Real("date_week_span", {R(40000.0), R(40014.0)}), 2.0);
    EXPECT_DOUBLE_EQ(Real("date_day_span", {R(40000.5), R(40000.0)}), 0.5);
    EXPECT_DOUBLE_EQ(Real("date_hour_span", {R(40000.5), R(40000.0)}), 12.0);
    EXPECT_DOUBLE_EQ(Real("date_minute_span", {R(40000.5), R(40000.0)}), 720.0);
    EXPECT_DOUBLE_EQ(Real("date_second_span", {R(40000.5), R(40000.0)}), 43200.0);

    // Only the whole days are compared, and both are 42361. The time comparison below looks at the
    // fractions, .9 against .1.
    EXPECT_EQ(Real("date_compare_date", {R(42361.9), R(42361.1)}), 0);
    EXPECT_EQ(Real("date_compare_time", {R(42361.9), R(42361.1)}), 1);
    EXPECT_EQ(Real("date_compare_time", {R(42361.1), R(42362.9)}), -1);
    EXPECT_EQ(Real("date_compare_datetime", {R(42361.9), R(42361.1)}), 1);
    EXPECT_EQ(Real("date_compare_datetime", {R(42361.1), R(42361.9)}), -1);
    EXPECT_EQ(Real("date_compare_datetime", {R(42361.1), R(42361.1)}), 0);
    EXPECT_EQ(Real("date_date_of", {R(42361.9)}), 42361);
    EXPECT_DOUBLE_EQ(Real("date_time_of", {R(42361.75)}), 0.75);
}

TEST_F(DateTest, TheTimeOfDayIsAFractionOfADay) {
    // 10:30 is 37800 of 86400 seconds. Unlike a full date, a bare time carries no added half
    // second.
    EXPECT_DOUBLE_EQ(Real("date_create_time", {R(10), R(30), R(0)}), 0.4375);
    EXPECT_DOUBLE_EQ(Real("date_create_time", {R(0), R(0), R(1)}), 1.0 / 86400.0);
    // An hour of 24 both answers -1 and reports an error that names the builtin.
    Call bad("date_create_time", Values{R(24), R(0), R(0)});
    EXPECT_EQ(bad.Real(), -1.0);
    EXPECT_NE(bad.error.find("date_create_time"), std::string::npos);
}

TEST_F(DateTest, DatesBefore1970HaveNoFields) {
    const double d = UtcDate(1969, 12, 31, 12);
    for (const char* name : {"date_get_year", "date_get_month", "date_get_week", "date_get_day", "date_get_hour",
                             "date_get_minute", "date_get_second", "date_get_weekday"}) {
        SCOPED_TRACE(name);
        // This group answers -1 for a date without fields, whereas the next group answers 0.
        // Scripts can see the difference, so a builtin must not move from one group to the other.
        EXPECT_EQ(Real(name, {R(d)}), -1.0);
    }
    for (const char* name : {"date_get_day_of_year", "date_get_hour_of_year", "date_get_minute_of_year",
                             "date_get_second_of_year", "date_days_in_month", "date_leap_year", "date_is_today"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Real(name, {R(d)}), 0.0);
    }
    // Without a year to look at, the answer is that of a common year.
    EXPECT_EQ(Real("date_days_in_year", {R(d)}), 365.0);
    EXPECT_EQ(Call("date_datetime_string", Values{R(d)}).Text(), "invalid time");
    EXPECT_EQ(Call("date_time_string", Values{R(0.0)}).Text(), "invalid time");
    // Values no calendar can hold give the same answers, never a crash.
    for (double odd : {1e300, -1e300, std::numeric_limits<double>::quiet_NaN()}) {
        // Converting a NaN or a double outside the integer's range is undefined in C++, so the
        // range has to be checked before the conversion.
        EXPECT_EQ(Real("date_get_year", {R(odd)}), -1.0);
        EXPECT_EQ(Call("date_date_string", Values{R(odd)}).Text(), "invalid time");
    }

    // Making one is the fatal conversion error.
    for (int local = 0; local < 2; ++local) {
        // Runs once in UTC and once in local time, since both settings must refuse the date.
        Date_SetLocalTime(local == 1);
        Call made("date_create_date", Values{R(1969), R(12), R(31)});
        EXPECT_NE(made.error.find("invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect"),
                  std::string::npos);
        // The result stays undefined here, unlike date_create_time, which answers -1 beside its
        // error.
        EXPECT_EQ(made.result.Kind(), KIND_UNDEFINED);
        Call early("date_create_datetime", Values{R(1800), R(1), R(1), R(0), R(0), R(0)});
        EXPECT_NE(early.error.find("invalid date conversion"), std::string::npos);
    }
}

TEST_F(DateTest, SecondsNearTheEpochCountFromTheEpoch) {
    // 0.00005 days after 1 January 1970 is 4.32 seconds.
    EXPECT_EQ(Real("date_get_second", {R(25569.00005)}), 4);
    EXPECT_EQ(Real("date_get_year", {R(25569.00005)}), 1970);
    EXPECT_EQ(Real("date_get_second", {R(25569.0)}), 0);
    // Starts at a value the call should not give, so an output that was never written fails the
    // check.
    int64_t seconds = -1;
    ASSERT_TRUE(Date_ToSeconds(25569.00005, &seconds));
    EXPECT_EQ(seconds, 4);
    // 1450866600 is 2015-12-23 10:30:00 UTC, and the round trip must return exactly that second.
    ASSERT_TRUE(Date_ToSeconds(Date_FromSeconds(1450866600), &seconds));
    EXPECT_EQ(seconds, 1450866600);
}

TEST_F(DateTest, TheTimezoneSetting) {
    Date_SetLocalTime(true);
    EXPECT_EQ(Real("date_get_timezone", {}), 0);
    // 0 means local time and other values mean UTC, so the 5 reads back as 1 and not as 5.
    Call set("date_set_timezone", Values{R(5)});
    EXPECT_EQ(set.result.Kind(), KIND_UNDEFINED);
    EXPECT_EQ(Real("date_get_timezone", {}), 1);
    EXPECT_FALSE(Date_IsLocalTime());
    Call back("date_set_timezone", Values{R(0)});
    EXPECT_EQ(Real("date_get_timezone", {}), 0);
}

TEST_F(DateTest, LocalTimeInOtherZonesDiffersFromUtc) {
    // Japan: nine hours ahead all year.
    UseZone("JST-9");
    Date_SetLocalTime(true);
    const double local = Real("date_create_datetime", {R(2015), R(12), R(23), R(10), R(30), R(0)});
    // 10:30 in Japan is 01:30 UTC on the same day, and the date value stores the UTC instant.
    EXPECT_DOUBLE_EQ(local, UtcDate(2015, 12, 23, 1, 30));
    EXPECT_EQ(Real("date_get_hour", {R(local)}), 10);
    EXPECT_EQ(Call("date_time_string", Values{R(local)}).Text(), "10:30:00");
    // The value itself does not change: the setting only decides how its fields are read, 10
    // o'clock in local time or 1 o'clock in UTC.
    Date_SetLocalTime(false);
    EXPECT_EQ(Real("date_get_hour", {R(local)}), 1);
    EXPECT_EQ(Call("date_time_string", Values{R(local)}).Text(), "01:30:00");
    // The same fields made in UTC are nine hours later.
    const double utc = Real("date_create_datetime", {R(2015), R(12), R(23), R(10), R(30), R(0)});
    EXPECT_DOUBLE_EQ(utc - local, 9.0 / 24.0);

    // The US east coast: five hours behind in winter, four in summer.
    UseZone("EST5EDT,M3.2.0,M11.1.0");
    // The zone string puts summer time between the second Sunday of March and the first Sunday of
    // November. 10:30 is therefore 15:30 UTC in December and 14:30 UTC in July.
    Date_SetLocalTime(true);
    EXPECT_DOUBLE_EQ(Real("date_create_datetime", {R(2015), R(12), R(23), R(10), R(30), R(0)}),
                     UtcDate(2015, 12, 23, 15, 30));
    EXPECT_DOUBLE_EQ(Real("date_create_datetime", {R(2015), R(7), R(4), R(10), R(30), R(0)}),
                     UtcDate(2015, 7, 4, 14, 30));
    // 02:00 UTC on 1 January 1970 is after the epoch, so it has fields; local
    // fields show the evening of 31 December 1969.
    const double newYearUtc = UtcDate(1970, 1, 1, 2);
    // Five hours before 02:00 is 21:00 on the previous day. The limit of 1970 applies to the
    // instant and not to the local year, so 1969 is a proper answer here and not -1.
    EXPECT_EQ(Real("date_get_year", {R(newYearUtc)}), 1969);
    EXPECT_EQ(Real("date_get_day", {R(newYearUtc)}), 31);
    Date_SetLocalTime(false);
    EXPECT_EQ(Real("date_get_year", {R(newYearUtc)}), 1970);
    // A day of the year differs across midnight too.
    EXPECT_EQ(Real("date_get_day_of_year", {R(UtcDate(2015, 1, 2, 3))}), 2);
    Date_SetLocalTime(true);
    // 03:00 UTC on 2 January is 22:00 on 1 January on the east coast, so the day of the year drops
    // from 2 to 1.
    EXPECT_EQ(Real("date_get_day_of_year", {R(UtcDate(2015, 1, 2, 3))}), 1);
}

TEST_F(DateTest, TheCurrentDate) {
    // All three current builtins give the full date and time; called in the same
    // second they agree (retried when a second boundary fell between them).
    bool agreed = false;
    for (int attempt = 0; attempt < 3 && !agreed; ++attempt) {
        const double a = Real("date_current_datetime", {});
        const double b = Real("date_current_date", {});
        const double c = Real("date_current_time", {});
        // Exact comparison of doubles works here because equal whole seconds go through the same
        // arithmetic.
        agreed = a == b && b == c;
    }
    EXPECT_TRUE(agreed);
    const double now = Real("date_current_datetime", {});
    const double expected = (static_cast<double>(time(nullptr)) + 0.5) / 86400.0 + 25569.0;
    // The clock may tick between the two readings, so they may differ by up to two seconds.
    EXPECT_NEAR(now, expected, 2.0 / 86400.0);
    EXPECT_EQ(Real("date_is_today", {R(now)}), 1);
    EXPECT_EQ(Real("date_is_today", {R(now - 2.0)}), 0);
    // If a 29 February lies in between, 366 days later has the same day of the year as now, so the
    // year must be compared too.
    EXPECT_EQ(Real("date_is_today", {R(now + 366.0)}), 0);

    const struct tm* fields = Date_GetCurrentTime();
    // tm_year counts from 1900.
    EXPECT_EQ(fields->tm_year + 1900, Real("date_get_year", {R(now)}));
}

TEST_F(DateTest, FewerArgumentsThanNeededAnswerUndefined) {
    // Walks the table itself, so a date builtin added later is covered without a change here.
    // Entries that declare no arguments are skipped, as an empty call is complete for them.
    for (const BuiltinFunctionDef* def = kDateFunctions; def < kDateFunctions + kDateFunctionCount; ++def) {
        if (def->argumentCount == 0) continue;
        SCOPED_TRACE(def->name);
        Call call(def->name, Values{});
        EXPECT_EQ(call.result.Kind(), KIND_UNDEFINED);
    }
}

}  // namespace date_builtins_test
