// No sprite, background or font is loaded yet, so there is no texture to make.
#include "draw/graphic_assets.h"

void Background_InitTextures() {}
void Sprite_InitTextures() {}
void Font_InitTextures() {}
