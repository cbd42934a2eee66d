// Date time values (the calendar arithmetic, Date.parse's ISO reading, the ISO
// text), the Date constructor and its statics, Date.prototype, and the RegExp stub.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <string>

#include "core/value/object_base.h"
#include "js_builtin_env.h"
#include "script/builtins/date_time.h"
#include "script/js_call.h"
#include "script/js_convert.h"
#include "script/js_forin.h"
#include "script/js_object.h"

namespace {

using jstest::kNaN;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

using jstest::ObjectValue;
using jstest::Text;

// The month counts from 0 as in script, so Time(2000, 1, 29) is 29 February. Expected times built
// here pass through the same Date_Make functions that are under test. The literal day numbers in
// CalendarFields, such as 11017, are what tie those functions to fixed values.
double Time(double year, double month, double date, double h = 0, double m = 0, double s = 0, double ms = 0) {
    return Date_MakeDate(Date_MakeDay(year, month, date), Date_MakeTime(h, m, s, ms));
}

TEST(DateArithmetic, CalendarFields) {
    EXPECT_EQ(Date_YearFromTime(0), 1970);
    // One millisecond before the epoch already belongs to 1969, so negative times must round down
    // to their day and year, not toward zero.
    EXPECT_EQ(Date_YearFromTime(-1), 1969);
    const double leapDay = Time(2000, 1, 29);
    EXPECT_EQ(Date_YearFromTime(leapDay), 2000);
    EXPECT_EQ(Date_MonthFromTime(leapDay), 1);
    EXPECT_EQ(Date_DateFromTime(leapDay), 29);
    // 2000-01-01 is day 10957; January's 31 and the leap February's 29 days bring 1 March to
    // 11017.
    EXPECT_EQ(Date_MakeDay(2000, 2, 1), 11017);
    // Months outside 0 to 11 carry into the year: month 14 of 1999 is month 2 of 2000, and month
    // -1 of 2001 is December 2000.
    EXPECT_EQ(Date_MakeDay(1999, 14, 1), Date_MakeDay(2000, 2, 1));
    EXPECT_EQ(Date_MakeDay(2001, -1, 1), Date_MakeDay(2000, 11, 1));
    EXPECT_EQ(Date_MakeDay(1970, 10, 1), 304);
    // The century rule decides these: 1900 is divisible by 100 but not by 400, while 2000 is
    // divisible by 400. The year -4 checks that the leap test also holds for negative years.
    EXPECT_EQ(Date_DaysInYear(1900), 365);
    EXPECT_EQ(Date_DaysInYear(2000), 366);
    EXPECT_EQ(Date_DaysInYear(-4), 366);
    EXPECT_TRUE(std::isnan(Date_TimeClip(8.64e15 + 1)));
    EXPECT_EQ(Date_TimeClip(8.64e15), 8.64e15);
    // A fraction is rounded down, so -1.5 becomes -2 and not -1.
    EXPECT_EQ(Date_TimeClip(-1.5), -2);
    EXPECT_TRUE(std::isnan(Date_TimeClip(kInfinity)));
    // Each field is rounded down before it is scaled: 1.7 hours count as 1, -0.5 minutes as -1 and
    // 0.9 ms as 0. That leaves 3600000 - 60000 = 3540000.
    EXPECT_EQ(Date_MakeTime(1.7, -0.5, 0, 0.9), 3600000 - 60000);
    EXPECT_TRUE(std::isnan(Date_MakeTime(kNaN, 0, 0, 0)));
    EXPECT_TRUE(std::isnan(Date_MakeDay(2000, kInfinity, 1)));
    EXPECT_TRUE(std::isnan(Date_MakeDate(1, kNaN)));
    // Far and infinite times answer at once.
    EXPECT_TRUE(std::isfinite(Date_YearFromTime(1e300)));
    EXPECT_TRUE(std::isfinite(Date_YearFromTime(-1e300)));
    EXPECT_TRUE(std::isnan(Date_YearFromTime(kInfinity)));
    // Every day over +-2,000 years reads back as the day it was made from.
    for (double day = -800000; day <= 800000; day += 997) {
        // The extra 12345 ms move the time off midnight, so the way back has to drop the time of
        // day, also for days before 1970. The step of 997 samples about 1600 days across the
        // range.
        const double t = day * DATE_MS_PER_DAY + 12345;
        const double back = Date_MakeDay(Date_YearFromTime(t), Date_MonthFromTime(t), Date_DateFromTime(t));
        ASSERT_EQ(back, day) << t;
        // The year found must bracket the time: its first instant is at or before t, and the first
        // instant of the next year lies after t.
        ASSERT_LE(Date_TimeFromYear(Date_YearFromTime(t)), t);
        ASSERT_GT(Date_TimeFromYear(Date_YearFromTime(t) + 1), t);
    }
}

TEST(DateArithmetic, ParseReadsTheIsoFieldsItFinds) {
    const struct {
        const char* text;
        double expected;
    } cases[] = {
        {"2000-01-01T00:00:00.000+01:00", Time(1999, 11, 31, 23)},
        {"2000-01-01T00:00:00.000-02:30", Time(2000, 0, 1, 2, 30)},
        {"2000-01-01", Time(2000, 0, 1)},
        {"2000-02", Time(2000, 1, 1)},
        {"2000-02-29T12:30", Time(2000, 1, 29, 12, 30)},
        {"2000-01-01T10:00:00.000Z", Time(2000, 0, 1, 10)},
        {"2000-01-01T10:00:00Z", Time(2000, 0, 1, 10)},
        {"2000-01-01T10:00:00+05:00", Time(2000, 0, 1, 10)},  // the zone follows the milliseconds only
        {"2000-1-01", Time(2000, 0, 1)},
        {"2000-13-40", Time(2001, 0, 40)},
        {"abc", 0},
        {"", 0},
        {"20x0", 0},
    };
    // An offset is subtracted to reach UTC, so midnight at +01:00 is 23:00 the day before. Fields
    // are not range checked: in "2000-13-40" month 13 becomes index 12, which carries to January
    // 2001, and date 40 runs on into February. Text without a readable year gives 0, not NaN.
    for (const auto& c : cases) EXPECT_EQ(Date_ParseText(c.text), c.expected) << c.text;
    EXPECT_EQ(Date_ParseText(nullptr), 0);
}

TEST(DateArithmetic, IsoText) {
    // Years 0 to 9999 take four digits; outside that range the year gets a sign and six digits.
    // The two 8.64e15 rows are the last times on either side that still have a text.
    const struct {
        double t;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {Time(2000, 1, 29, 12, 30, 15, 250), "2000-02-29T12:30:15.250Z"},
        {-1, "1969-12-31T23:59:59.999Z"},
        {Time(-1, 0, 1), "-000001-01-01T00:00:00.000Z"},
        {Time(0, 0, 1), "0000-01-01T00:00:00.000Z"},
        {Time(10000, 0, 1), "+010000-01-01T00:00:00.000Z"},
        {8.64e15, "+275760-09-13T00:00:00.000Z"},
        {-8.64e15, "-271821-04-20T00:00:00.000Z"},
    };
    // The longest text expected here has 27 characters and a terminator, so 64 bytes leave room.
    // The size is passed along with the buffer.
    char text[64];
    for (const auto& c : cases) {
        ASSERT_TRUE(Date_FormatISO(c.t, text, sizeof text)) << c.t;
        EXPECT_STREQ(text, c.text);
    }
    // NaN, the infinities and times past the 8.64e15 limit have no ISO text; the function reports
    // this through its false result.
    for (double bad : {kNaN, kInfinity, -kInfinity, 8.64e15 + 1, 1e300})
        EXPECT_FALSE(Date_FormatISO(bad, text, sizeof text));
}

class DateBuiltinsTest : public jstest::BuiltinEnv {
protected:
    double TimeOf(const ScriptValue& date) {
        EXPECT_EQ(date.Kind(), KIND_OBJECT);
        // A helper that returns a value cannot use ASSERT_, so a wrong kind is recorded by the
        // EXPECT above and this odd number is returned before date.obj is read.
        if (date.Kind() != KIND_OBJECT) return -12345;
        EXPECT_TRUE(JS_HasClass(date.obj, "Date"));
        return Own(date.obj, "[[PrimitiveValue]]").real;
    }
    std::string Iso(const ScriptValue& date) { return Text(Invoke(date.obj, "toISOString")); }
    double UTC(std::vector<ScriptValue> args) {
        const ScriptValue r = Static("Date", "UTC", std::move(args));
        EXPECT_EQ(r.Kind(), KIND_REAL);
        return r.real;
    }
};

TEST_F(DateBuiltinsTest, ConstructorAndPrototype) {
    ZQObjectBase* date = Global("Date");
    ASSERT_NE(date, nullptr);
    // Flags 0 mean the global is neither writable, enumerable nor configurable.
    EXPECT_EQ(Own(Variable.GlobalObject, "Date").flags, 0u);
    EXPECT_EQ(Own(date, "length").real, 7);
    const std::vector<std::pair<const char*, double>> statics = {{"now", 0}, {"UTC", 7}, {"parse", 0}};
    for (const auto& [name, length] : statics) {
        EXPECT_EQ(Own(date, name).flags, 0u) << name;
        EXPECT_EQ(Own(Own(date, name).obj, "length").real, length) << name;
    }
    ZQObjectBase* dp = PrototypeOf(date);
    EXPECT_EQ(dp, JS.DatePrototype);
    EXPECT_EQ(date->slots[0].flags, 6u);
    EXPECT_EQ(Text(Own(dp, "[[Class]]")), "Date");
    EXPECT_EQ(JS_GetPrototype(dp), JS.ObjectPrototype);
    // The prototype has the class "Date" but no time value, and toISOString called on it ends in a
    // RangeError at the end of this test.
    EXPECT_EQ(Own(dp, "[[PrimitiveValue]]").Kind(), KIND_UNSET);
    EXPECT_EQ(Own(dp, "constructor").obj, date);
    // 42 unimplemented methods beside toISOString.
    int unimplemented = 0;
    for (const char* name : {"toString", "valueOf", "getTime", "getUTCFullYear", "setUTCFullYear", "toUTCString",
                             "toJSON", "getTimezoneOffset"}) {
        const ScriptValue m = Own(dp, name);
        ASSERT_EQ(m.Kind(), KIND_OBJECT) << name;
        EXPECT_EQ(m.flags, 6u) << name;
    }
    ScriptValue name = ScriptValue::Undefined();
    ZQObjectBase* toIso = Own(dp, "toISOString").obj;
    // The mask 0 asks for no attribute, so non-enumerable methods are listed as well; with
    // PROP_ENUMERABLE these methods, whose flags are 6, would be skipped. A method counts as
    // unimplemented when its native routine is JS_Unimplemented, compared by address.
    for (ForInIterator it(dp, 0); it.Next(&name);) {
        const ScriptValue m = Own(dp, ScriptValue_GetString(&name));
        if (m.Kind() == KIND_OBJECT && m.obj != toIso &&
            Own(m.obj, "[[Call_Cpp]]").ptr == reinterpret_cast<void*>(&JS_Unimplemented))
            ++unimplemented;
    }
    ScriptValue_Free(&name);
    EXPECT_EQ(unimplemented, 42);

    // Unimplemented: the methods, Date called as a function, conversions to a primitive.
    const ScriptValue one = New(date, {ScriptValue::Real(1)});
    Invoke(one.obj, "getTime");
    EXPECT_EQ(Thrown(), "ReferenceError: unimplemented function");
    Call(date, nullptr);
    EXPECT_EQ(Thrown(), "ReferenceError: unimplemented function");
    ScriptValue primitive = ScriptValue::Undefined();
    // The result 2 reports the failure, and the exception is left pending for Thrown to read.
    EXPECT_EQ(F_JS_ToPrimitive(&primitive, &one, KIND_UNDEFINED), 2);
    EXPECT_EQ(Thrown(), "ReferenceError: unimplemented function");
    Invoke(dp, "toISOString");
    EXPECT_EQ(Thrown(), "RangeError: NoMessage");
}

TEST_F(DateBuiltinsTest, Construction) {
    ZQObjectBase* date = Global("Date");
    EXPECT_EQ(Iso(New(date, {ScriptValue::Real(0)})), "1970-01-01T00:00:00.000Z");
    // With two or more arguments they are read as year, month, date, hours, minutes, seconds and
    // milliseconds, in UTC. The expected text therefore does not depend on the machine's time
    // zone.
    const ScriptValue leap =
        New(date, {ScriptValue::Real(2000), ScriptValue::Real(1), ScriptValue::Real(29), ScriptValue::Real(12),
                   ScriptValue::Real(30), ScriptValue::Real(15), ScriptValue::Real(250)});
    EXPECT_EQ(Iso(leap), "2000-02-29T12:30:15.250Z");
    EXPECT_EQ(Iso(New(date, {ScriptValue::Real(-1)})), "1969-12-31T23:59:59.999Z");
    // Hours past the day roll into the next one; a missing date is the 1st.
    EXPECT_EQ(
        TimeOf(New(date, {ScriptValue::Real(2000), ScriptValue::Real(0), ScriptValue::Real(1), ScriptValue::Real(25)})),
        Time(2000, 0, 2, 1));
    // A year of 99 is taken as 1999 when a month comes with it.
    EXPECT_EQ(TimeOf(New(date, {ScriptValue::Real(99), ScriptValue::Real(11)})), Time(1999, 11, 1));
    // One number is kept as it is, unclipped; toISOString then refuses it at once.
    for (double far : {1e300, kInfinity, 8.64e15 + 1}) {
        const ScriptValue d = New(date, {ScriptValue::Real(far)});
        EXPECT_EQ(TimeOf(d), far);
        Invoke(d.obj, "toISOString");
        EXPECT_EQ(Thrown(), "RangeError: NoMessage") << far;
    }
    // An undefined argument that is passed gives NaN, unlike the call without arguments below,
    // which takes the current time.
    EXPECT_TRUE(std::isnan(TimeOf(New(date, {ScriptValue::Undefined()}))));
    EXPECT_EQ(TimeOf(New(date, {Str("2000-01-01")})), Time(2000, 0, 1));
    EXPECT_TRUE(std::isnan(TimeOf(New(date, {ScriptValue::Real(kNaN), ScriptValue::Real(0)}))));
    // Both clocks count whole seconds, so before can equal now but not exceed it. The 2000 ms of
    // slack allow for a second ticking over between the two readings.
    const double before = static_cast<double>(std::time(nullptr)) * 1000;
    const double now = TimeOf(New(date));
    EXPECT_GE(now, before);
    EXPECT_LE(now, before + 2000);
    EXPECT_EQ(std::fmod(now, 1000), 0);
    const ScriptValue nowStatic = Static("Date", "now");
    EXPECT_GE(nowStatic.real, before);
}

TEST_F(DateBuiltinsTest, UtcAndParse) {
    EXPECT_EQ(UTC({ScriptValue::Real(99), ScriptValue::Real(0)}), Time(1999, 0, 1));
    EXPECT_EQ(UTC({ScriptValue::Real(2000), ScriptValue::Real(0), ScriptValue::Real(1), ScriptValue::Real(25)}),
              Time(2000, 0, 2, 1));
    // 100 is outside the two-digit range and stays the year 100, where 99 above became 1999.
    EXPECT_EQ(UTC({ScriptValue::Real(100), ScriptValue::Real(0)}), Time(100, 0, 1));
    // A missing year counts as 0, which the two-digit rule turns into 1900; month and date fall
    // back to 1 January.
    EXPECT_EQ(UTC({}), Time(1900, 0, 1));
    // UTC clips its result, so a year past 275760 gives NaN, whereas the constructor keeps a
    // single far number as it is.
    EXPECT_TRUE(std::isnan(UTC({ScriptValue::Real(300000), ScriptValue::Real(0)})));
    EXPECT_TRUE(std::isnan(UTC({ScriptValue::Undefined(), ScriptValue::Real(0)})));
    EXPECT_EQ(Static("Date", "parse", {Str("2000-01-01T00:00:00.000+01:00")}).real, Time(1999, 11, 31, 23));
    EXPECT_EQ(Static("Date", "parse", {Str("abc")}).real, 0);
}

TEST_F(DateBuiltinsTest, RegExpIsAStub) {
    ZQObjectBase* regexp = Global("RegExp");
    ASSERT_NE(regexp, nullptr);
    EXPECT_EQ(Own(Variable.GlobalObject, "RegExp").flags, 0u);
    ZQObjectBase* rp = PrototypeOf(regexp);
    EXPECT_EQ(rp, JS.RegExpPrototype);
    EXPECT_EQ(Text(Own(rp, "[[Class]]")), "RegExp");
    EXPECT_EQ(JS_GetPrototype(rp), JS.ObjectPrototype);
    EXPECT_EQ(Own(rp, "constructor").obj, regexp);
    // Construction and a plain call both throw, so no RegExp object comes into being; only the
    // constructor, its prototype and the links between them are real.
    New(regexp);
    EXPECT_EQ(Thrown(), "ReferenceError: unimplemented function");
    Call(regexp, nullptr, {Str("a")});
    EXPECT_EQ(Thrown(), "ReferenceError: unimplemented function");
    // The methods exist with ordinary method flags, so a lookup succeeds and the exception comes
    // only when one is called.
    for (const char* name : {"toString", "exec", "test"}) {
        EXPECT_EQ(Own(rp, name).flags, 6u);
        Invoke(rp, name);
        EXPECT_EQ(Thrown(), "ReferenceError: unimplemented function") << name;
    }
}

}  // namespace
