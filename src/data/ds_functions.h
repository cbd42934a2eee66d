// The builtins shared by every container family (ds_exists, ds_set_precision)
// and the family table of the data-structure builtins, in registration order.
#pragma once

#include <cstdint>

#include "core/registry/builtin_table.h"

// ds_exists(index, kind): 1 when the index is live in the table of that kind, else
// 0 (also for a kind code outside 1 to 6); nothing is reported.
void F_DsExists(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
// ds_set_precision(precision): the ds precision becomes |precision| (NaN and
// infinities read as 0).
void F_DsSetPrecision(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);

// {name, function, argument count} of the ds family, in registration order.
extern const BuiltinFunctionDef kDSFunctions[];
extern const int32_t kDSFunctionCount;

// The family's registrar (BuiltinFamily::DataStructures): adds kDSFunctions to
// the builtin function table.
void InitDSFunctions();
