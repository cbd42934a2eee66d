// The tables the stdlib program's builtin calls (support/builtin_call.h) look names up in.
#include "stdlib/array_builtins.h"
#include "stdlib/date_builtins.h"
#include "stdlib/math_builtins.h"
#include "stdlib/string_builtins.h"
#include "stdlib/variable_builtins.h"
#include "support/builtin_call.h"

// The search covers just the tables listed here, each passed with its own count. A builtin from
// another table cannot be called by name in these tests until its table is added to the list.
const BuiltinFunctionDef* FindBuiltin(const char* name) {
    return FindBuiltinIn({{kMathFunctions, kMathFunctionCount},
                          {kStringFunctions, kStringFunctionCount},
                          {kArrayFunctions, kArrayFunctionCount},
                          {kDateFunctions, kDateFunctionCount},
                          {kVariableFunctions, kVariableFunctionCount}},
                         name);
}
