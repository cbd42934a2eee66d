// The registrar of the graphics builtin group ("Graphic.."). It enters one table
// per kind of graphics builtin, in this order: display and window; drawing state,
// colour and primitives; textures and text; sprite and background drawing; tiles;
// surfaces and screen capture; skeleton animation. window_has_focus follows in a
// table of its own.
#pragma once

#include "core/registry/builtin_registry.h"

// window_has_focus (1 while the game's window has the input focus).
extern const BuiltinFunctionDef kWindowFocusFunctions[];
extern const int32_t kWindowFocusFunctionCount;

// The tile builtins work on the current room's tiles, which the runner keeps: it
// installs the registrar of their table, which the group calls in its place
// (nothing is entered there while none is installed).
void Graphics_SetTileRegistrar(BuiltinRegistrar registrar);
BuiltinRegistrar Graphics_TileRegistrar();

// Adds the group's tables to the builtin function table, in the order above.
void Graphics_RegisterFunctions();
