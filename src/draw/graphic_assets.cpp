// Sprites and backgrounds make their textures in their own units
// (draw/sprite_assets.cpp, draw/background.cpp).
#include "draw/graphic_assets.h"

// No font keeps glyph pixels yet, so there is no texture to make.
void Font_InitTextures() {}
