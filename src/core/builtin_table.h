// The shape of a builtin function and of the static table each builtin family
// exports ({name, function, argument count}); the builtin registry adds a family's
// table to the runtime's function table at start-up.
#pragma once

#include <cstdint>

struct ScriptValue;
class CInstance;

// A builtin: writes its result in place (the caller has left it undefined), reads
// argc arguments from args.
using BuiltinFunction = void (*)(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc,
                                 ScriptValue* args);

struct BuiltinFunctionDef {
    const char* name;
    BuiltinFunction function;
    int32_t argumentCount;  // -1: any number
};
