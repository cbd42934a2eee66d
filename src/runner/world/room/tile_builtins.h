// The tile builtins (tile_*): add, find, read, change and delete the current
// room's tiles by id. A tile id the room does not hold is the non-fatal runtime
// error "Tile does not exist."; getters then answer 0 and setters change nothing.
// Without a current room no tile exists. Entered in the graphics group by its
// registrar (draw/graphics_builtins.h).
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/registry/builtin_table.h"

extern const BuiltinFunctionDef kTileFunctions[];
extern const int32_t kTileFunctionCount;
void Tile_RegisterFunctions();
