// The device textures of the graphic assets, made once the device exists.
#pragma once

void Background_InitTextures();
void Sprite_InitTextures();
void Font_InitTextures();
