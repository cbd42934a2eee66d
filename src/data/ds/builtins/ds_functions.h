// The builtins shared by every container family (ds_exists, ds_set_precision)
// and the registration of the whole data-structure family.
#pragma once

#include <cstdint>

#include "core/registry/builtin_table.h"

// ds_exists(index, kind): 1 when the index is live in the table of that kind, else
// 0 (also for a kind code outside 1 to 6); nothing is reported.
void F_DsExists(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
// ds_set_precision(precision): the ds precision becomes |precision| (NaN and
// infinities read as 0).
void F_DsSetPrecision(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);

// {name, function, argument count} of ds_set_precision and ds_exists.
extern const BuiltinFunctionDef kDSFunctions[];
constexpr int32_t kDSCommonFunctionCount = 2;
// Entries the whole family registers.
constexpr int32_t kDSFunctionCount = 128;

// The family's registrar (BuiltinFamily::DataStructures): ds_set_precision and
// ds_exists, then the stack, queue, list, map, priority and grid tables
// (data/ds/builtins/ds_builtins.h), in that order.
void InitDSFunctions();
