// The drawing-state, colour and shape builtins of the graphics group: the draw
// colour and alpha, blending, colour writes and the alpha test, clears, colour
// values built and taken apart, the untextured shapes, paths, and the user
// primitive built vertex by vertex. Thin front ends over render/pipeline.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/registry/builtin_table.h"

// In registration order.
extern const BuiltinFunctionDef kDrawingFunctions[];
extern const int32_t kDrawingFunctionCount;

// draw_path's way to the path table (the runner's): draws path `index` offset by
// (x, y) as CPath::Draw does; false when no such path exists.
using DrawPathFunction = bool (*)(int32_t index, float x, float y, bool absolute);
void Draw_SetPathDrawer(DrawPathFunction drawer);
DrawPathFunction Draw_PathDrawer();
