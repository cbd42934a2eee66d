// The shape of a builtin function and of the static table each builtin family
// exports ({name, function, argument count}); the builtin registry
// (core/registry/builtin_registry.h) adds a family's table to the runtime's function table
// at start-up.
#pragma once

#include <cstddef>
#include <cstdint>

struct ScriptValue;
class CInstance;

// A builtin: writes its result in place (the caller has left it undefined), reads
// argc arguments from args.
using BuiltinFunction = void (*)(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc,
                                 ScriptValue* args);

// One row of a family's static table.
struct BuiltinFunctionDef {
    const char* name;
    BuiltinFunction function;
    int32_t argumentCount;  // -1: any number
};

// A family's whole table, as handed to Function_AddTable.
struct BuiltinFunctionTable {
    const BuiltinFunctionDef* defs;
    int32_t count;
};

template <size_t N>
constexpr BuiltinFunctionTable Builtin_MakeTable(const BuiltinFunctionDef (&defs)[N]) {
    return BuiltinFunctionTable{defs, static_cast<int32_t>(N)};
}
