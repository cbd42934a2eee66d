// The debug builtins of the miscellaneous group: show_debug_message prints a value's
// text on the message console (the standard output and the "-output" file).
#pragma once

#include <cstdint>

#include "core/registry/builtin_table.h"

struct ScriptValue;

// Writes the value's text and a line break to the message console: a string's
// text as it is, any other value in its text form (reals "%.2f" unless integral).
void Misc_ShowDebugMessage(const ScriptValue& value);

// show_debug_message(value). Without an argument it prints nothing.
void F_ShowDebugMessage(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);

// {name, function, argument count} of the debug builtins, in registration order
// (the runner's InitMiscFunctions adds them among the miscellaneous group).
extern const BuiltinFunctionDef kDebugFunctions[];
extern const int32_t kDebugFunctionCount;
