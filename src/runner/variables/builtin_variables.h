// The runner's builtin variables: names such as x, alarm, room_speed or argument0
// that scripts read and write through a getter and a setter instead of a slot. A
// variable's id is its index in the builtin variable table, so the registration
// order is fixed: the 84 instance variables first, then the 117 global ones, each
// in the order of its tables below, then the six of the platform services
// (Platform_RegisterVariables).
//
// Getters answer false (leaving the value as it was) when they cannot answer: an
// instance variable read without an instance, a physics variable of an instance
// without a body, a room variable with no current room. Setters answer false when
// they changed nothing for such a reason, or when the value was refused.
#pragma once

#include <cstdint>

#include "core/registry/variable_registry.h"

// One row of a registration table: {name, getter, setter (null: read only)}.
struct BuiltinVariableDef {
    const char* name;
    BuiltinVariableGetter getter;
    BuiltinVariableSetter setter;
    int32_t argument = -1;  // the script argument the getter answers, or -1
};

// The variables of the calling instance (instance_variables.cpp): x .. webgl_enabled.
extern const BuiltinVariableDef kInstanceVariables[];
extern const int32_t kInstanceVariableCount;
// The variables that ignore the calling instance, in three consecutive tables:
// argument_relative .. instance_id (global_variables.cpp); room_width ..
// view_surface_id (room_variables.cpp); mouse_x .. application_surface
// (global_variables.cpp).
extern const BuiltinVariableDef kGlobalVariables[];
extern const int32_t kGlobalVariableCount;
extern const BuiltinVariableDef kRoomVariables[];
extern const int32_t kRoomVariableCount;
extern const BuiltinVariableDef kStateVariables[];
extern const int32_t kStateVariableCount;

// Empties the builtin variable table, then registers the instance variables and
// the global variables. Runs at every runner initialisation, also for a
// chain-loaded game.
void InitBuiltinVariables();
void RegisterInstanceVariables();
void RegisterGlobalVariables();

// The script call's argument getters and setters. `argument` reads element i of
// the arguments (i outside them is the fatal error "illegal access of argument,
// argument is not provided to script" and undefined) and replaces argument i
// (an index outside 0..15 counts as 0) when i is below the count. argumentN reads
// and writes argument N, or its element j when an array index is given, when N
// is below the count; else it reads undefined and writes nothing.
bool BuiltinVariable_GetArgument(CInstance* self, int32_t arrayIndex, ScriptValue* out);
bool BuiltinVariable_SetArgument(CInstance* self, int32_t arrayIndex, const ScriptValue* value);
bool BuiltinVariable_GetArgumentCount(CInstance* self, int32_t arrayIndex, ScriptValue* out);
