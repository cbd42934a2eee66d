// The keyboard, mouse and joystick builtins of the interaction group: queries of
// the step's input state (input/io.h), the key map, the two blocking waits, keys
// injected into the window's event queue, and the legacy joysticks
// (input/joystick.h).
#pragma once

#include <cstdint>

#include "core/registry/builtin_table.h"

// {name, function, argument count}, in registration order.
extern const BuiltinFunctionDef kKeyboardMouseFunctions[];
extern const int32_t kKeyboardMouseFunctionCount;
