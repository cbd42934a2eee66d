#pragma once
// The registries of a loader that answers every name: a builtin the runner does not
// register yet gets builtin 0 (or builtin variable 0), which the stub routines and
// these tests never call. The game's image names builtins of families still to come.

#include <cstdint>

#include "core/registry/builtin_registry.h"
#include "core/registry/variable_registry.h"
#include "runner/loader/game_data.h"

inline GameDataRegistries AnsweringEveryName() {
    GameDataRegistries r = GameData_DefaultRegistries();
    r.functionFind = [](const char* name) {
        int32_t id = -1;
        return Function_Find(name, &id) ? id : 0;
    };
    r.variableSetName = [](const char* name, int32_t scope, int32_t slot) {
        const int32_t id = Variable_SetName(name, scope, slot);
        return scope == SELECTOR_BUILTIN && id < 0 ? 0 : id;
    };
    return r;
}
