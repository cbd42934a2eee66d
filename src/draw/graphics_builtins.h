// The registrar of the graphics builtin group ("Graphic.."). It enters one table
// per kind of graphics builtin, in this order: display and window; drawing state,
// colour and primitives; textures and text; sprite and background drawing; tiles;
// surfaces and screen capture; skeleton animation.
#pragma once

#include "core/registry/builtin_registry.h"

// The tile builtins work on the current room's tiles, which the runner keeps: it
// installs the registrar of their table, which the group calls in its place
// (nothing is entered there while none is installed).
void Graphics_SetTileRegistrar(BuiltinRegistrar registrar);
BuiltinRegistrar Graphics_TileRegistrar();

// Adds the group's tables to the builtin function table, in the order above.
void Graphics_RegisterFunctions();
