// The gamepad builtins ("Gamepad.." family) over the pads of input/gamepad.h.
#pragma once

#include "core/registry/builtin_table.h"

// The 18 rows, in their registration order.
extern const BuiltinFunctionDef kGamepadFunctions[];
extern const int32_t kGamepadFunctionCount;

// Adds the rows to the builtin table, then Gamepad_Init.
void InitGamepadFunctions();
