/*
 * Serves the two builtins that belong to no single container kind and hands the registry the
 * function tables of all the kinds, direct-call slots first.
 */
#include "data/ds/builtins/ds_functions.h"

#include "core/registry/builtin_registry.h"
#include "core/value/builtin_args.h"
#include "core/value/value.h"
#include "data/ds/builtins/ds_builtins.h"
#include "data/ds/builtins/ds_list_calls.h"
#include "data/ds/ds_common.h"

void F_DsExists(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    // A short call leaves the result as the caller set it.
    if (argc < 2) return;
    const int32_t index = ZQGI32(args, 0);
    const int32_t kind = ZQGI32(args, 1);
    result = ScriptValue::Real(DS_Exists(index, kind) ? 1.0 : 0.0);
}

void F_DsSetPrecision(ScriptValue&, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    if (argc < 1) return;
    DS_SetPrecision(ZQGR(args, 0));
}

const BuiltinFunctionDef kDSFunctions[] = {
    {"ds_set_precision", F_DsSetPrecision, 1},
    {"ds_exists", F_DsExists, 2},
};
static_assert(sizeof kDSFunctions / sizeof kDSFunctions[0] == kDSCommonFunctionCount);
// Ties the seven counts to the family total: raising one table's count fails to build until
// kDSFunctionCount is raised with it.
static_assert(kDSCommonFunctionCount + kDSStackFunctionCount + kDSQueueFunctionCount + kDSListFunctionCount +
                  kDSMapFunctionCount + kDSPriorityFunctionCount + kDSGridFunctionCount ==
              kDSFunctionCount);

void InitDSFunctions() {
    // Both slots are watched before the loop adds the tables, so the registry already knows them
    // when the list table arrives.
    Builtin_WatchDirect(&DS_ListCalls.AddSlot);
    Builtin_WatchDirect(&DS_ListCalls.FindValueSlot);
    const BuiltinFunctionTable tables[] = {
        {kDSFunctions, kDSCommonFunctionCount},     {kDSStackFunctions, kDSStackFunctionCount},
        {kDSQueueFunctions, kDSQueueFunctionCount}, {kDSListFunctions, kDSListFunctionCount},
        {kDSMapFunctions, kDSMapFunctionCount},     {kDSPriorityFunctions, kDSPriorityFunctionCount},
        {kDSGridFunctions, kDSGridFunctionCount},
    };
    for (const BuiltinFunctionTable& table : tables) Function_AddTable(table);
}
