/*
 * Enters the graphics builtin tables one after another, leaving a slot in the middle for a tile
 * registrar that is installed from outside.
 */
#include "draw/graphics_builtins.h"

#include "core/registry/builtin_registry.h"
#include "core/value/value.h"
#include "draw/drawing_builtins.h"
#include "draw/font/text_builtins.h"
#include "draw/sprite/skeleton_builtins.h"
#include "draw/sprite/sprite_draw_builtins.h"
#include "draw/surface_builtins.h"
#include "render/window/window_builtins.h"

namespace {

// Null until one is installed. Graphics_RegisterFunctions looks at it only while it runs, so a
// registrar set afterwards has no effect on tables already entered.
BuiltinRegistrar g_tileRegistrar = nullptr;

}  // namespace

void Graphics_SetTileRegistrar(BuiltinRegistrar registrar) { g_tileRegistrar = registrar; }
BuiltinRegistrar Graphics_TileRegistrar() { return g_tileRegistrar; }

// One line per table, in the group's order.
void Graphics_RegisterFunctions() {
    Function_AddTable(BuiltinFunctionTable{kDisplayWindowFunctions, kDisplayWindowFunctionCount});
    Function_AddTable(BuiltinFunctionTable{kDrawingFunctions, kDrawingFunctionCount});
    Function_AddTable(BuiltinFunctionTable{kTextureTextFunctions, kTextureTextFunctionCount});
    Function_AddTable(BuiltinFunctionTable{kSpriteDrawFunctions, kSpriteDrawFunctionCount});
    // Called at this point, not after the other tables, so that the tile builtins keep their place
    // in the order.
    if (g_tileRegistrar != nullptr) g_tileRegistrar();
    Function_AddTable(BuiltinFunctionTable{kSurfaceFunctions, kSurfaceFunctionCount});
    Function_AddTable(BuiltinFunctionTable{kSkeletonFunctions, kSkeletonFunctionCount});
}
