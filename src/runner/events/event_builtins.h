// The event and alarm builtins of the miscellaneous group: running an event of the
// calling instance's object (or of a given object, or of the current event's
// parent object) by number, and the calling instance's alarms.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/registry/builtin_table.h"

// event_inherited: the current event as the parent of the current event's object
// defines it, for (self, other). Nothing when that object or its parent does not
// exist, or while no object event runs (a timeline moment). Also the drag-and-drop
// action_inherited.
void Event_PerformInherited(CInstance* self, CInstance* other);

// {name, function, argument count} in registration order: event_inherited,
// event_perform, event_user, event_perform_object.
extern const BuiltinFunctionDef kEventFunctions[];
extern const int32_t kEventFunctionCount;
// alarm_set, alarm_get.
extern const BuiltinFunctionDef kAlarmFunctions[];
extern const int32_t kAlarmFunctionCount;
