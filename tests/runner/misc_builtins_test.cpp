// The miscellaneous group: the event and alarm builtins against a world with
// objects and instances, and the group's registration order, with and without
// "-steam".
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/registry/builtin_registry.h"
#include "event_test_support.h"
#include "net/extension_calls.h"
#include "runner/builtin_families.h"
#include "runner/events/event_builtins.h"
#include "runner/session/command_line.h"

namespace {

using eventtest::EventWorld;
using eventtest::TestCode;

// Calls a builtin of the event or alarm tables for self; answers the result (a
// real, or -12345 when it answered nothing).
double CallBuiltin(const char* name, CInstance* self, std::vector<double> args) {
    // The event table is searched before the alarm table, and the row's function is called
    // straight from it. The tests of this fixture therefore need no registered builtin table, in
    // contrast to the MiscFamily test below.
    for (const BuiltinFunctionTable& table : {BuiltinFunctionTable{kEventFunctions, kEventFunctionCount},
                                              BuiltinFunctionTable{kAlarmFunctions, kAlarmFunctionCount}}) {
        for (int32_t i = 0; i < table.count; ++i) {
            if (std::strcmp(table.defs[i].name, name) != 0) continue;
            std::vector<ScriptValue> values;
            for (double d : args) values.push_back(ScriptValue::Real(d));
            // The result starts undefined, so a builtin that writes nothing leaves a kind other
            // than real, and that is turned into -12345. A test can thus tell "answered 0" from
            // "answered nothing".
            ScriptValue result = ScriptValue::Undefined();
            // The same instance is passed as self and as other. The values are reals, so there is
            // nothing to free after the call.
            table.defs[i].function(result, self, self, static_cast<int32_t>(values.size()), values.data());
            return result.Kind() == KIND_REAL ? result.real : -12345.0;
        }
    }
    // ADD_FAILURE marks the test as failed but does not leave it, so a misspelt name still returns
    // 0 to the caller.
    ADD_FAILURE() << "no builtin " << name;
    return 0;
}

// Adds nothing to EventWorld. The type of its own gives these tests their own suite name, as gtest
// wants one fixture class per suite.
class MiscBuiltinsTest : public EventWorld {};

TEST_F(MiscBuiltinsTest, EventUserRunsTheOtherEventTenAbove) {
    CObject* o = NewObject();
    SetEvent(o, EVENT_OTHER, 13, 1);
    CInstance* instance = Place(100001, o->index);
    // Argument 3 becomes event number 10 + 3 = 13, the number the object was given above. The
    // expected -12345 says the builtin leaves its result alone.
    EXPECT_EQ(CallBuiltin("event_user", instance, {3}), -12345.0);
    ASSERT_EQ(TestCode::calls.size(), 1u);
    EXPECT_EQ(TestCode::calls[0].routine, 1);
    EXPECT_EQ(TestCode::calls[0].eventType, EVENT_OTHER);
    EXPECT_EQ(TestCode::calls[0].eventNumber, 13);
    EXPECT_EQ(TestCode::calls[0].self, 100001);
    // A user event the object lacks runs nothing; a number past the last names none.
    CallBuiltin("event_user", instance, {4});
    // Ten added to 2147483647 does not fit in an int32_t, so this argument covers the end of the
    // number range as well as an event that does not exist.
    CallBuiltin("event_user", instance, {2147483647.0});
    EXPECT_EQ(TestCode::calls.size(), 1u);
}

// Three calls are made and two runs are expected. The middle call must leave no record, which is
// why calls[1] belongs to event_perform_object.
TEST_F(MiscBuiltinsTest, EventPerformAndPerformObject) {
    CObject* parent = NewObject();
    SetEvent(parent, EVENT_STEP, EVENT_STEP_END, 2);
    CObject* child = NewObject(parent->index);
    CObject* other = NewObject();
    SetEvent(other, EVENT_ALARM, 4, 3);
    CInstance* instance = Place(100001, child->index);

    CallBuiltin("event_perform", instance, {EVENT_STEP, EVENT_STEP_END});  // through the parent
    CallBuiltin("event_perform", instance, {EVENT_ALARM, 4});              // its object has none
    // The object index comes first, then the event type and number. The child does not descend
    // from this object, so its alarm event can be reached through the index alone.
    CallBuiltin("event_perform_object", instance, {static_cast<double>(other->index), EVENT_ALARM, 4});
    ASSERT_EQ(TestCode::calls.size(), 2u);
    EXPECT_EQ(TestCode::calls[0].routine, 2);
    // The recorded event object is the one whose definition ran, here the parent, and not the
    // object of the instance.
    EXPECT_EQ(TestCode::calls[0].eventObject, parent->index);
    EXPECT_EQ(TestCode::calls[1].routine, 3);
    EXPECT_EQ(TestCode::calls[1].self, 100001);  // run for self, as the other object defines it
    EXPECT_EQ(TestCode::calls[1].eventObject, other->index);
}

TEST_F(MiscBuiltinsTest, EventInheritedRunsTheParentsEvent) {
    CObject* parent = NewObject();
    SetEvent(parent, EVENT_STEP, EVENT_STEP_NORMAL, 2);
    CObject* child = NewObject(parent->index);
    SetEvent(child, EVENT_STEP, EVENT_STEP_NORMAL, 3);
    CObject* orphan = NewObject();
    SetEvent(orphan, EVENT_STEP, EVENT_STEP_NORMAL, 4);
    double inheritedResult = 0;
    // The action runs inside routine 3, while the child's step event is current, which is the
    // state event_inherited works from. It captures a local by reference, so it must not run after
    // this test's body has ended.
    TestCode::actions[3] = [&](CInstance* self, CInstance*) {
        inheritedResult = CallBuiltin("event_inherited", self, {});
    };
    TestCode::actions[4] = [&](CInstance* self, CInstance*) { CallBuiltin("event_inherited", self, {}); };
    CInstance* a = Place(100001, child->index);
    CInstance* b = Place(100002, orphan->index);

    // One performed event gives two records: the child's routine 3 first, then the parent's
    // routine 2, started from within it.
    PerformInstanceEvent(a, a, EVENT_STEP, EVENT_STEP_NORMAL);
    ASSERT_EQ(TestCode::calls.size(), 2u);
    EXPECT_EQ(TestCode::calls[0].routine, 3);
    EXPECT_EQ(TestCode::calls[1].routine, 2);
    EXPECT_EQ(TestCode::calls[1].eventObject, parent->index);
    EXPECT_EQ(TestCode::calls[1].eventType, EVENT_STEP);
    EXPECT_EQ(inheritedResult, -12345.0);  // answers nothing

    // Without a parent: nothing more runs.
    PerformInstanceEvent(b, b, EVENT_STEP, EVENT_STEP_NORMAL);
    // The count goes from 2 to 3 through the orphan's own routine 4. Its call of event_inherited
    // adds no record.
    EXPECT_EQ(TestCode::calls.size(), 3u);
    // Outside any event (and during a timeline moment) it does nothing.
    CurrentEvent.event_object = parent->index;
    // No event is being performed here. The current event is written by hand, so the builtin meets
    // a valid object index together with the type of a timeline moment.
    CurrentEvent.event_type = kEventTypeTimelineMoment;
    CallBuiltin("event_inherited", a, {});
    EXPECT_EQ(TestCode::calls.size(), 3u);
}

TEST_F(MiscBuiltinsTest, Alarms) {
    CObject* o = NewObject();
    CInstance* instance = Place(100001, o->index);
    CallBuiltin("alarm_set", instance, {2, 30});
    EXPECT_EQ(CallBuiltin("alarm_get", instance, {2}), 30);
    // The alarm is read from the instance too, so a set and a get that agreed with each other on a
    // wrong slot would still fail.
    EXPECT_EQ(instance->GetAlarm(2), 30);
    EXPECT_EQ(CallBuiltin("alarm_get", instance, {12}), -1);
    EXPECT_EQ(CallBuiltin("alarm_get", instance, {-1}), -1);
    CallBuiltin("alarm_set", instance, {12, 5});  // ignored
    EXPECT_EQ(CallBuiltin("alarm_get", instance, {12}), -1);
    // Self is null here, so the builtin has to answer -1 before it reads an alarm from an
    // instance.
    EXPECT_EQ(CallBuiltin("alarm_get", nullptr, {0}), -1);
}

// The group's names in registration order.
std::vector<std::string> ExpectedMiscOrder(bool withExternal) {
    // The list is written out by hand instead of being read from the tables, so a row that is
    // moved, renamed or lost shows up as a difference.
    std::vector<std::string> names = {"event_inherited", "event_perform", "event_user", "event_perform_object"};
    // This block adds 3 + 9 * 2 = 21 names. It sits between the event and the window names, so
    // leaving it out moves the later names up by 21 places.
    if (withExternal) {
        names.insert(names.end(), {"external_define", "external_call", "external_free"});
        for (int n = 0; n <= 8; ++n) {
            names.push_back("external_define" + std::to_string(n));
            names.push_back("external_call" + std::to_string(n));
        }
    }
    names.insert(names.end(), {"window_handle", "window_device", "show_debug_message", "show_debug_overlay",
                               "set_program_priority", "set_application_title", "alarm_set", "alarm_get"});
    // Two scopes with seven names apiece give 14 names, from variable_global_exists to
    // variable_local_array2_set.
    for (const char* scope : {"global", "local"}) {
        const std::string p = std::string("variable_") + scope;
        names.insert(names.end(), {p + "_exists", p + "_get", p + "_array_get", p + "_array2_get", p + "_set",
                                   p + "_array_set", p + "_array2_set"});
    }
    names.insert(names.end(), {"clipboard_has_text", "clipboard_set_text", "clipboard_get_text"});
    names.insert(names.end(),
                 {"date_current_datetime", "date_current_date", "date_current_time", "date_create_datetime",
                  "date_create_date", "date_create_time", "date_valid_datetime", "date_valid_date", "date_valid_time"});
    for (const char* unit : {"year", "month", "week", "day", "hour", "minute", "second"})
        names.push_back(std::string("date_inc_") + unit);
    for (const char* part : {"year", "month", "week", "day", "hour", "minute", "second", "weekday", "day_of_year",
                             "hour_of_year", "minute_of_year", "second_of_year"})
        names.push_back(std::string("date_get_") + part);
    for (const char* unit : {"year", "month", "week", "day", "hour", "minute", "second"})
        names.push_back(std::string("date_") + unit + "_span");
    names.insert(names.end(),
                 {"date_compare_datetime", "date_compare_date", "date_compare_time", "date_date_of", "date_time_of",
                  "date_datetime_string", "date_date_string", "date_time_string", "date_days_in_month",
                  "date_days_in_year", "date_leap_year", "date_is_today", "date_set_timezone", "date_get_timezone"});
    return names;
}

// Needs a table built by InitQSLFunctions. The names are copied into strings, so the list stays
// valid after Builtin_FreeTable.
std::vector<std::string> RegisteredMisc() {
    int32_t first = 0, count = 0;
    Builtin_GetFamilyRange(BuiltinFamily::Misc, &first, &count);
    std::vector<std::string> names;
    for (int32_t i = first; i < first + count; ++i) names.emplace_back(Builtin_Entry(i)->name);
    return names;
}

void StartWith(std::vector<const char*> args) {
    CommandLine line;
    CommandLine_Set(line, static_cast<int32_t>(args.size()), args.data());
    ParseCommandLine(line);
    CommandLine_Free(line);
}

TEST(MiscFamily, RegistersInTheGroupsOrderAndLeavesOutExternalsUnderSteam) {
    Runner_InstallBuiltinFamilies();
    StartWith({"velmor"});
    // Set by hand so that a value left by an earlier test cannot decide which rows are registered.
    // It has to come before InitQSLFunctions, which builds the table by this setting.
    RunVars.Settings.steam = false;
    InitQSLFunctions();
    EXPECT_EQ(RegisteredMisc(), ExpectedMiscOrder(true));
    // The sum is 99, taken group by group. It checks the expected list itself, which the
    // comparison above would not do if both sides lacked the same name.
    EXPECT_EQ(ExpectedMiscOrder(true).size(), 4u + 21u + 8u + 14u + 3u + 49u);
    int32_t id = -1;
    EXPECT_TRUE(Function_Find("external_call", &id));
    EXPECT_FALSE(External_CallsDisabled());
    // The first table is freed so that the next InitQSLFunctions builds a new one under the new
    // settings.
    Builtin_FreeTable();

    StartWith({"velmor", "-steam", "-ext"});
    InitQSLFunctions();
    EXPECT_EQ(RegisteredMisc(), ExpectedMiscOrder(false));
    EXPECT_FALSE(Function_Find("external_call", &id));
    EXPECT_FALSE(Function_Find("external_define8", &id));
    // This is the last name of the group. Finding it shows that the external rows were taken out
    // of the middle and the list was not cut short.
    EXPECT_TRUE(Function_Find("date_get_timezone", &id));
    EXPECT_TRUE(External_CallsDisabled());
    Builtin_FreeTable();

    // The steam setting and the disabled flag outlive the test, so both are put back for the tests
    // that run after it in the same process.
    RunVars.Settings.steam = false;
    StartWith({"velmor"});
    External_SetCallsDisabled(false);
}

}  // namespace
