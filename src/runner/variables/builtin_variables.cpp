/*
 * Empties the builtin variable table and refills it from the constant definition tables, all of
 * them through one loop, with the platform's variables added last.
 */
#include "runner/variables/builtin_variables.h"

#include "runner/service_families.h"

namespace {

void RegisterTable(const BuiltinVariableDef* defs, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const int32_t index = BuiltinVariable.Count;
        BuiltinVariable_Add(defs[i].name, defs[i].getter, defs[i].setter);
        // The index is taken before the add, and marking waits until the count has passed it, so a
        // row that was not added leaves no mark.
        if (defs[i].argument >= 0 && BuiltinVariable.Count > index)
            BuiltinVariable_MarkArgument(index, defs[i].argument);
    }
}

}  // namespace

void RegisterInstanceVariables() { RegisterTable(kInstanceVariables, kInstanceVariableCount); }

void RegisterGlobalVariables() {
    RegisterTable(kGlobalVariables, kGlobalVariableCount);
    RegisterTable(kRoomVariables, kRoomVariableCount);
    RegisterTable(kStateVariables, kStateVariableCount);
    Platform_RegisterVariables();
}

void InitBuiltinVariables() {
    BuiltinVariable_FreeAll();
    RegisterInstanceVariables();
    RegisterGlobalVariables();
}
