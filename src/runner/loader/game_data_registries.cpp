// The loader's default registries: the runtime core's builtin function registry and
// variable name tables.
#include "core/registry/builtin_registry.h"
#include "core/registry/variable_registry.h"
#include "runner/loader/game_data.h"

namespace {

int32_t FindFunction(const char* name) {
    int32_t id = -1;
    return Function_Find(name, &id) ? id : -1;
}

}  // namespace

GameDataRegistries GameData_DefaultRegistries() {
    GameDataRegistries r;
    r.registerBuiltins = InitQSLFunctions;
    r.variableSetNewFormat = Variable_SetNewFormat;
    r.functionFind = FindFunction;
    r.variableFindOrAddName = Variable_FindOrAddName;
    r.variableSizeNameTables = Variable_SizeNameTables;
    r.variableSetName = Variable_SetName;
    r.variableAddLocalTable = Variable_AddLocalTable;
    return r;
}
