// Sprites and backgrounds make their textures in their own units
// (draw/sprite/sprite_assets.cpp, draw/layers/background.cpp).
#include "draw/graphic_assets.h"

// No font keeps glyph pixels yet, so there is no texture to make.
void Font_InitTextures() {}
