// The array family of builtins: the length, get and set builtins over the
// runtime's two-dimensional script arrays (core/value/value_array.h). Writes go into the
// record the argument shares with the caller: every value holding the record sees
// them, and no copy is made first.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/registry/builtin_table.h"

// {name, function, argument count} of the array builtins, in registration order
// (added by the "Math.." group after the string table, stdlib/math_builtins.h).
extern const BuiltinFunctionDef kArrayFunctions[];
extern const int32_t kArrayFunctionCount;
