// The layer's registries: the routines and handles the game's object files define,
// entered while the program starts, before the loader asks for the link.
#include "qsl.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/code/runtime_error.h"
#include "game_tables.h"

namespace qsl {

namespace {

struct Registry {
    std::vector<RoutineDefinition> routines;
    std::vector<CompiledVariableRef*> variables;
    std::vector<CompiledBuiltinRef*> builtins;
    std::vector<std::string> faults;
    std::vector<const char*> faultTexts;
};

// Made on first use: handles of other files register during their own static
// initialisation, in no fixed order.
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

int32_t FindName(const char* const* names, int32_t count, const char* name) {
    for (int32_t i = 0; i < count; ++i) {
        if (std::strcmp(names[i], name) == 0) return i;
    }
    return -1;
}

}  // namespace

GameVar::GameVar(const char* name, Scope variableScope) : ref{name, -1}, scope(variableScope) {
    const bool global = variableScope == Scope::Global;
    const int32_t slot = global ? FindName(game::GLOBAL_NAMES, game::GLOBAL_COUNT, name)
                                : FindName(game::INSTANCE_VARIABLE_NAMES, game::INSTANCE_VARIABLE_COUNT, name);
    Registry& registry = TheRegistry();
    if (slot < 0) {
        registry.faults.push_back(std::string("unresolved handle: ") +
                                  (global ? "global variable " : "instance variable ") + name +
                                  " is not in the inventory");
        return;
    }
    ref.slot = VARIABLE_ID_SLOT_BASE + slot;
    registry.variables.push_back(&ref);
}

BuiltinVar::BuiltinVar(const char* name) : ref{name, COMPILED_VARIABLE_BUILTIN} {
    TheRegistry().variables.push_back(&ref);
}

Builtin::Builtin(const char* name) : ref{name, -1} { TheRegistry().builtins.push_back(&ref); }

RoutineRegistration::RoutineRegistration(const char* name, CompiledRoutine routine) {
    TheRegistry().routines.push_back(RoutineDefinition{name, routine});
}

const VarRef& VarRef::operator+=(const Value& value) const {
    Value current = Get();
    const ScriptValueKind left = current.raw()->Kind();
    if (current.raw()->IsNumber() && value.raw()->IsNumber()) return *this = Value(current.Number() + value.Number());
    if (left == KIND_STRING) {
        if (value.raw()->IsString()) return *this = current + value;
        Error_Fatal("unable to add a number to string");
    }
    return *this;
}

const RoutineDefinition* Routines_Defined(int32_t* count) {
    Registry& registry = TheRegistry();
    *count = static_cast<int32_t>(registry.routines.size());
    return registry.routines.data();
}

CompiledVariableRef* const* Handles_Variables(int32_t* count) {
    Registry& registry = TheRegistry();
    *count = static_cast<int32_t>(registry.variables.size());
    return registry.variables.data();
}

CompiledBuiltinRef* const* Handles_Builtins(int32_t* count) {
    Registry& registry = TheRegistry();
    *count = static_cast<int32_t>(registry.builtins.size());
    return registry.builtins.data();
}

const char* const* Handles_Faults(int32_t* count) {
    Registry& registry = TheRegistry();
    registry.faultTexts.clear();
    for (const std::string& fault : registry.faults) registry.faultTexts.push_back(fault.c_str());
    *count = static_cast<int32_t>(registry.faultTexts.size());
    return registry.faultTexts.data();
}

}  // namespace qsl
