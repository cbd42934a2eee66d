// The loader's default registries: the runtime core's builtin function registry.
#include "core/builtin_registry.h"
#include "runner/game_data.h"
#include "runner/game_data_state.h"

namespace {

int32_t FindFunction(const char* name) {
    int32_t id = -1;
    return Function_Find(name, &id) ? id : -1;
}

}  // namespace

GameDataRegistries GameData_DefaultRegistries() {
    GameDataRegistries r;
    r.registerBuiltins = InitQSLFunctions;
    r.functionFind = FindFunction;
    return r;
}
