// The registrar of the graphics builtin group ("Graphic.."). It enters one table
// per kind of graphics builtin, in this order: display and window; drawing state,
// colour and primitives; textures and text; sprite and background drawing; tiles;
// surfaces and screen capture; skeleton animation. window_has_focus follows in a
// table of its own.
#pragma once

#include "core/registry/builtin_table.h"

// window_has_focus (1 while the game's window has the input focus).
extern const BuiltinFunctionDef kWindowFocusFunctions[];
extern const int32_t kWindowFocusFunctionCount;

// Adds the group's tables to the builtin function table, in the order above.
void Graphics_RegisterFunctions();
