// The d3d family of builtins: 3D state, immediate primitives and shapes,
// projections and world transforms, the matrix and frustum builtins, lights, and
// the alpha-blend switch and flushes.
#pragma once

#include <cstdint>

#include "core/registry/builtin_table.h"

extern const BuiltinFunctionDef kD3DFunctions[];
extern const int32_t kD3DFunctionCount;
// The family's registrar: enters every row above in order.
void D3D_RegisterBuiltins();
