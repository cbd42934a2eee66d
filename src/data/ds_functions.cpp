/*
 * Unpacks script arguments for two builtins, passes them to the shared container code and
 * registers both through one table.
 */
#include "data/ds_functions.h"

#include "core/value/builtin_args.h"
#include "core/registry/builtin_registry.h"
#include "core/value/value.h"
#include "data/ds_common.h"

void F_DsExists(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const int32_t index = ZQGI32(args, 0);
    const int32_t kind = ZQGI32(args, 1);
    result = ScriptValue::Real(DS_Exists(index, kind) ? 1.0 : 0.0);
}

// Leaves the result as the caller set it.
void F_DsSetPrecision(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    DS_SetPrecision(ZQGR(args, 0));
}

// Each argument count must cover the args indexes its function reads.
const BuiltinFunctionDef kDSFunctions[] = {
    {"ds_set_precision", F_DsSetPrecision, 1},
    {"ds_exists", F_DsExists, 2},
};
const int32_t kDSFunctionCount = static_cast<int32_t>(sizeof kDSFunctions / sizeof kDSFunctions[0]);

void InitDSFunctions() { Function_AddTable(Builtin_MakeTable(kDSFunctions)); }
