// The tables the net program's builtin calls (support/builtin_call.h) look names up in.
#include "net/external_builtins.h"
#include "support/builtin_call.h"

const BuiltinFunctionDef* FindBuiltin(const char* name) {
    return FindBuiltinIn({{kExternalFunctions, kExternalFunctionCount}}, name);
}
