// The tables the input program's builtin calls (support/builtin_call.h) look names up in.
#include "input/gamepad_builtins.h"
#include "input/keyboard_builtins.h"
#include "support/builtin_call.h"

const BuiltinFunctionDef* FindBuiltin(const char* name) {
    return FindBuiltinIn(
        {{kKeyboardMouseFunctions, kKeyboardMouseFunctionCount}, {kGamepadFunctions, kGamepadFunctionCount}}, name);
}
