// The external_* builtins of the miscellaneous group: the front ends of the
// extension calls (net/extension_calls.h). Argument types: 0 real, 1 text.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/registry/builtin_table.h"

// {name, function, argument count} in registration order: external_define,
// external_call, external_free, then external_define0 .. external_define8 each
// followed by its external_call0 .. external_call8 (21 builtins). The runner
// leaves the whole table out when started with "-steam".
extern const BuiltinFunctionDef kExternalFunctions[];
extern const int32_t kExternalFunctionCount;
