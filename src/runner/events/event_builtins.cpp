/*
 * Adapts script calls to the event runner and to the calling instance's alarms. Each handler
 * checks the argument count before it reads any argument, then hands over to the gated event
 * functions, so a pending room change limits script-started events too. The tables at the end bind
 * script names to these handlers.
 */
#include "runner/events/event_builtins.h"

#include <climits>

#include "core/code/current_event.h"
#include "core/value/builtin_args.h"
#include "core/value/value.h"
#include "runner/events/event.h"
#include "runner/world/instance/instance.h"
#include "runner/world/object/object.h"

// The search starts above the object whose table held the running event, not above self's object.
// With C under B under A, a call in C's event runs B's, which becomes the current owner, so a call
// there reaches A's.
void Event_PerformInherited(CInstance* self, CInstance* other) {
    if (CurrentEvent.event_type < 0 || CurrentEvent.event_type >= EVENT_TYPE_COUNT) return;
    const CObject* object = Object_Get(CurrentEvent.event_object);
    if (object == nullptr) return;
    const int32_t parent = object->parentIndex;
    if (!Object_Exists(parent)) return;
    PerformObjectEvent(self, other, parent, CurrentEvent.event_type, CurrentEvent.event_number);
}

namespace {

using Args = ScriptValue*;

// User event n is Other event n + 10.
constexpr int32_t kUserEventBase = 10;

void F_EventInherited(ScriptValue&, CInstance* self, CInstance* other, int32_t, Args) {
    Event_PerformInherited(self, other);
}

// Type and number are not checked here: past the gate, a type outside 0..11 or a negative number
// is a fatal error in FindEvent.
void F_EventPerform(ScriptValue&, CInstance* self, CInstance* other, int32_t argc, Args args) {
    if (argc < 2) return;
    PerformInstanceEvent(self, other, ZQGI32(args, 0), ZQGI32(args, 1));
}

void F_EventUser(ScriptValue&, CInstance* self, CInstance* other, int32_t argc, Args args) {
    if (argc < 1) return;
    const int32_t n = ZQGI32(args, 0);
    // Keeps the addition below from overflowing; user event 2 becomes Other 12.
    if (n > INT32_MAX - kUserEventBase) return;  // names no event
    PerformInstanceEvent(self, other, EVENT_OTHER, n + kUserEventBase);
}

void F_EventPerformObject(ScriptValue&, CInstance* self, CInstance* other, int32_t argc, Args args) {
    if (argc < 3) return;
    PerformObjectEvent(self, other, ZQGI32(args, 0), ZQGI32(args, 1), ZQGI32(args, 2));
}

void F_AlarmSet(ScriptValue&, CInstance* self, CInstance*, int32_t argc, Args args) {
    if (argc < 2 || self == nullptr) return;
    self->SetAlarm(ZQGI32(args, 0), ZQGI32(args, 1));
}

// Without a self the answer is -1; without an argument the result is left untouched.
void F_AlarmGet(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, Args args) {
    if (argc < 1) return;
    ScriptValue_SetReal(&result, self != nullptr ? self->GetAlarm(ZQGI32(args, 0)) : -1.0);
}

}  // namespace

const BuiltinFunctionDef kEventFunctions[] = {
    {"event_inherited", F_EventInherited, 0},
    {"event_perform", F_EventPerform, 2},
    {"event_user", F_EventUser, 1},
    {"event_perform_object", F_EventPerformObject, 3},
};
const int32_t kEventFunctionCount = static_cast<int32_t>(sizeof kEventFunctions / sizeof kEventFunctions[0]);

const BuiltinFunctionDef kAlarmFunctions[] = {
    {"alarm_set", F_AlarmSet, 2},
    {"alarm_get", F_AlarmGet, 1},
};
const int32_t kAlarmFunctionCount = static_cast<int32_t>(sizeof kAlarmFunctions / sizeof kAlarmFunctions[0]);
