// Variables by name: the variable_global_* and variable_local_* builtins of the
// miscellaneous group read, write and test a global variable, or a variable of the
// calling instance, named by a text.
//
// A name resolves to the builtin variable of that name (through its getter and
// setter), else to the game's variable slot of that name, else to a named property
// of the object that holds no slot for it: a name the game's code never used can be
// set and read again, and a read of a name never set finds nothing (undefined, and
// the _exists forms answer 0). The forms without an index address the whole value;
// the _array forms element i, the _array2 forms element i x 32000 + j, each index
// below 32000 ("Array index >= 32000" otherwise, a non-fatal error).
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/registry/builtin_table.h"

// {name, function, argument count} of the fourteen builtins, in registration order.
extern const BuiltinFunctionDef kVariableFunctions[];
extern const int32_t kVariableFunctionCount;
