#include "draw/graphics_builtins.h"

#include "core/registry/builtin_registry.h"
#include "core/value/value.h"
#include "draw/drawing_builtins.h"
#include "draw/font/text_builtins.h"
#include "draw/sprite/sprite_draw_builtins.h"
#include "draw/surface_builtins.h"
#include "render/window/graphics_window.h"
#include "render/window/window_builtins.h"

namespace {

void F_WindowHasFocus(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    ScriptValue_SetReal(&result, Window_HasFocus() ? 1.0 : 0.0);
}

BuiltinRegistrar g_tileRegistrar = nullptr;

}  // namespace

void Graphics_SetTileRegistrar(BuiltinRegistrar registrar) { g_tileRegistrar = registrar; }
BuiltinRegistrar Graphics_TileRegistrar() { return g_tileRegistrar; }

const BuiltinFunctionDef kWindowFocusFunctions[] = {
    {"window_has_focus", F_WindowHasFocus, 0},
};
const int32_t kWindowFocusFunctionCount =
    static_cast<int32_t>(sizeof kWindowFocusFunctions / sizeof kWindowFocusFunctions[0]);

// One line per table, in the group's order.
void Graphics_RegisterFunctions() {
    Function_AddTable(BuiltinFunctionTable{kDisplayWindowFunctions, kDisplayWindowFunctionCount});
    Function_AddTable(BuiltinFunctionTable{kDrawingFunctions, kDrawingFunctionCount});
    Function_AddTable(BuiltinFunctionTable{kTextureTextFunctions, kTextureTextFunctionCount});
    Function_AddTable(BuiltinFunctionTable{kSpriteDrawFunctions, kSpriteDrawFunctionCount});
    if (g_tileRegistrar != nullptr) g_tileRegistrar();
    Function_AddTable(BuiltinFunctionTable{kSurfaceFunctions, kSurfaceFunctionCount});
    Function_AddTable(BuiltinFunctionTable{kWindowFocusFunctions, kWindowFocusFunctionCount});
}
