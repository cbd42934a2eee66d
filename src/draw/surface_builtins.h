// The surface and screen-capture builtins of the graphics group: surfaces made,
// resized, targeted, drawn, copied, read back pixel by pixel and saved as PNG
// files; the quad emitters' corner-id switch; the screen saved whole or in part and
// read pixel by pixel. Thin front ends over render/texture's surfaces and pixel
// transfers.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/registry/builtin_table.h"

// In registration order.
extern const BuiltinFunctionDef kSurfaceFunctions[];
extern const int32_t kSurfaceFunctionCount;

// surface_set_target for compiled code: exactly the builtin's work; 1 or 0.
double Direct_SurfaceSetTarget(int32_t id);
