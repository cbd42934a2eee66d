/*
 * Answers reads and writes of the script argument variables from the running call's VM_Args and
 * VM_ArgCount, and registers them by name. Getters and setters go through Argument, which gives
 * null for an argument the call lacks; what follows then differs between the numbered variables
 * and the indexed one. InitBuiltinVariables empties the registry and fills it again from
 * kGlobalVariables, whose order is the order of registration.
 */
#include "runner/world/builtin_variables.h"

#include "core/code/runtime_error.h"
#include "core/value/value.h"
#include "core/value/value_array.h"
#include "core/vm/vm.h"
#include "input/action.h"

namespace {

// Frees the old value first, since out may still hold something that needs releasing.
void SetUndefined(ScriptValue* out) {
    ScriptValue_Free(out);
    *out = ScriptValue::Undefined();
}

// Argument N of the running call, or null when the call has fewer.
ScriptValue* Argument(int32_t n) {
    // The bounds are checked before the address is taken: with 2 arguments, n = 1 gives the second
    // and n = 2 gives null.
    return n >= 0 && n < VM_ArgCount && VM_Args != nullptr ? &VM_Args[n] : nullptr;
}

// N is fixed at compile time because a getter is a plain function with no room for the argument's
// number; arrayIndex then selects within that argument.
template <int32_t N>
bool GetArgumentN(CInstance*, int32_t arrayIndex, ScriptValue* out) {
    const ScriptValue* argument = Argument(N);
    // A missing numbered argument reads as undefined without an error, unlike the indexed form
    // below.
    if (argument == nullptr) {
        SetUndefined(out);
        return true;
    }
    ScriptValue_ArrayGet(out, argument, arrayIndex);
    return true;
}

template <int32_t N>
bool SetArgumentN(CInstance*, int32_t arrayIndex, const ScriptValue* value) {
    ScriptValue* argument = Argument(N);
    // A write to an argument the call does not have is dropped, yet counts as handled.
    if (argument == nullptr) return true;
    ScriptValue_ArraySet(argument, value, arrayIndex);
    return true;
}

bool GetArgumentRelative(CInstance*, int32_t, ScriptValue* out) {
    ScriptValue_Free(out);
    *out = ScriptValue::Real(argument_relative ? 1.0 : 0.0);
    return true;
}

}  // namespace

// Here arrayIndex chooses the argument itself, not an element inside it.
bool BuiltinVariable_GetArgument(CInstance*, int32_t arrayIndex, ScriptValue* out) {
    const ScriptValue* argument = Argument(arrayIndex);
    if (argument == nullptr) {
        Error_Fatal("%s", "illegal access of argument, argument is not provided to script");
        // Sets a defined answer for the case where the error call returns.
        SetUndefined(out);
        return true;
    }
    ScriptValue_Free(out);
    ScriptValue_Copy(out, argument);
    return true;
}

// An index outside 0 to 15 is taken as 0, so argument[20] = 5 writes the first argument. An index
// within the range but past the call's count, such as argument[5] with 2 arguments, changes
// nothing.
bool BuiltinVariable_SetArgument(CInstance*, int32_t arrayIndex, const ScriptValue* value) {
    const int32_t n = arrayIndex < 0 || arrayIndex > 15 ? 0 : arrayIndex;
    // The index was used up in choosing the argument, so the write itself carries none.
    if (ScriptValue* argument = Argument(n)) ScriptValue_ArraySet(argument, value, ARRAY_INDEX_NONE);
    return true;
}

bool BuiltinVariable_GetArgumentCount(CInstance*, int32_t, ScriptValue* out) {
    ScriptValue_Free(out);
    *out = ScriptValue::Real(VM_ArgCount);
    return true;
}

// The builtin global variables in their order; the room, score, identity, input,
// time and event variables follow argument_count as they land.
const BuiltinVariableDef kGlobalVariables[] = {
    {"argument_relative", GetArgumentRelative, nullptr},
    {"argument", BuiltinVariable_GetArgument, BuiltinVariable_SetArgument},
    {"argument0", GetArgumentN<0>, SetArgumentN<0>},
    {"argument1", GetArgumentN<1>, SetArgumentN<1>},
    {"argument2", GetArgumentN<2>, SetArgumentN<2>},
    {"argument3", GetArgumentN<3>, SetArgumentN<3>},
    {"argument4", GetArgumentN<4>, SetArgumentN<4>},
    {"argument5", GetArgumentN<5>, SetArgumentN<5>},
    {"argument6", GetArgumentN<6>, SetArgumentN<6>},
    {"argument7", GetArgumentN<7>, SetArgumentN<7>},
    {"argument8", GetArgumentN<8>, SetArgumentN<8>},
    {"argument9", GetArgumentN<9>, SetArgumentN<9>},
    {"argument10", GetArgumentN<10>, SetArgumentN<10>},
    {"argument11", GetArgumentN<11>, SetArgumentN<11>},
    {"argument12", GetArgumentN<12>, SetArgumentN<12>},
    {"argument13", GetArgumentN<13>, SetArgumentN<13>},
    {"argument14", GetArgumentN<14>, SetArgumentN<14>},
    {"argument15", GetArgumentN<15>, SetArgumentN<15>},
    {"argument_count", BuiltinVariable_GetArgumentCount, nullptr},
};
// Taken from the array's size, so a new row is counted by itself.
const int32_t kGlobalVariableCount = static_cast<int32_t>(sizeof kGlobalVariables / sizeof kGlobalVariables[0]);

namespace {

void RegisterTable(const BuiltinVariableDef* defs, int32_t count) {
    for (int32_t i = 0; i < count; ++i) BuiltinVariable_Add(defs[i].name, defs[i].getter, defs[i].setter);
}

}  // namespace

// The builtin instance variables (x, y, speed ...) are registered here, in their
// order, ahead of the global ones; none has landed yet.
void RegisterInstanceVariables() {}

void RegisterGlobalVariables() { RegisterTable(kGlobalVariables, kGlobalVariableCount); }

// Emptying the registry first keeps a repeated call from adding the same names twice.
void InitBuiltinVariables() {
    BuiltinVariable_FreeAll();
    RegisterInstanceVariables();
    RegisterGlobalVariables();
}
